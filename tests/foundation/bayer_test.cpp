/*
 * Compares Bayer conversions with a slow reference worked out one site at a time. The reference
 * takes colour and bit depth from the format's name, mirrors samples at the edges and averages
 * those of one colour in a 3 by 3 square. The last test uses constant samples, so its expected
 * colours follow from the parameters alone.
 */
#include "foundation/image/bayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/guarded_image.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// 0 for red, 1 for green, 2 for blue.
int32_t colourOfSite(int32_t format, int32_t x, int32_t y) {
  // The last four letters give the two by two tile row by row: in RGGB the site (1, 0) is letter
  // 1, green. Masking with 1 also works for -1, which counts as odd.
  const std::string_view name = kFormatNames[format];
  return int32_t(std::string_view("RGB").find(name.substr(name.size() - 4)[(y & 1) * 2 + (x & 1)]));
}

// The names are the format table's own, each ending in its depth.
// NOLINTNEXTLINE(cert-err34-c)
int32_t depthOf(int32_t format) { return std::atoi(kFormatNames[format] + std::strlen("BAYER")); }

int32_t siteAt(const tvk_Image& mosaic, int32_t x, int32_t y) {
  // Reflects about the border sample without repeating it, which keeps the parity and so the
  // colour: with a side of 7, -1 becomes 1 and 7 becomes 5. The side must be at least 2.
  const auto mirror = [](int32_t at, int32_t side) { return side - 1 - std::abs(side - 1 - std::abs(at)); };
  const uint8_t* row = mosaic.planes[0].row(mirror(y, mosaic.height));
  x = mirror(x, mosaic.width);
  const int32_t depth = depthOf(mosaic.format);
  // Deeper samples are stored low byte first, and the remainder drops bits above the depth: at 10
  // bits, 0xFFFF reads as 1023.
  return depth == 8 ? row[x] : (row[2 * x] + 256 * row[2 * x + 1]) % (1 << depth);
}

// The rounded mean of the sites of one colour around (x, y).
int32_t interpolated(const tvk_Image& mosaic, int32_t x, int32_t y, int32_t colour) {
  if (depthOf(mosaic.format) == 8 && colourOfSite(mosaic.format, x, y) == colour) return siteAt(mosaic, x, y);
  int32_t sum = 0, weights = 0;
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      // A deep green site weighs 4 against four green diagonals of 1 each; a red or blue one has
      // no neighbour of its colour here and keeps its value.
      const int32_t weight = colourOfSite(mosaic.format, x + dx, y + dy) != colour ? 0 : dx == 0 && dy == 0 ? 4 : 1;
      sum += weight * siteAt(mosaic, x + dx, y + dy);
      weights += weight;
    }
  }
  return (sum + weights / 2) / weights;
}

TEST(Bayer, MosaicKeepsEachSitesOwnChannel) {
  const struct {
    tvk_Result (*convert)(tvk_Image*, const tvk_Image*);
    Format from, firstLayout;
    bool reversed;
    int32_t scale;
  } cases[] = {{tvk_ImageRgb888_toBayer8, kBgr888, kBayer8Rggb, true, 1},
               {tvk_ImageRgb888_toBayer16, kRgb888, kBayer16Rggb, false, 1},
               {tvk_Image_conv_Rgb888ToBayer16, kBgr888, kBayer16Rggb, false, 256},
               {tvk_ImageYuv444Interleaved_toBayer8, kYuv444Vuy, kBayer8Rggb, false, 1}};
  TestHeap heap(1 << 16);
  Random random;
  for (const auto& [convert, from, firstLayout, reversed, scale] : cases) {
    GuardedImage source(5, 3, from, 2);
    source.fill(random);
    ScopedImage mosaic(heap);
    EXPECT_EQ(convert(&mosaic, &source), TVK_BAD_ARGUMENT);
    for (mosaic.format = firstLayout; mosaic.format < firstLayout + 4; ++mosaic.format) {
      ASSERT_EQ(convert(&mosaic, &source), TVK_OK);
      ASSERT_EQ(boundsOf(mosaic), (tvk_Rect{0, 0, 4, 2}));
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t x = i % 4, y = i / 4, colour = colourOfSite(mosaic.format, x, y);
        ASSERT_EQ(siteAt(mosaic, x, y), scale * source.planes[0].row(y)[3 * x + (reversed ? 2 - colour : colour)]);
      }
    }
  }
}

TEST(Bayer, DemosaicInterpolatesEveryLayoutAndIgnoresStrayBits) {
  TestHeap heap(1 << 20);
  Random random;
  ScopedImage rgb(heap);
  for (int32_t format = kBayer8Rggb; format <= kBayer16Bggr; ++format) {
    const auto convert = depthOf(format) == 8 ? tvk_ImageBayer8_toRgb888 : tvk_ImageBayer16_toRgb888;
    for (const int32_t side : {1, 2, 7}) {
      GuardedImage mosaic(side, side, format, 1);
      mosaic.fill(random);
      const bool refused = side == 1 || familyOf(format) == Family::kBayer10Packed;
      ASSERT_EQ(convert(&rgb, &mosaic), refused ? TVK_BAD_ARGUMENT : TVK_OK);
      if (refused) continue;
      for (int32_t i = 0; i < 3 * side * side; ++i) {
        // The mean is rounded at full depth before the shift cuts it to 8 bits, so the order of
        // the two matters.
        ASSERT_EQ(rgb.planes[0].data[i],
                  interpolated(mosaic, i / 3 % side, i / 3 / side, i % 3) >> (depthOf(format) - 8))
            << kFormatNames[format] << " byte " << i;
      }
    }
  }
}

TEST(Bayer, AppliesBlackLevelGainAndMatrixWithoutOverflow) {
  const auto develop = [](const tvk_ImageBayer16ConvParam& param) {
    std::vector<uint8_t> colour;
    GuardedImage mosaic(2, 2, kBayer16Rggb);
    // Every sample is 0xC0C0, or 49344. In the first case red is (49344 - 32960) * 2 = 32768,
    // which is 128 in 8 bits. Green is 98688 and enters the matrix unclamped: blue is 49344 -
    // 32768 = 16576, or 64.
    mosaic.fill(0xC0);
    expectEveryFailureReported([&](tvk_Environment* env) {
      ScopedImage rgb(env);
      const tvk_Result result = tvk_ImageBayer16_toRgb888WithParam(&rgb, &mosaic, &param);
      if (result == TVK_OK) colour.assign(rgb.planes[0].data, rgb.planes[0].data + 3);
      return result;
    });
    return colour;
  };
  // Red has a quarter of its range left and is doubled, green is blown out, and blue is half of green less red.
  EXPECT_EQ(develop({{0x80C0 * kQ15One, 0, 0},
                     {2 * kQ15One, 2 * kQ15One, kQ15One},
                     {},
                     {{kQ15One, 0, 0}, {0, kQ15One, 0}, {-kQ15One, kQ15Half, 0}}}),
            (std::vector<uint8_t>{128, 255, 64}));
  // These extremes exceed 32 bits at once, and a wrapped product could change sign and swap the
  // 255 with a 0.
  EXPECT_EQ(develop({{INT32_MIN, INT32_MIN, INT32_MIN},
                     {INT32_MAX, INT32_MAX, INT32_MAX},
                     {},
                     {{INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}, {}}}),
            (std::vector<uint8_t>{255, 0, 0}));
}

}  // namespace
}  // namespace tvk::test
