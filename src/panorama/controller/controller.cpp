/*
 * Builds, resets and tears down the panorama controller and passes settings on to its engine. Each
 * init first clears the earlier capture and starts a worker. It then sets up the engine, the
 * stitching, the guide and the stores in that order, because the stitching and the guide read the
 * angle of view from the engine, and the guide also needs the engine's block tracker. Result codes
 * are mostly OR-ed together so that later steps still run after a failure; init stops early only
 * without a worker or an engine variant. Init overwrites the shrink ratios and canvas limits in
 * place, so helpers here recognise their own earlier output when it is repeated.
 */
#include "panorama/controller/controller.h"

#include <algorithm>

#include "motion/image/shrink.h"
#include "motion/tracker/block_tracker.h"
#include "panorama/controller/background_work.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/engine/sensor_history.h"
#include "panorama/engine/variant_common.h"
#include "panorama/projection/projector.h"

using namespace tvk;

namespace {

constexpr int32_t kDefaultCellSize = 32;
constexpr int32_t kDefaultTrackingPixels = 76800;
// A share of the frame's sides. Without a guide, and with the tolerance of 0.2 in
// frame_selection.cpp, a frame is due once it is within 0.5 of no stored frame but still within
// 0.7 of at least one.
constexpr double kDefaultKeySpacing = 0.5;
constexpr double kDefaultGuideReach = 0.1;

// The canvas is reduced by one ratio. Either the controller applies it, by stitching shrunk copies, or the stitcher.
tvk_Result splitShrinkRatio(tvk_Panorama4& controller, int32_t& ratio) {
  // An init without kWorkAtTrackingScale also leaves 1 here and the ratio in the stitcher. Reading
  // it back from there keeps it for the next init: a computed 4 is stored as 1 and 4, and comes
  // out as 4 again, not as 1.
  const bool leftToStitcher = controller.shrinkRatio == 1 && controller.stitcher.shrinkRatio > 1;
  ratio = leftToStitcher ? controller.stitcher.shrinkRatio : controller.shrinkRatio;
  tvk_Result result = TVK_OK;
  if (ratio < 1) {
    result = tvk_MotionUtil_calcShrinkRatio(&ratio, controller.trackingPixels, controller.width, controller.height);
    // The ratio divides the canvas limits and the frame's rectangles, so it must be at least 1
    // even if the calculation failed.
    ratio = std::max(ratio, 1);
  }
  const bool byController = controller.options & kWorkAtTrackingScale;
  controller.shrinkRatio = byController ? ratio : 1;
  controller.stitcher.shrinkRatio = byController ? 1 : ratio;
  return result;
}

// Limits that are still as the last init left them have been scaled already.
void scaleCanvasLimits(tvk_Panorama4& controller, int32_t ratio) {
  tvk_Panorama4Image& canvas = controller.canvas;
  const CanvasLimits current = {canvas.maxWidth, canvas.maxHeight, canvas.allowedArea};
  // At a ratio of 4 a maxWidth of 8000 becomes 2000. The next init finds that 2000 in
  // scaledLimits, keeps 8000 as the given limit and arrives at 2000 again, not 500. The limits are
  // compared as a whole, so an owner who changes one between inits must write the others in frame
  // pixels too.
  if (current != controller.scaledLimits) controller.givenLimits = current;

  const auto& [maxWidth, maxHeight, area] = controller.givenLimits;
  canvas.maxWidth = maxWidth / ratio;
  canvas.maxHeight = maxHeight / ratio;
  canvas.allowedArea = {area.left / ratio, area.top / ratio, area.right / ratio, area.bottom / ratio};
  controller.scaledLimits = {canvas.maxWidth, canvas.maxHeight, canvas.allowedArea};
}

// The part of a frame, as the stitcher is given it, between two shares of its sides.
tvk_Rect partOfFrame(const tvk_Panorama4& controller, double from, double to) {
  // Only the controller's own ratio counts, since the stitcher gets full-size frames when it does
  // the shrinking itself. For a width of 1280 at ratio 4, the shares 0 to 1 give 0 to 320, and
  // 0.05 to 0.95 give 16 to 304.
  const auto at = [&](double share, int32_t side) { return truncateToInt32(share * side / controller.shrinkRatio); };
  return {at(from, controller.width), at(from, controller.height), at(to, controller.width), at(to, controller.height)};
}

// The ratio is settled first: the limits are scaled by it before the canvas init, and both
// rectangles depend on which side does the shrinking.
tvk_Result initStitching(tvk_Panorama4& controller) {
  int32_t ratio;
  tvk_Result result = splitShrinkRatio(controller, ratio);
  scaleCanvasLimits(controller, ratio);
  result |= tvk_Panorama4Image_init(&controller.canvas, controller.cellSize, controller.format,
                                    !(controller.options & kOwnStitching));

  // What a frame adds at its very edge does not keep it from being redundant.
  constexpr double kCountedFrom = 0.05, kCountedTo = 0.95;
  tvk_Panorama4Stitcher& stitcher = controller.stitcher;
  stitcher.sourceRect = partOfFrame(controller, 0, 1);
  stitcher.countingRect = partOfFrame(controller, kCountedFrom, kCountedTo);
  // The source rectangle starts at 0, so its right and bottom are the width and height of the
  // frames that the stitcher receives.
  return result | tvk_Panorama4Stitcher_init(&stitcher, controller.projectionType, &controller.canvas,
                                             stitcher.sourceRect.right, stitcher.sourceRect.bottom,
                                             controller.engine.param.angleOfView, kRenderLater, controller.weightMode,
                                             kNearestSampling);
}

tvk_Result initEngine(tvk_Panorama4& controller, double angleOfView, int32_t engineType) {
  tvk_Panorama4EngineParam& param = controller.engine.param;
  param.motionlessLimit = controller.motionlessThreshold;
  param.speedLimit = controller.fastThreshold;
  param.guideSphereMode = controller.guideSphereMode;
  // While tracking, this option is updated only under kFeedSpeedToEngine, so a hold left by an
  // earlier capture has to be lifted here.
  setOption(param, kHoldKeyImages, false);
  const tvk_Result result =
      tvk_Panorama4Engine_init(&controller.engine, controller.width, controller.height, angleOfView, engineType);
  // Written after the engine's init, so that it stands whatever distance the init left there.
  if (controller.options & kFeedSpeedToEngine) param.keyDistance = controller.keySpacing;
  return result;
}

tvk_Result initGuide(tvk_Panorama4& controller) {
  tvk_BlockTracker* tracker = nullptr;
  // The guide's init needs the tracker's solver type, so without a tracker the guide is not
  // initialised and the error is returned.
  if (const tvk_Result result = tvk_Panorama4Engine_getBlockTracker(&controller.engine, &tracker)) return result;
  return tvk_Panorama4Guide_init(&controller.guide, controller.guideMode, controller.guideReach, controller.width,
                                 controller.height, controller.engine.param.angleOfView, tracker->solverType,
                                 controller.guideHostValues[0], controller.guideHostValues[1]);
}

// The stores start afresh, since they remember the size of the frames of an earlier capture.
tvk_Result initStores(tvk_Panorama4& controller) {
  tvk_Result result = TVK_OK;
  for (tvk_Panorama4ImageListManager* store : {&controller.frameStore, &controller.stitchStore}) {
    // No frame may be stored at this point; the tvk_Panorama4_memClear at the start of init sees
    // to that.
    result |= tvk_destruct_Panorama4ImageListManager(store);
    result |= tvk_construct_Panorama4ImageListManager(store, controller.env);
    store->mode = kStoreIdsOnly;
  }
  const tvk_Panorama4ImageCallbacks& callbacks = controller.storeCallbacks;
  // With neither member set, the store keeps the callbacks that its construct gave it.
  if (callbacks.user || callbacks.get) controller.frameStore.callbacks = callbacks;

  if (!(controller.options & kOwnStitching)) return result;
  if (controller.options & kWorkAtTrackingScale) {
    controller.stitchStore.mode = kStoreShrunkCopies;
    controller.stitchStore.shrinkRatio = controller.shrinkRatio;
  } else {
    // At full size the stitch store stays in kStoreIdsOnly mode and gets its frames by way of
    // frameStore.
    controller.stitchStore.callbacks = readThrough(controller.frameStore);
  }
  return result;
}

}  // namespace

// Overwrites the whole struct without releasing anything, so a controller in use must be
// destructed first. Fields not named here start as zero or null; a shrinkRatio of 0, for instance,
// makes init compute the ratio.
tvk_Result tvk_construct_Panorama4(tvk_Panorama4* controller, tvk_Environment* env) {
  *controller = {.cellSize = kDefaultCellSize,
                 .projectionType = kProjectionCylindrical,
                 .trackingPixels = kDefaultTrackingPixels,
                 .keySpacing = kDefaultKeySpacing,
                 .pendingStitchId = kNoImageId,
                 .motionlessThreshold = kQ15One,
                 .fastThreshold = kQ15One,
                 .guideMode = kNoGuide,
                 .guideHostValues = {-1, -1},
                 .guideReach = kDefaultGuideReach,
                 .weightMode = kQuadraticWeight,
                 .options = kOwnStitching | kReservedControllerOption | kIncrementalPreview,
                 .initialMotion = kIdentityMotion,
                 .initialRotation = kNoRotation,
                 .env = env};
  std::copy_n(kPlainOutline, 3, controller->frameColour);
  tvk_Result result = tvk_construct_Panorama4Engine(&controller->engine, env);
  controller->engine.param.initialMotion = kIdentityMotion;
  // Unlike ||, the operator | evaluates every operand. Each member is therefore constructed even
  // if another fails, and the destruct can go through them all.
  return result | tvk_construct_Panorama4Image(&controller->canvas, env) |
         tvk_construct_Panorama4Stitcher(&controller->stitcher, env) |
         tvk_construct_ArrayList(&controller->ids, env, sizeof(int32_t)) |
         tvk_construct_ArrayList(&controller->motionIds, env, sizeof(tvk_Panorama4MotionId)) |
         tvk_construct_ArrayList(&controller->eraseFlags, env, sizeof(int32_t)) |
         tvk_construct_ArrayList(&controller->reported, env, sizeof(int32_t)) |
         tvk_construct_ArrayList(&controller->lentImages, env, sizeof(LentImage)) |
         tvk_construct_Panorama4ImageListManager(&controller->frameStore, env) |
         tvk_construct_Panorama4ImageListManager(&controller->stitchStore, env) |
         tvk_construct_Panorama4BinaryImage(&controller->previewCellMask, env) |
         tvk_construct_Panorama4BinaryImage(&controller->previewRowMask, env) |
         tvk_construct_Panorama4Guide(&controller->guide, env);
}

tvk_Result tvk_destruct_Panorama4(tvk_Panorama4* controller) {
  // The worker and the stored frames go first, while the stores, the canvas and the stitcher still
  // exist.
  tvk_Result result = tvk_Panorama4_memClear(controller);
  for (tvk_ArrayList* list : {&controller->ids, &controller->motionIds, &controller->eraseFlags, &controller->reported,
                              &controller->lentImages}) {
    result |= tvk_destruct_ArrayList(list);
  }
  result |= tvk_destruct_Panorama4Engine(&controller->engine) | tvk_destruct_Panorama4Stitcher(&controller->stitcher) |
            tvk_destruct_Panorama4Image(&controller->canvas) |
            tvk_destruct_Panorama4ImageListManager(&controller->frameStore) |
            tvk_destruct_Panorama4ImageListManager(&controller->stitchStore) |
            tvk_destruct_Panorama4BinaryImage(&controller->previewCellMask) |
            tvk_destruct_Panorama4BinaryImage(&controller->previewRowMask) |
            tvk_destruct_Panorama4Guide(&controller->guide);
  *controller = {};
  return result;
}

tvk_Result tvk_Panorama4_init(tvk_Panorama4* controller, int32_t width, int32_t height, int32_t format,
                              double angleOfView, int32_t engineType) {
  tvk_Result result = tvk_Panorama4_memClear(controller);
  if (const tvk_Result created = createWorker(*controller)) return result | created;

  controller->width = width;
  controller->height = height;
  controller->format = format;
  // tvk_Panorama4_addImage counts up before it tracks, so the first frame has index 0. Tracking
  // also compares the index with the length of the speed ring to tell whether the speed is known,
  // so the two must be reset together.
  controller->frameIndex = -1;
  controller->nextImageId = controller->redrawGeneration = controller->eraseGeneration = 0;
  controller->previousMotion = controller->frameToFrameMotion = kIdentityMotion;
  controller->speed = {};
  controller->previewStep = 0;

  result |= initEngine(*controller, angleOfView, engineType);
  // The steps below read the engine's angle of view and tracker. While the variant is null,
  // tvk_Panorama4_addImage answers TVK_BAD_STATE.
  if (!controller->engine.variant) return result;
  result |= initStitching(*controller);
  result |= initGuide(*controller);
  return result | initStores(*controller);
}

tvk_Result tvk_Panorama4_memClear(tvk_Panorama4* controller) {
  controller->status = 0;
  // A statement of its own, because C++ leaves the order in which the operands of | are evaluated
  // open, and the worker must be gone before the frames are removed.
  const tvk_Result result = removeWorker(*controller);
  return result | removeAllFrames(*controller);
}

tvk_Result tvk_Panorama4_eraseImage(tvk_Panorama4* controller, int32_t id) {
  const auto ids = elements<int32_t>(controller->ids);
  if (ids.empty() || ids.back() != id) return TVK_UNSUPPORTED;

  // Stitches and redraws in progress may involve this frame, and images lent from stitchStore are
  // needed until their cells are rendered. Both kinds of work are completed before the frame is
  // removed.
  tvk_Result result = controller->pendingJobs > 0 ? finishBackgroundWork(*controller) : TVK_OK;
  result |= renderQueuedCells(*controller, kAllRequests);
  // The sensor-driven tracker knows a frame by its key image, and one loaded from alignment data has none to undo.
  // The key-image tracker has no such operation and says so.
  const int32_t key = elementAt<tvk_Panorama4MotionId>(controller->motionIds, ids.size() - 1).newestKey;
  if (controller->engine.type != kSensorDrivenEngine || key != kNoKey) {
    result |= tvk_Panorama4Engine_eraseImage(&controller->engine, key);
  }
  // After frames 0, 1 and 2 the next id is 3; erasing 2 sets it back to 2, so the ids stay in
  // ascending order.
  controller->nextImageId = id;
  return result | removeFrame(*controller, storedFrameCount(*controller) - 1);
}

tvk_Result tvk_Panorama4_isEnd(const tvk_Panorama4* controller, int32_t* finished) {
  // With the guide sphere off the answer is always 0. With it on and a target count of 0 it is 1,
  // since std::all_of is true for an empty range.
  const tvk_Panorama4EngineParam& param = controller->engine.param;
  *finished = param.guideSphereMode != kGuideSphereOff &&
              std::all_of(param.guideStatuses, param.guideStatuses + param.guideTargetCount,
                          [](int32_t status) { return status >= kTargetCaptured; });
  return TVK_OK;
}

tvk_Result tvk_Panorama4_setCallback(tvk_Panorama4* controller, const tvk_Panorama4ImageCallbacks* callbacks) {
  // The struct is copied, so the caller's need not outlive this call. initStores hands the copy to
  // frameStore.
  controller->storeCallbacks = *callbacks;
  return TVK_OK;
}

tvk_Result tvk_Panorama4_setMTTaskQueue(tvk_Panorama4* controller, tvk_LinkedBlockingQueue* taskQueue,
                                        tvk_LinkedBlockingQueue* resultQueue) {
  // The engine's parameters hold queue pointers of their own, which have to change together with
  // the controller's.
  controller->taskQueue = controller->engine.param.taskQueue = taskQueue;
  controller->resultQueue = controller->engine.param.resultQueue = resultQueue;
  return TVK_OK;
}

tvk_Result tvk_Panorama4_setAngleOfViewDegree(tvk_Panorama4* controller, double angleOfView) {
  controller->engine.param.angleOfView = angleOfView;
  tvk_BlockTracker* tracker = nullptr;
  // The tracker has its own angle field, which must follow. If there is no tracker to be had, the
  // call still succeeds, with the angle kept in the engine's parameters.
  if (tvk_Panorama4Engine_getBlockTracker(&controller->engine, &tracker) == TVK_OK) tracker->angleOfView = angleOfView;
  return TVK_OK;
}

tvk_Result tvk_Panorama4_getAngleOfViewDegree(const tvk_Panorama4* controller, double* angleOfView) {
  *angleOfView = controller->engine.param.angleOfView;
  return TVK_OK;
}

tvk_Result tvk_Panorama4_setInitialRotationMatrix(tvk_Panorama4* controller, const double rotation[9]) {
  controller->initialRotation = toRotation(rotation);
  // One rotation gives two motions, because a motion depends on the frame size, and the stored
  // frames may differ in size from the engine's. Both use the sizes and the angle of view in force
  // at this call.
  controller->initialMotion = cameraOf(*controller).motionOf(controller->initialRotation);
  controller->engine.param.initialMotion = cameraOf(controller->engine.param).motionOf(controller->initialRotation);
  return TVK_OK;
}

tvk_Result tvk_Panorama4_setScene(tvk_Panorama4* controller, int32_t scene) {
  controller->engine.param.alternativeSolve = scene;
  return TVK_OK;
}

tvk_Result tvk_Panorama4_setSensorRotationMatrix(tvk_Panorama4* controller, const double rotation[9], int32_t slot) {
  // If the rotation cannot be stored in the parameters, the engine is not given it either.
  if (const tvk_Result result = storeSensorRotation(controller->engine.param, rotation, slot)) return result;
  return tvk_Panorama4Engine_setSensorRotationMatrix(&controller->engine, rotation, slot);
}
