/*
 * Builds a capture inside the host's buffer, starts and ends it, and takes it apart again.
 * Initialisation is a chain that stops at the first failure and destructs what was built, so a
 * handle has a context only if every step succeeded. Start sets the thresholds before the canvases
 * and the canvases before the still-image thread, because each uses the one before. Ending joins
 * that thread, and finalizing ends the capture first, since the thread works on the parts that are
 * then destructed.
 */
#include <memory>

#include "foundation/image/public_adapter.h"
#include "front/context.h"
#include "panorama/projection/projector.h"

using namespace tvk;

namespace {

constexpr int32_t kTrackingPixels = 320 * 240;
constexpr int32_t kStillQueueCapacity = 128;
constexpr int32_t kStillPollMillis = 10;

// Only the canvases' constructors can fail, and every object can be destructed afterwards.
tvk_Result constructParts(CaptureContext& context) {
  tvk_Environment* env = &context.env;
  // With | instead of ||, one failure does not skip the other constructors, and destructParts
  // counts on all of them having run. The operands may be evaluated in any order, so no
  // constructor here may depend on another.
  return tvk_construct_Panorama4(&context.controller, env) |
         tvk_construct_Panorama4ImageMaker(&context.canvasMaker, env) |
         tvk_construct_Panorama4CorrespondenceManager(&context.correspondenceManager, env) |
         tvk_construct_Panorama4ImageMaker2(&context.outputComposer, env) |
         tvk_construct_ArrayList(&context.stillList, env, sizeof(tarvek_Vistelo_StillRecord)) |
         tvk_construct_ArrayList(&context.keptPreviewImages, env, sizeof(tvk_Image)) |
         tvk_construct_ArrayList(&context.keptPreviewMotions, env, sizeof(tvk_Mvec8Real)) |
         tvk_construct_BlockTracker(&context.stillAligner, env) | tvk_construct_Thread(&context.stillThread, env) |
         tvk_construct_LinkedBlockingQueue(&context.stillQueue, env) | tvk_construct_Lock(&context.lock, env) |
         tvk_construct_Lock(&context.setupLock, env);
}

// TVK_BAD_STATE from the environment would mean a leak.
tvk_Result destructParts(CaptureContext& context) {
  // Walked without the lock: the still-image thread has been joined by now, or was never started.
  while (tarvek_Vistelo_PreviewNode* node = context.previewNodes) {
    context.previewNodes = node->next;
    releaseImage(node->image);
    release(&context.env, node);
  }
  // The pixels go before the list, whose records are the only way to reach them.
  for (tvk_Image& image : elements<tvk_Image>(context.keptPreviewImages)) releaseImage(image);
  for (tvk_ArrayList* list : {&context.stillList, &context.keptPreviewImages, &context.keptPreviewMotions})
    tvk_destruct_ArrayList(list);
  tvk_destruct_Panorama4ImageMaker(&context.canvasMaker);
  // The composer was given a pointer to the correspondence manager, so it goes first.
  tvk_destruct_Panorama4ImageMaker2(&context.outputComposer);
  tvk_destruct_Panorama4CorrespondenceManager(&context.correspondenceManager);
  tvk_destruct_BlockTracker(&context.stillAligner);
  tvk_destruct_Thread(&context.stillThread);
  tvk_destruct_LinkedBlockingQueue(&context.stillQueue);
  tvk_destruct_Lock(&context.lock);
  tvk_destruct_Lock(&context.setupLock);
  tvk_destruct_Panorama4(&context.controller);
  // Has to be last, as the parts above give their memory back to this environment.
  return tvk_destruct_Environment(&context.env);
}

tvk_Result takeParameters(CaptureContext& context, const tarvek_Vistelo_InitParam& param) {
  context.format = tvk_Image_getImageFormat(param.format);
  context.shrinkRatio = param.previewShrinkRatio;
  context.previewWidth = param.previewWidth;
  context.previewHeight = param.previewHeight;
  context.stillWidth = param.stillWidth;
  context.stillHeight = param.stillHeight;
  context.direction = param.direction;
  context.outputRotation = param.outputRotation;
  context.useThreshold = param.useThreshold;
  context.drawCurrentImage = param.drawCurrentImage;
  context.brightnessCorrection = true;
  context.stillPollMillis = kStillPollMillis;

  const tvk_PointReal angles = anglesOfView(param.previewWidth, param.previewHeight, param.angleOfView);
  context.angleOfView = param.angleOfView;
  context.horizontalAngleOfView = angles.x;
  context.verticalAngleOfView = angles.y;
  context.previewRotation = kIdentityMotion;
  if (param.outputRotation == 180) {
    constexpr double kHalfTurn[] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    tvk_Mvec8Real_setRotationMatrix(&context.previewRotation, kHalfTurn, param.previewWidth, param.previewHeight,
                                    param.angleOfView, false);
  }

  // The table is not kept; the call is made for its verdict on the format.
  tvk_Panorama4ImageFunc kernels;
  if (const tvk_Result result = tvk_Panorama4ImageFunc_getFuncTable(&kernels, context.format, kDefaultSampling))
    return result;
  // With an odd side, an image's chroma planes would not hold it once it is turned.
  const bool hasOddSide =
      (param.previewImage.width | param.previewImage.height | param.outputImage.width | param.outputImage.height) & 1;
  // One odd side makes the combined value odd: 640 | 480 | 2001 | 600 has its lowest bit set from
  // 2001. Only TVK_SWEEP_ANY is concerned, because fixDirection exchanges the sides of the images
  // for no other direction.
  if (param.direction == TVK_SWEEP_ANY && hasOddSide && traitsOf(context.format).chromaShiftX) return TVK_BAD_ARGUMENT;
  return wrapHostImage(context, context.previewCanvasImage, param.previewImage, {1, 1}) |
         wrapHostImage(context, context.outputImage, param.outputImage, {1, 1});
}

tvk_Result initController(CaptureContext& context) {
  // keySpacing is still missing here; start sets it from the threshold.
  tvk_Panorama4& controller = context.controller;
  controller.options = kWorkAtTrackingScale | kIncrementalPreview | kAnchorPreview;
  controller.trackingPixels = kTrackingPixels;
  controller.weightMode = kRadialWeight;
  controller.projectionType = kProjectionPostview;
  return tvk_Panorama4_init(&controller, context.previewWidth, context.previewHeight, context.format,
                            context.angleOfView, kKeyImageEngine);
}

tvk_Result initStillAligner(CaptureContext& context) {
  tvk_BlockTracker& aligner = context.stillAligner;
  aligner.targetPixels = kTrackingPixels;
  aligner.minLevelPixels = 30 * 20;
  aligner.angleOfView = context.angleOfView;
  aligner.solverType = kSolverRestrainedHomography;
  aligner.fitMethod = kFitTwoPass;
  aligner.coarseMode = kCoarseSkipped;
  aligner.coarseReference = false;
  aligner.coarseRange = kQ15One / 16;
  aligner.normalizeContrast = false;
  aligner.rebuildPyramid = true;
  if (const tvk_Result result = tvk_BlockTracker_init(&aligner, context.stillWidth, context.stillHeight)) return result;
  // Known only after the init. keepLumaForStill shrinks preview frames to this size, so that they
  // match the aligner's base level.
  context.alignerSize = {aligner.baseLevels[0].width, aligner.baseLevels[0].height};
  return TVK_OK;
}

}  // namespace

tvk_Result tvk::wrapHostImage(CaptureContext& context, tvk_Image& image, const tarvek_ImageData& data,
                              tvk_Point least) {
  // Looks only at the planes the format has; pointers beyond them may be null.
  const bool lacksPlane = std::count(data.planes, data.planes + traitsOf(context.format).planeCount, nullptr) > 0;
  if (lacksPlane || data.width < least.x || data.height < least.y) return TVK_BAD_ARGUMENT;
  // A size of 0 means that the format cannot have these dimensions. The image is not written to
  // until all checks have passed.
  if (tvk_Image_getSize(data.width, data.height, context.format, kImageBytes) == 0) return TVK_BAD_ARGUMENT;
  tvk_construct_Image(&image, &context.env);
  return tvk_IF_initImage(&image, &data, context.format);
}

const char* tarvek_Vistelo_getVersion() { return "TarvekVistelo Ver.1.0.0 KELMO-02 2014/11/19"; }

tvk_Result tarvek_Vistelo_initialize(tarvek_Vistelo* handle, void* buffer, int32_t size,
                                     const tarvek_Vistelo_InitParam* param) {
  if (!handle) return TVK_BAD_ARGUMENT;
  // Cleared first, so that after any failure below finalize has nothing to do and the other calls
  // refuse the handle.
  handle->context = nullptr;
  if (!buffer || !param || !describesACamera(*param) || !isUseThreshold(param->useThreshold)) return TVK_BAD_ARGUMENT;
  // A negative size would turn into a huge size_t.
  size_t room = std::max(size, 0);
  // Moves the buffer up to the alignment and takes the padding off the room: 4 bytes of padding
  // leave 9996 of 10000. The extra byte makes sure that something is left for the heap.
  if (!std::align(alignof(CaptureContext), sizeof(CaptureContext) + 1, buffer, room)) return TVK_BAD_ARGUMENT;

  // Without arguments this zeroes the fields, which the rest relies on: previewNodes starts as an
  // empty list and canvasReady as false.
  CaptureContext& context = *std::construct_at(static_cast<CaptureContext*>(buffer));
  tvk_construct_Environment(&context.env, &context + 1, static_cast<int32_t>(room - sizeof context));
  tvk_Result result = constructParts(context);
  if (result == TVK_OK) result = takeParameters(context, *param);
  if (result == TVK_OK) result = initController(context);
  if (result == TVK_OK) result = initStillAligner(context);
  if (result == TVK_OK) result = tvk_LinkedBlockingQueue_init(&context.stillQueue, kStillQueueCapacity);
  if (result == TVK_OK)
    result = tvk_Lock_init(&context.lock, kSpinLock) | tvk_Lock_init(&context.setupLock, kReentrantLock);
  if (result == TVK_OK) {
    handle->context = &context;
  } else {
    // The result is left aside, so that the host gets the error that stopped the chain.
    destructParts(context);
  }
  return result;
}

tvk_Result tarvek_Vistelo_finalize(tarvek_Vistelo* handle) {
  if (!handle) return TVK_BAD_ARGUMENT;
  if (!handle->context) return TVK_OK;
  tarvek_Vistelo_end(handle);
  // The handle lets go of the context before the destruction, so a second finalize gives TVK_OK.
  return destructParts(*std::exchange(handle->context, nullptr));
}

tvk_Result tarvek_Vistelo_start(tarvek_Vistelo* handle) {
  CaptureContext* context = contextOf(handle);
  if (!context) return TVK_BAD_ARGUMENT;
  if (threadState(*context) & kCaptureStarted) return TVK_BAD_STATE;

  // setUpGuidance computes the targets from keySpacing, so this must come before the canvases.
  context->controller.keySpacing = kKeySpacings[context->useThreshold];
  context->controller.engine.param.minTrackingScore = context->sensorThreshold;
  if (const tvk_Result result = _tvk_Vistelo_setupCanvases(*context, context->direction)) return result;
  // Set before the thread exists, so that it finds the bit from its first look, and taken back if
  // the thread does not start.
  setThreadState(*context, kCaptureStarted, true);
  const tvk_Result result = tvk_Thread_start(&context->stillThread, _tvk_Vistelo_stillWorkerMain, context);
  if (result != TVK_OK) setThreadState(*context, kCaptureStarted, false);
  return result;
}

tvk_Result tarvek_Vistelo_end(tarvek_Vistelo* handle) {
  CaptureContext* context = contextOf(handle);
  if (!context) return TVK_BAD_ARGUMENT;
  // False once the end has been requested, so a second call skips the join and gives the same
  // result again.
  if (isCapturing(*context)) {
    setThreadState(*context, kEndRequested, true);
    // Adds the thread's result and the join's status to what the preview calls have already
    // recorded.
    context->captureResult |= tvk_Thread_join(&context->stillThread);
  }
  return context->captureResult;
}
