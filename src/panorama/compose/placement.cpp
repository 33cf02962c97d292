/*
 * Aims a projector at one image and maps points between it and the canvas, with every failure to
 * map folded into kUnmappedPoint. The constructor does all the setup and keeps its outcome, which
 * callers must check before asking for points.
 */
#include "panorama/compose/placement.h"

#include "motion/motion_conversion.h"

namespace tvk {
namespace {

bool fitsInt32(int64_t x, int64_t y) { return x == saturateToInt32(x) && y == saturateToInt32(y); }

tvk_Result aim(tvk_Panorama4Projector& projector, const tvk_Panorama4Stitcher& stitcher, tvk_Mvec8Real motion) {
  if (!stitcher.canvas) return TVK_BAD_STATE;
  const int32_t ratio = stitcher.shrinkRatio;
  if (const tvk_Result result = tvk_Panorama4Projector_init(&projector, stitcher.projectionType, stitcher.width / ratio,
                                                            stitcher.height / ratio, stitcher.angleOfView)) {
    return result;
  }
  // The motion arrives for full-size images, so it is rescaled to match the reduced size that the
  // projector was given.
  if (const tvk_Result result = tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, ratio, true)) return result;
  return tvk_Panorama4Projector_setMvec(&projector, &motion);
}

template <typename Transform>
tvk_Point mapWith(Transform transform, const tvk_Panorama4Projector& projector, int64_t x, int64_t y) {
  tvk_Point mapped = kUnmappedPoint;
  // Coordinates come in as 64 bits so that an overflow shows here. In Q15, canvas pixel 65535
  // still fits an int32 and 65536 does not.
  if (!fitsInt32(x, y) || transform(&projector, &mapped.x, &mapped.y, int32_t(x), int32_t(y)) != TVK_OK)
    return kUnmappedPoint;
  return hasNoMapping(mapped.x, mapped.y) ? kUnmappedPoint : mapped;
}

}  // namespace

// The projector must be constructed before aim() uses it, so projector_ has to stay declared ahead
// of result_. The stitcher is held by reference and must outlive the placement.
Placement::Placement(const tvk_Panorama4Stitcher& stitcher, const tvk_Mvec8Real& motion)
    : stitcher_(stitcher), projector_(stitcher.env), result_(aim(projector_, stitcher, motion)) {}

tvk_Point Placement::toImage(int64_t x, int64_t y, int64_t magnification) const {
  return magnified(mapWith(tvk_Panorama4Projector_transF32, projector_, x * kQ15One, y * kQ15One), magnification);
}

tvk_Point Placement::toCanvas(int64_t x, int64_t y) const {
  return mapWith(tvk_Panorama4Projector_invTransF32, projector_, x, y);
}

tvk_Rect Placement::reducedSource() const {
  const auto [left, top, right, bottom] = stitcher_.sourceRect;
  const int32_t ratio = stitcher_.shrinkRatio;
  return {left / ratio, top / ratio, right / ratio, bottom / ratio};
}

tvk_Result Placement::findBoundary(const tvk_Rect& area, tvk_Rect& boundary) const {
  return tvk_Panorama4Projector_getBoundingRect(&projector_, &boundary, &area, stitcher_.canvas->cellSize);
}

tvk_Point magnified(tvk_Point point, int64_t factor) {
  // The marker is passed through unscaled. Capping the factor keeps a positive one's product
  // within 2^62, so the 64-bit multiplication cannot overflow before the range check.
  if (point == kUnmappedPoint || factor > INT32_MAX) return kUnmappedPoint;
  const int64_t x = point.x * factor, y = point.y * factor;
  return fitsInt32(x, y) ? tvk_Point{int32_t(x), int32_t(y)} : kUnmappedPoint;
}

}  // namespace tvk
