/*
 * Spreads corner points over an image by laying a grid on it and taking one response maximum per
 * cell. The calculation empties the list, derives cell side and sampling step from the wanted
 * number, computes a coarse corner response, adds the points and sorts them by strength. If weak
 * points are refused, cells are then quartered against the same response until there are enough
 * points or a pass brings no more. The list's storage is allocated once at construction and does
 * not grow.
 */
#include "motion/image/feature_points.h"

#include <array>
#include <numeric>

#include "foundation/memory/primitives.h"
#include "foundation/memory/scratch.h"
#include "motion/image/harris.h"

using namespace tvk;

namespace {

constexpr int32_t kMaxStrength = 255;
constexpr int32_t kRequiredStrength = 6;
constexpr int32_t kLeastImageSide = 24;

struct Grid {
  int32_t cellSide;
  int32_t step;  // between responses
};

// About one cell for each point, and four responses along a cell's side.
Grid gridFor(const tvk_Image& image, int32_t wanted) {
  constexpr int32_t kLeastCellSide = 4, kLeastStep = 2, kLargestStep = 8;
  // For 640x480 and 300 points, each point gets 1024 pixels, so cells are 32 wide and the step is
  // 8. `wanted` must not be 0 here.
  const int32_t side = tvk_isqrt(saturateToInt32(int64_t{image.width} * image.height / wanted));
  return {std::max(side, kLeastCellSide), std::clamp(side / 4, kLeastStep, kLargestStep)};
}

tvk_Result divideUntilEnough(tvk_FeatPntList& list, int32_t wanted, const tvk_Image& response, int32_t step,
                             int32_t scale) {
  // Starting from -1 lets the first pass run. A pass that leaves the count unchanged ends the
  // loop, as happens when all cells are too small to split.
  for (int32_t before = -1; list.count != before && list.count < wanted;) {
    before = list.count;
    for (int32_t index = 0; index < before && list.count < wanted; ++index) {
      tvk_FeatPntList_div(&list, index, &response, step, scale);
    }
    // Sorting after each pass makes the next one split the strongest cells first. It also trims
    // the excess: a split adds up to three points net, so the count can pass `wanted` by two.
    if (const tvk_Result result = tvk_FeatPntList_strip(&list, wanted)) return result;
  }
  return TVK_OK;
}

}  // namespace

// Overwrites the old contents without releasing them, so `list` must not own points yet. A
// capacity of 0 gives an empty list, and a failed allocation leaves the capacity at 0.
tvk_Result tvk_construct_FeatPntList(tvk_FeatPntList* list, int32_t capacity, tvk_Environment* env) {
  if (!list) return TVK_BAD_ARGUMENT;
  *list = {.env = env};
  if (capacity <= 0) return capacity < 0 ? TVK_BAD_ARGUMENT : TVK_OK;
  list->points = allocate<tvk_FeatPnt>(env, capacity);
  if (!list->points) return TVK_OUT_OF_MEMORY;
  list->capacity = capacity;
  return TVK_OK;
}

tvk_Result tvk_destruct_FeatPntList(tvk_FeatPntList* list) {
  if (!list) return TVK_BAD_ARGUMENT;
  release(list->env, list->points);
  *list = {};
  return TVK_OK;
}

tvk_Result tvk_FeatPntList_init(tvk_FeatPntList* list) {
  if (!list) return TVK_BAD_ARGUMENT;
  list->count = 0;
  return TVK_OK;
}

tvk_Result tvk_FeatPntList_add(tvk_FeatPntList* list, const tvk_FeatPnt* point) {
  if (!list || !point) return TVK_BAD_ARGUMENT;
  if (list->count >= list->capacity) return TVK_BAD_STATE;
  list->points[list->count++] = *point;
  return TVK_OK;
}

tvk_Result tvk_FeatPntList_addFeatPnt(tvk_FeatPntList* list, const tvk_Rect* cell, const tvk_Image* response,
                                      int32_t step, int32_t requireStrength, int32_t scale) {
  if (!list || !cell || !response || step < 1 || response->format != kInt32) return TVK_BAD_ARGUMENT;
  // Both ends round down, so adjoining cells share out the responses without gap or overlap. At
  // step 8, a cell from 34 to 68 takes columns 4 to 7, which are pixels 32 to 56; a point can thus
  // lie slightly before its cell.
  const tvk_Rect area = {cell->left / step, cell->top / step, cell->right / step, cell->bottom / step};
  if (isEmpty(area) || !contains(boundsOf(*response), area)) return TVK_BAD_ARGUMENT;

  int32_t maximum = 0;
  tvk_Point at = {};
  for (int32_t j = area.top; j < area.bottom; ++j) {
    const int32_t* row = response->planes[0].row<int32_t>(j);
    for (int32_t i = area.left; i < area.right; ++i) {
      if (row[i] >= maximum) {
        maximum = row[i];
        at = {i, j};
      }
    }
  }
  // A response of 160000 has the fourth root 20, and a scale of 16384 (one half) makes it 10. The
  // product is taken in 64 bits and saturated.
  const int32_t strength = saturateToInt32(int64_t{tvk_isqrt(tvk_isqrt(maximum))} * scale >> kQ15Shift);
  if (maximum == 0 || (requireStrength && strength < kRequiredStrength)) return TVK_BAD_STATE;
  const tvk_FeatPnt point = {*cell, at.x * step, at.y * step, std::min(strength, kMaxStrength)};
  return tvk_FeatPntList_add(list, &point);
}

// A counting sort over the 256 possible strengths. If the scratch copy cannot be allocated, the
// list is left as it was.
tvk_Result tvk_FeatPntList_strip(tvk_FeatPntList* list, int32_t wanted) {
  if (!list || wanted < 1) return TVK_BAD_ARGUMENT;
  if (list->count == 0) return TVK_OK;
  const Scratch<tvk_FeatPnt> unsorted(list->env, list->count);
  if (!unsorted) return TVK_OUT_OF_MEMORY;
  std::copy_n(list->points, list->count, unsorted.data());

  // Strong points get low ranks, and the clamp keeps the rank a valid index for points added with
  // some other strength.
  const auto rankOf = [](const tvk_FeatPnt& point) { return kMaxStrength - clampToByte(point.strength); };
  std::array<int32_t, kMaxStrength + 1> nextSlot = {};
  for (const tvk_FeatPnt& point : unsorted) ++nextSlot[rankOf(point)];
  // Turns counts into the first slot of each rank. Strengths 9, 40, 9 have ranks 246, 215, 246,
  // whose slots start at 1, 0, 1, giving 40, 9, 9.
  std::exclusive_scan(nextSlot.begin(), nextSlot.end(), nextSlot.begin(), 0);
  for (const tvk_FeatPnt& point : unsorted) list->points[nextSlot[rankOf(point)]++] = point;
  list->count = std::min(list->count, wanted);
  return TVK_OK;
}

tvk_Result tvk_FeatPntList_div(tvk_FeatPntList* list, int32_t index, const tvk_Image* response, int32_t step,
                               int32_t scale) {
  if (!list || !response || response->format != kInt32 || step < 1) return TVK_BAD_ARGUMENT;
  if (index < 0 || index >= list->count) return TVK_BAD_ARGUMENT;
  const tvk_Rect cell = list->points[index].cell;
  // With halves of at least one step, each quarter holds at least one response column and row.
  // Smaller cells keep their point.
  if (width(cell) / 2 < step || height(cell) / 2 < step) return TVK_BAD_STATE;

  const int32_t midX = std::midpoint(cell.left, cell.right);
  const int32_t midY = std::midpoint(cell.top, cell.bottom);
  const tvk_Rect quarters[] = {{cell.left, cell.top, midX, midY},
                               {midX, cell.top, cell.right, midY},
                               {cell.left, midY, midX, cell.bottom},
                               {midX, midY, cell.right, cell.bottom}};
  for (const tvk_Rect& quarter : quarters) tvk_FeatPntList_addFeatPnt(list, &quarter, response, step, true, scale);
  // The last entry fills the gap, so the order is lost until the next strip. Of 5 points,
  // splitting one into 3 gives 8, then 7.
  list->points[index] = list->points[--list->count];
  return TVK_OK;
}

tvk_Result tvk_BlockTrackerFeatPntList_calc(tvk_FeatPntList* list, const tvk_Image* image, int32_t wanted,
                                            int32_t border, int32_t requireStrength, int32_t scale, int32_t windowSize,
                                            tvk_ParallelExecutor* executor) {
  if (!list || !image) return TVK_BAD_ARGUMENT;
  tvk_FeatPntList_init(list);
  // This also keeps a `wanted` of 0 away from the division in gridFor.
  if (wanted == 0 || image->width < kLeastImageSide || image->height < kLeastImageSide) return TVK_OK;

  const auto [side, step] = gridFor(*image, wanted);
  ScopedImage response(list->env);
  if (const tvk_Result result = harrisResponse(response, *image, step, border, windowSize, executor)) return result;

  for (int32_t top = 0; top < image->height && list->count < list->capacity; top += side) {
    for (int32_t left = 0; left < image->width; left += side) {
      const tvk_Rect cell = intersection(boundsOf(*image), {left, top, left + side, top + side});
      // The result is ignored on purpose: a weak cell, a cropped cell without responses or a full
      // list just adds no point.
      tvk_FeatPntList_addFeatPnt(list, &cell, &response, step, requireStrength, scale);
    }
  }
  if (const tvk_Result result = tvk_FeatPntList_strip(list, wanted)) return result;
  return requireStrength ? divideUntilEnough(*list, wanted, response, step, scale) : TVK_OK;
}

tvk_Result tvk_calcFeatPntList(tvk_FeatPntList* list, const tvk_Image* image, int32_t wanted, int32_t border,
                               int32_t requireStrength, int32_t scale, int32_t windowSize) {
  return tvk_BlockTrackerFeatPntList_calc(list, image, wanted, border, requireStrength, scale, windowSize, nullptr);
}
