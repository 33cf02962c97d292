/*
 * Cuts two stills from one painted scene, gives the manager a wrong place for the second, and
 * checks that the deformer's meshes make up the difference to within a pixel. The stills are
 * placed before the deformer is initialised, and added before calcDeform runs; the meshes are read
 * after it.
 */
#include "panorama/compose/fixtures.h"
#include "panorama/compose/scoped_objects.h"

namespace tvk::test {
namespace {

class DeformerTest : public testing::Test {
 protected:
  static constexpr int32_t kWidth = 640, kHeight = 480;

  // Two stills, of which the second was taken at `truly` but placed at `placed`.
  void addStills(tvk_Point placed, tvk_Point truly) {
    placeStills(manager_, kWidth, kHeight, {{0, 0}, placed});
    ASSERT_EQ(tvk_Panorama4Deformer_init(&deformer_, &manager_), TVK_OK);
    const Picture scene = paintShapes(1300, 500);
    for (const int32_t id : {0, 1}) {
      const GuardedImage still = toImage(crop(scene, id * truly.x, id * truly.y, kWidth, kHeight), kYvu420Semiplanar);
      ASSERT_EQ(tvk_Panorama4Deformer_addImage(&deformer_, id, &still), TVK_OK);
    }
  }

  void expectMoved(int32_t id, tvk_Point pixel, tvk_Point by) {
    ScopedMesh mesh(env_);
    const tvk_Rect area = {0, 0, kWidth, kHeight};
    tvk_Panorama4WarpMesh_init(&mesh, &area, 32);
    ASSERT_EQ(tvk_Panorama4Deformer_getWarpMesh(&deformer_, &mesh, id), TVK_OK);
    const auto moved = lookUp(mesh, pixel.x, pixel.y);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->x - pixel.x, by.x, 1);
    EXPECT_NEAR(moved->y - pixel.y, by.y, 1);
  }

  TestHeap env_;
  ScopedManager manager_{env_};
  Scoped<tvk_Panorama4Deformer, tvk_construct_Panorama4Deformer, tvk_destruct_Panorama4Deformer> deformer_{env_};
};

TEST_F(DeformerTest, BendsTheLaterStillWhereItOverlapsAndLeavesItsFarSide) {
  addStills({300, 0}, {312, 8});
  ASSERT_EQ(tvk_Panorama4Deformer_calcDeform(&deformer_), TVK_OK);
  expectMoved(0, {500, 240}, {0, 0});
  // The error is truly - placed = (12, 8), and the later still takes all of it. Column 630 stays
  // put because the overlap ends at 640 - 300 = 340.
  expectMoved(1, {100, 240}, {12, 8});
  expectMoved(1, {630, 240}, {0, 0});
}

TEST_F(DeformerTest, AStillComesHalfwayToOneThatIsHeldBack) {
  addStills({300, 0}, {312, 8});
  deformer_.flags = kCompareWithLaterStills;
  elementAt<int32_t>(deformer_.enabled, 1) = false;
  tvk_Panorama4Deformer_calcDeform(&deformer_);
  expectMoved(0, {470, 240}, {-6, -4});

  elementAt<int32_t>(deformer_.enabled, 1) = true;
  tvk_Panorama4Deformer_calcDeform(&deformer_);
  // The scene point at (470, 240) in still 0 is (158, 232) in still 1. Half the error takes them
  // to (464, 236) and (164, 236), one place on the canvas, as 300 + 164 = 464.
  expectMoved(1, {158, 232}, {6, 4});
}

TEST_F(DeformerTest, StillsInOnePlaceHaveNoBisectorAndStillAgree) {
  addStills({0, 0}, {6, 4});
  tvk_Panorama4Deformer_calcDeform(&deformer_);
  expectMoved(1, {320, 240}, {6, 4});
}

TEST_F(DeformerTest, StillsThatBarelyOverlapAreNotMatched) {
  addStills({610, 0}, {616, 4});
  tvk_Panorama4Deformer_calcDeform(&deformer_);
  // The placement leaves 640 - 610 = 30 shared columns. Without a pair the still stays unbent,
  // although it is off by (6, 4).
  EXPECT_EQ(manager_.pairs.count, 0);
  expectMoved(1, {10, 240}, {0, 0});
}

}  // namespace
}  // namespace tvk::test
