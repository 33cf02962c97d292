#include "faces/tracking/tracker.h"

#include <span>

#include "faces/tracking/slots.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

constexpr auto kValidateStepUnset = static_cast<int32_t>(0xF7F7F7F7u);
constexpr int32_t kDefaultValidateStep = 30;
constexpr int32_t kDefaultSlotCount = 10;
constexpr int32_t kDefaultOverlapFactor = 24576;
constexpr int32_t kDefaultThreshold = 10000;
constexpr int32_t kBytesPerSlot = 16404;
constexpr int32_t kSmallestOfNoFaces = 32768;

std::span<void*> slotsOf(const tvk_FaceTracker& tracker) { return {tracker.slots, size_t(tracker.slotCount)}; }

// Whether the slot holds a face, and if so which.
bool faceIn(const tvk_FaceTracker& tracker, const void* slot, tvk_FaceFinderFace& face) {
  int32_t running;
  tracker.func.is_running(slot, &running);
  if (running) tracker.func.get(slot, &face);
  return running;
}

template <typename Visit>
tvk_Result forEachFace(const tvk_FaceTracker& tracker, Visit visit) {
  tvk_FaceFinderFace face;
  for (const void* slot : slotsOf(tracker)) {
    if (faceIn(tracker, slot, face)) visit(face);
  }
  return TVK_OK;
}

// Whether the middle of `face` meets or touches `other`.
bool overlaps(const tvk_FaceTracker& tracker, const tvk_FaceFinderFace& face, const tvk_FaceFinderFace& other) {
  const int32_t side = scaleQ15(face.size, tracker.overlapFactor);
  const auto along = [&](int32_t start, int32_t otherStart) {
    const int32_t centre = (face.size + 2 * start) / 2;
    return std::max(centre - side / 2, otherStart) <= std::min(centre + (side + 1) / 2, otherStart + other.size);
  };
  return along(face.x, other.x) && along(face.y, other.y);
}

void deleteSlots(tvk_FaceTracker& tracker) {
  for (void* slot : slotsOf(tracker)) tracker.func.destroy(slot);
  tracker.slotCount = 0;
  release(tracker.env, tracker.slots);
}

tvk_Result makeSlots(tvk_FaceTracker& tracker) {
  tracker.slots = allocate<void*>(tracker.env, std::max(tracker.maxTrackNum, 0));
  if (!tracker.slots) return TVK_OUT_OF_MEMORY;
  while (tracker.slotCount < tracker.maxTrackNum) {
    void* slot = tracker.func.create(tracker.env);
    if (!slot) return TVK_OUT_OF_MEMORY;
    tracker.slots[tracker.slotCount++] = slot;
    tracker.func.init(slot, &tracker);  // start makes up for what fails here
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_FaceTrackerFunc_setFunc(tvk_FaceTrackerFunc* func, int32_t type) {
  if (type == kNoTracking) {
    *func = {tvk_FaceTrackerNoTrack_new,   tvk_FaceTrackerNoTrack_delete, tvk_FaceTrackerNoTrack_init,
             tvk_FaceTrackerNoTrack_start, tvk_FaceTrackerNoTrack_track,  tvk_FaceTrackerNoTrack_is_running,
             tvk_FaceTrackerNoTrack_get,   tvk_FaceTrackerNoTrack_clear};
    return TVK_OK;
  }
  if (type != kTrackByDetection && type != kTrackByHistogram) return TVK_BAD_ARGUMENT;
  *func = {tvk_FaceTrackerObjTrack_new,   tvk_FaceTrackerObjTrack_delete, tvk_FaceTrackerObjTrack_init,
           tvk_FaceTrackerObjTrack_start, tvk_FaceTrackerObjTrack_track,  tvk_FaceTrackerObjTrack_is_running,
           tvk_FaceTrackerObjTrack_get,   tvk_FaceTrackerObjTrack_clear};
  return TVK_OK;
}

int32_t tvk_FaceTracker_getBufferSize(int32_t, int32_t, int32_t slotCount) {
  return saturateToInt32(int64_t{slotCount} * kBytesPerSlot);
}

tvk_Result tvk_construct_FaceTracker(tvk_FaceTracker* tracker, tvk_Environment* env) {
  *tracker = {.validateStep = kValidateStepUnset,
              .type = kTrackByHistogram,
              .maxTrackNum = kDefaultSlotCount,
              .overlapFactor = kDefaultOverlapFactor,
              .stability = 1,
              .threshold = kDefaultThreshold,
              .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceTracker(tvk_FaceTracker* tracker) {
  deleteSlots(*tracker);
  return TVK_OK;
}

tvk_Result tvk_FaceTracker_init(tvk_FaceTracker* tracker) {
  deleteSlots(*tracker);
  if (tracker->type == kTrackByDetection) tracker->validateStep = 0;
  if (tracker->type == kTrackByHistogram && tracker->validateStep == kValidateStepUnset)
    tracker->validateStep = kDefaultValidateStep;
  tracker->nextId = 1;
  tvk_Result result = tvk_FaceTrackerFunc_setFunc(&tracker->func, tracker->type);
  if (result == TVK_OK) result = makeSlots(*tracker);
  if (result != TVK_OK) deleteSlots(*tracker);
  return result;
}

tvk_Result tvk_FaceTracker_clear(tvk_FaceTracker* tracker) {
  tvk_Result result = TVK_OK;
  for (void* slot : slotsOf(*tracker)) result |= tracker->func.clear(slot);
  return result;
}

tvk_Result tvk_FaceTracker_addFace(tvk_FaceTracker* tracker, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                   tvk_FaceClassifier* classifier, tvk_FaceFinderFace* candidate) {
  void* freeSlot = nullptr;
  tvk_FaceFinderFace face;
  for (void* slot : slotsOf(*tracker)) {
    const bool running = faceIn(*tracker, slot, face);
    if (running && overlaps(*tracker, face, *candidate)) return TVK_OK;
    if (!running && !freeSlot) freeSlot = slot;
  }
  if (!freeSlot) return TVK_OK;
  candidate->id = tracker->nextId++;
  return tracker->func.start(freeSlot, image, integral, classifier, candidate);
}

tvk_Result tvk_FaceTracker_track(tvk_FaceTracker* tracker, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                 tvk_FaceClassifier* classifier) {
  tvk_Result result = TVK_OK;
  for (void* slot : slotsOf(*tracker)) result |= tracker->func.track(slot, image, integral, classifier);
  return result | tvk_FaceTracker_validate(tracker);
}

tvk_Result tvk_FaceTracker_validate(tvk_FaceTracker* tracker) {
  tvk_Result result = TVK_OK;
  tvk_FaceFinderFace face, other;
  for (int32_t index = tracker->slotCount - 1; index > 0; --index) {
    if (!faceIn(*tracker, tracker->slots[index], face)) continue;
    const auto clashes = [&](const void* slot) {
      return faceIn(*tracker, slot, other) && overlaps(*tracker, face, other);
    };
    if (std::any_of(tracker->slots, tracker->slots + index, clashes))
      result |= tracker->func.clear(tracker->slots[index]);
  }
  return result;
}

tvk_Result tvk_FaceTracker_getFaceNum(const tvk_FaceTracker* tracker, int32_t* count) {
  *count = 0;
  return forEachFace(*tracker, [count](const tvk_FaceFinderFace&) { ++*count; });
}

tvk_Result tvk_FaceTracker_getFace(const tvk_FaceTracker* tracker, int32_t index, tvk_FaceFinderFace* face) {
  int32_t seen = 0;
  return forEachFace(*tracker, [&](const tvk_FaceFinderFace& running) {
    if (seen++ == index) *face = running;
  });
}

tvk_Result tvk_FaceTracker_getMinimumFaceSize(const tvk_FaceTracker* tracker, int32_t* size) {
  *size = kSmallestOfNoFaces;
  return forEachFace(*tracker, [size](const tvk_FaceFinderFace& face) { *size = std::min(*size, face.size); });
}

tvk_Result tvk_FaceTracker_getMaximumFaceSize(const tvk_FaceTracker* tracker, int32_t* size) {
  *size = 0;
  return forEachFace(*tracker, [size](const tvk_FaceFinderFace& face) { *size = std::max(*size, face.size); });
}

tvk_Result tvk_FaceTracker_setMaxTrackNum(tvk_FaceTracker* tracker, int32_t count) {
  tracker->maxTrackNum = count;
  return TVK_OK;
}

tvk_Result tvk_FaceTracker_getMaxTrackNum(const tvk_FaceTracker* tracker, int32_t* count) {
  *count = tracker->maxTrackNum;
  return TVK_OK;
}
