/*
 * Places the two canvases, preview and output, relative to the first frame and works out where the
 * camera should go next. Both canvases share one layout rule, applied at their own scale, and both
 * are set up in place on the host's images. The guide targets are rotations of a fixed step to
 * either side of a frame. All of it waits until the sweep direction is known and runs under
 * setupLock.
 */
#include "front/context.h"
#include "panorama/projection/projector.h"

namespace tvk {
namespace {

constexpr int32_t kMeshSetting = 4;
// A target lies a little beyond the spacing, so that the camera passes the place where a frame is due.
constexpr double kTargetOvershoot = 1.15;

// The part of the canvas that an image shows. The first frame lies at the edge where the sweep starts, or in the
// middle; a quarter turn is about its centre.
tvk_Rect layOut(int32_t direction, bool turned, tvk_Point frame, const tvk_Image& image) {
  // A 160 x 120 frame turned about its centre covers 20 to 140 across and -20 to 140 down, so the
  // inset is 20. A sweep to the right then starts the canvas at x = 20, and one to the left ends
  // it at 20 + 120 = 140.
  const int32_t inset = turned ? (frame.x - frame.y) / 2 : 0;
  const tvk_Point turnedFrame = turned ? tvk_Point{frame.y, frame.x} : frame;
  const tvk_Point centred = {turned ? -((image.width - frame.x) / 2) : 0, -((image.height - frame.y) / 2)};
  tvk_Point corner;
  switch (direction) {
    case TVK_SWEEP_LEFT: corner = {inset + turnedFrame.x - image.width, centred.y}; break;
    case TVK_SWEEP_RIGHT: corner = {inset, centred.y}; break;
    case TVK_SWEEP_UP: corner = {centred.x, turnedFrame.y - inset - image.height}; break;
    case TVK_SWEEP_DOWN: corner = {centred.x, -inset}; break;
    default: corner = {frame.x / 2 - image.width / 2, frame.y / 2 - image.height / 2};
  }
  // Clearing the lowest bit rounds down to an even corner, below zero too: -15 becomes -16.
  return moved(boundsOf(image), corner.x & ~1, corner.y & ~1);
}

tvk_Mvec8Real quarterTurn(const CaptureContext& context, int32_t width, int32_t height) {
  tvk_Mvec8Real motion = kIdentityMotion;
  if (isQuarterTurn(context.outputRotation)) {
    // Rotation 90 gives the rows {0, 1, 0} and {-1, 0, 0}; 270 has the signs the other way round.
    const double sine = context.outputRotation == 90 ? -1 : 1;
    const double rotation[] = {0, -sine, 0, sine, 0, 0, 0, 0, 1};
    tvk_Mvec8Real_setRotationMatrix(&motion, rotation, width, height, context.angleOfView, false);
  }
  return motion;
}

void setUpGuidance(CaptureContext& context, int32_t direction) {
  const bool vertical = isVertical(direction);
  const double halfAngle = toRadians(vertical ? context.verticalAngleOfView : context.horizontalAngleOfView) / 2;
  // The tangent of the half angle stands for half a frame, so the doubled spacing is a share of
  // the whole frame. With a spacing of 0.2 the target lies 0.23 of a frame away.
  double step =
      tvk_RawDouble_atan(tvk_RawDouble_tan(halfAngle) * (context.controller.keySpacing * 2 * kTargetOvershoot));
  if (direction == TVK_SWEEP_RIGHT || direction == TVK_SWEEP_DOWN) step = -step;

  for (int32_t target = 0; target < 2; ++target) {
    // Target 0 lies ahead in the sweep's direction and target 1 opposite; a one-sided sweep shows
    // only the first.
    const double turn = target == 0 ? step : -step;
    tvk_Mvec8Real_setRotationAngle(&context.guideTargetBase[target], vertical ? 0 : turn, vertical ? -turn : 0, 0,
                                   context.previewWidth, context.previewHeight, context.angleOfView, false);
    // Until a frame is stored, the targets are relative to the first one, whose motion is
    // previewRotation alone.
    context.guideTargetMotion[target] = product(context.guideTargetBase[target], context.previewRotation);
  }
}

tvk_Result setUpPreview(CaptureContext& context, int32_t onCanvas) {
  tvk_Panorama4ImageMaker& maker = context.canvasMaker;
  const tvk_Point frame = {context.previewWidth / context.shrinkRatio, context.previewHeight / context.shrinkRatio};
  const tvk_Rect shown = layOut(onCanvas, isQuarterTurn(context.outputRotation), frame, context.previewCanvasImage);
  const tvk_Mvec8Real turn = quarterTurn(context, context.previewWidth, context.previewHeight);
  maker.shrinkRatio = context.shrinkRatio;
  maker.drawCurrentFrame = context.drawCurrentImage;
  maker.flags |= kPreviewUsesMasks;
  maker.outputMode = kOutputInPlace;
  tvk_Panorama4ImageMaker_setOutputImage(&maker, &context.previewCanvasImage);
  tvk_Panorama4ImageMaker_setOutputParam(&maker, nullptr, &shown);
  tvk_Panorama4ImageMaker_setInitialMvec(&maker, &turn);
  return tvk_Panorama4ImageMaker_init(&maker, context.previewWidth, context.previewHeight, context.format,
                                      context.angleOfView, kProjectionPerspective);
}

tvk_Result setUpOutput(CaptureContext& context, int32_t onCanvas) {
  tvk_Panorama4ImageMaker2& composer = context.outputComposer;
  const int32_t width = context.stillWidth, height = context.stillHeight;
  const tvk_Rect shown = layOut(onCanvas, isQuarterTurn(context.outputRotation), {width, height}, context.outputImage);
  context.composerRotation = quarterTurn(context, width, height);
  composer.outputMode = kOutputInPlace;
  composer.flags |= kComposeDeferred | kComposeProgressive;
  tvk_Panorama4ImageMaker2_setOutputImage(&composer, &context.outputImage);
  tvk_Panorama4ImageMaker2_setOutputParam(&composer, nullptr, &shown);
  tvk_Panorama4CorrespondenceManager_init(&context.correspondenceManager, width, height, context.angleOfView,
                                          kMeshSetting);
  return tvk_Panorama4ImageMaker2_init(&composer, &context.correspondenceManager, width, height, context.format,
                                       context.angleOfView, kProjectionPerspective);
}

}  // namespace

tvk_Result _tvk_Vistelo_setupCanvases(CaptureContext& context, int32_t direction) {
  if (isAutomatic(direction)) return TVK_OK;
  const LockGuard guard(context.setupLock);
  // The layouts need the direction as it runs on the turned canvas, while the guidance works on
  // unturned frames and takes it as given.
  const int32_t onCanvas = canvasDirection(direction, context.outputRotation);
  setUpGuidance(context, direction);
  // Joined with | so that the output is set up even if the preview fails, and the codes of both
  // are reported.
  const tvk_Result result = setUpPreview(context, onCanvas) | setUpOutput(context, onCanvas);
  context.canvasReady = result == TVK_OK;
  return result;
}

}  // namespace tvk
