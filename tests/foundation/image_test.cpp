#include "foundation/image/image.h"

#include <gtest/gtest.h>

#include "foundation/image/public_adapter.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

TEST(Image, SizesFollowTheFormat) {
  const struct {
    const char* name;
    uint32_t whole, luma, u, chroma;
  } cases[] = {{"RGB565", 30},
               {"ARGB8888", 60},
               {"YUV422_UYVY", 33},
               {"YUV422_PLANAR", 33, 15, 7},
               {"YVU422_SEMIPLANAR", 33, 15, 0, 15},
               {"YUV420_PLANAR", 27, 15, 5},
               {"YUV420_SEMIPLANAR", 27, 15, 0, 10},
               {"YUV444_PLANAR", 45, 15, 15},
               {"BAYER10_M8L2PACKED_BGGR", 18},
               {"INT32", 60},
               {"UINT16"},
               {"rgb565"}};
  for (const auto& [name, whole, luma, u, chroma] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tvk_IF_getImageSize(5, 3, name), whole);
    EXPECT_EQ(tvk_IF_getImageSizeY(5, 3, name), luma);
    EXPECT_EQ(tvk_IF_getImageSizeU(5, 3, name), u);
    EXPECT_EQ(tvk_IF_getImageSizeUV(5, 3, name), chroma);
  }
  EXPECT_EQ(tvk_Image_getImageFormat("YVU420_SEMIPLANAR"), 28);
  EXPECT_STREQ(tvk_Image_getImageFormatStr(62), "FLOAT");
  EXPECT_EQ(tvk_IF_getDisplayMode(1920, 1080), 8);
  EXPECT_EQ(tvk_IF_getDisplayMode(65536, 65536), kDisplayModeTooLarge);
  EXPECT_EQ(tvk_IF_getDisplayMode(100, 100), kDisplayModeTooSmall);
}

TEST(Image, ReusesItsBlockAndIsEmptyAfterAFailure) {
  TestHeap env(1 << 20);
  ScopedImage image(env);
  ASSERT_EQ(tvk_Image_init(&image, 640, 480, nullptr, kYuv420Semiplanar), TVK_OK);
  {
    const FailingAllocation failure(1);
    ASSERT_EQ(tvk_Image_init(&image, 480, 640, nullptr, kYuv420Semiplanar), TVK_OK);
    EXPECT_EQ(image.planes[1].data, image.planes[0].data + 307200);
  }
  EXPECT_EQ(tvk_Image_initSubImage(&image, &image, 0, 0, 2, 2), TVK_BAD_ARGUMENT);

  for (const int32_t side : {2000, 65536, INT32_MAX}) {
    EXPECT_EQ(tvk_Image_init(&image, side, side, nullptr, kRgba8888), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.format, kNoFormat);
    const tvk_PitchedPlanes<2> planes = {{}, {side, side}};
    EXPECT_EQ(tvk_Image_initWithPitch(&image, side, side, &planes, kYuv422Semiplanar), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(env.bytesInUse(), 0u);
  }
}

TEST(Image, ViewsAndCopiesShowTheSameRectangleInEveryFormat) {
  TestHeap env(1 << 20);
  const Picture picture = paintClouds(20, 14, 2);
  for (int32_t format = kRgb888; format <= kYuv444Planar; ++format) {
    SCOPED_TRACE(kFormatNames[format]);
    const GuardedImage source = toImage(picture, format, 3);
    ScopedImage view(env), copy(env);
    ASSERT_EQ(tvk_Image_initSubImage(&view, &source, 4, 2, 10, 8), TVK_OK);
    ASSERT_EQ(tvk_Image_copy(&copy, &view), TVK_OK);
    EXPECT_EQ(pixelsOf(copy), pixelsOf(toImage(crop(picture, 4, 2, 10, 8), format)));
  }
}

TEST(Image, OddCopiesStayInsideTheirPlanesAndTheirRectangle) {
  for (int32_t format = 0; format <= kInt32; ++format) {
    SCOPED_TRACE(kFormatNames[format]);
    GuardedImage source(7, 5, format), whole(7, 5, format), part(12, 6, format);
    source.fill(9);
    ASSERT_EQ(tvk_Image_copy(&whole, &source), TVK_OK);
    EXPECT_EQ(pixelsOf(whole), pixelsOf(source));

    const tvk_Rect rect = {0, 0, 3, 3};
    ASSERT_EQ(tvk_Image_partialCopy(&part, &source, 4, 2, &rect), TVK_OK);
    if (!traitsOf(format).isPacked()) {
      EXPECT_EQ(std::count(part.bytes().begin(), part.bytes().end(), 9), 3 * 3);
    }
    EXPECT_EQ(tvk_Image_partialCopy(&part, &source, INT32_MAX - 1, 0, &rect), TVK_BAD_ARGUMENT);
    EXPECT_EQ(tvk_Image_partialCopy(&part, &source, 0, 1, &rect) == TVK_BAD_ARGUMENT,
              traitsOf(format).chromaShiftY || tvk_Image_isBayer10M8L2Packed(format));
  }
}

}  // namespace
}  // namespace tvk::test
