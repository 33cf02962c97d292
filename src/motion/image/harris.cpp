/*
 * Measures how corner-like the surroundings of every `step`-th pixel are. The response image is
 * sized and cleared first; then bands of rows fill in just the grid positions whose window fits in
 * the source and which keep clear of the border. Bands share only the source, which they read, and
 * each writes its own response rows.
 */
#include "motion/image/harris.h"

#include "foundation/image/fill.h"
#include "motion/image/bands.h"

using namespace tvk;

namespace {

// How far the window and its differences reach before and after their pixel.
constexpr int32_t kReachBefore = 2;
constexpr int32_t kReachAfter = 3;

// Sums products of central differences over the 4x4 window from -1 to 2. The sums fit 32 bits, but
// their products need 64. Flat areas and straight edges come out at or below 0 and are cut to 0: a
// = 1000, b = c = 0 gives -62500, while a = b = 1000 gives 750000.
int32_t responseAt(const uint8_t* pixel, ptrdiff_t pitch) {
  int32_t xx = 0, yy = 0, xy = 0;
  for (int32_t row = -1; row < kHarrisWindow - 1; ++row) {
    for (int32_t column = -1; column < kHarrisWindow - 1; ++column) {
      const uint8_t* at = pixel + row * pitch + column;
      const int32_t gx = at[1] - at[-1];
      const int32_t gy = at[pitch] - at[-pitch];
      xx += gx * gx;
      yy += gy * gy;
      xy += gx * gy;
    }
  }
  // Determinant less a sixteenth of the squared trace; the shifts make up for differences taken over two pixels.
  const int64_t a = xx >> 2, b = yy >> 2, c = xy >> 2;
  return std::max(saturateToInt32(a * b - c * c - (square(a + b) >> 4)), 0);
}

struct GridRange {
  int32_t first, end;
};

// The end is exclusive. A side of 640 with step 8 and margin 16 gives 2 to 78, so pixels 16 to
// 616. The last line stops a small image from yielding an end before its start.
GridRange gridRange(int32_t side, int32_t step, int32_t margin) {
  const int32_t first = ceilDiv(std::max(margin, kReachBefore), step);
  const int32_t end = std::min((side - margin) / step, ceilDiv(side - kReachAfter, step));
  return {first, std::max(end, first)};
}

}  // namespace

tvk_Result tvk::harrisResponse(tvk_Image& response, const tvk_Image& src, int32_t step, int32_t border,
                               int32_t windowSize, tvk_ParallelExecutor* executor) {
  if (windowSize != kHarrisWindow || step < 1 || border < 2 || src.format != kUint8) return TVK_BAD_ARGUMENT;
  const tvk_Result result =
      tvk_Image_init(&response, ceilDiv(src.width, step), ceilDiv(src.height, step), nullptr, kInt32);
  if (result != TVK_OK || isEmpty(boundsOf(response))) return result;
  // The loops below skip the margins, which therefore keep this 0.
  tvk_ImageInt32_clear(&response, 0);

  const tvk_Plane plane = src.planes[0];
  const GridRange columns = gridRange(src.width, step, border / 2);
  const GridRange rows = gridRange(src.height, step, border / 2);
  return forEachBand(executor, kRowBands, rows.first, rows.end, [&](int32_t first, int32_t end) {
    for (int32_t j = first; j < end; ++j) {
      const uint8_t* from = plane.row(j * step);
      int32_t* to = response.planes[0].row<int32_t>(j);
      for (int32_t i = columns.first; i < columns.end; ++i) to[i] = responseAt(from + i * step, plane.pitch);
    }
    return TVK_OK;
  });
}

tvk_Result tvk_calcFeatImage(tvk_Image* response, const tvk_Image* src, int32_t step, int32_t border,
                             int32_t windowSize) {
  if (!response || !src) return TVK_BAD_ARGUMENT;
  return harrisResponse(*response, *src, step, border, windowSize, nullptr);
}
