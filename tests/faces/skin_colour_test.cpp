#include <gtest/gtest.h>

#include "faces/skin_map.h"
#include "support/guarded_image.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// Skin is red-led with a hue from -30 to 60 degrees, or too grey, dark or bright to tell.
bool isSkin(int32_t red, int32_t green, int32_t blue) {
  const int32_t largest = std::max({red, green, blue}), smallest = std::min({red, green, blue});
  if (red != largest) return largest < 10 || smallest > 250;
  const int32_t spread = red - smallest;
  if (spread <= (red * 3277) >> 15) return true;
  return -30 * spread <= 60 * (green - blue) && 60 * (green - blue) <= 60 * spread;
}

bool isSkinYuv(int32_t y, int32_t u, int32_t v) {
  return isSkin((32768 * y + 45941 * v - 5880414) >> 15, (32768 * y - 11272 * u - 23396 * v + 4437574) >> 15,
                (32768 * y + 58065 * u - 7432307) >> 15);
}

// Every colour of three bytes, and every luma with every chroma pair.
TEST(SkinMap, JudgesEveryColourByItsHueAndSaturation) {
  TestHeap heap;
  for (int32_t red = 0; red < 256; ++red) {
    // Rows in pairs, as a cell takes the mean of its pixel and the one below.
    GuardedImage image(256, 512, kRgb888);
    for (int32_t y = 0; y < 512; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        uint8_t* pixel = image.planes[0].row(y) + 3 * x;
        pixel[0] = static_cast<uint8_t>(red);
        pixel[1] = static_cast<uint8_t>(y / 2);
        pixel[2] = static_cast<uint8_t>(x);
      }
    }
    tvk_FaceFinderCmap map;
    tvk_construct_FaceFinderCmap(&map, heap);
    ASSERT_EQ(tvk_FaceFinderCmap_init(&map, 256, 512), TVK_OK);
    ASSERT_EQ(tvk_FaceFinderCmap_set(&map, &image, 0, 0, 1), TVK_OK);
    for (int32_t green = 0; green < 256; ++green) {
      for (int32_t blue = 0; blue < 256; ++blue) {
        ASSERT_EQ(tvk_FaceFinderCmap_getSum(&map, blue, 2 * green, 1, 1), isSkin(red, green, blue))
            << red << ", " << green << ", " << blue;
      }
    }
    tvk_destruct_FaceFinderCmap(&map);
  }

  // Semi-planar 4:2:0 at a shrink of 2: a cell's luma from its diagonal, its chroma from two pairs.
  for (const int32_t format : {kYuv420Semiplanar, kYvu420Semiplanar}) {
    GuardedImage image(512, 4, format);
    for (int32_t x = 0; x < 512; ++x) image.planes[0].row(0)[x] = image.planes[0].row(1)[x] = uint8_t(x / 2);
    tvk_FaceFinderCmap map;
    tvk_construct_FaceFinderCmap(&map, heap);
    ASSERT_EQ(tvk_FaceFinderCmap_init(&map, 256, 2), TVK_OK);
    for (int32_t u = 0; u < 256; ++u) {
      for (int32_t v = 0; v < 256; ++v) {
        for (int32_t row = 0; row < 2; ++row) {
          uint8_t* pairs = image.planes[1].row(row);
          for (int32_t x = 0; x < 512; x += 2) {
            pairs[x] = uint8_t(format == kYuv420Semiplanar ? u : v);
            pairs[x + 1] = uint8_t(format == kYuv420Semiplanar ? v : u);
          }
        }
        ASSERT_EQ(tvk_FaceFinderCmap_set(&map, &image, 0, 0, 2), TVK_OK);
        // The last cell would take its second pair from beyond the row.
        for (int32_t luma = 0; luma < 255; ++luma) {
          ASSERT_EQ(tvk_FaceFinderCmap_getSum(&map, 2 * luma, 0, 2, 2), isSkinYuv(luma, u, v))
              << luma << ", " << u << ", " << v;
        }
      }
    }
    tvk_destruct_FaceFinderCmap(&map);
  }
}

}  // namespace
}  // namespace tvk::test
