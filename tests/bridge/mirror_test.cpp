/*
 * Mirrors one small padded semiplanar image in place, checks each byte against a copy taken
 * before, then mirrors again and expects the original back.
 */
#include "bridge/mirror.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tvk::test {
namespace {

TEST(Mirror, ReversesLumaByPixelAndChromaByPair) {
  constexpr int32_t kWidth = 6, kHeight = 4, kPitch = 9;  // three bytes of padding after each row
  std::vector<uint8_t> luma(kPitch * kHeight), chroma(kPitch * kHeight / 2);
  // Consecutive values make every byte in a plane distinct, so a misplaced one cannot pass
  // unnoticed.
  std::iota(luma.begin(), luma.end(), 0);
  std::iota(chroma.begin(), chroma.end(), 100);
  const std::vector<uint8_t> lumaBefore = luma, chromaBefore = chroma;
  bridge::mirrorSemiplanar(luma.data(), kPitch, chroma.data(), kPitch, kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kPitch; ++x) {
      const int32_t from = x < kWidth ? kWidth - 1 - x : x;
      EXPECT_EQ(luma[y * kPitch + x], lumaBefore[y * kPitch + from]) << x << ", " << y;
    }
  }
  for (int32_t y = 0; y < kHeight / 2; ++y) {
    for (int32_t x = 0; x < kPitch; ++x) {
      // Pairs swap places but keep their inner order: x = 0 reads from 4, x = 1 from 5, x = 5 from
      // 1.
      const int32_t from = x < kWidth ? (kWidth / 2 - 1 - x / 2) * 2 + x % 2 : x;  // V stays before U
      EXPECT_EQ(chroma[y * kPitch + x], chromaBefore[y * kPitch + from]) << x << ", " << y;
    }
  }
  // Mirroring is its own inverse, padding included.
  bridge::mirrorSemiplanar(luma.data(), kPitch, chroma.data(), kPitch, kWidth, kHeight);
  EXPECT_EQ(luma, lumaBefore);
  EXPECT_EQ(chroma, chromaBefore);
}

}  // namespace
}  // namespace tvk::test
