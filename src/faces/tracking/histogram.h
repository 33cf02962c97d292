// Colour histograms of a window, compared on their most populated bins.
#pragma once

#include "foundation/image/image.h"

struct tvk_FaceTrackerLightHist {
  int32_t channels[3];      // 0 Y, 1 U, 2 V, -1 none
  int32_t shifts[3];        // low bits dropped; -1 for an absent channel
  int32_t bitPositions[3];  // in a bin's index
  int32_t channelCount;
  int32_t binCount;
  int32_t* bins;
  int32_t* top;  // bin indices, most populated first
  int32_t topCount;
  int32_t topCapacity;
  int32_t total;  // samples of the last fill
  int32_t comparison;
  tvk_Environment* env;
};

struct tvk_FaceTrackerLightYUVHist {
  tvk_FaceTrackerLightHist luma;
  tvk_FaceTrackerLightHist chroma;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FaceTrackerLightHist(tvk_FaceTrackerLightHist* hist, tvk_Environment* env);
tvk_Result tvk_destruct_FaceTrackerLightHist(tvk_FaceTrackerLightHist* hist);
// Three channels and shifts. A capacity below 1 stands for all bins.
tvk_Result tvk_FaceTrackerLightHist_init(tvk_FaceTrackerLightHist* hist, const int32_t* channels, const int32_t* shifts,
                                         int32_t topCapacity);
tvk_Result tvk_FaceTrackerLightHist_clear(tvk_FaceTrackerLightHist* hist);
// Builds the top list; equal counts stay in bin order.
tvk_Result tvk_FaceTrackerLightHist_compile(tvk_FaceTrackerLightHist* hist);
// By how much the candidate falls short of the model: over all bins, and over the model's top list.
tvk_Result tvk_FaceTrackerLightHist_cor(const tvk_FaceTrackerLightHist* model,
                                        const tvk_FaceTrackerLightHist* candidate, int32_t* shortfall);
tvk_Result tvk_FaceTrackerLightHist_cor2(const tvk_FaceTrackerLightHist* model,
                                         const tvk_FaceTrackerLightHist* candidate, int32_t* shortfall);

tvk_Result tvk_construct_FaceTrackerLightYUVHist(tvk_FaceTrackerLightYUVHist* pair, tvk_Environment* env);
tvk_Result tvk_destruct_FaceTrackerLightYUVHist(tvk_FaceTrackerLightYUVHist* pair);
tvk_Result tvk_FaceTrackerLightYUVHist_init(tvk_FaceTrackerLightYUVHist* pair, int32_t lumaShift, int32_t uShift,
                                            int32_t vShift, int32_t lumaTopCapacity, int32_t chromaTopCapacity);
tvk_Result tvk_FaceTrackerLightYUVHist_compile(tvk_FaceTrackerLightYUVHist* pair);
// Counts a grid of samples whose steps and origin are Q15 pixels. With `clearing`, only the bins of its top lists are
// zeroed first, and only those are meaningful afterwards.
tvk_Result tvk_FaceTrackerLightYUVHist_setA(tvk_FaceTrackerLightYUVHist* pair, const tvk_Image* image, int32_t stepX,
                                            int32_t originX, int32_t stepY, int32_t originY, int32_t columns,
                                            int32_t rows, const tvk_FaceTrackerLightYUVHist* clearing);
// Q15; 1 when the candidate covers the model's top bins.
tvk_Result tvk_FaceTrackerLightYUVHist_cor(const tvk_FaceTrackerLightYUVHist* model,
                                           const tvk_FaceTrackerLightYUVHist* candidate, int32_t* score);
}
