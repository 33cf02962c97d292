/*
 * Scores a motion by warping square cells of the base into the current image and comparing pixels
 * there. Only cell corners are mapped; positions inside a cell are interpolated from them. Cells
 * well inside the current image take a loop without bounds tests, the others one that skips pixels
 * falling outside. Each cell's sums are reduced to the variation around its mean difference, and
 * these are averaged over the counted pixels.
 */
#include "motion/image/warped_difference.h"

#include <utility>

using namespace tvk;

namespace {

constexpr int32_t kFractionMask = kQ15One - 1;

// Pixels of the base, and where their corners fall in the current image (Q15).
struct Cell {
  tvk_Rect pixels;
  int32_t shift;
  tvk_Point topLeft, topRight, bottomLeft, bottomRight;
};

struct Differences {
  int64_t sum = 0;
  int64_t squares = 0;
  int64_t count = 0;
};

// Keeps 8 bits of each fraction, so the two weights together add 16 bits, which are dropped in a
// single final shift. One half becomes 128 of 256.
int32_t sampleQuickly(const tvk_Plane& plane, int32_t x, int32_t y) {
  constexpr int32_t kBits = 8, kOne = 1 << kBits;
  const int32_t fx = (x & kFractionMask) >> (kQ15Shift - kBits);
  const int32_t fy = (y & kFractionMask) >> (kQ15Shift - kBits);
  const uint8_t* upper = plane.row(y >> kQ15Shift) + (x >> kQ15Shift);
  const auto along = [fx](const uint8_t* pair) { return pair[0] * (kOne - fx) + pair[1] * fx; };
  return (along(upper) * (kOne - fy) + along(upper + plane.pitch) * fy) >> 2 * kBits;
}

// Uses all 15 fraction bits but rounds down after each mix: halfway between 10 and 13 gives 11.
int32_t sampleFinely(const tvk_Plane& plane, int32_t x, int32_t y) {
  const auto mix = [](int32_t from, int32_t to, int32_t position) {
    return from + ((to - from) * (position & kFractionMask) >> kQ15Shift);
  };
  const uint8_t* upper = plane.row(y >> kQ15Shift) + (x >> kQ15Shift);
  const uint8_t* lower = upper + plane.pitch;
  return mix(mix(upper[0], upper[1], x), mix(lower[0], lower[1], x), y);
}

// Whether `spare` more columns and rows follow the pixel under a Q15 position.
bool leavesRoom(const tvk_Image& image, int32_t x, int32_t y, int32_t spare) {
  return contains({0, 0, image.width - spare, image.height - spare}, x >> kQ15Shift, y >> kQ15Shift);
}

template <auto sample, bool kClipped>
Differences compareCell(const tvk_Image& base, const tvk_Image& current, const Cell& cell) {
  // Steps are always fractions of the full cell side, so a cropped cell keeps the same mapping.
  // Results stay between the two ends, and the 64-bit product cannot overflow.
  const auto between = [&cell](int64_t from, int64_t to, int32_t steps) {
    return static_cast<int32_t>(from + ((to - from) * steps >> cell.shift));
  };
  Differences differences;
  for (int32_t v = 0; v < height(cell.pixels); ++v) {
    const tvk_Point left = {between(cell.topLeft.x, cell.bottomLeft.x, v),
                            between(cell.topLeft.y, cell.bottomLeft.y, v)};
    const tvk_Point right = {between(cell.topRight.x, cell.bottomRight.x, v),
                             between(cell.topRight.y, cell.bottomRight.y, v)};
    const uint8_t* row = base.planes[0].row(cell.pixels.top + v) + cell.pixels.left;
    for (int32_t u = 0; u < width(cell.pixels); ++u) {
      const int32_t x = between(left.x, right.x, u);
      const int32_t y = between(left.y, right.y, u);
      // Both samplers also read the next column and row, hence the 1.
      if (kClipped && !leavesRoom(current, x, y, 1)) continue;
      const int32_t difference = row[u] - sample(current.planes[0], x, y);
      differences.sum += difference;
      differences.squares += square(difference);
      ++differences.count;
    }
  }
  return differences;
}

Differences differencesOf(const tvk_Image& base, const tvk_Image& current, const Cell& cell, Sampling sampling) {
  // As interpolated positions stay between the corners, testing four corners is enough to drop the
  // test per pixel.
  for (const tvk_Point& corner : {cell.topLeft, cell.topRight, cell.bottomLeft, cell.bottomRight}) {
    if (!leavesRoom(current, corner.x, corner.y, 2)) return compareCell<sampleFinely, true>(base, current, cell);
  }
  Differences differences = sampling == Sampling::kQuick ? compareCell<sampleQuickly, false>(base, current, cell)
                                                         : compareCell<sampleFinely, false>(base, current, cell);
  differences.count = int64_t{1} << 2 * cell.shift;  // also for a cell that lacks its last row or column
  return differences;
}

}  // namespace

std::optional<int32_t> tvk::warpedDifference(const tvk_Image& base, const tvk_Image& current,
                                             const tvk_Mvec8Real& motion, int32_t cellShift, Sampling sampling) {
  const int32_t side = 1 << cellShift;
  const auto node = [&motion](int32_t x, int32_t y) {
    tvk_Point mapped;
    // Q15 in 32 bits limits base coordinates to below 65536.
    tvk_Mvec8Real_trans2DF32(&motion, &mapped.x, &mapped.y, x << kQ15Shift, y << kQ15Shift);
    return mapped;
  };

  int64_t error = 0, count = 0;
  // Only whole cells are visited: a width of 100 with cells of 16 leaves the last 4 columns out.
  for (int32_t top = 0; top <= base.height - side; top += side) {
    // Starts with the row's left nodes as right ones; each cell then takes over its neighbour's
    // right nodes as its left, so only two nodes are mapped per cell.
    Cell cell = {.shift = cellShift, .topRight = node(0, top), .bottomRight = node(0, top + side)};
    for (int32_t left = 0; left <= base.width - side; left += side) {
      cell.pixels = {left, top, std::min(left + side, base.width - 1), std::min(top + side, base.height - 1)};
      cell.topLeft = std::exchange(cell.topRight, node(left + side, top));
      cell.bottomLeft = std::exchange(cell.bottomRight, node(left + side, top + side));
      const Differences differences = differencesOf(base, current, cell, sampling);
      // A cell entirely outside the current image would otherwise divide by 0 below.
      if (differences.count == 0) continue;
      // Subtracting the squared sum over the count removes a constant brightness offset.
      // Differences 5, 5, 5, 5 give 100 - 400 / 4 = 0, while 1 and 3 give 10 - 16 / 2 = 2.
      error += differences.squares - square(differences.sum) / differences.count;
      count += differences.count;
    }
  }
  if (count == 0) return std::nullopt;
  return static_cast<int32_t>(error / count);
}
