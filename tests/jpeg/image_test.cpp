#include "jpeg/support/image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <numeric>

#include "jpeg/support/environment.h"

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

// An aligned block starts on the power of two at or above the alignment asked for, and at least 4; all its bytes can
// be written, and it goes back whole. Alignments above 2^30 are refused.
TEST(JpegEnvironment, AlignedBlocksStartOnTheirBoundaryAndGoBack) {
  tvk_vyn_Environment env;
  tvk_vyn_construct_Environment(&env);
  for (const uint32_t alignment : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 24u, 64u, 100u, 4096u}) {
    for (const uint32_t size : {0u, 1u, 7u, 1000u}) {
      auto* block = static_cast<uint8_t*>(tvk_vyn_Env_mallocAlignment(&env, size, alignment));
      ASSERT_NE(block, nullptr) << alignment << ", " << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % std::bit_ceil(std::max(alignment, 4u)), 0u) << alignment;
      std::memset(block, 0xA5, size);
      EXPECT_EQ(tvk_vyn_Env_freeAlignment(&env, block), TVK_OK);
    }
  }
  EXPECT_EQ(tvk_vyn_Env_mallocAlignment(&env, 16, (1u << 30) + 1), nullptr);
  EXPECT_EQ(tvk_vyn_Env_freeAlignment(&env, nullptr), TVK_OK);
}

}  // namespace
}  // namespace tvk::test
