/*
 * Checks the corner weight calculator against a second, plain statement of its rules. Each trial
 * draws an image size, two positions and the pair a corner already holds, then compares the
 * calculator's weight and kept pair with those from weighAsDocumented. That model works in 64
 * bits, so it can tell when a squared value no longer fits in 32 and the comparison has to be
 * skipped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "panorama/canvas/cell.h"
#include "panorama/compose/blend_weight.h"
#include "support/random.h"

namespace tvk::test {
namespace {

constexpr int64_t kFarAway = int64_t{1} << 27;  // 4096 pixels in Q15
constexpr int32_t kUnclaimed = kNoCornerPosition;

// Gives the root rounded down, 9 for 99, for values that are not negative. A double holds only 53
// significant bits, so the loops correct an estimate that rounding put on the wrong side.
int64_t rootOf(int64_t value) {
  auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

struct Outcome {
  int32_t weight;
  tvk_Point pair;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The corner's weight and the pair it keeps, by each mode's rule; nothing where a square leaves 32 bits.
std::optional<Outcome> weighAsDocumented(int32_t mode, int32_t width, int32_t height, tvk_Point source,
                                         tvk_Point canvas, tvk_Point held) {
  if (mode == kConstantWeight) return Outcome{32, held};
  int64_t weight = 0;
  tvk_Point candidate = {};
  if (mode == kRadialWeight) {
    const int64_t dx = canvas.x >> 12, dy = canvas.y >> 12, px = held.x, py = held.y;
    // Half the difference of the squares, over the distance between the two pairs, tells how far
    // the corner lies from the line midway between them. With 480 held and -320 offered, the
    // weight is 64000 / (8 * 800 + 1) = 9. The added 1 also keeps equal pairs from dividing by
    // zero.
    const int64_t advantage = (px * px + py * py - dx * dx - dy * dy) / 2;
    weight = advantage / (8 * rootOf((dx - px) * (dx - px) + (dy - py) * (dy - py)) + 1);
    candidate = {static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
  } else if (mode == kLinearWeight || mode == kQuadraticWeight) {
    // Half the width comes out as 1024: for width 512, 256 pixels give (2^19 * 512) >> 18. Taking
    // the absolute value before the shift rounds both sides alike.
    const int64_t across = std::abs(int64_t{source.x >> 4} * ((1 << 18) / width)) >> 18;
    const int64_t down = std::abs(int64_t{source.y >> 4} * ((1 << 18) / height)) >> 18;
    const int64_t outward = std::max(across, down);
    const int64_t value = mode == kLinearWeight ? outward : (outward >> 3) * (outward >> 3);
    // An image one pixel wide gets here: a source at kFarAway gives 2^23 outward, and the
    // quadratic value is then 2^40.
    if (value > INT32_MAX) return std::nullopt;
    weight = std::clamp<int64_t>((held.x - value) >> (mode == kLinearWeight ? 3 : 5), -256, 256);
    candidate = {static_cast<int32_t>(value), 0};
  } else {
    weight = 128;
  }
  const auto far = [](int32_t value) { return std::abs(int64_t{value}) > kFarAway; };
  // This test comes before the next one, so an unclaimed corner goes to the candidate even when
  // the new position is far off too.
  if (far(held.x) || far(held.y)) return Outcome{128, candidate};
  const bool sourceFar = far(source.x) || far(source.y), canvasFar = far(canvas.x) || far(canvas.y);
  if (mode == kRadialWeight ? sourceFar : mode == kMaskWeight ? sourceFar || canvasFar : canvasFar) {
    return Outcome{-128, held};
  }
  // A tie, weight 0, leaves the held pair in place.
  return Outcome{static_cast<int32_t>(weight), weight > 0 ? candidate : held};
}

// Positions at the far limit, one beyond it, and anywhere.
int32_t anyPosition(Random& random, int32_t usual) {
  const int32_t far = static_cast<int32_t>(kFarAway);
  switch (random.integer(0, 9)) {
    case 0: return random.integer(0, 1) ? far : -far;
    case 1: return random.integer(0, 1) ? far + 1 : -far - 1;
    case 2: return kUnclaimed;
    default: return random.integer(-usual, usual);
  }
}

TEST(BlendWeight, EveryModeWeighsAndKeepsByItsRule) {
  Random random(7102);
  for (int32_t trial = 0; trial < 200000; ++trial) {
    const int32_t mode = trial % 5, width = random.integer(1, 4000), height = random.integer(1, 4000);
    // The radial claims stay within 2000 pixels, where their squares fit in 32 bits.
    const int32_t reach = mode == kRadialWeight ? 2000 * kQ15One : static_cast<int32_t>(kFarAway);
    // For the radial mode, 16000 is 2000 pixels in eighths. Two claims then differ by at most
    // 32000 on each axis, and 2 * 32000^2 = 2048000000 stays below 2^31.
    const int32_t claimReach = mode == kRadialWeight ? 16000 : mode == kQuadraticWeight ? 1 << 16 : 2048;
    const tvk_Point source = {anyPosition(random, reach), anyPosition(random, reach)};
    tvk_Point canvas = {random.integer(-reach, reach), random.integer(-reach, reach)};
    if (mode != kRadialWeight) canvas = {anyPosition(random, reach), anyPosition(random, reach)};
    tvk_Point held = {random.integer(-claimReach, claimReach), random.integer(-claimReach, claimReach)};
    if (random.integer(0, 5) == 0) held = {anyPosition(random, claimReach), anyPosition(random, claimReach)};
    // A pair at exactly kFarAway does not count as far, yet its square leaves 32 bits, so such
    // radial pairs become unclaimed ones.
    if (mode == kRadialWeight && (std::abs(held.x) > claimReach || std::abs(held.y) > claimReach))
      held = {kUnclaimed, kUnclaimed};

    tvk_Panorama4AlphaValueCalculator calculator;
    tvk_construct_Panorama4AlphaValueCalculator(&calculator, nullptr);
    tvk_Panorama4AlphaValueCalculator_init(&calculator, width, height, mode);
    Outcome got = {0, held};
    ASSERT_EQ(tvk_Panorama4AlphaValueCalculator_calc(&calculator, &got.weight, &got.pair, source.x, source.y, canvas.x,
                                                     canvas.y, held.x, held.y),
              TVK_OK);
    const std::optional<Outcome> expected = weighAsDocumented(mode, width, height, source, canvas, held);
    if (!expected) continue;
    ASSERT_EQ(got, *expected) << "trial " << trial << " mode " << mode << ": weight " << got.weight << " for "
                              << expected->weight << ", pair " << got.pair.x << ", " << got.pair.y << " for "
                              << expected->pair.x << ", " << expected->pair.y;
  }
}

}  // namespace
}  // namespace tvk::test
