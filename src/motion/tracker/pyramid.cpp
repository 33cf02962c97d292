/*
 * Prepares the small images on which the tracker looks for a frame's rough displacement, then
 * performs that search. shrinkFrame fills level 0, _tvk_BlockTracker_buildPyramid evens its
 * contrast and halves it level by level, and the coarsest level gets a last filtering of its own.
 * That filtering decides the coarsest level's format, which in turn decides how
 * _tvk_BlockTracker_searchCoarse reads it. The luma statistics and table and the kept coarse image
 * live in the tracker.
 */
#include "motion/tracker/pyramid.h"

#include <array>

#include "foundation/math/raw_double.h"
#include "motion/blocks/spiral.h"
#include "motion/image/contrast.h"
#include "motion/image/halve.h"
#include "motion/image/shrink.h"

namespace tvk {
namespace {

constexpr int32_t kMinDeviation = 16;
// Scales the smoothed samples before they are rounded, so that fractions survive in the integers:
// a mean of 100.5 is stored as 8141 (8140.5 rounded) instead of losing its half.
constexpr double kBandPassGain = 81;

template <int32_t kRadius>
std::array<double, 2 * kRadius + 1> gaussianWeights(double sigma) {
  std::array<double, 2 * kRadius + 1> weights;
  double total = 0, others = 0;
  for (int32_t d = -kRadius; d <= kRadius; ++d)
    total += weights[d + kRadius] = tvk_RawDouble_exp(-d * d / (2 * sigma * sigma));
  // The centre is left out of the sum and then takes whatever the others leave of 1, so rounding
  // errors do not brighten or darken the image.
  weights[kRadius] = 0;
  for (double& weight : weights) others += weight *= 1 / total;
  weights[kRadius] = 1 - others;
  return weights;
}

// Calls add(x, y, weight) over a square window of separable weights.
template <size_t kSide, typename Add>
void overWindow(const std::array<double, kSide>& weights, int32_t centreX, int32_t centreY, Add add) {
  constexpr int32_t kRadius = kSide / 2;
  for (int32_t dy = -kRadius; dy <= kRadius; ++dy) {
    for (int32_t dx = -kRadius; dx <= kRadius; ++dx)
      add(centreX + dx, centreY + dy, weights[dy + kRadius] * weights[dx + kRadius]);
  }
}

// The finer level smoothed and sampled, less its own local mean.
tvk_Result makeBandPass(tvk_Image& coarsest, const tvk_Image& finer) {
  // The second pass reads neighbours of each sample, so the first pass needs an image of its own;
  // writing into the result directly would mix filtered and unfiltered values.
  ScopedImage smooth(coarsest.env);
  if (const tvk_Result result = tvk_Image_init(&smooth, coarsest.width, coarsest.height, nullptr, kInt32))
    return result;
  // The halved content of this level is given up here; only its size is still used, and its format
  // becomes INT32 because the differences are signed.
  if (const tvk_Result result = tvk_Image_init(&coarsest, smooth.width, smooth.height, nullptr, kInt32)) return result;

  const auto wide = gaussianWeights<4>(2);
  const int32_t step = finer.width / smooth.width;
  for (int32_t y = 0; y < smooth.height; ++y) {
    for (int32_t x = 0; x < smooth.width; ++x) {
      double sum = 0;
      // Positions beyond the border repeat the edge sample, so the weights still total 1.
      overWindow(wide, x * step, y * step, [&](int32_t column, int32_t row, double weight) {
        sum +=
            weight * finer.planes[0].row(std::clamp(row, 0, finer.height - 1))[std::clamp(column, 0, finer.width - 1)];
      });
      smooth.planes[0].row<int32_t>(y)[x] = roundToInt32(kBandPassGain * sum);
    }
  }
  const auto narrow = gaussianWeights<3>(1.5);
  for (int32_t y = 0; y < smooth.height; ++y) {
    for (int32_t x = 0; x < smooth.width; ++x) {
      double sum = 0, total = 0;
      overWindow(narrow, x, y, [&](int32_t column, int32_t row, double weight) {
        // This pass skips positions outside instead, and dividing by the total of the weights used
        // makes up for them. In a corner only 4 x 4 of the 7 x 7 positions count.
        if (!contains(boundsOf(smooth), column, row)) return;
        total += weight;
        sum += weight * smooth.planes[0].row<int32_t>(row)[column];
      });
      coarsest.planes[0].row<int32_t>(y)[x] = smooth.planes[0].row<int32_t>(y)[x] - truncateToInt32(sum / total);
    }
  }
  return TVK_OK;
}

template <typename Sample>
int32_t searchShift(tvk_Point& shift, const tvk_Image& reference, const tvk_Image& current, int32_t range,
                    int64_t worstMean, int32_t scoreShift) {
  // The offsets are relative to the starting shift, so it is copied before `shift` begins to
  // follow the best candidate.
  const tvk_Point start = shift;
  int64_t bestSum = worstMean, bestArea = 1;
  forEachSpiralOffset(range, [&](int32_t dx, int32_t dy) {
    const tvk_Point candidate = {start.x + dx, start.y + dy};
    // A reference sample at (x, y) is compared with the current one at (x, y) + candidate. Only
    // the part where both images have samples is measured, so areas differ between candidates and
    // sums must be compared as means.
    const tvk_Rect overlap = intersection(boundsOf(reference), moved(boundsOf(current), -candidate.x, -candidate.y));
    if (isEmpty(overlap)) return;
    const int64_t area = int64_t{width(overlap)} * height(overlap);
    int64_t sum = 0;
    for (int32_t y = overlap.top; y < overlap.bottom; ++y) {
      const Sample* here = reference.planes[0].row<Sample>(y);
      const Sample* there = current.planes[0].row<Sample>(y + candidate.y);
      int32_t rowSum = 0;
      for (int32_t x = overlap.left; x < overlap.right; ++x) rowSum += std::abs(here[x] - there[x + candidate.x]);
      sum += rowSum;
      // Compares sum / area with bestSum / bestArea without dividing. Against a best of 300 over
      // 100 samples, a sum of 200 over 80 wins, as 20000 < 24000. The sum can only grow while the
      // area is already that of the whole overlap, so a candidate that is too high midway can be
      // dropped. Ties keep the earlier candidate.
      if (sum * bestArea >= bestSum * area) return;
    }
    bestSum = sum;
    bestArea = area;
    shift = candidate;
  });
  // With the last example and a shift of 15, 200 over 80 gives 81920, which is 2.5 in Q15. If no
  // candidate was accepted, `shift` is unchanged and the score is worstMean.
  return saturateToInt32((bestSum << scoreShift) / bestArea);
}

}  // namespace

tvk_Result shrinkFrame(const tvk_BlockTracker& tracker, tvk_Image& level, const tvk_Image& image) {
  const tvk_Rect& region = tracker.region;
  if (image.width == tracker.width && image.height == tracker.height) {
    return tvk_MotionUtil_shrinkImage(&level, &image, &region, tracker.shrinkRatio * kQ15One, tracker.executor);
  }
  const auto scaled = [&](int64_t position) { return saturateToInt32(position * image.width / tracker.width); };
  const tvk_Point corner = {scaled(region.left), scaled(region.top)};
  // Chosen so that a scaled image shrinks to the same scale as a full frame. For a tracker width
  // of 1920 and a shrink ratio of 4, an image 960 wide gets 960 / 480 = 2 in Q15.
  const int32_t ratio = saturateToInt32(int64_t{image.width} * kQ15One / (tracker.width / tracker.shrinkRatio));
  return shrinkToFit(level, image, corner, ratio, tracker.executor);
}

tvk_Result _tvk_BlockTracker_buildPyramid(tvk_BlockTracker& tracker, tvk_Image* levels) {
  tvk_Result result = TVK_OK;
  if (tracker.lumaTableMode) {
    // The table is measured on level 0 but applied to the coarsest level alone, so the finer
    // levels keep their luma. Normalizing, in contrast, rewrites level 0 before the others are
    // made from it, and so reaches them all.
    const Contrast contrast = measureContrast(levels[0]);
    tracker.lumaMean = contrast.mean;
    tracker.lumaDeviation = contrast.deviation;
    fillContrastTable(tracker.lumaTable, contrast);
  } else if (tracker.normalizeContrast) {
    result = tvk_MotionUtil_normalizeImage(levels, levels, nullptr, nullptr, kMinDeviation);
  }
  const int32_t last = tracker.levelCount - 1;
  for (int32_t level = 1; level <= last && result == TVK_OK; ++level) {
    result = tvk_MotionUtil_shrink2ForMvecDetect(&levels[level], &levels[level - 1], tracker.executor);
  }
  if (result != TVK_OK) return result;

  tvk_Image& coarsest = levels[last];
  // The band pass reads the next finer level, which a pyramid of one level does not have. It takes
  // the place of both the table and the local filtering below.
  if (tracker.bandPassCoarse && last > 0) return makeBandPass(coarsest, levels[last - 1]);
  if (tracker.lumaTableMode) applyContrastTable(coarsest, coarsest, tracker.lumaTable);
  return tracker.coarseMode != kCoarseSkipped ? tvk_ImageUint8_calcLocalY(&coarsest, &coarsest) : TVK_OK;
}

tvk_Result keepCoarseImage(tvk_BlockTracker& tracker, const tvk_Image& coarsest) {
  // The coarsest level is INT32 after a band pass, so the kept image may have another format than
  // the new one; its old storage is then given up before the copy.
  if (tracker.coarseImage.format != coarsest.format) releaseImage(tracker.coarseImage);
  return tvk_Image_copy(&tracker.coarseImage, &coarsest);
}

tvk_Result _tvk_BlockTracker_searchCoarse(tvk_Point& shift, const tvk_Image& reference, const tvk_Image& current,
                                          int32_t range, int32_t& score) {
  // Both images are read with one sample type, so their formats must agree. A refusal leaves
  // `shift` and `score` as they were.
  if (reference.format != current.format || (reference.format != kUint8 && reference.format != kInt32))
    return TVK_UNSUPPORTED;
  // The starting mean of 256 lies above the largest possible UINT8 difference, 255, so the first
  // candidate with an overlap is accepted.
  score = reference.format == kUint8 ? searchShift<uint8_t>(shift, reference, current, range, 1 << 8, kQ15Shift)
                                     : searchShift<int32_t>(shift, reference, current, range, 1 << 16, 8);
  return TVK_OK;
}

}  // namespace tvk
