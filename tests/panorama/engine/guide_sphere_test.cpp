/*
 * Turns a simulated camera in yaw until a guide sphere meets its next target, then captures there
 * and takes the changes back. The sphere and the test share one param, which carries sensor
 * readings in and target statuses and roll hints out, while a log of status changes lets undo
 * return to an earlier length. The order is init, start with the first frame, chooseTarget and
 * meetsTarget for each further frame, then capture.
 */
#include "panorama/engine/guide_sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/memory/scoped.h"
#include "support/rig.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// A guide sphere on its own, fed the motions of a camera that turns from where it stood at the first frame.
struct Sphere {
  TestHeap heap;
  tvk_Panorama4EngineParam param = {};
  tvk_ArrayList log = {};
  GuideSphere sphere = {};
  Rig rig;
  Camera first;

  Sphere(const GuideSphereStyle& style, int32_t mode, double roll) {
    // The frame's size, angle of view and mode have to be in place before init, which already lays
    // out targets from them.
    param.width = rig.camera.width;
    param.height = rig.camera.height;
    param.angleOfView = rig.camera.angleOfView;
    param.guideSphereMode = mode;
    rig.camera.roll = roll;
    // Copied once the roll is set, so frame() starts without any turn however the device is held.
    // The roll reaches the sphere only through the sensor reading.
    first = rig.camera;
    tvk_construct_ArrayList(&log, heap, sizeof(GuideStatusChange));
    EXPECT_EQ(sphere.init(style, param, &log, heap), TVK_OK);
  }
  ~Sphere() {
    sphere.memClear();
    tvk_destruct_ArrayList(&log);
  }

  // From the first frame into the camera's.
  tvk_Mvec8Real frame() const {
    // The transpose undoes the first camera's rotation, which leaves the turn made since then.
    return cameraOf(param).motionOf(
        product(toRotation(rig.camera.rotation().data()), transposed(toRotation(first.rotation().data()))));
  }
  std::vector<int32_t> statuses() const { return {param.guideStatuses, param.guideStatuses + param.guideTargetCount}; }
  int32_t countOf(GuideTargetStatus status) const { return std::ranges::count(statuses(), status); }
};

TEST(GuideSphere, LaysOutTheRingsOfEachTrackerAndCapturesAtTheNextTarget) {
  const struct {
    const GuideSphereStyle* style;
    int32_t mode;
    double roll;
    // The first count holds after init, when the hold is not yet known, the second after start. A
    // quarter turn can change it, as from 45 to 48; the half turn here keeps 39. The last is the
    // number of targets around the horizon, so 12 puts the next one 2 pi / 12 = 0.524 radians on.
    int32_t uprightTargets, targets, onHorizon;
  } cases[] = {
      {&kKeyImageGuideStyle, kGuideSphereDense, 0, 68, 68, 12},
      {&kKeyImageGuideStyle, kGuideSphereSparse, kHalfPi, 45, 48, 14},
      {&kSensorGuideStyle, kGuideSphereDense, 0, 64, 64, 12},
      {&kSensorGuideStyle, kGuideSphereDense, -kHalfPi, 64, 62, 16},
      {&kSensorGuideStyle, kGuideSphereSparse, kPi, 39, 39, 9},
      {&kSensorGuideStyle, kGuideSphereSparse, kHalfPi, 39, 44, 12},
  };
  for (const auto& [style, mode, roll, uprightTargets, targets, onHorizon] : cases) {
    SCOPED_TRACE(testing::Message() << (style == &kSensorGuideStyle ? "sensor" : "key image") << " mode " << mode
                                    << " roll " << roll);
    Sphere guide(*style, mode, roll);
    EXPECT_EQ(guide.param.guideTargetCount, uprightTargets);
    EXPECT_EQ(guide.countOf(kTargetUnseen), uprightTargets);

    // Has to come before start, which learns from this slot whether the device is held sideways.
    guide.param.sensorRotations[1] = guide.rig.sensorReading();
    guide.param.sensorValid[1] = true;
    ASSERT_EQ(guide.sphere.start(guide.frame()), TVK_OK);
    EXPECT_EQ(guide.sphere.sideways, absolute(roll) == kHalfPi);
    ASSERT_EQ(guide.param.guideTargetCount, targets);
    EXPECT_EQ(guide.countOf(kTargetCaptured), 1);  // the one straight ahead
    const int32_t seenAtFirst = guide.countOf(kTargetSeen);
    EXPECT_GE(seenAtFirst, 2);

    int32_t target = kNoTarget;
    // The widest spacing in the table is 2 pi / 9 = 0.698 radians, so a turn of 1 passes the next
    // target in every case and ends the loop if none is met.
    while (guide.rig.camera.yaw < 1) {
      guide.rig.camera.yaw += 0.005;
      target = guide.sphere.chooseTarget(guide.frame());
      if (guide.sphere.meetsTarget(target, guide.frame())) break;
    }
    std::printf("captured at yaw %.3f, %d seen first\n", guide.rig.camera.yaw, seenAtFirst);
    // Capture comes within an axis distance of 0.055 of the target.
    EXPECT_NEAR(guide.rig.camera.yaw, kTwoPi / onHorizon, 0.06);
    ASSERT_NE(target, kNoTarget);
    EXPECT_EQ(guide.param.guideStatuses[target], kTargetAligned);
    double aligned[2][9];
    EXPECT_EQ(guide.sphere.copyAlignedTargets(aligned, 2), 1);
    EXPECT_EQ(guide.sphere.copyAlignedTargets(aligned, 0), 0);

    // Rolled against the target, the frame is refused with a hint that tells which way.
    const Camera onTarget = guide.rig.camera;
    uint32_t hints[2];
    for (const int32_t side : {0, 1}) {
      // Cleared so that the status read below holds the hint of this call alone, not one left from
      // the other side.
      guide.param.status = 0;
      guide.rig.camera.roll = onTarget.roll + (side ? -0.5 : 0.5);
      EXPECT_FALSE(guide.sphere.meetsTarget(target, guide.frame()));
      hints[side] = guide.param.status;
      EXPECT_TRUE(hints[side] == kStatusTargetRollPositive || hints[side] == kStatusTargetRollNegative);
    }
    EXPECT_NE(hints[0], hints[1]);
    // A roll of 0.15 is still accepted where 0.5 was refused.
    guide.rig.camera.roll = onTarget.roll + 0.15;
    EXPECT_TRUE(guide.sphere.meetsTarget(target, guide.frame()));
    guide.rig.camera = onTarget;

    const std::vector<int32_t> before = guide.statuses();
    // The log's length before the capture marks the point to which undo returns.
    const int32_t logged = guide.sphere.logLength();
    ASSERT_EQ(guide.sphere.capture(target, guide.frame()), TVK_OK);
    EXPECT_EQ(guide.param.guideStatuses[target], kTargetCaptured);
    EXPECT_EQ(guide.countOf(kTargetCaptured), 2);
    EXPECT_GT(guide.countOf(kTargetSeen), seenAtFirst - 1);

    guide.sphere.undo(logged);
    EXPECT_EQ(guide.statuses(), before);
    // Back to an empty log, which also takes back the target captured at start, so nothing is left
    // to choose from below.
    guide.sphere.undo(0);
    EXPECT_EQ(guide.countOf(kTargetUnseen), targets);

    // A capture asked for while no target is available marks only what the frame shows.
    ASSERT_EQ(guide.sphere.chooseTarget(guide.frame()), kNoTarget);
    ASSERT_EQ(guide.sphere.capture(kNoTarget, guide.frame()), TVK_OK);
    EXPECT_EQ(guide.countOf(kTargetCaptured), 0);
    EXPECT_GE(guide.countOf(kTargetSeen), 1);
  }
}

}  // namespace
}  // namespace tvk::test
