// Scenes, and a camera that turns inside them. Shares no mathematics with the engine.
#pragma once

#include "support/picture.h"

namespace tvk::test {

// Rectangles and discs of all sizes: hard edges and corners everywhere. Twice as wide as high, it serves as a sphere.
Picture paintShapes(int32_t width, int32_t height, uint64_t seed = 1);
// Soft blotches from `grain` pixels up, without an edge or a dark spot.
Picture paintClouds(int32_t width, int32_t height, int32_t grain = 12, uint64_t seed = 1);

// The photographed spheres among the shared data, for loadScene.
inline constexpr const char* kSceneNames[] = {"town-campus", "nature-park", "interior-library"};
Picture loadScene(const std::string& name);

// A pinhole camera with x right, y down and z forward. It sees the direction d of the scene as R d, with
// R = Rz(roll) Rx(pitch) Ry(yaw), so a growing yaw moves the scene to the right and a growing pitch moves it up.
struct Camera {
  int32_t width = 640;
  int32_t height = 480;
  double angleOfView = 70;              // diagonal, degrees
  double yaw = 0, pitch = 0, roll = 0;  // radians

  double focalLength() const;
  std::array<double, 9> rotation() const;
  // Where `other` sees what this camera sees at (x, y).
  tvk_PointReal mapTo(const Camera& other, double x, double y) const;
  // `sphere` is equirectangular, with the forward direction in its centre.
  Picture photograph(const Picture& sphere) const;
};

}  // namespace tvk::test
