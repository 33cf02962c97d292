// Small operations on sizes, rectangles and plans, and the search for a known face near its last place.
#pragma once

#include "faces/classifier.h"

namespace tvk::faces {

// The largest power of two at which a window of this size still covers `window` samples.
constexpr int32_t shrinkFor(int32_t size, int32_t window = kWindowUnits) {
  int32_t shrink = 1;
  while (window > 0 && int64_t{2} * shrink * window <= size) shrink *= 2;
  return shrink;
}

constexpr int32_t evenSamples(int32_t pixels, int32_t shrink) { return std::max(pixels, 0) / shrink & ~1; }

// The part of the rectangle inside the image; if there is none, one without extent.
constexpr tvk_Rect clampTo(const tvk_Image& image, const tvk_Rect& rect) {
  const tvk_Rect inside = intersection(rect, boundsOf(image));
  return isEmpty(inside) ? tvk_Rect{} : inside;
}

}  // namespace tvk::faces

extern "C" {

tvk_Result tvk_FaceFinderUtil_getShrinkRatio(int32_t* shrink, int32_t size, int32_t window);
tvk_Result tvk_FaceFinderUtil_toRectInt32(tvk_Rect* rect, int32_t x, int32_t y, int32_t size);
// About the centre, by a Q15 factor. `scaled` may be `rect`.
tvk_Result tvk_FaceFinderUtil_scaleRect(tvk_Rect* scaled, const tvk_Rect* rect, int32_t factor);
// Clamps `rect` to the image and builds the integral image over it.
tvk_Result tvk_FaceFinderUtil_setItImage(tvk_FaceFinderImage32* integral, const tvk_Image* image, tvk_Rect* rect,
                                         int32_t shrink);
// Coarsest shrink first, then by tile, then largest size first: steps that can share an integral image follow each
// other.
tvk_Result tvk_FaceFinderUtil_sortParameters(int32_t count, int32_t* sizes, int32_t* shrinks, int32_t* scanSteps,
                                             tvk_Rect* areas);

// Scans for the face's orientation at its size times each Q15 factor, until one gives candidates.
tvk_Result tvk_FaceFinderUtil_find(tvk_FaceClassifier* classifier, const tvk_FaceFinderImage32* integral,
                                   tvk_FaceFinderCmap* skin, const tvk_Rect* area, const tvk_FaceFinderFace* face,
                                   int32_t step, const int32_t* factors, int32_t factorCount);
// The same within the face's square grown by the Q15 `margin`.
tvk_Result tvk_FaceFinderUtil_searchAround(tvk_FaceClassifier* classifier, const tvk_Image* image,
                                           tvk_FaceFinderImage32* integral, tvk_FaceFinderCmap* skin,
                                           const tvk_FaceFinderFace* face, int32_t step, const int32_t* factors,
                                           int32_t factorCount, int32_t margin);
}
