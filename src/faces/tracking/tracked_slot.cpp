#include <span>

#include "faces/tracking/slots.h"
#include "faces/util.h"

namespace {

using Slot = tvk_FaceTrackerObjTrack;

constexpr int32_t kInnerFactor = 22937;  // 0.7
constexpr int32_t kOuterFactor = 46811;  // its inverse
constexpr int32_t kMissLimit = 3;
constexpr int32_t kDeadBandsPerFace = 32;
constexpr int32_t kSizeFactors[] = {32768, 36044, 29491};  // 1, 1.1 and 0.9
constexpr int32_t kSearchMargin = 2 * tvk::kQ15One;

Slot& self(void* slot) { return *static_cast<Slot*>(slot); }
const Slot& self(const void* slot) { return *static_cast<const Slot*>(slot); }

tvk_Result learnColours(Slot& slot, const tvk_Image* image) {
  tvk_Rect window;
  tvk_FaceFinderUtil_toRectInt32(&window, slot.tracked.x, slot.tracked.y, slot.width);
  tvk_FaceFinderUtil_scaleRect(&window, &window, slot.innerFactor);
  return tvk_FaceTrackerLightImpl_set(&slot.histogram, image, &window);
}

tvk_Result detectAgain(Slot& slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                       tvk_FaceClassifier* classifier) {
  slot.callsSinceDetection = 0;
  tvk_FaceFinderFace face;
  tvk_FaceTrackerObjTrack_get(&slot, &face);
  const int32_t step = std::max(face.size / tvk::faces::kWindowUnits, 1);
  const tvk_Result result = tvk_FaceFinderUtil_searchAround(classifier, image, integral, nullptr, &face, step,
                                                            kSizeFactors, std::size(kSizeFactors), kSearchMargin);
  const int32_t count = classifier->candidateCount;
  if (count == 0) {
    if (++slot.misses >= slot.missLimit) slot.running = 0;
    return result;
  }
  const auto mean = [&](int32_t tvk_FaceFinderFace::*field) {
    int64_t sum = 0;
    for (const tvk_FaceFinderFace& candidate : std::span(classifier->candidates, count)) sum += candidate.*field;
    return static_cast<int32_t>(sum / count);
  };
  slot.tracked = {mean(&tvk_FaceFinderFace::x), mean(&tvk_FaceFinderFace::y)};
  slot.width = slot.height = mean(&tvk_FaceFinderFace::size);
  slot.luminance = classifier->candidates[0].luminance;
  return result | learnColours(slot, image);
}

tvk_Result followColours(Slot& slot, const tvk_Image* image) {
  slot.histogram.stability = slot.tracker->stability;
  int32_t score = 0;
  tvk_Rect window = slot.histogram.window;
  const tvk_Result result = tvk_FaceTrackerLightImpl_track(&slot.histogram, image, &score, &window);
  if (result != TVK_OK) return result;
  tvk_FaceFinderUtil_scaleRect(&window, &window, slot.outerFactor);
  slot.tracked = {window.left + slot.centreOffset.x, window.top + slot.centreOffset.y};
  if (score < slot.tracker->threshold) slot.running = 0;
  return TVK_OK;
}

void catchUp(int32_t& shown, int32_t tracked, int32_t size) {
  if (std::max(shown - tracked, tracked - shown) > size / kDeadBandsPerFace) shown = tracked;
}

}  // namespace

tvk_Result tvk_construct_FaceTrackerObjTrack(Slot* slot, tvk_Environment* env) {
  *slot = {.innerFactor = kInnerFactor,
           .outerFactor = kOuterFactor,
           .validatePeriod = -1,
           .missLimit = kMissLimit,
           .env = env};
  return tvk_construct_FaceTrackerLightImpl(&slot->histogram, env);
}

tvk_Result tvk_destruct_FaceTrackerObjTrack(Slot* slot) { return tvk_destruct_FaceTrackerLightImpl(&slot->histogram); }

void* tvk_FaceTrackerObjTrack_new(tvk_Environment* env) {
  Slot* slot = tvk::allocate<Slot>(env);
  if (slot) tvk_construct_FaceTrackerObjTrack(slot, env);
  return slot;
}

void tvk_FaceTrackerObjTrack_delete(void* slot) {
  tvk_destruct_FaceTrackerObjTrack(&self(slot));
  tvk_Heap2_free(tvk::heapOf(self(slot).env), slot);
}

tvk_Result tvk_FaceTrackerObjTrack_init(void* slot, const tvk_FaceTracker* tracker) {
  self(slot).tracker = tracker;
  self(slot).running = 0;
  return tvk_FaceTrackerLightImpl_init(&self(slot).histogram, -1, -1);
}

tvk_Result tvk_FaceTrackerObjTrack_start(void* opaque, const tvk_Image* image, tvk_FaceFinderImage32*,
                                         tvk_FaceClassifier*, const tvk_FaceFinderFace* candidate) {
  Slot& slot = self(opaque);
  slot.id = candidate->id;
  slot.tracked = slot.shown = {candidate->x, candidate->y};
  slot.width = slot.height = slot.startSize = candidate->size;
  slot.luminance = candidate->luminance;
  slot.orientation = candidate->orientation;
  slot.callsSinceDetection = slot.running = 1;
  slot.validatePeriod = slot.tracker->validateStep;
  slot.misses = 0;
  slot.centreOffset = {};

  tvk_Result result = tvk_FaceTrackerLightImpl_init(&slot.histogram, image->width, image->height);
  if (result != TVK_OK) return result;
  result = learnColours(slot, image);
  // The search settles a little off the model's own window; later positions are corrected by as much.
  int32_t score;
  tvk_Rect window = slot.histogram.window;
  result |= tvk_FaceTrackerLightImpl_track(&slot.histogram, image, &score, &window);
  slot.centreOffset = {slot.tracked.x + slot.width / 2 - (window.left + window.right) / 2,
                       slot.tracked.y + slot.height / 2 - (window.top + window.bottom) / 2};
  return result;
}

tvk_Result tvk_FaceTrackerObjTrack_track(void* opaque, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                         tvk_FaceClassifier* classifier) {
  Slot& slot = self(opaque);
  if (!slot.running) return TVK_OK;
  ++slot.callsSinceDetection;
  const bool due = slot.validatePeriod >= 0 && slot.callsSinceDetection > slot.validatePeriod;
  const tvk_Result result = due ? detectAgain(slot, image, integral, classifier) : followColours(slot, image);
  catchUp(slot.shown.x, slot.tracked.x, slot.width);
  catchUp(slot.shown.y, slot.tracked.y, slot.height);
  return result;
}

tvk_Result tvk_FaceTrackerObjTrack_is_running(const void* slot, int32_t* running) {
  *running = self(slot).running;
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerObjTrack_get(const void* opaque, tvk_FaceFinderFace* face) {
  const Slot& slot = self(opaque);
  const auto recentred = [&slot](int32_t shown) { return (slot.startSize + 2 * shown) / 2 - slot.width / 2; };
  *face = {recentred(slot.shown.x), recentred(slot.shown.y), slot.width, slot.orientation, slot.id, slot.luminance};
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerObjTrack_clear(void* slot) {
  self(slot).running = 0;
  return TVK_OK;
}
