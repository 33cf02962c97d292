// The joint solve of the key-image tracker. A capture only collects the pairs; they are solved when the controller's
// worker has registered another pair, or in a perturbation.
#include <algorithm>

#include "foundation/threads/blocking_queue.h"
#include "motion/motion_conversion.h"
#include "motion/tracker/feature_data.h"
#include "panorama/engine/key_images.h"
#include "panorama/engine/worker_task.h"

using namespace tvk;

namespace {

// The solver works in the pixels of the preview tracker's reduced frame, so motions given in frame
// pixels are rescaled first. The motion is passed by value and the caller's stays as it is.
tvk_Mvec8Real inTrackerPixels(const tvk_Panorama4EngineV1& tracker, tvk_Mvec8Real motion) {
  tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, tracker.previewTracker.shrinkRatio, true);
  return motion;
}

tvk_Result seedSolver(tvk_Panorama4EngineV1& tracker, int32_t image, const tvk_Mvec8Real& motion) {
  const tvk_Mvec8Real shrunk = inTrackerPixels(tracker, motion);
  return tvk_MILsm_setInitialMvecReal(&tracker.keySolver, &shrunk, image);
}

// Does nothing while the solver has a place for each key, which is also so when a perturbation has
// added places after the keys. When it must grow, it seeds the keys from 1 upward again, not just
// the new one, and stops at the first failure. Key 0 gets no seed here.
tvk_Result makeRoomForKeys(tvk_Panorama4EngineV1& tracker) {
  const auto keys = keyMotions(tracker);
  if (std::ssize(keys) <= tracker.keySolver.imageNum) return TVK_OK;
  tvk_Result result = tvk_MILsm_changeImageNum(&tracker.keySolver, tracker.keyMotions.count);
  for (int32_t key = 1; key < std::ssize(keys) && result == TVK_OK; ++key) result = seedSolver(tracker, key, keys[key]);
  return result;
}

int32_t toQ15(double value) { return truncateToInt32(kQ15One * value); }

// A grid over a third of the frame's width and height, in the middle of what the two images share.
tvk_Result addCorrespondences(tvk_Panorama4EngineV1& tracker, const ImagePair& pair, double weight) {
  // The grid reaches a sixth of the side either way from its middle in steps of a thirty-sixth,
  // which is twelve steps per axis or about 144 points for a pair. Rounding in the sums can let in
  // one more step.
  constexpr double kReachesPerSide = 6;
  constexpr double kStepsPerSide = 36;
  const tvk_Mvec8Real motion = inTrackerPixels(tracker, pair.motion);
  const double width = tracker.param->width;
  const double height = tracker.param->height;
  const double shrink = tracker.previewTracker.shrinkRatio;

  const tvk_PointReal centre = {width / (2 * shrink), height / (2 * shrink)};
  // The inverse motion brings the centre of the other image into the first one, and the grid is
  // laid around the point halfway between the two centres. For a width of 1920 and a shrink ratio
  // of 4, the centre is at x = 240. If the other centre falls at 340, the middle is 290 and the
  // samples run from 210 to just under 370.
  const tvk_PointReal otherCentre = mapPoint(inverse(motion), centre.x, centre.y);
  const tvk_PointReal middle = {(centre.x + otherCentre.x) * 0.5, (centre.y + otherCentre.y) * 0.5};
  const tvk_PointReal reach = {width / (kReachesPerSide * shrink), height / (kReachesPerSide * shrink)};

  tvk_Result result = TVK_OK;
  // The sample points are the sums of these steps, rounding included; a counted loop would move them.
  // NOLINTNEXTLINE(cert-flp30-c, clang-analyzer-security.FloatLoopCounter)
  for (double y = -reach.y; y < reach.y; y += height / (kStepsPerSide * shrink)) {
    // NOLINTNEXTLINE(cert-flp30-c, clang-analyzer-security.FloatLoopCounter)
    for (double x = -reach.x; x < reach.x; x += width / (kStepsPerSide * shrink)) {
      const tvk_PointReal from = {middle.x + x, middle.y + y};
      const tvk_PointReal to = mapPoint(motion, from.x, from.y);
      result |= tvk_MILsm_addF32(&tracker.keySolver, pair.from, toQ15(from.x), toQ15(from.y), pair.to, toQ15(to.x),
                                 toQ15(to.y), toQ15(weight));
    }
  }
  return result;
}

// The order of the two images does not matter: a pending pair from 3 to 5 is found for 5 and 3
// too. A pair that is not pending is ignored.
void forgetPendingPair(tvk_Panorama4EngineV1& tracker, int32_t a, int32_t b) {
  const auto pending = elements<ImagePair>(tracker.pendingPairs);
  const auto found = std::find_if(pending.begin(), pending.end(), [&](const ImagePair& pair) {
    return std::minmax(pair.from, pair.to) == std::minmax(a, b);
  });
  if (found != pending.end()) tvk_ArrayList_erase(&tracker.pendingPairs, static_cast<int32_t>(found - pending.begin()));
}

tvk_Result postSolve(tvk_Panorama4EngineV1& tracker) {
  const tvk_Panorama4EngineParam& param = *tracker.param;
  tvk_Panorama4MTTask* task = newTask(tracker.env);
  if (!task) return TVK_OUT_OF_MEMORY;
  tvk_Result result = tvk_Panorama4MTTask_initSolveMILsmTask(
      task, &tracker.keySolver, param.width, param.height, tracker.previewTracker.angleOfView,
      tracker.previewTracker.shrinkRatio, &tracker.solverSpinWord, param.solveGeneration);
  // A successful put hands the task to the queue. Until then it belongs to this function, which
  // deletes it on failure, and only a task that was queued counts as a pending solve.
  if (result == TVK_OK && !tvk_LinkedBlockingQueue_put(param.taskQueue, task)) result = TVK_BAD_STATE;
  if (result != TVK_OK) return result | deleteTask(task);
  ++tracker.pendingSolves;
  return TVK_OK;
}

// A key that was taken after a solve was posted follows the earlier key that it was paired with.
tvk_Result followEarlierKey(tvk_Panorama4EngineV1& tracker, int32_t key) {
  const auto keys = elements<tvk_Mvec8Real>(tracker.keyMotions);
  for (const ImagePair& pair : elements<ImagePair>(tracker.pairs)) {
    // Takes the first pair in which this key is the higher number, so the other image is an
    // earlier key whose motion is already settled. The motion leads from pair.from to pair.to,
    // hence the inverse when this key is the from side. A key without such a pair keeps its
    // motion.
    if (std::max(pair.from, pair.to) != key) continue;
    keys[key] = normalized(pair.to == key ? product(pair.motion, keys[pair.from])
                                          : product(inverse(pair.motion), keys[pair.to]));
    return cameraOf(tracker).fillAngles(keys[key]);
  }
  return TVK_OK;
}

// The pair comes with a predicted motion, which starts the tracker and is then replaced by the
// measured one. A frame that cannot be matched well enough is no error: the function returns
// TVK_OK without adding a constraint, and the perturbation goes on with the other keys.
tvk_Result registerAgainstKey(tvk_Panorama4EngineV1& tracker, const tvk_Image& image, ImagePair pair) {
  tvk_BlockTracker& registration = tracker.registrationTracker;
  tvk_Result result = tvk_BlockTracker_loadFeatData(&registration, elements<void*>(tracker.keyFeatures)[pair.from]);
  result |= tvk_BlockTracker_setState(&registration, nullptr, &pair.motion);
  result |= tvk_BlockTracker_addImage(&registration, &image);
  if (result != TVK_OK || reportsFailure(registration)) return result;
  if (registration.levelStats[0].meanScore < tracker.param->minTrackingScore) return TVK_OK;

  result = tvk_BlockTracker_outputMvecReal(&registration, &pair.motion);
  return result | addPairConstraint(tracker, pair);
}

}  // namespace

tvk_Result tvk::addPairConstraint(tvk_Panorama4EngineV1& tracker, const ImagePair& pair) {
  // Either count can be ahead. Just after a key was taken the list is longer than the solver,
  // while in a perturbation the solver is longer: with 5 keys and 3 extra images, numbers up to 7
  // are valid.
  const int32_t imageCount = std::max(tracker.keyMotions.count, tracker.keySolver.imageNum);
  const auto [lower, higher] = std::minmax(pair.from, pair.to);
  if (lower < 0 || lower == higher || higher >= imageCount) return TVK_BAD_ARGUMENT;

  if (const tvk_Result result = tvk_MILsm_copy(&tracker.keySolverBackup, &tracker.keySolver)) return result;
  if (const tvk_Result result = tvk_ArrayList_add(&tracker.pairs, &pair)) return result;
  // Growing the solver can fail after the pair was listed, so the pair is taken off again to keep
  // the list in step with the constraints.
  if (const tvk_Result result = makeRoomForKeys(tracker)) {
    tvk_ArrayList_erase(&tracker.pairs, tracker.pairs.count - 1);
    return result;
  }
  const double weight = tracker.options & kWeighPairsByOverlap ? cameraOf(tracker).overlap(pair.motion) : 1.0;
  return addCorrespondences(tracker, pair, weight);
}

tvk_Result tvk_Panorama4EngineV1_acceptSGAddImageResult(tvk_Panorama4EngineV1* tracker,
                                                        const tvk_Panorama4RegistrationResult* registration) {
  if (!isTracking(*tracker)) return TVK_BAD_STATE;
  const auto& [from, to, motion] = *registration;
  forgetPendingPair(*tracker, from, to);
  // A motion of nothing but zeros carries no measurement. The pair is still struck from the
  // pending ones and a solve is still posted, but the solver gets no constraint from it.
  if (std::any_of(std::begin(motion.m), std::end(motion.m), [](double entry) { return entry != 0; })) {
    if (const tvk_Result result = addPairConstraint(*tracker, {from, to, motion})) return result;
  }
  return postSolve(*tracker);
}

tvk_Result tvk_Panorama4EngineV1_acceptSolveMiLsmResult(tvk_Panorama4EngineV1* tracker,
                                                        const tvk_Panorama4SolveResult* solution) {
  // Counts down even when the solution is then ignored, to match the increment in postSolve.
  --tracker->pendingSolves;
  const auto keys = elements<tvk_Mvec8Real>(tracker->keyMotions);
  const int32_t solvedCount = std::min(solution->count, tracker->keyMotions.count);
  // Each accepted solution raises the generation, so solutions of tasks posted before that are
  // stale. If two solves were posted at generation 4, accepting the first makes it 5 and the
  // second is dropped.
  if (solvedCount < 1 || solution->generation < tracker->param->solveGeneration) return TVK_OK;

  std::copy_n(solution->motions, solvedCount, keys.begin());
  tvk_Result result = TVK_OK;
  // Must go upward, since a key may follow one that was itself placed in this loop. With three
  // solved keys, key 3 is placed from a solved one before key 4 can be placed from key 3.
  for (int32_t key = solvedCount; key < std::ssize(keys); ++key) result |= followEarlierKey(*tracker, key);

  // The current frame moves with its reference.
  const tvk_Mvec8Real& solvedReference = keys[tracker->reference];
  // Carries whatever separates referenceMotion from referenceAsTaken over to the solved motion, so
  // the old referenceAsTaken is needed here and is replaced only afterwards. fromReference stays,
  // and currentMotion therefore follows.
  tracker->referenceMotion =
      product(motionBetween(tracker->referenceAsTaken, tracker->referenceMotion), solvedReference);
  tracker->referenceAsTaken = solvedReference;
  ++tracker->param->solveGeneration;
  return result | cameraOf(*tracker).fillAngles(tracker->referenceMotion);
}

tvk_Result tvk_Panorama4EngineV1_perturbStart(tvk_Panorama4EngineV1* tracker, int32_t, int32_t, double, int32_t count) {
  // The second test keeps the sum from overflowing. The extra images come after the keys: with 5
  // keys and a count of 3, they are images 5 to 7 of the solver.
  if (count < 0 || count > INT32_MAX - tracker->keyMotions.count) return TVK_BAD_ARGUMENT;
  return tvk_MILsm_changeImageNum(&tracker->keySolver, tracker->keyMotions.count + count);
}

tvk_Result tvk_Panorama4EngineV1_perturbAddImage(tvk_Panorama4EngineV1* tracker, const tvk_Image* image,
                                                 const tvk_Mvec8Real* motion, int32_t index) {
  if (!isTracking(*tracker)) return TVK_BAD_STATE;
  const int32_t keyCount = tracker->keyMotions.count;
  if (!image || index < 0 || index >= tracker->keySolver.imageNum - keyCount) return TVK_BAD_ARGUMENT;

  tvk_Result result = seedSolver(*tracker, keyCount + index, *motion);
  for (int32_t key = 0; key < keyCount; ++key) {
    const tvk_Mvec8Real toKey = motionBetween(*motion, keyMotions(*tracker)[key]);
    if (cameraOf(*tracker).overlap(toKey) > tracker->registrationOverlap) {
      // toKey leads from the new image to the key, while the pair is listed from the key to the
      // new image, so its motion is the inverse.
      result |= registerAgainstKey(*tracker, *image, {key, keyCount + index, inverse(toKey)});
    }
  }
  return result;
}

// Solves and writes the motions of the extra images only, with the first one after the keys at
// motions[0]. The caller's array needs an entry for each image beyond the keys. If the solve
// fails, nothing is written.
tvk_Result tvk_Panorama4EngineV1_perturbEnd(tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motions) {
  tvk_Result result = tvk_MILsm_solve(&tracker->keySolver);
  if (result != TVK_OK) return result;
  const int32_t keyCount = tracker->keyMotions.count;
  for (int32_t image = keyCount; image < tracker->keySolver.imageNum; ++image) {
    result |= solvedMotion(motions[image - keyCount], tracker->keySolver, image, cameraOf(*tracker),
                           tracker->previewTracker.shrinkRatio);
  }
  return result;
}
