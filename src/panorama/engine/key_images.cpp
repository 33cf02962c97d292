/*
 * Keeps the list of key images and the current frame's place relative to one of them, the
 * reference. A frame's place is held twice: as fromReference on top of the reference's motion, and
 * as chainedMotion on top of the reference's record. Taking a key or changing the reference must
 * rewrite both, and referenceLoaded tells whether the preview tracker still has the matching base.
 */
#include "panorama/engine/key_images.h"

#include "foundation/memory/scope_exit.h"
#include "motion/tracker/feature_data.h"

namespace tvk {

tvk_Result addKeyImage(tvk_Panorama4EngineV1& tracker, const tvk_Image& image) {
  const int32_t key = tracker.keyMotions.count;
  tvk_Mvec8Real motion = currentMotion(tracker);
  if (const tvk_Result result = cameraOf(tracker).fillAngles(motion)) return result;
  const tvk_Mvec8Real record =
      key == 0
          ? kIdentityMotion
          : normalized(product(tracker.chainedMotion, elements<tvk_Mvec8Real>(tracker.keyRecords)[tracker.reference]));

  // From here the tracker's base is the new image while the reference is still the old key. If a
  // later step fails, the cleared flag makes loadReference bring the old base back.
  tracker.referenceLoaded = false;
  int32_t size = 0;
  if (const tvk_Result result = tvk_BlockTracker_setBaseImage(&tracker.previewTracker, &image)) return result;
  if (const tvk_Result result = tvk_BlockTracker_getFeatDataSize(&tracker.previewTracker, &size, true)) return result;
  void* features = allocate<uint8_t>(tracker.env, size);
  if (!features) return TVK_OUT_OF_MEMORY;

  ScopeExit undo([&] {
    for (tvk_ArrayList* list : {&tracker.keyMotions, &tracker.keyFeatures, &tracker.keyRecords})
      tvk_ArrayList_resize(list, key);
    release(tracker.env, features);
  });
  tvk_Result result = tvk_BlockTracker_dumpFeatData(&tracker.previewTracker, features, true);
  result |= tvk_ArrayList_add(&tracker.keyMotions, &motion);
  result |= tvk_ArrayList_add(&tracker.keyFeatures, &features);
  result |= tvk_ArrayList_add(&tracker.keyRecords, &record);
  // The new motion must be in keyMotions by now, because addPairConstraint checks the pair against
  // that count and seeds the solver from the list.
  if (result == TVK_OK && key > 0) result = addPairConstraint(tracker, {tracker.reference, key, tracker.fromReference});
  if (result != TVK_OK) return result;
  undo.dismiss();

  tracker.keyTaken = tracker.referenceLoaded = true;
  tracker.reference = key;
  tracker.referenceMotion = tracker.referenceAsTaken = motion;
  tracker.fromReference = tracker.chainedMotion = kIdentityMotion;
  return TVK_OK;
}

tvk_Result changeRefImage(tvk_Panorama4EngineV1& tracker, int32_t key) {
  const auto records = elements<tvk_Mvec8Real>(tracker.keyRecords);
  const tvk_Mvec8Real chainedFrame = product(tracker.chainedMotion, records[tracker.reference]);
  tracker.chainedMotion = normalized(motionBetween(records[key], chainedFrame));

  const tvk_Mvec8Real& keyMotion = keyMotions(tracker)[key];
  // currentMotion reads fromReference and referenceMotion, so this comes before the reference's
  // motion is replaced.
  tracker.fromReference = motionBetween(keyMotion, currentMotion(tracker));
  tracker.referenceMotion = tracker.referenceAsTaken = keyMotion;
  tracker.reference = key;
  tracker.referenceLoaded = false;
  return cameraOf(tracker).fillAngles(tracker.fromReference) | loadReference(tracker);
}

tvk_Result loadReference(tvk_Panorama4EngineV1& tracker) {
  if (tracker.referenceLoaded) return TVK_OK;
  const void* features = elements<void*>(tracker.keyFeatures)[tracker.reference];
  tvk_Result result = tvk_BlockTracker_loadFeatData(&tracker.previewTracker, features);
  result |= tvk_BlockTracker_setState(&tracker.previewTracker, nullptr, &tracker.chainedMotion);
  // Stays false after a failure, so the next call tries again.
  tracker.referenceLoaded = result == TVK_OK;
  return result;
}

}  // namespace tvk
