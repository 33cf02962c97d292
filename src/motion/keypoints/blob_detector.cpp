#include "motion/keypoints/blob_detector.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "foundation/image/fill.h"
#include "foundation/image/format_table.h"
#include "foundation/math/motion_matrix.h"
#include "foundation/memory/scratch.h"
#include "motion/keypoints/gaussian_blur.h"

using namespace tvk;

namespace {

using Detector = tvk_BlobDetector;
using KeyPoint = tvk_BlobKeyPoint;

// Successive scales differ by the cube root of 2. Blobs look at the first five, corners at the last five.
constexpr std::array<float, 6> kScaleSigmas = {0.97268f, 1.226274f, 1.545008f, 1.946588f, 2.452547f, 3.090016f};
constexpr int32_t kScalesSearched = 5;
constexpr std::span<const float, kScalesSearched> kBlobSigmas(kScaleSigmas.data(), kScalesSearched);
constexpr std::span<const float, kScalesSearched> kCornerSigmas(kScaleSigmas.data() + 1, kScalesSearched);
constexpr float kBlobPreBlur = 1.8f;
constexpr float kCornerPreBlur = 1.25f;

constexpr float kBlobResponseGain = 512;
constexpr float kLeastBlobResponse = 128;
constexpr int32_t kLeastCornerResponse = 1024;
constexpr double kCornerTraceWeight = 0.0625;
constexpr int32_t kCornerResponseShift = 10;

// Ranking caps the response, so that all strong keypoints rank by the order in which they were found.
constexpr int32_t kBlobRankCap = 32768;
constexpr int32_t kCornerRankCap = 16384;

constexpr int32_t kRefinementSteps = 3;
constexpr double kAcceptedOffset = 1.5;
constexpr double kScaleStep = 1.2599;  // the cube root of 2
constexpr int32_t kSizePerSigma = 8 * 1024;
constexpr int32_t kSmallestSize = 1024, kLargestSize = 32768;

constexpr int32_t kCornerGridSide = 16;
constexpr int32_t kCornersPerCell = 31;
constexpr int32_t kMostCorners = 1024;

template <typename Value>
Value& at(const tvk_Image& image, int32_t x, int32_t y) {
  return image.planes[0].row<Value>(y)[x];
}

// The three measures around a scale: the one below, the one searched, the one above.
struct ScaleTriple {
  const tvk_Image* below;
  const tvk_Image* searched;
  const tvk_Image* above;
};

// Whether the value at (x, y) of the searched scale is above all 26 around it in position and scale.
template <typename Value>
bool isPeak(const ScaleTriple& scales, int32_t x, int32_t y) {
  const Value centre = at<Value>(*scales.searched, x, y);
  for (const tvk_Image* image : {scales.searched, scales.below, scales.above}) {
    for (int32_t dy = -1; dy <= 1; ++dy) {
      const Value* row = image->planes[0].row<const Value>(y + dy) + x;
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (image == scales.searched && dx == 0 && dy == 0) continue;
        if (!(row[dx] < centre)) return false;
      }
    }
  }
  return true;
}

// Blurs the base at each scale, has `measure` fill the newest response image, and has `search` look at the middle of
// each three in a row. Both are called with the detector's images.
template <typename Measure, typename Search>
tvk_Result walkScales(Detector& detector, std::span<const float, kScalesSearched> sigmas, Measure measure,
                      Search search) {
  ScopedImage blurred(detector.env);
  if (const tvk_Result result = tvk_Image_init(&blurred, detector.width, detector.height, nullptr, kInt32)) {
    return result;
  }
  std::array<tvk_Image*, kDetectorResponses> ring = {&detector.responses[0], &detector.responses[1],
                                                     &detector.responses[2]};
  for (int32_t scale = 0; scale < kScalesSearched; ++scale) {
    blurSeparably(blurred, detector.base, detector.transposed, detectorBlurKernel(sigmas[scale]));
    measure(blurred, *ring[2], sigmas[scale]);
    if (scale >= 2) {
      if (const tvk_Result result = search(ScaleTriple{ring[0], ring[1], ring[2]}, sigmas[scale - 1])) return result;
    }
    std::rotate(ring.begin(), ring.begin() + 1, ring.end());
  }
  return TVK_OK;
}

void preBlur(Detector& detector, float sigma) {
  blurSeparably(detector.base, detector.base, detector.transposed, detectorBlurKernel(sigma));
}

// The region whose measure is computed: it ends below the last odd column and row.
struct Window {
  int32_t right;   // W'
  int32_t bottom;  // H'
};

Window blobWindow(const Detector& detector) { return {(detector.width - 1) & ~1, (detector.height - 1) & ~1}; }
Window cornerWindow(const Detector& detector) { return {(detector.width - 3) & ~1, (detector.height - 3) & ~1}; }

// The determinant of the Hessian, scale-normalised. The cross term is the plain sum of the four diagonal differences,
// four times the usual derivative; the rankings of stored feature sets were made with it.
void measureBlobs(const Window& window, const tvk_Image& blurred, tvk_Image& measure, float sigma) {
  const float gain = sigma * sigma * kBlobResponseGain;
  const ptrdiff_t stride = blurred.planes[0].pitch / static_cast<ptrdiff_t>(sizeof(float));
  for (int32_t y = 2; y < window.bottom; ++y) {
    const float* t = blurred.planes[0].row<const float>(y);
    float* out = measure.planes[0].row<float>(y);
    for (int32_t x = 2; x < window.right; ++x) {
      const float dxx = t[x + 1] + t[x - 1] - 2 * t[x];
      const float dyy = t[x + stride] + t[x - stride] - 2 * t[x];
      const float cross = t[x + stride + 1] + t[x - stride - 1] - t[x + stride - 1] - t[x - stride + 1];
      out[x] = (dxx * dyy - cross * cross) * gain;
    }
  }
}

struct Offset {
  double x, y, scale;
};

// Newton's step toward the peak of the quadratic through the 27 values around (x, y).
Offset peakOffset(const ScaleTriple& scales, int32_t x, int32_t y) {
  const auto b = [&](int32_t dx, int32_t dy) -> double { return at<float>(*scales.searched, x + dx, y + dy); };
  const auto a = [&](int32_t dx, int32_t dy) -> double { return at<float>(*scales.below, x + dx, y + dy); };
  const auto c = [&](int32_t dx, int32_t dy) -> double { return at<float>(*scales.above, x + dx, y + dy); };
  const double gradient[3] = {-0.5 * (b(1, 0) - b(-1, 0)), -0.5 * (b(0, 1) - b(0, -1)), -0.5 * (c(0, 0) - a(0, 0))};
  const double xy = 0.25 * (b(1, 1) - b(-1, 1) - b(1, -1) + b(-1, -1));
  const double xs = 0.25 * (c(1, 0) - c(-1, 0) - a(1, 0) + a(-1, 0));
  const double ys = 0.25 * (c(0, 1) - c(0, -1) - a(0, 1) + a(0, -1));
  tvk_Mvec8Real hessian = {{b(1, 0) + b(-1, 0) - 2 * b(0, 0), xy, xs,  //
                            xy, b(0, 1) + b(0, -1) - 2 * b(0, 0), ys,  //
                            xs, ys, c(0, 0) + a(0, 0) - 2 * b(0, 0)},
                           {}};
  tvk_Mvec8Real_inv(&hessian, &hessian);  // a singular one becomes the identity
  const double* h = hessian.m;
  return {h[0] * gradient[0] + h[1] * gradient[1] + h[2] * gradient[2],
          h[3] * gradient[0] + h[4] * gradient[1] + h[5] * gradient[2],
          h[6] * gradient[0] + h[7] * gradient[1] + h[8] * gradient[2]};
}

// Moves one pixel toward an offset of more than a pixel, within the measured window.
int32_t stepToward(int32_t position, double offset, int32_t end) {
  if (position > 2 && offset < -1) return position - 1;
  if (position < end - 1 && offset > 1) return position + 1;
  return position;
}

// Null if the candidate does not settle near a peak.
std::optional<KeyPoint> refine(const Detector& detector, const Window& window, const ScaleTriple& scales, int32_t x,
                               int32_t y, float sigma) {
  const float startValue = at<float>(*scales.searched, x, y);
  Offset offset = {};
  for (int32_t step = 0; step < kRefinementSteps; ++step) {
    offset = peakOffset(scales, x, y);
    if (absolute(offset.x) < 1 && absolute(offset.y) < 1) break;
    x = stepToward(x, offset.x, window.right);
    y = stepToward(y, offset.y, window.bottom);
  }
  if (!(absolute(offset.x) < kAcceptedOffset && absolute(offset.y) < kAcceptedOffset &&
        absolute(offset.scale) < kAcceptedOffset && startValue > 0)) {
    return std::nullopt;
  }
  const double size = truncateToInt32(sigma * kSizePerSigma);
  const double scaled = offset.scale > 0 ? size + (kScaleStep * size - size) * offset.scale
                                         : size - (size / kScaleStep - size) * offset.scale;
  const auto position = [](double value, int32_t side) {
    return std::clamp(truncateToInt32(value * kQ15One), 0, (side - 1) * kQ15One);
  };
  return KeyPoint{position(x + offset.x, detector.width), position(y + offset.y, detector.height),
                  std::clamp(truncateToInt32(scaled), kSmallestSize, kLargestSize), truncateToInt32(startValue)};
}

// Strongest first, with the response capped at `cap`; among equals the later found comes first. `keep` says whether
// a candidate taken in that order joins the output, until `limit` have.
template <typename Keep>
tvk_Result rank(tvk_Environment* env, const tvk_ArrayList& candidates, int32_t cap, int32_t limit, tvk_ArrayList& out,
                Keep keep) {
  const std::span<const KeyPoint> found = elements<const KeyPoint>(candidates);
  // A key holds the capped response above the candidate's index.
  constexpr int32_t kIndexBits = 32;
  constexpr int64_t kIndexMask = (int64_t{1} << kIndexBits) - 1;
  Scratch<int64_t> keys(env, static_cast<int64_t>(found.size()));
  if (!keys && !found.empty()) return TVK_OUT_OF_MEMORY;
  for (size_t i = 0; i < found.size(); ++i) {
    keys[static_cast<ptrdiff_t>(i)] =
        (int64_t{std::min(found[i].response, cap)} << kIndexBits) | static_cast<int64_t>(i);
  }
  std::sort(keys.begin(), keys.end(), [](int64_t a, int64_t b) { return a > b; });
  for (size_t i = 0; i < keys.size() && out.count < limit; ++i) {
    const KeyPoint& candidate = found[static_cast<size_t>(keys[static_cast<ptrdiff_t>(i)] & kIndexMask)];
    if (!keep(candidate)) continue;
    if (const tvk_Result result = tvk_ArrayList_add(&out, &candidate)) return result;
  }
  return TVK_OK;
}

bool isReady(const Detector* detector, const tvk_ArrayList* list) {
  return detector && list && detector->responses && list->elementSize == static_cast<int32_t>(sizeof(KeyPoint));
}

// The 3 x 3 sums of gradient products, kept for the corner measure.
struct GradientSums {
  double xx = 0, yy = 0, xy = 0;
};

// The corner measure of (x, y) comes from the window centred on (x + 2, y - 1), and the products end at column W' + 1,
// so the window of the last column has two columns only.
void measureCorners(const Window& window, int32_t width, const tvk_Image& blurred, tvk_Image& measure, float sigma) {
  const double normaliser = square(static_cast<double>(sigma) * sigma * width / 640) / 16;
  const ptrdiff_t stride = blurred.planes[0].pitch / static_cast<ptrdiff_t>(sizeof(float));
  const auto product = [&](int32_t x, int32_t y) {
    if (x > window.right + 1) return GradientSums{};
    const float* t = blurred.planes[0].row<const float>(y) + x;
    const double dx = t[1] - t[-1], dy = t[stride] - t[-stride];
    return GradientSums{dx * dx, dy * dy, dx * dy};
  };
  for (int32_t y = 4; y < window.bottom; ++y) {
    int32_t* out = measure.planes[0].row<int32_t>(y);
    for (int32_t x = 4; x < window.right; ++x) {
      GradientSums sums;
      for (int32_t v = y - 2; v <= y; ++v) {
        for (int32_t u = x + 1; u <= x + 3; ++u) {
          const GradientSums one = product(u, v);
          sums.xx += one.xx;
          sums.yy += one.yy;
          sums.xy += one.xy;
        }
      }
      const double value = sums.xx * sums.yy - sums.xy * sums.xy - kCornerTraceWeight * square(sums.xx + sums.yy);
      out[x] = truncateToInt32(value * normaliser);
    }
  }
}

}  // namespace

tvk_Result tvk_construct_BlobDetector(Detector* detector, tvk_Environment* env) {
  if (!detector) return TVK_BAD_ARGUMENT;
  *detector = {};
  detector->env = env;
  detector->maxKeyPoints = kDefaultMaxKeyPoints;
  for (tvk_Image* image : {&detector->source, &detector->base, &detector->transposed}) tvk_construct_Image(image, env);
  detector->responses = allocate<tvk_Image>(env, kDetectorResponses);
  if (!detector->responses) return TVK_OUT_OF_MEMORY;
  for (int32_t i = 0; i < kDetectorResponses; ++i) tvk_construct_Image(&detector->responses[i], env);
  return TVK_OK;
}

tvk_Result tvk_destruct_BlobDetector(Detector* detector) {
  if (!detector) return TVK_BAD_ARGUMENT;
  for (tvk_Image* image : {&detector->source, &detector->base, &detector->transposed}) releaseImage(*image);
  if (detector->responses) {
    for (int32_t i = 0; i < kDetectorResponses; ++i) releaseImage(detector->responses[i]);
  }
  const tvk_Result result = release(detector->env, detector->responses);
  *detector = {};
  return result;
}

tvk_Result tvk_BlobDetector_init(Detector* detector, const tvk_Image* image) {
  if (!detector || !image) return TVK_BAD_ARGUMENT;
  if (!detector->responses) return TVK_BAD_STATE;
  if (image->format != kUint8) return TVK_UNSUPPORTED;
  const int32_t width = image->width, height = image->height;
  detector->width = detector->height = 0;
  if (const tvk_Result result = tvk_Image_copy(&detector->source, image)) return result;
  tvk_Result result = tvk_Image_init(&detector->base, width, height, nullptr, kInt32);
  result |= tvk_Image_init(&detector->transposed, height, width, nullptr, kInt32);
  for (int32_t i = 0; i < kDetectorResponses; ++i) {
    tvk_Image& measure = detector->responses[i];
    result |= tvk_Image_init(&measure, width, height, nullptr, kInt32);
    if (measure.planes[0].data) tvk_ImageInt32_clear(&measure, 0);
  }
  if (result != TVK_OK) return result;
  for (int32_t y = 0; y < height; ++y) {
    std::copy_n(image->planes[0].row(y), width, detector->base.planes[0].row<float>(y));
  }
  detector->width = width;
  detector->height = height;
  return TVK_OK;
}

tvk_Result tvk_BlobDetector_getKeyPointList(Detector* detector, tvk_ArrayList* list) {
  if (!isReady(detector, list)) return TVK_BAD_ARGUMENT;
  tvk_ArrayList_clear(list);
  if (detector->width < 1 || detector->height < 1) return TVK_OK;

  preBlur(*detector, kBlobPreBlur);
  const Window window = blobWindow(*detector);
  KeyPointList candidates(detector->env);  // in the order found
  const auto measure = [&window](const tvk_Image& blurred, tvk_Image& out, float sigma) {
    measureBlobs(window, blurred, out, sigma);
  };
  const auto search = [&](const ScaleTriple& scales, float sigma) {
    for (int32_t y = 4; y < window.bottom - 2; ++y) {
      for (int32_t x = 4; x < window.right - 2; ++x) {
        if (!(at<float>(*scales.searched, x, y) > kLeastBlobResponse) || !isPeak<float>(scales, x, y)) continue;
        if (const std::optional<KeyPoint> found = refine(*detector, window, scales, x, y, sigma)) {
          if (const tvk_Result result = tvk_ArrayList_add(&candidates, &*found)) return result;
        }
      }
    }
    return TVK_OK;
  };
  if (const tvk_Result result = walkScales(*detector, kBlobSigmas, measure, search)) return result;
  return rank(detector->env, candidates, kBlobRankCap, std::max(detector->maxKeyPoints, 0), *list,
              [](const KeyPoint&) { return true; });
}

tvk_Result tvk_BlobDetector_getKeyPoints(Detector* detector, tvk_ArrayList* list) {
  if (!isReady(detector, list)) return TVK_BAD_ARGUMENT;
  tvk_ArrayList_clear(list);
  if (detector->width < 1 || detector->height < 1) return TVK_OK;

  preBlur(*detector, kCornerPreBlur);
  const Window window = cornerWindow(*detector);
  KeyPointList candidates(detector->env);  // in the order found
  const int32_t width = detector->width;
  const auto measure = [&](const tvk_Image& blurred, tvk_Image& out, float sigma) {
    measureCorners(window, width, blurred, out, sigma);
  };
  const auto search = [&](const ScaleTriple& scales, float sigma) {
    for (int32_t y = 6; y < window.bottom - 2; ++y) {
      for (int32_t x = 6; x < window.right - 2; ++x) {
        const int32_t value = at<int32_t>(*scales.searched, x, y);
        if (value <= kLeastCornerResponse || !isPeak<int32_t>(scales, x, y)) continue;
        const KeyPoint found = {x * kQ15One, y * kQ15One, truncateToInt32(sigma * kSizePerSigma),
                                value >> kCornerResponseShift};
        if (const tvk_Result result = tvk_ArrayList_add(&candidates, &found)) return result;
      }
    }
    return TVK_OK;
  };
  if (const tvk_Result result = walkScales(*detector, kCornerSigmas, measure, search)) return result;

  std::array<int32_t, kCornerGridSide* kCornerGridSide> perCell = {};
  const int64_t height = detector->height;
  const auto keepSpread = [&](const KeyPoint& corner) {
    const int64_t column = (int64_t{corner.x} * kCornerGridSide / width) >> kQ15Shift;
    const int64_t row = (int64_t{corner.y} * kCornerGridSide / height) >> kQ15Shift;
    return ++perCell[static_cast<size_t>(row * kCornerGridSide + column)] <= kCornersPerCell;
  };
  return rank(detector->env, candidates, kCornerRankCap, kMostCorners, *list, keepSpread);
}
