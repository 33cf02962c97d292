// How the projections say that a point has no image.
#pragma once

#include <cstdint>

#include "foundation/math/numeric.h"

namespace tvk {

// In both Q15 coordinates; -32768 pixels.
inline constexpr int32_t kNoMapping = static_cast<int32_t>(0xC0000000u);

// For a Q15 result of any projection. The perspective one never gives kNoMapping, but kInvalidInt32 for a coordinate
// that is out of range.
constexpr bool hasNoMapping(int32_t x, int32_t y) {
  return x == kNoMapping || x == kInvalidInt32 || y == kNoMapping || y == kInvalidInt32;
}

}  // namespace tvk
