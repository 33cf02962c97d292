// How the bridge lays its images out in memory, against the engine's own reckoning, and its mirror on every side.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bridge/formats.h"
#include "bridge/mirror.h"
#include "foundation/image/public_adapter.h"

namespace tvk::test {
namespace {

using bridge::FormatId;

constexpr FormatId kFormats[] = {bridge::kYuv420Semiplanar, bridge::kYvu420Semiplanar, bridge::kYuv422Yuyv,
                                 bridge::kYuv444, bridge::kRgb888};
constexpr tvk_Point kSides[] = {{1, 1}, {2, 2}, {5, 3}, {6, 5}, {7, 8}, {64, 48}, {33, 17}};

// Bytes of the first plane's row and of the whole image: luma then (V, U) pairs for every two columns and rows; Y U Y V
// for every two columns; three bytes a pixel.
struct Layout {
  int64_t row, image;
};
Layout expectedLayout(FormatId format, int64_t width, int64_t height) {
  const int64_t pairs = (width + 1) / 2, pairRows = (height + 1) / 2;
  switch (format) {
    case bridge::kYuv420Semiplanar:
    case bridge::kYvu420Semiplanar: return {width, width * height + 2 * pairs * pairRows};
    case bridge::kYuv422Yuyv: return {4 * pairs, 4 * pairs * height};
    default: return {3 * width, 3 * width * height};
  }
}

// The engine reads the images that the bridge allocates: they hold at least what it reads, odd sides included, and
// the planes tile the buffer.
TEST(Layout, EveryImageHoldsWhatTheEngineReads) {
  for (const FormatId format : kFormats) {
    const char* name = bridge::formatNameOf(format);
    ASSERT_EQ(bridge::formatIdOf(name), format);
    for (const auto [width, height] : kSides) {
      SCOPED_TRACE(testing::Message() << name << " " << width << " x " << height);
      const Layout expected = expectedLayout(format, width, height);
      EXPECT_EQ(bridge::rowBytes(format, width), expected.row);
      EXPECT_EQ(bridge::imageBytes(format, width, height), expected.image);
      EXPECT_GE(expected.image, tvk_IF_getImageSize(width, height, name));
      std::vector<uint8_t> pixels(expected.image);
      tarvek_ImageData image = {width, height, {}};
      bridge::pointPlanes(image, format, pixels.data());
      const tarvek_ImageDataEx pitched = bridge::pitchedImage(image, format);
      EXPECT_EQ(pitched.pitches[0], expected.row);
      const int64_t firstPlane = expected.row * height;
      if (bridge::isSemiplanar(format)) {
        EXPECT_EQ(static_cast<uint8_t*>(image.planes[1]) - pixels.data(), firstPlane);
        EXPECT_EQ(int64_t{pitched.pitches[1]} * ((height + 1) / 2), expected.image - firstPlane);
      } else {
        EXPECT_EQ(image.planes[1], nullptr);
      }
    }
  }
}

// Every luma row reversed by pixel, every chroma row by (V, U) pair, the padding after each row left alone; an odd
// side has a last chroma pair or row of its own, which turns with the rest.
TEST(Mirror, TurnsEverySideOddOrEven) {
  for (const auto [width, height] : kSides) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const int32_t pairs = (width + 1) / 2, chromaRows = (height + 1) / 2;
    const int32_t lumaPitch = width + 3, chromaPitch = 2 * pairs + 5;
    std::vector<uint8_t> luma(lumaPitch * height), chroma(chromaPitch * chromaRows);
    std::iota(luma.begin(), luma.end(), 0);
    std::iota(chroma.begin(), chroma.end(), 7);
    const std::vector<uint8_t> lumaBefore = luma, chromaBefore = chroma;
    bridge::mirrorSemiplanar(luma.data(), lumaPitch, chroma.data(), chromaPitch, width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < lumaPitch; ++x) {
        const int32_t from = x < width ? width - 1 - x : x;
        ASSERT_EQ(luma[y * lumaPitch + x], lumaBefore[y * lumaPitch + from]) << "luma " << x << ", " << y;
      }
    }
    for (int32_t y = 0; y < chromaRows; ++y) {
      for (int32_t x = 0; x < chromaPitch; ++x) {
        const int32_t from = x < 2 * pairs ? 2 * (pairs - 1 - x / 2) + x % 2 : x;
        ASSERT_EQ(chroma[y * chromaPitch + x], chromaBefore[y * chromaPitch + from]) << "chroma " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
