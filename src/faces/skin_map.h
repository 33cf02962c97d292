// A summed-area table that counts the skin-coloured cells of a whole, shrunk image.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

// Laid out like the integral image. Cell (j, i) takes its colour near the pixel (j shrink, i shrink).
struct tvk_FaceFinderCmap {
  int32_t columns;  // cells plus one
  int32_t rows;
  int32_t shrink;  // not positive until filled
  int32_t originX;
  int32_t originY;
  int32_t capacity;  // bytes
  uint32_t* counts;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FaceFinderCmap(tvk_FaceFinderCmap* map, tvk_Environment* env);
tvk_Result tvk_destruct_FaceFinderCmap(tvk_FaceFinderCmap* map);
// The size is in cells. A map that has this size already keeps its contents.
tvk_Result tvk_FaceFinderCmap_init(tvk_FaceFinderCmap* map, int32_t width, int32_t height);
// Only the origin (0, 0) is supported.
tvk_Result tvk_FaceFinderCmap_set(tvk_FaceFinderCmap* map, const tvk_Image* image, int32_t originX, int32_t originY,
                                  int32_t shrink);
tvk_Result tvk_FaceFinderCmap_clear(tvk_FaceFinderCmap* map);

// The number of skin cells in a rectangle of image pixels; TVK_BAD_STATE if the map is not filled.
int32_t tvk_FaceFinderCmap_getSum(const tvk_FaceFinderCmap* map, int32_t x, int32_t y, int32_t width, int32_t height);
// Takes the rectangle's cells out of the count, all but its last row and column.
tvk_Result tvk_FaceFinderCmap_clearRect(tvk_FaceFinderCmap* map, int32_t x, int32_t y, int32_t width, int32_t height);

// The fillers that tvk_FaceFinderCmap_set chooses from, once it has recorded the shrink.
tvk_Result tvk_FaceFinderCmapFuncYuv420Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYvu420Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYuv422Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYvu422Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYuv420Planar_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYuv422Planar_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYuv422Interleaved_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncYuv444Interleaved_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncRgb565_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncRgb888_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
tvk_Result tvk_FaceFinderCmapFuncUint8888_set(tvk_FaceFinderCmap* map, const tvk_Image* image);
}
