/*
 * Runs the life of one engine variant, from construct through init, frames and end to destruct,
 * and answers queries about its state. init ties the variant to the caller's parameter block and
 * creates the refiner; detectMotion then passes each frame to trackFrame, and end writes the
 * refined angle of view back. Key images are recorded in keyMotions, in the refiner and in
 * undoMarks, and eraseImage takes the newest one out of them together. Calls that read the
 * parameter block need init to have run, as construct leaves that pointer null.
 */
#include "panorama/engine/sensor_tracker.h"

#include <algorithm>
#include <array>

#include "panorama/engine/sensor_tracking.h"

using namespace tvk;

namespace {

constexpr int32_t kTrackerPixels = 19200;
// init gives this both to the parameter block and to the tracker, so the two start with the same
// value.
constexpr int32_t kMinTrackingScore = 1310;
constexpr double kKeyDistance = 0.09;  // about 0.3 radians
constexpr double kLostDistance = 0.9;  // not squared: about 64 degrees
constexpr int32_t kMotionSlot = 0;
constexpr int32_t kHoldOffAfterErase = 15;

std::array<tvk_ArrayList*, 3> listsOf(tvk_Panorama4EngineV2& variant) {
  return {&variant.keyMotions, &variant.undoMarks, &variant.undoLog};
}

// The memory is released even if the destructor reports a failure. Having no refiner counts as
// success, which lets init run this through memClear on a freshly constructed variant.
tvk_Result removeRefiner(tvk_Panorama4EngineV2& variant) {
  if (!variant.refiner) return TVK_OK;
  const tvk_Result result = tvk_destruct_Panorama4Engine2(variant.refiner);
  return result | release(variant.env, variant.refiner);
}

tvk_Result createRefiner(tvk_Panorama4EngineV2& variant) {
  const tvk_Panorama4EngineParam& param = *variant.param;
  variant.refiner = allocate<tvk_Panorama4Engine2>(variant.env);
  if (!variant.refiner) return TVK_OUT_OF_MEMORY;
  tvk_Result result = tvk_construct_Panorama4Engine2(variant.refiner, variant.env);
  result |= tvk_Panorama4Engine2_init(variant.refiner, param.width, param.height, param.angleOfView);
  variant.refiner->provisionalSlot = variant.motionSlot;
  variant.refiner->param = variant.param;
  // Other calls take a non-null refiner as one they can use, so one that failed to construct or
  // init must not stay.
  if (result != TVK_OK) result |= removeRefiner(variant);
  return result;
}

// From a successful init on.
bool isTracking(const tvk_Panorama4EngineV2& variant) { return variant.refiner && variant.tracker.levelCount > 0; }

bool isKey(const tvk_Panorama4EngineV2& variant, int32_t index) {
  return index >= 0 && index < variant.keyMotions.count;
}

}  // namespace

tvk_Result tvk_construct_Panorama4EngineV2(tvk_Panorama4EngineV2* variant, tvk_Environment* env) {
  *variant = {.motionSlot = kMotionSlot, .env = env};
  // The operator is `|` and not `||`, so all four constructors run even if one fails, in no
  // guaranteed order. Their codes are merged into one result.
  return tvk_construct_BlockTracker(&variant->tracker, env) |
         tvk_construct_ArrayList(&variant->keyMotions, env, sizeof(tvk_Mvec8Real)) |
         tvk_construct_ArrayList(&variant->undoMarks, env, sizeof(int32_t)) |
         tvk_construct_ArrayList(&variant->undoLog, env, sizeof(GuideStatusChange));
}

tvk_Result tvk_destruct_Panorama4EngineV2(tvk_Panorama4EngineV2* variant) {
  // This has to come before the struct is zeroed below: releasing the refiner needs both its
  // pointer and `env`.
  tvk_Result result = tvk_Panorama4EngineV2_memClear(variant);
  for (tvk_ArrayList* list : listsOf(*variant)) result |= tvk_destruct_ArrayList(list);
  result |= tvk_destruct_BlockTracker(&variant->tracker);
  *variant = {};
  return result;
}

tvk_Result tvk_Panorama4EngineV2_init(tvk_Panorama4EngineV2* variant, tvk_Panorama4EngineParam* param) {
  // On a second init this removes the old refiner before createRefiner overwrites the pointer, and
  // drops the key motions and undo records of the last panorama.
  tvk_Result result = tvk_Panorama4EngineV2_memClear(variant);
  variant->param = param;
  // The settings below are written after this reset, so theirs are the values that stand.
  resetParameters(*param, kMinTrackingScore, kKeyDistance);
  setOption(*param, kSensorVelocity, true);
  param->lostDistance = kLostDistance;
  param->initialMotion = kIdentityMotion;
  variant->sensors.reset(*param);

  result |= initRotationTracker(variant->tracker, *param, kTrackerPixels, kMinTrackingScore);
  variant->previewMotion = variant->previousMotion = variant->trackerBaseMotion = kIdentityMotion;
  variant->frameCount = 0;
  variant->imageVelocity = variant->sensorVelocity = {};
  std::fill(std::begin(variant->upSum), std::end(variant->upSum), 0.0);
  variant->captureHoldOff = 0;

  // Earlier failures are only collected in `result`, but without a refiner init stops here and the
  // guide sphere is not initialised.
  if (const tvk_Result created = createRefiner(*variant)) return result | created;
  return result | variant->guideSphere.init(kSensorGuideStyle, *param, &variant->undoLog, variant->env);
}

tvk_Result tvk_Panorama4EngineV2_memClear(tvk_Panorama4EngineV2* variant) {
  tvk_Result result = removeRefiner(*variant);
  result |= tvk_BlockTracker_memClear(&variant->tracker);
  for (tvk_ArrayList* list : listsOf(*variant)) result |= tvk_ArrayList_clear(list);
  variant->guideSphere.memClear();
  return result;
}

tvk_Result tvk_Panorama4EngineV2_end(tvk_Panorama4EngineV2* variant) {
  if (!variant->refiner) return TVK_OK;
  tvk_Panorama4Engine2_end(variant->refiner);
  double angleOfView = 0;
  // A failed or zero estimate leaves the old angle of view in place. A good one goes to the
  // parameter block and the tracker together, so that they agree; `sensors` keeps the angle it
  // copied at init.
  if (tvk_Panorama4Engine2_getAOV(variant->refiner, &angleOfView) == TVK_OK && angleOfView > 0) {
    variant->param->angleOfView = variant->tracker.angleOfView = angleOfView;
  }
  variant->param->loopClosed = variant->refiner->loopClosed;
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_detectMotion(tvk_Panorama4EngineV2* variant, const tvk_Image* image) {
  if (!isTracking(*variant)) return TVK_BAD_STATE;
  if (!image) return TVK_BAD_ARGUMENT;
  return trackFrame(*variant, *image);
}

tvk_Result tvk_Panorama4EngineV2_outputMvec(const tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motion) {
  *motion = previewMotion(*variant);
  return TVK_OK;
}

// The id names the first key as reference and the newest key by index: with five keys, 0 and 4.
// `relative` is taken against that first key because getMotion multiplies it back onto the key at
// `reference`.
tvk_Result tvk_Panorama4EngineV2_getCurMotionId(const tvk_Panorama4EngineV2* variant, tvk_Panorama4MotionId* id) {
  if (variant->param->frameResult < kFrameCaptured || variant->keyMotions.count == 0) return TVK_UNSUPPORTED;
  const auto keys = elements<tvk_Mvec8Real>(variant->keyMotions);
  id->reference = 0;
  id->newestKey = variant->keyMotions.count - 1;
  id->relative = relativeToKey(previewMotion(*variant), keys.front());
  return TVK_OK;
}

// The refiner's motion for the id's newest key, with the angles that the sensor gave it.
tvk_Result tvk_Panorama4EngineV2_getMotion(const tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motion,
                                           const tvk_Panorama4MotionId* id) {
  // An id can outlive its key: if newestKey is 3 and eraseImage has left three keys, the valid
  // indices end at 2. The caller then gets the identity along with the failure.
  if (!variant->refiner || !isKey(*variant, id->reference) || !isKey(*variant, id->newestKey)) {
    *motion = kIdentityMotion;
    return TVK_FAILURE;
  }
  const tvk_Mvec8Real& key = elementAt<tvk_Mvec8Real>(variant->keyMotions, id->reference);
  tvk_Mvec8Real refined = kIdentityMotion;
  // If the refiner has no motion to give, the tracked one is rebuilt from the id: first the
  // reference key's motion, then `relative` on top of it.
  if (tvk_Panorama4Engine2_getMotion(variant->refiner, &refined, id) != TVK_OK) {
    refined = product(id->relative, key);
  }
  *motion = normalized(refined);
  // This must follow the assignment above, which overwrites the angles too. The angles are plain
  // sums, not wrapped into a range.
  for (int32_t axis = 0; axis < 3; ++axis) motion->angles[axis] = id->relative.angles[axis] + key.angles[axis];
  return TVK_OK;
}

// Reads none of its arguments and reports success, as do the next call and the three perturb
// calls. perturbEnd therefore leaves the caller's motion as it was.
tvk_Result tvk_Panorama4EngineV2_acceptSGAddImageResult(tvk_Panorama4EngineV2*,
                                                        const tvk_Panorama4RegistrationResult*) {
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_acceptSolveMiLsmResult(tvk_Panorama4EngineV2*, const tvk_Panorama4SolveResult*) {
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_perturbStart(tvk_Panorama4EngineV2*, int32_t, int32_t, double, int32_t) {
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_perturbAddImage(tvk_Panorama4EngineV2*, const tvk_Image*, const tvk_Mvec8Real*,
                                                 int32_t) {
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_perturbEnd(tvk_Panorama4EngineV2*, tvk_Mvec8Real*) { return TVK_OK; }

tvk_Result tvk_Panorama4EngineV2_getVelocity(const tvk_Panorama4EngineV2* variant, int32_t* velocity) {
  *velocity = variant->imageVelocity.sum();
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_getSensorVelocity(const tvk_Panorama4EngineV2* variant, int32_t* velocity) {
  *velocity = variant->sensorVelocity.sum();
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_getGuideRotationMatrix(const tvk_Panorama4EngineV2* variant, int32_t* count,
                                                        double (*rotations)[9], int32_t capacity) {
  *count = variant->guideSphere.copyAlignedTargets(rotations, capacity);
  return TVK_OK;
}

// Both arrays need room for one entry per ring, since no capacity is passed in.
tvk_Result tvk_Panorama4EngineV2_getGuideInfo(const tvk_Panorama4EngineV2* variant, int32_t* ringCount,
                                              int32_t* elevations, int32_t* targetCounts) {
  const std::span<const GuideRing> rings = variant->guideSphere.rings();
  *ringCount = static_cast<int32_t>(rings.size());
  for (size_t ring = 0; ring < rings.size(); ++ring) {
    elevations[ring] = rings[ring].elevation;
    targetCounts[ring] = rings[ring].targetCount;
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_outputSensorMvec(const tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motion,
                                                  int32_t slot, int32_t origin) {
  return variant->sensors.output(*variant->param, *motion, slot, origin);
}

tvk_Result tvk_Panorama4EngineV2_setSensorRotationMatrix(tvk_Panorama4EngineV2* variant, const double rotation[9],
                                                         int32_t slot) {
  return variant->sensors.deliver(*variant->param, rotation, slot);
}

// Hands out the variant's own tracker, not a copy. The variant keeps ownership, so the pointer is
// of no use after destruct.
tvk_Result tvk_Panorama4EngineV2_getBlockTracker(tvk_Panorama4EngineV2* variant, tvk_BlockTracker** tracker) {
  *tracker = &variant->tracker;
  return TVK_OK;
}

tvk_Result tvk_Panorama4EngineV2_eraseImage(tvk_Panorama4EngineV2* variant, int32_t index) {
  if (!variant->refiner) return TVK_BAD_STATE;
  // Only the newest key can go: with five keys, index 4. The second test matters when there are no
  // keys, as count - 1 is then -1 and an index of -1 would pass the first.
  if (index != variant->keyMotions.count - 1 || index < 0) return TVK_BAD_ARGUMENT;
  // The refiner goes first because its undo can fail; returning here leaves the key motions, marks
  // and guide statuses unchanged.
  if (const tvk_Result result = tvk_Panorama4Engine2_undo(variant->refiner)) return result;

  // Every key image has its mark, unless memory ran out for one; the statuses then stay as they are.
  if (variant->undoMarks.count == variant->keyMotions.count) {
    // The mark has to be read before the next line erases it.
    variant->guideSphere.undo(elementAt<int32_t>(variant->undoMarks, index));
    tvk_ArrayList_erase(&variant->undoMarks, index);
  }
  tvk_ArrayList_erase(&variant->keyMotions, index);
  // Set only once the erase has gone through; init starts the count at 0.
  variant->captureHoldOff = kHoldOffAfterErase;
  return TVK_OK;
}
