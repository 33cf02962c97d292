#include "foundation/memory/primitives.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "foundation/math/rect.h"
#include "support/random.h"

namespace tvk::test {
namespace {

TEST(Primitives, CopyAndFillAsTheCLibraryDoesAtEveryAlignment) {
  std::array<uint8_t, 128> source;
  Random().fill(source);
  for (uint32_t size = 0; size < 100; ++size) {
    for (int32_t offset = 0; offset < 17; ++offset) {
      std::array<uint8_t, 256> ours = {}, theirs = {};
      tvk_custom_memcpy(&ours[offset], &source[3], size);
      tvk_custom_memset(&ours[128 + offset], 0x1AB, size);
      std::memcpy(&theirs[offset], &source[3], size);
      std::memset(&theirs[128 + offset], 0xAB, size);
      ASSERT_EQ(ours, theirs);
    }
  }
}

TEST(Primitives, MemoryComparesUnsignedAndStringsSigned) {
  EXPECT_EQ(tvk_custom_memcmp("\x80", "\x7F", 1), 1);
  EXPECT_EQ(tvk_custom_strcmp("\x80", "A"), -1);
  EXPECT_EQ(tvk_custom_strcmp("ab", "abc"), -1);
  EXPECT_EQ(tvk_custom_stricmp("RGB565", "rgb565"), 0);
  EXPECT_EQ(tvk_custom_stricmp("[", "{"), -1);

  char text[8];
  tvk_custom_strcpy(text, "abca");
  EXPECT_EQ(tvk_custom_strchr(text, 'a'), text);
  EXPECT_EQ(tvk_custom_strrchr(text, 'a'), text + 3);
  EXPECT_EQ(tvk_custom_strchr(text, 0), nullptr);
  tvk_swapbo4(text);
  EXPECT_STREQ(text, "acba");

  // A null text is empty wherever one is read.
  EXPECT_EQ(tvk_custom_strlen(nullptr), 0);
  EXPECT_EQ(tvk_custom_strchr(nullptr, 'a'), nullptr);
  EXPECT_EQ(tvk_custom_strcpy(text, nullptr), text);
  EXPECT_STREQ(text, "");
}

TEST(Primitives, IntegerRootStepsExactlyAtTheSquares) {
  for (int32_t root = 1; root <= 46340; ++root) {
    ASSERT_EQ(tvk_isqrt(root * root), root);
    ASSERT_EQ(tvk_isqrt(root * root - 1), root - 1);
  }
  EXPECT_EQ(tvk_isqrt(INT32_MAX), 46340);
}

}  // namespace
}  // namespace tvk::test

// A rectangle holds another when the other's sides are the right way round and every point of it, edges included,
// lies on or within the first's edges; an inner rectangle of no width or height still has its edges to place. Checked
// point by point, at every half step, over every pair of rectangles with sides from 0 to 3.
TEST(Rect, HoldsAnotherWhoseEveryPointLiesWithinItsEdges) {
  constexpr int32_t kLargest = 3;
  const auto spanHolds = [](int32_t outerLow, int32_t outerHigh, int32_t low, int32_t high) {
    if (low > high) return false;
    for (int32_t twice = 2 * low; twice <= 2 * high; ++twice) {
      if (twice < 2 * outerLow || twice > 2 * outerHigh) return false;
    }
    return true;
  };
  int32_t held = 0;
  for (int32_t code = 0; code < 1 << 16; ++code) {
    const auto side = [code](int32_t at) { return code >> (2 * at) & kLargest; };
    const tvk_Rect outer = {side(0), side(1), side(2), side(3)}, inner = {side(4), side(5), side(6), side(7)};
    const bool expected = spanHolds(outer.left, outer.right, inner.left, inner.right) &&
                          spanHolds(outer.top, outer.bottom, inner.top, inner.bottom);
    ASSERT_EQ(tvk::contains(outer, inner), expected)
        << "outer " << outer.left << "," << outer.top << "," << outer.right << "," << outer.bottom << " inner "
        << inner.left << "," << inner.top << "," << inner.right << "," << inner.bottom;
    held += expected;
  }
  EXPECT_GT(held, 0);
}
