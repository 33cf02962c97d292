/*
 * Runs hand-worked rows through the calculator, each setting a new image against the pair a corner
 * holds, and checks both the weight and the pair kept afterwards. The new positions differ only
 * horizontally, so their y is 0.
 */
#include "panorama/compose/blend_weight.h"

#include <gtest/gtest.h>

#include "panorama/canvas/cell.h"

namespace tvk::test {
namespace {

TEST(BlendWeight, TheBetterClaimTakesTheCorner) {
  constexpr tvk_Point kFree = {kNoCornerPosition, kNoCornerPosition};
  const struct {
    WeightMode mode;
    // A radial claim counts eighths of a pixel, so 40 here becomes 320 in the claim.
    int32_t inSource, onCanvas;  // pixels right of the new image's centre
    tvk_Point held;
    int32_t weight;
    tvk_Point claim;
  } cases[] = {
      {kRadialWeight, 40, 40, kFree, 128, {320, 0}},
      {kRadialWeight, -40, -40, {480, 0}, 9, {-320, 0}},
      {kRadialWeight, -60, -60, {320, 0}, -9, {320, 0}},
      {kRadialWeight, -3000, -3000, {32000, 0}, 499, {-24000, 0}},  // its squares exceed 32 bits
      {kRadialWeight, -32768, 0, {480, 0}, -128, {480, 0}},
      {kLinearWeight, 0, 0, {512, 0}, 64, {0, 0}},
      {kLinearWeight, 256, 0, {512, 0}, -64, {512, 0}},
      {kQuadraticWeight, 128, 0, {14096, 0}, 256, {4096, 0}},
      {kConstantWeight, 0, 0, kFree, 32, kFree},
      {kMaskWeight, 9, 9, {1, 1}, 128, {0, 0}},
  };
  for (const auto& row : cases) {
    // The subtraction gives the row's index, which works only while row is a reference into cases.
    SCOPED_TRACE(&row - cases);
    tvk_Panorama4AlphaValueCalculator calculator = {};
    tvk_Panorama4AlphaValueCalculator_init(&calculator, 512, 512, row.mode);
    int32_t weight;
    // Starts as the held pair and ends as the kept one, so a losing row expects it unchanged.
    tvk_Point claim = row.held;
    tvk_Panorama4AlphaValueCalculator_calc(&calculator, &weight, &claim, row.inSource * kQ15One, 0,
                                           row.onCanvas * kQ15One, 0, claim.x, claim.y);
    EXPECT_EQ(weight, row.weight);
    EXPECT_EQ(claim, row.claim);
  }
}

}  // namespace
}  // namespace tvk::test
