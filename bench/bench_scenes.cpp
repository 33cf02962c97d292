/*
 * Loads or paints the sphere once, on the first call of sphere(), and photographs it from a turned
 * camera, so that later views share one picture held for the whole run.
 */
#include "bench_scenes.h"

#include <filesystem>

#include "support/shared_data.h"

namespace tvk::bench {

const test::Picture& sphere() {
  static const test::Picture scene = std::filesystem::exists(test::dataPath("scenes"))
                                         ? test::loadScene("interior-library")
                                         : test::paintShapes(4096, 2048);
  return scene;
}

test::Picture stillView(double yaw) {
  test::Camera camera{.width = kStillWidth, .height = kStillHeight, .angleOfView = kAngleOfView, .yaw = yaw};
  return camera.photograph(sphere());
}

}  // namespace tvk::bench
