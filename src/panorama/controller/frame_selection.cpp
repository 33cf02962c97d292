// What the controller does with each preview frame: track it, and decide whether to store it.
#include <algorithm>
#include <utility>

#include "motion/tracker/block_tracker.h"
#include "panorama/controller/background_work.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

// How far beyond the key spacing a frame may still be stored, as a share of the frame's sides.
constexpr double kSpacingTolerance = 0.2;
constexpr int32_t kRenderRequestsPerFrame = 50;

// Runs before the frame is tracked, so that the engine can be told to hold its key images.
tvk_Result measureSpeed(tvk_Panorama4& controller) {
  tvk_Mvec8Real motion = kIdentityMotion;
  const tvk_Result result = tvk_Panorama4Engine_outputMvec(&controller.engine, &motion);
  controller.frameToFrameMotion = motionBetween(controller.previousMotion, motion);
  controller.previousMotion = motion;
  const tvk_Panorama4EngineParam& param = controller.engine.param;
  controller.speed.record(controller.frameIndex, controller.frameToFrameMotion, param.width, param.height);
  return result;
}

bool isSteady(const tvk_Panorama4& controller) { return controller.speed.sum() < controller.motionlessThreshold; }

tvk_Result track(tvk_Panorama4& controller, const tvk_Image& image, bool requested) {
  tvk_Panorama4EngineParam& param = controller.engine.param;
  tvk_Result result = measureSpeed(controller);
  if (controller.options & kFeedSpeedToEngine) setOption(param, kHoldKeyImages, !isSteady(controller));
  param.captureRequest = requested;
  result |= tvk_Panorama4Engine_detectMotion(&controller.engine, &image);

  controller.status |= param.status;
  const bool speedKnown = controller.frameIndex >= static_cast<int32_t>(VelocityRing::kLength);
  if (controller.engine.type == kKeyImageEngine && speedKnown && controller.speed.sum() > controller.fastThreshold) {
    controller.status |= kStatusTooFast;
  }
  return result;
}

enum class Spacing { kTooNear, kRight, kTooFar };

Spacing measureSpacing(tvk_Panorama4& controller, const tvk_Mvec8Real& motion, tvk_Result& result) {
  tvk_BlockTracker* tracker = nullptr;
  tvk_Panorama4Engine_getBlockTracker(&controller.engine, &tracker);
  const tvk_Panorama4EngineParam& param = controller.engine.param;
  const auto isWithin = [&](const tvk_Mvec8Real& fromStored, double ratio) {
    int32_t within = false;
    result |= tvk_Panorama4Util_calcDistance2(&within, &fromStored, &kIdentityMotion, ratio, tracker->solverType,
                                              param.width, param.height, param.angleOfView);
    return within;
  };

  // In a sweep the newest frames are the nearest.
  Spacing spacing = Spacing::kTooFar;
  for (int32_t index = storedFrameCount(controller) - 1; index >= 0; --index) {
    tvk_Mvec8Real stored;
    result |= trackedMotion(controller, index, stored);
    const tvk_Mvec8Real fromStored = motionBetween(stored, motion);
    if (!isWithin(fromStored, controller.keySpacing + kSpacingTolerance)) continue;
    if (isWithin(fromStored, controller.keySpacing)) return Spacing::kTooNear;
    spacing = Spacing::kRight;
  }
  return spacing;
}

// By the guide if there is one, else by the spacing from the stored frames.
bool isCaptureDue(tvk_Panorama4& controller, tvk_Result& result) {
  tvk_Mvec8Real motion;
  result |= tvk_Panorama4Engine_outputMvec(&controller.engine, &motion);
  if (controller.guideMode >= 0) {
    int32_t reached = false;
    result |= tvk_Panorama4Guide_update(&controller.guide, &reached, &motion, !isSteady(controller));
    return reached;
  }
  const Spacing spacing = measureSpacing(controller, motion, result);
  if (spacing == Spacing::kTooFar) controller.status |= kStatusTooFar;
  return spacing == Spacing::kRight;
}

// The controller's own wish, with the status flags and the outline's colour that go with it.
bool wantsFrame(tvk_Panorama4& controller, tvk_Result& result) {
  if (storedFrameCount(controller) == 0) {
    controller.status |= kStatusCaptureDue;
    return true;
  }
  const bool due = isCaptureDue(controller, result);
  std::copy_n(due ? kCaptureDueOutline : kPlainOutline, 3, controller.frameColour);
  if (!due) return false;

  // The sensor-driven tracker spaces its frames itself.
  const bool mayStore =
      isSteady(controller) && (controller.guideMode >= 0 || controller.engine.type == kKeyImageEngine);
  controller.status |= mayStore ? kStatusCaptureDue : kStatusCaptureDue | kStatusTooFast;
  return mayStore;
}

bool shouldStore(tvk_Panorama4& controller, int32_t use, tvk_Result& result) {
  const int32_t frameResult = controller.engine.param.frameResult;
  const bool wanted = use > 0 || (use == 0 && frameResult != kFrameNotToKeep && wantsFrame(controller, result));
  return wanted || frameResult >= kFrameCaptured;
}

tvk_Result storeFrame(tvk_Panorama4& controller, const tvk_Image& image, bool requested, int32_t& reportedId) {
  StoredFrame frame = {.id = controller.nextImageId,
                       .eraseFlag = requested ? kFrameRequested : kFrameKept,
                       .reported = controller.engine.param.frameResult != kFrameCapturedWithoutId};
  if (const tvk_Result result = tvk_Panorama4Engine_getCurMotionId(&controller.engine, &frame.motionId)) return result;
  if (const tvk_Result result = appendFrame(controller, frame, &image)) {
    // The sensor-driven tracker's key images are the stored frames, one for one.
    tvk_Panorama4Engine_eraseImage(&controller.engine, frame.motionId.newestKey);
    return result;
  }

  ++controller.nextImageId;
  if (frame.reported) {
    reportedId = controller.pendingStitchId = frame.id;
    controller.status |= kStatusFrameStored;
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_Panorama4_addImage(tvk_Panorama4* controller, const tvk_Image* image, int32_t* use) {
  if (!image || !use) return TVK_BAD_ARGUMENT;
  const int32_t wish = std::exchange(*use, kNoImageId);
  controller->status = 0;
  if (!controller->engine.variant) return TVK_BAD_STATE;
  ++controller->frameIndex;

  tvk_Result result = acceptResults(*controller);
  const tvk_Result tracked = track(*controller, *image, wish > 0);
  result |= tracked;
  if (tracked == TVK_BAD_STATE) return result;
  // A frame stored now would take the place of one that is still to be stitched.
  if (const tvk_Result posted = postPendingStitch(*controller)) return result | posted;

  if (shouldStore(*controller, wish, result)) result |= storeFrame(*controller, *image, wish > 0, *use);
  result |= postRedraw(*controller);
  return result | renderQueuedCells(*controller, kRenderRequestsPerFrame);
}
