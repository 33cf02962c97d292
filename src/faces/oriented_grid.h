// How the eight orientations of the window lie on the integral image.
#pragma once

#include <cstdint>

#include "faces/cascade_format.h"
#include "foundation/math/numeric.h"
#include "foundation/math/rect.h"

namespace tvk::faces {

// Which of the window's axes run against the image's, and whether they are exchanged.
struct Axes {
  bool reversedX;
  bool reversedY;
  bool transposed;

  // The window is mirrored left to right, then turned by `rotation` quarter turns.
  static constexpr Axes of(int32_t rotation, bool mirrored) {
    return {(rotation == 1 || rotation == 2) != mirrored, rotation >= 2, rotation % 2 == 1};
  }

  // The point of the plain grid at which window point (x, y) is read; `last` is the grid's last index.
  constexpr tvk_Point plainPoint(int32_t x, int32_t y, int32_t last) const {
    if (reversedX) x = last - x;
    if (reversedY) y = last - y;
    return transposed ? tvk_Point{y, x} : tvk_Point{x, y};
  }

  // Whether a rectangle's usual four terms give minus its sum.
  constexpr bool negates() const { return reversedX != reversedY; }
};

// Offsets from a window's origin whose entries give a rectangle's sum as the first two less the last two.
using Corners = int32_t[4];

// A difference of two rectangle sums, ready to be read.
struct FeatureCorners {
  Corners plus;
  Corners minus;

  int32_t response(const uint32_t* window) const {
    const auto sum = [window](const Corners& at) {
      return window[at[0]] + window[at[1]] - window[at[2]] - window[at[3]];
    };
    return static_cast<int32_t>(sum(plus) - sum(minus));
  }
};

// Only a rectangle's origin is looked up in the grid. Its sides are scaled on their own, so that it has the same area
// wherever it lies.
class OrientedGrid {
 public:
  OrientedGrid(const int32_t* const* offsets, Axes axes, int32_t last) : offsets_(offsets), axes_(axes), last_(last) {}

  int32_t columnOffset(int32_t units) const {
    const int32_t* edge = offsets_[axes_.reversedY ? last_ : 0];
    return axes_.reversedX ? -edge[last_ - units] : edge[units];
  }

  int32_t rowOffset(int32_t units) const {
    const int32_t edge = axes_.reversedX ? last_ : 0;
    return axes_.reversedY ? -offsets_[last_ - units][edge] : offsets_[units][edge];
  }

  FeatureCorners corners(const Feature& feature) const {
    FeatureCorners result;
    place(result.plus, feature.plus);
    place(result.minus, feature.minus);
    return result;
  }

 private:
  void place(Corners& corners, UnitRect rect) const {
    const int32_t origin = offsets_[rect.y][rect.x], across = columnOffset(rect.width), down = rowOffset(rect.height);
    const int32_t added = axes_.negates() ? 2 : 0, subtracted = 2 - added;
    corners[added] = origin;
    corners[added + 1] = origin + across + down;
    corners[subtracted] = origin + down;
    corners[subtracted + 1] = origin + across;
  }

  const int32_t* const* offsets_;
  Axes axes_;
  int32_t last_;
};

// A threshold of 4096 stands for a difference of one standard deviation between the means of the two rectangles. With
// the threshold scaled by their area, a feature is tested as (response << kResponseShift) against sigma * threshold.
inline constexpr int32_t kResponseShift = 11;
inline constexpr int32_t kAreaShift = 7;
inline constexpr int32_t kRoundToNearest = 1 << (kAreaShift - 1);
// With the threshold as it stands, the response is multiplied by this and by the area's Q15 reciprocal instead.
inline constexpr int32_t kDirectGain = 1 << (kResponseShift + kAreaShift - kQ15Shift);

constexpr int32_t scaledThreshold(int32_t threshold, int32_t area, int32_t rounding = kRoundToNearest) {
  return (area * threshold + rounding) >> kAreaShift;
}

}  // namespace tvk::faces
