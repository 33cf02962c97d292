/*
 * Evens out the brightness and contrast of 8-bit grey images. Two of the entry points share
 * normalise, which measures a mean and a deviation, turns them into a table of 256 greys and maps
 * each pixel through it; they differ in how they measure. The third works without a table and sets
 * each pixel against the mean of its own neighbourhood. All three accept the same image as source
 * and destination.
 */
#include "motion/image/contrast.h"

#include <array>

#include "foundation/memory/primitives.h"

using namespace tvk;

namespace {

constexpr int32_t kMidGrey = 128;
// From this size on, an image's means are the means of its rows' truncated means.
constexpr int64_t kLeastPixelsByRows = 32768;

struct Moments {
  int64_t sum = 0;
  int64_t squares = 0;
};

Moments momentsOfRow(const tvk_Image& image, int32_t y) {
  // 32768 squares of 255 add up to 2,130,739,200, just below the 32-bit limit; a run twice as long
  // could overflow.
  constexpr int32_t kRun = 1 << 15;  // short enough for 32-bit sums, which vectorise well
  const uint8_t* row = image.planes[0].row(y);
  Moments moments;
  for (int32_t left = image.width; left > 0; left -= kRun) {
    const int32_t count = std::min(left, kRun);
    int32_t sum = 0, squares = 0;
    for (int32_t x = 0; x < count; ++x) {
      sum += row[x];
      squares += row[x] * row[x];
    }
    moments.sum += sum;
    moments.squares += squares;
    row += count;
  }
  return moments;
}

// At least 1, even for a flat image, because fillContrastTable divides by it.
int32_t deviationOf(int64_t variance) { return std::max(tvk_isqrt(static_cast<int32_t>(variance)), 1); }

// Needs two passes, as the squares are taken about the finished mean. Both passes truncate per row
// and then once more over the rows.
Contrast measureAboutMean(const tvk_Image& image) {
  int64_t rowMeans = 0;
  for (int32_t y = 0; y < image.height; ++y) rowMeans += momentsOfRow(image, y).sum / image.width;
  const int64_t mean = rowMeans / image.height;

  int64_t rowVariances = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    const Moments row = momentsOfRow(image, y);
    // Expands the sum of (v - mean)^2. For pixels 10 and 13 with a mean of 11 it is 269 - 506 +
    // 242 = 5, and 5 / 2 truncates to 2.
    rowVariances += (row.squares - 2 * mean * row.sum + square(mean) * image.width) / image.width;
  }
  return {static_cast<int32_t>(mean), deviationOf(rowVariances / image.height)};
}

template <typename Measure>
tvk_Result normalise(tvk_Image* dst, const tvk_Image* src, Measure measure) {
  // Empty images must stop here, since the measuring functions divide by width and height.
  if (!dst || !src || src->format != kUint8 || isEmpty(boundsOf(*src))) return TVK_BAD_ARGUMENT;
  if (dst != src) {
    if (const tvk_Result result = tvk_Image_init(dst, src->width, src->height, nullptr, kUint8)) return result;
  }
  std::array<int32_t, kGreyLevels> table;
  // The table is complete before the first pixel is written, which is what makes working in place
  // possible.
  fillContrastTable(table, measure(*src));
  applyContrastTable(*dst, *src, table);
  return TVK_OK;
}

// Mean of the 5x5 pixels around (x, y), cut off at the borders. The position must lie in the
// image, or the area could be zero.
int32_t localMean(const tvk_Image& image, int32_t x, int32_t y) {
  constexpr int32_t kRadius = 2;
  constexpr int32_t kFullArea = square(2 * kRadius + 1);
  constexpr int32_t kReciprocalShift = 16;
  const tvk_Rect window = intersection(boundsOf(image), {x - kRadius, y - kRadius, x + kRadius + 1, y + kRadius + 1});
  const int32_t area = width(window) * height(window);
  const auto sumOver = [&](int32_t columns, int32_t rows) {
    int32_t sum = 0;
    for (int32_t row = 0; row < rows; ++row) {
      const uint8_t* pixels = image.planes[0].row(window.top + row) + window.left;
      for (int32_t column = 0; column < columns; ++column) sum += pixels[column];
    }
    return sum;
  };
  if (area < kFullArea) return sumOver(width(window), height(window)) / area;
  // Multiplies by 65536 / 25 = 2621 instead of dividing. As the reciprocal is truncated, the
  // result can be one lower than a division gives: 25 pixels of 100 yield 2500 * 2621 >> 16 = 99.
  return sumOver(2 * kRadius + 1, 2 * kRadius + 1) * ((1 << kReciprocalShift) / kFullArea) >> kReciprocalShift;
}

}  // namespace

Contrast tvk::measureContrast(const tvk_Image& image) {
  const int64_t pixels = int64_t{image.width} * image.height;
  // A 200x200 image has 40000 pixels, so each row's sums are divided by 200 and `count` becomes
  // the 200 rows. Smaller images keep exact sums and divide once, by the number of pixels.
  const int64_t rowDivisor = pixels < kLeastPixelsByRows ? 1 : image.width;
  Moments total;
  for (int32_t y = 0; y < image.height; ++y) {
    const Moments row = momentsOfRow(image, y);
    total.sum += row.sum / rowDivisor;
    total.squares += row.squares / rowDivisor;
  }
  const int64_t count = pixels / rowDivisor;
  const int64_t mean = total.sum / count;
  return {static_cast<int32_t>(mean), deviationOf(total.squares / count - square(mean))};
}

void tvk::fillContrastTable(std::span<int32_t, kGreyLevels> table, Contrast contrast) {
  // Dividing first truncates the gain but keeps the products below within 32 bits, even for a
  // deviation of 1.
  const int32_t gain = kMidGrey * (kQ15Half / contrast.deviation);
  for (int32_t grey = 0; grey < kGreyLevels; ++grey) {
    // The mean itself lands on 128. Clamping keeps each entry in a byte, so applyContrastTable can
    // narrow it without loss.
    table[grey] = clampToByte(((grey - contrast.mean) * gain >> kQ15Shift) + kMidGrey);
  }
}

void tvk::applyContrastTable(const tvk_Image& dst, const tvk_Image& src, std::span<const int32_t, kGreyLevels> table) {
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* from = src.planes[0].row(y);
    std::transform(from, from + src.width, dst.planes[0].row(y),
                   [table](uint8_t grey) { return uint8_t(table[grey]); });
  }
}

// The floor on the deviation limits how far a nearly flat image is stretched. The deviation handed
// back is the one used, after that floor; either output may be null.
tvk_Result tvk_MotionUtil_normalizeImage(tvk_Image* dst, const tvk_Image* src, int32_t* mean, int32_t* deviation,
                                         int32_t minDeviation) {
  return normalise(dst, src, [&](const tvk_Image& image) {
    Contrast contrast = measureContrast(image);
    contrast.deviation = std::max(contrast.deviation, minDeviation);
    if (mean) *mean = contrast.mean;
    if (deviation) *deviation = contrast.deviation;
    return contrast;
  });
}

tvk_Result tvk_ImageUint8_normForMvecDetect(tvk_Image* dst, const tvk_Image* src) {
  return normalise(dst, src, measureAboutMean);
}

// Unlike the other two, it does not set up `dst`, which must already be at least as large as
// `src`.
tvk_Result tvk_ImageUint8_calcLocalY(tvk_Image* dst, const tvk_Image* src) {
  if (!dst || !src || !contains(boundsOf(*dst), boundsOf(*src))) return TVK_BAD_ARGUMENT;
  if (isEmpty(boundsOf(*src))) return TVK_OK;
  ScopedImage copy(src->env);
  // In place, later pixels would otherwise average neighbours that have already been replaced.
  if (dst == src) {
    if (const tvk_Result result = tvk_Image_copy(&copy, src)) return result;
  }
  const tvk_Image source = dst == src ? viewOf(copy) : *src;
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t* from = source.planes[0].row(y);
    uint8_t* to = dst->planes[0].row(y);
    for (int32_t x = 0; x < source.width; ++x) to[x] = clampToByte(from[x] - localMean(source, x, y) + kMidGrey);
  }
  return TVK_OK;
}
