/*
 * Computes elementary functions from a few polynomials and direct work on the bits of a double.
 * exp2 and log2 carry the exponentials, logarithms, powers, roots and hyperbolic functions, while
 * cos and atan carry the trigonometric ones. Each of these four first reduces its argument to the
 * short range its polynomial covers, then undoes the reduction on the result. The derived
 * functions inherit the rounding and special cases of those they call, so a changed coefficient or
 * order of operations in one spreads to many others.
 */
#include "foundation/math/raw_double.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

using tvk::kHalfPi;
using tvk::kPi;
using tvk::kQuarterPi;
using tvk::kTwoPi;

constexpr double kLog2OfE = 1.4426950408889634;
constexpr double kTwoLog2OfE = 2.8853900817779268;
constexpr double kLnOf2 = 0.6931471805599453;
constexpr double kSqrtOf2 = 1.4142135623730951;

constexpr int kFractionBits = 52;
constexpr int kExponentBias = 1023;
constexpr int kMinNormalExponent = -1022;
constexpr int kMinSubnormalExponent = -1074;
constexpr int kNonFiniteExponent = 1024;
constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
constexpr uint64_t kQuietBit = uint64_t{1} << (kFractionBits - 1);

constexpr uint64_t bitsOf(double x) { return std::bit_cast<uint64_t>(x); }
constexpr double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Built from bits so that sign and payload are fixed, where the NaN of an arithmetic operation may
// differ between processors.
constexpr double kNan = fromBits(bitsOf(kInfinity) | kQuietBit);
constexpr double kNegativeNan = fromBits(bitsOf(kNan) | kSignBit);

// Coefficients from the constant term upward.
// 2^f for f in (0, 1).
constexpr double kExp2Polynomial[] = {1.0000000000000002,     0.6931471805598729,     0.24022650696198009,
                                      0.05550410862015973,    0.00961812946262613,    0.0013333541706066724,
                                      0.00015404004101871477, 1.5243996624121435e-05, 1.3318412101751585e-06,
                                      9.433920362359275e-08,  1.0006697217452461e-08};
// log2((1 + s) / (1 - s)) / s, in s^2.
constexpr double kLog2Polynomial[] = {kTwoLog2OfE,        0.9617966939259899, 0.5770780163454408,  0.41219858585711044,
                                      0.3205985333399848, 0.2623344309522164, 0.22091114554609512, 0.2136777781712274};
// cos(a) for a up to pi / 2, in a^2.
constexpr double kCosPolynomial[] = {1.0,
                                     -0.5,
                                     0.04166666666666666,
                                     -0.001388888888888853,
                                     2.4801587301492746e-05,
                                     -2.7557319209666754e-07,
                                     2.087675566742367e-09,
                                     -1.1470670199182995e-11,
                                     4.776872981008344e-14,
                                     -1.5119893746599977e-16};
// atan(v) / v for |v| up to 1, in v^2.
constexpr double kAtanPolynomial[] = {
    0.9999999999999961,    -0.3333333333327423,    0.1999999999642143,     -0.14285714170762942,
    0.11111108844676319,   -0.09090879156425137,   0.07692027114124143,    -0.0666472335167253,
    0.05872109106447547,   -0.05221133894328429,   0.04625375758514148,    -0.039914685169369954,
    0.03243006170557842,   -0.023774517687559032,  0.015008370685651312,   -0.007764818061546401,
    0.0031126159637883295, -0.0008972802727697887, 0.00016434320345232596, -1.4296106976230644e-05};

// Runs from the highest term down. Regrouping the sums would change the rounding, and with it the
// last bits of every caller.
template <size_t Terms>
double horner(const double (&coefficients)[Terms], double x) {
  double sum = coefficients[Terms - 1];
#pragma GCC unroll 20
  for (size_t term = Terms - 1; term > 0; --term) sum = sum * x + coefficients[term - 1];
  return sum;
}

// Also true for -0.0, which x < 0.0 misses.
bool hasSignBit(double x) { return (bitsOf(x) & kSignBit) != 0; }
double magnitude(double x) { return fromBits(bitsOf(x) & ~kSignBit); }

// Without the bias: below kMinNormalExponent for zeros and subnormals, kNonFiniteExponent for infinities and NaN.
int exponentOf(double x) { return static_cast<int>((bitsOf(x) & ~kSignBit) >> kFractionBits) - kExponentBias; }

// Takes exponents from -1074 to 1023. Below -1022 the number is subnormal and is a single fraction
// bit, bit 0 for -1074; otherwise the exponent field alone holds it.
double powerOfTwo(int exponent) {
  if (exponent < kMinNormalExponent) return fromBits(uint64_t{1} << (exponent - kMinSubnormalExponent));
  return fromBits(static_cast<uint64_t>(exponent + kExponentBias) << kFractionBits);
}

// Drops the fraction of x, moving its magnitude up or down to the next whole number. The sign stays.
double wholeNumber(double x, bool awayFromZero) {
  const int exponent = exponentOf(x);
  // From 2^52 on a double has no fraction. Infinities and NaN have exponent 1024 and leave here
  // too.
  if (exponent >= kFractionBits) return x;
  if (exponent < 0) return fromBits((bitsOf(x) & kSignBit) | bitsOf(awayFromZero && x != 0.0 ? 1.0 : 0.0));
  const uint64_t belowUnits = kFractionMask >> exponent;
  // Adding all the bits below the units carries into the units exactly when the fraction is not
  // zero. The carry may run on into the exponent, as it should: 3.5 becomes 4.0.
  return fromBits((bitsOf(x) + (awayFromZero ? belowUnits : 0)) & ~belowUnits);
}

// The angle of the point (x, y) of the first quadrant.
double firstQuadrantAngle(double y, double x) {
  // Equal arguments go first because 0 / 0 and infinity / infinity would be NaN. Afterwards the
  // smaller is divided by the larger, so the quotient stays within 1.
  if (x == y) return x == 0.0 ? 0.0 : kQuarterPi;
  return y > x ? kHalfPi - tvk_RawDouble_atan(x / y) : tvk_RawDouble_atan(y / x);
}

}  // namespace

const double tvk_RawDouble_const_NEGATIVE_INFINITY = -kInfinity;
const double tvk_RawDouble_const_POSITIVE_INFINITY = kInfinity;
const double tvk_RawDouble_const_NAN = kNan;

double tvk_RawDouble_ceil(double x) { return wholeNumber(x, !hasSignBit(x)); }

double tvk_RawDouble_floor(double x) { return wholeNumber(x, hasSignBit(x)); }

double tvk_RawDouble_round(double x) { return x < 0.0 ? tvk_RawDouble_ceil(x - 0.5) : tvk_RawDouble_floor(x + 0.5); }

double tvk_RawDouble_ulp(double x) {
  const int exponent = exponentOf(x);
  if (exponent == kNonFiniteExponent) return magnitude(x);
  // Zeros and subnormals share the spacing of the smallest normal numbers, 2^-1074. For 1.0 it is
  // 2^-52.
  return powerOfTwo(std::max(exponent, kMinNormalExponent) - kFractionBits);
}

double tvk_RawDouble_exp2(double x) {
  // NaN and values out of range must leave before the conversion to int below, which is undefined
  // for them. The last test catches values just above -1075, whose floor powerOfTwo could not
  // take.
  if (x != x) return x;
  if (x >= kNonFiniteExponent) return kInfinity;
  if (x <= kMinSubnormalExponent - 1) return 0.0;
  if (x <= kMinSubnormalExponent) return powerOfTwo(kMinSubnormalExponent);

  int whole = static_cast<int>(x);
  // The conversion truncates toward zero, so negative fractions need one step down to keep x -
  // whole in [0, 1). For -1.5, whole becomes -2 and the result is 2^0.5 * 2^-2, about 0.354.
  if (whole > x) --whole;
  const double scale = powerOfTwo(whole);
  // Whole exponents skip the polynomial, whose constant term is not exactly 1, and so give exact
  // powers of two.
  return x == whole ? scale : horner(kExp2Polynomial, x - whole) * scale;
}

double tvk_RawDouble_exp(double x) { return tvk_RawDouble_exp2(x * kLog2OfE); }

double tvk_RawDouble_log2(double x) {
  int exponent = exponentOf(x);
  // Negative infinity becomes a NaN by setting the quiet bit; positive infinity is returned
  // unchanged.
  if (exponent == kNonFiniteExponent) return hasSignBit(x) ? fromBits(bitsOf(x) | kQuietBit) : x;
  // Comes before the sign test and takes zeros of both signs.
  if (x == 0.0) return -kInfinity;
  if (x < 0.0) return kNegativeNan;

  uint64_t fraction = bitsOf(x) & kFractionMask;
  if (exponent < kMinNormalExponent) {
    // Moves the leading bit of a subnormal up to the implicit place, where the mask drops it, and
    // lowers the exponent to match. For 2^-1074 the shift is 52, the fraction 0 and the exponent
    // -1074.
    const int shift = kFractionBits + 1 - static_cast<int>(std::bit_width(fraction));
    fraction = (fraction << shift) & kFractionMask;
    exponent = kMinNormalExponent - shift;
  }
  double mantissa = fromBits(bitsOf(1.0) | fraction);
  // Brings the mantissa from [1, 2) to about [0.707, 1.414), so that |s| stays below 0.172. A
  // mantissa of 1.5 becomes 0.75 with the exponent one higher. Powers of two have s = 0 and exact
  // logarithms.
  if (mantissa >= kSqrtOf2) {
    mantissa *= 0.5;
    ++exponent;
  }
  const double s = (mantissa - 1.0) / (mantissa + 1.0);  // mantissa = (1 + s) / (1 - s)
  return s * horner(kLog2Polynomial, s * s) + exponent;
}

double tvk_RawDouble_log(double x) { return tvk_RawDouble_log2(x) * kLnOf2; }

// A base of 0 has the logarithm -infinity: a positive exponent gives 0, a negative one infinity,
// and an exponent of 0 gives NaN.
double tvk_RawDouble_incomplete_pow(double base, double exponent) {
  return tvk_RawDouble_exp2(tvk_RawDouble_log2(base) * exponent);
}

// Zero works without a case of its own, since exp2 of -infinity is 0. A negative x gives the NaN
// of log2.
double tvk_RawDouble_sqrt(double x) { return tvk_RawDouble_exp2(0.5 * tvk_RawDouble_log2(x)); }

double tvk_RawDouble_cbrt(double x) {
  // Negative numbers are mirrored because log2 has no value for them.
  return x < 0.0 ? -tvk_RawDouble_cbrt(-x) : tvk_RawDouble_exp2(tvk_RawDouble_log2(x) / 3.0);
}

double tvk_RawDouble_hypot(double x, double y) {
  double longer = magnitude(x);
  double shorter = magnitude(y);
  // An infinity wins even over a NaN. The next test keeps 0 / 0 out of the ratio.
  if (longer == kInfinity || shorter == kInfinity) return kInfinity;
  if (longer == 0.0 && shorter == 0.0) return 0.0;
  if (shorter > longer) std::swap(longer, shorter);
  // At most 1, so its square cannot overflow. For (3, 4) it is 0.75, and 4 * sqrt(1.5625) is 5.
  const double ratio = shorter / longer;
  return longer * tvk_RawDouble_sqrt(ratio * ratio + 1.0);
}

double tvk_RawDouble_cos(double x) {
  if (exponentOf(x) == kNonFiniteExponent) return kNan;
  double angle = magnitude(x);
  // A huge angle takes several rounds, since each leaves its own rounding error behind.
  while (angle > kPi) angle = magnitude(angle - tvk_RawDouble_ceil((angle - kPi) / kTwoPi) * kTwoPi);

  // The polynomial reaches only to pi / 2, so larger angles are folded by cos(a) = -cos(pi - a).
  // An angle of 4 is first reduced to 2.283, then folded to 0.858, and gives -0.654.
  const bool obtuse = angle > kHalfPi;
  if (obtuse) angle = kPi - angle;
  const double cosine = horner(kCosPolynomial, angle * angle);
  return obtuse ? -cosine : cosine;
}

// A tiny angle is lost in the subtraction: 1e-20 gives the same result as 0.
double tvk_RawDouble_sin(double x) { return tvk_RawDouble_cos(x - kHalfPi); }

double tvk_RawDouble_tan(double x) { return tvk_RawDouble_sin(x) / tvk_RawDouble_cos(x); }

double tvk_RawDouble_atan(double x) {
  const bool steep = magnitude(x) > 1.0;
  // Slopes beyond 1 use atan(x) = atan(-1 / x) + pi / 2, with -pi / 2 for negative x. For 2 that
  // is -0.464 + 1.571 = 1.107. An infinite x has slope 0 and gives a right angle.
  const double slope = steep ? -1.0 / x : x;
  const double angle = slope * horner(kAtanPolynomial, slope * slope);
  if (!steep) return angle;
  return hasSignBit(x) ? angle - kHalfPi : angle + kHalfPi;
}

double tvk_RawDouble_atan2(double y, double x) {
  double angle = firstQuadrantAngle(magnitude(y), magnitude(x));
  // The sign bits decide the quadrant, so a zero counts by its sign: y = 0.0 with x = -0.0 gives
  // pi, and y = -0.0 with x = -1 gives -pi.
  if (hasSignBit(x)) angle = kPi - angle;
  return hasSignBit(y) ? -angle : angle;
}

// Twice the half angle, whose tangent is x / (1 + sqrt(1 - x^2)). The divisor is at least 1
// throughout the domain. Beyond |x| = 1 the root is NaN, and so is the result.
double tvk_RawDouble_asin(double x) { return 2.0 * tvk_RawDouble_atan2(x, tvk_RawDouble_sqrt(1.0 - x * x) + 1.0); }

double tvk_RawDouble_acos(double x) { return kHalfPi - tvk_RawDouble_asin(x); }

double tvk_RawDouble_sinh(double x) {
  const double power = x * kLog2OfE;
  // The halving is done by the - 1.0 in the exponents, so e^x itself is not formed. At x = 710 it
  // would overflow, though the result still fits.
  return tvk_RawDouble_exp2(power - 1.0) - tvk_RawDouble_exp2(-power - 1.0);
}

double tvk_RawDouble_cosh(double x) {
  const double power = x * kLog2OfE;
  return tvk_RawDouble_exp2(power - 1.0) + tvk_RawDouble_exp2(-power - 1.0);
}

double tvk_RawDouble_tanh(double x) {
  const double growth = tvk_RawDouble_exp2(x * kTwoLog2OfE);
  // Once e^(2x) overflows, the quotient would be infinity / infinity. At the other end it falls to
  // 0 and the quotient is -1 by itself.
  return growth == kInfinity ? 1.0 : (growth - 1.0) / (growth + 1.0);
}
