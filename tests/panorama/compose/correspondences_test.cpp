/*
 * Checks the motion and the mesh that the correspondence manager reports between two stills placed
 * 100 pixels apart. The first test feeds calibration and measurements into one manager, so its
 * expectations build on each other; the second bends the stills one after the other. A motion maps
 * pixels of the first id to pixels of the second, so a second still further right shows as a
 * negative shift.
 */
#include "panorama/compose/fixtures.h"
#include "panorama/compose/mesh_fill.h"
#include "panorama/compose/scoped_objects.h"

namespace tvk::test {
namespace {

double shiftBetween(const tvk_Panorama4CorrespondenceManager& manager, int32_t from, int32_t to) {
  tvk_Mvec8Real motion = {};
  EXPECT_EQ(tvk_Panorama4CorrespondenceManager_getMvec(&manager, &motion, from, to), TVK_OK);
  return mapPoint(motion, 0, 0).x;
}

TEST(Correspondences, TheNewestMeasurementOverridesThePlacement) {
  TestHeap env;
  ScopedManager manager(env);
  placeStills(manager, 320, 240, {{0, 0}, {100, 0}});
  EXPECT_DOUBLE_EQ(shiftBetween(manager, 0, 1), -100);
  const tvk_Mvec8Real calibration = translationMotion(4, 0), first = translationMotion(-90, 0),
                      second = translationMotion(80, 0);
  tvk_Panorama4CorrespondenceManager_updateCalibratedMvec(&manager, 1, &calibration);
  // The calibration comes on top of the placement: -100 + 4 = -96.
  EXPECT_DOUBLE_EQ(shiftBetween(manager, 0, 1), -96);
  tvk_Panorama4CorrespondenceManager_addCorrespondence(&manager, 0, 1, &first);
  // Read against the direction in which it was added, -90 comes back as 90, and neither placement
  // nor calibration counts any more.
  EXPECT_DOUBLE_EQ(shiftBetween(manager, 1, 0), 90);
  tvk_Panorama4CorrespondenceManager_addCorrespondence(&manager, 1, 0, &second);
  EXPECT_DOUBLE_EQ(shiftBetween(manager, 0, 1), -80);

  double ratio;
  EXPECT_EQ(tvk_Panorama4CorrespondenceManager_calcOverlapRatio(&manager, &ratio, 0, 7), TVK_FAILURE);
  EXPECT_EQ(tvk_Panorama4CorrespondenceManager_updateMvec(&manager, 7, &first), TVK_FAILURE);
  EXPECT_EQ(tvk_Panorama4CorrespondenceManager_getGlobalWarpMesh(&manager, nullptr, 0), TVK_UNSUPPORTED);
}

TEST(Correspondences, AMeshBetweenStillsLeadsThroughBothDeformationsOrNeither) {
  TestHeap env;
  ScopedManager manager(env);
  placeStills(manager, 320, 240, {{0, 0}, {100, 0}});
  ScopedMesh mesh(env);
  const auto deform = [&](int32_t id, const tvk_Mvec8Real& motion) {
    const tvk_Rect area = {-320, -320, 640, 560};
    tvk_Panorama4WarpMesh_init(&mesh, &area, 32);
    tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, 0);
    ASSERT_EQ(tvk_Panorama4CorrespondenceManager_updateWarpMesh(&manager, id, &mesh), TVK_OK);
  };
  const auto across = [&] {
    EXPECT_EQ(tvk_Panorama4CorrespondenceManager_getWarpMesh(&manager, &mesh, 0, 1), TVK_OK);
    return lookUp(mesh, 200, 50);
  };
  deform(0, translationMotion(3, 0));
  // Still 1 has no mesh yet, so the 3 pixels of still 0 are left out too: 200 - 100 = 100.
  EXPECT_EQ(across(), (tvk_Point{100, 50}));
  deform(1, translationMotion(0, 5));
  // Still 0's deformation applies forwards and still 1's backwards: 200 + 3 - 100 = 103 and 50 - 5
  // = 45.
  EXPECT_EQ(across(), (tvk_Point{103, 45}));
}

}  // namespace
}  // namespace tvk::test
