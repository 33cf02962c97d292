// Follows a square window from image to image by mean shift on its colour histograms.
#pragma once

#include "faces/tracking/histogram.h"

struct tvk_FaceTrackerLightImpl {
  tvk_FaceTrackerLightYUVHist model;
  int32_t lumaShift;
  int32_t chromaShift;
  int32_t lumaTopCapacity;
  int32_t chromaTopCapacity;
  tvk_Rect window;
  int32_t side;
  int32_t hasModel;
  int32_t stability;  // 0 adds a coarse pass
  int32_t grid;       // samples on a side
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FaceTrackerLightImpl(tvk_FaceTrackerLightImpl* tracker, tvk_Environment* env);
tvk_Result tvk_destruct_FaceTrackerLightImpl(tvk_FaceTrackerLightImpl* tracker);
// Forgets the model. The size is not needed.
tvk_Result tvk_FaceTrackerLightImpl_init(tvk_FaceTrackerLightImpl* tracker, int32_t width, int32_t height);
tvk_Result tvk_FaceTrackerLightImpl_set(tvk_FaceTrackerLightImpl* tracker, const tvk_Image* image,
                                        const tvk_Rect* window);
// `score` is the best Q15 similarity met. Without a model, or without memory, the outputs stay as they are.
tvk_Result tvk_FaceTrackerLightImpl_track(tvk_FaceTrackerLightImpl* tracker, const tvk_Image* image, int32_t* score,
                                          tvk_Rect* window);
}
