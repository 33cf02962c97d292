/*
 * Hands stitching and redrawing to a worker thread through a task queue and takes the outcome back
 * through a result queue. Frames for a job are lent from the stitch store and noted in lentImages;
 * they go back once the canvas requests that point into them are rendered or dropped. pendingJobs
 * counts the stitches and redraws whose results have not been applied, and while it is above zero
 * no redundant frame is removed and nothing is rendered. A pending stitch has to be posted before
 * a redraw can be.
 */
#include "panorama/controller/background_work.h"

#include <atomic>

#include "foundation/memory/scratch.h"
#include "motion/motion_conversion.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/controller/worker.h"

namespace tvk {
namespace {

constexpr int32_t kQueueCapacity = 100;

// A missing queue counts as empty, so results can be asked for when there is no worker.
tvk_Panorama4MTTask* pollTask(tvk_LinkedBlockingQueue* queue) {
  return queue ? static_cast<tvk_Panorama4MTTask*>(tvk_LinkedBlockingQueue_poll(queue)) : nullptr;
}

tvk_Result createQueue(tvk_Environment* env, tvk_LinkedBlockingQueue*& queue) {
  // The caller gets the pointer even if the set-up below fails, so that createWorker can pass it
  // on for removeWorker to free.
  queue = allocate<tvk_LinkedBlockingQueue>(env);
  if (!queue) return TVK_OUT_OF_MEMORY;
  const tvk_Result result = tvk_construct_LinkedBlockingQueue(queue, env);
  return result | tvk_LinkedBlockingQueue_init(queue, kQueueCapacity);
}

void deleteQueue(tvk_Environment* env, tvk_LinkedBlockingQueue* queue) {
  if (!queue) return;
  while (tvk_Panorama4MTTask* task = pollTask(queue)) deleteTask(task);
  tvk_destruct_LinkedBlockingQueue(queue);
  release(env, queue);
}

// The worker may be resting, or a failing task may have ended its thread; that task's code is then the result.
tvk_Result wakeWorker(tvk_Panorama4& controller) {
  tvk_Panorama4MT* worker = controller.worker;
  if (!worker || isServing(*worker)) return TVK_OK;
  const tvk_Result result = tvk_Panorama4MT_stop(worker);
  return result | tvk_Panorama4MT_run(worker);
}

// Whatever is still queued on the canvas points into these images, and goes with them.
void returnLentImages(tvk_Panorama4& controller) {
  // No job may be pending here, since the worker could still be reading the images. The callers
  // see to that by testing pendingJobs or by finishing the work first.
  if (controller.lentImages.count == 0) return;
  dropUndrawnRequests(controller.canvas);
  tvk_Panorama4Stitcher_clear(&controller.stitcher);
  for (const LentImage& lent : elements<LentImage>(controller.lentImages)) {
    tvk_Panorama4ImageListManager_release(&controller.stitchStore, lent.image, lent.id);
  }
  tvk_ArrayList_clear(&controller.lentImages);
}

void applyEraseFlags(tvk_Panorama4& controller, const tvk_Panorama4RedrawTask& redraw) {
  // removeRedundantFrames raises the generation with each frame it removes, so flags found for an
  // older set of frames are dropped. The rest are matched by id, not by position.
  if (redraw.orderSeed != controller.eraseGeneration) return;
  for (int32_t i = 0; i < redraw.count; ++i) {
    const int32_t index = indexOfId(controller.ids, redraw.ids[i]);
    if (index != kNotStored) elementAt<int32_t>(controller.eraseFlags, index) = redraw.eraseFlags[i];
  }
}

tvk_Result applyResult(tvk_Panorama4& controller, const tvk_Panorama4MTTask& record) {
  // Registrations and solves are not counted in pendingJobs; the three results of stitching and
  // redrawing each take one off.
  switch (record.kind) {
    case kRegistrationResult: return tvk_Panorama4Engine_acceptSGAddImageResult(&controller.engine, &record.registered);
    case kSolveResult: return tvk_Panorama4Engine_acceptSolveMiLsmResult(&controller.engine, &record.solved);
    case kRedrawWithEraseResult: applyEraseFlags(controller, record.redraw); [[fallthrough]];
    case kStitchResult:
    case kRedrawResult: --controller.pendingJobs; return TVK_OK;
    default: return TVK_OK;
  }
}

tvk_Result applyResults(tvk_Panorama4& controller, tvk_LinkedBlockingQueue* queue) {
  tvk_Result result = TVK_OK;
  while (tvk_Panorama4MTTask* record = pollTask(queue)) {
    result |= applyResult(controller, *record);
    result |= deleteTask(record);
  }
  return result;
}

// Erasing needs the jobs even without an own canvas, because the erase flags come back with the
// result of a redraw.
bool stitches(const tvk_Panorama4& controller) { return controller.options & (kOwnStitching | kEraseRedundantFrames); }

// A stored frame as the stitcher takes it. The image goes back to the store when its cells are rendered.
tvk_Result lendFrame(tvk_Panorama4& controller, int32_t index, const tvk_Image*& image, tvk_Mvec8Real& motion) {
  if (const tvk_Result result = trackedMotion(controller, index, motion)) return result;
  tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, controller.shrinkRatio, true);

  LentImage lent = {nullptr, elementAt<int32_t>(controller.ids, index)};
  if (const tvk_Result result = tvk_Panorama4ImageListManager_get(&controller.stitchStore, &lent.image, lent.id)) {
    return result;
  }
  image = lent.image;
  // An image that cannot be noted is released at once, as returnLentImages would not know of it.
  const tvk_Result result = tvk_ArrayList_add(&controller.lentImages, &lent);
  if (result != TVK_OK) tvk_Panorama4ImageListManager_release(&controller.stitchStore, lent.image, lent.id);
  return result;
}

// Has `fill` make a stitch or redraw of a new record, and queues it.
template <typename Fill>
tvk_Result postJob(tvk_Panorama4& controller, Fill fill) {
  if (!controller.taskQueue) return TVK_BAD_STATE;
  tvk_Panorama4MTTask* task = newTask(controller.env);
  const tvk_Result filled = task ? fill(task) : TVK_OUT_OF_MEMORY;
  if (filled != TVK_OK) return filled | deleteTask(task);

  // While the queue is full, the worker must be alive and able to get rid of its results.
  constexpr int32_t kWaitMillis = 10;
  tvk_Result result = TVK_OK;
  // The job counts as pending from before it is queued, so the one way out that gives up the task
  // must take it off again.
  ++controller.pendingJobs;
  while (!tvk_LinkedBlockingQueue_offerMillis(controller.taskQueue, task, kWaitMillis)) {
    result |= acceptResults(controller);
    // Codes are joined by OR, so the test looks for the whole of TVK_SYSTEM_ERROR among them.
    // Other failures do not end the wait: a code other than TVK_OK can thus come back although the
    // job was queued.
    if ((result & TVK_SYSTEM_ERROR) == TVK_SYSTEM_ERROR) {  // no thread is to be had
      --controller.pendingJobs;
      return result | deleteTask(task);
    }
  }
  return result;
}

// For the moment before a redraw, which makes the queued requests pointless.
tvk_Result removeRedundantFrames(tvk_Panorama4& controller) {
  returnLentImages(controller);
  tvk_Result result = TVK_OK;
  // Goes from the back, so that a removal does not shift the frames still to be looked at.
  for (int32_t index = storedFrameCount(controller) - 1; index >= 0; --index) {
    if (elementAt<int32_t>(controller.eraseFlags, index) != kFrameRedundant) continue;
    result |= removeFrame(controller, index);
    ++controller.eraseGeneration;
  }
  return result;
}

tvk_Result fillRedraw(tvk_Panorama4& controller, tvk_Panorama4MTTask* task) {
  const int32_t count = storedFrameCount(controller);
  Scratch<const tvk_Image*> images(controller.env, count);
  Scratch<tvk_Mvec8Real> motions(controller.env, count);
  if (!images || !motions) return TVK_OUT_OF_MEMORY;
  // If one frame fails, those lent before it stay in lentImages until the next returnLentImages.
  for (int32_t index = 0; index < count; ++index) {
    if (const tvk_Result result = lendFrame(controller, index, images[index], motions[index])) return result;
  }

  const int32_t generation = controller.engine.param.solveGeneration;
  const tvk_Result result =
      controller.options & kEraseRedundantFrames
          ? tvk_Panorama4MTTask_initRedrawWithEraseTask(
                task, &controller.stitcher, count, elements<int32_t>(controller.ids).data(), images.data(),
                motions.data(), elements<int32_t>(controller.eraseFlags).data(), generation,
                &controller.redrawGeneration, controller.eraseGeneration)
          : tvk_Panorama4MTTask_initRedrawTask(task, &controller.stitcher, count, images.data(), motions.data(),
                                               generation, &controller.redrawGeneration);
  // Noted only for a task that was made, so after a failed fill the next postRedraw tries again.
  // The store is atomic because the task was given this field's address and may read it on the
  // worker's thread.
  if (result == TVK_OK) std::atomic_ref(controller.redrawGeneration).store(generation);
  return result;
}

}  // namespace

tvk_Result createWorker(tvk_Panorama4& controller) {
  // The controller holds the worker from the start, so that removeWorker can find it if a later
  // step fails.
  tvk_Panorama4MT* worker = controller.worker = allocate<tvk_Panorama4MT>(controller.env);
  if (!worker) return TVK_OUT_OF_MEMORY;
  tvk_LinkedBlockingQueue* tasks = nullptr;
  tvk_LinkedBlockingQueue* results = nullptr;
  tvk_Result result = tvk_construct_Panorama4MT(worker, controller.env);
  result |= createQueue(controller.env, tasks) | createQueue(controller.env, results);
  // Done even after a failure, so that the queues belong to the worker and are freed with it.
  tvk_Panorama4MT_init(worker, tasks, results);
  if (result == TVK_OK) result = tvk_Panorama4MT_run(worker);
  if (result != TVK_OK) return result | removeWorker(controller);
  return tvk_Panorama4_setMTTaskQueue(&controller, tasks, results);
}

// Stops the thread, applies what it left and runs it again until no task or held result remains.
// On success the thread is left stopped; posting into a queue with room does not start it, but the
// next acceptResults does.
tvk_Result finishBackgroundWork(tvk_Panorama4& controller) {
  tvk_Panorama4MT* worker = controller.worker;
  if (!worker) return TVK_OK;
  tvk_Result result = TVK_OK;
  while (true) {
    result |= tvk_Panorama4MT_stop(worker);
    result |= applyResults(controller, worker->resultQueue);
    // After createWorker this is the same queue. If createWorker fails midway, the controller has
    // not been given the worker's queue yet, hence the separate call above.
    result |= applyResults(controller, controller.resultQueue);
    // An applied result may have brought a new task.
    if (!worker->heldResult && tvk_LinkedBlockingQueue_size(worker->taskQueue) <= 0) return result;
    if (const tvk_Result started = tvk_Panorama4MT_run(worker)) return result | started;
  }
}

tvk_Result removeWorker(tvk_Panorama4& controller) {
  if (!controller.worker) return TVK_OK;
  tvk_Result result = finishBackgroundWork(controller);
  deleteQueue(controller.env, controller.worker->taskQueue);
  deleteQueue(controller.env, controller.worker->resultQueue);
  result |= tvk_destruct_Panorama4MT(controller.worker);
  release(controller.env, controller.worker);
  // Tasks deleted with the queue bring no result, so the count is reset by hand. With the thread
  // gone, the images can then go back.
  controller.pendingJobs = 0;
  returnLentImages(controller);
  return result | tvk_Panorama4_setMTTaskQueue(&controller, nullptr, nullptr);
}

tvk_Result acceptResults(tvk_Panorama4& controller) {
  const tvk_Result result = wakeWorker(controller);
  return result | applyResults(controller, controller.resultQueue);
}

tvk_Result postPendingStitch(tvk_Panorama4& controller) {
  if (!stitches(controller) || controller.pendingStitchId == kNoImageId) return TVK_OK;
  return postJob(controller, [&](tvk_Panorama4MTTask* task) {
    // The frame may have been removed since its id was noted. The id is then forgotten, which also
    // lets postRedraw go ahead; after a want of memory it stays and holds redraws back until the
    // stitch is posted.
    const int32_t index = indexOfId(controller.ids, controller.pendingStitchId);
    const tvk_Image* image = nullptr;
    tvk_Mvec8Real motion;
    const tvk_Result result = index == kNotStored ? TVK_FAILURE : lendFrame(controller, index, image, motion);
    // Only a want of memory is worth another try.
    if (result != TVK_OUT_OF_MEMORY) controller.pendingStitchId = kNoImageId;
    return result != TVK_OK ? result : tvk_Panorama4MTTask_initStitchTask(task, &controller.stitcher, image, &motion);
  });
}

tvk_Result postRedraw(tvk_Panorama4& controller) {
  // With a solve generation of 5 and a redraw generation of 4 a redraw is due; fillRedraw then
  // notes 5, and no other follows until a solve brings 6.
  const bool solvedAnew = controller.engine.param.solveGeneration > controller.redrawGeneration;
  if (!stitches(controller) || !solvedAnew || controller.pendingStitchId != kNoImageId) return TVK_OK;

  // A pending job may still read the frames; they then stay until a later redraw.
  const bool mayRemove = (controller.options & kEraseRedundantFrames) && controller.pendingJobs == 0;
  const tvk_Result result = mayRemove ? removeRedundantFrames(controller) : TVK_OK;
  return result | postJob(controller, [&](tvk_Panorama4MTTask* task) { return fillRedraw(controller, task); });
}

tvk_Result renderQueuedCells(tvk_Panorama4& controller, int32_t requestBudget) {
  if (controller.pendingJobs > 0) return TVK_OK;
  tvk_Result result = TVK_OK;
  if (controller.options & kOwnStitching) {
    const tvk_Panorama4Stitcher& stitcher = controller.stitcher;
    result = tvk_Panorama4Stitcher_stitchPartial(&controller.stitcher, requestBudget);
    // With requests left over from this budget the images stay lent for the next call. After a
    // failure they go back, and the requests not yet drawn are dropped with them.
    if (result == TVK_OK && (stitcher.pendingPartlyCovered || stitcher.pendingFullyCovered)) return TVK_OK;
  }
  returnLentImages(controller);
  return result;
}

}  // namespace tvk
