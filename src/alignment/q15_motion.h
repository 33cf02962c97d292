// The motion matrix in Q15 integers.
#pragma once

#include <cstdint>

#include "foundation/math/motion_matrix.h"
#include "foundation/math/numeric.h"
#include "tarvek/result.h"

struct tvk_Mvec8F32 {
  int32_t m[9];  // row-major, as in tvk_Mvec8Real
};

extern "C" {

tvk_Result tvk_Mvec8F32_setIdentity(tvk_Mvec8F32* motion);

// Whole pixels and Q15 round half away from zero; a result that does not fit is tvk::kInvalidInt32.
tvk_Result tvk_Mvec8F32_trans2D(const tvk_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y);
tvk_Result tvk_Mvec8F32_trans2DF32(const tvk_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y);
tvk_Result tvk_Mvec8F32_trans2DReal(const tvk_Mvec8F32* motion, double* outX, double* outY, double x, double y);

// Scaled so that m8 is 1.0; `dst` may be `src`. TVK_FAILURE, and nothing written, if the upper left 2x2 is singular.
tvk_Result tvk_Mvec8F32_inv(tvk_Mvec8F32* dst, const tvk_Mvec8F32* src);
}

namespace tvk {

inline constexpr tvk_Mvec8F32 kIdentityQ15Motion = {{kQ15One, 0, 0, 0, kQ15One, 0, 0, 0, kQ15One}};

constexpr double fromQ15(int32_t value) { return value * (1.0 / kQ15One); }

// Rounds half away from zero.
constexpr tvk_Mvec8F32 toQ15Motion(const tvk_Mvec8Real& motion) {
  tvk_Mvec8F32 result = {};
  for (int32_t i = 0; i < 9; ++i) result.m[i] = roundToInt32(motion.m[i] * kQ15One);
  return result;
}

constexpr tvk_Mvec8Real toRealMotion(const tvk_Mvec8F32& motion) {
  tvk_Mvec8Real result = {};
  for (int32_t i = 0; i < 9; ++i) result.m[i] = fromQ15(motion.m[i]);
  return result;
}

}  // namespace tvk
