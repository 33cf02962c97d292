// A table of the indices and counts that engine operations take.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "panorama/engine/engine.h"
#include "panorama/engine/engine_param.h"
#include "panorama/projection/frame_camera.h"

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

inline std::vector<double> motionState(const tvk_Mvec8Real& motion) {
  return std::vector<double>(motion.m, motion.m + 9);
}

// The bounds that every engine takes alike: the sensor slots, and the origins of a sensor motion. `motion` is where
// the sensor motion goes.
inline std::vector<Bound> sensorBounds(tvk_Panorama4Engine& engine, const Rotation& reading, tvk_Mvec8Real& motion) {
  return {
      {"slot of setSensorRotationMatrix", 0, kSensorSlotCount - 1, TVK_BAD_ARGUMENT,
       [&](int32_t slot) { return tvk_Panorama4Engine_setSensorRotationMatrix(&engine, reading.data(), slot); },
       [&] { return sensorState(engine.param); }},
      {"slot of outputSensorMvec", 0, kSensorSlotCount - 1, TVK_BAD_ARGUMENT,
       [&](int32_t slot) { return tvk_Panorama4Engine_outputSensorMvec(&engine, &motion, slot, kSinceFirstFrame); },
       [&] { return motionState(motion); }},
      {"origin of outputSensorMvec", kSinceFirstFrame, kSincePreviousFrame, TVK_BAD_ARGUMENT,
       [&](int32_t origin) { return tvk_Panorama4Engine_outputSensorMvec(&engine, &motion, 0, origin); },
       [&] { return motionState(motion); }},
  };
}

}  // namespace tvk::test
