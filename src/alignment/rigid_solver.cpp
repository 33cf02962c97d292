/*
 * Finds an angle and a shift for each image by repeated linear least squares over sums of the
 * correspondences. addReal folds each correspondence into the 13 sums of its pair, and the points
 * themselves are not kept, so the work of a step depends on the number of images alone. solve
 * zeroes the poses and then repeats step, which builds the normal equations from the sums and the
 * current poses. Image 0 is the reference: its pose stays zero and it has no unknowns. The output
 * methods invert a pose into a motion.
 */
#include "alignment/rigid_solver.h"

#include "alignment/planar_model.h"
#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

using Pose = std::array<double, 3>;
// The order of a pose's entries is also that of an image's three rows and columns in the
// equations.
enum PoseEntry : int32_t { kAngle, kShiftX, kShiftY, kPoseSize };

struct Model {
  static constexpr int32_t kFewestImages = 1;

  static void setDefaults(tvk_MILsm3R&) {}

  static bool allocate(tvk_MILsm3R& solver) {
    solver.allocatedImageNum = solver.imageNum;
    solver.pairSums = tvk::allocate<RigidMoments>(solver.env, square<int64_t>(solver.imageNum));
    solver.parameters = tvk::allocate<Pose>(solver.env, solver.imageNum);
    return solver.pairSums && solver.parameters;
  }

  static void release(tvk_MILsm3R& solver) {
    solver.allocatedImageNum = 0;
    tvk::release(solver.env, solver.pairSums);
    tvk::release(solver.env, solver.parameters);
  }

  static void clear(tvk_MILsm3R& solver) {
    std::fill_n(solver.pairSums, square(solver.imageNum), RigidMoments{});
    std::fill_n(solver.parameters, solver.imageNum, Pose{});
  }

  // The rows of the square are imageNum long, so solvers of different sizes hold the same pair at
  // different offsets, and a flat copy would mix pairs up.
  static void carryOver(tvk_MILsm3R& dst, const tvk_MILsm3R& src) {
    copyCommonSquare(dst.pairSums, dst.imageNum, src.pairSums, src.imageNum);
    std::copy_n(src.parameters, std::min(dst.imageNum, src.imageNum), dst.parameters);
  }
};
using Cycle = LifeCycle<tvk_MILsm3R, Model>;

// In either order.
RigidMoments& storedMoments(const tvk_MILsm3R& solver, int32_t i, int32_t j) {
  // Of 4 images, the pairs (1, 3) and (3, 1) both give 1 * 4 + 3 = 7.
  return solver.pairSums[std::min(i, j) * solver.imageNum + std::max(i, j)];
}

// With p the points of `image`.
RigidMoments momentsSeenFrom(const tvk_MILsm3R& solver, int32_t image, int32_t other) {
  const RigidMoments& m = storedMoments(solver, image, other);
  if (image < other) return m;
  // Swaps the roles of p and q. Of the mixed products only pxqy and pyqx change places.
  return {m.weight, m.qxqx, m.qyqy, m.pxpx, m.pypy, m.qx, m.qy, m.px, m.py, m.pxqx, m.pyqx, m.pxqy, m.pyqy};
}

// A positive angle turns the x axis toward the y axis. Being linear, this may be applied to a
// weighted sum of points in place of each point.
tvk_PointReal turned(double angle, double x, double y) {
  const double cosine = tvk_RawDouble_cos(angle), sine = tvk_RawDouble_sin(angle);
  return {cosine * x - sine * y, sine * x + cosine * y};
}

// Adds to the rows of `image` what its pair with `other` asks of them. The residual is R p + t - (R' q + t').
void addPairRows(NormalEquations& equations, const tvk_MILsm3R& solver, int32_t image, int32_t other) {
  const RigidMoments m = momentsSeenFrom(solver, image, other);
  const Pose &pose = solver.parameters[image], &otherPose = solver.parameters[other];
  // From here p and q are sums of turned points, not single points. The dot and cross products
  // depend only on the difference of the angles: for p = q = (1, 0) and angles of 0 and 90
  // degrees, dot is 0 and cross is 1.
  const tvk_PointReal p = turned(pose[kAngle], m.px, m.py), q = turned(otherPose[kAngle], m.qx, m.qy);
  // The sums of the dot and the cross product of R p and R' q.
  const auto [dot, cross] = turned(otherPose[kAngle] - pose[kAngle], m.pxqx + m.pyqy, m.pxqy - m.pyqx);
  const double shiftX = pose[kShiftX] - otherPose[kShiftX], shiftY = pose[kShiftY] - otherPose[kShiftY];

  const int32_t row = kPoseSize * (image - 1);
  const auto addBlock = [&](int32_t column, const std::array<Pose, kPoseSize>& block) {
    for (int32_t a = 0; a < kPoseSize; ++a) {
      for (int32_t b = 0; b < kPoseSize; ++b) equations.at(row + a, column + b) += block[a][b];
    }
  };
  // By the angle, R p changes as (-p.y, p.x), and by the shifts as (1, 0) and (0, 1). The entries
  // are the weighted products of these derivatives.
  addBlock(row, {{{m.pxpx + m.pypy, -p.y, p.x}, {-p.y, m.weight, 0}, {p.x, 0, m.weight}}});
  // Blocks below the diagonal are left out. The reference, as image 0, never passes this test, so
  // it gets no columns.
  if (other > image)
    addBlock(kPoseSize * (other - 1), {{{-dot, p.y, -p.x}, {q.y, -m.weight, 0}, {-q.x, 0, -m.weight}}});
  // The right side is minus the derivatives times the residual, so the solution is the change to
  // add to the poses.
  equations.rightSide(row + kAngle) -= p.x * shiftY - p.y * shiftX - cross;
  equations.rightSide(row + kShiftX) -= p.x - q.x + m.weight * shiftX;
  equations.rightSide(row + kShiftY) -= p.y - q.y + m.weight * shiftY;
}

SolveOutcome step(tvk_MILsm3R& solver, NormalEquations& equations) {
  // Needed in every round, since addPairRows only accumulates.
  equations.clear();
  // The reference gets no rows. Were it free too, turning and shifting all images together would
  // leave every residual's length as it was, and the equations would be singular. A pair of other
  // images is visited twice, once for the rows of each.
  for (int32_t image = 1; image < solver.imageNum; ++image) {
    for (int32_t other = 0; other < solver.imageNum; ++other) {
      if (other != image) addPairRows(equations, solver, image, other);
    }
  }
  // On failure the poses stay as the previous step left them.
  if (equations.solve(kPlanarFactorisation) != kSolveSucceeded) return kSolveSmallPivot;
  return takeStep(solver.parameters + 1, equations.solution()) ? kSolveSucceeded : kSolveNotConverged;
}

}  // namespace

TVK_DEFINE_LIFE_CYCLE(MILsm3R, Cycle)
TVK_DEFINE_INTEGER_ADDS(MILsm3R)

tvk_Result tvk_MILsm3R_copy(tvk_MILsm3R* dst, const tvk_MILsm3R* src) { return Cycle::copy(dst, src); }

tvk_Result tvk_MILsm3R_addReal(tvk_MILsm3R* solver, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                               double weight) {
  if (const tvk_Result result = checkPair(solver, i, j)) return result;
  // The sums take p from the lower-numbered image, whichever way round the caller names the two;
  // momentsSeenFrom relies on that.
  const auto [p, q] = inOrder(i, xi, yi, j, xj, yj);
  RigidMoments& sums = storedMoments(*solver, i, j);
  sums.weight += weight;
  sums.pxpx += weight * p.x * p.x;
  sums.pypy += weight * p.y * p.y;
  sums.qxqx += weight * q.x * q.x;
  sums.qyqy += weight * q.y * q.y;
  sums.px += weight * p.x;
  sums.py += weight * p.y;
  sums.qx += weight * q.x;
  sums.qy += weight * q.y;
  sums.pxqx += weight * p.x * q.x;
  sums.pxqy += weight * p.x * q.y;
  sums.pyqx += weight * p.y * q.x;
  sums.pyqy += weight * p.y * q.y;
  return TVK_OK;
}

tvk_Result tvk_MILsm3R_clearBlock(tvk_MILsm3R* solver, int32_t i, int32_t j) {
  if (const tvk_Result result = checkPair(solver, i, j)) return result;
  storedMoments(*solver, i, j) = {};
  return TVK_OK;
}

tvk_Result tvk_MILsm3R_solve(tvk_MILsm3R* solver) {
  if (const tvk_Result result = checkReady(solver)) return result;
  NormalEquations equations(solver->env, kPoseSize * (solver->imageNum - 1));
  if (!equations) return finishSolve(solver, kSolveOutOfMemory);
  // Poses from an earlier solve or a copy have no influence on the result.
  std::fill_n(solver->parameters, solver->imageNum, Pose{});
  return finishSolve(solver, iterate([&] { return step(*solver, equations); }));
}

tvk_Result tvk_MILsm3R_outputMvec8Real(const tvk_MILsm3R* solver, tvk_Mvec8Real* motion, int32_t image) {
  if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
  // The pose takes the image into the reference, and the motion goes the other way. The axis is
  // the cosine and sine of the angle.
  const auto [angle, shiftX, shiftY] = solver->parameters[image];
  // The software sine of 0 is not quite 0, and an image that has not turned is owed the exact identity.
  const tvk_PointReal axis = angle == 0.0 ? tvk_PointReal{1.0, 0.0} : turned(angle, 1.0, 0.0);
  return setInverseSimilarity(motion, {axis.x, axis.y, shiftX, shiftY});
}

tvk_Result tvk_MILsm3R_outputMvec8(const tvk_MILsm3R* solver, tvk_Mvec8F32* motion, int32_t image) {
  return outputInQ15<tvk_MILsm3R_outputMvec8Real>(solver, motion, image);
}

tvk_Result tvk_MILsm3R_outputMvec(const tvk_MILsm3R* solver, int32_t rows[6], int32_t image) {
  return outputRowsInQ15<tvk_MILsm3R_outputMvec8Real>(solver, rows, image);
}

// solve zeroes the poses before its first step, so a start stored here would be lost. The
// arguments are not looked at.
tvk_Result tvk_MILsm3R_setInitialMvec(tvk_MILsm3R*, const tvk_Mvec8F32*, int32_t) { return TVK_OK; }
tvk_Result tvk_MILsm3R_setInitialMvecReal(tvk_MILsm3R*, const tvk_Mvec8Real*, int32_t) { return TVK_OK; }
