// The working resolution of motion estimation, and a camera image's luma at that resolution.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

struct tvk_ParallelExecutor;

extern "C" {

// The largest whole ratio that leaves at least `targetPixels` (and at least one), or 1.
tvk_Result tvk_MotionUtil_calcShrinkRatio(int32_t* ratio, int32_t targetPixels, int32_t width, int32_t height);
// How many levels of a 2:1 pyramid hold `minPixels`.
tvk_Result tvk_MotionUtil_calcResoNum(int32_t* levels, int32_t minPixels, int32_t width, int32_t height);

// `dst` is a UINT8 image of the wanted size, and `ratio` is Q15. A fractional ratio takes the nearest samples from the
// rectangle's corner on, and repeats the source's edge where they run out; it reads the luminance of
// tvk_Image_toYUint8Shrink, and refuses BGR888, RGB565 and the Bayer mosaics with TVK_UNSUPPORTED. A whole ratio needs
// the rectangle inside the source and, without an executor, sets `dst` up for the rectangle's size.
tvk_Result tvk_MotionUtil_shrinkImage(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t ratio,
                                      tvk_ParallelExecutor* executor);
}

namespace tvk {

// Shrinks from `corner` on into all of `dst`, which keeps its size. The source's edge repeats where it is too small.
inline tvk_Result shrinkToFit(tvk_Image& dst, const tvk_Image& src, tvk_Point corner, int32_t ratio,
                              tvk_ParallelExecutor* executor) {
  const int64_t whole = ratio / kQ15One;
  tvk_Rect area = {corner.x, corner.y, saturateToInt32(corner.x + dst.width * whole),
                   saturateToInt32(corner.y + dst.height * whole)};
  // Only a fractional ratio stops at the edge; one a hair off gives the same samples.
  if (ratio % kQ15One == 0 && !contains(boundsOf(src), area)) ++ratio;
  if (ratio % kQ15One != 0) area = {corner.x, corner.y, src.width, src.height};
  return tvk_MotionUtil_shrinkImage(&dst, &src, &area, ratio, executor);
}

}  // namespace tvk
