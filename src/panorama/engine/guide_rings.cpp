// The rings of the two trackers' guide spheres. Each tracker has a layout for a device held upright (also used upside
// down) and one for a device held sideways, in a dense and a sparse form.
#include <algorithm>

#include "panorama/engine/guide_sphere.h"

namespace tvk {
namespace {

namespace key_image {

constexpr GuideRing kDenseUpright[] = {{-80, 2}, {-60, 6}, {-40, 9}, {-20, 11}, {0, 12},
                                       {20, 11}, {40, 9},  {60, 6},  {80, 2}};
constexpr GuideRing kDenseSideways[] = {{-80, 4}, {-50, 8}, {-25, 14}, {0, 16}, {25, 14}, {50, 8}, {80, 4}};
constexpr GuideRing kSparseUpright[] = {{-90, 1}, {-55, 7}, {-27, 9}, {0, 11}, {27, 9}, {55, 7}, {90, 1}};
constexpr GuideRing kSparseSideways[] = {{-90, 1}, {-62, 6}, {-31, 10}, {0, 14}, {31, 10}, {62, 6}, {90, 1}};

constexpr double rollTolerance(double elevation) {
  constexpr double kAtHorizon = 0.2;
  return kAtHorizon + 2 * elevation;
}

}  // namespace key_image

namespace sensor {

constexpr GuideRing kDenseUpright[] = {{-90, 1}, {-60, 5}, {-40, 9}, {-20, 11}, {0, 12},
                                       {20, 11}, {40, 9},  {60, 5},  {90, 1}};
constexpr GuideRing kDenseSideways[] = {{-90, 1}, {-52, 8}, {-26, 14}, {0, 16}, {26, 14}, {52, 8}, {90, 1}};
constexpr GuideRing kSparseUpright[] = {{-90, 1}, {-57, 6}, {-28, 8}, {0, 9}, {28, 8}, {57, 6}, {90, 1}};
constexpr GuideRing kSparseSideways[] = {{-64, 6}, {-32, 10}, {0, 12}, {32, 10}, {64, 6}};

// Grows with the elevation up to a radian, and then quickly, as near a pole any roll points at the target.
double rollTolerance(double elevation) {
  constexpr double kAtHorizon = 0.2;
  constexpr double kMostBelowSteep = 1.0;
  constexpr double kSteepFrom = 0.3 * kPi;
  if (elevation < kSteepFrom) return std::min(elevation + kAtHorizon, kMostBelowSteep);
  // A parabola in the elevation as a share of a half turn: a radian where it starts, a half turn at the pole.
  constexpr double kSquare = 16.0825, kLinear = -2.158;
  const double share = elevation / kPi;
  return kSquare * share * share + kLinear * share + kAtHorizon;
}

}  // namespace sensor
}  // namespace

constexpr GuideSphereStyle kKeyImageGuideStyle = {
    .dense = {key_image::kDenseUpright, key_image::kDenseSideways},
    .sparse = {key_image::kSparseUpright, key_image::kSparseSideways},
    .rollTolerance = key_image::rollTolerance,
    .followsCompass = true,
    .neighbours = GuideNeighbours::kOfFrame,
};

constexpr GuideSphereStyle kSensorGuideStyle = {
    .dense = {sensor::kDenseUpright, sensor::kDenseSideways},
    .sparse = {sensor::kSparseUpright, sensor::kSparseSideways},
    .rollTolerance = sensor::rollTolerance,
    .followsCompass = false,
    .neighbours = GuideNeighbours::kOfTarget,
};

}  // namespace tvk
