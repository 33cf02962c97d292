// Whole sweeps through the controller with the sensor-driven tracker, whose refiner closes a full turn.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "foundation/memory/scoped.h"
#include "panorama/controller/alignment_data.h"
#include "panorama/controller/controller.h"
#include "panorama/controller/fixtures.h"
#include "panorama/controller/outputs.h"
#include "panorama/controller/stored_frames.h"
#include "support/random.h"
#include "support/rig.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

constexpr double kTrueAngleOfView = 70;

// The angle of the rotation a b^T.
double angleBetween(const Rotation& a, const Rotation& b) {
  double trace = 0;
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t k = 0; k < 3; ++k) trace += a[3 * i + k] * b[3 * i + k];
  }
  return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}

// A rotation by `angle` about an axis drawn at random.
Rotation randomTurn(Random& random, double angle) {
  double axis[3];
  double length = 0;
  for (double& component : axis) length += std::pow(component = random.gaussian(1), 2);
  for (double& component : axis) component /= std::sqrt(length);
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const auto [x, y, z] = axis;
  return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,  //
          t * x * y + s * z, t * y * y + c,     t * y * z - s * x,  //
          t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

struct Sweep : Scoped<tvk_Panorama4, tvk_construct_Panorama4, tvk_destruct_Panorama4> {
  Rig rig = {.camera = {.width = 320, .height = 240, .angleOfView = kTrueAngleOfView}, .noise = 2};
  Random random{7};
  double sensorNoise = 0.01;             // radians, for every reading
  std::vector<Rotation> truth;           // of each stored frame, from the scene into the camera
  std::map<int32_t, GuardedImage> kept;  // the host's copies of the stored frames

  using Scoped::Scoped;

  tvk_Result init(double angleOfView) {
    storeCallbacks = keptFrameCallbacks(kept);
    return tvk_Panorama4_init(this, rig.camera.width, rig.camera.height, kYuv420Semiplanar, angleOfView,
                              kSensorDrivenEngine);
  }

  // One frame with its sensor readings; a stored frame's true rotation is kept.
  void turnTo(double yaw) {
    GuardedImage frame = rig.frame(yaw);
    const Rotation reading = product(rig.sensorReading(), randomTurn(random, sensorNoise));
    for (const int32_t slot : {0, 1}) ASSERT_EQ(tvk_Panorama4_setSensorRotationMatrix(this, reading.data(), slot), 0);
    int32_t use = 0;
    ASSERT_EQ(tvk_Panorama4_addImage(this, &frame, &use), TVK_OK) << yaw;
    if (use == kNoImageId) return;
    truth.push_back(toRotation(rig.camera.rotation().data()));
    kept.emplace(use, std::move(frame));
  }

  // A key image is due about every fourth frame.
  void run(double angle, int32_t frames) {
    for (int32_t frame = 0; frame < frames; ++frame) turnTo(angle * frame / frames);
    ASSERT_EQ(tvk_Panorama4_end(this), TVK_OK);
  }

  std::vector<uint8_t> alignmentData() {
    int32_t size = 0;
    tvk_Panorama4_getAlignmentDataSize(this, &size);
    std::vector<uint8_t> block(size);
    EXPECT_EQ(tvk_Panorama4_getAlignmentData(this, block.data()), TVK_OK);
    return block;
  }

  struct Errors {
    double rotation;  // the angle between a stored frame's rotation, as the engine now gives it, and its true one
    double yaw;       // of the turn alone
  };
  Errors worstErrors() {
    const FrameCamera camera = cameraOf(engine.param);
    Errors worst = {};
    for (int32_t frame = 0; frame < std::ssize(truth); ++frame) {
      tvk_Mvec8Real motion;
      EXPECT_EQ(trackedMotion(*this, frame, motion), TVK_OK);
      const Rotation trueTurn = product(truth[frame], transposed(truth[0]));
      worst.rotation = std::max(worst.rotation, angleBetween(camera.rotationOf(motion), trueTurn));
      const double yaw = camera.anglesOf(motion).yaw - camera.anglesOf(camera.motionOf(trueTurn)).yaw;
      worst.yaw = std::max(worst.yaw, std::abs(std::remainder(yaw, kTwoPi)));
    }
    return worst;
  }
};

TEST(SensorSweep, ClosesAFullTurnAndFindsTheAngleOfView) {
  TestHeap heap;
  Sweep sweep(heap);
  ASSERT_EQ(sweep.init(kTrueAngleOfView - 4), TVK_OK);
  sweep.run(kTwoPi, 80);
  const double angleOfView = sweep.engine.param.angleOfView;
  const Sweep::Errors worst = sweep.worstErrors();
  std::printf("%zd frames stored, loop %d, angle of view %.3f, rotations off by %.4f and turns by %.4f at most\n",
              sweep.truth.size(), sweep.engine.param.loopClosed, angleOfView, worst.rotation, worst.yaw);
  EXPECT_NEAR(sweep.truth.size(), 20, 2);
  EXPECT_EQ(sweep.engine.param.loopClosed, 1);
  EXPECT_NEAR(angleOfView, kTrueAngleOfView, 1);
  EXPECT_LT(worst.yaw, 0.01);
  // The joint solve keeps each frame's pitch and roll near the device's, whose errors add up from two readings.
  EXPECT_LT(worst.rotation, 0.035);

  ScopedImage panorama(heap);
  ASSERT_EQ(tvk_Panorama4_outputImage(&sweep, &panorama, nullptr), TVK_OK);
  keepForViewing("sensor-full-turn", toPicture(panorama));

  // Stored alignment data brings the same tracker back.
  const std::vector<uint8_t> block = sweep.alignmentData();
  Sweep loaded(heap);
  ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&loaded, block.data(), kYuv420Semiplanar), TVK_OK);
  EXPECT_EQ(loaded.engine.type, kSensorDrivenEngine);
  EXPECT_EQ(loaded.alignmentData(), block);
}

TEST(SensorSweep, ClosesAFullTurnThroughPhotographedScenes) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const char* name : kSceneNames) {
    SCOPED_TRACE(name);
    const Picture scene = loadScene(name);
    TestHeap heap;
    Sweep sweep(heap);
    sweep.rig.scene = &scene;
    ASSERT_EQ(sweep.init(kTrueAngleOfView - 4), TVK_OK);
    sweep.run(kTwoPi, 80);
    const Sweep::Errors worst = sweep.worstErrors();
    std::printf("%s: %zd frames stored, loop %d, angle of view %.3f, rotations off by %.4f and turns by %.4f\n", name,
                sweep.truth.size(), sweep.engine.param.loopClosed, sweep.engine.param.angleOfView, worst.rotation,
                worst.yaw);
    EXPECT_EQ(sweep.engine.param.loopClosed, 1);
    EXPECT_NEAR(sweep.engine.param.angleOfView, kTrueAngleOfView, 1);
    EXPECT_LT(worst.yaw, 0.01);
    EXPECT_LT(worst.rotation, 0.035);
    ScopedImage panorama(heap);
    ASSERT_EQ(tvk_Panorama4_outputImage(&sweep, &panorama, nullptr), TVK_OK);
    keepForViewing(std::string("sensor-full-turn-") + name, toPicture(panorama));
  }
}

TEST(SensorSweep, FindsNoLoopInAHalfTurn) {
  TestHeap heap;
  Sweep sweep(heap);
  ASSERT_EQ(sweep.init(kTrueAngleOfView - 4), TVK_OK);
  sweep.run(kPi, 40);
  std::printf("%zd frames stored, loop %d, angle of view %.3f\n", sweep.truth.size(), sweep.engine.param.loopClosed,
              sweep.engine.param.angleOfView);
  EXPECT_NEAR(sweep.truth.size(), 10, 1);
  EXPECT_EQ(sweep.engine.param.loopClosed, 0);
}

// The refiner's thread registers each new key image while the host composes what it has so far.
TEST(SensorSweepThread, ComposesDuringTheCaptureWhileTheRefinerWorks) {
  TestHeap heap;
  Sweep sweep(heap);
  ASSERT_EQ(sweep.init(kTrueAngleOfView), TVK_OK);
  size_t composedAt = 0;
  for (int32_t frame = 0; frame < 24; ++frame) {
    sweep.turnTo(kPi * frame / 40);
    if (sweep.truth.size() == composedAt) continue;
    composedAt = sweep.truth.size();
    ScopedImage panorama(heap);
    ASSERT_EQ(tvk_Panorama4_outputImage2(&sweep, &panorama, nullptr), TVK_OK) << frame;
    EXPECT_GT(panorama.width, 0);
  }
  ASSERT_GE(composedAt, 4u);
  ASSERT_EQ(tvk_Panorama4_end(&sweep), TVK_OK);
  ScopedImage panorama(heap);
  EXPECT_EQ(tvk_Panorama4_outputImage2(&sweep, &panorama, nullptr), TVK_OK);
}

}  // namespace
}  // namespace tvk::test
