// What the controller and a tracking variant share: the parameter block, and the record that names a frame.
#pragma once

#include <cstdint>

#include "foundation/math/motion_matrix.h"
#include "panorama/projection/frame_camera.h"

struct tvk_LinkedBlockingQueue;

namespace tvk {

inline constexpr int32_t kSensorSlotCount = 5;
constexpr bool isSensorSlot(int32_t slot) { return slot >= 0 && slot < kSensorSlotCount; }

// What the controller may do with the frame just tracked.
enum FrameResult : int32_t {
  kFrameNotToKeep = 0,
  kFrameTracked = 1,
  kFrameCaptured = 2,
  kFrameCapturedWithoutId = 3,
};

enum EngineOption : uint8_t {
  kHoldKeyImages = 0x1,  // the camera is too fast for a sharp key image
  kReservedEngineOption = 0x2,
  kSensorAssist = 0x4,    // a sensor stands in when image tracking fails
  kSensorVelocity = 0x8,  // measure the sensor's velocity and record sensor pairs
};

// The engine's status word and the controller's status flags share these bits.
enum FrameStatus : uint32_t {
  kStatusSensorPairWanted = 0x1,
  kStatusFrameSkipped = 0x4,
  kStatusTrackingFailed = 0x8,
  kStatusRolled = 0x10,
  kStatusTargetRollPositive = 0x20,  // the camera points at a guide target, but is rolled against it
  kStatusTargetRollNegative = 0x40,
  kStatusPlacedBySensor = 0x8000,
  kStatusCaptureDue = 0x10000,
  kStatusFrameStored = 0x20000,
  kStatusTooFast = 0x40000,
  kStatusTooFar = 0x80000,
};

enum GuideSphereMode : int32_t { kGuideSphereOff = 0, kGuideSphereDense = 1, kGuideSphereSparse = 2 };

enum GuideTargetStatus : int32_t {
  kTargetUnseen = -1,
  kTargetSeen = 1,
  kTargetAligned = 2,  // the one to aim at in this frame
  kTargetCaptured = 3,
};

}  // namespace tvk

struct tvk_Panorama4EngineParam {
  int32_t width;
  int32_t height;
  int32_t minTrackingScore;  // the mean block score that a tracked frame must exceed
  int32_t loopClosed;        // the sweep has made a full turn
  int32_t solveGeneration;   // rises whenever the key motions are solved anew
  int32_t frameResult;       // tvk::FrameResult
  int32_t assistSlot;
  int32_t velocitySlot;
  int32_t sensorValid[tvk::kSensorSlotCount];
  int32_t guideTargetCount;
  int32_t* guideStatuses;         // tvk::GuideTargetStatus; the variant's
  tvk::Rotation* guideRotations;  // from each target into the level world; the variant's
  tvk::Rotation sensorRotations[tvk::kSensorSlotCount];
  double angleOfView;
  double speedLimit;       // velocities as tvk::VelocityRing sums them
  double motionlessLimit;  // likewise
  double lostDistance;     // between optical axes, not squared: beyond it a frame has left the captured area
  double keyDistance;      // between optical axes, squared
  int32_t guideSphereMode;
  int32_t captureRequest;       // the host wants the current frame kept
  tvk_Mvec8Real initialMotion;  // levels the panorama
  uint8_t options;              // tvk::EngineOption
  int32_t alternativeSolve;     // 1: the refiner weighs both poles alike; the controller calls this word the scene
  tvk_LinkedBlockingQueue* taskQueue;
  tvk_LinkedBlockingQueue* resultQueue;
  uint32_t status;  // tvk::FrameStatus, of the frame just tracked
};

// Names a frame by its place relative to a key image, so that whatever later corrects the key image reaches the frame.
struct tvk_Panorama4MotionId {
  int32_t reference;       // key index
  int32_t newestKey;       // sensor-driven tracker only
  tvk_Mvec8Real relative;  // from the key image; the angles are differences
  tvk_Mvec8Real chained;   // key-image tracker only: the same motion as measured, with its perspective
};

namespace tvk {

inline FrameCamera cameraOf(const tvk_Panorama4EngineParam& param) {
  return {param.width, param.height, param.angleOfView};
}

inline bool hasSensor(const tvk_Panorama4EngineParam& param, int32_t slot) {
  return isSensorSlot(slot) && param.sensorValid[slot];
}

inline void setOption(tvk_Panorama4EngineParam& param, EngineOption option, bool on) {
  param.options = static_cast<uint8_t>(on ? param.options | option : param.options & ~option);
}

}  // namespace tvk
