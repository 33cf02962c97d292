// The joint solve of the refiner: every image's rotation from the device rotations and the pairs at once.
//
// Each piece of evidence becomes a grid of point correspondences between two images, weighted by how much it is
// trusted: a measured pair most, a neighbour's device rotation a little, and the device rotation of an image that no
// pair joins to the rest enough to hold it in place. Images high above or below the horizon weigh less, as their
// device rotations turn about the vertical more wildly.
#include "foundation/math/raw_double.h"
#include "panorama/engine/refiner_internal.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

constexpr double kSearchTolerance = 0.001;  // radians; the solves of the angle-of-view search need no more
constexpr double kBaseWeight = 1e6;
constexpr double kMinElevationFactor = 0.001;
constexpr double kMeasuredPairFactor = 10;
constexpr double kNeighbourPriorFactor = 1e-5;
constexpr double kMissingNeighbourFactor = 0.1;
constexpr double kMissingPairFactor = 1e-5;
constexpr double kUnconfirmedNeighbourFactor = 0.1;
constexpr double kUnconfirmedPairFactor = 1e-5;
constexpr double kAnchorOverlap = 0.1;  // an image that no pair joins is held by every image it overlaps this much
constexpr double kPriorOverlap = 0.3;
constexpr double kLevelPitch = 0.1;  // radians: near the horizon the pitch is held, above it the roll

// The grid: 5 x 5 points a sixth of the frame to either side of the middle of what the two images share.
constexpr int32_t kGridSide = 5;
constexpr double kGridReach = 1.0 / 6;
constexpr double kGridStep = 1.0 / 13;

struct Constraint {
  int32_t from;
  int32_t to;
  tvk_Mvec8Real motion;  // from image `from` into image `to`
  double weight;
};

template <typename Visit>
void forEachGridPoint(const tvk_Panorama4Engine2& refiner, const tvk_Mvec8Real& motion, Visit visit) {
  const double width = refiner.width;
  const double height = refiner.height;
  const tvk_PointReal centre = {width / 2, height / 2};
  const tvk_PointReal otherCentre = mapPoint(inverse(motion), centre.x, centre.y);
  const tvk_PointReal middle = {(centre.x + otherCentre.x) / 2, (centre.y + otherCentre.y) / 2};
  for (int32_t row = 0; row < kGridSide; ++row) {
    for (int32_t column = 0; column < kGridSide; ++column) {
      const tvk_PointReal point = {middle.x + width * (column * kGridStep - kGridReach),
                                   middle.y + height * (row * kGridStep - kGridReach)};
      visit(point, mapPoint(motion, point.x, point.y));
    }
  }
}

double elevationFactor(double elevation, bool bothPoles) {
  const double factor = 1 - 2 * (bothPoles ? absolute(elevation) : elevation) / kPi;
  return factor > kMinElevationFactor ? factor : kMinElevationFactor;
}

class SystemBuilder {
 public:
  SystemBuilder(const tvk_Panorama4Engine2& refiner, const SystemInputs& inputs, int32_t imageCount)
      : refiner_(refiner),
        inputs_(inputs),
        images_(imagesOf(refiner).first(imageCount)),
        pairs_(pairsOf(refiner)),
        solveCamera_{refiner.width, refiner.height, inputs.angleOfView},
        priorCamera_{refiner.width, refiner.height, inputs.priorAngleOfView},
        levelled_(priorCamera_.motionOf(refiner.referenceRotation)),
        bothPoles_(inputs.bothPoles),
        degrees_(refiner.env, imageCount, 0),
        sensorPriors_(refiner.env, imageCount) {
    if (!degrees_ || !sensorPriors_) return;
    for (int32_t image = 0; image < imageCount; ++image) sensorPriors_[image] = sensorPrior(image);
    for (const tvk_Panorama4Engine2Pair& pair : pairs_) {
      if (!inside(pair)) continue;
      ++degrees_[pair.newer];
      ++degrees_[pair.older];
    }
  }

  // Out of memory otherwise.
  explicit operator bool() const { return degrees_ && sensorPriors_; }

  // Where the solve starts each image: from the last solve if there is one, else from the device rotations. Both map
  // the levelled world into the image.
  tvk_Mvec8Real startOf(int32_t image) const {
    const auto last = elements<tvk_Mvec8Real>(refiner_.lastSolveMotions);
    if (std::ssize(last) == std::ssize(images_)) {
      const FrameCamera lastCamera = {refiner_.width, refiner_.height, refiner_.lastSolveAngleOfView};
      return normalized(product(solveCamera_.motionOf(lastCamera.rotationOf(last[image])), levelled_));
    }
    return sensorPriors_[image];
  }

  // The angles that the solve holds where it starts them.
  std::array<bool, 3> fixesOf(int32_t image, const tvk_Mvec8Real& start) const {
    const double pitch = cameraOf(refiner_).anglesOf(start).pitch;
    std::array<bool, 3> fixed = {};
    if (image > 0 && absolute(pitch) < kLevelPitch) {
      fixed[kPitch] = true;
    } else {
      fixed[kRoll] = bothPoles_ || pitch > kLevelPitch;
    }
    if (inputs_.invertFixes) fixed = {!fixed[kYaw], !fixed[kPitch], false};
    return fixed;
  }

  // Calls visit(constraint) for each constraint, in a fixed order.
  template <typename Visit>
  void forEachConstraint(Visit visit) const {
    const int32_t count = static_cast<int32_t>(images_.size());
    for (int32_t i = 0; i < count; ++i) {
      // The device's motion between the images, not one from where the last solve left image i: every trial angle
      // of view must be judged by the same constraints.
      const tvk_Mvec8Real placedInverse = inverse(sensorPriors_[i]);
      for (int32_t j = i + 1; j < count; ++j) {
        const tvk_Mvec8Real relative = normalized(product(sensorPriors_[j], placedInverse));
        const double overlap = solveCamera_.overlap(relative);
        const double weight = baseWeight(i, j);
        if (!inputs_.joined[i] && overlap > kAnchorOverlap) visit(Constraint{i, j, relative, weight});
        if (overlap < kPriorOverlap) continue;
        const bool neighbour = j == i + 1;
        if (neighbour) visit(Constraint{i, j, relative, weight * kNeighbourPriorFactor});
        if (!hasPair(i, j)) {
          visit(Constraint{i, j, relative, weight * (neighbour ? kMissingNeighbourFactor : kMissingPairFactor)});
        }
      }
    }
    forEachPairConstraint(visit);
  }

 private:
  // The device rotation from the levelled world into the image, at the angle of view of the solve. The device motions
  // were made at the prior angle of view.
  tvk_Mvec8Real sensorPrior(int32_t image) const {
    const tvk_Mvec8Real fromFirst = product(sensorMotion(images_[image]), inverse(sensorMotion(images_[0])));
    return normalized(product(solveCamera_.motionOf(priorCamera_.rotationOf(fromFirst)), levelled_));
  }

  double baseWeight(int32_t a, int32_t b) const {
    const double factor =
        std::max(elevationFactor(images_[a].elevation, bothPoles_), elevationFactor(images_[b].elevation, bothPoles_));
    return square(square(factor)) * kBaseWeight;
  }

  bool inside(int32_t image) const { return image >= 0 && image < std::ssize(images_); }
  bool inside(const tvk_Panorama4Engine2Pair& pair) const { return inside(pair.newer) && inside(pair.older); }

  bool hasPair(int32_t a, int32_t b) const {
    return std::any_of(pairs_.begin(), pairs_.end(), [&](const tvk_Panorama4Engine2Pair& pair) {
      return std::minmax(pair.newer, pair.older) == std::minmax(a, b);
    });
  }

  // Each pair weighs less the more pairs its images have, so that a well-connected image does not outweigh the rest.
  template <typename Visit>
  void forEachPairConstraint(Visit visit) const {
    for (const tvk_Panorama4Engine2Pair& pair : pairs_) {
      if (!inside(pair)) continue;
      const bool neighbours = absolute(pair.newer - pair.older) == 1;
      const double factor = pair.source == kPairMeasured ? kMeasuredPairFactor
                            : neighbours                 ? kUnconfirmedNeighbourFactor
                                                         : kUnconfirmedPairFactor;
      const double weight = baseWeight(pair.newer, pair.older) * factor /
                            (static_cast<double>(degrees_[pair.newer]) * degrees_[pair.older]);
      visit(Constraint{pair.newer, pair.older, pair.motion, weight});
    }
  }

  const tvk_Panorama4Engine2& refiner_;
  const SystemInputs& inputs_;
  std::span<const tvk_Panorama4Engine2Image> images_;
  std::span<const tvk_Panorama4Engine2Pair> pairs_;
  FrameCamera solveCamera_;
  FrameCamera priorCamera_;
  tvk_Mvec8Real levelled_;  // from the levelled world into image 0, at the prior angle of view
  bool bothPoles_;
  Scratch<int32_t> degrees_;  // the pairs that name each image
  Scratch<tvk_Mvec8Real> sensorPriors_;
};

}  // namespace

tvk_Result tvk::fillSystem(const tvk_Panorama4Engine2& refiner, tvk_MILsm& aligner, const SystemInputs& inputs) {
  tvk_MILsm8R* solver = rotationSolver(&aligner);
  if (!solver || std::ssize(inputs.joined) < aligner.imageNum) return TVK_BAD_STATE;
  solver->useBaseRotation = true;
  const SystemBuilder builder(refiner, inputs, aligner.imageNum);
  if (!builder) return TVK_OUT_OF_MEMORY;

  tvk_Result result = TVK_OK;
  for (int32_t image = 0; image < aligner.imageNum; ++image) {
    const tvk_Mvec8Real start = builder.startOf(image);
    result |= tvk_MILsm_setInitialMvecReal(&aligner, &start, image);
    const std::array<bool, 3> fixed = builder.fixesOf(image, start);
    for (int32_t angle = kYaw; angle <= kRoll; ++angle) fixAngle(&aligner, image, angle, fixed[angle]);
  }
  builder.forEachConstraint([&](const Constraint& constraint) {
    forEachGridPoint(refiner, constraint.motion, [&](tvk_PointReal from, tvk_PointReal to) {
      result |=
          tvk_MILsm_addReal(&aligner, constraint.from, from.x, from.y, constraint.to, to.x, to.y, constraint.weight);
    });
  });
  return result;
}

tvk_Result tvk::measureSystem(const tvk_Panorama4Engine2& refiner, const tvk_MILsm& aligner, const SystemInputs& inputs,
                              double& residual) {
  residual = 0;
  if (std::ssize(inputs.joined) < aligner.imageNum) return TVK_BAD_STATE;
  Scratch<tvk_Mvec8Real> solved(refiner.env, aligner.imageNum);
  if (!solved) return TVK_OUT_OF_MEMORY;
  tvk_Result result = TVK_OK;
  for (int32_t image = 0; image < aligner.imageNum; ++image) {
    result |= tvk_MILsm_outputMvecReal(&aligner, &solved[image], image);
  }

  const SystemBuilder builder(refiner, inputs, aligner.imageNum);
  if (!builder) return TVK_OUT_OF_MEMORY;
  builder.forEachConstraint([&](const Constraint& constraint) {
    const tvk_Mvec8Real found = product(solved[constraint.to], inverse(solved[constraint.from]));
    double error = 0;
    forEachGridPoint(refiner, constraint.motion, [&](tvk_PointReal from, tvk_PointReal to) {
      const tvk_PointReal mapped = mapPoint(found, from.x, from.y);
      error += square(to.x - mapped.x) + square(to.y - mapped.y);
    });
    residual += constraint.weight * error;
  });
  return result;
}

tvk_Result tvk::solveSystem(const tvk_Panorama4Engine2& refiner, tvk_MILsm& aligner, const SystemInputs& inputs) {
  tvk_Result result = tvk_MILsm_setCameraParam(&aligner, refiner.width, refiner.height, inputs.angleOfView);
  result |= fillSystem(refiner, aligner, inputs);
  return result | tvk_MILsm_solve(&aligner);
}

tvk_Result tvk::copySolution(const tvk_MILsm& aligner, tvk_ArrayList& motions) {
  tvk_ArrayList_clear(&motions);
  if (const tvk_Result grown = tvk_ArrayList_resize(&motions, aligner.imageNum)) return grown;
  tvk_Result result = TVK_OK;
  const auto solved = elements<tvk_Mvec8Real>(motions);
  for (int32_t image = 0; image < aligner.imageNum; ++image) {
    result |= tvk_MILsm_outputMvecReal(&aligner, &solved[image], image);
  }
  return result;
}

tvk_Result tvk::solveAtAngleOfView(tvk_Panorama4Engine2& refiner, const SystemInputs& inputs, double& residual) {
  residual = 0;
  ScopedAligner aligner(refiner.env);
  if (const tvk_Result result = tvk_MILsm_init(&aligner, kSolverRotation, refiner.images.count)) return result;
  rotationSolver(&aligner)->tolerance = kSearchTolerance;
  tvk_Result result = solveSystem(refiner, aligner, inputs);
  result |= measureSystem(refiner, aligner, inputs, residual);
  result |= copySolution(aligner, refiner.lastSolveMotions);
  refiner.lastSolveAngleOfView = inputs.angleOfView;
  return result;
}
