// What the benchmarks point the camera at: a photographed sphere, or a painted one where the photographs are absent.
#pragma once

#include "support/scene.h"

namespace tvk::bench {

inline constexpr int32_t kStillWidth = 2592, kStillHeight = 1944;  // 5 MP
inline constexpr double kAngleOfView = 70;                         // diagonal, degrees

const test::Picture& sphere();
// A 5 MP photograph taken at `yaw` radians.
test::Picture stillView(double yaw);

}  // namespace tvk::bench
