/*
 * Fills, hands over and frees the units of work and their results that pass between threads. A
 * task is built empty around an environment, one init function then sets its kind and payload, and
 * that kind alone tells destruction what to free. Arrays and pyramid levels are copied into the
 * task, while trackers, stitchers, feature data, counters and single images stay borrowed pointers
 * that must outlive it. An init function frees nothing from an earlier payload, so a task must be
 * destructed before it is filled again.
 */
#include "panorama/engine/worker_task.h"

#include <algorithm>

#include "motion/motion_conversion.h"
#include "motion/tracker/block_tracker.h"
#include "motion/tracker/stored_levels.h"

using namespace tvk;

namespace {

// Any null from allocate counts as failure, whatever the count.
template <typename T>
bool copyArray(tvk_Environment* env, T*& copy, const T* source, int32_t count) {
  copy = allocate<T>(env, count);
  if (copy) std::copy_n(source, count, copy);
  return copy != nullptr;
}

// Copies the array of image pointers, not the images: these must live until the task has run. If
// the second copy fails, the first stays in the task for destruction to release.
bool copyFrames(tvk_Panorama4MTTask& task, const tvk_Image* const* images, const tvk_Mvec8Real* motions,
                int32_t count) {
  return copyArray(task.env, task.redraw.images, images, count) &&
         copyArray(task.env, task.redraw.motions, motions, count);
}

bool copyFlags(tvk_Panorama4MTTask& task, const int32_t* ids, const int32_t* eraseFlags, int32_t count) {
  return copyArray(task.env, task.redraw.ids, ids, count) &&
         copyArray(task.env, task.redraw.eraseFlags, eraseFlags, count);
}

// The count is written only once all the arrays exist, so a task that ran out of memory never
// announces elements it lacks.
tvk_Result commitCount(tvk_Panorama4RedrawTask& redraw, int32_t count, bool copied) {
  if (!copied) return TVK_OUT_OF_MEMORY;
  redraw.count = count;
  return TVK_OK;
}

}  // namespace

tvk_Panorama4MTTask* tvk::newTask(tvk_Environment* env) {
  auto* task = allocate<tvk_Panorama4MTTask>(env);
  if (task) tvk_construct_Panorama4MTTask(task, env);
  return task;
}

// The task's memory is released even if its contents report a failure. Results are joined as bits,
// so a caller should test for a code with a mask rather than by equality.
tvk_Result tvk::deleteTask(tvk_Panorama4MTTask* task) {
  if (!task) return TVK_OK;
  tvk_Environment* env = task->env;
  const tvk_Result result = tvk_destruct_Panorama4MTTask(task);
  return result | release(env, task);
}

// All steps run even after a failure. The identity gives the later ones a defined input, and the
// angles come last because they are taken from the rescaled motion.
tvk_Result tvk::solvedMotion(tvk_Mvec8Real& motion, const tvk_MILsm& solver, int32_t image, const FrameCamera& camera,
                             int32_t shrinkRatio) {
  motion = kIdentityMotion;
  tvk_Result result = tvk_MILsm_outputMvecReal(&solver, &motion, image);
  result |= tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, shrinkRatio, false);
  return result | camera.fillAngles(motion);
}

// Overwrites the whole task without releasing anything, so it must not run on one that still holds
// a payload.
tvk_Result tvk_construct_Panorama4MTTask(tvk_Panorama4MTTask* task, tvk_Environment* env) {
  *task = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4MTTask(tvk_Panorama4MTTask* task) {
  tvk_Result result = TVK_OK;
  switch (task->kind) {
    case kRegistrationTask: releaseLevels(task->env, task->registration.levels, task->registration.levelCount); break;
    case kSolveTask: result = tvk_destruct_MILsm(&task->solve.solver); break;
    case kSolveResult: release(task->env, task->solved.motions); break;
    case kRedrawTask:
    case kRedrawWithEraseTask:
    case kRedrawWithEraseResult:
      release(task->env, task->redraw.ids);
      release(task->env, task->redraw.images);
      release(task->env, task->redraw.motions);
      release(task->env, task->redraw.eraseFlags);
      break;
    // The other kinds hold only values and borrowed pointers.
    default: break;
  }
  // Makes a second destruction harmless; the environment stays, so the task can be filled again.
  task->kind = kNoTask;
  return result;
}

tvk_Result tvk_Panorama4MTTask_initSGAddImageTask(tvk_Panorama4MTTask* task, tvk_BlockTracker* tracker,
                                                  const void* featureData, const tvk_Image* levels, int32_t from,
                                                  int32_t to, const tvk_Mvec8Real* start,
                                                  const tvk_Mvec8Real* trackedBase, const tvk_Mvec8Real* outputBase) {
  tvk_Image* copies = copyLevels(task->env, levels, tracker->levelCount);
  task->kind = kRegistrationTask;
  // The level count is stored beside the copies, so destruction does not depend on the tracker's
  // count at that time.
  task->registration = {tracker, featureData, copies, tracker->levelCount, from, to, *start, *trackedBase, *outputBase};
  return copies ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_Panorama4MTTask_initSGAddImageResult(tvk_Panorama4MTTask* task, int32_t from, int32_t to,
                                                    const tvk_Mvec8Real* motion) {
  task->kind = kRegistrationResult;
  task->registered = {from, to, *motion};
  return TVK_OK;
}

tvk_Result tvk_Panorama4MTTask_initSolveMILsmTask(tvk_Panorama4MTTask* task, const tvk_MILsm* solver, int32_t width,
                                                  int32_t height, double angleOfView, int32_t shrinkRatio,
                                                  int32_t* spinWord, int32_t generation) {
  // The kind is set before the solver is built, so that destruction also reaches a solver whose
  // copy failed.
  task->kind = kSolveTask;
  task->solve = {{}, width, height, shrinkRatio, generation, angleOfView, spinWord};
  const tvk_Result result = tvk_construct_MILsm(&task->solve.solver, task->env);
  return result | tvk_MILsm_copy(&task->solve.solver, solver);
}

tvk_Result tvk_Panorama4MTTask_initSolveMILsmResult(tvk_Panorama4MTTask* task, const tvk_MILsm* solver, int32_t width,
                                                    int32_t height, double angleOfView, int32_t shrinkRatio,
                                                    int32_t generation) {
  task->kind = kSolveResult;
  // The count stays 0 until the array is known to exist.
  task->solved = {0, generation, allocate<tvk_Mvec8Real>(task->env, solver->imageNum)};
  if (!task->solved.motions) return TVK_OUT_OF_MEMORY;

  task->solved.count = solver->imageNum;
  tvk_Result result = TVK_OK;
  for (int32_t image = 0; image < solver->imageNum; ++image) {
    // A failure does not end the loop: if image 1 of 3 fails, image 2 is still converted and the
    // result keeps the failure bits.
    result |= solvedMotion(task->solved.motions[image], *solver, image, {width, height, angleOfView}, shrinkRatio);
  }
  return result;
}

tvk_Result tvk_Panorama4MTTask_initStitchTask(tvk_Panorama4MTTask* task, tvk_Panorama4Stitcher* stitcher,
                                              const tvk_Image* image, const tvk_Mvec8Real* motion) {
  task->kind = kStitchTask;
  task->stitch = {stitcher, image, *motion};
  return TVK_OK;
}

tvk_Result tvk_Panorama4MTTask_initStitchResult(tvk_Panorama4MTTask* task) {
  task->kind = kStitchResult;
  return TVK_OK;
}

tvk_Result tvk_Panorama4MTTask_initRedrawTask(tvk_Panorama4MTTask* task, tvk_Panorama4Stitcher* stitcher, int32_t count,
                                              const tvk_Image* const* images, const tvk_Mvec8Real* motions,
                                              int32_t number, int32_t* currentNumber) {
  task->kind = kRedrawTask;
  // Resets the payload before the copies fill it. The ids and erase flags stay null for this kind.
  // The number is fixed now, whereas the current number is kept as a pointer and can change while
  // the task waits.
  task->redraw = {.stitcher = stitcher, .number = number, .currentNumber = currentNumber};
  return commitCount(task->redraw, count, copyFrames(*task, images, motions, count));
}

tvk_Result tvk_Panorama4MTTask_initRedrawResult(tvk_Panorama4MTTask* task) {
  task->kind = kRedrawResult;
  return TVK_OK;
}

tvk_Result tvk_Panorama4MTTask_initRedrawWithEraseTask(tvk_Panorama4MTTask* task, tvk_Panorama4Stitcher* stitcher,
                                                       int32_t count, const int32_t* ids,
                                                       const tvk_Image* const* images, const tvk_Mvec8Real* motions,
                                                       const int32_t* eraseFlags, int32_t number,
                                                       int32_t* currentNumber, int32_t orderSeed) {
  task->kind = kRedrawWithEraseTask;
  task->redraw = {.stitcher = stitcher, .number = number, .currentNumber = currentNumber, .orderSeed = orderSeed};
  // Copies in the order images, motions, ids, flags and stops at the first failure. If the ids
  // fail, the first two arrays are held, the flags are null and the count is still 0; destruction
  // releases what is there.
  return commitCount(task->redraw, count,
                     copyFrames(*task, images, motions, count) && copyFlags(*task, ids, eraseFlags, count));
}

tvk_Result tvk_Panorama4MTTask_initRedrawWithEraseResult(tvk_Panorama4MTTask* task, int32_t count, const int32_t* ids,
                                                         const int32_t* eraseFlags, int32_t orderSeed) {
  task->kind = kRedrawWithEraseResult;
  task->redraw = {.orderSeed = orderSeed};
  // The result owns its own ids and flags, so it can outlive the task they came from.
  return commitCount(task->redraw, count, copyFlags(*task, ids, eraseFlags, count));
}
