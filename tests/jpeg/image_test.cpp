/*
 * Checks the JPEG support code on memory layout: how images are padded, sized and copied, how
 * aligned blocks are handed out and returned, and where packed YUV formats keep their samples. The
 * expected values are worked out by hand or read from the format names, so they do not depend on
 * the code under test. The tests share no state.
 */
#include "jpeg/support/image.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <string>

#include "foundation/image/format_table.h"
#include "jpeg/support/conversions.h"
#include "jpeg/support/environment.h"

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

// The 5 by 3 image is padded to 6 by 4: 24 luma bytes, then two rows of three chroma pairs, 36
// bytes in all. As each byte holds its own offset, y(4, 2) must read 2 * 6 + 4 = 16 and v(2, 1)
// must read 24 + 6 + 2 * 2 + 1 = 35.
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
  // 65536 * 65536 is 2^32, which becomes 0 in 32 bits, so an unchecked product would pass for a
  // tiny image.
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
      // An alignment of 24 has to give a multiple of 32, and 0 a multiple of 4.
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

// Every code, and one past each end: a packed YUV format gives 1 and the positions that its name spells, any other
// format 0.
TEST(JpegImage, ChannelPositionsAreSpelledByTheFormatName) {
  for (int32_t format = -1; format <= tvk::kFormatCount; ++format) {
    const std::string name = format >= 0 && format < tvk::kFormatCount ? tvk::kFormatNames[format] : "";
    SCOPED_TRACE(name);
    const auto spelled = [&](std::string_view family, size_t letters) {
      return name.starts_with(family) && name.size() == family.size() + letters &&
             name.find_first_not_of("YUV", family.size()) == std::string::npos;
    };
    // The family's prefix is as long in both: "YUV444_", "YUV422_".
    constexpr size_t kPrefix = 7;
    // The search starts behind the prefix, whose own "YUV" would match first. For a name ending in
    // UYVY the Ys are at 1 and 3, the second found by searching from 2, with U at 0 and V at 2.
    const auto at = [&](char letter, int32_t from = 0) { return int32_t(name.find(letter, kPrefix + from) - kPrefix); };

    // No position is negative, so an output left unwritten cannot pass for a right one.
    std::array<int32_t, 3> positions = {-9, -9, -9};
    const bool full = spelled("YUV444_", 3);
    EXPECT_EQ(tvk_vyn_ImageYuv444Interleaved_getYuvIndex(&positions[0], &positions[1], &positions[2], format), full);
    if (full) {
      EXPECT_EQ(positions, (std::array{at('Y'), at('U'), at('V')}));
    }

    std::array<int32_t, 4> pairPositions = {-9, -9, -9, -9};
    const bool paired = spelled("YUV422_", 4);
    EXPECT_EQ(tvk_vyn_ImageYuv422Interleaved_getYuvIndex(&pairPositions[0], &pairPositions[1], &pairPositions[2],
                                                         &pairPositions[3], format),
              paired);
    if (paired) {
      EXPECT_EQ(pairPositions, (std::array{at('Y'), at('Y', at('Y') + 1), at('U'), at('V')}));
    }
  }
}
