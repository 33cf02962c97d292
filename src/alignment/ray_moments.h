// What the two rotation solvers keep: one camera, and second moments of the viewing rays of their correspondences.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace tvk {

// An image's angles in the order of its parameters and fix flags: about the y, the x and the optical axis.
enum RotationAngle : int32_t { kYaw = 0, kPitch = 1, kRoll = 2 };
inline constexpr int32_t kAnglesPerImage = 3;

struct SolverCamera {
  int32_t width = 0;
  int32_t height = 0;
  double angleOfView = 0.0;    // diagonal, degrees
  double focalLength = 250.0;  // pixels
  double centreX = 160.0;
  double centreY = 160.0;
};

// With v the ray in this image and q the ray in the reference:
template <typename Sum>
struct ImageMoments {
  std::array<Sum, 6> self;           // the upper triangle of w v v^T, over all of the image's correspondences
  std::array<Sum, 9> withReference;  // w q v^T
};

// Of two images other than the reference, with u the ray in the lower-numbered one.
template <typename Sum>
struct PairMoments {
  std::conditional_t<std::is_same_v<Sum, int64_t>, uint64_t, uint32_t> count;
  std::array<Sum, 9> cross;  // w u v^T
};

}  // namespace tvk
