/*
 * Holds the Q15 integer functions, their tables and the motion routines to real arithmetic. Errors
 * are counted in Q15 units of 1/32768 and bounded over sweeps of the arguments, dense where the
 * range is short and sampled where it is long. Exact values are pinned separately at the seams of
 * the tables, at the poles and at the ends of int32_t, where a bound on the error would hide a
 * change or has no meaning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "alignment/q15_math.h"
#include "alignment/q15_motion.h"
#include "alignment/q15_tables.h"
#include "support/random.h"

namespace tvk::test {
namespace {

using RealFunction = double (*)(double);

TEST(Q15Math, FollowsTheRealFunctions) {
  const struct {
    const char* name;
    int32_t (*function)(int32_t);
    RealFunction truth;
    int32_t first, last;
    double tolerance;  // Q15 units
  } cases[] = {
      {"sin", tvk_mi_lsm_sin, std::sin, -2 * kQ15Pi - 99, 2 * kQ15Pi + 99, 1.3},
      {"sin after ten turns", tvk_mi_lsm_sin, std::sin, 19 * kQ15Pi, 20 * kQ15Pi, 1.3},
      {"asin", tvk_mi_lsm_asin, std::asin, -kQ15One, kQ15One, 6.1},
      {"tan", tvk_mi_lsm_tan, std::tan, -kQ15One, kQ15One, 2.2},
      {"steep tan", tvk_mi_lsm_tan, std::tan, kQ15One, kQ15HalfPi - 1, 17.0},
      {"tanh", tvk_mi_lsm_tanh, std::tanh, -5 * kQ15One, 9 * kQ15One, 2.2},
      {"log", tvk_mi_lsm_log, std::log, kQ15One / 4, 6 * kQ15One, 2.2},
      {"log below its table", tvk_mi_lsm_log, std::log, 1, 256, 0.5},
  };
  for (const auto& [name, function, truth, first, last, tolerance] : cases) {
    double worst = 0;
    // The error is taken in Q15 units: the argument goes to the real function as x / 32768 and the
    // result is scaled back up, so a tolerance of 1.3 allows about 4e-5.
    for (int32_t x = first; x <= last; ++x)
      worst = std::max(worst, std::abs(function(x) - truth(fromQ15(x)) * kQ15One));
    EXPECT_LE(worst, tolerance) << name;
  }
}

TEST(Q15Math, TablesAreCorrectlyRounded) {
  const auto expectRounded = [](const auto& table, RealFunction truth, int32_t one = kQ15One) {
    // Entry i belongs to the Q15 argument first + i * 2^log2Step. A wrong entry ends the check of
    // this table only, as ASSERT returns from the lambda.
    for (int32_t i = 0; i < std::ssize(table.values); ++i) {
      ASSERT_EQ(table.values[i], std::lround(truth(fromQ15(table.first + (i << table.log2Step))) * one)) << i;
    }
  };
  using namespace q15_tables;
  expectRounded(kSine, std::sin, 1 << kSineShift);
  expectRounded(kTangent, std::tan);
  expectRounded(kTanh, std::tanh);
  expectRounded(kLogarithm, std::log);
  expectRounded(kArcsineCoarse, std::asin);
  expectRounded(kArcsineFine, std::asin);
  expectRounded(kArcsineEnd, std::asin);
  // Halving in floating point keeps the odd entries right: entry 16 is 2^15 = 32768, entry 17 is
  // 23170 and entry 18 is 16384. Entry 0 is not checked.
  for (int32_t bits = 1; bits < 32; ++bits) EXPECT_EQ(kInverseRootSeeds[bits], std::lround(std::exp2(23 - bits / 2.0)));
}

// Every value over a quarter turn, each way: the entry sin(k / 256) below the angle in a table of 20 fractional bits,
// plus the remainder times the entry a quarter turn on (the cosine there), rounded to Q15. A coarser table stays within
// a unit of the real sine, so only the exact values show it.
TEST(Q15Math, SineStepsFromATwentyBitTableAndRoundsToQ15) {
  const auto table = [](int64_t step) { return std::llround(std::sin(step / 256.0) * (1 << 20)); };
  constexpr int64_t kQ25HalfPi = 52707179;  // the quarter turn in 25 fractional bits
  for (int32_t angle = 0; angle <= kQ15HalfPi; ++angle) {
    const int64_t phase = int64_t{angle} << 10;
    // A step is 1/256 radian or 128 Q15 units. Angle 200 gives step 1, a remainder of 72 and a
    // quarter-turn step of 403; the table entries 4096 and 1048570 make 4096 + 2303 + 16, and 6415
    // >> 5 is 200.
    const int64_t step = phase >> 17, quarterOn = (phase + kQ25HalfPi) >> 17, rest = angle & 127;
    const int64_t expected = std::min<int64_t>((table(step) + (rest * table(quarterOn) >> 15) + 16) >> 5, kQ15One);
    ASSERT_EQ(tvk_mi_lsm_sin(angle), expected) << angle;
    ASSERT_EQ(tvk_mi_lsm_sin(-angle), -expected) << angle;
  }
}

TEST(Q15Math, IsExactAtLandmarksAndSeamsAndSaturatesAtPoles) {
  const auto expectValues = [](int32_t (*function)(int32_t),
                               std::initializer_list<std::pair<int32_t, int32_t>> values) {
    for (const auto& [x, expected] : values) EXPECT_EQ(function(x), expected) << x;
  };
  expectValues(tvk_mi_lsm_sin, {{0, 0}, {kQ15HalfPi, kQ15One}, {-kQ15HalfPi, -kQ15One}, {kQ15Pi, 0}, {INT32_MIN, 0}});
  // The poles saturate symmetrically, to INT32_MAX and -INT32_MAX; 44917 and 44918 are neighbours
  // on the two sides of a seam.
  expectValues(tvk_mi_lsm_tan, {{kQ15QuarterPi, kQ15One},
                                {3 * kQ15QuarterPi, -kQ15One},
                                {44917, 161622},
                                {44918, 161643},
                                {kQ15HalfPi, INT32_MAX},
                                {-kQ15HalfPi, -INT32_MAX}});
  expectValues(tvk_mi_lsm_tanh, {{400 * kQ15One, kQ15One}, {INT32_MAX, kQ15One}, {INT32_MIN, -kQ15One}});
  expectValues(
      tvk_mi_lsm_asin,
      {{31999, 44358}, {32000, 44363}, {32749, 50361}, {32750, 50386}, {40000, kQ15HalfPi}, {INT32_MIN, -kQ15HalfPi}});
  expectValues(tvk_mi_lsm_log, {{kQ15One, 0}, {163711, 52711}, {163712, 52712}, {0, tvk_mi_lsm_log(1)}});
}

TEST(Q15Math, ArctangentCoversAllQuadrantsAndScales) {
  Random random;
  // Arguments of more than 15 bits lose the rest, which costs up to two more units.
  for (const auto& [range, tolerance] : {std::pair{9, 7.4}, {INT16_MAX, 7.4}, {100000, 9.4}, {INT32_MAX, 9.4}}) {
    double worst = 0;
    for (int32_t i = 0; i < 25000; ++i) {
      const int32_t y = random.integer(-range, range), x = random.integer(-range, range);
      worst = std::max(worst, std::abs(tvk_mi_lsm_atan2(y, x) - std::atan2(y, x) * kQ15One));
    }
    EXPECT_LE(worst, tolerance) << range;
  }

  const int32_t exact[][3] = {{0, 0, 0},         {0, -5, kQ15Pi}, {7, 0, kQ15HalfPi},
                              {100, 200, 15194}, {-3, 4, -21086}, {INT32_MIN, INT32_MIN, -3 * kQ15QuarterPi}};
  for (const auto& [y, x, angle] : exact) EXPECT_EQ(tvk_mi_lsm_atan2(y, x), angle) << y << " " << x;
}

TEST(Q15Math, SquareRootIsExactOnBothSidesOfEverySquare) {
  // The result is the root rounded down: 9 gives 3 and 8 gives 2. The largest square, 65535 *
  // 65535, still fits in 32 unsigned bits.
  for (uint32_t root = 1; root <= UINT16_MAX; ++root) {
    ASSERT_EQ(tvk_mi_lsm_sqrt(root * root), root);
    ASSERT_EQ(tvk_mi_lsm_sqrt(root * root - 1), root - 1);
  }
  EXPECT_EQ(tvk_mi_lsm_sqrt(UINT32_MAX), UINT16_MAX);
  for (int32_t bits = 32; bits < 64; ++bits) {
    // UINT64_MAX / 3 has 63 bits, alternately 1 and 0, so shifting it right by 63 - bits leaves a
    // number exactly that many bits long.
    const uint64_t x = UINT64_MAX / 3 >> (63 - bits);
    EXPECT_NEAR(wideSqrt(x) / std::sqrt(x), 1.0, 1.0 / kQ15One);
  }
}

TEST(Q15Math, InverseSquareRootIsWithinAFewPercent) {
  EXPECT_EQ(tvk_mi_lsm_invsqrt(kQ15One), kQ15One);
  EXPECT_EQ(tvk_mi_lsm_invsqrt(4 * kQ15One), kQ15Half);
  double worst = 0;
  // Steps of 1 below 4096, then of about 1/4096 of x, cover the range without visiting all of its
  // two thousand million values.
  for (uint32_t x = 1; x <= INT32_MAX; x += 1 + x / 4096) {
    worst = std::max(worst, std::abs(tvk_mi_lsm_invsqrt(x) * std::sqrt(fromQ15(x)) / kQ15One - 1));
  }
  EXPECT_LE(worst, 0.024);
}

TEST(Q15Motion, MapsAndInverts) {
  // (x, y) -> (2 x - 2.5, y / 2 + 3), with a scale of 2.
  tvk_Mvec8F32 motion = toQ15Motion({{4, 0, -5, 0, 1, 6, 0, 0, 2}, {}});
  tvk_Point point;
  // The real result is (-2.5, 3.5); halves round away from zero, to (-3, 4).
  tvk_Mvec8F32_trans2D(&motion, &point.x, &point.y, 0, 1);
  EXPECT_EQ(point, (tvk_Point{-3, 4}));
  tvk_Mvec8F32_trans2DF32(&motion, &point.x, &point.y, kQ15One, kQ15Half);
  EXPECT_EQ(point, (tvk_Point{-kQ15Half, 13 * kQ15One / 4}));

  ASSERT_EQ(tvk_Mvec8F32_inv(&motion, &motion), TVK_OK);
  EXPECT_EQ(motion.m[8], kQ15One);
  tvk_PointReal back;
  tvk_Mvec8F32_trans2DReal(&motion, &back.x, &back.y, -0.5, 3.25);
  EXPECT_EQ(back.x, 1.0);
  EXPECT_EQ(back.y, 0.5);

  // These are raw Q15 entries: the determinant is 4 - 4 + 1 = 1 raw unit, or 2^-45, which is not
  // zero but still counts as singular.
  const tvk_Mvec8F32 singular = {{2, 4, 1, 1, 2, 0, 0, 1, 1}};
  tvk_Mvec8F32_setIdentity(&motion);
  EXPECT_EQ(tvk_Mvec8F32_inv(&motion, &singular), TVK_FAILURE);
  EXPECT_EQ(motion.m[0], kQ15One);
  // A refused inverse has to leave its destination alone, also where that is the source.
  tvk_Mvec8F32 inPlace = singular;
  EXPECT_EQ(tvk_Mvec8F32_inv(&inPlace, &inPlace), TVK_FAILURE);
  EXPECT_TRUE(std::equal(inPlace.m, inPlace.m + 9, singular.m));
}

}  // namespace
}  // namespace tvk::test
