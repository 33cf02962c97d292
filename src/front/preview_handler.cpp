/*
 * Takes the preview frames one by one and answers each with a status. The controller measures a
 * frame's motion and decides whether it is stored; a stored frame leaves a small luma copy for the
 * still-image thread. While the direction is automatic, stored frames are also copied and kept,
 * until the movement decides and they are drawn on the new canvas together. From then on each
 * frame redraws the preview and updates the guide positions. Failures that outlast a frame gather
 * in captureResult, which end reports.
 */
#include "foundation/math/raw_double.h"
#include "foundation/memory/scratch.h"
#include "front/context.h"
#include "motion/image/shrink.h"

using namespace tvk;

namespace {

// As shares of the frame's width, and of the preview image's shorter side.
constexpr double kDecidingMovement = 1.0 / 8;
constexpr double kOffAxisLimit = 0.4;

tvk_Result keepLumaForStill(CaptureContext& context, const tvk_Image& frame, int32_t id) {
  const auto [width, height] = context.alignerSize;
  // In Q15: a frame 1280 wide and an aligner 320 wide give 4 * 32768 = 131072. The product needs
  // 64 bits, since a width of 65536 would already overflow 32.
  const int32_t ratio = saturateToInt32(int64_t{frame.width} * kQ15One / width);
  Scratch<tarvek_Vistelo_PreviewNode> node(&context.env, 1, {.id = id});
  if (!node) return TVK_OUT_OF_MEMORY;
  tvk_Image& luma = node[0].image;
  tvk_construct_Image(&luma, &context.env);
  tvk_Result result = tvk_Image_init(&luma, width, height, nullptr, kUint8);
  if (result == TVK_OK) result = shrinkToFit(luma, frame, {}, ratio, nullptr);
  if (result != TVK_OK) return result | releaseImage(luma);

  // The image is finished before the lock is taken, so the lock covers only the linking and the
  // still-image thread never finds a half-made node.
  const LockGuard guard(context.lock);
  node[0].next = context.previewNodes;
  context.previewNodes = node.keep();
  return TVK_OK;
}

tvk_Result keepForLater(CaptureContext& context, const tvk_Image& frame, const tvk_Mvec8Real& motion) {
  tvk_Image copy;
  tvk_construct_Image(&copy, &context.env);
  // The frame is a view of the host's pixels, which may change after the call returns, so a real
  // copy is needed.
  tvk_Result result = tvk_Image_copy(&copy, &frame);
  if (result == TVK_OK) result = addToBoth(context.keptPreviewImages, &copy, context.keptPreviewMotions, &motion);
  // Once both lists have taken the entry, the pixels belong to the list and destructParts releases
  // them; only a failure releases them here.
  if (result != TVK_OK) releaseImage(copy);
  return result;
}

int32_t chooseDirection(const CaptureContext& context, const tvk_Mvec8Real& rawMotion) {
  const double centreX = context.previewWidth * 0.5, centreY = context.previewHeight * 0.5;
  const tvk_PointReal centre = mapPoint(inverse(rawMotion), centreX, centreY);
  // In Q15, rounded as a mapped point is: a centre that went the limit to that precision has not decided.
  const auto inQ15 = [](double pixels) { return tvk_RawDouble_round(pixels * kQ15One); };
  const double dx = inQ15(centre.x - centreX), dy = inQ15(centre.y - centreY);
  const double limit = inQ15(context.previewWidth * kDecidingMovement);
  // With TVK_SWEEP_ANY the larger movement picks the axis, and a tie counts as vertical.
  const bool vertical =
      context.direction == TVK_SWEEP_ANY ? absolute(dx) <= absolute(dy) : isVertical(context.direction);
  // Returning the current direction means undecided. The limit comes from the width on both axes:
  // a preview 640 wide needs more than 80 pixels, so with TVK_SWEEP_ANY dx = -90 and dy = 20 give
  // a sweep to the left, while exactly 80 decides nothing.
  if (!(absolute(vertical ? dy : dx) > limit)) return context.direction;
  if (vertical) return dy > 0 ? TVK_SWEEP_DOWN : TVK_SWEEP_UP;
  return dx > 0 ? TVK_SWEEP_RIGHT : TVK_SWEEP_LEFT;
}

void exchangeSides(tvk_Image& image) {
  // Keeps the bytes of each plane the same: a pitch of 704 with 640 x 480 becomes 528, and 528 *
  // 640 = 704 * 480. It uses the old sides, so it must come before the swap.
  for (tvk_Plane& plane : image.planes)
    plane.pitch = static_cast<int32_t>(int64_t{plane.pitch} * image.height / image.width);
  std::swap(image.width, image.height);
}

tvk_Result fixDirection(CaptureContext& context, int32_t direction) {
  // Must be asked before the direction is overwritten below. The host's images are given for a
  // horizontal sweep, and only an open choice of axis can turn them.
  if (context.direction == TVK_SWEEP_ANY && isVertical(direction)) {
    exchangeSides(context.previewCanvasImage);
    exchangeSides(context.outputImage);
  }
  context.direction = direction;
  tvk_Result result = _tvk_Vistelo_setupCanvases(context, direction);
  context.captureResult |= result;
  // Without a ready canvas the kept frames are passed over; otherwise they are attached in the
  // order in which they were stored.
  for (int32_t index = 0; context.canvasReady && index < context.keptPreviewImages.count; ++index) {
    result |=
        tvk_Panorama4ImageMaker_attach(&context.canvasMaker, &elementAt<tvk_Image>(context.keptPreviewImages, index),
                                       &elementAt<tvk_Mvec8Real>(context.keptPreviewMotions, index));
  }
  return result;
}

// Where the preview image shows the centre of a frame.
tvk_Point shownCentre(const CaptureContext& context, const tvk_Mvec8Real& motion, tvk_Result& result) {
  // Width times kQ15Half is the middle in Q15: 640 * 16384 stands for 320. Errors are added to the
  // caller's result, so that several calls can share one.
  tvk_Point centre = {};
  result |= tvk_Panorama4ImageMaker_transform(&context.canvasMaker, &motion, context.previewWidth * kQ15Half,
                                              context.previewHeight * kQ15Half, &centre.x, &centre.y);
  return {centre.x >> kQ15Shift, centre.y >> kQ15Shift};
}

bool canvasIsTall(const CaptureContext& context) {
  return isVertical(canvasDirection(context.direction, context.outputRotation));
}

// The target nearest to the frame just stored moves one step on.
tvk_Result advanceTarget(CaptureContext& context, const tvk_Mvec8Real& motion) {
  tvk_Result result = TVK_OK;
  // A one-sided sweep has only this target.
  int32_t target = 0;
  if (isTwoSided(context.direction)) {
    const tvk_Point centre = shownCentre(context, motion, result);
    const auto distanceTo = [&](int32_t index) {
      const tvk_Point other = shownCentre(context, context.guideTargetMotion[index], result);
      return std::abs(other.x - centre.x) + std::abs(other.y - centre.y);
    };
    // Distances are counted in preview image pixels, across plus down; a tie moves target 1.
    target = distanceTo(0) < distanceTo(1) ? 0 : 1;
    const tvk_Image& image = context.previewCanvasImage;
    const int32_t offset = canvasIsTall(context) ? centre.y - image.height / 2 : centre.x - image.width / 2;
    // completesSweep reads this to know which side the stored frame counts for.
    context.progressSide = offset > 0 ? ProgressSide::kAfter : offset < 0 ? ProgressSide::kBefore : ProgressSide::kNone;
  }
  // Measured from the stored frame and not from the old target, so the step holds from where the
  // camera really was.
  context.guideTargetMotion[target] = product(context.guideTargetBase[target], motion);
  return result;
}

tvk_Result updateGuidance(CaptureContext& context, const tvk_Mvec8Real& motion) {
  tvk_Result result = TVK_OK;
  const bool twoSided = isTwoSided(context.direction);
  const auto place = [&](int32_t& x, int32_t& y, const tvk_Mvec8Real& frameMotion) {
    const tvk_Point centre = shownCentre(context, frameMotion, result);
    // In a two-sided sweep the marks are held on the canvas's middle line, so only movement along
    // the sweep shows; a one-sided sweep shows the drift across it too.
    x = twoSided && canvasIsTall(context) ? context.previewCanvasImage.width / 2 : centre.x;
    y = twoSided && !canvasIsTall(context) ? context.previewCanvasImage.height / 2 : centre.y;
  };
  place(context.guideCurrentX, context.guideCurrentY, motion);
  for (int32_t target = 0; target < (twoSided ? 2 : 1); ++target) {
    place(context.guideTargetX[target], context.guideTargetY[target], context.guideTargetMotion[target]);
  }
  return result;
}

tvk_Result redraw(CaptureContext& context, const tvk_Image& frame, const tvk_Mvec8Real& motion, bool isStored) {
  tvk_Panorama4ImageMaker& maker = context.canvasMaker;
  tvk_Result result =
      isStored ? tvk_Panorama4ImageMaker_attach(&maker, &frame, &motion) | advanceTarget(context, motion) : TVK_OK;
  tvk_Panorama4ImageMaker_setCurrentFrame(&maker, &frame, &motion);
  result |= tvk_Panorama4ImageMaker_output(&maker);
  // The frame was lent for this one output; its pixels are the host's and may be gone by the next.
  tvk_Panorama4ImageMaker_setCurrentFrame(&maker, nullptr, nullptr);
  return result | updateGuidance(context, motion);
}

int32_t offAxisStatus(const CaptureContext& context, const tvk_Mvec8Real& motion) {
  if (context.direction == TVK_SWEEP_ANY) return TVK_STATUS_NORMAL;
  const int32_t centreX = context.previewWidth / 2, centreY = context.previewHeight / 2;
  const tvk_PointReal centre = mapPoint(motion, centreX, centreY);
  // The drift across the sweep, in preview image pixels. With a shrink ratio of 4 and a shorter
  // side of 200, the limit is 80, and a frame 340 pixels off gives 85 and is reported.
  const double offset = (isVertical(context.direction) ? centre.x - centreX : centre.y - centreY) / context.shrinkRatio;
  const double limit = kOffAxisLimit * std::min(context.previewCanvasImage.width, context.previewCanvasImage.height);
  return offset > limit    ? TVK_STATUS_OFF_AXIS_POSITIVE
         : offset < -limit ? TVK_STATUS_OFF_AXIS_NEGATIVE
                           : TVK_STATUS_NORMAL;
}

int32_t trackingStatus(tvk_Result result, uint32_t flags) {
  // The order of the tests is the order of importance: errors hide every flag, and a stored frame
  // hides the warnings after it.
  if (result != TVK_OK) return onlyOutOfMemory(result) ? TVK_STATUS_OUT_OF_MEMORY : TVK_STATUS_FAILED;
  if (flags & kStatusFrameStored) return TVK_STATUS_NORMAL;
  if (flags & (kStatusSensorPairWanted | kStatusCaptureDue)) return TVK_STATUS_CAPTURE_DUE;
  if (flags & kStatusTooFast) return TVK_STATUS_TOO_FAST;
  if (flags & kStatusTooFar) return TVK_STATUS_TOO_FAR;
  return flags & kStatusTrackingFailed ? TVK_STATUS_TRACKING_LOST : TVK_STATUS_NORMAL;
}

// Counts a stored frame toward its side of a two-sided sweep.
bool completesSweep(CaptureContext& context, const tvk_Mvec8Real& rawMotion) {
  const bool vertical = isVertical(context.direction);
  // Dividing by the last element normalises the homography, so this is its translation in pixels.
  const double travelled = absolute(rawMotion.m[vertical ? 5 : 2] / rawMotion.m[8]) / context.shrinkRatio;
  const int32_t frameLength = (vertical ? context.previewHeight : context.previewWidth) / context.shrinkRatio;
  // With a canvas 1000 long and a shrunk frame 160 long, a movement of 340 is a share of 0.5. Both
  // sides at 0.5 complete the sweep.
  const double share = (travelled + frameLength) /
                       (canvasIsTall(context) ? context.previewCanvasImage.height : context.previewCanvasImage.width);
  // The maximum keeps a side's progress when the camera turns back. A one-sided sweep leaves
  // progressSide at kNone, so nothing is counted and it does not complete here.
  if (context.progressSide == ProgressSide::kAfter) context.progressRight = std::max(context.progressRight, share);
  if (context.progressSide == ProgressSide::kBefore) context.progressLeft = std::max(context.progressLeft, share);
  return context.progressRight + context.progressLeft >= 1;
}

// Returns the status. `id` comes in as the frame use.
int32_t _tvk_Vistelo_processPreview(CaptureContext& context, const tvk_Image& frame, int32_t& id) {
  tvk_Result result = tvk_Panorama4_addImage(&context.controller, &frame, &id);
  tvk_Mvec8Real rawMotion = kIdentityMotion;
  tvk_Panorama4Engine_outputMvec(&context.controller.engine, &rawMotion);
  // Direction and progress use the raw motion, as the camera moved; drawing and guidance use the
  // one with the half turn.
  const tvk_Mvec8Real motion = product(rawMotion, context.previewRotation);

  const bool isStored = id != kNoImageId;
  const tvk_Result lumaKept = isStored ? keepLumaForStill(context, frame, id) : TVK_OK;
  // Recorded for the end of the capture too, because the frame's still will lack its preview luma.
  context.captureResult |= lumaKept;
  result |= lumaKept;

  if (isAutomatic(context.direction)) {
    // Comes before the choice, so that a stored frame that decides the direction is attached with
    // the others by fixDirection.
    if (isStored) result |= keepForLater(context, frame, motion);
    const int32_t direction = chooseDirection(context, rawMotion);
    if (direction != context.direction) result |= fixDirection(context, direction);
  } else {
    // If the canvases could not be set up, each later frame reports that failure again.
    result |= context.canvasReady ? redraw(context, frame, motion, isStored) : context.captureResult;
  }

  // TVK_STATUS_NORMAL has to be zero for these tests to pass on to the next. Drift off the axis
  // comes before any tracking status, even an error.
  if (const int32_t status = offAxisStatus(context, motion)) return status;
  if (const int32_t status = trackingStatus(result, context.controller.status)) return status;
  return id > 0 && completesSweep(context, rawMotion) ? TVK_STATUS_COMPLETE : TVK_STATUS_NORMAL;
}

}  // namespace

tvk_Result tarvek_Vistelo_attachPreview(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t frameUse,
                                        int32_t* imageId, void*, int32_t* status) {
  CaptureContext* context = contextOf(handle);
  if (!context || !image || !imageId || !status) return TVK_BAD_ARGUMENT;
  tvk_Image frame;
  if (const tvk_Result result = wrapHostImage(*context, frame, *image, {context->previewWidth, context->previewHeight}))
    return result;
  // Up to here neither output has been written. From here on trouble is told through the status,
  // and the call itself gives TVK_OK.
  if (!isCapturing(*context)) return TVK_BAD_STATE;

  *imageId = frameUse;
  *status = _tvk_Vistelo_processPreview(*context, frame, *imageId);
  return TVK_OK;
}
