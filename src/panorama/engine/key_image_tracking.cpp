// What the key-image tracker does with each frame.
#include <cstdio>
#include <optional>

#include "panorama/engine/key_images.h"

using namespace tvk;

namespace {

// There is one for each key image, and one is wanted from the start until the device has been slow enough for it.
tvk_Result recordSensorPair(tvk_Panorama4EngineV1& tracker) {
  tvk_Panorama4EngineParam& param = *tracker.param;
  if (!measuresSensorVelocity(param)) return TVK_OK;
  // Asks again on each frame that gets here until the first pair is stored, since a well-placed
  // frame resets the status word.
  if (tracker.sensorPairs.count == 0) param.status |= kStatusSensorPairWanted;
  const bool wanted = tracker.keyTaken || (param.status & kStatusSensorPairWanted);
  // The sum must be below the limit; a frame exactly at it is turned down.
  if (!wanted || tracker.sensorVelocity.sum() >= tracker.sensorVelocityLimit) return TVK_OK;

  const SensorPair pair = {tracker.reference, currentMotion(tracker),
                           tracker.sensors.motion(param, param.velocitySlot, kSinceFirstFrame)};
  param.status = 0;
  return tvk_ArrayList_add(&tracker.sensorPairs, &pair);
}

// The first frame that can be a key image is the origin of all motions.
tvk_Result takeFirstKey(tvk_Panorama4EngineV1& tracker, const tvk_Image& image) {
  // Comes before the hold test, so while key images are held each new frame becomes the first one
  // again. It must also precede recordSensorPair, which reads the motion since the first frame.
  tracker.sensors.markFirstFrame(*tracker.param);
  if (tracker.param->options & kHoldKeyImages) return TVK_OK;
  if (const tvk_Result result = addKeyImage(tracker, image)) return result;
  const tvk_Result result = recordSensorPair(tracker);
  // The guide targets are placed even if the sensor pair could not be stored.
  return result | tracker.guideSphere.start(currentMotion(tracker));
}

// The current reference is left out, as it would otherwise compete with itself.
NearestKey nearestOtherKey(const tvk_Panorama4EngineV1& tracker, double limit) {
  return nearestKey(keyMotions(tracker), currentMotion(tracker), cameraOf(tracker), limit, tracker.reference);
}

tvk_Result prepareReference(tvk_Panorama4EngineV1& tracker) {
  // The new image is not tracked yet, so this is the distance at which the previous frame stood.
  // At 0.04 another key has to be within 0.0324, that is 0.18 against 0.2 before squaring. The
  // margin keeps the reference from flipping between two keys that are about equally near.
  const double distance = cameraOf(tracker).axisDistance(tracker.fromReference);
  const NearestKey nearer = nearestOtherKey(tracker, tracker.switchRatio * distance);
  if (nearer.index == kNoKey) return loadReference(tracker);

  constexpr int kLogLine = 2532;  // fixed, like the name, for those who filter the log
  std::printf("%s:%d %d->%d\n", "_tvk_Panorama4EngineV1_changeRefImage", kLogLine, tracker.reference, nearer.index);
  return changeRefImage(tracker, nearer.index);
}

// The mean shift of the finest level's inliers, in frame pixels.
std::optional<tvk_PointReal> meanInlierShift(const tvk_BlockTracker& blockTracker) {
  // Tracked positions are in Q15 and base positions in whole tracker pixels, hence the scaling in
  // 64 bits. A single block that went from 10 to 10.5 adds half of kQ15One, and at a shrinkRatio
  // of 4 gives 2 frame pixels.
  const tvk_BlockTrackerFPList& blocks = blockTracker.levelLists[0];
  int64_t sumX = 0;
  int64_t sumY = 0;
  int32_t count = 0;
  for (int32_t block = 0; block < blocks.count; ++block) {
    if (!blocks.inlier[block]) continue;
    sumX += blocks.trackedX[block] - int64_t{blocks.baseX[block]} * kQ15One;
    sumY += blocks.trackedY[block] - int64_t{blocks.baseY[block]} * kQ15One;
    ++count;
  }
  // Without inliers there is no mean, and the division would be by zero.
  if (count == 0) return std::nullopt;
  const auto mean = [&](int64_t sum) {
    return static_cast<double>(sum) * blockTracker.shrinkRatio / (static_cast<double>(count) * kQ15One);
  };
  return tvk_PointReal{mean(sumX), mean(sumY)};
}

bool placeByImage(tvk_Panorama4EngineV1& tracker) {
  const tvk_BlockTracker& blockTracker = tracker.previewTracker;
  if (reportsFailure(blockTracker) || blockTracker.levelStats[0].meanScore <= tracker.param->minTrackingScore) {
    return false;
  }
  const std::optional<tvk_PointReal> shift = meanInlierShift(blockTracker);
  // Up to here nothing has been written, so after a refusal placeBySensor still finds the previous
  // frame's place to build on.
  if (!shift) return false;

  // The full measurement goes to chainedMotion, and only its mean shift to fromReference.
  tvk_BlockTracker_outputMvecReal(&blockTracker, &tracker.chainedMotion);
  tracker.fromReference = translationMotion(shift->x, shift->y);
  tracker.param->status = 0;
  return true;
}

bool placeBySensor(tvk_Panorama4EngineV1& tracker) {
  tvk_Panorama4EngineParam& param = *tracker.param;
  if (!(param.options & kSensorAssist) || !hasSensor(param, param.assistSlot)) return false;
  const tvk_Point centre = {param.width / 2, param.height / 2};
  const tvk_Mvec8Real turn = tracker.sensors.motion(param, param.assistSlot, kSincePreviousFrame);
  // Only the movement of the image centre is used: if (320, 240) maps to (335, 236), the shift is
  // (15, -4). A turn can also send the centre to infinity, and then the frame is not placed.
  const tvk_PointReal moved = mapPoint(turn, centre.x, centre.y);
  if (!isFinite(moved.x) || !isFinite(moved.y)) return false;

  const tvk_Mvec8Real shift = translationMotion(moved.x - centre.x, moved.y - centre.y);
  tvk_Mvec8Real_mult(&tracker.fromReference, &tracker.fromReference, &shift);
  // There is no measured perspective for this frame, so the chain takes the plain shift. The block
  // tracker is given it as well, to agree with fromReference.
  tracker.chainedMotion = tracker.fromReference;
  tvk_BlockTracker_setState(&tracker.previewTracker, nullptr, &tracker.fromReference);
  param.status |= kStatusTrackingFailed | kStatusPlacedBySensor;
  return true;
}

// False if the frame is due but the device moves too much, which ends the work on it.
bool captureAtGuideTarget(tvk_Panorama4EngineV1& tracker, int32_t target) {
  tvk_Panorama4EngineParam& param = *tracker.param;
  const tvk_Mvec8Real motion = currentMotion(tracker);
  // meetsTarget comes first and so runs even when a capture is requested; it may set a roll bit in
  // the status. A frame that is neither on target nor requested simply goes on without a capture.
  if (!tracker.guideSphere.meetsTarget(target, motion) && !param.captureRequest) return true;
  if (tracker.sensorVelocity.sum() > param.motionlessLimit) {
    param.status |= kStatusCaptureDue;
    // A request overrides the motion limit, though the status still says that a capture is due.
    if (!param.captureRequest) return false;
  }
  // The stored rotation comes from image tracking, so it is left as it was when the block tracker
  // reports a failure.
  if (!reportsFailure(tracker.previewTracker)) {
    const Rotation rotation = cameraOf(param).rotationOf(inverse(product(motion, tracker.guideCaptureOffset)));
    tracker.sensors.deliver(param, rotation.data(), tracker.guideStoreSlot);
  }
  // With a request the target may be kNoTarget. The result can be ignored, since it reports only
  // failures of the undo log, which this tracker does not have.
  tracker.guideSphere.capture(target, motion);
  param.frameResult = kFrameCaptured;
  return true;
}

tvk_Result decideOnKey(tvk_Panorama4EngineV1& tracker, const tvk_Image& image) {
  const double distance = cameraOf(tracker).axisDistance(tracker.fromReference);
  const bool wellTracked = tracker.previewTracker.levelStats[0].trackedRatio >= kQ15Half;
  if (wellTracked && distance <= tracker.stayDistance) return TVK_OK;

  // A key must be nearer than the reference and also within keyDistance. With both stayDistance
  // and keyDistance at 0.04, a frame at 0.05 moves to a key at 0.03, but not to one at 0.045; then
  // it becomes a key itself, unless keys are held.
  const NearestKey nearer = nearestOtherKey(tracker, std::min(distance, tracker.param->keyDistance));
  if (nearer.index != kNoKey) return changeRefImage(tracker, nearer.index);
  return tracker.param->options & kHoldKeyImages ? TVK_OK : addKeyImage(tracker, image);
}

tvk_Result trackFrame(tvk_Panorama4EngineV1& tracker, const tvk_Image& image) {
  tvk_Panorama4EngineParam& param = *tracker.param;
  const bool guided = param.guideSphereMode != kGuideSphereOff;
  // Stays so unless captureAtGuideTarget changes it, also when the frame ends early.
  if (guided) param.frameResult = kFrameNotToKeep;

  tvk_Result result = prepareReference(tracker);
  if (result == TVK_OK) result = tvk_BlockTracker_addImage(&tracker.previewTracker, &image);
  // Chosen from the place before this image moves it, whereas meetsTarget later tests the new
  // place.
  const int32_t target = guided ? tracker.guideSphere.chooseTarget(currentMotion(tracker)) : kNoTarget;

  // A frame that ends early leaves the sensors' previous readings alone, so the next one is given the whole turn.
  if (result != TVK_OK || !(placeByImage(tracker) || placeBySensor(tracker))) {
    param.status |= kStatusTrackingFailed | kStatusFrameSkipped;
    return result;
  }
  if (guided && !captureAtGuideTarget(tracker, target)) return TVK_OK;

  result = decideOnKey(tracker, image);
  // Follows decideOnKey, because the pair names the reference and depends on whether a key was
  // just taken.
  result |= recordSensorPair(tracker);
  tracker.sensors.markPreviousFrame(param);
  return result;
}

}  // namespace

tvk_Result tvk_Panorama4EngineV1_detectMotion(tvk_Panorama4EngineV1* tracker, const tvk_Image* image) {
  if (!isTracking(*tracker)) return TVK_BAD_STATE;
  if (!image) return TVK_BAD_ARGUMENT;
  // Takes the motion reached by the previous frame, as this image has not been tracked yet.
  updateVelocities(*tracker, currentMotion(*tracker), measuresSensorVelocity(*tracker->param));
  ++tracker->frameCount;
  tracker->keyTaken = false;
  return tracker->keyMotions.count == 0 ? takeFirstKey(*tracker, *image) : trackFrame(*tracker, *image);
}
