#include "panorama/projection/projector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "panorama/projection/cylindrical.h"
#include "support/random.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr double kAngleOfView = 70.0;
const double kFocalLength = 400 / std::tan(toRadians(kAngleOfView / 2));

tvk_Mvec8Real rotation(double yaw, double pitch, double roll) {
  tvk_Mvec8Real motion = {};
  tvk_Mvec8Real_setRotationAngle(&motion, yaw, pitch, roll, kWidth, kHeight, kAngleOfView, false);
  return motion;
}

double distance(const tvk_PointReal& a, const tvk_PointReal& b) { return std::hypot(a.x - b.x, a.y - b.y); }
tvk_Point toQ15(const tvk_PointReal& point) {
  return {roundToInt32(point.x * kQ15One), roundToInt32(point.y * kQ15One)};
}
tvk_PointReal toPixels(const tvk_Point& point) { return {point.x / 32768.0, point.y / 32768.0}; }

struct TestProjector : tvk_Panorama4Projector {
  explicit TestProjector(tvk_Environment* environment) { tvk_construct_Panorama4Projector(this, environment); }
  ~TestProjector() { tvk_destruct_Panorama4Projector(this); }

  tvk_Result init(int32_t projectionType, const tvk_Mvec8Real& motion = kIdentityMotion) {
    const tvk_Result result = tvk_Panorama4Projector_init(this, projectionType, kWidth, kHeight, kAngleOfView);
    return result ? result : tvk_Panorama4Projector_setMvec(this, &motion);
  }
  tvk_Point trans(tvk_Point point) const {
    EXPECT_EQ(tvk_Panorama4Projector_transF32(this, &point.x, &point.y, point.x, point.y), TVK_OK);
    return point;
  }
  tvk_Point invTrans(tvk_Point point) const {
    EXPECT_EQ(tvk_Panorama4Projector_invTransF32(this, &point.x, &point.y, point.x, point.y), TVK_OK);
    return point;
  }
  tvk_PointReal trans(tvk_PointReal point) const {
    EXPECT_EQ(tvk_Panorama4Projector_transReal(this, &point.x, &point.y, point.x, point.y), TVK_OK);
    return point;
  }
  tvk_PointReal invTrans(tvk_PointReal point) const {
    EXPECT_EQ(tvk_Panorama4Projector_invTransReal(this, &point.x, &point.y, point.x, point.y), TVK_OK);
    return point;
  }
};

// The textbook forms: where a ray is shown, in units of the focal length.
using ClosedForm = std::function<tvk_PointReal(double x, double y, double z)>;

tvk_PointReal cylinder(double x, double y, double z) { return {std::atan2(x, z), std::atan2(y, std::hypot(x, z))}; }
tvk_PointReal mercator(double x, double y, double z) { return {std::atan2(x, z), std::asinh(y / std::hypot(x, z))}; }
tvk_PointReal fisheye(double x, double y, double z) {
  const double scale = std::atan2(std::hypot(x, y), z) / std::hypot(x, y);
  return {x * scale, y * scale};
}
ClosedForm vertical(const ClosedForm& form) {
  return [form](double x, double y, double z) { return tvk_PointReal{form(y, x, z).y, form(y, x, z).x}; };
}

class Projector : public testing::Test {
 protected:
  TestHeap heap{1 << 20};
  TestProjector projector{heap}, other{heap};
};

TEST_F(Projector, AgreesWithTheClosedForms) {
  const struct {
    std::vector<int32_t> types;
    ClosedForm form;
    double forwardTolerance, inverseTolerance;  // pixels
  } cases[] = {
      {{kProjectionCylindrical, kProjectionSweepHorizontal, kProjectionPostview}, cylinder, 1e-3, 1e-3},
      {{kProjectionCylindricalVertical, kProjectionSweepVertical}, vertical(cylinder), 1e-3, 1e-3},
      {{kProjectionMercator, kProjectionMiller, kProjectionMollweide, kProjectionEquirectangular}, mercator, 1.6, 2.0},
      {{kProjectionMercatorVertical}, vertical(mercator), 1.6, 2.0},
      {{kProjectionFisheye}, fisheye, 3.3, 3.3},
  };
  Random random;
  for (const auto& [types, form, forwardTolerance, inverseTolerance] : cases) {
    for (const int32_t type : types) {
      for (const double turn : {0.0, 0.3}) {
        ASSERT_EQ(projector.init(type, rotation(turn, -turn / 2, turn / 3)), TVK_OK);
        double back[9];
        rotationFromAngles(back, true, turn, -turn / 2, turn / 3);
        double forward = 0, backward = 0;
        for (int32_t i = 0; i < 1000; ++i) {
          const tvk_PointReal source = {random.real(0, kWidth), random.real(0, kHeight)};
          const auto ray = [&](int32_t row) {
            return back[row] * (source.x - kWidth / 2) + back[row + 1] * (source.y - kHeight / 2) +
                   back[row + 2] * kFocalLength;
          };
          const tvk_PointReal angles = form(ray(0), ray(3), ray(6));
          const tvk_PointReal panorama = {angles.x * kFocalLength, angles.y * kFocalLength};
          forward = std::max({distance(projector.trans(panorama), source),
                              distance(toPixels(projector.trans(toQ15(panorama))), source), forward});
          backward = std::max({distance(projector.invTrans(source), panorama),
                               distance(toPixels(projector.invTrans(toQ15(source))), panorama), backward});
        }
        EXPECT_LT(forward, forwardTolerance) << type << " " << turn;
        EXPECT_LT(backward, inverseTolerance) << type << " " << turn;
      }
    }
  }
}

TEST_F(Projector, ReachesBehindTheReferenceCamera) {
  const tvk_PointReal centre = {kWidth / 2, kHeight / 2};
  for (const int32_t type : {kProjectionCylindrical, kProjectionMercator, kProjectionFisheye}) {
    for (const double yaw : {-2.5, 2.5}) {
      ASSERT_EQ(projector.init(type, rotation(yaw, 0, 0)), TVK_OK);
      const tvk_PointReal expected = {-yaw * kFocalLength, 0};
      EXPECT_LT(distance(projector.invTrans(centre), expected), 2.0) << type;
      EXPECT_LT(distance(projector.trans(expected), centre), 2.0) << type;

      const tvk_Point opposite = projector.trans(tvk_Point{0, 0});
      EXPECT_EQ(opposite, (tvk_Point{kNoMapping, kNoMapping}));
      EXPECT_TRUE(hasNoMapping(opposite.x, opposite.y));
      const double real = projector.trans(tvk_PointReal{0, 0}).x;
      EXPECT_TRUE(type == kProjectionCylindrical ? isNaN(real) : real == -32768.0);
    }
  }
}

TEST_F(Projector, ShowsNoGhostsFarOffAxis) {
  for (const int32_t type : {kProjectionMercator, kProjectionFisheye}) {
    ASSERT_EQ(projector.init(type), TVK_OK);
    for (double angle = 0.6; angle < 1.31; angle += 0.01) {
      const double source = kWidth / 2 + kFocalLength * std::tan(angle);
      EXPECT_NEAR(projector.trans(tvk_PointReal{angle * kFocalLength, 0}).x, source, source / 50) << type;
    }
    for (double offset = 400; offset < 60000; offset *= 1.1) {
      const double panorama = projector.invTrans(tvk_PointReal{kWidth / 2 + offset, kHeight / 2}).x;
      EXPECT_NEAR(panorama, kFocalLength * std::atan(offset / kFocalLength), 3.0) << type;
    }
  }
}

TEST_F(Projector, MercatorSaturatesAtThePoles) {
  for (const double sign : {-1, 1}) {
    ASSERT_EQ(projector.init(kProjectionMercator, rotation(0, sign * kHalfPi, 0)), TVK_OK);
    const tvk_PointReal centre = {kWidth / 2, kHeight / 2};
    EXPECT_GT(sign * projector.invTrans(centre).y, 10 * kFocalLength);
    EXPECT_LT(sign * projector.invTrans(centre).y, 12 * kFocalLength);
    EXPECT_LT(distance(projector.trans(tvk_PointReal{0, sign * 60000}), centre), 1.0);
  }
}

TEST_F(Projector, ConicalFollowsItsTwoFormulas) {
  ASSERT_EQ(projector.init(kProjectionConical), TVK_OK);
  const double latitude = std::hypot(400, 100) / kFocalLength / 2,
               longitude = std::atan2(latitude, 400 / kFocalLength / 4);
  const tvk_PointReal source = {kWidth / 2 + kFocalLength * std::tan(longitude),
                                kHeight / 2 + kFocalLength * std::tan(latitude) / std::cos(longitude)};
  EXPECT_LT(distance(projector.trans(tvk_PointReal{400, 100}), source), 3.0);

  for (const double y : {200.0, -400.0}) {
    const double radius = kFocalLength * std::atan2(kFocalLength, y), bearing = std::atan2(100, kFocalLength);
    const tvk_PointReal found = projector.invTrans(tvk_PointReal{kWidth / 2 + 100, kHeight / 2 + y});
    EXPECT_LT(distance(found, {radius * std::cos(bearing), radius * std::sin(bearing)}), 3.0) << y;
  }
}

TEST_F(Projector, PerspectiveFollowsEachNewMotion) {
  ASSERT_EQ(projector.init(kProjectionPerspective), TVK_OK);
  for (const double shift : {10.5, -3.0}) {
    const tvk_Mvec8Real motion = translationMotion(shift, 2);
    tvk_Panorama4Projector_setMvec(&projector, &motion);
    EXPECT_EQ(projector.trans(tvk_Point{0, 0}), toQ15({shift, 2}));
    EXPECT_EQ(projector.invTrans(tvk_Point{0, 0}), toQ15({-shift, -2}));
    EXPECT_EQ(distance(projector.invTrans(projector.trans(tvk_PointReal{5, 6})), {5, 6}), 0.0);
  }

  ASSERT_EQ(projector.init(kProjectionPerspective, translationMotion(0, 70000)), TVK_OK);
  tvk_Point point = projector.trans(tvk_Point{0, 0});
  EXPECT_TRUE(hasNoMapping(point.x, point.y));

  ASSERT_EQ(projector.init(kProjectionPerspective, {}), TVK_OK);
  EXPECT_EQ(tvk_Panorama4Projector_invTransF32(&projector, &point.x, &point.y, 1, 2), TVK_FAILURE);
  EXPECT_EQ(projector.invTrans(point), (tvk_Point{1, 2}));
}

TEST_F(Projector, BoundsIncludeTheFarEdgesAndTheBulgeBetweenCorners) {
  tvk_Rect bounds;
  const tvk_Rect image = {0, 0, kWidth, kHeight};
  ASSERT_EQ(projector.init(kProjectionPerspective, translationMotion(0.5, -7)), TVK_OK);
  EXPECT_EQ(tvk_Panorama4Projector_getBoundingRect(&projector, &bounds, &image, 0), TVK_BAD_ARGUMENT);
  ASSERT_EQ(tvk_Panorama4Projector_getBoundingRect(&projector, &bounds, &image, 77), TVK_OK);
  EXPECT_EQ(bounds, (tvk_Rect{-1, 7, kWidth - 1, kHeight + 7}));

  ASSERT_EQ(projector.init(kProjectionCylindrical), TVK_OK);
  ASSERT_EQ(tvk_Panorama4Projector_getBoundingRect(&projector, &bounds, &image, 32), TVK_OK);
  const auto reach = [](double pixels) { return int32_t(kFocalLength * std::atan(pixels / kFocalLength)); };
  EXPECT_EQ(bounds, (tvk_Rect{-reach(320) - 1, -reach(240) - 1, reach(320), reach(240)}));
}

TEST_F(Projector, CopiesAndMeshesMapLikeTheProjectorItself) {
  tvk_Panorama4WarpMesh mesh;
  tvk_construct_Panorama4WarpMesh(&mesh, heap);
  const tvk_Rect area = {0, 0, 2000, 64};
  tvk_Panorama4WarpMesh_init(&mesh, &area, 32);
  for (int32_t type = kProjectionPerspective; type <= kProjectionPostview; ++type) {
    SCOPED_TRACE(type);
    ASSERT_EQ(projector.init(type, rotation(0.4, 0.1, 0.05)), TVK_OK);
    ASSERT_EQ(tvk_Panorama4Projector_copy(&projector, &projector), TVK_OK);
    ASSERT_EQ(tvk_Panorama4Projector_copy(&other, &projector), TVK_OK);
    const tvk_Point expected = projector.trans(toQ15({64, 32}));
    EXPECT_EQ(other.trans(toQ15({64, 32})), expected);

    const bool hasMesh = type == kProjectionPerspective || type == kProjectionCylindrical ||
                         type == kProjectionCylindricalVertical || type >= kProjectionSweepHorizontal;
    ASSERT_EQ(tvk_Panorama4Projector_setTransWarpMesh(&other, &mesh, 6), hasMesh ? TVK_OK : TVK_UNSUPPORTED);
    if (!hasMesh) continue;
    EXPECT_EQ(lookUp(mesh, 64, 32), (tvk_Point{roundToInt32(expected.x / 512.0), roundToInt32(expected.y / 512.0)}));
    EXPECT_FALSE(lookUp(mesh, 1800, 0));
  }
  tvk_destruct_Panorama4WarpMesh(&mesh);
}

TEST_F(Projector, RefusesUnknownTypesAndCamerasWithoutExtent) {
  const struct {
    int32_t type, width, height;
    double angleOfView;
  } cases[] = {{13, 640, 480, 70},
               {-1, 640, 480, 70},
               {kProjectionCylindrical, 0, 0, 70},
               {kProjectionMercator, 640, 480, 0},
               {kProjectionFisheye, 640, 480, 0.01},
               {kProjectionConical, 640, 480, kNaN},
               {kProjectionPostview, 65536, 0, 70}};
  for (const auto& [type, width, height, angleOfView] : cases) {
    ASSERT_EQ(projector.init(kProjectionPerspective), TVK_OK);
    EXPECT_EQ(tvk_Panorama4Projector_init(&projector, type, width, height, angleOfView), TVK_BAD_ARGUMENT);
    EXPECT_EQ(tvk_Panorama4Projector_setMvec(&projector, &kIdentityMotion), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Projector_copy(&other, &projector), TVK_BAD_STATE);
  }
}

// For the sanitizers.
TEST_F(Projector, SurvivesExtremeCamerasMotionsAndPoints) {
  const tvk_Mvec8Real motions[] = {kIdentityMotion, rotation(3, 1.5, 1), {{1e9, 0, 0, 0, -1e9, 0, 1e5, 0, 1e-9}, {}}};
  for (int32_t type = kProjectionMercator; type <= kProjectionConical; ++type) {
    for (const auto& [size, angleOfView] : {std::pair{1, 179.999}, {46000, 0.06}, {1, 0.06}, {46000, 179.999}}) {
      ASSERT_EQ(tvk_Panorama4Projector_init(&projector, type, size, size, angleOfView), TVK_OK);
      for (const tvk_Mvec8Real& motion : motions) {
        tvk_Panorama4Projector_setMvec(&projector, &motion);
        for (const int32_t x : {INT32_MIN, 0, INT32_MAX}) {
          for (const int32_t y : {INT32_MIN, -1, INT32_MAX})
            projector.invTrans(projector.trans(tvk_Point{x, y})), projector.invTrans(tvk_Point{x, y});
        }
      }
    }
  }
}

TEST_F(Projector, CylindricalConversionsAgreeWithTheFocalLength) {
  ASSERT_EQ(projector.init(kProjectionCylindrical), TVK_OK);
  const auto* base = static_cast<const tvk_Panorama4ProjectorCylindrical*>(projector.variant);
  const struct {
    decltype(&tvk_Panorama4ProjectorCylindrical_dstCoord2Rad) toAngles, toPosition;
    tvk_PointReal origin;
    double tolerance;  // pixels
  } cases[] = {
      {tvk_Panorama4ProjectorCylindrical_dstCoord2Rad, tvk_Panorama4ProjectorCylindrical_rad2DstCoord, {0, 0}, 1.5},
      {tvk_Panorama4ProjectorCylindrical_srcCoord2Rad, tvk_Panorama4ProjectorCylindrical_rad2SrcCoord, {320, 240}, 1.5},
      {tvk_Panorama4ProjectorCylindrical_dstCoord2RadReal,
       tvk_Panorama4ProjectorCylindrical_rad2DstCoordReal,
       {0, 0},
       0.03},
      {tvk_Panorama4ProjectorCylindrical_srcCoord2RadReal,
       tvk_Panorama4ProjectorCylindrical_rad2SrcCoordReal,
       {320, 240},
       0.03},
  };
  for (const auto& [toAngles, toPosition, origin, tolerance] : cases) {
    for (const tvk_PointReal angles : {tvk_PointReal{0.25, -0.5}, {-3, 1}}) {
      const tvk_PointReal position = {origin.x + angles.x * kFocalLength, origin.y + angles.y * kFocalLength};
      tvk_Point found;
      toAngles(base, &found.x, &found.y, toQ15(position).x, toQ15(position).y);
      EXPECT_LT(distance(toPixels(found), angles) * kFocalLength, tolerance);
      toPosition(base, &found.x, &found.y, toQ15(angles).x, toQ15(angles).y);
      EXPECT_LT(distance(toPixels(found), position), tolerance);
    }
  }
}

TEST_F(Projector, ReportsEveryFailedAllocation) {
  expectEveryFailureReported(
      [](tvk_Environment* env) {
        TestProjector first(env), second(env);
        const tvk_Result result = first.init(kProjectionMercator);
        return result ? result : tvk_Panorama4Projector_copy(&second, &first);
      },
      1 << 16);
}

}  // namespace
}  // namespace tvk::test
