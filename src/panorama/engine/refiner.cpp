// The refiner's object, its worker thread and the operations of its owner's thread.
#include <atomic>

#include "foundation/memory/scope_exit.h"
#include "foundation/threads/spin.h"
#include "panorama/engine/refiner_internal.h"

using namespace tvk;

namespace {

constexpr int32_t kTrackerPixels = 76800;
// 4096 of 32768 is an eighth of that side.
constexpr int32_t kTrackerCoarseRange = 4096;  // Q15 of the coarsest level's shorter side
constexpr int32_t kRegistrationSlot = 1;
// One below the first number, so that adding 1 to the counter numbers the first image 0.
constexpr int32_t kNoImage = -1;

// Clearing and destruction both go through these lists, so a list added to the refiner belongs
// here as well as in the constructor.
std::array<tvk_ArrayList*, 5> listsOf(tvk_Panorama4Engine2& refiner) {
  return {&refiner.snapshots, &refiner.refinedMotions, &refiner.images, &refiner.pairs, &refiner.lastSolveMotions};
}

uint32_t stateOf(tvk_Panorama4Engine2& refiner) { return std::atomic_ref(refiner.state).load(); }
// The owner and the worker each change bits of the same word. The atomic or, like the and in
// clearState, leaves the other thread's bits alone, which a separate load and store would not.
void setState(tvk_Panorama4Engine2& refiner, uint32_t bits) { std::atomic_ref(refiner.state).fetch_or(bits); }
void clearState(tvk_Panorama4Engine2& refiner, uint32_t bits) { std::atomic_ref(refiner.state).fetch_and(~bits); }

void deleteJob(tvk_Environment* env, tvk_Panorama4Engine2Job* job) {
  releaseImage(job->image);
  release(env, job);
}

// A job with the rotations as they stand now.
tvk_Panorama4Engine2Job* newJob(tvk_Panorama4Engine2& refiner, RefinerJobKind kind, int32_t number) {
  auto* job = allocate<tvk_Panorama4Engine2Job>(refiner.env);
  if (!job) return nullptr;
  job->kind = kind;
  // Done for undo jobs too, which carry no picture, so that deleteJob can release the image of
  // either kind.
  tvk_construct_Image(&job->image, refiner.env);
  job->number = number;
  // The job takes copies, so the owner can go on delivering rotations while the worker reads those
  // that belong to this image.
  std::copy(std::begin(refiner.slotStamps), std::end(refiner.slotStamps), job->slotStamps);
  job->slotMotions = refiner.slotMotions;
  return job;
}

void runJob(tvk_Panorama4Engine2& refiner, const tvk_Panorama4Engine2Job& job) {
  const tvk_Result result = job.kind == kRegisterJob ? registerImage(refiner, job) : undoImage(refiner, job.number);
  // The owner is not waiting for the result, so a shortage is noted and stays until the next init.
  // Other failures are dropped here.
  if (ranShortOfMemory(result)) refiner.workerShortage = TVK_OUT_OF_MEMORY;
}

// Runs the jobs in the order they were posted. A stop request lets the pending ones run first.
tvk_Result workerMain(void* argument) {
  auto& refiner = *static_cast<tvk_Panorama4Engine2*>(argument);
  setState(refiner, kRefinerWorkerRunning);
  while (stateOf(refiner) & kRefinerMayRun) {
    // The wait is limited, so that a worker with an empty queue still comes round to see a stop
    // request.
    if (auto* job = static_cast<tvk_Panorama4Engine2Job*>(
            tvk_LinkedBlockingQueue_pollMillis(&refiner.jobs, refiner.pollMillis))) {
      runJob(refiner, *job);
      deleteJob(refiner.env, job);
    }
    if ((stateOf(refiner) & kRefinerStopRequested) && tvk_LinkedBlockingQueue_size(&refiner.jobs) == 0) break;
  }
  clearState(refiner, kRefinerWorkerRunning);
  return TVK_OK;
}

tvk_Result addSnapshot(tvk_Panorama4Engine2& refiner) {
  // The worker may be reading the list at this moment.
  const SpinGuard guard(refiner.snapshotLock);
  return tvk_ArrayList_add(&refiner.snapshots, &refiner.slotMotions);
}

void dropNewestSnapshot(tvk_Panorama4Engine2& refiner) {
  const SpinGuard guard(refiner.snapshotLock);
  tvk_ArrayList_erase(&refiner.snapshots, refiner.snapshots.count - 1);
}

// A job posted after a stop request might find no worker to take it.
bool acceptsJobs(const tvk_Panorama4Engine2& refiner) {
  return refiner.workerStarted && !(std::atomic_ref(refiner.state).load() & kRefinerStopRequested);
}

}  // namespace

namespace tvk {

// Blocks until the pending jobs are done. A second call finds no started worker and returns at
// once, which lets memClear run after the worker was already joined. The stop bit stays set, so
// frames are refused until the next init.
tvk_Result stopWorker(tvk_Panorama4Engine2& refiner) {
  setState(refiner, kRefinerStopRequested);
  if (!refiner.workerStarted) return TVK_OK;
  const tvk_Result result = tvk_Thread_join(&refiner.worker);
  refiner.workerStarted = false;
  return result;
}

void releaseImageRecord(tvk_Environment* env, tvk_Panorama4Engine2Image& image) {
  // An image that was not registered has no levels. The record itself stays in its list, so the
  // caller has to clear the list afterwards.
  if (image.levels) {
    for (int32_t level = 0; level < image.levelCount; ++level) releaseImage(image.levels[level]);
    release(env, image.levels);
  }
  release(env, image.features);
}

}  // namespace tvk

tvk_Result tvk_construct_Panorama4Engine2(tvk_Panorama4Engine2* refiner, tvk_Environment* env) {
  *refiner = {};
  refiner->env = env;
  tvk_BlockTracker& tracker = refiner->tracker;
  tvk_Result result = tvk_construct_BlockTracker(&tracker, env);
  tuneRotationTracker(tracker, kTrackerPixels);
  // Set after the general tuning, so that these values are the ones that stand.
  tracker.coarseMode = kCoarseSearched;
  tracker.blockType = kScoredMatchedBlock;
  tracker.coarseReference = false;
  tracker.coarseRange = kTrackerCoarseRange;

  refiner->registrationSlot = kRegistrationSlot;
  result |= tvk_construct_ArrayList(&refiner->snapshots, env, sizeof(SlotMotions)) |
            tvk_construct_ArrayList(&refiner->refinedMotions, env, sizeof(tvk_Mvec8Real)) |
            tvk_construct_ArrayList(&refiner->images, env, sizeof(tvk_Panorama4Engine2Image)) |
            tvk_construct_ArrayList(&refiner->pairs, env, sizeof(tvk_Panorama4Engine2Pair)) |
            tvk_construct_ArrayList(&refiner->lastSolveMotions, env, sizeof(tvk_Mvec8Real));
  result |= tvk_construct_Thread(&refiner->worker, env) | tvk_construct_LinkedBlockingQueue(&refiner->jobs, env);
  result |= tvk_LinkedBlockingQueue_init(&refiner->jobs, kRefinerQueueCapacity);
  refiner->pollMillis = kRefinerPollMillis;
  refiner->referenceRotation = kNoRotation;
  refiner->imageCounter = kNoImage;
  return result;
}

tvk_Result tvk_destruct_Panorama4Engine2(tvk_Panorama4Engine2* refiner) {
  // Has to come first: it joins the worker, which uses all of these members, and frees the memory
  // that the image records own while the lists still hold them.
  tvk_Result result = tvk_Panorama4Engine2_memClear(refiner);
  for (tvk_ArrayList* list : listsOf(*refiner)) result |= tvk_destruct_ArrayList(list);
  result |= tvk_destruct_BlockTracker(&refiner->tracker) | tvk_destruct_Thread(&refiner->worker) |
            tvk_destruct_LinkedBlockingQueue(&refiner->jobs);
  *refiner = {};
  return result;
}

tvk_Result tvk_Panorama4Engine2_init(tvk_Panorama4Engine2* refiner, int32_t width, int32_t height, double angleOfView) {
  // The old worker must be gone before the fields below change under it.
  tvk_Result result = tvk_Panorama4Engine2_memClear(refiner);
  refiner->width = width;
  refiner->height = height;
  refiner->angleOfView = angleOfView;
  refiner->tracker.angleOfView = angleOfView;
  result |= tvk_BlockTracker_init(&refiner->tracker, width, height);

  refiner->imageCounter = kNoImage;
  refiner->estimateSum = refiner->estimateCount = 0;
  std::fill(std::begin(refiner->slotStamps), std::end(refiner->slotStamps), kNoImage);
  refiner->slotMotions.fill(kIdentityMotion);
  refiner->refined = refiner->loopClosed = false;
  refiner->lastSolveAngleOfView = 0;
  refiner->workerShortage = TVK_OK;

  // The queue gets its room at construction; a refiner whose construction ran short gets another chance here.
  if (tvk_LinkedBlockingQueue_getCapacity(&refiner->jobs) <= 0) {
    if (const tvk_Result queued = tvk_LinkedBlockingQueue_init(&refiner->jobs, kRefinerQueueCapacity)) {
      return result | queued;
    }
  }
  // Replaces the whole word, which also drops the stop request left by memClear. It must precede
  // the start of the thread, whose loop ends at once if it does not find this bit.
  std::atomic_ref(refiner->state).store(kRefinerMayRun);
  const tvk_Result started = tvk_Thread_start(&refiner->worker, workerMain, refiner);
  refiner->workerStarted = started == TVK_OK;
  return result | started;
}

tvk_Result tvk_Panorama4Engine2_memClear(tvk_Panorama4Engine2* refiner) {
  tvk_Result result = stopWorker(*refiner);
  // Only a worker that never started leaves jobs behind.
  while (auto* job = static_cast<tvk_Panorama4Engine2Job*>(tvk_LinkedBlockingQueue_poll(&refiner->jobs))) {
    deleteJob(refiner->env, job);
  }
  // The worker owns these records while it runs, so they are released only after the join above,
  // and before the lists that hold them are emptied.
  for (tvk_Panorama4Engine2Image& image : imagesOf(*refiner)) releaseImageRecord(refiner->env, image);
  for (tvk_ArrayList* list : listsOf(*refiner)) result |= tvk_ArrayList_clear(list);
  return result;
}

tvk_Result tvk_Panorama4Engine2_detectMotion(tvk_Panorama4Engine2* refiner, const tvk_Image* image) {
  if (!image || !image->planes[0].data) return TVK_BAD_ARGUMENT;
  if (!acceptsJobs(*refiner)) return TVK_BAD_STATE;
  const int32_t number = refiner->imageCounter + 1;
  tvk_Panorama4Engine2Job* job = newJob(*refiner, kRegisterJob, number);
  if (!job) return TVK_OUT_OF_MEMORY;
  ScopeExit dropJob([&] { deleteJob(refiner->env, job); });

  if (const tvk_Result result = tvk_Image_copy(&job->image, image)) return result;
  // The snapshot goes in before the job, because the worker may take the job as soon as it is
  // queued. Its index equals the image's number, on which getMotion relies. If the job cannot be
  // queued, the snapshot is taken out again.
  if (const tvk_Result result = addSnapshot(*refiner)) return result;
  if (!tvk_LinkedBlockingQueue_put(&refiner->jobs, job)) {
    dropNewestSnapshot(*refiner);
    return TVK_FAILURE;
  }
  // The job is the worker's now and may already have been freed, so it must not be touched from
  // here on.
  dropJob.dismiss();
  refiner->imageCounter = number;
  return TVK_OK;
}

tvk_Result tvk_Panorama4Engine2_undo(tvk_Panorama4Engine2* refiner) {
  if (refiner->imageCounter == kNoImage || !acceptsJobs(*refiner)) return TVK_BAD_STATE;
  // With the counter at 5, this job removes image 5 and the next frame is number 5 again. The two
  // do not clash, since the worker runs the removal before the later registration.
  tvk_Panorama4Engine2Job* job = newJob(*refiner, kUndoJob, refiner->imageCounter);
  if (!job) return TVK_OUT_OF_MEMORY;
  if (!tvk_LinkedBlockingQueue_put(&refiner->jobs, job)) {
    deleteJob(refiner->env, job);
    return TVK_FAILURE;
  }
  // The snapshot goes now, so that the next frame's is its own; the worker removes the rest when it comes to the job.
  dropNewestSnapshot(*refiner);
  --refiner->imageCounter;
  return TVK_OK;
}

tvk_Result tvk_Panorama4Engine2_setSensorRotationMatrix(tvk_Panorama4Engine2* refiner, int32_t slot,
                                                        const double rotation[9]) {
  if (!isSensorSlot(slot) || !rotation) return TVK_BAD_ARGUMENT;
  const FrameCamera camera = cameraOf(*refiner);
  // The given rotation leads from the camera into the world, and the slots hold the inverse of its
  // motion.
  tvk_Mvec8Real toWorld = normalized(inverse(camera.motionOf(toRotation(rotation))));
  const tvk_Result result = camera.fillAngles(toWorld);
  refiner->slotMotions[slot] = toWorld;
  // This is the number detectMotion will give the next frame. With the counter at 4 the stamp is
  // 5; if image 6 is then posted without a new delivery, its job still carries stamp 5, which
  // shows that the slot is out of date.
  refiner->slotStamps[slot] = refiner->imageCounter + 1;
  return result;
}

tvk_Result tvk_Panorama4Engine2_getCurMotionId(const tvk_Panorama4Engine2* refiner, tvk_Panorama4MotionId* id) {
  *id = {};
  id->newestKey = refiner->imageCounter;
  return TVK_OK;
}

tvk_Result tvk_Panorama4Engine2_getMotion(const tvk_Panorama4Engine2* refiner, tvk_Mvec8Real* motion,
                                          const tvk_Panorama4MotionId* id) {
  const int32_t image = id->newestKey;
  *motion = kIdentityMotion;
  // Solved motions take over as soon as there are any, and an image outside their range then fails
  // rather than falling back to the device rotations.
  if (refiner->refinedMotions.count > 0) {
    if (image < 0 || image >= refiner->refinedMotions.count) return TVK_FAILURE;
    *motion = elementAt<tvk_Mvec8Real>(refiner->refinedMotions, image);
    return TVK_OK;
  }
  const int32_t slot = refiner->provisionalSlot;
  if (image < 0 || image >= refiner->snapshots.count || !isSensorSlot(slot)) return TVK_FAILURE;
  // Measured from the first image's rotation in the same slot, so image 0 gets the identity up to
  // rounding. No lock is needed to read here, as the list is changed on the owner's thread, which
  // is also the caller's.
  const auto snapshots = elements<SlotMotions>(refiner->snapshots);
  *motion = normalized(product(snapshots[image][slot], inverse(snapshots[0][slot])));
  return TVK_OK;
}

tvk_Result tvk_Panorama4Engine2_getAOV(const tvk_Panorama4Engine2* refiner, double* angleOfView) {
  *angleOfView = refiner->angleOfView;
  return TVK_OK;
}
