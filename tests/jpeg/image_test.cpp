#include "jpeg/support/image.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

TEST(JpegImage, OddSizesArePaddedToWholeChromaSamples) {
  OwnedImage image(nullptr), copy(nullptr);
  ASSERT_EQ(tvk_vyn_Image_init(&image, 5, 3, nullptr, kYuv420Semiplanar), TVK_OK);
  EXPECT_EQ(tvk_vyn_IF_getImageSize(5, 3, "YUV420_SEMIPLANAR"), 36u);
  EXPECT_EQ(image.planes[1].data - image.planes[0].data, 24);
  EXPECT_EQ(allocatedBoundsOf(image), (tvk_Rect{0, 0, 6, 4}));

  std::iota(image.planes[0].data, image.planes[0].data + 36, 0);
  ASSERT_EQ(tvk_vyn_Image_copy(&copy, &image), TVK_OK);
  EXPECT_EQ(channelsOf(copy).y.at(4, 2), 16);
  EXPECT_EQ(channelsOf(copy).v.at(2, 1), 35);
}

TEST(JpegImage, SizesThatWouldWrapAreRefused) {
  OwnedImage image(nullptr);
  for (const int32_t side : {65536, INT32_MAX}) {
    EXPECT_EQ(tvk_vyn_Image_init(&image, side, side, nullptr, kRgba8888), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(image.planes[0].data, nullptr);
    EXPECT_EQ(tvk_vyn_Image_getSize(side, side, kYuv420Planar, kImageBytes), 0u);
  }
}

}  // namespace
}  // namespace tvk::test
