// The two kinds of slot behind tvk_FaceTrackerFunc.
#pragma once

#include "faces/tracking/histogram_tracker.h"
#include "faces/tracking/tracker.h"

// Holds a face until the next image.
struct tvk_FaceTrackerNoTrack {
  tvk_FaceFinderFace face;  // its id is -1 while there is none
  const tvk_FaceTracker* tracker;
  tvk_Environment* env;
};

// Follows a face by its colours and detects it again from time to time.
struct tvk_FaceTrackerObjTrack {
  int32_t id;
  tvk_Point tracked;  // top left
  int32_t width;
  int32_t height;  // always the same as the width
  int32_t luminance;
  int32_t orientation;
  tvk_FaceTrackerLightImpl histogram;
  int32_t innerFactor;  // Q15, from the face to the histogram's window
  int32_t outerFactor;  // and back
  int32_t callsSinceDetection;
  int32_t validatePeriod;
  tvk_Point centreOffset;  // of the face from the histogram's window
  tvk_Point shown;         // follows `tracked` with a dead band
  int32_t startSize;
  int32_t misses;  // since the start, not in a row
  int32_t missLimit;
  int32_t running;
  const tvk_FaceTracker* tracker;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FaceTrackerNoTrack(tvk_FaceTrackerNoTrack* slot, tvk_Environment* env);
tvk_Result tvk_destruct_FaceTrackerNoTrack(tvk_FaceTrackerNoTrack* slot);
void* tvk_FaceTrackerNoTrack_new(tvk_Environment* env);
void tvk_FaceTrackerNoTrack_delete(void* slot);
tvk_Result tvk_FaceTrackerNoTrack_init(void* slot, const tvk_FaceTracker* tracker);
tvk_Result tvk_FaceTrackerNoTrack_start(void* slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                        tvk_FaceClassifier* classifier, const tvk_FaceFinderFace* candidate);
tvk_Result tvk_FaceTrackerNoTrack_track(void* slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                        tvk_FaceClassifier* classifier);
tvk_Result tvk_FaceTrackerNoTrack_is_running(const void* slot, int32_t* running);
tvk_Result tvk_FaceTrackerNoTrack_get(const void* slot, tvk_FaceFinderFace* face);
tvk_Result tvk_FaceTrackerNoTrack_clear(void* slot);

tvk_Result tvk_construct_FaceTrackerObjTrack(tvk_FaceTrackerObjTrack* slot, tvk_Environment* env);
tvk_Result tvk_destruct_FaceTrackerObjTrack(tvk_FaceTrackerObjTrack* slot);
void* tvk_FaceTrackerObjTrack_new(tvk_Environment* env);
void tvk_FaceTrackerObjTrack_delete(void* slot);
tvk_Result tvk_FaceTrackerObjTrack_init(void* slot, const tvk_FaceTracker* tracker);
tvk_Result tvk_FaceTrackerObjTrack_start(void* slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                         tvk_FaceClassifier* classifier, const tvk_FaceFinderFace* candidate);
tvk_Result tvk_FaceTrackerObjTrack_track(void* slot, const tvk_Image* image, tvk_FaceFinderImage32* integral,
                                         tvk_FaceClassifier* classifier);
tvk_Result tvk_FaceTrackerObjTrack_is_running(const void* slot, int32_t* running);
tvk_Result tvk_FaceTrackerObjTrack_get(const void* slot, tvk_FaceFinderFace* face);
tvk_Result tvk_FaceTrackerObjTrack_clear(void* slot);
}
