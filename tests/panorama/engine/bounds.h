// A table of the indices and counts that engine operations take.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "panorama/engine/engine_param.h"

namespace tvk::test {

// An index or count that an engine operation takes, with the values it accepts. Each value is passed on its own; the
// state that a refused one must leave alone is read before and after.
struct Bound {
  const char* name;
  int32_t first;
  int32_t last;
  tvk_Result refused;
  std::function<tvk_Result(int32_t)> call;
  std::function<std::vector<double>()> state;
};

// Negative, one before the first, one past the last: refused and without effect. The first and the last: taken.
inline void expectBounds(const std::vector<Bound>& bounds) {
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.name);
    for (const int32_t outside : {-1, bound.first - 1, bound.last + 1}) {
      if (outside >= bound.first && outside <= bound.last) continue;
      const std::vector<double> before = bound.state();
      EXPECT_EQ(bound.call(outside), bound.refused) << outside;
      EXPECT_EQ(bound.state(), before) << outside;
    }
    EXPECT_EQ(bound.call(bound.first), TVK_OK) << bound.first;
    if (bound.last != bound.first) {
      EXPECT_EQ(bound.call(bound.last), TVK_OK) << bound.last;
    }
  }
}

inline std::vector<double> sensorState(const tvk_Panorama4EngineParam& param) {
  std::vector<double> state(param.sensorValid, param.sensorValid + kSensorSlotCount);
  for (const Rotation& rotation : param.sensorRotations) state.insert(state.end(), rotation.begin(), rotation.end());
  return state;
}

}  // namespace tvk::test
