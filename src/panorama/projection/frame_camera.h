// A frame size with its angle of view: all that the conversions between motions and rotations need to know.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/math/motion_matrix.h"

namespace tvk {

using Rotation = std::array<double, 9>;  // row-major
inline constexpr Rotation kNoRotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};

constexpr Rotation transposed(const Rotation& r) { return {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]}; }

// From and to the plain arrays of the exported functions.
constexpr Rotation toRotation(const double r[9]) { return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]}; }
inline void copyRotation(double dst[9], const Rotation& src) { std::copy(src.begin(), src.end(), dst); }

// Radians. Yaw moves the picture along x, pitch along y.
struct Angles {
  double yaw;
  double pitch;
  double roll;
};

struct FrameCamera {
  int32_t width;
  int32_t height;
  double angleOfView;

  // The motions have their angle fields at 0.
  tvk_Mvec8Real motionOf(const Rotation& rotation) const;
  tvk_Mvec8Real motionOf(const Angles& angles) const;
  tvk_Mvec8Real inverseMotionOf(const Angles& angles) const;

  Rotation rotationOf(const tvk_Mvec8Real& motion) const;
  Angles anglesOf(const tvk_Mvec8Real& motion) const;
  // Writes the motion's own angle fields. TVK_FAILURE if it is singular.
  tvk_Result fillAngles(tvk_Mvec8Real& motion) const;

  // The squared distance that the motion puts between the optical axes of its two frames.
  double axisDistance(const tvk_Mvec8Real& motion) const;
  double overlap(const tvk_Mvec8Real& motion) const;
};

// The transpose of the rotation that the angles stand for.
Rotation inverseRotationOf(const Angles& angles);
Rotation product(const Rotation& a, const Rotation& b);

// From the frame of `from` into the frame of `to`, where both motions start in one common frame.
inline tvk_Mvec8Real motionBetween(const tvk_Mvec8Real& from, const tvk_Mvec8Real& to) {
  return product(to, inverse(from));
}

// Keeps the angles. Every motion that goes into a chain of products needs this, or its scale drifts until it counts as
// singular.
inline tvk_Mvec8Real normalized(tvk_Mvec8Real motion) {
  tvk_Mvec8Real_normalize(&motion, &motion);
  return motion;
}

}  // namespace tvk
