// Drawing with quarter turns. Scalers work in the "frame": the destination as it lies before it is turned.
#pragma once

#include <cstdint>

#include "foundation/math/rect.h"

namespace tvk::jpeg {

inline constexpr int32_t kRotationCount = 4;

constexpr bool isRotation(int32_t rotation) { return rotation >= 0 && rotation < kRotationCount; }
constexpr bool swapsAxes(int32_t rotation) { return rotation & 1; }

// A pair of sizes or steps along the destination's axes becomes one along the frame's, and the reverse.
constexpr tvk_Point turnedExtent(int32_t x, int32_t y, int32_t rotation) {
  return swapsAxes(rotation) ? tvk_Point{y, x} : tvk_Point{x, y};
}

// Where a pixel of the frame lands in a destination of that size, turned counter-clockwise.
constexpr tvk_Point turnedPixel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rotation) {
  switch (rotation) {
    case 1: return {y, height - 1 - x};
    case 2: return {width - 1 - x, height - 1 - y};
    case 3: return {width - 1 - y, x};
    default: return {x, y};
  }
}

}  // namespace tvk::jpeg
