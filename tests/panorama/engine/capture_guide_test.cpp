/*
 * Turns a camera through the places where each guide mode should lead it and checks that the guide
 * reports each one as reached, then has a host layout claim too many targets. The guide keeps its
 * progress between updates, so the order of the places in a case matters.
 */
#include "panorama/engine/capture_guide.h"

#include <gtest/gtest.h>

#include <vector>

#include "alignment/solver_contract.h"
#include "foundation/memory/scoped.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using Guide = Scoped<tvk_Panorama4Guide, tvk_construct_Panorama4Guide, tvk_destruct_Panorama4Guide>;

TEST(CaptureGuide, LeadsAlongThePathOfItsMode) {
  // At 640 x 480 and 75 degrees the frame spans 60 by 45.
  const struct {
    int32_t mode;
    double share;
    // In steps of share times the frame's span: {2, 0} at 0.7 is a yaw of 2 * 0.7 * 60 = 84
    // degrees. An empty place in the grid is the starting direction, revisited between targets.
    std::vector<tvk_Point> path;
  } cases[] = {
      {kGuideHorizontal, 0.7, {{1, 0}, {2, 0}, {3, 0}}},
      {kGuideVertical, 0.7, {{0, 1}, {0, 2}}},
      {kGuideSpiral, 0.3, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {2, 0}}},
      {kGuideGrid,
       0.7,
       {{1, 0}, {}, {-1, 0}, {}, {0, 1}, {}, {0, -1}, {}, {1, 1}, {}, {-1, -1}, {}, {-1, 1}, {}, {1, -1}}},
  };
  const FrameCamera camera = {640, 480, 75};
  for (const auto& [mode, share, path] : cases) {
    TestHeap heap;
    Guide guide(heap);
    ASSERT_EQ(tvk_Panorama4Guide_init(&guide, mode, 0.1, 640, 480, 75, kSolverRotation, 0, 0), TVK_OK);
    for (const tvk_Point& place : path) {
      const tvk_Mvec8Real motion =
          camera.motionOf(Angles{toRadians(place.x * share * 60), toRadians(place.y * share * 45), 0});
      int32_t reached = false;
      tvk_Panorama4Guide_update(&guide, &reached, &motion, true);
      ASSERT_TRUE(reached) << mode << ": " << place.x << ", " << place.y;
      tvk_Panorama4Guide_update(&guide, &reached, &motion, false);
      // Asked again with false, the guide still reports a target as reached, but not the return to
      // the start.
      EXPECT_EQ(reached, place != tvk_Point{});
      tvk_Panorama4Guide_update(&guide, &reached, &motion, true);
      EXPECT_FALSE(reached);
    }
    EXPECT_EQ(guide.targetCount == 0, mode == kGuideGrid);
  }
}

TEST(CaptureGuide, RefusesMoreTargetsThanItHasRoomFor) {
  TestHeap heap;
  Guide guide(heap);
  // Claims one target over the capacity and writes no angles, so init has to refuse on the count
  // alone.
  guide.host.layout = [](void*, int32_t* count, Angles*, int32_t capacity) {
    *count = capacity + 1;
    return TVK_OK;
  };
  EXPECT_EQ(tvk_Panorama4Guide_init(&guide, kGuideByHost, 0.1, 640, 480, 75, kSolverRotation, 0, 0), TVK_BAD_ARGUMENT);
  EXPECT_EQ(guide.targetCount, 0);
}

}  // namespace
}  // namespace tvk::test
