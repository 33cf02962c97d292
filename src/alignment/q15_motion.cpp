/*
 * Maps points through Q15 motions and inverts them by way of doubles. Each mapping converts the
 * whole matrix to a temporary and hands the point to the matching function for doubles, so the
 * conversion is paid for on each call; the inverse is converted back to Q15.
 */
#include "alignment/q15_motion.h"

using namespace tvk;

// A matrix is only defined up to scale, and doubles hold Q15 entries exactly: the mappings are those of the doubles.

tvk_Result tvk_Mvec8F32_setIdentity(tvk_Mvec8F32* motion) {
  *motion = kIdentityQ15Motion;
  return TVK_OK;
}

tvk_Result tvk_Mvec8F32_trans2D(const tvk_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  const tvk_Mvec8Real real = toRealMotion(*motion);
  return tvk_Mvec8Real_trans2D(&real, outX, outY, x, y);
}

tvk_Result tvk_Mvec8F32_trans2DF32(const tvk_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  const tvk_Mvec8Real real = toRealMotion(*motion);
  return tvk_Mvec8Real_trans2DF32(&real, outX, outY, x, y);
}

tvk_Result tvk_Mvec8F32_trans2DReal(const tvk_Mvec8F32* motion, double* outX, double* outY, double x, double y) {
  const tvk_Mvec8Real real = toRealMotion(*motion);
  return tvk_Mvec8Real_trans2DReal(&real, outX, outY, x, y);
}

tvk_Result tvk_Mvec8F32_inv(tvk_Mvec8F32* dst, const tvk_Mvec8F32* src) {
  // The source is read in full before dst is written, so both may be the same motion. Without an
  // inverse, dst keeps its old value.
  const std::optional<tvk_Mvec8Real> inverted = normalisedInverse(toRealMotion(*src));
  if (!inverted) return TVK_FAILURE;
  *dst = toQ15Motion(*inverted);
  return TVK_OK;
}
