/*
 * Tests image sizes, display modes, ownership of blocks, views and copies. The copy tests loop
 * over format numbers and compare what pixelsOf gives for two images, so that images with
 * different pitches, or with rows running upwards, can be matched. Where ownership matters, images
 * live on a TestHeap whose bytesInUse tells whether a block was kept, released or added, and
 * FailingAllocation shows which calls get by without a new block.
 */
#include "foundation/image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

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
  // Sizes a row leaves out are 0. The parts need not add up to the whole for odd dimensions:
  // YUV422_PLANAR takes 33 bytes, but its Y and UV sizes are 15 and 0 and its U size is 7. An
  // unknown name, or a known one in lower case, gives 0 throughout.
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
  // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and look too small instead of too
  // large.
  EXPECT_EQ(tvk_IF_getDisplayMode(65536, 65536), kDisplayModeTooLarge);
  EXPECT_EQ(tvk_IF_getDisplayMode(100, 100), kDisplayModeTooSmall);
}

// Past either end of the table, the numbers that callers are given: 23 below its smallest count, 24 above its largest.
TEST(Image, DisplayModesPastTheTableAreTwentyThreeAndTwentyFour) {
  const struct {
    int32_t width, height, mode;
  } cases[] = {{7681, 4320, 24}, {7680, 4321, 24}, {65536, 65536, 24}, {127, 96, 23}, {100, 100, 23}, {0, 0, 23}};
  for (const auto& [width, height, mode] : cases) EXPECT_EQ(tvk_IF_getDisplayMode(width, height), mode) << width;
  EXPECT_EQ(tvk_IF_getPixelSize(23), 0);
  EXPECT_EQ(tvk_IF_getPixelSize(24), 0);
}

// The display modes are the common camera resolutions, largest first: each one's pixel count is its mode's, and a
// pixel fewer is the next mode.
TEST(Image, DisplayModesAreTheCommonCameraResolutions) {
  const tvk_Point resolutions[] = {{7680, 4320}, {4000, 3000}, {3888, 2592}, {3264, 2448}, {3200, 2400}, {2592, 1944},
                                   {2304, 1728}, {2048, 1536}, {1920, 1080}, {1600, 1200}, {1400, 1050}, {1280, 1024},
                                   {1280, 960},  {1366, 768},  {1152, 864},  {1280, 720},  {1024, 768},  {800, 600},
                                   {640, 480},   {320, 240},   {320, 180},   {176, 144},   {128, 96}};
  // Ties the table to the constants: the index of a resolution is its mode, and the first number
  // past the end means too small.
  static_assert(std::size(resolutions) == kDisplayModeTooSmall);
  for (int32_t mode = 0; mode < kDisplayModeTooSmall; ++mode) {
    const auto [width, height] = resolutions[mode];
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    EXPECT_EQ(tvk_IF_getDisplayMode(width, height), mode);
    EXPECT_EQ(tvk_IF_getDisplayMode(height, width), mode);
    // A mode is the first entry with no more pixels than the image. 1920 x 1080 is 2073600 pixels
    // and mode 8; one pixel fewer falls to mode 9, at 1600 x 1200. For the last entry, mode + 1 is
    // kDisplayModeTooSmall.
    EXPECT_EQ(tvk_IF_getDisplayMode(width * height - 1, 1), mode + 1);
    EXPECT_EQ(tvk_IF_getPixelSize(mode), width * height);
  }
  EXPECT_EQ(tvk_IF_getDisplayMode(7680 * 4320 + 1, 1), kDisplayModeTooLarge);
  EXPECT_EQ(tvk_IF_getPixelSize(kDisplayModeTooSmall), 0);
}

TEST(Image, ReusesItsBlockAndIsEmptyAfterAFailure) {
  TestHeap env(1 << 20);
  ScopedImage image(env);
  ASSERT_EQ(tvk_Image_init(&image, 640, 480, nullptr, kYuv420Semiplanar), TVK_OK);
  {
    // Both shapes need the same number of bytes, so the second init must succeed in the old block
    // although an allocation would fail. Its chroma starts after 480 * 640 = 307200 bytes of luma.
    const FailingAllocation failure(1);
    ASSERT_EQ(tvk_Image_init(&image, 480, 640, nullptr, kYuv420Semiplanar), TVK_OK);
    EXPECT_EQ(image.planes[1].data, image.planes[0].data + 307200);
  }
  EXPECT_EQ(tvk_Image_initSubImage(&image, &image, 0, 0, 2, 2), TVK_BAD_ARGUMENT);

  // A side of 2000 needs 16 million bytes, more than the heap has. 65536 * 65536 * 4 is 2^34,
  // which would wrap to 0 in 32 bits, and INT32_MAX strains the arithmetic further.
  for (const int32_t side : {2000, 65536, INT32_MAX}) {
    EXPECT_EQ(tvk_Image_init(&image, side, side, nullptr, kRgba8888), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.format, kNoFormat);
    // The data pointers are null and just the pitches are given, so the function has to allocate
    // the planes itself.
    const tvk_PitchedPlanes<2> planes = {{}, {side, side}};
    EXPECT_EQ(tvk_Image_initWithPitch(&image, side, side, &planes, kYuv422Semiplanar), TVK_OUT_OF_MEMORY);
    // The failed init must also have released the block that the image held before.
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
    // The offsets 4 and 2 are even, so the view starts on a whole chroma sample in the subsampled
    // formats as well.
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
    // Adding the rectangle's width of 3 to this column would overflow int32_t, so the range check
    // must not rely on that sum.
    EXPECT_EQ(tvk_Image_partialCopy(&part, &source, INT32_MAX - 1, 0, &rect), TVK_BAD_ARGUMENT);
    // Comparing the two conditions checks both directions: row 1 is refused where rows share
    // chroma or the format is the packed Bayer one, and must not be refused elsewhere. In 4:2:0 an
    // odd row would start in the middle of a chroma row.
    EXPECT_EQ(tvk_Image_partialCopy(&part, &source, 0, 1, &rect) == TVK_BAD_ARGUMENT,
              traitsOf(format).chromaShiftY || tvk_Image_isBayer10M8L2Packed(format));
  }
}

// A view of the image's planes upside down: row 0 is the last row in memory and every pitch is negative.
tvk_Image bottomUpViewOf(const GuardedImage& image, int32_t pitchSign = -1) {
  tvk_PitchedPlanes<3> planes = {};
  for (int32_t plane = 0; plane < traitsOf(image.format).planeCount; ++plane) {
    // Chroma planes can have fewer rows than the image, so the last row is worked out for each
    // plane.
    const int32_t rows = tvk_Image_getSize(image.width, image.height, image.format, plane ? kChromaRows : kLumaRows);
    planes.data[plane] = image.planes[plane].row(rows - 1);
    planes.pitches[plane] = pitchSign * image.planes[plane].pitch;
  }
  tvk_Image view;
  // The view has no environment and owns nothing; the image it was made from must outlive it.
  tvk_construct_Image(&view, nullptr);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(initPitchedImage(view, image.width, image.height, planes, image.format), TVK_OK);
  return view;
}

// The reference for every copy is the rows as a view shows them, read one by one through its own pitch.
TEST(Image, CopiesBottomUpPlanesAndRefusesRowsThatOverlap) {
  Random random;
  for (int32_t format = 0; format <= kInt32; ++format) {
    SCOPED_TRACE(kFormatNames[format]);
    GuardedImage topDown(8, 4, format), flippedStore(8, 4, format), back(8, 4, format);
    topDown.fill(random);
    tvk_Image flipped = bottomUpViewOf(flippedStore);
    ASSERT_EQ(tvk_Image_copy(&flipped, &topDown), TVK_OK);
    EXPECT_EQ(pixelsOf(flipped), pixelsOf(topDown));
    ASSERT_EQ(tvk_Image_copy(&back, &flipped), TVK_OK);
    EXPECT_EQ(pixelsOf(back), pixelsOf(topDown));

    GuardedImage part(4, 2, format), reference(4, 2, format);
    // The lower right quarter. Through the flipped view its rows lie at the start of the memory,
    // so the offset has to be taken along the negative pitch.
    const tvk_Rect rect = {4, 2, 8, 4};
    ASSERT_EQ(tvk_Image_partialCopy(&part, &flipped, 0, 0, &rect), TVK_OK);
    ASSERT_EQ(tvk_Image_partialCopy(&reference, &topDown, 0, 0, &rect), TVK_OK);
    EXPECT_EQ(pixelsOf(part), pixelsOf(reference));

    // Rows 0 apart are one row: there is nothing that a copy of four different rows could be.
    GuardedImage untouched(8, 4, format);
    // With a pitch of 0 each row of a plane is the same memory, which must be refused as a source
    // and as a destination.
    tvk_Image stacked = bottomUpViewOf(flippedStore, 0);
    EXPECT_EQ(tvk_Image_copy(&untouched, &stacked), TVK_BAD_ARGUMENT);
    EXPECT_EQ(tvk_Image_copy(&stacked, &topDown), TVK_BAD_ARGUMENT);
    EXPECT_EQ(pixelsOf(untouched), pixelsOf(GuardedImage(8, 4, format)));
  }
}

// An image copied onto itself is refused and stays as it was, owned or a view, and whether or not memory runs out.
TEST(Image, CopiedOntoItselfIsRefusedAndUntouched) {
  TestHeap env(1 << 20);
  Random random;
  for (int32_t format = 0; format <= kInt32; ++format) {
    SCOPED_TRACE(kFormatNames[format]);
    GuardedImage view(6, 4, format);
    view.fill(random);
    ScopedImage owned(env);
    ASSERT_EQ(tvk_Image_copy(&owned, &view), TVK_OK);
    for (tvk_Image* image : {static_cast<tvk_Image*>(&view), static_cast<tvk_Image*>(&owned)}) {
      const std::vector<uint8_t> before = pixelsOf(*image);
      const uint32_t inUse = env.bytesInUse();
      // The first count is far beyond what a copy allocates, so nothing fails; the second makes
      // the first allocation fail. The same refusal in both cases, with bytesInUse unchanged,
      // means the image has not given up its block.
      for (const int64_t failing : {int64_t{INT32_MAX}, int64_t{1}}) {
        const FailingAllocation failure(failing);
        EXPECT_EQ(tvk_Image_copy(image, image), TVK_BAD_ARGUMENT);
        EXPECT_EQ(pixelsOf(*image), before);
        EXPECT_EQ(env.bytesInUse(), inUse);
      }
    }
  }
}

// A view into an owned block cannot become the image that owns the block: it would free what it views.
TEST(Image, RefusesToViewItsOwnBlockThroughAnotherImage) {
  TestHeap env(1 << 20);
  for (const int32_t format : {kRgb888, kYuv420Semiplanar, kYuv422Planar}) {
    SCOPED_TRACE(kFormatNames[format]);
    ScopedImage owner(env), view(env);
    ASSERT_EQ(tvk_Image_init(&owner, 16, 8, nullptr, format), TVK_OK);
    const uint32_t inUse = env.bytesInUse();
    // A copy of the fields for comparison, pointers included; it does not own the block.
    const tvk_Image before = owner;
    ASSERT_EQ(tvk_Image_initSubImage(&view, &owner, 2, 2, 8, 4), TVK_OK);
    EXPECT_EQ(tvk_Image_initSubImage(&owner, &view, 0, 0, 4, 2), TVK_BAD_ARGUMENT);
    EXPECT_EQ(env.bytesInUse(), inUse);
    const auto fieldsOf = [](const tvk_Image& image) {
      return std::tuple(image.width, image.height, image.format, image.external, image.env, image.planes[0].data,
                        image.planes[0].pitch, image.planes[1].data, image.planes[1].pitch, image.planes[2].data,
                        image.planes[2].pitch);
    };
    EXPECT_EQ(fieldsOf(owner), fieldsOf(before));

    // The same attempt through the public interface, with bare plane pointers: the overlap has to
    // be recognised from the addresses, as no view image is passed along.
    const tarvek_ImageData planes = {4, 2, {view.planes[0].data, view.planes[1].data, view.planes[2].data}};
    EXPECT_EQ(tvk_IF_initImage(&owner, &planes, format), TVK_BAD_ARGUMENT);
    EXPECT_EQ(env.bytesInUse(), inUse);

    // A view of another image's block is still fine.
    ScopedImage other(env);
    ASSERT_EQ(tvk_Image_init(&other, 16, 8, nullptr, format), TVK_OK);
    EXPECT_EQ(tvk_Image_initSubImage(&other, &view, 0, 0, 4, 2), TVK_OK);
    EXPECT_EQ(other.external, 1);
    // other had a block of its own, and the count is back at the owner's share, so that block was
    // released when other became a view.
    EXPECT_EQ(env.bytesInUse(), inUse);
  }
}

}  // namespace
}  // namespace tvk::test
