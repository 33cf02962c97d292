#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/math/motion_matrix.h"
#include "foundation/math/numeric.h"

namespace tvk {

// How far the frame's centre moved in each of the last four frames, in Q15 of the longer frame side.
struct VelocityRing {
  static constexpr uint32_t kLength = 4;
  int32_t steps[kLength];

  // `step` is the motion from the frame before into this one.
  void record(int32_t frame, const tvk_Mvec8Real& step, int32_t width, int32_t height) {
    const tvk_Point centre = {saturateToInt32(int64_t{width} * kQ15Half), saturateToInt32(int64_t{height} * kQ15Half)};
    tvk_Point moved;
    tvk_Mvec8Real_trans2DF32(&step, &moved.x, &moved.y, centre.x, centre.y);
    const int64_t way = std::abs(int64_t{centre.x} - moved.x) + std::abs(int64_t{centre.y} - moved.y);
    steps[static_cast<uint32_t>(frame) % kLength] = saturateToInt32(way / std::max({width, height, 1}));
  }

  int32_t sum() const {
    int64_t total = 0;
    for (const int32_t step : steps) total += step;
    return saturateToInt32(total);
  }
};

}  // namespace tvk
