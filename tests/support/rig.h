// A camera in a painted scene, with the frames and the sensor readings that a tracker is fed.
#pragma once

#include "panorama/projection/frame_camera.h"
#include "support/scene.h"

namespace tvk::test {

struct Rig {
  Camera camera = {.width = 320, .height = 240};
  const Picture* scene = &paintedScene();
  double noise = 0;

  static const Picture& paintedScene() {
    static const Picture painted = paintShapes(2048, 1024);
    return painted;
  }

  GuardedImage frame(double yaw, int32_t format = kYuv420Semiplanar) {
    camera.yaw = yaw;
    const Picture picture = camera.photograph(*scene);
    return toImage(noise > 0 ? expose(picture, 1, noise, ++seed) : picture, format);
  }

  GuardedImage blackFrame() const { return toImage(Picture(camera.width, camera.height), kYuv420Semiplanar); }

  // From the camera into a world whose z axis points up.
  Rotation sensorReading() const {
    constexpr Rotation kWorldFromScene = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    return product(kWorldFromScene, transposed(camera.rotation()));
  }

  uint64_t seed = 0;
};

}  // namespace tvk::test
