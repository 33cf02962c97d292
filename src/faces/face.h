// The face record, and the units that the whole detector shares.
#pragma once

#include <cstdint>

#include "foundation/math/numeric.h"

// A reported face, or a candidate for one. Positions and sizes are pixels of the full image.
struct tvk_FaceFinderFace {
  int32_t x;  // left
  int32_t y;  // top
  int32_t size;
  int32_t orientation;  // one tvk::faces::Orientation
  int32_t id;           // given by the tracker, from 1
  int32_t luminance;    // mean of the window, 0 to 255
};

namespace tvk::faces {

// How far a face is turned anticlockwise in the picture. A mask of orientations is an OR of these.
enum Orientation : int32_t {
  kUpright = 1,
  kQuarterTurn = 2,
  kHalfTurn = 4,
  kThreeQuarterTurn = 8,
  kAnyOrientation = 15,
};
inline constexpr int32_t kRotationCount = 4;

// Features are laid out on a window of 19 by 19 units, whose corners form a grid of 20 by 20 points.
inline constexpr int32_t kWindowUnits = 19;
inline constexpr int32_t kGridPoints = kWindowUnits + 1;

// value * factor, rounded to nearest.
constexpr int32_t scaleQ15(int32_t value, int32_t factor) {
  return saturateToInt32((int64_t{value} * factor + kQ15Half) >> kQ15Shift);
}

}  // namespace tvk::faces
