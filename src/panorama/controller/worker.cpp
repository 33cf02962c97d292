/*
 * Runs a thread that takes tasks from one queue, handles each by its kind and puts the answers on
 * another queue. An answer waits in heldResult until the result queue has room, and no further
 * task is taken before that. The owner's calls change `state` and the thread only reads it, while
 * the thread reports its own end through threadEnded. The order is init, run, stop; after a stop
 * the worker may be run again.
 */
#include "panorama/controller/worker.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "foundation/memory/scratch.h"
#include "foundation/threads/spin.h"
#include "motion/tracker/feature_data.h"
#include "motion/tracker/stored_levels.h"
#include "panorama/compose/stitcher.h"
#include "panorama/engine/variant_common.h"

using namespace tvk;

namespace {

// The longest single wait on a queue, and so about how long an idle thread takes to notice a stop.
constexpr int32_t kPollMillis = 10;

tvk_Result runRegistration(const tvk_Panorama4RegistrationTask& task, tvk_Panorama4MTTask& answer) {
  tvk_BlockTracker& tracker = *task.tracker;
  if (!task.levels) return TVK_BAD_ARGUMENT;
  tvk_Result result = tvk_BlockTracker_loadFeatData(&tracker, task.featureData);
  const BorrowedLevels borrowed(tracker.currentLevels, task.levels);
  result |= tvk_BlockTracker_setState(&tracker, nullptr, &task.start);
  // No picture is passed: the tracker works on the levels lent to it above, so `borrowed` has to
  // live past this call.
  result |= tvk_BlockTracker_addImage(&tracker, nullptr);
  tvk_Mvec8Real motion = {};
  result |= tvk_BlockTracker_outputMvecReal(&tracker, &motion);
  // Without an answer, serve deletes the task and the owner gets nothing for it. A failure that
  // only the tracker reports leaves the result good, so the thread goes on.
  if (result != TVK_OK || reportsFailure(tracker)) return result;

  // The tracker measured against trackedBase, but the answer is wanted against outputBase, so the
  // motion between the two is multiplied in.
  motion = product(motionBetween(task.trackedBase, task.outputBase), motion);
  return tvk_Panorama4MTTask_initSGAddImageResult(&answer, task.from, task.to, &motion);
}

tvk_Result runSolve(tvk_Panorama4SolveTask& task, tvk_Panorama4MTTask& answer) {
  // Without a shared spin word the guard takes this local one, which nobody else can hold. The
  // guard lasts until the return, so the answer is also built from the solver under the lock.
  int32_t unshared = kSpinFree;
  const SpinGuard guard(task.spinWord ? *task.spinWord : unshared);
  const tvk_Result result = tvk_MILsm_solve(&task.solver);
  return result | tvk_Panorama4MTTask_initSolveMILsmResult(&answer, &task.solver, task.width, task.height,
                                                           task.angleOfView, task.shrinkRatio, task.generation);
}

// The order depends on the task alone, but differs from one redraw to the next, so that each frame in turn may find
// itself covered by the others.
class RedrawOrder {
 public:
  explicit RedrawOrder(const tvk_Panorama4RedrawTask& task)
      : state_((uint32_t(task.orderSeed) << kSeedShift | uint32_t(task.number)) * kMultiplier + kIncrement) {
    for (int32_t i = 0; i < task.count; ++i) advance();
  }

  int32_t pick(int32_t choices) {
    // The product of two neighbouring numbers is even, so an advanced state is odd. Without the
    // shift, a pick between two would give 1 each time. `choices` must be above 0.
    const uint32_t choice = (state_ >> kWeakBits) % static_cast<uint32_t>(choices);
    advance();
    return static_cast<int32_t>(choice);
  }

 private:
  static constexpr uint32_t kSeedShift = 15, kMultiplier = 123456789, kIncrement = 12345, kWeakBits = 5;

  void advance() { state_ = state_ * (state_ + 1) + 1; }

  uint32_t state_;
};

tvk_Result stitchFrame(const tvk_Panorama4RedrawTask& task, int32_t frame) {
  return tvk_Panorama4Stitcher_stitch(task.stitcher, task.images[frame], &task.motions[frame], true);
}

tvk_Result stitchAndMarkRedundant(tvk_Panorama4RedrawTask& task, tvk_Environment* env) {
  Scratch<int32_t> frames(env, task.count);
  if (!frames) return TVK_OUT_OF_MEMORY;
  std::iota(frames.begin(), frames.end(), 0);

  RedrawOrder order(task);
  for (int32_t left = task.count; left > 0; --left) {
    // The first `left` entries are the frames still to stitch. From {0, 1, 2, 3} a pick at
    // position 1 stitches frame 1 and moves the rest down to {0, 2, 3, 3}, of which the next round
    // sees three.
    int32_t* picked = &frames[order.pick(left)];
    if (const tvk_Result result = stitchFrame(task, *picked)) return result;
    int32_t& flag = task.eraseFlags[*picked];
    // Redundant means that the frames stitched earlier in this order already covered its cells. A
    // flag with another value is left as it is, though the frame is still stitched.
    if (task.stitcher->newlyCoveredCells == 0 && flag == kFrameKept) flag = kFrameRedundant;
    std::copy(picked + 1, frames.data() + left, picked);
  }
  return TVK_OK;
}

tvk_Result runRedraw(tvk_Panorama4RedrawTask& task, bool withErase, tvk_Environment* env) {
  // A redraw numbered 3 is skipped once the current number is 4, and the canvas stays untouched.
  // That counts as success, so an answer still goes back. A negative number is not compared.
  if (task.number >= 0 && task.number != std::atomic_ref(*task.currentNumber).load()) return TVK_OK;
  tvk_Result result = tvk_Panorama4Image_clear(task.stitcher->canvas) | tvk_Panorama4Stitcher_clear(task.stitcher);
  if (withErase) return result | stitchAndMarkRedundant(task, env);
  for (int32_t frame = 0; frame < task.count; ++frame) result |= stitchFrame(task, frame);
  return result;
}

tvk_Result runTask(tvk_Panorama4MTTask& task, tvk_Panorama4MTTask& answer, tvk_Environment* env) {
  switch (task.kind) {
    case kRegistrationTask: return runRegistration(task.registration, answer);
    case kSolveTask: return runSolve(task.solve, answer);
    case kStitchTask:
      // Set before the stitching, so that the owner gets an answer even if that fails.
      tvk_Panorama4MTTask_initStitchResult(&answer);
      return tvk_Panorama4Stitcher_stitch(task.stitch.stitcher, task.stitch.image, &task.stitch.motion, true);
    case kRedrawTask: tvk_Panorama4MTTask_initRedrawResult(&answer); return runRedraw(task.redraw, false, env);
    case kRedrawWithEraseTask: {
      tvk_Panorama4RedrawTask& redraw = task.redraw;
      const tvk_Result result = runRedraw(redraw, true, env);
      return result | tvk_Panorama4MTTask_initRedrawWithEraseResult(&answer, redraw.count, redraw.ids,
                                                                    redraw.eraseFlags, redraw.orderSeed);
    }
    default: return TVK_OK;
  }
}

// The result goes back in the task's own record, so a full heap cannot leave the owner waiting for it.
tvk_Result serve(tvk_Panorama4MT& worker, tvk_Panorama4MTTask* task) {
  tvk_Panorama4MTTask answer;
  tvk_construct_Panorama4MTTask(&answer, task->env);
  tvk_Result result = runTask(*task, answer, worker.env);
  if (answer.kind == kNoTask) return result | deleteTask(task);

  // The old contents must go before the record is overwritten. `answer` is not destructed
  // afterwards, because the record now owns what it held.
  result |= tvk_destruct_Panorama4MTTask(task);
  *task = answer;
  worker.heldResult = task;
  return result;
}

bool isStopping(tvk_Panorama4MT& worker) { return std::atomic_ref(worker.state).load() == kWorkerStopping; }

// Gives up at a stop, since the owner then waits for the thread and takes no results.
bool deliverResult(tvk_Panorama4MT& worker) {
  while (worker.heldResult &&
         !tvk_LinkedBlockingQueue_offerMillis(worker.resultQueue, worker.heldResult, worker.pollMillis)) {
    if (isStopping(worker)) return false;
  }
  worker.heldResult = nullptr;
  return true;
}

tvk_Result workerMain(void* argument) {
  tvk_Panorama4MT& worker = *static_cast<tvk_Panorama4MT*>(argument);
  tvk_Result result = TVK_OK;
  // Delivery comes before the test of the result, so the answer to a failing task is still offered
  // before the thread ends.
  while (deliverResult(worker) && result == TVK_OK) {
    // Read before the queue, or a task posted just ahead of the stop could be missed.
    const bool stopping = isStopping(worker);
    // During a stop the tasks already queued are still served, but without waiting for more.
    void* task = tvk_LinkedBlockingQueue_pollMillis(worker.taskQueue, stopping ? 0 : worker.pollMillis);
    if (task) {
      result = serve(worker, static_cast<tvk_Panorama4MTTask*>(task));
    } else if (stopping) {
      break;
    }
  }
  std::atomic_ref(worker.threadEnded).store(true);
  return result;
}

}  // namespace

bool tvk::isServing(tvk_Panorama4MT& worker) {
  // After a failing task the thread ends by itself while the state still says running, so both
  // have to be asked.
  return std::atomic_ref(worker.state).load() == kWorkerRunning && !std::atomic_ref(worker.threadEnded).load();
}

tvk_Result tvk_construct_Panorama4MT(tvk_Panorama4MT* worker, tvk_Environment* env) {
  *worker = {.pollMillis = kPollMillis, .env = env};
  return tvk_construct_Thread(&worker->thread, env);
}

tvk_Result tvk_destruct_Panorama4MT(tvk_Panorama4MT* worker) {
  // The thread must be joined first, since until then it may still be using heldResult.
  tvk_Result result = tvk_Panorama4MT_stop(worker);
  result |= deleteTask(worker->heldResult) | tvk_destruct_Thread(&worker->thread);
  *worker = {};
  return result;
}

tvk_Result tvk_Panorama4MT_init(tvk_Panorama4MT* worker, tvk_LinkedBlockingQueue* taskQueue,
                                tvk_LinkedBlockingQueue* resultQueue) {
  worker->taskQueue = taskQueue;
  worker->resultQueue = resultQueue;
  std::atomic_ref(worker->state).store(kWorkerInitialised);
  return TVK_OK;
}

tvk_Result tvk_Panorama4MT_run(tvk_Panorama4MT* worker) {
  const int32_t state = std::atomic_ref(worker->state).load();
  if (state != kWorkerInitialised && state != kWorkerStopped) return TVK_BAD_STATE;
  // Cleared before the start, or it could wipe out the report of a thread that has already ended.
  std::atomic_ref(worker->threadEnded).store(false);
  const tvk_Result result = tvk_Thread_start(&worker->thread, workerMain, worker);
  if (result == TVK_OK) std::atomic_ref(worker->state).store(kWorkerRunning);
  return result;
}

tvk_Result tvk_Panorama4MT_stop(tvk_Panorama4MT* worker) {
  int32_t running = kWorkerRunning;
  // Only the call that changes running to stopping goes on to join. A thread that ended by itself
  // is joined here too, because its state is still running.
  if (!std::atomic_ref(worker->state).compare_exchange_strong(running, kWorkerStopping)) return TVK_OK;
  const tvk_Result result = tvk_Thread_join(&worker->thread);
  std::atomic_ref(worker->state).store(kWorkerStopped);
  return result;
}
