#include "panorama/controller/outputs.h"

#include "foundation/memory/scope_exit.h"
#include "foundation/memory/scoped.h"
#include "foundation/memory/scratch.h"
#include "motion/motion_conversion.h"
#include "panorama/compose/composer.h"
#include "panorama/compose/correspondences.h"
#include "panorama/compose/stage.h"
#include "panorama/controller/background_work.h"
#include "panorama/controller/orientation.h"
#include "panorama/controller/perturbation.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/engine/sensor_tracker.h"
#include "panorama/projection/projector.h"

using namespace tvk;

namespace {

using ScopedCanvas = Scoped<tvk_Panorama4Image, tvk_construct_Panorama4Image, tvk_destruct_Panorama4Image>;
using ScopedStitcher = Scoped<tvk_Panorama4Stitcher, tvk_construct_Panorama4Stitcher, tvk_destruct_Panorama4Stitcher>;
using ScopedCorrespondences = Scoped<tvk_Panorama4CorrespondenceManager, tvk_construct_Panorama4CorrespondenceManager,
                                     tvk_destruct_Panorama4CorrespondenceManager>;

// Fine enough for a clipping rectangle, coarse enough to be quick.
constexpr int32_t kClippingCellSize = 32;
// How the composer's correspondences keep their meshes; only stored.
constexpr int32_t kMeshSetting = 4;
// What outputImage2 reports before the composer reports its own progress, and at its end.
constexpr int32_t kComposerStarting = 3276;
constexpr int32_t kComposerDone = kQ15One;

struct OutputFrame {
  int32_t id;
  tvk_Mvec8Real motion;  // from the canvas into the frame, with the base rotation
};

// Visits the frames whose id the caller was given.
template <typename Visit>
tvk_Result forEachReportedFrame(tvk_Panorama4& controller, const tvk_Mvec8Real& base, Visit visit) {
  tvk_Result result = TVK_OK;
  for (int32_t index = 0; index < storedFrameCount(controller); ++index) {
    if (!elementAt<int32_t>(controller.reported, index)) continue;
    tvk_Mvec8Real motion;
    result |= outputMotion(controller, index, motion);
    result |= visit(OutputFrame{elementAt<int32_t>(controller.ids, index), product(motion, base)});
  }
  return result;
}

// Frames taken from the frame store, which may be the host's. Whatever is not given back earlier goes back at the end
// of the scope.
class BorrowedFrames {
 public:
  explicit BorrowedFrames(tvk_Panorama4& controller)
      : controller_(controller), frames_(controller.env, storedFrameCount(controller)) {}
  ~BorrowedFrames() { giveBack(); }
  BorrowedFrames(const BorrowedFrames&) = delete;
  BorrowedFrames& operator=(const BorrowedFrames&) = delete;

  explicit operator bool() const { return static_cast<bool>(frames_); }

  // The image stays valid until it is given back. Each frame is borrowed once at most.
  tvk_Result borrow(int32_t id, const tvk_Image*& image) {
    LentImage& lent = frames_[count_];
    lent = {nullptr, id};
    const tvk_Result result = tvk_Panorama4ImageListManager_get(&controller_.frameStore, &lent.image, id);
    if (result != TVK_OK) return result;
    image = lent.image;
    ++count_;
    return TVK_OK;
  }

  tvk_Result giveBack() {
    tvk_Result result = TVK_OK;
    for (; count_ > 0; --count_) {
      const LentImage& lent = frames_[count_ - 1];
      result |= tvk_Panorama4ImageListManager_release(&controller_.frameStore, lent.image, lent.id);
    }
    return result;
  }

 private:
  tvk_Panorama4& controller_;
  Scratch<LentImage> frames_;
  int32_t count_ = 0;
};

// A canvas whose cells are windows onto an output image, and a stitcher that places the controller's frames on it at
// their full size, for one call.
struct ScratchCanvas {
  ScratchCanvas(const tvk_Panorama4& controller, int32_t cellSize, int32_t renderPolicy, int32_t samplingMode)
      : canvas(controller.env), stitcher(controller.env) {
    result = canvas.constructed | stitcher.constructed;
    if (result == TVK_OK) result = tvk_Panorama4Image_init(&canvas, cellSize, controller.format, true);
    if (result == TVK_OK) {
      result = tvk_Panorama4Stitcher_init(&stitcher, controller.projectionType, &canvas, controller.width,
                                          controller.height, controller.engine.param.angleOfView, renderPolicy,
                                          controller.weightMode, samplingMode);
    }
  }

  // Around the cells that exist.
  tvk_Rect bounds() const {
    const tvk_Rect& cells = canvas.cellBounds;
    const int32_t size = canvas.cellSize;
    return {cells.left * size, cells.top * size, cells.right * size, cells.bottom * size};
  }

  ScopedCanvas canvas;
  ScopedStitcher stitcher;
  tvk_Result result;
};

// The outputs level the frames by the initial rotation at the frames' size, which perturbation may have changed.
void refreshInitialMotion(tvk_Panorama4& controller) {
  controller.initialMotion = cameraOf(controller).motionOf(controller.initialRotation);
}

// What the sensor-driven tracker's refiner measured between two frames, for the deformation. Its images are the
// stored frames, one for one, and its pairs map the newer frame into the older. The pairs are the refiner's worker's
// until the end of the capture joins it: a composition during the capture goes without them.
tvk_Result addMeasuredPairs(tvk_Panorama4& controller, tvk_Panorama4CorrespondenceManager& correspondences) {
  const auto* variant = static_cast<const tvk_Panorama4EngineV2*>(controller.engine.visibleVariant);
  if (controller.engine.type != kSensorDrivenEngine || !variant || !variant->refiner) return TVK_OK;
  if (variant->refiner->workerStarted) return TVK_OK;
  const double scale = static_cast<double>(controller.width) / controller.engine.param.width;
  const int32_t count = storedFrameCount(controller);
  tvk_Result result = TVK_OK;
  for (const tvk_Panorama4Engine2Pair& pair : elements<tvk_Panorama4Engine2Pair>(variant->refiner->pairs)) {
    const bool stored = pair.newer >= 0 && pair.newer < count && pair.older >= 0 && pair.older < count;
    if (pair.source != kPairMeasured || !stored) continue;
    tvk_Mvec8Real motion;
    result |= tvk_MotionUtil_similarTransform(&motion, &pair.motion, nullptr, scale, false);
    result |= tvk_Panorama4CorrespondenceManager_addCorrespondence(
        &correspondences, elementAt<int32_t>(controller.ids, pair.newer),
        elementAt<int32_t>(controller.ids, pair.older), &motion);
  }
  return result;
}

// Matches the frames' colours in the frame store, at the size that it hands out, but leaves their motions alone.
void matchColoursOnce(tvk_Panorama4& controller) {
  if (storedFrameCount(controller) == 0) return;
  const int32_t id = elementAt<int32_t>(controller.ids, 0);
  tvk_Image* frame = nullptr;
  if (tvk_Panorama4ImageListManager_get(&controller.frameStore, &frame, id) != TVK_OK) return;
  const int32_t width = frame->width, height = frame->height;
  tvk_Panorama4ImageListManager_release(&controller.frameStore, frame, id);
  constexpr double kWithoutRegistration = -1;
  tvk_Panorama4_perturb(&controller, width, height, kWithoutRegistration);
}

// Gives an image of no size the size of the rectangle.
tvk_Result sizeToFit(tvk_Image& image, const tvk_Rect& rect, int32_t format) {
  if (image.width > 0 && image.height > 0) return TVK_OK;
  return tvk_Image_init(&image, width(rect), height(rect), nullptr, format);
}

// The cells that hold any of the rectangle's pixels.
tvk_Rect cellsUnder(const tvk_Rect& pixels, int32_t cellSize) {
  return {floorDiv(pixels.left, cellSize), floorDiv(pixels.top, cellSize), ceilDiv(pixels.right, cellSize),
          ceilDiv(pixels.bottom, cellSize)};
}

// What the frames cover, measured on a canvas that `stitchFrame` fills.
template <typename StitchFrame>
tvk_Result measureCanvas(tvk_Panorama4& controller, ScratchCanvas& scratch, StitchFrame stitchFrame) {
  refreshInitialMotion(controller);
  tvk_Mvec8Real base;
  tvk_Result result = scratch.result;
  if (result == TVK_OK) result = tvk_Panorama4_calcBaseMvec(&controller, &base);
  if (result == TVK_OUT_OF_MEMORY || scratch.result != TVK_OK) return result;
  return result | forEachReportedFrame(controller, base, stitchFrame);
}

}  // namespace

tvk_Result tvk_Panorama4_getBoundingRect(tvk_Panorama4* controller, tvk_Rect* rect) {
  *rect = {};
  ScratchCanvas scratch(*controller, controller->cellSize, kRenderLater, kNearestSampling);
  const tvk_Result result = measureCanvas(*controller, scratch, [&](const OutputFrame& frame) {
    return tvk_Panorama4Stitcher_stitch(&scratch.stitcher, nullptr, &frame.motion, false);
  });
  if (scratch.result == TVK_OK) *rect = scratch.bounds();
  return result;
}

tvk_Result tvk_Panorama4_getClippingRect(tvk_Panorama4* controller, tvk_Rect* rect) {
  *rect = {};
  // Coverage is recorded without a look at the pixels, but only for a frame that has some.
  ScopedImage standIn(controller->env);
  const tvk_Result made = tvk_Image_init(&standIn, controller->width, controller->height, nullptr, controller->format);
  if (made != TVK_OK) return made;

  ScratchCanvas scratch(*controller, kClippingCellSize, kRecordCoverageOnly, kBilinearSampling);
  tvk_Result result = measureCanvas(*controller, scratch, [&](const OutputFrame& frame) {
    return tvk_Panorama4Stitcher_stitch(&scratch.stitcher, &standIn, &frame.motion, true);
  });
  // Without memory for its search it finds no rectangle, which is not the same as none.
  if (scratch.result == TVK_OK) result |= tvk_Panorama4Image_getClippingRect(&scratch.canvas, rect);
  return result;
}

tvk_Result tvk_Panorama4_outputImage(tvk_Panorama4* controller, tvk_Image* output, const tvk_Rect* rect) {
  refreshInitialMotion(*controller);
  tvk_Result result = finishBackgroundWork(*controller);
  if (controller->options & kMatchColours && !controller->refinedMotions) matchColoursOnce(*controller);

  // A frame queued for later rendering is read at the end, so every frame is kept until then.
  ScratchCanvas scratch(*controller, controller->cellSize, rect ? kRenderAtOnce : kRenderLater, kBilinearSampling);
  BorrowedFrames frames(*controller);
  tvk_Mvec8Real base;
  if (scratch.result != TVK_OK) return result | scratch.result;
  if (!frames) return result | TVK_OUT_OF_MEMORY;
  if (const tvk_Result based = tvk_Panorama4_calcBaseMvec(controller, &base)) {
    result |= based;
    if (based == TVK_OUT_OF_MEMORY) return result;
  }
  if (rect) {
    result |= tvk_Panorama4Image_setOutputImage(&scratch.canvas, output, rect->left, rect->top, true);
    scratch.stitcher.cellClip = cellsUnder(*rect, scratch.canvas.cellSize);
  }

  result |= forEachReportedFrame(*controller, base, [&](const OutputFrame& frame) {
    const tvk_Image* image = nullptr;
    const tvk_Result borrowed = frames.borrow(frame.id, image);
    return borrowed != TVK_OK ? borrowed : tvk_Panorama4Stitcher_stitch(&scratch.stitcher, image, &frame.motion, true);
  });

  if (!rect) {
    const tvk_Rect bounds = scratch.bounds();
    result |= sizeToFit(*output, bounds, controller->format);
    result |= tvk_Panorama4Image_setOutputImage(&scratch.canvas, output, bounds.left, bounds.top, true);
  }
  result |= tvk_Panorama4Stitcher_stitchAll(&scratch.stitcher);
  return result | frames.giveBack();
}

tvk_Result tvk_Panorama4_outputImage2(tvk_Panorama4* controller, tvk_Image* output, tvk_Rect* rect) {
  refreshInitialMotion(*controller);
  const FrameCamera camera = cameraOf(*controller);
  ScopedCorrespondences correspondences(controller->env);
  auto* composer = allocate<tvk_Panorama4ImageMaker2>(controller->env);
  if (!composer) return TVK_OUT_OF_MEMORY;
  const tvk_Result constructed = tvk_construct_Panorama4ImageMaker2(composer, controller->env);
  const ScopeExit destroy([&] {
    tvk_destruct_Panorama4ImageMaker2(composer);
    release(controller->env, composer);
  });
  BorrowedFrames frames(*controller);
  if (constructed != TVK_OK || correspondences.constructed != TVK_OK || !frames) return TVK_OUT_OF_MEMORY;

  tvk_Mvec8Real base;
  tvk_Result result = tvk_Panorama4_calcBaseMvec(controller, &base);
  if (result == TVK_OUT_OF_MEMORY) return result;

  const bool corrected = controller->options & kCorrectColourInComposer;
  composer->flags = corrected ? composer->flags | kComposeColorCorrected : composer->flags & ~kComposeColorCorrected;
  if (rect) {
    composer->outputMode = kOutputInPlace;
    composer->flags |= kComposeDeferred;
    tvk_Panorama4ImageMaker2_setOutputImage(composer, output);
    tvk_Panorama4ImageMaker2_setOutputParam(composer, nullptr, rect);
  }
  tvk_Panorama4CorrespondenceManager_init(&correspondences, camera.width, camera.height, camera.angleOfView,
                                          kMeshSetting);
  // Of the composer's own codes only a want of memory is the caller's concern: it leaves frames or stages out.
  tvk_Result composed = tvk_Panorama4ImageMaker2_init(composer, &correspondences, camera.width, camera.height,
                                                      controller->format, camera.angleOfView, kProjectionCylindrical);

  if (composer->flags & kComposeDeformed) result |= addMeasuredPairs(*controller, correspondences);

  // A deferred composer reads the frames again when it outputs; one that is not has drawn each as it came.
  result |= forEachReportedFrame(*controller, base, [&](const OutputFrame& frame) {
    const tvk_Image* image = nullptr;
    tvk_Result added = frames.borrow(frame.id, image);
    added |= tvk_Panorama4CorrespondenceManager_add(&correspondences, frame.id, &frame.motion);
    if (image) composed |= tvk_Panorama4ImageMaker2_attach(composer, frame.id, image);
    return rect ? added : added | frames.giveBack();
  });

  if (controller->progress) controller->progress(controller->progressUser, kComposerStarting);
  composer->progressUser = controller->progressUser;
  composer->progress = controller->progress;
  if (!rect) {
    tvk_Rect bounds;
    tvk_Panorama4ImageMaker2_getPImageBoundingRect(composer, &bounds);
    result |= tvk_Image_init(output, width(bounds), height(bounds), nullptr, controller->format);
    const tvk_Rect whole = boundsOf(*output);
    tvk_Panorama4ImageMaker2_setOutputImage(composer, output);
    tvk_Panorama4ImageMaker2_setOutputParam(composer, &whole, &bounds);
  }
  composed |= tvk_Panorama4ImageMaker2_output(composer);
  result |= onlyOutOfMemory(composed) | frames.giveBack();

  if (rect) {
    tvk_Rect clip;
    tvk_Panorama4ImageMaker2_getPImageClippingRect(composer, &clip);
    *rect = moved(clip, -int64_t{rect->left}, -int64_t{rect->top});
  }
  if (controller->progress) controller->progress(controller->progressUser, kComposerDone);
  return result;
}

tvk_Result tvk_Panorama4_end(tvk_Panorama4* controller) {
  const tvk_Panorama4EngineParam& param = controller->engine.param;
  const Rotation levelling = cameraOf(param).rotationOf(param.initialMotion);
  tvk_Result result = tvk_Panorama4_setInitialRotationMatrix(controller, levelling.data());
  result |= removeWorker(*controller);

  const bool endsEngine = controller->engine.type != kKeyImageEngine || !(controller->options & kKeepEngineAtEnd);
  if (endsEngine) result |= tvk_Panorama4Engine_end(&controller->engine);
  if (controller->options & kOwnStitching) {
    result |= tvk_Panorama4Image_memClear(&controller->canvas) | tvk_Panorama4Stitcher_memClear(&controller->stitcher);
  }
  return result;
}
