/*
 * Holds the tvk_RawDouble functions to the C library's long double versions, to fixed bits, and to
 * set answers at the ends of their domains. One table of functions, argument ranges and error
 * bounds feeds two tests: one samples it at random and measures the error, the other folds the
 * results at fixed points into a single digest. Rounding, ulp and whole powers of two are checked
 * without tolerance from the smallest subnormal up to 2^1022.
 */
#include "foundation/math/raw_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "support/random.h"

namespace tvk::test {
namespace {

constexpr double kInf = HUGE_VAL;

// Comparing bits sets -0.0 apart from 0.0, which == takes as equal.
uint64_t bitsOf(double x) { return std::bit_cast<uint64_t>(x); }

// With `relative` set, the error is divided by the reference result and so scales with it;
// otherwise it is absolute, which suits results that pass through zero, such as sin at 0.
struct Accuracy {
  const char* name;
  double (*function)(double);
  long double (*reference)(long double);
  double low, high;
  bool relative;
  double bound;
};

// Functions of two arguments have one fixed by a lambda that captures nothing, as only such a
// lambda converts to a plain function pointer. The hypot row works near 1e300 because the squares
// there, about 1e600, are beyond a double. A changed, added or moved row also changes the digest
// expected below.
const Accuracy kAccuracies[] = {
    {"exp2", tvk_RawDouble_exp2, exp2l, -1000, 1000, true, 1e-15},
    {"log2 near 1", tvk_RawDouble_log2, log2l, 0.5, 2, true, 1e-15},
    {"log2", tvk_RawDouble_log2, log2l, 0, 1e9, true, 1e-15},
    {"sqrt", tvk_RawDouble_sqrt, sqrtl, 0, 1e9, true, 4e-15},
    {"sin", tvk_RawDouble_sin, sinl, -7, 7, false, 3e-15},
    {"cos", tvk_RawDouble_cos, cosl, -7, 7, false, 3e-15},
    {"atan", tvk_RawDouble_atan, atanl, -4, 4, false, 1e-15},
    {"exp", tvk_RawDouble_exp, expl, -10, 10, true, 4e-15},
    {"log", tvk_RawDouble_log, logl, 0, 100, true, 1e-15},
    {"cbrt", tvk_RawDouble_cbrt, cbrtl, -1e6, 1e6, true, 4e-15},
    {"tan", tvk_RawDouble_tan, tanl, -1, 1, false, 3e-15},
    {"asin", tvk_RawDouble_asin, asinl, -0.99, 0.99, false, 4e-15},
    {"acos", tvk_RawDouble_acos, acosl, -0.99, 0.99, false, 4e-15},
    {"sinh", tvk_RawDouble_sinh, sinhl, -2, 2, false, 4e-15},
    {"cosh", tvk_RawDouble_cosh, coshl, -10, 10, true, 4e-15},
    {"tanh", tvk_RawDouble_tanh, tanhl, -5, 5, false, 1e-15},
    {"pow", [](double x) { return tvk_RawDouble_incomplete_pow(x, 2.2); }, [](long double x) { return powl(x, 2.2); },
     0.1, 10, true, 4e-15},
    {"hypot", [](double x) { return tvk_RawDouble_hypot(x, -1e300); }, [](long double x) { return hypotl(x, 1e300); },
     -3e300, 3e300, true, 1e-15},
    {"atan2 by y", [](double y) { return tvk_RawDouble_atan2(y, -1); }, [](long double y) { return atan2l(y, -1); }, -4,
     4, false, 2e-15},
    {"atan2 by x", [](double x) { return tvk_RawDouble_atan2(1, x); }, [](long double x) { return atan2l(1, x); }, -4,
     4, false, 2e-15},
};

TEST(RawDouble, StaysCloseToLongDouble) {
  for (const Accuracy& row : kAccuracies) {
    Random random;
    long double worst = 0;
    for (int i = 0; i < 20000; ++i) {
      const double x = row.low + (row.high - row.low) * random.real(0, 1);
      const long double exact = row.reference(x);
      // The result is widened to long double before the subtraction, so the difference is not
      // rounded to a double. A NaN error fails the assertion, since it compares false with the
      // bound.
      const long double error = fabsl((row.function(x) - exact) / (row.relative ? exact : 1));
      ASSERT_LE(error, row.bound) << row.name << " of " << x;
      worst = std::max(worst, error);
    }
    RecordProperty(row.name, testing::PrintToString(double(worst)));
  }
}

TEST(RawDouble, GivesTheSameBitsInEveryBuild) {
  uint64_t digest = 0;
  for (const Accuracy& row : kAccuracies) {
    for (int i = 1; i < 997; ++i) {
      // Rotating, multiplying by an odd number and adding can each be undone modulo 2^64, so a
      // single result that differs in one bit must change the digest. The points run from 1/997 to
      // 996/997 of the range, which leaves out ends such as log2 of 0.
      digest = std::rotl(digest, 7) * 31 + bitsOf(row.function(row.low + (row.high - row.low) * (i / 997.0)));
    }
  }
  EXPECT_EQ(digest, 6525530516163705802u);
}

TEST(RawDouble, RoundsExactlyAtEveryMagnitude) {
  for (int exponent = -1074; exponent < 1023; ++exponent) {
    for (const double mantissa : {0.0, -0.0, 1.0, -1.0, 1.25, -1.25, 1.5, -1.5, 1.9, -1.9}) {
      // Mantissa 1.25 at exponent 1 gives 2.5, a tie, which round must take to 3 and its negative
      // to -3.
      const double x = std::ldexp(mantissa, exponent);
      ASSERT_EQ(bitsOf(tvk_RawDouble_ceil(x)), bitsOf(std::ceil(x))) << x;
      ASSERT_EQ(bitsOf(tvk_RawDouble_floor(x)), bitsOf(std::floor(x))) << x;
      ASSERT_EQ(tvk_RawDouble_round(x), std::round(x)) << x;
      // The ulp is the step to the next double away from zero: 2^-52 at 1.0, and the smallest
      // subnormal at either zero.
      ASSERT_EQ(tvk_RawDouble_ulp(x), std::nextafter(std::fabs(x), kInf) - std::fabs(x)) << x;
    }
    ASSERT_EQ(tvk_RawDouble_exp2(exponent), std::ldexp(1.0, exponent));
    ASSERT_EQ(tvk_RawDouble_log2(std::ldexp(1.0, exponent)), exponent);
  }
}

TEST(RawDouble, HandlesTheEndsOfEachDomain) {
  // 2^-1074.5 is about 0.71 of the smallest subnormal and rounds up to it, while 2^-1075 is
  // exactly half of it and ties to zero.
  const std::pair<double, double> exact[] = {{tvk_RawDouble_round(-0.4), -0.0},
                                             {tvk_RawDouble_exp2(-1074.5), DBL_TRUE_MIN},
                                             {tvk_RawDouble_exp2(-1075), 0.0},
                                             {tvk_RawDouble_exp2(1024), kInf},
                                             {tvk_RawDouble_log2(-0.0), -kInf},
                                             {tvk_RawDouble_sqrt(4), 2.0},
                                             {tvk_RawDouble_sqrt(0), 0.0},
                                             {tvk_RawDouble_sqrt(kInf), kInf},
                                             {tvk_RawDouble_hypot(kNaN, -kInf), kInf},
                                             {tvk_RawDouble_hypot(0, -0.0), 0.0},
                                             {tvk_RawDouble_ulp(-kInf), kInf},
                                             {tvk_RawDouble_cos(0), 1.0},
                                             {tvk_RawDouble_cos(kPi), -1.0},
                                             {tvk_RawDouble_atan2(-0.0, -0.0), -kPi},
                                             {tvk_RawDouble_atan2(1, 0), kHalfPi},
                                             {tvk_RawDouble_atan2(kInf, kInf), kQuarterPi},
                                             {tvk_RawDouble_asin(1), kHalfPi},
                                             {tvk_RawDouble_tanh(355), 1.0},
                                             {tvk_RawDouble_tanh(kInf), 1.0},
                                             {tvk_RawDouble_tanh(-1000), -1.0}};
  for (const auto& [result, expected] : exact) EXPECT_EQ(bitsOf(result), bitsOf(expected)) << result << " " << expected;

  // NaN has many bit patterns, so these are checked by kind only. The last one departs from
  // std::pow, which gives 1 for a zero base and exponent.
  for (const double result : {tvk_RawDouble_log2(-1), tvk_RawDouble_log2(-kInf), tvk_RawDouble_sqrt(-1),
                              tvk_RawDouble_sin(kInf), tvk_RawDouble_asin(1.5), tvk_RawDouble_exp2(kNaN),
                              tvk_RawDouble_tanh(kNaN), tvk_RawDouble_incomplete_pow(0, 0)}) {
    EXPECT_TRUE(std::isnan(result)) << result;
  }
  // For huge arguments only the range is required, not accuracy; a NaN would fail too.
  for (const double huge : {1e17, 1e100, 1e308, DBL_MAX}) EXPECT_LE(std::fabs(tvk_RawDouble_cos(huge)), 1.0);
}

}  // namespace
}  // namespace tvk::test
