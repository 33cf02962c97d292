/*
 * Compares the bridge's fixed-point colour conversion with a floating-point one. The first test
 * sweeps single colours through rgbaOf; the second converts random pictures with convertPreview
 * and checks the written pixels against Source::colourAt, which finds the same pixel in the raw
 * bytes by its own arithmetic. Both rely on expectNear for the tolerance and the alpha rule. The
 * last test passes bitmaps and a format that must leave the pixels as they were.
 */
#include "bridge/bitmap_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/random.h"

namespace tvk::test {
namespace {

using bridge::BitmapPixels;
using bridge::FormatId;

struct Colour {
  double red, green, blue;
};

// The conversion the fixed-point one approximates.
Colour exactly(int32_t y, int32_t cb, int32_t cr) {
  // Chroma is stored with 128 as its zero. The result is left unclamped: (0, 128, 255) gives v =
  // 127, so red is 178.05 and green -90.7, which expectNear clamps to 0.
  const double u = cb - 128.0, v = cr - 128.0;
  return {y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u};
}

void expectNear(uint32_t word, const Colour& colour, const char* where) {
  const double channels[] = {colour.red, colour.green, colour.blue};
  // Black is judged from the converted word, not from the exact colour: channels a fraction above
  // 0 may round down to 0 and then take alpha 0x40 too.
  const bool black = (word & 0xFFFFFF) == 0;
  EXPECT_EQ(word >> 24, black ? 0x40u : 0xFFu) << where;
  for (int32_t channel = 0; channel < 3; ++channel) {
    const double expected = std::clamp(channels[channel], 0.0, 255.0);
    // Below 1 for rounding down, and as much again as the coefficients lose to 16 bits, 0.0006 at most.
    EXPECT_LE(std::abs(int32_t(word >> (8 * channel) & 0xFF) - expected), 1.001) << where << " channel " << channel;
  }
}

TEST(BitmapConversion, EveryColourIsWithinOneOfTheExactConversion) {
  // Steps of 5 reach both ends, as 255 = 51 * 5, but miss 128, so colours without chroma are left
  // to the table below.
  for (int32_t y = 0; y < 256; y += 5) {
    for (int32_t cb = 0; cb < 256; cb += 5) {
      for (int32_t cr = 0; cr < 256; cr += 5) expectNear(bridge::rgbaOf(y, cb, cr), exactly(y, cb, cr), "");
    }
  }
  const std::array<std::pair<std::array<int32_t, 3>, uint32_t>, 4> words = {{
      {{0, 128, 128}, 0x40000000u},  // black is told apart by its alpha
      {{1, 128, 128}, 0xFF010101u},
      {{255, 128, 128}, 0xFFFFFFFFu},
      {{0, 128, 255}, 0xFF0000B2u},
  }};
  for (const auto& [yuv, word] : words) EXPECT_EQ(bridge::rgbaOf(yuv[0], yuv[1], yuv[2]), word);
}

// A random picture in one of the five layouts, and a way to read back the colour of a pixel.
struct Source {
  FormatId format;
  int32_t width, height;
  std::vector<uint8_t> bytes;

  // The planes point into bytes, so the descriptor holds only while this Source lives and its
  // vector isn't reallocated.
  tarvek_ImageData descriptor() {
    tarvek_ImageData image = {width, height, {}};
    bridge::pointPlanes(image, format, bytes.data());
    return image;
  }

  Colour colourAt(int32_t x, int32_t y) const {
    const uint8_t* row = bytes.data() + y * bridge::rowBytes(format, width);
    switch (format) {
      case bridge::kYuv420Semiplanar:
      case bridge::kYvu420Semiplanar: {
        // The chroma plane follows width * height bytes of luma, with one row of pairs for two
        // picture rows. In a 96 x 62 picture, pixel (5, 3) has its pair at 5952 + 96 + 4 = 6052.
        const uint8_t* pair = bytes.data() + width * height + (y / 2) * width + (x & ~1);
        const bool cbFirst = format == bridge::kYuv420Semiplanar;
        return exactly(row[x], pair[cbFirst ? 0 : 1], pair[cbFirst ? 1 : 0]);
      }
      case bridge::kYuv422Yuyv: {
        // Two pixels share four bytes: luma, Cb, luma, Cr. For x = 5 the quad starts at byte 8 of
        // the row and the luma is its byte 2.
        const uint8_t* quad = row + (x & ~1) * 2;
        return exactly(quad[(x & 1) * 2], quad[1], quad[3]);
      }
      case bridge::kYuv444: return exactly(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
      default: return {double(row[3 * x]), double(row[3 * x + 1]), double(row[3 * x + 2])};
    }
  }
};

Source randomSource(FormatId format, int32_t width, int32_t height) {
  Source source = {format, width, height, std::vector<uint8_t>(bridge::imageBytes(format, width, height))};
  Random(format).fill(source.bytes);
  return source;
}

// A pixel of four such bytes has alpha 0xA5, which expectNear rejects, so a covered pixel that was
// skipped fails as well.
constexpr uint8_t kUntouched = 0xA5;

// Also runs under the thread sanitizer: the two halves must not meet.
TEST(BitmapConversion, SubsamplesOnTwoThreadsWithinTheBitmap) {
  for (const FormatId format :
       {bridge::kYuv420Semiplanar, bridge::kYvu420Semiplanar, bridge::kYuv422Yuyv, bridge::kYuv444, bridge::kRgb888}) {
    Source source = randomSource(format, 96, 62);
    for (const int32_t step : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", step " << step);
      // One row more than the source covers, and padding at the end of every row: neither may be written.
      const int32_t width = 96 / step, height = (62 + step - 1) / step + 1, stride = width * 4 + 12;
      // At step 3 the 62 rows give (62 + 2) / 3 = 21 covered rows and a 22nd that would stand for
      // source row 63; the width is 32 and the stride 140.
      std::vector<uint8_t> pixels(size_t(stride) * height, kUntouched);
      bridge::convertPreview(source.descriptor(), format, {pixels.data(), width, height, stride});
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + y * stride;
        const bool covered = y * step < source.height;
        for (int32_t x = 0; x < width; ++x) {
          uint32_t word;
          std::memcpy(&word, row + 4 * x, 4);
          if (covered) {
            expectNear(word, source.colourAt(x * step, y * step), "");
          } else {
            ASSERT_EQ(word, 0xA5A5A5A5u) << "row " << y;
          }
        }
        ASSERT_TRUE(std::all_of(row + 4 * width, row + stride, [](uint8_t byte) { return byte == kUntouched; }));
      }
    }
  }
}

TEST(BitmapConversion, RefusesWhatItCannotFill) {
  Source source = randomSource(bridge::kYvu420Semiplanar, 32, 16);
  // There is room for a proper 32 x 16 bitmap, so a write that should have been refused lands in
  // here and shows.
  std::vector<uint8_t> pixels(32 * 16 * 4, kUntouched);
  const BitmapPixels cases[] = {
      {pixels.data(), 32, 16, 32 * 4 - 4},  // rows overlap
      {pixels.data(), 0, 16, 32 * 4},
      {nullptr, 32, 16, 32 * 4},
  };
  for (const BitmapPixels& bitmap : cases) bridge::convertPreview(source.descriptor(), source.format, bitmap);
  bridge::convertPreview(source.descriptor(), bridge::kNoFormat, {pixels.data(), 32, 16, 32 * 4});
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t byte) { return byte == kUntouched; }));
}

}  // namespace
}  // namespace tvk::test
