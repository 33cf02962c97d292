// What the two tracking variants do alike.
#pragma once

#include <cstdint>
#include <span>

#include "motion/tracker/block_tracker.h"
#include "panorama/engine/engine.h"

namespace tvk {

// The fields of the parameter block that start the same in both.
inline void resetParameters(tvk_Panorama4EngineParam& param, int32_t minTrackingScore, double keyDistance) {
  param.minTrackingScore = minTrackingScore;
  param.keyDistance = keyDistance;
  param.loopClosed = false;
  param.solveGeneration = 0;
  param.frameResult = kFrameTracked;
  param.assistSlot = 0;
  param.velocitySlot = 1;
  param.status = 0;
  setOption(param, kReservedEngineOption, false);
  setOption(param, kSensorAssist, true);
}

// Tunes a tracker to measure the camera's rotation, on levels shrunk to about `targetPixels`.
inline void tuneRotationTracker(tvk_BlockTracker& tracker, int32_t targetPixels) {
  constexpr int32_t kMinLevelPixels = 600;
  tracker.targetPixels = targetPixels;
  tracker.minLevelPixels = kMinLevelPixels;
  tracker.solverType = kSolverRotation;
  tracker.fitMethod = kFitTwoPass;
}

// Sets a tracker up to measure the camera's rotation. The rest of its tuning must have been written.
inline tvk_Result initRotationTracker(tvk_BlockTracker& tracker, const tvk_Panorama4EngineParam& param,
                                      int32_t targetPixels, int32_t scoreLimit) {
  tuneRotationTracker(tracker, targetPixels);
  tracker.scoreLimit = scoreLimit;
  tracker.angleOfView = param.angleOfView;
  return tvk_BlockTracker_init(&tracker, param.width, param.height);
}

inline bool measuresSensorVelocity(const tvk_Panorama4EngineParam& param) {
  return (param.options & kSensorVelocity) && hasSensor(param, param.velocitySlot);
}

// Records the turn from the previous frame to this one, whose motion is `motion`: by the images, and by the sensor of
// the velocity slot if `bySensor`. Runs before the frame is tracked, so the image velocity is one frame late.
template <typename Tracker>
void updateVelocities(Tracker& tracker, const tvk_Mvec8Real& motion, bool bySensor) {
  if (tracker.frameCount <= 1) return;
  const tvk_Panorama4EngineParam& param = *tracker.param;
  tracker.imageVelocity.record(tracker.frameCount, motionBetween(tracker.previousMotion, motion), param.width,
                               param.height);
  tracker.previousMotion = motion;
  if (bySensor) {
    const tvk_Mvec8Real turn = tracker.sensors.motion(param, param.velocitySlot, kSincePreviousFrame);
    tracker.sensorVelocity.record(tracker.frameCount, turn, param.width, param.height);
  }
}

inline bool reportsFailure(const tvk_BlockTracker& tracker) {
  int32_t failure = 0;
  tvk_BlockTracker_getFailureCode(&tracker, &failure);
  return failure != 0;
}

// The controller may change a tracker's angle of view at any time.
inline FrameCamera cameraOf(const tvk_Panorama4EngineParam& param, const tvk_BlockTracker& tracker) {
  return {param.width, param.height, tracker.angleOfView};
}

// A frame's motion from its motion relative to a key image, and the other way round. Angles are added and subtracted.
inline tvk_Mvec8Real placedOnKey(const tvk_Mvec8Real& relative, const tvk_Mvec8Real& key) {
  tvk_Mvec8Real frame = normalized(product(relative, key));
  for (int32_t axis = 0; axis < 3; ++axis) frame.angles[axis] = relative.angles[axis] + key.angles[axis];
  return frame;
}

inline tvk_Mvec8Real relativeToKey(const tvk_Mvec8Real& frame, const tvk_Mvec8Real& key) {
  tvk_Mvec8Real relative = motionBetween(key, frame);
  for (int32_t axis = 0; axis < 3; ++axis) relative.angles[axis] = frame.angles[axis] - key.angles[axis];
  return relative;
}

inline constexpr int32_t kNoKey = -1;

struct NearestKey {
  int32_t index;  // kNoKey if none is within the limit
  double distance;
};

// Among the keys other than `except` that are nearer than `limit`, a squared distance between optical axes. Of equally
// near ones the first.
inline NearestKey nearestKey(std::span<const tvk_Mvec8Real> keys, const tvk_Mvec8Real& frame, const FrameCamera& camera,
                             double limit, int32_t except = kNoKey) {
  NearestKey nearest = {kNoKey, limit};
  for (int32_t key = 0; key < std::ssize(keys); ++key) {
    if (key == except) continue;
    const double distance = camera.axisDistance(motionBetween(keys[key], frame));
    if (distance < nearest.distance) nearest = {key, distance};
  }
  return nearest;
}

}  // namespace tvk
