/*
 * Builds one-sided Gaussian kernels and applies them in two identical passes over float pixels.
 * Each pass filters along the rows and writes each row down a column, so the second pass filters
 * the other direction and also turns the image upright again. Samples past an edge repeat the edge
 * pixel.
 */
#include "motion/keypoints/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/math/raw_double.h"

namespace tvk {
namespace {

enum class Normaliser { kDouble, kSingle };

struct KernelShape {
  int32_t half;  // taps on each side
  float cutOff;  // taps not above it are dropped
  Normaliser normaliser;
};

// Side taps count twice because one stored tap serves both sides. The two normalisers round
// differently, so switching can alter a kernel's last bits.
void normalise(BlurKernel& kernel, const KernelShape& shape) {
  float sum = kernel.taps[0];
  for (int32_t i = 1; i <= shape.half; ++i) sum += 2 * kernel.taps[i];
  const float factor =
      shape.normaliser == Normaliser::kDouble ? static_cast<float>(1.0 / (sum + 1e-9)) : 1.0f / (sum + 1e-9f);
  for (int32_t i = 0; i <= shape.half; ++i) kernel.taps[i] *= factor;
}

// Taps of exp(-i^2 / divisor), normalised, cut off and normalised again.
BlurKernel makeKernel(float divisor, const KernelShape& shape) {
  BlurKernel kernel = {};
  for (int32_t i = 0; i <= shape.half; ++i) {
    kernel.taps[i] = static_cast<float>(tvk_RawDouble_exp(-static_cast<float>(i * i) / divisor));
  }
  // The cut-off is a share of the whole weight, so the taps must sum to 1 first. With divisor 4.5,
  // tap 4 is about 0.0076 and passes a cut-off of 1/512, while tap 5 at about 0.0010 does not, so
  // the radius is at most 4.
  normalise(kernel, shape);
  kernel.radius = 0;
  for (int32_t i = 0; i <= shape.half; ++i) {
    if (kernel.taps[i] > shape.cutOff) {
      kernel.radius = i;
    } else {
      kernel.taps[i] = 0;
    }
  }
  // The dropped tail took weight with it; without this step the blur would darken the image.
  normalise(kernel, shape);
  return kernel;
}

// Reads `radius` samples on both sides without clamping, so `centre` must lie at least that far
// from either end of the row.
float tapped(const float* taps, const float* centre, int32_t radius) {
  float sum = taps[0] * centre[0];
  for (int32_t i = 1; i <= radius; ++i) sum += taps[i] * (centre[-i] + centre[i]);
  return sum;
}

// A fixed radius lets the compiler unroll the taps.
template <int32_t kRadius>
float tappedFixed(const float* taps, const float* centre, int32_t) {
  float sum = taps[0] * centre[0];
  for (int32_t i = 1; i <= kRadius; ++i) sum += taps[i] * (centre[-i] + centre[i]);
  return sum;
}

using Tapper = float (*)(const float*, const float*, int32_t);

template <int32_t... kRadii>
constexpr auto makeTappers(std::integer_sequence<int32_t, kRadii...>) {
  return std::array<Tapper, sizeof...(kRadii)>{&tappedFixed<kRadii>...};
}
constexpr auto kTappers = makeTappers(std::make_integer_sequence<int32_t, 9>());

// One row, clamped at its ends, written down a column of `dst`.
void blurRowIntoColumn(const float* row, int32_t length, float* column, ptrdiff_t columnStride,
                       const BlurKernel& kernel, Tapper tapper) {
  const int32_t radius = kernel.radius;
  const auto clampedTap = [&](int32_t x) {
    float sum = kernel.taps[0] * row[x];
    for (int32_t i = 1; i <= radius; ++i)
      sum += kernel.taps[i] * (row[std::max(x - i, 0)] + row[std::min(x + i, length - 1)]);
    return sum;
  };
  // Length 10 with radius 4 gives 0 to 3 clamped, 4 and 5 direct, 6 to 9 clamped. In a short row
  // this end may fall below `radius` or even below 0; the middle loop then does nothing and
  // clamped taps cover the whole row.
  const int32_t innerEnd = length - radius;
  int32_t x = 0;
  for (; x < std::min(radius, length); ++x) column[x * columnStride] = clampedTap(x);
  for (; x < innerEnd; ++x) column[x * columnStride] = tapper(kernel.taps, row + x, radius);
  for (; x < length; ++x) column[x * columnStride] = clampedTap(x);
}

void blurRowsTransposed(tvk_Image& dst, const tvk_Image& src, const BlurKernel& kernel) {
  // The radius itself is the index, 0 to 8; longer kernels take the general loop.
  const Tapper tapper = kernel.radius < static_cast<int32_t>(kTappers.size()) ? kTappers[kernel.radius] : &tapped;
  const ptrdiff_t stride = dst.planes[0].pitch / static_cast<ptrdiff_t>(sizeof(float));
  for (int32_t y = 0; y < src.height; ++y) {
    blurRowIntoColumn(src.planes[0].row<const float>(y), src.width, dst.planes[0].row<float>(0) + y, stride, kernel,
                      tapper);
  }
}

}  // namespace

BlurKernel detectorBlurKernel(float sigma) {
  return makeKernel(2 * sigma * sigma, {kLongestBlurHalf, 1.0f / 2048, Normaliser::kDouble});
}

BlurKernel descriptorBlurKernel() {
  constexpr float kTwiceSigmaSquared = 4.5f;  // sigma 1.5
  return makeKernel(kTwiceSigmaSquared, {kLongestBlurHalf - 1, 1.0f / 512, Normaliser::kSingle});
}

void blurSeparably(tvk_Image& dst, const tvk_Image& src, tvk_Image& transposed, const BlurKernel& kernel) {
  if (src.width < 1 || src.height < 1) return;
  // The second pass takes its size from `transposed`, which must therefore be src.height wide and
  // src.width high. `src` is read in full before `dst` is written.
  blurRowsTransposed(transposed, src, kernel);
  blurRowsTransposed(dst, transposed, kernel);
}

}  // namespace tvk
