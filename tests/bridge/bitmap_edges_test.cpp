// A bitmap of another size than the preview image: the conversion reads only the image and writes only what it covers.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/bitmap_conversion.h"
#include "foundation/image/format_table.h"
#include "support/guarded_image.h"
#include "support/picture.h"
#include "support/scene.h"

namespace tvk::test {
namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5u;

// Wider or taller than the image, at every step: the columns and rows past the image stay as they were, and the image
// is read between its guard bytes only.
TEST(BitmapEdges, ABitmapLargerThanTheImageKeepsWhatLiesBeyondIt) {
  constexpr int32_t kWidth = 24, kHeight = 10;
  const GuardedImage image = toImage(paintClouds(kWidth, kHeight, 3), kYvu420Semiplanar);
  const tarvek_ImageData source = image.descriptor();
  const struct {
    int32_t width, height, step;
  } cases[] = {{kWidth + 5, kHeight, 1},
               {kWidth, kHeight + 3, 1},
               {kWidth / 2, kHeight / 2 + 3, 2},
               {kWidth + 1, kHeight + 1, 1}};
  for (const auto& bitmap : cases) {
    SCOPED_TRACE(testing::Message() << bitmap.width << " x " << bitmap.height);
    std::vector<uint32_t> pixels(bitmap.width * bitmap.height, kUntouched);
    bridge::convertPreview(source, bridge::kYvu420Semiplanar,
                           {reinterpret_cast<uint8_t*>(pixels.data()), bitmap.width, bitmap.height, bitmap.width * 4});
    for (int32_t y = 0; y < bitmap.height; ++y) {
      for (int32_t x = 0; x < bitmap.width; ++x) {
        const bool covered = x * bitmap.step < kWidth && y * bitmap.step < kHeight;
        EXPECT_EQ(pixels[y * bitmap.width + x] == kUntouched, !covered) << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
