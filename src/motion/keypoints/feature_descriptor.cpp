/*
 * Describes a keypoint by the gradients around it: a dominant orientation and a histogram of
 * directions per cell of a turned grid. A blurred copy of the 8-bit image yields a map of gradient
 * magnitude and angle, and everything about a keypoint is read from that map. Init sizes the map,
 * tvk_FeatDescriptor_calSumEdgImageO fills it, directly or through setImage when buildsMap is set,
 * and only then can getFeat6 give a meaningful result, since it checks the map's size and not its
 * contents. The two kinds of integral image are computed apart from this path, straight from the
 * unblurred bytes.
 */
#include "motion/keypoints/feature_descriptor.h"

#include <algorithm>

#include "foundation/image/format_table.h"
#include "foundation/math/raw_double.h"
#include "foundation/memory/primitives.h"
#include "motion/keypoints/gaussian_blur.h"

using namespace tvk;

namespace {

using Descriptor = tvk_FeatDescriptor;

constexpr int32_t kHistogramBins = 64;
constexpr double kBinsPerRadian = kHistogramBins / kTwoPi;
constexpr int32_t kHistogramSmoothings = 4;
constexpr float kDegreesPerBin = static_cast<float>(kDegreesPerTurn) / kHistogramBins;
constexpr int32_t kDirectionBins = kFeatureBins;
constexpr double kDirectionBinsPerRadian = kDirectionBins / kTwoPi;

// From a Q10 radius: the reach of the orientation's window (1.25 radii), that of the values' window (3.6 radii), and
// the scale that makes a cell of the 4 x 4 grid 1.5 radii wide.
constexpr int32_t kOrientationReachTimes4096 = 5;
constexpr double kValueReachPerQ10 = 3.6 / 1024;
// Divided by a Q10 radius this gives cells per pixel. A radius of 2048, which is 2 pixels, gives
// 682.67 / 2048 = 0.333, so a cell is 3 pixels wide.
constexpr float kCellsPerQ10 = 1024 / 1.5f;
constexpr float kGridCentre = kFeatureCellsPerSide / 2.0f;

// The fast arctangent on the first quadrant, t = dy / (dx + dy), and the fast length.
constexpr float kAtanCubic = -1.5020854f, kAtanSquare = 2.2531283f, kAtanLinear = 0.8197536f;
// Avoids a square root at the cost of a few per cent: differences of 3 and 4 give 0.4269 * 7 +
// 0.5074 * 4 = 5.02 instead of 5.
constexpr float kLengthOfSum = 0.4269444f, kLengthOfLarger = 0.5073788f;
// The same in integers for the 24-direction integral images.
constexpr int32_t kEdgeLengthOfSum = 51, kEdgeLengthOfLarger = 72;

constexpr int32_t kGridHalf = 8;  // samples on each side of the centre
// Divides the squared distance in the exponent: the samples nearest the centre get exp(-0.5 / 64)
// = 0.99 of the full weight, the corner ones exp(-112.5 / 64) = 0.17.
constexpr double kGridFalloff = 64;

// atan on [-1, 1] and atan2 in degrees, exact enough to place every bin boundary of the table.
constexpr double seriesAtan(double x) {
  // Sums x - x^3/3 + x^5/5 and so on. It converges quickly only for small x, so atanOnUnit passes
  // nothing beyond 0.4142 in size, where each power is less than 0.18 of the one before.
  double term = x, sum = 0;
  for (int32_t n = 0; n < 80; ++n) {
    sum += term / (2 * n + 1);
    term *= -x * x;
  }
  return sum;
}
constexpr double atanOnUnit(double x) {
  // The tangent of an eighth of pi. Beyond it the angle is measured from a quarter of pi, which
  // brings the series' argument back within the same bound: x = 1 becomes 0.
  constexpr double kTanEighth = 0.41421356237309503;
  if (x > kTanEighth) return kQuarterPi + seriesAtan((x - 1) / (x + 1));
  if (x < -kTanEighth) return -kQuarterPi + seriesAtan((x + 1) / (1 - x));
  return seriesAtan(x);
}
// The result lies from 0 up to 360. The larger coordinate is always the divisor, which keeps the
// quotient within [-1, 1], but x and y must not both be zero. For example y = -1, x = 0 gives -90,
// returned as 270.
constexpr double atan2Degrees(double y, double x) {
  double radians = 0;
  if (absolute(x) >= absolute(y)) {
    radians = atanOnUnit(y / x);
    if (x < 0) radians += y >= 0 ? kPi : -kPi;
  } else {
    radians = (y > 0 ? kHalfPi : -kHalfPi) - atanOnUnit(x / y);
  }
  const double degrees = toDegrees(radians);
  return degrees < 0 ? degrees + kDegreesPerTurn : degrees;
}

constexpr std::array<uint8_t, kOrientationSide * kOrientationSide> makeOrientationTable() {
  constexpr double kBinOffset = 0.44;
  constexpr int32_t kDegreesPerChannel = kDegreesPerTurn / kEdgeChannels;
  std::array<uint8_t, kOrientationSide* kOrientationSide> table = {};
  for (int32_t dy = -kOrientationReach; dy <= kOrientationReach; ++dy) {
    for (int32_t dx = -kOrientationReach; dx <= kOrientationReach; ++dx) {
      // The centre has no direction and would divide zero by zero, so it gets a fixed one. A pixel
      // whose differences are both zero adds a length of 0 anyway.
      const double degrees = dx == 0 && dy == 0 ? kDegreesPerTurn / 2.0 : atan2Degrees(-dy, -dx);
      const int32_t bin = static_cast<int32_t>(degrees / kDegreesPerChannel + kBinOffset) % kEdgeChannels;
      table[static_cast<size_t>((dy + kOrientationReach) * kOrientationSide + dx + kOrientationReach)] =
          static_cast<uint8_t>(bin);
    }
  }
  return table;
}

// Halves round up: 1.5 pixels is 49152, and (49152 + 16384) >> 15 = 2. The sum is taken in 64 bits
// so that a coordinate near the top of the range cannot overflow.
int32_t nearestPixel(int32_t q15) { return static_cast<int32_t>((int64_t{q15} + kQ15Half) >> kQ15Shift); }

// Each pixel of the map is a pair of floats, magnitude then angle in radians, so a map row has
// twice the image's width.
float& magnitudeAt(const tvk_Image& map, int32_t x, int32_t y) { return map.planes[0].row<float>(y)[2 * x]; }
float& angleAt(const tvk_Image& map, int32_t x, int32_t y) { return map.planes[0].row<float>(y)[2 * x + 1]; }

struct Gradient {
  float magnitude;
  float angle;
};

// Folds the difference into the first quadrant and measures it there.
Gradient gradientOf(float dx, float dy) {
  // A half turn makes dy non-negative, then a quarter turn makes dx so, and `base` is the angle
  // these turns took away. (3, -4) becomes (-3, 4) with base pi, then (4, 3) with base 3 pi / 2; t
  // = 3/7 adds 0.647, giving 5.359 radians where the exact angle is 5.356.
  float base = 0, alternative = kHalfPi;
  if (dy < 0) {
    dx = -dx;
    dy = -dy;
    base = kPi;
    alternative = 3 * kHalfPi;
  }
  if (dx < 0) {
    const float turned = -dx;
    dx = dy;
    dy = turned;
    base = alternative;
  }
  // The tiny term keeps a flat spot from dividing by zero; it gets angle 0 and magnitude 0.
  const float t = dy / (1e-9f + dx + dy);
  const float angle = ((kAtanCubic * t + kAtanSquare) * t + kAtanLinear) * t + base;
  return {kLengthOfSum * (dx + dy) + kLengthOfLarger * std::max(dx, dy), angle};
}

// The part of a square window of `reach` around the centre that the map has values for: its border has none.
struct Span {
  int32_t begin, end;
};
// The end is exclusive. Centre 95 and reach 7 on a side of 100 give 88 to 99, so column 98 is the
// last one read. A centre far outside gives an end at or before the begin, and the callers' loops
// then do nothing.
Span windowAlong(int32_t centre, int32_t reach, int32_t side) {
  return {std::max(centre - reach, 1), centre + reach >= side - 1 ? side - 1 : centre + reach + 1};
}

void fillGridAndTables(Descriptor& descriptor) {
  constexpr int32_t half = kGridHalf;
  static_assert(square(2 * half) == kGridSamples);
  for (int32_t j = -half; j < half; ++j) {
    for (int32_t i = -half; i < half; ++i) {
      const double u = i + 0.5, v = j + 0.5;
      // Sixteen samples a side fall into four cells of four, so the number of cells also serves as
      // the number of samples per cell. Changing either the half width or the cell count breaks
      // this division.
      const int32_t column = (i + half) / kFeatureCellsPerSide, row = (j + half) / kFeatureCellsPerSide;
      // The last member is the index of the cell's first value, laid out as accumulateValues does
      // it: row, then column, then direction.
      descriptor.grid[(j + half) * 2 * half + i + half] = {
          static_cast<float>(u / half), static_cast<float>(v / half),
          truncateToInt32(tvk_RawDouble_exp(-(u * u + v * v) / kGridFalloff) * kGridWeightAtCentre),
          kFeatureBins * (column + kFeatureCellsPerSide * row)};
    }
  }
  descriptor.gridCount = kGridSamples;
  for (int32_t degrees = 0; degrees < kDegreesPerTurn; ++degrees) {
    descriptor.cosines[degrees] = static_cast<float>(tvk_RawDouble_cos(toRadians(degrees)));
    descriptor.sines[degrees] = static_cast<float>(tvk_RawDouble_sin(toRadians(degrees)));
  }
}

// The direction of most gradient within 1.25 radii, in whole degrees from 0 to 360.
int32_t orientationOf(const Descriptor& descriptor, int32_t centreX, int32_t centreY, int32_t radius) {
  // Truncated to whole pixels: radius 2048 gives 10240 >> 12 = 2. Below 820 the reach is 0 and the
  // centre pixel alone votes.
  const int32_t reach = static_cast<int32_t>((int64_t{radius} * kOrientationReachTimes4096) >> 12);
  const Span columns = windowAlong(centreX, reach, descriptor.width);
  const Span rows = windowAlong(centreY, reach, descriptor.height);
  float histogram[kHistogramBins] = {};
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    for (int32_t x = columns.begin; x < columns.end; ++x) {
      if (int64_t{x - centreX} * (x - centreX) + int64_t{y - centreY} * (y - centreY) > int64_t{reach} * reach) {
        continue;
      }
      // An angle of a full turn, which the fast arctangent can reach, computes as bin 64 and has
      // to wrap to 0.
      const int32_t bin = static_cast<int32_t>(angleAt(descriptor.map, x, y) * kBinsPerRadian) % kHistogramBins;
      histogram[bin] += magnitudeAt(descriptor.map, x, y);
    }
  }
  const auto wrapped = [](int32_t bin) { return (bin + kHistogramBins) % kHistogramBins; };
  // Each pass replaces a bin by the sum of itself and its two neighbours around the circle, so
  // four passes spread a vote over four bins either way. The sums are not divided, since neither
  // the peak's place nor the vertex below depends on their scale. A separate array is needed
  // because the next bin still reads the old value.
  for (int32_t pass = 0; pass < kHistogramSmoothings; ++pass) {
    float smoothed[kHistogramBins];
    for (int32_t i = 0; i < kHistogramBins; ++i) {
      smoothed[i] = histogram[wrapped(i - 1)] + histogram[i] + histogram[wrapped(i + 1)];
    }
    std::copy_n(smoothed, kHistogramBins, histogram);
  }
  // The running maximum is kept as a whole number, so a later bin must beat it by more than its fraction.
  int32_t peak = 0;
  // After a bin of 10.7 the maximum stands at 10, so a later bin of 10.5 takes the peak and one of
  // exactly 10 does not.
  float highest = static_cast<float>(static_cast<int64_t>(histogram[0]));
  for (int32_t i = 1; i < kHistogramBins; ++i) {
    if (histogram[i] > highest) {
      peak = i;
      highest = static_cast<float>(static_cast<int64_t>(histogram[i]));
    }
  }
  const float before = histogram[wrapped(peak - 1)], after = histogram[wrapped(peak + 1)];
  // Fits a parabola through the peak and its neighbours. Values 4, 10, 8 give a curvature of -8
  // and a shift of (4 - 8) * 0.5 / -8 = 0.25 bins toward the larger neighbour.
  const float curvature = after + before - 2 * highest;
  // A flat top has no vertex: the peak bin itself is taken.
  const float shift = curvature != 0 ? (before - after) * 0.5f / curvature : 0.0f;
  // The half moves from a bin's lower edge to its middle: peak 0 with shift 0.25 gives 0.75 *
  // 5.625 = 4.2, stored as 4. An empty histogram ends up at 2 degrees.
  const float degrees = (static_cast<float>(peak) + (isFinite(shift) ? shift : 0.0f) + 0.5f) * kDegreesPerBin;
  int32_t orientation = truncateToInt32(degrees);
  while (orientation < 0) orientation += kDegreesPerTurn;
  while (orientation > kDegreesPerTurn) orientation -= kDegreesPerTurn;
  return orientation;
}

// Each map pixel within 3.6 radii adds its whole magnitude to one value: that of its cell in the grid turned to the
// orientation, and of its direction relative to the orientation.
void accumulateValues(const Descriptor& descriptor, tvk_FeatVector& feature) {
  const int32_t reach = truncateToInt32(feature.radius * kValueReachPerQ10 + 0.5);
  const float orientation = static_cast<float>(toRadians(feature.orientation));
  const float c = static_cast<float>(tvk_RawDouble_cos(orientation));
  const float s = static_cast<float>(tvk_RawDouble_sin(orientation));
  const float cellsPerPixel = kCellsPerQ10 / static_cast<float>(feature.radius);
  const int32_t centreX = nearestPixel(feature.x), centreY = nearestPixel(feature.y);
  // The rounded centre only places the window; cell positions are measured from the exact one, so
  // the fraction of a pixel found by refinement still counts.
  const float exactX = static_cast<float>(feature.x) / kQ15One, exactY = static_cast<float>(feature.y) / kQ15One;
  const Span columns = windowAlong(centreX, reach, descriptor.width);
  const Span rows = windowAlong(centreY, reach, descriptor.height);
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    const float dy = static_cast<float>(y) - exactY;
    for (int32_t x = columns.begin; x < columns.end; ++x) {
      const float dx = static_cast<float>(x) - exactX;
      // Rotates the offset into the keypoint's frame with both axes reversed, so pixels ahead
      // along the orientation land in the lower columns. At orientation 0 and radius 2048, dx = 2
      // and dy = 0 give u = 2 - 0.67 = 1.33 and v = 2: column 1, row 2.
      const float u = kGridCentre - cellsPerPixel * (c * dx + s * dy);
      const float v = kGridCentre + cellsPerPixel * (s * dx - c * dy);
      // Must come before the conversion to integers, which rounds toward zero and would put -0.5
      // into cell 0.
      if (u < 0 || v < 0) continue;
      const int32_t column = static_cast<int32_t>(u), row = static_cast<int32_t>(v);
      if (column >= kFeatureCellsPerSide || row >= kFeatureCellsPerSide) continue;
      const float turn = orientation - angleAt(descriptor.map, x, y);
      // A negative turn is brought into the circle by adding all the bins, so that truncation
      // still rounds down.
      int32_t bin = static_cast<int32_t>(turn >= 0 ? turn * kDirectionBinsPerRadian
                                                   : turn * kDirectionBinsPerRadian + kDirectionBins);
      if (bin >= kDirectionBins) bin = 0;  // a turn of a whole circle
      // The fraction is dropped pixel by pixel, so magnitudes below 1 add nothing however many
      // there are.
      feature.values[(row * kFeatureCellsPerSide + column) * kFeatureBins + bin] +=
          static_cast<int32_t>(magnitudeAt(descriptor.map, x, y));
    }
  }
}

// The INT32 format only supplies four bytes an element; the rows are read and written as floats.
tvk_Result initFloatImage(tvk_Image& image, int32_t width, int32_t height) {
  return tvk_Image_init(&image, width, height, nullptr, kInt32);
}

bool sameSize(const tvk_Image& image, int32_t width, int32_t height) {
  return image.planes[0].data && image.width == width && image.height == height;
}

}  // namespace

// Computed at compile time, which is why the arctangent above is written out as a constexpr
// series.
extern "C" constexpr std::array<uint8_t, kOrientationSide* kOrientationSide> tvk_FeatOrientationTable =
    makeOrientationTable();

// Overwrites whatever the descriptor held without releasing it. When one of the two allocations
// fails the other may have succeeded, so tvk_destruct_FeatDescriptor is still due after
// TVK_OUT_OF_MEMORY.
tvk_Result tvk_construct_FeatDescriptor(Descriptor* descriptor, tvk_Environment* env) {
  if (!descriptor) return TVK_BAD_ARGUMENT;
  *descriptor = {};
  descriptor->env = env;
  descriptor->channelCount = kEdgeChannels;
  for (tvk_Image* image : {&descriptor->integral, &descriptor->map}) tvk_construct_Image(image, env);
  descriptor->scratch = allocate<tvk_FeatVector>(env);
  descriptor->edgeImage = allocate<tvk_Image>(env);
  if (descriptor->edgeImage) tvk_construct_Image(descriptor->edgeImage, env);
  return descriptor->scratch && descriptor->edgeImage ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_destruct_FeatDescriptor(Descriptor* descriptor) {
  if (!descriptor) return TVK_BAD_ARGUMENT;
  releaseImage(descriptor->map);
  releaseImage(descriptor->integral);
  // The image's own storage goes first, while the struct that points to it still exists.
  if (descriptor->edgeImage) releaseImage(*descriptor->edgeImage);
  tvk_Result result = release(descriptor->env, descriptor->edgeImage);
  result |= release(descriptor->env, descriptor->scratch);
  *descriptor = {};
  return result;
}

tvk_Result tvk_FeatDescriptor_init(Descriptor* descriptor, const tvk_Image* image) {
  if (!descriptor || !image) return TVK_BAD_ARGUMENT;
  if (!descriptor->edgeImage) return TVK_BAD_STATE;
  if (image->format != kUint8) return TVK_UNSUPPORTED;
  // Only the pointer is kept, and setImage reads through it later, so the caller's image must
  // outlive that call.
  descriptor->image = image;
  descriptor->width = image->width;
  descriptor->height = image->height;
  descriptor->parameters = 0;
  fillGridAndTables(*descriptor);
  // The 24-channel images are set up by calSumEdgImage alone, which nothing in the matcher runs: they would take
  // 96 bytes a pixel.
  return tvk_Image_init(&descriptor->map, checkedSize(2, image->width), image->height, nullptr, kInt32);
}

tvk_Result tvk_FeatDescriptor_setParams(Descriptor* descriptor, uint32_t parameters) {
  if (!descriptor) return TVK_BAD_ARGUMENT;
  // Bits accumulate over calls; init is what clears them.
  descriptor->parameters |= parameters;
  return TVK_OK;
}

// The map is built from the image given to init, whereas `image` feeds the integral image.
tvk_Result tvk_FeatDescriptor_setImage(Descriptor* descriptor, const tvk_Image* image) {
  if (!descriptor || !image || !descriptor->image) return TVK_BAD_ARGUMENT;
  if (descriptor->buildsMap) {
    if (const tvk_Result result = tvk_FeatDescriptor_calSumEdgImageO(descriptor, nullptr, descriptor->image)) {
      return result;
    }
  }
  // Once an integral image is referred to, further calls leave it as it is.
  if (descriptor->integralRef) return TVK_OK;
  if (const tvk_Result result = tvk_FeatDescriptor_calcIntegralImage(descriptor, &descriptor->integral, image)) {
    return result;
  }
  descriptor->integralRef = &descriptor->integral;
  return TVK_OK;
}

tvk_Result tvk_FeatDescriptor_calSumEdgImageO(Descriptor* descriptor, tvk_Image*, const tvk_Image* image) {
  if (!descriptor || !image) return TVK_BAD_ARGUMENT;
  if (image->format != kUint8) return TVK_UNSUPPORTED;
  const int32_t width = image->width, height = image->height;
  if (width != descriptor->width || height != descriptor->height || !sameSize(descriptor->map, 2 * width, height)) {
    return TVK_BAD_STATE;
  }
  ScopedImage smooth(descriptor->env), transposed(descriptor->env);
  // The single bar runs both initialisations and yields non-zero if either fails.
  if (const tvk_Result result = initFloatImage(smooth, width, height) | initFloatImage(transposed, height, width)) {
    return result;
  }
  for (int32_t y = 0; y < height; ++y) std::copy_n(image->planes[0].row(y), width, smooth.planes[0].row<float>(y));
  blurSeparably(smooth, smooth, transposed, descriptorBlurKernel());

  // Border pixels lack a neighbour on one side and are left unwritten, which is why windowAlong
  // keeps readers off them.
  for (int32_t y = 1; y < height - 1; ++y) {
    const float* above = smooth.planes[0].row<const float>(y - 1);
    const float* row = smooth.planes[0].row<const float>(y);
    const float* below = smooth.planes[0].row<const float>(y + 1);
    float* out = descriptor->map.planes[0].row<float>(y);
    for (int32_t x = 1; x < width - 1; ++x) {
      const Gradient gradient = gradientOf(row[x + 1] - row[x - 1], below[x] - above[x]);
      out[2 * x] = gradient.magnitude;
      out[2 * x + 1] = gradient.angle;
    }
  }
  return TVK_OK;
}

tvk_Result tvk_FeatDescriptor_calSumEdgImage(Descriptor* descriptor, tvk_Image* edgeImage, const tvk_Image* image) {
  if (!descriptor || !image) return TVK_BAD_ARGUMENT;
  if (image->format != kUint8) return TVK_UNSUPPORTED;
  tvk_Image* sums = edgeImage ? edgeImage : descriptor->edgeImage;
  if (!sums) return TVK_BAD_STATE;
  const int32_t width = image->width, height = image->height;
  const int32_t channels = descriptor->channelCount;
  if (!sameSize(*sums, checkedSize(channels, width), height)) {
    if (const tvk_Result result = tvk_Image_init(sums, checkedSize(channels, width), height, nullptr, kInt32)) {
      return result;
    }
  }
  if (height < 1) return TVK_OK;
  // Row 0 and, further down, column 0 are zeroed because the recurrence reads the entries above
  // and to the left. The last row and column are not written.
  std::fill_n(sums->planes[0].row<int32_t>(0), ptrdiff_t{channels} * width, 0);
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* above = image->planes[0].row(y - 1);
    const uint8_t* row = image->planes[0].row(y);
    const uint8_t* below = image->planes[0].row(y + 1);
    const int32_t* previous = sums->planes[0].row<const int32_t>(y - 1);
    int32_t* out = sums->planes[0].row<int32_t>(y);
    std::fill_n(out, channels, 0);
    for (int32_t x = 1; x < width - 1; ++x) {
      int32_t dx = row[x + 1] - row[x - 1], dy = below[x] - above[x];
      const int32_t length =
          kEdgeLengthOfSum * (std::abs(dx) + std::abs(dy)) + kEdgeLengthOfLarger * std::max(std::abs(dx), std::abs(dy));
      // Quarters both differences together until they index the table, which roughly keeps their
      // direction: (200, -100) becomes (50, -25). The length was taken beforehand and keeps its
      // full size.
      while (dx + kOrientationReach < 0 || dx + kOrientationReach >= 2 * kOrientationReach ||
             dy + kOrientationReach < 0 || dy + kOrientationReach >= 2 * kOrientationReach) {
        dx >>= 2;
        dy >>= 2;
      }
      const int32_t bin = tvk_FeatOrientationTable[static_cast<size_t>((dy + kOrientationReach) * kOrientationSide +
                                                                       dx + kOrientationReach)];
      const ptrdiff_t at = ptrdiff_t{x} * channels, left = at - channels;
      for (int32_t c = 0; c < channels; ++c) {
        // Above plus left minus the part counted twice, separately for each channel; only the
        // pixel's own direction gains its length.
        out[at + c] = previous[at + c] + out[left + c] - previous[left + c] + (c == bin ? length : 0);
      }
    }
  }
  return TVK_OK;
}

tvk_Result tvk_FeatDescriptor_calcIntegralImage(Descriptor* descriptor, tvk_Image* integral, const tvk_Image* image) {
  if (!descriptor || !integral || !image) return TVK_BAD_ARGUMENT;
  if (image->format != kUint8) return TVK_UNSUPPORTED;
  const int32_t width = image->width, height = image->height;
  // The extra row and column of zeros let the sum over any box be taken from four corners without
  // treating the image's edge specially.
  if (const tvk_Result result = tvk_Image_init(integral, width + 1, height + 1, nullptr, kInt32)) return result;
  std::fill_n(integral->planes[0].row<int32_t>(0), width + 1, 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = image->planes[0].row(y);
    const int32_t* above = integral->planes[0].row<const int32_t>(y);
    int32_t* out = integral->planes[0].row<int32_t>(y + 1);
    out[0] = 0;
    int32_t rowSum = 0;
    for (int32_t x = 0; x < width; ++x) {
      rowSum += row[x];
      // The total passes the signed 32-bit range beyond about 8.4 million pixels of 255. Wrapping
      // is harmless to a box sum that itself fits, provided the corners are also combined with
      // wrapping arithmetic.
      out[x + 1] = wrappingAdd(above[x + 1], rowSum);
    }
  }
  return TVK_OK;
}

// Position is in Q15 pixels and radius in Q10 pixels. With a radius below 1 the feature is still
// reset to zeros before the error is returned; going on would divide by that radius.
tvk_Result tvk_FeatDescriptor_getFeat6(Descriptor* descriptor, tvk_FeatVector* feature, int32_t x, int32_t y,
                                       int32_t radius) {
  if (!descriptor || !feature) return TVK_BAD_ARGUMENT;
  if (!sameSize(descriptor->map, 2 * descriptor->width, descriptor->height)) return TVK_BAD_STATE;
  feature->x = x;
  feature->y = y;
  feature->radius = radius;
  feature->valueCount = feature->secondValueCount = kFeatureValues;
  std::fill_n(feature->values, kFeatureValues, 0);
  feature->orientation = 0;
  if (radius < 1) return TVK_BAD_ARGUMENT;  // it would have no extent
  // Has to be stored before the values are gathered, because accumulateValues reads the
  // orientation from the feature.
  feature->orientation = orientationOf(*descriptor, nearestPixel(x), nearestPixel(y), radius);
  accumulateValues(*descriptor, *feature);
  return TVK_OK;
}

// Adds or removes one turn at a time, so the work grows with the size of the angle: -1 becomes
// 5.283 in one step. A NaN fails both comparisons and is returned unchanged.
float mod_2pi(float angle) {
  constexpr float kTurn = 6.2831855f;
  while (angle < 0) angle += kTurn;
  while (angle > kTwoPi) angle -= kTurn;
  return angle;
}
