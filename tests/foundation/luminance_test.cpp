/*
 * Checks tvk_Image_toYUint8Shrink against a slow reference that works out one output pixel at a
 * time. For each pixel, expectedAt finds the block's corner in the source, samplesOf chooses which
 * positions of the block count, and sampleAt reads the green or Y value at each of them; the
 * truncated average is the expected byte. The reference takes channel and mosaic orders from the
 * text of the format names, so it depends on how those are spelled.
 */
#include "foundation/image/luminance.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/guarded_image.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using Offsets = std::vector<tvk_Point>;

// The last four letters of the name are read as two rows of two sites: for RGGB the index is 1 at
// (1, 0) and 2 at (0, 1), the two greens.
bool isGreenSite(const tvk_Image& image, int32_t x, int32_t y) {
  const std::string_view name = kFormatNames[image.format];
  return name.substr(name.size() - 4)[y % 2 * 2 + x % 2] == 'G';
}

int32_t sampleAt(const tvk_Image& image, int32_t x, int32_t y) {
  const uint8_t* row = image.planes[0].row(y);
  const std::string_view name = kFormatNames[image.format];
  const std::string_view order = name.substr(name.find('_') + 1);
  const FormatTraits traits = traitsOf(image.format);
  switch (traits.family) {
    // The two bytes form a little-endian word; dividing by 32 drops the five low bits, and the six
    // green bits that remain are scaled to 0..252. Bytes E0 07 give 2016 / 32 = 63, so 252.
    case Family::kRgb565: return (row[2 * x] + 256 * row[2 * x + 1]) / 32 % 64 * 4;
    case Family::kRgb888:
    case Family::kUint8888: return row[x * traits.pixelBytes() + name.find('G')];
    // Two pixels share four bytes, and the odd one takes the later Y: with the order YUYV, x = 3
    // reads byte 4 + 2 = 6.
    case Family::kYuv422Interleaved: return row[x / 2 * 4 + (x % 2 ? order.rfind('Y') : order.find('Y'))];
    case Family::kYuv444Interleaved: return row[3 * x + order.find('Y')];
    // Four pixels take five bytes, of which the fifth is not read: x = 6 reads byte 5 + 2 = 7.
    case Family::kBayer10Packed: return row[x / 4 * 5 + x % 4];
    default: return traits.pixelBits == 16 ? row[2 * x] + 256 * row[2 * x + 1] : row[x];
  }
}

Offsets squareAt(int32_t x, int32_t y) { return {{x, y}, {x + 2, y}, {x, y + 2}, {x + 2, y + 2}}; }

// The samples of the block at (x, y) that make its output pixel.
Offsets samplesOf(const tvk_Image& image, int32_t x, int32_t y, int32_t factor) {
  if (!traitsOf(image.format).isBayer()) {
    return factor == 2 ? Offsets{{0, 0}, {1, 1}} : factor == 3 || factor == 4 ? squareAt(0, 0) : Offsets{{0, 0}};
  }
  const bool startsGreen = isGreenSite(image, x, y);
  if (factor == 1) return {{!startsGreen, 0}};
  // Steps of two stay on the same colour of a mosaic, so it is enough that the first corner is
  // green; !startsGreen moves it one column over when needed.
  if (factor == 4 || (factor == 3 && startsGreen)) return squareAt(!startsGreen, 0);
  if (factor == 5 && familyOf(image.format) == Family::kBayer8) {
    return startsGreen ? squareAt(1, 1) : Offsets{{0, 1}, {2, 1}, {2, 3}, {4, 3}};
  }
  // What is left, such as factor 2, averages each green site of the block: two of four there, and
  // four of nine for factor 3 from a site that is not green.
  Offsets greens;
  for (int32_t i = 0; i < factor * factor; ++i) {
    if (isGreenSite(image, x + i % factor, y + i / factor)) greens.push_back({i % factor, i / factor});
  }
  return greens;
}

uint8_t expectedAt(const tvk_Image& image, const tvk_Rect& rect, int32_t factor, int32_t column, int32_t row) {
  const Family family = familyOf(image.format);
  // At full size, both columns of a pair show the same green sample: column 5 is computed as
  // column 4.
  if (factor == 1 && traitsOf(image.format).isBayer()) column &= ~1;
  // Interleaved 4:2:2 starts on a whole pixel pair, so a left edge of 3 is taken as 2.
  const int32_t x = (family == Family::kYuv422Interleaved ? rect.left & ~1 : rect.left) + column * factor;
  const int32_t y = rect.top + row * factor;
  const Offsets offsets = samplesOf(image, x, y, factor);
  int32_t sum = 0;
  for (const tvk_Point& offset : offsets) sum += sampleAt(image, x + offset.x, y + offset.y);
  const int32_t scale = family == Family::kBayer10Unpacked   ? 4
                        : family == Family::kBayer12Unpacked ? 16
                        : family == Family::kBayer16         ? 256
                                                             : 1;
  return static_cast<uint8_t>(sum / scale / int32_t(offsets.size()));
}

TEST(Luminance, AveragesTheRightSamplesInEveryFormat) {
  TestHeap heap(1 << 16);
  Random random;
  ScopedImage small(heap);
  for (int32_t format = 0; format <= kUint8; ++format) {
    if (format == kBgr888) continue;
    GuardedImage source(76, 15, format, format % 3);
    source.fill(random);
    for (int32_t factor = 1; factor <= 7; ++factor) {
      for (const tvk_Rect& rect : {boundsOf(source), tvk_Rect{3, 2, 42, 13}, tvk_Rect{6, 5, 75, 15}}) {
        ASSERT_EQ(tvk_Image_toYUint8Shrink(&small, &source, &rect, factor), TVK_OK);
        std::vector<uint8_t> expected;
        // Pixels that do not fill a block are dropped: 76 x 15 by 7 gives 10 x 2.
        for (int32_t y = 0; y < height(rect) / factor; ++y) {
          for (int32_t x = 0; x < width(rect) / factor; ++x) expected.push_back(expectedAt(source, rect, factor, x, y));
        }
        ASSERT_EQ(pixelsOf(small), expected) << kFormatNames[format] << " by " << factor << " from " << rect.left;
      }
    }
  }
}

TEST(Luminance, ReadsNoSiteBeyondAMosaicOfOddWidth) {
  TestHeap heap(1 << 16);
  ScopedImage small(heap);
  // The row runs R G R G R, so the green that would pair with the last column lies past its end.
  // With 9 in every pixel, a different output would have to come from elsewhere.
  GuardedImage source(5, 1, kBayer8Rggb);
  source.fill(9);
  const tvk_Rect all = boundsOf(source);
  ASSERT_EQ(tvk_Image_toYUint8Shrink(&small, &source, &all, 1), TVK_OK);
  EXPECT_EQ(pixelsOf(small), pixelsOf(source));
}

TEST(Luminance, RefusesWhatItCannotShrink) {
  // A 2-pixel width by 3 leaves 2 / 3 = 0 columns, which is answered with TVK_OUT_OF_MEMORY and
  // not as a bad argument.
  const struct {
    int32_t format, factor;
    tvk_Rect rect;
    tvk_Result result;
  } cases[] = {{kUint8, 0, {0, 0, 8, 8}, TVK_BAD_ARGUMENT}, {kUint8, -2, {0, 0, 8, 8}, TVK_BAD_ARGUMENT},
               {kUint8, 2, {8, 0, 0, 8}, TVK_BAD_ARGUMENT}, {kUint8, 3, {0, 0, 2, 8}, TVK_OUT_OF_MEMORY},
               {kBgr888, 2, {0, 0, 8, 8}, TVK_UNSUPPORTED}, {kInt32, 2, {0, 0, 8, 8}, TVK_UNSUPPORTED}};
  TestHeap heap(1 << 16);
  for (const auto& row : cases) {
    ScopedImage small(heap);
    tvk_Image_init(&small, 4, 4, nullptr, kUint8);
    const GuardedImage source(8, 8, row.format);
    EXPECT_EQ(tvk_Image_toYUint8Shrink(&small, &source, &row.rect, row.factor), row.result) << &row - cases;
  }
}

}  // namespace
}  // namespace tvk::test
