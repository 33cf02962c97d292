// Summed-area tables of the luminance, and of half its square, over a shrunk part of an image.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

// Entry [r][c] sums the samples above row r and left of column c. Sample (j, i) stands for the pixel
// (originX + j shrink, originY + i shrink). The sums wrap, which leaves the sum of any window exact.
struct tvk_FaceFinderImage32 {
  int32_t columns;  // samples plus one; like the origin and the shrink, -1 when empty
  int32_t rows;
  uint32_t* sums;
  uint32_t* halfSquares;
  int32_t originX;
  int32_t originY;
  int32_t shrink;
  uint32_t* buffer;  // holds both tables
  int32_t capacity;  // bytes
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FaceFinderImage32(tvk_FaceFinderImage32* integral, tvk_Environment* env);
tvk_Result tvk_destruct_FaceFinderImage32(tvk_FaceFinderImage32* integral);
// The size is in samples. A buffer that is large enough is kept.
tvk_Result tvk_FaceFinderImage32_init(tvk_FaceFinderImage32* integral, int32_t width, int32_t height);
// Fills both tables at a power-of-two shrink. The origin must not be negative; samples beyond the image repeat its last
// column or row.
tvk_Result tvk_FaceFinderImage32_set(tvk_FaceFinderImage32* integral, const tvk_Image* image, int32_t originX,
                                     int32_t originY, int32_t shrink);
tvk_Result tvk_FaceFinderImage32_clear(tvk_FaceFinderImage32* integral);

// The rectangle is in image pixels; only its part inside the table counts.
uint32_t tvk_FaceFinderImage32_getSum(const tvk_FaceFinderImage32* integral, int32_t x, int32_t y, int32_t width,
                                      int32_t height);
uint32_t tvk_FaceFinderImage32_getAvg(const tvk_FaceFinderImage32* integral, int32_t x, int32_t y, int32_t width,
                                      int32_t height);

// The fillers that tvk_FaceFinderImage32_set chooses from, once it has recorded the origin and the shrink.
tvk_Result tvk_FaceFinderImageFuncYPacked_set(tvk_FaceFinderImage32* integral, const tvk_Image* image);
tvk_Result tvk_FaceFinderImageFuncYuv422Interleaved_set(tvk_FaceFinderImage32* integral, const tvk_Image* image);
tvk_Result tvk_FaceFinderImageFuncYuv444Interleaved_set(tvk_FaceFinderImage32* integral, const tvk_Image* image);
tvk_Result tvk_FaceFinderImageFuncRgb565_set(tvk_FaceFinderImage32* integral, const tvk_Image* image);
tvk_Result tvk_FaceFinderImageFuncRgb888_set(tvk_FaceFinderImage32* integral, const tvk_Image* image);
tvk_Result tvk_FaceFinderImageFuncUint8888_set(tvk_FaceFinderImage32* integral, const tvk_Image* image);
}
