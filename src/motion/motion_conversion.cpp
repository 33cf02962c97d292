/*
 * Re-expresses a 3x3 motion for another pixel grid, by one of three routes. A shrunk region is
 * handled by wrapping the motion in the change of coordinates, and a pyramid level by rescaling
 * the entries that depend on the pixel size. For a rotating camera the angles are recovered and
 * the matrix is rebuilt from them with the focal length of the target size. The functions keep no
 * state; errors of the matrix helpers are passed on in the result.
 */
#include "motion/motion_conversion.h"

#include "alignment/aligner.h"
#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

// Takes negative exponents too: -2 gives 0.25.
double powerOfTwo(int64_t exponent) { return tvk_RawDouble_exp2(static_cast<double>(exponent)); }

// Finds the angles from where the image's centre and its right-hand neighbour come from. That also turns a motion
// that is not quite a rotation into one.
tvk_Result scaleRotation(tvk_Mvec8Real& motion, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t dstHeight, double angleOfView) {
  tvk_Mvec8Real back;
  const tvk_Result result = tvk_Mvec8Real_inv(&back, &motion);
  const int32_t centreX = srcWidth / 2, centreY = srcHeight / 2;
  const auto origin = [&](int32_t rightOfCentre) -> tvk_PointReal {
    // Measured from the source's centre and then stretched to the destination: 4 pixels right of
    // centre in a width of 320 become 8 in a width of 640.
    const tvk_PointReal point = mapPoint(back, centreX + rightOfCentre, centreY);
    return {(point.x - centreX) * dstWidth / srcWidth, (point.y - centreY) * dstHeight / srcHeight};
  };
  const tvk_PointReal centre = origin(0);
  const tvk_PointReal neighbour = origin(1);

  // In destination pixels, like the two points above, so that offset and focal length form true
  // angles.
  const double f = focalLength(dstWidth, dstHeight, angleOfView);
  const double yaw = tvk_RawDouble_atan2(-centre.x, f);
  // The second argument is the centre's depth once the yaw is undone. With f = 300 and centre.x =
  // -225 the yaw has cosine 0.8 and sine 0.6, which gives 240 + 135 = 375, the length of (225,
  // 300).
  const double pitch = tvk_RawDouble_atan2(centre.y, tvk_RawDouble_cos(yaw) * f - tvk_RawDouble_sin(yaw) * centre.x);
  double rotation[9];
  rotationFromAngles(rotation, false, yaw, pitch, 0.0);
  // Turns the neighbour by yaw and pitch with no roll; the slope that remains between it and the
  // centre is the roll.
  const double u = rotation[0] * neighbour.x + rotation[1] * neighbour.y + rotation[2] * f;
  const double v = rotation[3] * neighbour.x + rotation[4] * neighbour.y + rotation[5] * f;
  rotationFromAngles(rotation, false, yaw, pitch, tvk_RawDouble_atan2(-v, u));
  motionOfRotation(motion.m, rotation, dstWidth, dstHeight, angleOfView);
  return result;
}

}  // namespace

tvk_Result tvk_MotionUtil_similarTransform(tvk_Mvec8Real* out, const tvk_Mvec8Real* in, const tvk_Point* offset,
                                           double scale, int32_t toShrunk) {
  if (!out || !in) return TVK_BAD_ARGUMENT;
  const double x = offset ? offset->x : 0;
  const double y = offset ? offset->y : 0;
  const double enlarge[] = {scale, 0, x, 0, scale, y, 0, 0, 1};
  const double shrink[] = {1 / scale, 0, -x / scale, 0, 1 / scale, -y / scale, 0, 0, 1};
  // Read from right to left: go to the grid that `in` is in, move there, and come back. With scale
  // 4 and offset 100, shrunk pixel 10 is full pixel 140; a shift of 8 makes it 148, which returns
  // as 12, a shift of 2.
  multiply3x3(out->m, in->m, toShrunk ? enlarge : shrink);
  multiply3x3(out->m, toShrunk ? shrink : enlarge, out->m);
  return tvk_Mvec8Real_normalize(out, out);
}

tvk_Result tvk_MotionUtil_shift8R(tvk_Mvec8Real* out, const tvk_Mvec8Real* in, double dx, double dy, int32_t width,
                                  int32_t height, double angleOfView) {
  if (!out || !in) return TVK_BAD_ARGUMENT;
  double yaw, pitch, roll;
  const tvk_Result result = tvk_Mvec8Real_estimateRotationAngle(&yaw, &pitch, &roll, in, width, height, angleOfView);
  const double f = focalLength(width, height, angleOfView);
  double rotation[9];
  // Uses the small-angle rule that a shift of d pixels is a turn of about d / f: 5 pixels at f =
  // 500 are 0.01 radians. Pitch takes dy with the opposite sign.
  rotationFromAngles(rotation, false, yaw + dx / f, pitch - dy / f, roll);
  *out = {};
  // The reset comes after the angles were read from `in`, so `out` may be `in`.
  motionOfRotation(out->m, rotation, width, height, angleOfView);
  return result;
}

tvk_Result tvk_MotionUtil_scaleMvec(tvk_Mvec8Real* out, const tvk_Mvec8Real* in, int32_t srcWidth, int32_t srcHeight,
                                    int32_t srcLevel, int32_t dstWidth, int32_t dstHeight, int32_t dstLevel,
                                    double angleOfView, int32_t motionType) {
  if (!out || !in) return TVK_BAD_ARGUMENT;
  *out = *in;
  if (motionType == kSolverRotation) return scaleRotation(*out, srcWidth, srcHeight, dstWidth, dstHeight, angleOfView);

  const bool byLevels = srcLevel >= 0 && dstLevel >= 0;
  const double scale = byLevels ? powerOfTwo(srcLevel - dstLevel) : static_cast<double>(dstWidth) / srcWidth;
  // Level 2 to level 0 gives a scale of 4. A shift of 3 pixels becomes 12, while the perspective
  // entries are divided by 4, because they are multiplied by coordinates that are now 4 times as
  // large. The other entries don't depend on the pixel size.
  out->m[2] *= scale;
  out->m[5] *= scale;
  out->m[6] /= scale;
  out->m[7] /= scale;
  return TVK_OK;
}
