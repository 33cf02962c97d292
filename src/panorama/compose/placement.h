#pragma once

#include "foundation/math/motion_matrix.h"
#include "panorama/compose/scoped_objects.h"
#include "panorama/compose/stitcher.h"
#include "panorama/projection/no_mapping.h"

namespace tvk {

inline constexpr tvk_Point kUnmappedPoint = {kNoMapping, kNoMapping};

// Where one image lies on a stitcher's canvas. Canvas and image are both reduced by the stitcher's shrink ratio.
class Placement {
 public:
  Placement(const tvk_Panorama4Stitcher& stitcher, const tvk_Mvec8Real& motion);

  // Unless this is TVK_OK, nothing else may be asked.
  tvk_Result result() const { return result_; }

  // From a canvas pixel to Q15 pixels of an image `magnification` times as large as the reduced one.
  tvk_Point toImage(int64_t x, int64_t y, int64_t magnification) const;
  // From Q15 pixels of the reduced image to Q15 canvas pixels.
  tvk_Point toCanvas(int64_t x, int64_t y) const;

  // The stitcher's source rectangle in reduced pixels.
  tvk_Rect reducedSource() const;
  // The canvas pixels under a rectangle of the reduced image.
  tvk_Result findBoundary(const tvk_Rect& area, tvk_Rect& boundary) const;

 private:
  const tvk_Panorama4Stitcher& stitcher_;
  ScopedProjector projector_;
  tvk_Result result_;
};

// Gives kUnmappedPoint where a coordinate no longer fits.
tvk_Point magnified(tvk_Point point, int64_t factor);

}  // namespace tvk
