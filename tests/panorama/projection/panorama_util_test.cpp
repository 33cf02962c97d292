#include "panorama/projection/panorama_util.h"

#include <gtest/gtest.h>

#include <cmath>

#include "alignment/solver_contract.h"
#include "panorama/projection/frame_camera.h"
#include "panorama/projection/projector.h"
#include "support/test_heap.h"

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

// A shift of (dx, dy) keeps a grid sample when it lands strictly inside the frame; two frames are near when their
// centres lie within `ratio` of a frame of each other and not beyond 0.9 of the squared diagonal.
TEST(PanoramaUtil, OverlapAndNearnessOfShiftsCountTheSamplesAndCentres) {
  const tvk_Point frames[] = {{640, 480}, {33, 17}, {15, 40}, {9, 5}};
  for (const tvk_Point frame : frames) {
    const int32_t shortSide = std::min(frame.x, frame.y);
    const int32_t step = shortSide > 15 ? shortSide >> 4 : 1, start = shortSide > 15 ? shortSide >> 5 : 0;
    const auto keptOf = [&](int32_t size, int32_t shift) {
      int32_t kept = 0, all = 0;
      for (int32_t at = start; at < size; at += step, ++all) kept += at + shift > 0 && at + shift < size;
      return std::pair(kept, all);
    };
    std::vector<int32_t> shifts = {0, 1, -1, step, -start, -start - 1, -start + 1, 7 * step - start};
    for (const int32_t size : {frame.x, frame.y}) {
      for (const int32_t edge : {size - start, size - start - step, size, size + 1}) {
        shifts.push_back(edge);
        shifts.push_back(edge - 1);
        shifts.push_back(-edge);
      }
    }
    for (const int32_t dx : shifts) {
      for (const int32_t dy : {0, 1, -start, frame.y - start, -3 * step}) {
        const tvk_Mvec8Real shift = translationMotion(dx, dy);
        double ratio;
        ASSERT_EQ(tvk_Panorama4Util_calcOverlapRatio(&ratio, &shift, frame.x, frame.y), TVK_OK);
        const auto [keptX, allX] = keptOf(frame.x, dx);
        const auto [keptY, allY] = keptOf(frame.y, dy);
        EXPECT_EQ(ratio, double(keptX * keptY) / (allX * allY))
            << frame.x << " x " << frame.y << " by " << dx << ", " << dy;
      }
    }
  }

  const int32_t width = 640, height = 480;
  std::vector<int32_t> shifts = {0, 1, -1, 95, 96, 97, 191, 192, 193, 640, -641, 720, -720};
  for (int32_t dx = 755; dx <= 762; ++dx) shifts.insert(shifts.end(), {dx, -dx});  // 0.9 lies between 758 and 759
  for (const int32_t dx : shifts) {
    for (const int32_t dy : {0, 95, 96, 97, -200, 240, 480}) {  // 720, 240 lies at 0.9 exactly
      for (const double ratio : {0.15, 0.3, 1.0, 1.3}) {
        const tvk_Mvec8Real shift = translationMotion(dx, dy);
        const double distance = double(dx * dx + dy * dy) / (width * width + height * height);
        const bool expected = distance <= 0.9 && std::abs(dx) <= ratio * width && std::abs(dy) <= ratio * height;
        int32_t isNear = -1;
        ASSERT_EQ(
            tvk_Panorama4Util_calcDistance2(&isNear, &shift, &kIdentityMotion, ratio, kSolverRigid, width, height, 70),
            TVK_OK);
        EXPECT_EQ(isNear, expected) << dx << ", " << dy << " within " << ratio;
      }
    }
  }
}

// R = Rz(roll) Rx(pitch) Ry(yaw), written out: a plain array goes into a motion and comes back, and the motion's
// angles are those that made it. Filling a motion's angle fields writes all three and leaves its matrix alone.
TEST(FrameCamera, CarriesRotationsAndAnglesThroughMotionsBothWays) {
  const FrameCamera camera = {640, 480, 70};
  for (const Angles angles : {Angles{0.3, -0.2, 0.1}, Angles{-1.0, 0.4, -0.7}, Angles{0, 0, 0.5}}) {
    SCOPED_TRACE(testing::Message() << angles.yaw << ", " << angles.pitch << ", " << angles.roll);
    const double cy = std::cos(angles.yaw), sy = std::sin(angles.yaw), cp = std::cos(angles.pitch),
                 sp = std::sin(angles.pitch), cr = std::cos(angles.roll), sr = std::sin(angles.roll);
    const double rotation[9] = {cr * cy - sr * sp * sy,
                                -sr * cp,
                                cr * sy + sr * sp * cy,
                                sr * cy + cr * sp * sy,
                                cr * cp,
                                sr * sy - cr * sp * cy,
                                -cp * sy,
                                sp,
                                cp * cy};
    const tvk_Mvec8Real motion = camera.motionOf(toRotation(rotation));
    const tvk_Mvec8Real fromAngles = camera.motionOf(angles);
    for (int32_t entry = 0; entry < 9; ++entry) {  // the same homography, up to its scale
      EXPECT_NEAR(motion.m[entry] / motion.m[8], fromAngles.m[entry] / fromAngles.m[8], 1e-9) << entry;
    }

    double back[9];
    copyRotation(back, camera.rotationOf(motion));
    for (int32_t entry = 0; entry < 9; ++entry) EXPECT_NEAR(back[entry], rotation[entry], 1e-12) << entry;
    const Angles found = camera.anglesOf(motion);
    tvk_Mvec8Real filled = motion;
    std::fill_n(filled.angles, 3, kNaN);
    ASSERT_EQ(camera.fillAngles(filled), TVK_OK);
    for (int32_t entry = 0; entry < 9; ++entry) EXPECT_EQ(filled.m[entry], motion.m[entry]) << entry;
    const double given[] = {angles.yaw, angles.pitch, angles.roll};
    const double foundAngles[] = {found.yaw, found.pitch, found.roll};
    for (int32_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(foundAngles[axis], given[axis], 1e-12) << axis;
      EXPECT_NEAR(filled.angles[axis], given[axis], 1e-12) << axis;
    }
  }
  tvk_Mvec8Real singular = {};
  EXPECT_EQ(camera.fillAngles(singular), TVK_FAILURE);
}

// A motion scaled by s maps the centre of a frame to the same pixel, at depth s. The centre counts as shifted only
// beyond a depth of 1e-16, and as near only beyond 0.1: a depth exactly at either limit does not pass it.
TEST(PanoramaUtil, TheCentreMustLieBeyondEachDepthLimitNotOnIt) {
  constexpr int32_t kWidth = 640, kHeight = 480;
  const double outOfSight = 1e30 / (kWidth * kWidth + kHeight * kHeight);
  const struct {
    double scale, distance;
    bool isNear;
  } cases[] = {{1, 0, true},
               {0.1, 0, false},
               {std::nextafter(0.1, 1.0), 0, true},
               {1e-16, outOfSight, false},
               {std::nextafter(1e-16, 1.0), 0, false},
               {-1, outOfSight, false}};
  for (const auto& [scale, expectedDistance, expectedNear] : cases) {
    SCOPED_TRACE(scale);
    const tvk_Mvec8Real scaled = {{scale, 0, 0, 0, scale, 0, 0, 0, scale}, {}};
    double distance = -1;
    ASSERT_EQ(tvk_Panorama4Util_calcDistance(&distance, &kIdentityMotion, &scaled, kSolverRigid, kWidth, kHeight, 70),
              TVK_OK);
    EXPECT_NEAR(distance, expectedDistance, 1e-20);
    int32_t isNear = -1;
    ASSERT_EQ(
        tvk_Panorama4Util_calcDistance2(&isNear, &kIdentityMotion, &scaled, 0.01, kSolverRigid, kWidth, kHeight, 70),
        TVK_OK);
    EXPECT_EQ(isNear, expectedNear);
  }
}

// A placed image, reduced by `shrink` together with its motion: a shift by (dx, dy) moves a flat image's bounds by
// (-dx, -dy) / shrink, and a turn by `yaw` moves them on the sweep's cylinder by -yaw f / shrink, whose f is that of
// the full image, and keeps them across it.
TEST(PanoramaUtil, BoundsAPlacedImageByItsMotionBroughtToTheShrink) {
  TestHeap heap{1 << 20};
  constexpr int32_t kWidth = 640, kHeight = 480;
  constexpr double kAngleOfView = 70;
  const double focalLength = 400 / std::tan(toRadians(kAngleOfView / 2));
  for (const int32_t shrink : {1, 2, 4, 8}) {
    SCOPED_TRACE(shrink);
    const tvk_Rect area = {0, 0, kWidth / shrink, kHeight / shrink};
    const tvk_Mvec8Real shift = translationMotion(24, -40);
    tvk_Rect boundary = {};
    ASSERT_EQ(tvk_Panorama4Util_calcBoundaryRect(&boundary, &shift, &area, kProjectionPerspective, kWidth, kHeight,
                                                 kAngleOfView, shrink, heap),
              TVK_OK);
    EXPECT_EQ(boundary, (tvk_Rect{-24 / shrink, 40 / shrink, (kWidth - 24) / shrink, (kHeight + 40) / shrink}));

    for (const double yaw : {0.0, 0.3, -0.5}) {
      tvk_Mvec8Real turn = {};
      tvk_Mvec8Real_setRotationAngle(&turn, yaw, 0, 0, kWidth, kHeight, kAngleOfView, false);
      ASSERT_EQ(tvk_Panorama4Util_calcBoundaryRect(&boundary, &turn, &area, kProjectionSweepHorizontal, kWidth, kHeight,
                                                   kAngleOfView, shrink, heap),
                TVK_OK);
      const double f = focalLength / shrink;
      const double reachX = f * std::atan(kWidth / 2.0 / shrink / f),
                   reachY = f * std::atan(kHeight / 2.0 / shrink / f);
      EXPECT_EQ(boundary.left, std::floor(-yaw * f - reachX)) << yaw;
      EXPECT_EQ(boundary.right, std::floor(-yaw * f + reachX)) << yaw;
      EXPECT_EQ(boundary.top, std::floor(-reachY)) << yaw;
      EXPECT_EQ(boundary.bottom, std::floor(reachY)) << yaw;
    }
  }
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

}  // namespace
}  // namespace tvk::test
