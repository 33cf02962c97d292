// Decides which candidates become faces, gives each an id, and follows them from image to image.
#pragma once

#include <cstdint>

#include "faces/classifier.h"

struct tvk_FaceTracker;

// What a slot can do. A slot holds at most one face.
struct tvk_FaceTrackerFunc {
  void* (*create)(tvk_Environment* env);  // null when out of memory
  void (*destroy)(void* slot);
  tvk_Result (*init)(void* slot, const tvk_FaceTracker* tracker);
  tvk_Result (*start)(void* slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                      tvk_FaceClassifier* classifier, const tvk_FaceFinderFace* candidate);
  tvk_Result (*track)(void* slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                      tvk_FaceClassifier* classifier);
  tvk_Result (*is_running)(const void* slot, int32_t* running);
  tvk_Result (*get)(const void* slot, tvk_FaceFinderFace* face);
  tvk_Result (*clear)(void* slot);
};

struct tvk_FaceTracker {
  int32_t validateStep;  // track calls between two detections of a followed face; negative: never
  int32_t type;          // tvk::faces::TrackType
  tvk_FaceTrackerFunc func;
  int32_t maxTrackNum;  // for the next init
  void** slots;
  int32_t nextId;
  int32_t overlapFactor;  // Q15: the middle of a face, which no other may touch
  int32_t stability;      // 0 adds a coarse pass to the histogram search
  int32_t threshold;      // Q15: the lowest similarity at which a face is kept
  tvk_Environment* env;
  int32_t slotCount;  // as made by init
};

namespace tvk::faces {

enum TrackType : int32_t {
  kNoTracking,        // a face ends with its image
  kTrackByDetection,  // it is detected again near its last place in every image
  kTrackByHistogram,  // it is followed by its colours, and detected again now and then
};

}  // namespace tvk::faces

extern "C" {

tvk_Result tvk_FaceTrackerFunc_setFunc(tvk_FaceTrackerFunc* func, int32_t type);

int32_t tvk_FaceTracker_getBufferSize(int32_t width, int32_t height, int32_t slotCount);
tvk_Result tvk_construct_FaceTracker(tvk_FaceTracker* tracker, tvk_Environment* env);
tvk_Result tvk_destruct_FaceTracker(tvk_FaceTracker* tracker);
// Makes the slots anew and starts the ids at 1. After a failure the tracker has no slots.
tvk_Result tvk_FaceTracker_init(tvk_FaceTracker* tracker);
// Ends every face; the ids go on.
tvk_Result tvk_FaceTracker_clear(tvk_FaceTracker* tracker);

// Starts a face and writes its id into the candidate, unless that overlaps a face or no slot is free.
tvk_Result tvk_FaceTracker_addFace(tvk_FaceTracker* tracker, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                   tvk_FaceClassifier* classifier, tvk_FaceFinderFace* candidate);
// Follows every face into a new image. The integral image and the classifier's list are overwritten.
tvk_Result tvk_FaceTracker_track(tvk_FaceTracker* tracker, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                 tvk_FaceClassifier* classifier);
// Of two faces that overlap, ends the one in the higher slot.
tvk_Result tvk_FaceTracker_validate(tvk_FaceTracker* tracker);

tvk_Result tvk_FaceTracker_getFaceNum(const tvk_FaceTracker* tracker, int32_t* count);
// Leaves `face` untouched if there are not that many.
tvk_Result tvk_FaceTracker_getFace(const tvk_FaceTracker* tracker, int32_t index, tvk_FaceFinderFace* face);
// 32768 and 0 without a face.
tvk_Result tvk_FaceTracker_getMinimumFaceSize(const tvk_FaceTracker* tracker, int32_t* size);
tvk_Result tvk_FaceTracker_getMaximumFaceSize(const tvk_FaceTracker* tracker, int32_t* size);

tvk_Result tvk_FaceTracker_setMaxTrackNum(tvk_FaceTracker* tracker, int32_t count);
tvk_Result tvk_FaceTracker_getMaxTrackNum(const tvk_FaceTracker* tracker, int32_t* count);
}
