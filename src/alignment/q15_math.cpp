#include "alignment/q15_math.h"

#include <algorithm>
#include <bit>

#include "alignment/q15_motion.h"
#include "alignment/q15_tables.h"
#include "foundation/math/numeric.h"
#include "foundation/math/raw_double.h"

using namespace tvk;
using namespace tvk::q15_tables;

namespace {

// The sine reduces its angle with ten more bits, so that whole turns leave next to no error.
constexpr int32_t kGuardBits = 10;
constexpr int32_t kQ25HalfPi = 52707179;
constexpr int32_t kQ25Pi = 105414357;
constexpr int32_t kQ25TwoPi = 2 * kQ25Pi;

constexpr int32_t kTangentTableEnd = 44918;  // from here on the tangent is too steep to interpolate
constexpr int32_t kTanhIsOne = 8 * kQ15One;  // to within half a unit
constexpr int32_t kArctangentSteps = 3;

uint32_t magnitude(int32_t value) { return value < 0 ? 0u - static_cast<uint32_t>(value) : value; }
int32_t bitLength(uint32_t value) { return static_cast<int32_t>(std::bit_width(value)); }
int32_t withSignOf(int32_t sign, int32_t value) { return sign < 0 ? -value : value; }

int32_t throughDoubles(double (*function)(double), int32_t x) { return roundToInt32(function(fromQ15(x)) * kQ15One); }

int32_t firstQuadrantTangent(int32_t angle) {
  if (angle < kTangentTableEnd) return kTangent.interpolate(angle);
  return angle < kQ15HalfPi ? throughDoubles(tvk_RawDouble_tan, angle) : INT32_MAX;
}

int32_t firstQuadrantAngle(uint32_t rise, uint32_t run) {
  const int32_t excessBits = std::max(bitLength(rise | run) - kQ15Shift, 0);
  const auto y = static_cast<int32_t>(rise >> excessBits);
  const auto x = static_cast<int32_t>(run >> excessBits);
  if (y == 0) return 0;
  if (x == 0) return kQ15HalfPi;

  // Newton's method on tan(angle) = y / x, from a start that is exact on the axes and the diagonal.
  const int32_t slant = ((x - y) << kQ15Shift) / (x + y);
  int32_t angle = kQ15QuarterPi - (slant * kQ15QuarterPi >> kQ15Shift);
  for (int32_t step = 0; step < kArctangentSteps; ++step) {
    const int32_t cosine = tvk_mi_lsm_sin(angle + kQ15HalfPi);
    const int64_t error = (y << kQ15Shift) - int64_t{tvk_mi_lsm_tan(angle)} * x;
    angle += static_cast<int32_t>(((error * cosine >> kQ15Shift) * cosine >> kQ15Shift) / x);
  }
  return angle;
}

// For an estimate r of 1 / sqrt(x): the error e = 1 - x r^2, from the Q15 product x r^2.
int32_t rootError(uint32_t product) { return static_cast<int32_t>(kQ15One - product); }

// 1 + e/2 + 3e^2/8, the start of the series of 1 / sqrt(1 - e).
uint32_t coarseCorrection(int32_t e) { return (wrappingMul(e, (3 * e + 4 * kQ15One) >> 3) >> kQ15Shift) + kQ15One; }

// 1 + e/2 + 3e^2/8 + 5e^3/16 + 35e^4/128 + 63e^5/128; each shift is split to keep the most bits.
uint32_t fineCorrection(int32_t e) {
  int32_t sum = (63 * e + 35 * kQ15One) >> 7;
  sum = ((wrappingMul(sum, e) >> 11) + 5 * kQ15One) >> 4;
  sum = ((wrappingMul(sum, e) >> 12) + 3 * kQ15One) >> 3;
  sum = ((wrappingMul(sum, e) >> 14) + kQ15One) >> 1;
  return (wrappingMul(sum, e) >> kQ15Shift) + kQ15One;
}

// The three ranges refine a seed in the same two steps. They differ in where they drop bits to stay within 32.
uint32_t inverseRootAboveOne(uint32_t x, uint32_t seed) {
  const int32_t earlyShift = bitLength(seed) + bitLength(x) - 31;
  const auto error = [&](uint32_t root) {
    return rootError(((x >> earlyShift) * root >> (kQ15Shift - earlyShift)) * root >> kQ15Shift);
  };
  const uint32_t root = coarseCorrection(error(seed)) * seed >> kQ15Shift;
  return fineCorrection(error(root)) * root >> kQ15Shift;
}

uint32_t inverseRootBelowOne(uint32_t x, uint32_t seed) {
  const auto error = [&](uint32_t root) { return rootError((x * root >> kQ15Shift) * root >> kQ15Shift); };
  const uint32_t rootQ25 = coarseCorrection(error(seed)) * (seed >> 5);
  return fineCorrection(error(rootQ25 >> 10)) * (rootQ25 >> 15) >> 10;
}

uint32_t inverseRootOfTiny(uint32_t x, uint32_t seed) {
  const auto error = [&](uint32_t root) { return rootError(((root >> 5) * x >> 10) * root >> kQ15Shift); };
  const uint32_t rootQ20 = coarseCorrection(error(seed)) * (seed >> 10);
  return fineCorrection(error(rootQ20 >> 5)) * (rootQ20 >> 15) >> 5;
}

}  // namespace

int32_t tvk_mi_lsm_sin(int32_t angle) {
  int32_t phase = (angle << kGuardBits) % kQ25TwoPi;
  if (phase < 0) phase += kQ25TwoPi;
  const bool negative = phase > kQ25Pi;
  if (negative) phase = kQ25TwoPi - phase;
  if (phase > kQ25HalfPi) phase = kQ25Pi - phase;

  // sin(a + rest) = sin a + rest cos a, and the table holds the cosine a quarter turn on.
  const int32_t indexShift = kSine.log2Step + kGuardBits;
  const int32_t rest = (phase >> kGuardBits) & ((1 << kSine.log2Step) - 1);
  const int32_t slope = kSine.values[(phase + kQ25HalfPi) >> indexShift];
  const int32_t fine = kSine.values[phase >> indexShift] + (rest * slope >> kQ15Shift);
  constexpr int32_t kExtraBits = kSineShift - kQ15Shift;
  const int32_t sine = std::min((fine + (1 << (kExtraBits - 1))) >> kExtraBits, kQ15One);
  return negative ? -sine : sine;
}

int32_t tvk_mi_lsm_sincos(int32_t* sine, int32_t* cosine, int32_t angle) {
  *sine = tvk_mi_lsm_sin(angle);
  *cosine = tvk_mi_lsm_sin(wrappingAdd(angle, kQ15HalfPi));
  return *cosine;
}

int32_t tvk_mi_lsm_tan(int32_t angle) {
  const auto reduced = static_cast<int32_t>(magnitude(angle) % kQ15Pi);
  return withSignOf(angle,
                    reduced <= kQ15HalfPi ? firstQuadrantTangent(reduced) : -firstQuadrantTangent(kQ15Pi - reduced));
}

int32_t tvk_mi_lsm_tanh(int32_t x) {
  const auto size = static_cast<int32_t>(std::min<uint32_t>(magnitude(x), kTanhIsOne));
  return withSignOf(x, size < kTanh.last() ? kTanh.interpolate(size) : throughDoubles(tvk_RawDouble_tanh, size));
}

int32_t tvk_mi_lsm_asin(int32_t x) {
  const auto size = static_cast<int32_t>(std::min<uint32_t>(magnitude(x), kQ15One));
  if (size < kArcsineFine.first) return withSignOf(x, kArcsineCoarse.interpolate(size));
  if (size < kArcsineEnd.first) return withSignOf(x, kArcsineFine.interpolate(size));
  return withSignOf(x, kArcsineEnd.values[size - kArcsineEnd.first]);
}

int32_t tvk_mi_lsm_atan2(int32_t y, int32_t x) {
  const int32_t angle = firstQuadrantAngle(magnitude(y), magnitude(x));
  return withSignOf(y, x < 0 ? kQ15Pi - angle : angle);
}

int32_t tvk_mi_lsm_log(int32_t x) {
  if (x >= kLogarithm.first && x < kLogarithm.last()) return kLogarithm.interpolate(x);
  return throughDoubles(tvk_RawDouble_log, std::max(x, 1));
}

uint32_t tvk_mi_lsm_sqrt(uint32_t x) {
  if (x < 2) return x;
  // Heron's iteration, which falls steadily from a start above the root.
  uint32_t root = 1u << ((bitLength(x) + 1) / 2);
  for (uint32_t next; (next = (x / root + root) / 2) < root;) root = next;
  return root;
}

int64_t tvk::wideSqrt(uint64_t x) {
  const int32_t droppedBits = (bitLength(static_cast<uint32_t>(x >> 32)) + 1) / 2;
  return int64_t{tvk_mi_lsm_sqrt(static_cast<uint32_t>(x >> 2 * droppedBits))} << droppedBits;
}

int32_t tvk_mi_lsm_invsqrt(uint32_t x) {
  constexpr uint32_t kLargestTiny = kQ15One / 128;
  const auto refine = x > kQ15One ? inverseRootAboveOne : x > kLargestTiny ? inverseRootBelowOne : inverseRootOfTiny;
  return static_cast<int32_t>(refine(x, kInverseRootSeeds[bitLength(x)]));
}
