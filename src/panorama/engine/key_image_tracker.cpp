/*
 * Builds, resets and takes down the key-image tracker, and answers queries about its motions,
 * velocities and guide targets. Construction comes first, then init binds a parameter block and
 * starts an empty panorama; end frees the working data, memClear also the motions, and destruct
 * everything. Each of these steps builds on the one below it: destruct and init call memClear,
 * which calls end. They carry on after most failures and combine the results, so that one failing
 * part does not keep the others from being cleaned up. The queries read the key motions and the
 * current place, and leave both unchanged.
 */
#include "panorama/engine/key_image_tracker.h"

#include "panorama/engine/key_images.h"

using namespace tvk;

namespace {

constexpr int32_t kTrackerPixels = 76800;
constexpr int32_t kMinTrackingScore = 1000;
constexpr int32_t kRegistrationMinScore = 3276;
constexpr double kRegistrationOverlap = 0.15;
constexpr double kKeyDistance = 0.04;  // about 0.2 radians
constexpr double kSwitchRatio = 0.81;  // nine tenths of the way
constexpr int32_t kGuideStoreSlot = 2;

// memClear and destruct both go through this array, so a list added to the tracker belongs here as
// well as in the constructor. Clearing keyFeatures drops only the pointers; the features must have
// been released before.
std::array<tvk_ArrayList*, 6> listsOf(tvk_Panorama4EngineV1& tracker) {
  return {&tracker.keyMotions, &tracker.keyFeatures, &tracker.keyRecords,
          &tracker.pairs,      &tracker.sensorPairs, &tracker.pendingPairs};
}

tvk_Result initTrackers(tvk_Panorama4EngineV1& tracker) {
  const tvk_Panorama4EngineParam& param = *tracker.param;
  tracker.previewTracker.reportFailure = false;
  tracker.previewTracker.bandPassCoarse = false;
  tracker.registrationTracker.coarseMode = kCoarseSkipped;
  tracker.registrationTracker.coarseReference = false;
  tvk_Result result = initRotationTracker(tracker.previewTracker, param, kTrackerPixels, kMinTrackingScore);
  result |= initRotationTracker(tracker.registrationTracker, param, kTrackerPixels, tracker.registrationMinScore);
  // The solver setup divides by the preview tracker's shrinkRatio, so it waits until both trackers
  // are initialised.
  if (result != TVK_OK) return result;

  const int32_t shrink = tracker.previewTracker.shrinkRatio;
  if (result = tvk_MILsm_init(&tracker.keySolver, kSolverRotation, 2); result != TVK_OK) return result;
  // The solver works on the tracker's reduced images: at a shrinkRatio of 4, a width of 1920
  // becomes 480. The angle of view stays the same, since shrinking does not change it.
  return tvk_MILsm_setCameraParam(&tracker.keySolver, param.width / shrink, param.height / shrink, param.angleOfView);
}

}  // namespace

// The assignment zeroes every field that it does not name. The constructors are joined with a
// plain |, which does not stop at a failure, so each part is constructed in any case; their order
// is not fixed, and none may depend on another.
tvk_Result tvk_construct_Panorama4EngineV1(tvk_Panorama4EngineV1* tracker, tvk_Environment* env) {
  *tracker = {.stayDistance = kKeyDistance,
              .switchRatio = kSwitchRatio,
              .registrationOverlap = kRegistrationOverlap,
              .registrationMinScore = kRegistrationMinScore,
              .options = kWeighPairsByOverlap,
              .sensorVelocityLimit = kQ15One,
              .env = env};
  return tvk_construct_BlockTracker(&tracker->previewTracker, env) |
         tvk_construct_BlockTracker(&tracker->registrationTracker, env) |
         tvk_construct_MILsm(&tracker->keySolver, env) | tvk_construct_MILsm(&tracker->keySolverBackup, env) |
         tvk_construct_ArrayList(&tracker->keyMotions, env, sizeof(tvk_Mvec8Real)) |
         tvk_construct_ArrayList(&tracker->keyFeatures, env, sizeof(void*)) |
         tvk_construct_ArrayList(&tracker->keyRecords, env, sizeof(tvk_Mvec8Real)) |
         tvk_construct_ArrayList(&tracker->pairs, env, sizeof(ImagePair)) |
         tvk_construct_ArrayList(&tracker->sensorPairs, env, sizeof(SensorPair)) |
         tvk_construct_ArrayList(&tracker->pendingPairs, env, sizeof(ImagePair));
}

// The block of the last init must still exist, as the guide sphere frees its arrays through it.
// Afterwards even the environment is gone from the tracker, so it has to be constructed again
// before use.
tvk_Result tvk_destruct_Panorama4EngineV1(tvk_Panorama4EngineV1* tracker) {
  tvk_Result result = tvk_Panorama4EngineV1_memClear(tracker);
  for (tvk_ArrayList* list : listsOf(*tracker)) result |= tvk_destruct_ArrayList(list);
  result |=
      tvk_destruct_BlockTracker(&tracker->previewTracker) | tvk_destruct_BlockTracker(&tracker->registrationTracker);
  result |= tvk_destruct_MILsm(&tracker->keySolver) | tvk_destruct_MILsm(&tracker->keySolverBackup);
  *tracker = {};
  return result;
}

tvk_Result tvk_Panorama4EngineV1_init(tvk_Panorama4EngineV1* tracker, tvk_Panorama4EngineParam* param) {
  // Runs before the block is bound and reset, because it frees the guide arrays through the block
  // of the previous run, which may be this same one.
  tvk_Result result = tvk_Panorama4EngineV1_memClear(tracker);
  tracker->param = param;
  resetParameters(*param, kMinTrackingScore, kKeyDistance);
  setOption(*param, kSensorVelocity, false);
  tracker->sensors.reset(*param);

  tracker->fromReference = tracker->referenceAsTaken = tracker->referenceMotion = kIdentityMotion;
  tracker->previousMotion = tracker->chainedMotion = tracker->guideCaptureOffset = kIdentityMotion;
  tracker->reference = tracker->frameCount = tracker->pendingSolves = 0;
  // These three return to their defaults with each init, while registrationMinScore, options and
  // sensorVelocityLimit keep what they had.
  tracker->stayDistance = kKeyDistance;
  tracker->switchRatio = kSwitchRatio;
  tracker->registrationOverlap = kRegistrationOverlap;
  tracker->imageVelocity = tracker->sensorVelocity = {};
  tracker->guideStoreSlot = kGuideStoreSlot;

  result |= initTrackers(*tracker);
  // Runs even if the trackers failed. There is no undo log, so guide captures of this tracker
  // cannot be taken back.
  return result | tracker->guideSphere.init(kKeyImageGuideStyle, *param, nullptr, tracker->env);
}

tvk_Result tvk_Panorama4EngineV1_memClear(tvk_Panorama4EngineV1* tracker) {
  // Must come before the lists are cleared: it releases the features that keyFeatures points to.
  tvk_Result result = tvk_Panorama4EngineV1_end(tracker);
  for (tvk_ArrayList* list : listsOf(*tracker)) result |= tvk_ArrayList_clear(list);
  tracker->guideSphere.memClear();
  return result;
}

// The key motions and records stay, so getMotion can still resolve an id afterwards. A second call
// finds keyFeatures empty and releases no feature twice.
tvk_Result tvk_Panorama4EngineV1_end(tvk_Panorama4EngineV1* tracker) {
  for (void*& features : elements<void*>(tracker->keyFeatures)) release(tracker->env, features);
  return tvk_ArrayList_clear(&tracker->keyFeatures) | tvk_BlockTracker_memClear(&tracker->previewTracker) |
         tvk_BlockTracker_memClear(&tracker->registrationTracker) | tvk_MILsm_memClear(&tracker->keySolver) |
         tvk_MILsm_memClear(&tracker->keySolverBackup);
}

tvk_Result tvk_Panorama4EngineV1_outputMvec(const tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motion) {
  *motion = currentMotion(*tracker);
  return TVK_OK;
}

// The place is stored relative to the reference key rather than to the origin. If a solve later
// moves that key, getMotion puts the frame on the key's new motion, and the frame moves with it.
tvk_Result tvk_Panorama4EngineV1_getCurMotionId(const tvk_Panorama4EngineV1* tracker, tvk_Panorama4MotionId* id) {
  const auto keys = keyMotions(*tracker);
  if (keys.empty()) return TVK_FAILURE;
  id->reference = tracker->reference;
  id->relative = relativeToKey(currentMotion(*tracker), keys[tracker->reference]);
  id->chained = tracker->chainedMotion;
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV1_getMotion(const tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motion,
                                           const tvk_Panorama4MotionId* id) {
  const auto keys = keyMotions(*tracker);
  // With three keys the valid references are 0 to 2. For others, as when no key exists, the caller
  // gets the identity along with the failure.
  const bool known = id->reference >= 0 && id->reference < std::ssize(keys);
  *motion = known ? placedOnKey(id->relative, keys[id->reference]) : kIdentityMotion;
  return known ? TVK_OK : TVK_FAILURE;
}

tvk_Result tvk_Panorama4EngineV1_getVelocity(const tvk_Panorama4EngineV1* tracker, int32_t* velocity) {
  *velocity = tracker->imageVelocity.sum();
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV1_getSensorVelocity(const tvk_Panorama4EngineV1* tracker, int32_t* velocity) {
  *velocity = tracker->sensorVelocity.sum();
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV1_getGuideRotationMatrix(const tvk_Panorama4EngineV1* tracker, int32_t* count,
                                                        double (*rotations)[9], int32_t capacity) {
  *count = tracker->guideSphere.copyAlignedTargets(rotations, capacity);
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV1_outputSensorMvec(const tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motion,
                                                  int32_t slot, int32_t origin) {
  return tracker->sensors.output(*tracker->param, *motion, slot, origin);
}

tvk_Result tvk_Panorama4EngineV1_setSensorRotationMatrix(tvk_Panorama4EngineV1* tracker, const double rotation[9],
                                                         int32_t slot) {
  return tracker->sensors.deliver(*tracker->param, rotation, slot);
}

tvk_Result tvk_Panorama4EngineV1_getBlockTracker(tvk_Panorama4EngineV1* tracker, tvk_BlockTracker** previewTracker) {
  *previewTracker = &tracker->previewTracker;
  return TVK_OK;
}
