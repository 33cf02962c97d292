/*
 * Gives the motion and rotation functions one frame size and angle of view, so that callers cannot
 * mix the values of different frames. Motions are built from a rotation or from angles, and taken
 * apart again into either.
 */
#include "panorama/projection/frame_camera.h"

#include "foundation/math/numeric.h"
#include "panorama/projection/panorama_util.h"

namespace tvk {

tvk_Mvec8Real FrameCamera::motionOf(const Rotation& rotation) const {
  tvk_Mvec8Real motion = {};
  tvk_Mvec8Real_setRotationMatrix(&motion, rotation.data(), width, height, angleOfView, false);
  return motion;
}

tvk_Mvec8Real FrameCamera::motionOf(const Angles& angles) const {
  tvk_Mvec8Real motion = {};
  tvk_Mvec8Real_setRotationAngle(&motion, angles.yaw, angles.pitch, angles.roll, width, height, angleOfView, false);
  return motion;
}

// Differs from motionOf only in the last argument, which asks for the inverse.
tvk_Mvec8Real FrameCamera::inverseMotionOf(const Angles& angles) const {
  tvk_Mvec8Real motion = {};
  tvk_Mvec8Real_setRotationAngle(&motion, angles.yaw, angles.pitch, angles.roll, width, height, angleOfView, true);
  return motion;
}

Rotation FrameCamera::rotationOf(const tvk_Mvec8Real& motion) const {
  Rotation rotation;
  tvk_Mvec8Real_estimateRotationMatrix(rotation.data(), &motion, width, height, angleOfView);
  return rotation;
}

Angles FrameCamera::anglesOf(const tvk_Mvec8Real& motion) const {
  Angles angles;
  tvk_Mvec8Real_estimateRotationAngle(&angles.yaw, &angles.pitch, &angles.roll, &motion, width, height, angleOfView);
  return angles;
}

// The motion is both input and output, but only its angle fields are written. Unlike anglesOf, it
// passes on the status.
tvk_Result FrameCamera::fillAngles(tvk_Mvec8Real& motion) const {
  double* angles = motion.angles;
  return tvk_Mvec8Real_estimateRotationAngle(&angles[0], &angles[1], &angles[2], &motion, width, height, angleOfView);
}

// The third column is where the optical axis ends up, compared here with (0, 0, 1). A turn of 60
// degrees gives 0.75 + 0.25 = 1, and a pure roll gives 0.
double FrameCamera::axisDistance(const tvk_Mvec8Real& motion) const {
  const Rotation rotation = rotationOf(motion);
  return square(rotation[2]) + square(rotation[5]) + square(rotation[8] - 1);
}

double FrameCamera::overlap(const tvk_Mvec8Real& motion) const {
  double ratio;
  tvk_Panorama4Util_calcOverlapRatio(&ratio, &motion, width, height);
  return ratio;
}

Rotation inverseRotationOf(const Angles& angles) {
  Rotation rotation;
  rotationFromAngles(rotation.data(), true, angles.yaw, angles.pitch, angles.roll);
  return rotation;
}

Rotation product(const Rotation& a, const Rotation& b) {
  Rotation result;
  multiply3x3(result.data(), a.data(), b.data());
  return result;
}

}  // namespace tvk
