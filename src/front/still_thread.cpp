#include <unistd.h>

#include "foundation/memory/scratch.h"
#include "front/context.h"
#include "motion/motion_conversion.h"

using namespace tvk;

namespace {

using Record = tarvek_Vistelo_StillRecord;

class StillWorker {
 public:
  explicit StillWorker(CaptureContext& context) : context_(context) {}

  tvk_Result run() {
    setThreadState(context_, kStillThreadRunning, true);
    while (Record* record = nextRecord()) {
      if (awaitCanvases()) {
        compose(*record);
      } else {
        // The capture ended before its direction was decided: the still goes back as it came.
        result_ |= TVK_BAD_STATE;
      }
      handBack(std::exchange(previous_, record));
    }
    if (previous_) {
      const LockGuard guard(context_.setupLock);
      drawIfWaiting(*previous_);
    }
    handBack(previous_);
    setThreadState(context_, kStillThreadRunning, false);
    return result_;
  }

 private:
  // Null once the end is requested and the queue is empty.
  Record* nextRecord() {
    for (;;) {
      const bool ending = threadState(context_) & kEndRequested;
      void* record = ending ? tvk_LinkedBlockingQueue_poll(&context_.stillQueue)
                            : tvk_LinkedBlockingQueue_pollMillis(&context_.stillQueue, context_.stillPollMillis);
      setThreadState(context_, kStillThreadIdle, !record);
      if (record || ending) return static_cast<Record*>(record);
    }
  }

  // False if the capture ends without them.
  bool awaitCanvases() {
    for (;; usleep(context_.stillPollMillis * 1000)) {
      const bool ending = threadState(context_) & kEndRequested;
      const LockGuard guard(context_.setupLock);
      if (context_.canvasReady || ending) return context_.canvasReady;
    }
  }

  void handBack(Record* record) {
    if (record && record->release) record->release(record->releaseArg);
    release(&context_.env, record);
  }

  void compose(const Record& still) {
    const LockGuard guard(context_.setupLock);
    const tvk_Result registered = registerMotions(still, alignToFrame(still));
    result_ |= registered;
    passOnBrightnessCorrection();
    if (registered == TVK_OK)
      result_ |= tvk_Panorama4ImageMaker2_attach(&context_.outputComposer, still.id, &still.image);
    if (previous_) drawIfWaiting(*previous_);
  }

  void drawIfWaiting(const Record& still) {
    if (!awaitsDrawing(context_.outputComposer, &still.image)) return;
    passOnBrightnessCorrection();
    result_ |= tvk_Panorama4ImageMaker2_output(&context_.outputComposer);
  }

  void passOnBrightnessCorrection() {
    const LockGuard guard(context_.lock);
    uint32_t& flags = context_.outputComposer.flags;
    flags = context_.brightnessCorrection ? flags | kComposeColorCorrected : flags & ~kComposeColorCorrected;
  }

  tvk_Image* claimLuma(int32_t id) {
    const LockGuard guard(context_.lock);
    for (tarvek_Vistelo_PreviewNode* node = context_.previewNodes; node; node = node->next) {
      if (node->id == id) return std::exchange(node->used, true) ? nullptr : &node->image;
    }
    return nullptr;
  }

  // The motion from the still's preview frame to the still; the identity where the frame's copy is gone.
  tvk_Mvec8Real alignToFrame(const Record& still) {
    tvk_Mvec8Real calibration = kIdentityMotion;
    tvk_Image* luma = claimLuma(still.id);
    if (!luma) return calibration;

    tvk_BlockTracker& aligner = context_.stillAligner;
    tvk_Result result = tvk_Image_copy(&aligner.baseLevels[0], luma);
    releaseImage(*luma);
    if (result == TVK_OK) result = tvk_BlockTracker_setBaseImage(&aligner, nullptr);
    if (result == TVK_OK && zoom_ > 0) {
      // About the pixel at the centre.
      const int32_t centreX = still.image.width / 2, centreY = still.image.height / 2;
      const tvk_Mvec8Real seed = {{zoom_, 0, -centreX * (zoom_ - 1), 0, zoom_, -centreY * (zoom_ - 1), 0, 0, 1}};
      result = tvk_BlockTracker_setState(&aligner, nullptr, &seed);
    }
    if (result == TVK_OK) result = tvk_BlockTracker_addImage(&aligner, &still.image);
    if (result == TVK_OK) result = tvk_BlockTracker_outputMvecReal(&aligner, &calibration);
    if (result == TVK_OK && zoom_ < 0)
      zoom_ = tvk_RawDouble_sqrt(square(calibration.m[0]) + square(calibration.m[1])) / calibration.m[8];
    result_ |= onlyOutOfMemory(result);
    return calibration;
  }

  // Fails only if the still itself cannot be registered.
  tvk_Result registerMotions(const Record& still, const tvk_Mvec8Real& calibration) {
    tvk_Panorama4CorrespondenceManager* manager = &context_.correspondenceManager;
    const tvk_Mvec8Real global = product(still.motion, context_.composerRotation);
    if (const tvk_Result result = tvk_Panorama4CorrespondenceManager_add(manager, still.id, &global)) return result;
    tvk_Panorama4CorrespondenceManager_updateCalibratedMvec(manager, still.id, &calibration);

    for (const Record& earlier : elements<Record>(context_.stillList)) {
      if (!(context_.outputComposer.flags & kComposeDeformed)) break;
      tvk_Mvec8Real earlierCalibration;
      tvk_Panorama4CorrespondenceManager_getCalibratedMvec(manager, &earlierCalibration, earlier.id);
      const tvk_Mvec8Real betweenFrames = product(still.keyMotion, inverse(earlier.keyMotion));
      const tvk_Mvec8Real pair = product(product(calibration, betweenFrames), inverse(earlierCalibration));
      result_ |= tvk_Panorama4CorrespondenceManager_addCorrespondence(manager, earlier.id, still.id, &pair);
    }
    result_ |= tvk_ArrayList_add(&context_.stillList, &still);
    return TVK_OK;
  }

  CaptureContext& context_;
  Record* previous_ = nullptr;  // drawn and handed back once the next still has had its say
  double zoom_ = -1;            // from the frames to the stills, as the first still showed it
  tvk_Result result_ = TVK_OK;
};

void takeMotions(CaptureContext& context, const tvk_Panorama4MotionId& frame, Record& still) {
  tvk_Panorama4Engine& engine = context.controller.engine;
  tvk_Panorama4Engine_getMotion(&engine, &still.motion, &frame);
  still.motion = product(still.motion, context.previewRotation);
  const tvk_Mvec8Real* key = keyRecord(engine, frame.reference);
  still.keyMotion = product(frame.chained, key ? *key : kIdentityMotion);
  const double scale = static_cast<double>(still.image.width) / engine.param.width;
  for (tvk_Mvec8Real* motion : {&still.motion, &still.keyMotion})
    tvk_MotionUtil_similarTransform(motion, motion, nullptr, scale, false);
}

}  // namespace

tvk_Result tvk::_tvk_Vistelo_stillWorkerMain(void* context) {
  return StillWorker(*static_cast<CaptureContext*>(context)).run();
}

tvk_Result tarvek_Vistelo_attachStillImage(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t id, void*,
                                           void (*release)(void*), void* releaseArgument) {
  CaptureContext* context = contextOf(handle);
  if (!context || !image) return TVK_BAD_ARGUMENT;
  Record still = {.id = id, .release = release, .releaseArg = releaseArgument};
  if (const tvk_Result result =
          wrapHostImage(*context, still.image, *image, {context->stillWidth, context->stillHeight}))
    return result;
  if (!isCapturing(*context)) return TVK_BAD_STATE;
  const tvk_Panorama4MotionId* frame = findMotionId(context->controller, id);
  if (!frame) return TVK_FAILURE;
  takeMotions(*context, *frame, still);

  Scratch<Record> record(&context->env, 1, still);
  if (!record) return TVK_OUT_OF_MEMORY;
  // Without canvases the thread takes nothing, and waiting for room would never end.
  const auto enqueue = context->canvasReady ? tvk_LinkedBlockingQueue_put : tvk_LinkedBlockingQueue_offer;
  if (!enqueue(&context->stillQueue, record.data())) return TVK_BAD_STATE;
  static_cast<void>(record.keep());
  return TVK_OK;
}
