/*
 * Checks the 3 x 3 motion matrices: building them from rotations and reading those back, mapping
 * points, inverting and multiplying. Expected positions come from the Camera model and expected
 * inverses from closed forms, so the functions are not merely compared with themselves. The edge
 * cases are a vanishing leading element, results that do not fit an integer, determinants around
 * the singular limit, and destinations that are also operands.
 */
#include "foundation/math/motion_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>

#include "support/scene.h"

namespace tvk::test {
namespace {

TEST(MotionMatrix, RotationsMovePointsAsACameraDoesAndCanBeReadBack) {
  const Camera front;
  for (const Camera& turned : {Camera{.yaw = 0.3}, Camera{.yaw = -0.2, .pitch = 0.4, .roll = 1.1},
                               Camera{.yaw = 2.0, .pitch = -0.3, .roll = -2.5}, Camera{.yaw = -3.0, .roll = 0.1}}) {
    tvk_Mvec8Real byAngles = {}, byMatrix = {}, back = {};
    tvk_Mvec8Real_setRotationAngle(&byAngles, turned.yaw, turned.pitch, turned.roll, 640, 480, 70, false);
    // The last argument asks for the opposite direction, so this motion should undo byAngles.
    tvk_Mvec8Real_setRotationAngle(&back, turned.yaw, turned.pitch, turned.roll, 640, 480, 70, true);
    tvk_Mvec8Real_setRotationMatrix(&byMatrix, turned.rotation().data(), 640, 480, 70, false);

    const tvk_PointReal expected = front.mapTo(turned, 100, 400);
    // Four routes to the same mapping: the inverse of the backward motion is the forward one, and
    // in the triple product the first two factors cancel and leave a single forward motion.
    for (const tvk_Mvec8Real& motion :
         {byAngles, byMatrix, inverse(back), product(product(byAngles, back), byMatrix)}) {
      EXPECT_NEAR(mapPoint(motion, 100, 400).x, expected.x, 1e-7);
      EXPECT_NEAR(mapPoint(motion, 100, 400).y, expected.y, 1e-7);
    }

    double yaw, pitch, roll, rotation[9];
    ASSERT_EQ(tvk_Mvec8Real_estimateRotationAngle(&yaw, &pitch, &roll, &byAngles, 640, 480, 70), TVK_OK);
    // Yaws or rolls a full turn apart describe the same rotation, so the angles of a new camera
    // here must be in the form that the estimate returns; those above stay within half a turn
    // either way.
    EXPECT_LT(std::hypot(yaw - turned.yaw, pitch - turned.pitch, roll - turned.roll), 1e-11);
    tvk_Mvec8Real_estimateRotationMatrix(rotation, &byMatrix, 640, 480, 70);
    for (int32_t i = 0; i < 9; ++i) EXPECT_NEAR(rotation[i], turned.rotation()[i], 1e-13);
  }
}

TEST(MotionMatrix, StaysFiniteWhereTheFirstRowVanishes) {
  const double f = focalLength(640, 480, 70);
  // Chosen so that the leading element cancels: with the image centre at 640 / 2 = 320, it comes
  // to 320 + 320 / f * -f = 0. Scaling the matrix by that element would divide by zero; the check
  // below expects the diagonal to have length 1 instead.
  const double rotation[] = {320, 0, f, 0, 1, 0, -f, 0, 320};
  tvk_Mvec8Real motion = {};
  tvk_Mvec8Real_setRotationMatrix(&motion, rotation, 640, 480, 70, false);
  EXPECT_EQ(motion.m[0], 0);
  EXPECT_NEAR(std::hypot(motion.m[0], motion.m[4], motion.m[8]), 1, 1e-12);
}

TEST(MotionMatrix, IntegerResultsRoundAwayFromZeroOrAreMarked) {
  for (const auto& [shift, expected] :
       {std::pair{-0.05, 0}, {-0.5, -1}, {0.5, 1}, {3e9, kInvalidInt32}, {kNaN, kInvalidInt32}}) {
    // One motion shifts x and the other y, so both outputs get rounded once while the other
    // coordinate must stay 7. The second shift is divided by kQ15One because trans2DF32 works in
    // units of that size.
    const tvk_Mvec8Real pixels = translationMotion(shift, 0), q15 = translationMotion(0, shift / kQ15One);
    int32_t x, y;
    tvk_Mvec8Real_trans2D(&pixels, &x, &y, 0, 7);
    EXPECT_EQ((tvk_Point{x, y}), (tvk_Point{expected, 7}));
    tvk_Mvec8Real_trans2DF32(&q15, &x, &y, 7, 0);
    EXPECT_EQ((tvk_Point{x, y}), (tvk_Point{7, expected}));
  }
}

TEST(MotionMatrix, ASingularMotionInvertsToTheIdentity) {
  // The determinant is 1e-17, just under the limit. The failed call still writes its destination,
  // here the operand itself: the shift of 5 and the angles are gone afterwards.
  tvk_Mvec8Real motion = {{1e-17, 0, 5, 0, 1, 0, 0, 0, 1}, {1, 2, 3}};
  EXPECT_EQ(tvk_Mvec8Real_inv(&motion, &motion), TVK_FAILURE);
  EXPECT_EQ(mapPoint(motion, 3, 4).x, 3);
  EXPECT_EQ(motion.angles[2], 0);
}

// Only a determinant below 1e-16 is singular: tiny matrices above it invert exactly, as a closed form says.
TEST(MotionMatrix, TinyMatricesAboveTheSingularLimitInvert) {
  // The determinant is the cube of the scale, so 1e-5 gives 1e-15, only ten times the limit.
  for (const double scale : {1e-5, 1e-4, 0.01, 100.0}) {
    const tvk_Mvec8Real motion = {{scale, 0, 0, 0, scale, 0, 0, 0, scale}};
    tvk_Mvec8Real inverse = {};
    ASSERT_EQ(tvk_Mvec8Real_inv(&inverse, &motion), TVK_OK) << scale;
    for (int32_t i = 0; i < 9; ++i) EXPECT_NEAR(inverse.m[i] * scale, i % 4 == 0 ? 1 : 0, 1e-12) << scale;
  }
}

// An operation whose destination is one of its operands gives the bits that it gives into a record of its own, and
// leaves the destination's angles as they were.
TEST(MotionMatrix, OperationsIntoTheirOwnOperandsGiveTheSameResult) {
  const tvk_Mvec8Real a = {{1.5, 0.25, -7, -0.125, 0.75, 3, 1e-4, -2e-4, 1.25}, {0.1, 0.2, 0.3}};
  const tvk_Mvec8Real b = {{0.5, -1, 2, 3, 0.5, -4, 2e-3, 1e-3, 0.5}, {-0.4, -0.5, -0.6}};
  const struct {
    const char* name;
    const tvk_Mvec8Real& operand;  // the one that the destination is
    std::function<tvk_Result(tvk_Mvec8Real*, const tvk_Mvec8Real*)> apply;
  } cases[] = {
      {"inv(a, a)", a, [](tvk_Mvec8Real* dst, const tvk_Mvec8Real* x) { return tvk_Mvec8Real_inv(dst, x); }},
      {"normalize(a, a)", a,
       [](tvk_Mvec8Real* dst, const tvk_Mvec8Real* x) { return tvk_Mvec8Real_normalize(dst, x); }},
      {"mult(a, a, b)", a, [&](tvk_Mvec8Real* dst, const tvk_Mvec8Real* x) { return tvk_Mvec8Real_mult(dst, x, &b); }},
      {"mult(b, a, b)", b, [&](tvk_Mvec8Real* dst, const tvk_Mvec8Real* x) { return tvk_Mvec8Real_mult(dst, &a, x); }},
      {"mult(a, a, a)", a, [](tvk_Mvec8Real* dst, const tvk_Mvec8Real* x) { return tvk_Mvec8Real_mult(dst, x, x); }},
  };
  // Compares bit patterns, not values: 0.0 and -0.0 count as different, and equal NaN patterns as
  // the same.
  const auto bitsOf = [](const tvk_Mvec8Real& motion) {
    std::array<uint64_t, 12> bits;
    for (int32_t i = 0; i < 9; ++i) bits[i] = std::bit_cast<uint64_t>(motion.m[i]);
    for (int32_t i = 0; i < 3; ++i) bits[9 + i] = std::bit_cast<uint64_t>(motion.angles[i]);
    return bits;
  };
  for (const auto& [name, operand, apply] : cases) {
    tvk_Mvec8Real separate = {};
    // The operations leave the angles of their destination alone, so the separate record needs the
    // operand's angles beforehand for all twelve words to match.
    std::copy_n(operand.angles, 3, separate.angles);
    ASSERT_EQ(apply(&separate, &operand), TVK_OK) << name;
    // Works on a copy, because a and b serve again as operands in the later cases.
    tvk_Mvec8Real same = operand;
    EXPECT_EQ(apply(&same, &same), TVK_OK) << name;
    EXPECT_EQ(bitsOf(same), bitsOf(separate)) << name;
  }
}

}  // namespace
}  // namespace tvk::test
