#include "faces/tracking/slots.h"

namespace {

using Slot = tvk_FaceTrackerNoTrack;
constexpr int32_t kNoFace = -1;

Slot& self(void* slot) { return *static_cast<Slot*>(slot); }
const Slot& self(const void* slot) { return *static_cast<const Slot*>(slot); }

}  // namespace

tvk_Result tvk_construct_FaceTrackerNoTrack(Slot* slot, tvk_Environment* env) {
  *slot = {.face = {.id = kNoFace}, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceTrackerNoTrack(Slot*) { return TVK_OK; }

void* tvk_FaceTrackerNoTrack_new(tvk_Environment* env) {
  Slot* slot = tvk::allocate<Slot>(env);
  if (slot) tvk_construct_FaceTrackerNoTrack(slot, env);
  return slot;
}

void tvk_FaceTrackerNoTrack_delete(void* slot) {
  tvk_destruct_FaceTrackerNoTrack(&self(slot));
  tvk_Heap2_free(tvk::heapOf(self(slot).env), slot);
}

tvk_Result tvk_FaceTrackerNoTrack_init(void* slot, const tvk_FaceTracker* tracker) {
  self(slot).tracker = tracker;
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerNoTrack_start(void* slot, const tvk_Image*, tvk_FaceFinderImage32*, tvk_FaceClassifier*,
                                        const tvk_FaceFinderFace* candidate) {
  self(slot).face = *candidate;
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerNoTrack_track(void* slot, const tvk_Image*, tvk_FaceFinderImage32*, tvk_FaceClassifier*) {
  return tvk_FaceTrackerNoTrack_clear(slot);
}

tvk_Result tvk_FaceTrackerNoTrack_is_running(const void* slot, int32_t* running) {
  *running = self(slot).face.id != kNoFace;
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerNoTrack_get(const void* slot, tvk_FaceFinderFace* face) {
  *face = self(slot).face;
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerNoTrack_clear(void* slot) {
  self(slot).face.id = kNoFace;
  return TVK_OK;
}
