/*
 * Maps points through 3x3 motions, multiplies, inverts and rescales them, and converts between a
 * motion and a rotation of the camera. Image size and angle of view become a Camera, whose f, cx
 * and cy drive the conversions. From rotation to motion, motionOfRotation leaves a factor f in the
 * matrix, which the setters scale away. In the other direction the angles are read off from where
 * the inverted motion sends two points, while the matrix comes from undoing the camera on both
 * sides. No state is kept between calls.
 */
#include "foundation/math/motion_matrix.h"

#include <array>
#include <utility>

#include "foundation/math/numeric.h"
#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

// Determinants and divisors below this count as zero.
constexpr double kTiny = 1e-16;

struct Camera {
  double f, cx, cy;

  Camera(int32_t width, int32_t height, double angleOfView)
      : f(focalLength(width, height, angleOfView)), cx(width * 0.5), cy(height * 0.5) {}
};

// A point up to scale, with its image at (x / z, y / z). A negative z lies behind the camera and a
// z near 0 has no image, so aimAt and rollToward test z before they divide.
struct Ray {
  double x, y, z;
};

Ray mapRay(const double* m, double x, double y, double z) {
  return {m[0] * x + m[1] * y + m[2] * z, m[3] * x + m[4] * y + m[5] * z, m[6] * x + m[7] * y + m[8] * z};
}

void scale(double dst[9], const double src[9], double factor) {
  for (int32_t i = 0; i < 9; ++i) dst[i] = src[i] * factor;
}

// The transposed cofactors, so that adjugate times m is the determinant times the identity. The
// result is a separate array, which lets callers overwrite m afterwards.
std::array<double, 9> adjugateOf(const double (&m)[9]) {
  const auto [a, b, c, d, e, f, g, h, i] = m;
  return {e * i - f * h, h * c - b * i, b * f - e * c,  //
          g * f - d * i, i * a - g * c, c * d - f * a,  //
          d * h - e * g, b * g - a * h, a * e - b * d};
}

struct Aim {
  double yaw, pitch;
  double y;  // of the point aimed at, relative to the centre where it has an image
};

// The two angles that turn the optical axis to `centre`.
Aim aimAt(const Ray& centre, const Camera& camera) {
  // No image point exists here, so the direction (x, y, z) is used as it stands. The clamp is
  // needed because tvk_RawDouble_sqrt can fall short of the true root, and a ratio just above 1
  // would make the arcsine NaN.
  if (absolute(centre.z) < kTiny) {
    const double length = tvk_RawDouble_sqrt(square(centre.x) + square(centre.y) + square(centre.z));
    const double pitch = tvk_RawDouble_asin(std::clamp(centre.y / length, -1.0, 1.0));
    return {tvk_RawDouble_atan2(-centre.x, centre.z), pitch, centre.y};
  }
  const double x = centre.x / centre.z - camera.cx;
  const double y = centre.y / centre.z - camera.cy;
  // Behind the camera the true direction is (-x, -y, -f), so both arguments change sign. With x =
  // f the yaw is -45 degrees in front and 135 degrees behind.
  const double yaw = centre.z > 0 ? tvk_RawDouble_atan2(-x, camera.f) : tvk_RawDouble_atan2(x, -camera.f);
  // The z of (x, y, f) after the yaw. It is negative for a centre behind the camera, which also
  // gives the pitch its right sign.
  const double depth = tvk_RawDouble_cos(yaw) * camera.f - tvk_RawDouble_sin(yaw) * x;
  return {yaw, absolute(depth) < kTiny ? tvk_RawDouble_atan2(y, 0.0) : tvk_RawDouble_atan(y / depth), y};
}

// The roll that then brings `neighbour` to the right of the centre.
double rollToward(const Ray& neighbour, const Aim& aim, const Camera& camera) {
  // A neighbour without an image leaves only its y to compare with that of the centre, so the roll
  // is a quarter turn one way or the other.
  if (absolute(neighbour.z) < kTiny) return aim.y > neighbour.y ? kHalfPi : -kHalfPi;
  double unrolled[9];
  rotationFromAngles(unrolled, false, aim.yaw, aim.pitch, 0.0);
  // Yaw and pitch have put the centre on the optical axis, so the direction of `turned` in the xy
  // plane is the roll still to undo. For turned x = y = 1 and a neighbour in front, the roll is
  // -45 degrees, which takes (1, 1) to (1.41, 0).
  const Ray turned =
      mapRay(unrolled, neighbour.x / neighbour.z - camera.cx, neighbour.y / neighbour.z - camera.cy, camera.f);
  return neighbour.z > 0 ? tvk_RawDouble_atan2(-turned.y, turned.x) : tvk_RawDouble_atan2(turned.y, -turned.x);
}

}  // namespace

// Half the diagonal over the tangent of half the angle: 800 x 600 at 90 degrees has a diagonal of
// 1000 and gives about 500.
double tvk::focalLength(int32_t width, int32_t height, double angleOfView) {
  const double diagonal = tvk_RawDouble_sqrt(square<double>(width) + square<double>(height));
  return diagonal * 0.5 / tvk_RawDouble_tan(toRadians(angleOfView) * 0.5);
}

void tvk::multiply3x3(double dst[9], const double a[9], const double b[9]) {
  // Every entry of `dst` depends on several source entries, so the product is built aside.
  // rotationFromAngles needs this, as it multiplies into its own left operand.
  double result[9];
  for (int32_t row = 0; row < 9; row += 3) {
    for (int32_t column = 0; column < 3; ++column) {
      result[row + column] = a[row] * b[column] + a[row + 1] * b[3 + column] + a[row + 2] * b[6 + column];
    }
  }
  std::copy_n(result, 9, dst);
}

void tvk::rotationFromAngles(double rotation[9], bool inverse, double a0, double a1, double a2) {
  const double c0 = tvk_RawDouble_cos(a0), s0 = tvk_RawDouble_sin(a0);
  const double c1 = tvk_RawDouble_cos(a1), s1 = tvk_RawDouble_sin(a1);
  const double c2 = tvk_RawDouble_cos(a2), s2 = tvk_RawDouble_sin(a2);
  const double aboutY[] = {c0, 0, s0, 0, 1, 0, -s0, 0, c0};
  const double aboutX[] = {1, 0, 0, 0, c1, -s1, 0, s1, c1};
  const double aboutZ[] = {c2, -s2, 0, s2, c2, 0, 0, 0, 1};
  multiply3x3(rotation, aboutZ, aboutX);
  multiply3x3(rotation, rotation, aboutY);
  // The inverse of a rotation is its transpose, so swapping the three pairs across the diagonal is
  // enough.
  if (inverse) {
    std::swap(rotation[1], rotation[3]);
    std::swap(rotation[2], rotation[6]);
    std::swap(rotation[5], rotation[7]);
  }
}

void tvk::scaledRotationOfMotion(double rotation[9], const double m[9], double f, double cx, double cy) {
  double r[9] = {0, 0, 0, 0, 0, 0, m[6], m[7], (m[8] + m[6] * cx + m[7] * cy) / f};
  // Equal to m[8] except for rounding. Reading m[8] instead could change the last bits of the
  // third column.
  const double m8 = f * r[8] - m[6] * cx - m[7] * cy;
  for (const auto& [row, centre] : {std::pair{0, cx}, std::pair{3, cy}}) {
    r[row] = (m[row] - m[6] * centre) / f;
    r[row + 1] = (m[row + 1] - m[7] * centre) / f;
    r[row + 2] = ((m[row + 2] - m8 * centre) / f + r[row] * cx + r[row + 1] * cy) / f;
  }
  std::copy_n(r, 9, rotation);
}

void tvk::motionOfRotation(double m[9], const double rotation[9], int32_t width, int32_t height, double angleOfView) {
  const auto [f, cx, cy] = Camera(width, height, angleOfView);
  double r[9];
  std::copy_n(rotation, 9, r);
  // Multiplies by f K^-1 from the right, which changes the third column alone. The loop after it
  // multiplies by K from the left. The identity rotation comes out as f times the identity matrix.
  for (int32_t row = 0; row < 9; row += 3) r[row + 2] = f * r[row + 2] - cx * r[row] - cy * r[row + 1];
  for (int32_t column = 0; column < 3; ++column) {
    m[column] = f * r[column] + cx * r[6 + column];
    m[3 + column] = f * r[3 + column] + cy * r[6 + column];
    m[6 + column] = r[6 + column];
  }
}

tvk_Mvec8Real tvk::product(const tvk_Mvec8Real& a, const tvk_Mvec8Real& b) {
  tvk_Mvec8Real result = {};
  multiply3x3(result.m, a.m, b.m);
  return result;
}

tvk_Mvec8Real tvk::inverse(const tvk_Mvec8Real& motion) {
  tvk_Mvec8Real result = {};
  // The result code can be dropped, since a singular motion has already left the identity in
  // `result`.
  tvk_Mvec8Real_inv(&result, &motion);
  return result;
}

std::optional<tvk_Mvec8Real> tvk::normalisedInverse(const tvk_Mvec8Real& motion) {
  const std::array<double, 9> adjugate = adjugateOf(motion.m);
  // adjugate[8] is m0 m4 - m1 m3, the determinant of the upper left 2x2. Written as a negated >=,
  // the test also turns away NaN.
  if (!(absolute(adjugate[8]) >= kTiny)) return std::nullopt;
  tvk_Mvec8Real result = {};
  for (int32_t i = 0; i < 9; ++i) result.m[i] = adjugate[i] / adjugate[8];
  return result;
}

tvk_Result tvk_Mvec8Real_setIdentity(tvk_Mvec8Real* motion) {
  if (!motion) return TVK_BAD_ARGUMENT;
  *motion = kIdentityMotion;
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_trans2D(const tvk_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  if (!motion || !outX || !outY) return TVK_BAD_ARGUMENT;
  const tvk_PointReal mapped = mapPoint(*motion, x, y);
  *outX = roundToInt32(mapped.x);
  *outY = roundToInt32(mapped.y);
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_trans2DF32(const tvk_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  if (!motion || !outX || !outY) return TVK_BAD_ARGUMENT;
  // With 1.0 in Q15 as third coordinate, the whole ray is in Q15 and the matrix needs no
  // conversion. Under a shift of 2 pixels, x = 16384 (0.5) gives 16384 + 2 * 32768 = 81920, which
  // is 2.5.
  const Ray ray = mapRay(motion->m, x, y, kQ15One);
  *outX = roundToInt32(ray.x * kQ15One / ray.z);
  *outY = roundToInt32(ray.y * kQ15One / ray.z);
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_trans2DReal(const tvk_Mvec8Real* motion, double* outX, double* outY, double x, double y) {
  if (!motion || !outX || !outY) return TVK_BAD_ARGUMENT;
  const tvk_PointReal mapped = mapPoint(*motion, x, y);
  *outX = mapped.x;
  *outY = mapped.y;
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_trans3DReal(const tvk_Mvec8Real* motion, double* outX, double* outY, double* outZ, double x,
                                     double y, double z) {
  if (!motion || !outX || !outY || !outZ) return TVK_BAD_ARGUMENT;
  const Ray ray = mapRay(motion->m, x, y, z);
  *outX = ray.x;
  *outY = ray.y;
  *outZ = ray.z;
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_inv(tvk_Mvec8Real* dst, const tvk_Mvec8Real* src) {
  if (!dst || !src) return TVK_BAD_ARGUMENT;
  const std::array<double, 9> adjugate = adjugateOf(src->m);
  // Expansion along the third column, reusing the last row of the adjugate. It must be taken
  // before `dst` is written, as `dst` may be `src`. The limit is absolute and so depends on the
  // scale of the motion: the identity times 1e-6 has determinant 1e-18 and counts as singular.
  const double determinant = adjugate[6] * src->m[2] + adjugate[7] * src->m[5] + adjugate[8] * src->m[8];
  if (absolute(determinant) < kTiny) {
    *dst = kIdentityMotion;
    return TVK_FAILURE;
  }
  // Only the matrix is written, so the angles of `dst` keep their values, whereas a failure resets
  // them with the identity.
  scale(dst->m, adjugate.data(), 1.0 / determinant);
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_mult(tvk_Mvec8Real* dst, const tvk_Mvec8Real* a, const tvk_Mvec8Real* b) {
  if (!dst || !a || !b) return TVK_BAD_ARGUMENT;
  multiply3x3(dst->m, a->m, b->m);
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_normalize(tvk_Mvec8Real* dst, const tvk_Mvec8Real* src) {
  if (!dst || !src) return TVK_BAD_ARGUMENT;
  const double* m = src->m;
  scale(dst->m, m, 1.0 / tvk_RawDouble_sqrt(square(m[0]) + square(m[4]) + square(m[8])));
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_estimateRotationAngle(double* a0, double* a1, double* a2, const tvk_Mvec8Real* motion,
                                               int32_t width, int32_t height, double angleOfView) {
  if (!a0 || !a1 || !a2 || !motion) return TVK_BAD_ARGUMENT;
  const Camera camera(width, height, angleOfView);
  tvk_Mvec8Real back;
  // On failure `back` is the identity, so the angles are still written, as zero up to rounding,
  // and the caller gets the failure code.
  const tvk_Result result = tvk_Mvec8Real_inv(&back, motion);

  // A motion K R K^-1 has the inverse K R^-1 K^-1, which sends the centre to the direction that R
  // turns onto the optical axis. The pixel to its right then fixes the roll.
  const Aim aim = aimAt(mapRay(back.m, camera.cx, camera.cy, 1.0), camera);
  *a0 = aim.yaw;
  *a1 = aim.pitch;
  *a2 = rollToward(mapRay(back.m, camera.cx + 1.0, camera.cy, 1.0), aim, camera);
  return result;
}

// Scaled so that the third column has unit length.
tvk_Result tvk_Mvec8Real_estimateRotationMatrix(double rotation[9], const tvk_Mvec8Real* motion, int32_t width,
                                                int32_t height, double angleOfView) {
  const auto [f, cx, cy] = Camera(width, height, angleOfView);
  double r[9];
  scaledRotationOfMotion(r, motion->m, f, cx, cy);
  scale(rotation, r, 1.0 / tvk_RawDouble_sqrt(square(r[2]) + square(r[5]) + square(r[8])));
  return TVK_OK;
}

tvk_Result tvk_Mvec8Real_setRotationAngle(tvk_Mvec8Real* motion, double a0, double a1, double a2, int32_t width,
                                          int32_t height, double angleOfView, int32_t inverse) {
  if (!motion) return TVK_BAD_ARGUMENT;
  double rotation[9];
  rotationFromAngles(rotation, inverse, a0, a1, a2);
  motionOfRotation(motion->m, rotation, width, height, angleOfView);
  // Takes out the factor f of motionOfRotation. For the identity rotation each diagonal entry ends
  // as 1 / sqrt(3), about 0.577.
  return tvk_Mvec8Real_normalize(motion, motion);
}

tvk_Result tvk_Mvec8Real_setRotationMatrix(tvk_Mvec8Real* motion, const double rotation[9], int32_t width,
                                           int32_t height, double angleOfView, int32_t invert) {
  if (!motion) return TVK_BAD_ARGUMENT;
  double* m = motion->m;
  motionOfRotation(m, rotation, width, height, angleOfView);
  // Inverting the whole motion leaves a factor 1 / f where there was f. The scaling below removes
  // either.
  if (invert) tvk_Mvec8Real_inv(motion, motion);

  // Both entries vanish at one yaw, a little short of a right angle.
  const double length = tvk_RawDouble_sqrt(square(m[0]) + square(m[1]));
  if (length < kTiny) return tvk_Mvec8Real_normalize(motion, motion);
  scale(m, m, 1.0 / length);
  return TVK_OK;
}
