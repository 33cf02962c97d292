/*
 * Finds the rotation of each image by repeated linearised least squares. Each add turns a
 * correspondence into two camera rays and folds them into the solver's moments, so a solve no
 * longer needs the points. A step computes the rotations from the current angles, builds normal
 * equations from them and the moments, and adds the solution to the angles, which stay in the
 * solver as the start of the next solve. The camera and the base rotation go into the moments at
 * the time of an add, so both have to be set before it.
 */
#include "alignment/rotation_solver.h"

#include <algorithm>
#include <functional>

#include "alignment/rotation_model.h"
#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

constexpr double kDefaultTolerance = 1e-12;
// Just passes the pivot test, so that an image without correspondences keeps its angles and stops nothing.
constexpr double kDamping = kRotationFactorisation.smallestPivot;
// Stands both in the matrix and on the right side. The constraint reads 0.5 * step = 0, so another
// nonzero value would only rescale the multipliers.
constexpr double kConstraintWeight = 0.5;

struct Model : RotationArrays<tvk_MILsm8R> {
  // baseRotation belongs to the inverse of baseMvec, so the two are reset together; the identity
  // is its own inverse.
  static void resetBase(tvk_MILsm8R& solver) {
    solver.baseMvec = kIdentityMotion;
    std::copy_n(kIdentityMotion.m, 9, solver.baseRotation);
  }

  static void setDefaults(tvk_MILsm8R& solver) {
    solver.tolerance = kDefaultTolerance;
    resetBase(solver);
  }

  // Also runs inside init and changeImageNum, through makeArrays. An init or a clear therefore
  // drops the base, and the initial motion of image 0 has to be set again; changeImageNum gets it
  // back from carryOver.
  static void clear(tvk_MILsm8R& solver) {
    RotationArrays::clear(solver);
    resetBase(solver);
  }

  static void carryOver(tvk_MILsm8R& dst, const tvk_MILsm8R& src) {
    RotationArrays::carryOver(dst, src);
    dst.baseMvec = src.baseMvec;
    std::copy_n(src.baseRotation, 9, dst.baseRotation);
  }
};
using Cycle = LifeCycle<tvk_MILsm8R, Model>;

struct RealArithmetic {
  using Number = double;
  static constexpr double kScaleOfFactor = 1.0;
  static double product(double a, double b) { return a * b; }
  static double doubledProduct(double a, double b) { return 2 * a * b; }
};

// Hands back the moments themselves, not a copy. Adding and building both use it, so the two agree
// on the form of the sums.
constexpr auto kAsStored = [](auto& moments) -> auto& { return moments; };

// Ry(a0) Rx(a1) Rz(a2)
RotationFrame<double> frameOf(const double* angles) {
  const double c0 = tvk_RawDouble_cos(angles[kYaw]), s0 = tvk_RawDouble_sin(angles[kYaw]);
  const double c1 = tvk_RawDouble_cos(angles[kPitch]), s1 = tvk_RawDouble_sin(angles[kPitch]);
  const double c2 = tvk_RawDouble_cos(angles[kRoll]), s2 = tvk_RawDouble_sin(angles[kRoll]);
  const Matrix3<double> r = {c0 * c2 + s0 * s1 * s2,
                             -c0 * s2 + s0 * s1 * c2,
                             s0 * c1,  //
                             c1 * s2,
                             c1 * c2,
                             -s1,  //
                             -s0 * c2 + c0 * s1 * s2,
                             s0 * s2 + c0 * s1 * c2,
                             c0 * c1};
  // The derivatives reuse entries of r. A turn by a0 mixes only the first and last rows: the
  // derivative of row 0 is row 2, that of row 2 is minus row 0, and the middle row does not depend
  // on a0.
  const Matrix3<double> byYaw = {r[6], r[7], r[8], 0, 0, 0, -r[0], -r[1], -r[2]};
  const Matrix3<double> byPitch = {s0 * r[3], s0 * r[4], s0 * r[5],  //
                                   -s1 * s2,  -s1 * c2,  -c1,        //
                                   c0 * r[3], c0 * r[4], c0 * r[5]};
  // A turn by a2 does the same to the first two columns: column 0 becomes column 1, column 1
  // becomes minus column 0, and the last is constant.
  const Matrix3<double> byRoll = {r[1], -r[0], 0, r[4], -r[3], 0, r[7], -r[6], 0};
  return {r, {byYaw, byPitch, byRoll}};
}

// The working storage of one solve. Behind the angles, its system has a Lagrange multiplier for each fixed one.
class Iteration {
 public:
  // Three images with two flags set give 6 angles and 2 multipliers, a system of 8 rows. Any
  // nonzero flag fixes its angle, hence the count of zeros. The flags of image 0 are skipped, so
  // that isFixed_ runs parallel to the angles.
  explicit Iteration(tvk_MILsm8R& solver)
      : solver_(solver),
        angleCount_(firstAngleOf(solver.imageNum)),
        isFixed_(solver.fixFlags + kAnglesPerImage),
        fixedCount_(angleCount_ - static_cast<int32_t>(std::count(isFixed_, isFixed_ + angleCount_, 0))),
        equations_(solver.env, angleCount_ + fixedCount_),
        frames_(solver.env, solver.imageNum - 1),
        multipliers_(solver.env, fixedCount_, 1.0) {}

  explicit operator bool() const { return equations_ && frames_ && multipliers_; }

  // If the equations cannot be solved, this returns before update, so the angles keep the values
  // of the last whole step. A step above the tolerance is still applied, and its
  // kSolveNotConverged makes iterate call again.
  SolveOutcome step() {
    for (int32_t image = 1; image < solver_.imageNum; ++image) {
      frames_[image - 1] = frameOf(solver_.angles + firstAngleOf(image));
    }
    equations_.clear();
    RotationEquations<RealArithmetic>::build(equations_, solver_, frames_.data(), kAsStored);
    // Three rows mean two images and no fixed angle. One fixed angle already makes it four, which
    // takes the general way.
    const SolveOutcome outcome = equations_.size() == kAnglesPerImage ? equations_.solve3x3() : solveConstrained();
    if (outcome != kSolveSucceeded) return outcome;
    return update() ? kSolveSucceeded : kSolveNotConverged;
  }

 private:
  SolveOutcome solveConstrained() {
    for (int32_t row = 0; row < equations_.size(); ++row) equations_.at(row, row) += kDamping;
    for (int32_t angle = 0, constraint = 0; angle < angleCount_; ++angle) {
      if (!isFixed_[angle]) continue;
      // Only the entry above the diagonal is written, as for the rest of the symmetric matrix. The
      // constraint's own right side stays zero, which asks for a step of zero.
      equations_.at(angle, angleCount_ + constraint) = kConstraintWeight;
      // The unknown is the change of the multiplier, so its present value moves to the right side.
      equations_.rightSide(angle) -= kConstraintWeight * multipliers_[constraint++];
    }
    return equations_.solve(kRotationFactorisation);
  }

  // Says whether the step was within the tolerance.
  bool update() {
    const std::span<const double> change = equations_.solution();
    bool converged = true;
    for (int32_t angle = 0; angle < angleCount_; ++angle) {
      // The step of a fixed angle is nothing but rounding error, which a tiny pivot can make large.
      if (isFixed_[angle]) continue;
      solver_.angles[angle] += change[angle];
      converged &= absolute(change[angle]) / std::max(1.0, solver_.angles[angle]) < solver_.tolerance;
    }
    for (int32_t constraint = 0; constraint < fixedCount_; ++constraint) {
      multipliers_[constraint] += change[angleCount_ + constraint];
    }
    return converged;
  }

  // The order of the members matters: the counts are initialised before the arrays that are sized
  // by them.
  tvk_MILsm8R& solver_;
  int32_t angleCount_;
  const uint8_t* isFixed_;
  int32_t fixedCount_;
  NormalEquations equations_;
  Scratch<RotationFrame<double>> frames_;
  Scratch<double> multipliers_;
};

}  // namespace

TVK_DEFINE_LIFE_CYCLE(MILsm8R, Cycle)
TVK_DEFINE_INTEGER_ADDS(MILsm8R)

tvk_Result tvk_MILsm8R_copy(tvk_MILsm8R* dst, const tvk_MILsm8R* src) {
  // Without this check Cycle::copy would give the destination new arrays for the source's image
  // count.
  if (const tvk_Result result = checkSameSize(dst, src)) return result;
  return Cycle::copy(dst, src);
}

tvk_Result tvk_MILsm8R_clearBlock(tvk_MILsm8R*, int32_t, int32_t) { return TVK_UNSUPPORTED; }

// Affects later adds only; sums already taken keep the rays of the camera before.
tvk_Result tvk_MILsm8R_setCameraParam(tvk_MILsm8R* solver, int32_t width, int32_t height, double angleOfView) {
  solver->camera = makeCamera(width, height, angleOfView);
  return TVK_OK;
}

tvk_Result tvk_MILsm8R_addReal(tvk_MILsm8R* solver, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                               double weight) {
  if (const tvk_Result result = checkPair(solver, i, j)) return result;
  const auto [lower, upper] = inOrder(i, xi, yi, j, xj, yj);
  // Only image 0 can need the turn, and after inOrder it can only be the lower one: a pair (3, 0)
  // is turned, a pair (1, 3) is not.
  const double* turn = lower.image == 0 && solver->useBaseRotation ? solver->baseRotation : nullptr;
  addRayMoments(countCorrespondence<double>(*solver, lower.image, upper.image, kAsStored), rayOf(solver->camera, lower),
                rayOf(solver->camera, upper), weight, turn);
  return TVK_OK;
}

tvk_Result tvk_MILsm8R_solve(tvk_MILsm8R* solver) {
  if (const tvk_Result result = checkReady(solver)) return result;
  Iteration iteration(*solver);
  return finishSolve(solver, iteration ? iterate([&] { return iteration.step(); }) : kSolveOutOfMemory);
}

tvk_Result tvk_MILsm8R_outputMvecReal(const tvk_MILsm8R* solver, tvk_Mvec8Real* motion, int32_t image) {
  if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
  if (image == 0) return tvk_Mvec8Real_setIdentity(motion);

  const SolverCamera& camera = solver->camera;
  double* angles = motion->angles;
  // setInitialMvecReal flips the signs on the way in, and this flips them back.
  std::transform(solver->angles + firstAngleOf(image), solver->angles + firstAngleOf(image + 1), angles, std::negate());
  tvk_Mvec8Real_setRotationAngle(motion, angles[kYaw], angles[kPitch], angles[kRoll], camera.width, camera.height,
                                 camera.angleOfView, false);
  // The solved motion starts from the base's frame here; this makes it relative to image 0. Only
  // the matrix changes, not the angle fields.
  if (solver->useBaseRotation) multiply3x3(motion->m, motion->m, inverse(solver->baseMvec).m);
  return TVK_OK;
}

tvk_Result tvk_MILsm8R_outputMvec(const tvk_MILsm8R* solver, tvk_Mvec8F32* motion, int32_t image) {
  return outputInQ15<tvk_MILsm8R_outputMvecReal>(solver, motion, image);
}

tvk_Result tvk_MILsm8R_setInitialMvecReal(tvk_MILsm8R* solver, const tvk_Mvec8Real* motion, int32_t image) {
  if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
  const SolverCamera& camera = solver->camera;
  if (image == 0) {
    solver->baseMvec = *motion;
    const tvk_Mvec8Real back = inverse(*motion);
    return tvk_Mvec8Real_estimateRotationMatrix(solver->baseRotation, &back, camera.width, camera.height,
                                                camera.angleOfView);
  }

  // Both settings lead to the same output. For a base B and a motion M, the angles hold either M,
  // and the output appends the inverse of B, or M times that inverse, and the output leaves it
  // alone. Angles set before the base changes are not recomputed.
  const tvk_Mvec8Real solved = solver->useBaseRotation ? *motion : product(*motion, inverse(solver->baseMvec));
  double* angles = solver->angles + firstAngleOf(image);
  tvk_Mvec8Real_estimateRotationAngle(&angles[kYaw], &angles[kPitch], &angles[kRoll], &solved, camera.width,
                                      camera.height, camera.angleOfView);
  std::transform(angles, angles + kAnglesPerImage, angles, std::negate());
  return TVK_OK;
}

tvk_Result tvk_MILsm8R_setInitialMvec(tvk_MILsm8R*, const tvk_Mvec8F32*, int32_t) { return TVK_OK; }

tvk_Result tvk_MILsm8R_calcRotMat(const tvk_MILsm8R* solver, double rotation[9], const double homography[9]) {
  const SolverCamera& camera = solver->camera;
  scaledRotationOfMotion(rotation, homography, camera.focalLength, camera.centreX, camera.centreY);
  return TVK_OK;
}
