#include "panorama/engine/sensor_tracking.h"

#include "foundation/math/raw_double.h"

namespace tvk {
namespace {

// Squared distances between optical axes.
constexpr double kRebaseDistance = 0.04;
constexpr double kNoKeyDistance = 1e100;

constexpr double kRolledBeyond = 0.1;  // radians

// The refiner takes the rotation that the images measured for a key image in this slot.
constexpr int32_t kImageRotationSlot = 2;
// Levelling compares the motion sensor with this one.
constexpr int32_t kLevelSlot = 4;

// The frame's motion as the block tracker measures it, in the coordinates of the preview motion.
struct ImageMotion {
  tvk_Mvec8Real motion;
  bool measured;
};

// The tracker takes the frame as its new base once the view has moved far enough from the old one.
ImageMotion followWithImages(tvk_Panorama4EngineV2& variant, const tvk_Image& image) {
  if (tvk_BlockTracker_addImage(&variant.tracker, &image) != TVK_OK) return {kIdentityMotion, false};
  const bool failed = reportsFailure(variant.tracker);
  tvk_Mvec8Real fromBase = kIdentityMotion;
  tvk_BlockTracker_outputMvecReal(&variant.tracker, &fromBase);
  const tvk_Mvec8Real motion = normalized(product(fromBase, variant.trackerBaseMotion));
  if (cameraOf(*variant.param, variant.tracker).axisDistance(fromBase) > kRebaseDistance) {
    variant.trackerBaseMotion = motion;
    tvk_BlockTracker_setBaseImage(&variant.tracker, &image);
  }
  return {motion, !failed};
}

// Makes the frame the next key image, and the refiner's next image. After a failure neither has changed.
// `guideLogLength` is where the guide's log stood before this frame changed it.
tvk_Result addKeyImage(tvk_Panorama4EngineV2& variant, const tvk_Image& image, const tvk_Mvec8Real& motion,
                       int32_t guideLogLength) {
  tvk_Panorama4EngineParam& param = *variant.param;
  if (const tvk_Result result = tvk_ArrayList_add(&variant.keyMotions, &motion)) return result;
  tvk_Result result = tvk_ArrayList_add(&variant.undoMarks, &guideLogLength);
  if (result == TVK_OK) {
    for (int32_t slot = 0; slot < kSensorSlotCount; ++slot) {
      if (hasSensor(param, slot)) {
        tvk_Panorama4Engine2_setSensorRotationMatrix(variant.refiner, slot, param.sensorRotations[slot].data());
      }
    }
    result = tvk_Panorama4Engine2_detectMotion(variant.refiner, &image);
    if (result != TVK_OK) tvk_ArrayList_erase(&variant.undoMarks, variant.undoMarks.count - 1);
  }
  if (result != TVK_OK) {
    tvk_ArrayList_erase(&variant.keyMotions, variant.keyMotions.count - 1);
    return result;
  }

  param.frameResult = kFrameCaptured;
  return TVK_OK;
}

// The block tracker follows the next frames from the key image.
tvk_Result rebaseOnKey(tvk_Panorama4EngineV2& variant, const tvk_Image& image, const tvk_Mvec8Real& motion) {
  variant.trackerBaseMotion = motion;
  return tvk_BlockTracker_setBaseImage(&variant.tracker, &image);
}

// The first frame is key image 0 and the origin of all motions, and shows how the device is held.
tvk_Result startSweep(tvk_Panorama4EngineV2& variant, const tvk_Image& image) {
  tvk_Panorama4EngineParam& param = *variant.param;
  variant.sensors.markFirstFrame(param);
  tvk_Result result = TVK_OK;
  if (!(param.options & kHoldKeyImages)) {
    variant.previewMotion = kIdentityMotion;
    result = addKeyImage(variant, image, kIdentityMotion, variant.guideSphere.logLength());
    if (result == TVK_OK) result = rebaseOnKey(variant, image, kIdentityMotion);
  }
  if (hasSensor(param, variant.motionSlot)) {
    variant.previewMotion = variant.sensors.motion(param, variant.motionSlot, kSinceFirstFrame);
  }
  result |= variant.guideSphere.start(previewMotion(variant));
  variant.refiner->referenceRotation = variant.guideSphere.reference;
  return result;
}

// Unless the capture is held, the frame becomes a key image. Either way the preview stays where the frame is.
tvk_Result capture(tvk_Panorama4EngineV2& variant, const tvk_Image& image, const ImageMotion& measured,
                   int32_t target) {
  tvk_Panorama4EngineParam& param = *variant.param;
  const FrameCamera camera = cameraOf(param);
  if (measured.measured) {
    const Rotation rotation = camera.rotationOf(inverse(measured.motion));
    tvk_Panorama4Engine2_setSensorRotationMatrix(variant.refiner, kImageRotationSlot, rotation.data());
  }

  tvk_Mvec8Real motion = previewMotion(variant);
  const int32_t guideLogLength = variant.guideSphere.logLength();
  tvk_Result result = TVK_OK;
  if (param.guideSphereMode != kGuideSphereOff) result = variant.guideSphere.capture(target, motion);
  if (result == TVK_OK && !(param.options & kHoldKeyImages)) {
    camera.fillAngles(motion);
    result = addKeyImage(variant, image, motion, guideLogLength);
    // Should the tracker find no memory for the key image, the next frames have no prediction from the images.
    if (result == TVK_OK) rebaseOnKey(variant, image, motion);
  }
  // A capture that found no memory for its key image leaves the guide as it was.
  if (result != TVK_OK) variant.guideSphere.undo(guideLogLength);
  variant.previewMotion = motion;
  return result;
}

// Turns the levelling rotation a little toward the mean up direction seen so far.
void level(tvk_Panorama4EngineV2& variant) {
  tvk_Panorama4EngineParam& param = *variant.param;
  if (!hasSensor(param, variant.motionSlot) || !hasSensor(param, kLevelSlot)) return;
  const tvk_Mvec8Real turn = variant.sensors.motion(param, variant.motionSlot, kSinceFirstFrame);
  const tvk_Mvec8Real levelTurn = variant.sensors.motion(param, kLevelSlot, kSinceFirstFrame);
  const FrameCamera camera = cameraOf(param);
  const Rotation levelled =
      camera.rotationOf(normalized(product(product(inverse(levelTurn), turn), param.initialMotion)));

  double* up = variant.upSum;
  for (int32_t axis = 0; axis < 3; ++axis) up[axis] += levelled[3 * axis + 1];
  const double length = tvk_RawDouble_sqrt(square(up[0]) + square(up[1]) + square(up[2]));
  if (!(length > 0)) return;
  const double elevation = tvk_RawDouble_asin(up[2] / length);
  const double heading = tvk_RawDouble_atan2(up[0] / length, up[1] / length);
  param.initialMotion = camera.motionOf(Angles{0, elevation, -heading});
}

}  // namespace

tvk_Result trackFrame(tvk_Panorama4EngineV2& variant, const tvk_Image& image) {
  tvk_Panorama4EngineParam& param = *variant.param;
  param.frameResult = kFrameNotToKeep;
  param.status = 0;
  const bool bySensor = measuresSensorVelocity(param) && hasSensor(param, variant.motionSlot);
  updateVelocities(variant, previewMotion(variant), bySensor);
  if (++variant.frameCount == 1) return startSweep(variant, image);
  variant.sensors.markPreviousFrame(param);

  const ImageMotion measured = followWithImages(variant, image);
  if (hasSensor(param, variant.motionSlot)) {
    variant.previewMotion = variant.sensors.motion(param, variant.motionSlot, kSinceFirstFrame);
  }

  // A frame that the host asks for is captured whatever is wrong with it.
  const bool requested = param.captureRequest;
  const int32_t speed = variant.sensorVelocity.sum();
  if (speed > param.speedLimit) {
    param.status |= kStatusTooFast;
    if (!requested) return TVK_OK;
  }
  if (absolute(cameraOf(param).anglesOf(variant.previewMotion).roll) > kRolledBeyond) param.status |= kStatusRolled;

  const bool guided = param.guideSphereMode != kGuideSphereOff;
  const tvk_Mvec8Real motion = previewMotion(variant);
  const int32_t target = guided ? variant.guideSphere.chooseTarget(motion) : kNoTarget;
  const double nearest =
      nearestKey(elements<tvk_Mvec8Real>(variant.keyMotions), motion, cameraOf(param, variant.tracker), kNoKeyDistance)
          .distance;
  if (nearest > square(param.lostDistance)) {
    param.status |= kStatusTooFar;
    if (!requested) return TVK_OK;
  }

  bool wanted = guided ? variant.guideSphere.meetsTarget(target, motion) : nearest > param.keyDistance;
  if (variant.captureHoldOff > 0) {
    wanted = false;
    --variant.captureHoldOff;
  }
  tvk_Result result = TVK_OK;
  if (wanted || requested) {
    if (speed > param.motionlessLimit) {
      param.status |= kStatusCaptureDue;
      if (!requested) return TVK_OK;
    }
    // Only a capture that fails for want of memory is reported: the trackers' own failures are not the host's.
    const tvk_Result captured = capture(variant, image, measured, target);
    if ((captured & TVK_OUT_OF_MEMORY) == TVK_OUT_OF_MEMORY) result = TVK_OUT_OF_MEMORY;
  }
  level(variant);
  return result;
}

}  // namespace tvk
