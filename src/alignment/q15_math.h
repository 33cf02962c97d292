// Elementary functions in Q15 (32768 = 1.0, angles in radians), from tables and short integer iterations.
//
// Nothing is reported. A result that does not fit saturates; every argument gives a defined result.
#pragma once

#include <cstdint>

extern "C" {

// Within 1.3 units. Angles wrap at 64 radians.
int32_t tvk_mi_lsm_sin(int32_t angle);
// Returns the cosine too.
int32_t tvk_mi_lsm_sincos(int32_t* sine, int32_t* cosine, int32_t angle);
int32_t tvk_mi_lsm_tan(int32_t angle);
int32_t tvk_mi_lsm_tanh(int32_t x);
// Arguments beyond 1.0 give a right angle.
int32_t tvk_mi_lsm_asin(int32_t x);
// The angle of (x, y), which may have any common scale; only their top 15 bits count.
int32_t tvk_mi_lsm_atan2(int32_t y, int32_t x);
// An argument that is not positive counts as the smallest one that is.
int32_t tvk_mi_lsm_log(int32_t x);
// Of a whole number, rounded down: Q30 gives Q15.
uint32_t tvk_mi_lsm_sqrt(uint32_t x);
// For 0 < x < 2^31; up to 2.4% off.
int32_t tvk_mi_lsm_invsqrt(uint32_t x);
}

namespace tvk {

inline constexpr int32_t kQ15QuarterPi = 25736;
inline constexpr int32_t kQ15HalfPi = 2 * kQ15QuarterPi;
inline constexpr int32_t kQ15Pi = 4 * kQ15QuarterPi;

struct Q15SinCos {
  int32_t sin;
  int32_t cos;
};

inline Q15SinCos q15SinCos(int32_t angle) {
  Q15SinCos result;
  tvk_mi_lsm_sincos(&result.sin, &result.cos, angle);
  return result;
}

// tvk_mi_lsm_sqrt for sums of squares that may need more than 32 bits; the root then has 16 significant bits.
int64_t wideSqrt(uint64_t x);

}  // namespace tvk
