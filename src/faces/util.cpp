#include "faces/util.h"

#include <tuple>
#include <utility>

using namespace tvk;
using namespace tvk::faces;

tvk_Result tvk_FaceFinderUtil_getShrinkRatio(int32_t* shrink, int32_t size, int32_t window) {
  *shrink = shrinkFor(size, window);
  return TVK_OK;
}

tvk_Result tvk_FaceFinderUtil_toRectInt32(tvk_Rect* rect, int32_t x, int32_t y, int32_t size) {
  *rect = {x, y, x + size, y + size};
  return TVK_OK;
}

tvk_Result tvk_FaceFinderUtil_scaleRect(tvk_Rect* scaled, const tvk_Rect* rect, int32_t factor) {
  const tvk_Point centre = {(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
  const tvk_Point half = {scaleQ15(width(*rect) / 2, factor), scaleQ15(height(*rect) / 2, factor)};
  *scaled = {centre.x - half.x, centre.y - half.y, centre.x + half.x, centre.y + half.y};
  return TVK_OK;
}

tvk_Result tvk_FaceFinderUtil_setItImage(tvk_FaceFinderImage32* integral, const tvk_Image* image, tvk_Rect* rect,
                                         int32_t shrink) {
  if (shrink < 1) return TVK_BAD_ARGUMENT;
  *rect = clampTo(*image, *rect);
  tvk_Result result =
      tvk_FaceFinderImage32_init(integral, evenSamples(width(*rect), shrink), evenSamples(height(*rect), shrink));
  if (result != TVK_OK) return result;
  result = tvk_FaceFinderImage32_set(integral, image, rect->left, rect->top, shrink);
  if (result != TVK_OK) tvk_FaceFinderImage32_clear(integral);  // so that it is not taken for filled
  return result;
}

tvk_Result tvk_FaceFinderUtil_sortParameters(int32_t count, int32_t* sizes, int32_t* shrinks, int32_t* scanSteps,
                                             tvk_Rect* areas) {
  const auto valueAt = []<typename T>(const T* values, int32_t index) { return values ? values[index] : T{}; };
  const auto rank = [&](int32_t index) {
    const tvk_Rect area = valueAt(areas, index);
    return std::tuple(~valueAt(shrinks, index), area.left, area.top, ~valueAt(sizes, index));
  };
  for (int32_t first = 0; first + 1 < count; ++first) {
    for (int32_t later = first + 1; later < count; ++later) {
      if (rank(later) >= rank(first)) continue;
      for (int32_t* values : {sizes, shrinks, scanSteps}) {
        if (values) std::swap(values[first], values[later]);
      }
      if (areas) std::swap(areas[first], areas[later]);
    }
  }
  return TVK_OK;
}

tvk_Result tvk_FaceFinderUtil_find(tvk_FaceClassifier* classifier, const tvk_FaceFinderImage32* integral,
                                   tvk_FaceFinderCmap* skin, const tvk_Rect* area, const tvk_FaceFinderFace* face,
                                   int32_t step, const int32_t* factors, int32_t factorCount) {
  classifier->candidateCount = 0;
  tvk_Result result = TVK_OK;
  for (int32_t i = 0; i < factorCount && classifier->candidateCount == 0; ++i) {
    const int32_t size = scaleQ15(face->size, factors[i]), ratio = scaleRatio(size, integral->shrink);
    if (ratio < kQ15One || ratio > kMaxScaleRatio) continue;
    result |= tvk_FaceClassifier_find(classifier, integral, skin, area, size, step, face->orientation);
  }
  return result;
}

tvk_Result tvk_FaceFinderUtil_searchAround(tvk_FaceClassifier* classifier, const tvk_Image* image,
                                           tvk_FaceFinderImage32* integral, tvk_FaceFinderCmap* skin,
                                           const tvk_FaceFinderFace* face, int32_t step, const int32_t* factors,
                                           int32_t factorCount, int32_t margin) {
  classifier->candidateCount = 0;
  tvk_Rect area;
  tvk_FaceFinderUtil_toRectInt32(&area, face->x, face->y, face->size);
  tvk_FaceFinderUtil_scaleRect(&area, &area, margin);
  const tvk_Result result = tvk_FaceFinderUtil_setItImage(integral, image, &area, shrinkFor(face->size));
  if (result != TVK_OK) return result;
  return tvk_FaceFinderUtil_find(classifier, integral, skin, &area, face, step, factors, factorCount);
}
