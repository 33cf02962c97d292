// Corners spread over an image: the strongest one of each cell of a grid.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

struct tvk_ParallelExecutor;

struct tvk_FeatPnt {
  tvk_Rect cell;
  int32_t x;
  int32_t y;
  int32_t strength;  // the scaled fourth root of the response, up to 255
};

struct tvk_FeatPntList {
  tvk_FeatPnt* points;
  int32_t count;
  int32_t capacity;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FeatPntList(tvk_FeatPntList* list, int32_t capacity, tvk_Environment* env);
tvk_Result tvk_destruct_FeatPntList(tvk_FeatPntList* list);
// Empties the list.
tvk_Result tvk_FeatPntList_init(tvk_FeatPntList* list);

// TVK_BAD_STATE if the list is full.
tvk_Result tvk_FeatPntList_add(tvk_FeatPntList* list, const tvk_FeatPnt* point);
// Adds the last of the strongest responses in `cell`; TVK_BAD_STATE if that is too weak. `scale` is Q15.
tvk_Result tvk_FeatPntList_addFeatPnt(tvk_FeatPntList* list, const tvk_Rect* cell, const tvk_Image* response,
                                      int32_t step, int32_t requireStrength, int32_t scale);
// Keeps the `wanted` strongest points, strongest first; equals keep their order.
tvk_Result tvk_FeatPntList_strip(tvk_FeatPntList* list, int32_t wanted);
// Replaces a point by those of the four quarters of its cell.
tvk_Result tvk_FeatPntList_div(tvk_FeatPntList* list, int32_t index, const tvk_Image* response, int32_t step,
                               int32_t scale);

// The whole selection. Cells are visited in row order and only until the list is full. With `requireStrength`, weak
// points are left out and cells are divided to make up the number.
tvk_Result tvk_calcFeatPntList(tvk_FeatPntList* list, const tvk_Image* image, int32_t wanted, int32_t border,
                               int32_t requireStrength, int32_t scale, int32_t windowSize);
tvk_Result tvk_BlockTrackerFeatPntList_calc(tvk_FeatPntList* list, const tvk_Image* image, int32_t wanted,
                                            int32_t border, int32_t requireStrength, int32_t scale, int32_t windowSize,
                                            tvk_ParallelExecutor* executor);
}
