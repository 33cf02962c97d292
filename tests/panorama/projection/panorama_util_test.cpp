#include "panorama/projection/panorama_util.h"

#include <gtest/gtest.h>

#include <cmath>

#include "alignment/solver_contract.h"
#include "panorama/projection/frame_camera.h"

namespace tvk::test {
namespace {

TEST(PanoramaUtil, MeasuresShiftsAndTurnsByTheirClosedForms) {
  const FrameCamera camera = {640, 480, 70};
  const tvk_Mvec8Real shift = translationMotion(160, 0);
  const tvk_Mvec8Real turn = camera.motionOf(Angles{0.3, 0, 0});
  EXPECT_EQ(camera.overlap(kIdentityMotion), 1);
  EXPECT_NEAR(camera.overlap(shift), 0.75, 0.03);
  EXPECT_EQ(camera.overlap(camera.motionOf(Angles{kPi, 0, 0})), 0);

  double distance;
  tvk_Panorama4Util_calcDistance(&distance, &turn, &kIdentityMotion, kSolverRotation, 640, 480, 70);
  EXPECT_NEAR(distance, 2 - 2 * std::cos(0.3), 1e-12);
  tvk_Panorama4Util_calcDistance(&distance, &shift, &kIdentityMotion, kSolverRigid, 640, 480, 70);
  EXPECT_NEAR(distance, 0.04, 1e-12);

  for (const double ratio : {0.24, 0.25}) {
    int32_t isNear;
    tvk_Panorama4Util_calcDistance2(&isNear, &shift, &kIdentityMotion, ratio, kSolverRotation, 640, 480, 70);
    EXPECT_EQ(isNear, ratio == 0.25);
  }
}

}  // namespace
}  // namespace tvk::test
