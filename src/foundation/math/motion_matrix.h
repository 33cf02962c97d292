// The motion record: a homography from one image into another, and its relation to rotations of the camera.
//
// The axes are x right, y down, z forward. Angles (a0, a1, a2) stand for the rotation Rz(a2) Rx(a1) Ry(a0), and the
// motion of a rotation R is K R K^-1 with the camera matrix K. Angles of view are diagonal and in degrees.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/math/numeric.h"
#include "foundation/math/rect.h"
#include "tarvek/result.h"

struct tvk_Mvec8Real {
  double m[9];       // row-major and up to scale: x' = (m0 x + m1 y + m2) / (m6 x + m7 y + m8)
  double angles[3];  // radians; only setIdentity and those who estimate rotations write them
};
static_assert(sizeof(tvk_Mvec8Real) == 96);

extern "C" {

tvk_Result tvk_Mvec8Real_setIdentity(tvk_Mvec8Real* motion);

// Whole pixels and Q15 round half away from zero; a result that does not fit is tvk::kInvalidInt32.
tvk_Result tvk_Mvec8Real_trans2D(const tvk_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y);
tvk_Result tvk_Mvec8Real_trans2DF32(const tvk_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y);
tvk_Result tvk_Mvec8Real_trans2DReal(const tvk_Mvec8Real* motion, double* outX, double* outY, double x, double y);
tvk_Result tvk_Mvec8Real_trans3DReal(const tvk_Mvec8Real* motion, double* outX, double* outY, double* outZ, double x,
                                     double y, double z);

// In these three, `dst` may be one of the sources. A singular matrix inverts to the identity, with TVK_FAILURE.
tvk_Result tvk_Mvec8Real_inv(tvk_Mvec8Real* dst, const tvk_Mvec8Real* src);
// The product applies `b` first.
tvk_Result tvk_Mvec8Real_mult(tvk_Mvec8Real* dst, const tvk_Mvec8Real* a, const tvk_Mvec8Real* b);
// Scales the diagonal to unit length.
tvk_Result tvk_Mvec8Real_normalize(tvk_Mvec8Real* dst, const tvk_Mvec8Real* src);

tvk_Result tvk_Mvec8Real_estimateRotationAngle(double* a0, double* a1, double* a2, const tvk_Mvec8Real* motion,
                                               int32_t width, int32_t height, double angleOfView);
// A motion with a negative scale gives the negated rotation.
tvk_Result tvk_Mvec8Real_estimateRotationMatrix(double rotation[9], const tvk_Mvec8Real* motion, int32_t width,
                                                int32_t height, double angleOfView);
tvk_Result tvk_Mvec8Real_setRotationAngle(tvk_Mvec8Real* motion, double a0, double a1, double a2, int32_t width,
                                          int32_t height, double angleOfView, int32_t inverse);
tvk_Result tvk_Mvec8Real_setRotationMatrix(tvk_Mvec8Real* motion, const double rotation[9], int32_t width,
                                           int32_t height, double angleOfView, int32_t invert);
}

namespace tvk {

constexpr tvk_Mvec8Real translationMotion(double dx, double dy) { return {{1, 0, dx, 0, 1, dy, 0, 0, 1}, {}}; }
inline constexpr tvk_Mvec8Real kIdentityMotion = translationMotion(0, 0);

// These two give the angles as 0. A singular motion gives the identity.
tvk_Mvec8Real product(const tvk_Mvec8Real& a, const tvk_Mvec8Real& b);
tvk_Mvec8Real inverse(const tvk_Mvec8Real& motion);
// The inverse scaled so that m8 is 1, which needs the upper left 2x2 of the motion to be regular.
std::optional<tvk_Mvec8Real> normalisedInverse(const tvk_Mvec8Real& motion);

constexpr tvk_PointReal mapPoint(const tvk_Mvec8Real& motion, double x, double y) {
  const double* m = motion.m;
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

// tvk_Mvec8Real_trans2D, for inner loops.
constexpr tvk_Point mapPixel(const tvk_Mvec8Real& motion, tvk_Point pixel) {
  const tvk_PointReal mapped = mapPoint(motion, pixel.x, pixel.y);
  return {roundToInt32(mapped.x), roundToInt32(mapped.y)};
}

// The divisor of mapPoint: not positive for a point behind the camera.
constexpr double depthOf(const tvk_Mvec8Real& motion, double x, double y) {
  return motion.m[6] * x + motion.m[7] * y + motion.m[8];
}

// In pixels.
double focalLength(int32_t width, int32_t height, double angleOfView);

// Row-major 3x3 matrices. `dst` may be one of the sources.
void multiply3x3(double dst[9], const double a[9], const double b[9]);
void rotationFromAngles(double rotation[9], bool inverse, double a0, double a1, double a2);
// K R (f K^-1), not normalised.
void motionOfRotation(double m[9], const double rotation[9], int32_t width, int32_t height, double angleOfView);
// K^-1 m K / f for the camera of focal length f and centre (cx, cy): the rotation, up to the scale of the motion.
void scaledRotationOfMotion(double rotation[9], const double m[9], double f, double cx, double cy);

}  // namespace tvk
