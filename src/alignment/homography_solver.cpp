/*
 * Estimates a homography for each image by least squares. Correspondences are only added into sums
 * per pair of images, so the cost of a solve does not grow with their number. Solving turns the
 * sums into normal equations, directly for two images and by Gauss-Newton otherwise, and the
 * outputs invert the resulting image-to-reference matrices.
 */
#include "alignment/homography_solver.h"

#include "alignment/homography_model.h"

using namespace tvk;

namespace {

using Model = HomographyModel<tvk_MILsm8>;
using Cycle = LifeCycle<tvk_MILsm8, Model>;

// Against the reference alone the residual is linear, so one step from all zeros is the solution.
SolveOutcome solveTwoImages(tvk_MILsm8& solver) {
  NormalEquations equations(solver.env, kHomographySize);
  if (!equations) return kSolveOutOfMemory;
  constexpr Homography kZeros = {};
  // With all eight entries zero and the ninth 1, a reference point (x, y) leaves the residuals -x
  // and -y. The step from zero is therefore the parameters themselves, and is copied, not added.
  addPairTerms(equations, pairTerms(solver.pairSums[0], &kZeros, 1, 0));
  const SolveOutcome outcome = equations.solve({Factorisation::kCholesky, kSmallestHomographyPivot});
  if (outcome == kSolveSucceeded)
    std::copy_n(equations.solution().begin(), kHomographySize, solver.parameters[0].begin());
  return outcome;
}

}  // namespace

TVK_DEFINE_LIFE_CYCLE(MILsm8, Cycle)
TVK_DEFINE_INTEGER_ADDS(MILsm8)

tvk_Result tvk_MILsm8_copy(tvk_MILsm8* dst, const tvk_MILsm8* src) { return Cycle::copy(dst, src); }

tvk_Result tvk_MILsm8_addReal(tvk_MILsm8* solver, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                              double weight) {
  return Model::add(solver, i, xi, yi, j, xj, yj, weight);
}

tvk_Result tvk_MILsm8_clearBlock(tvk_MILsm8* solver, int32_t i, int32_t j) { return Model::clearBlock(solver, i, j); }

tvk_Result tvk_MILsm8_outputMvecReal(const tvk_MILsm8* solver, tvk_Mvec8Real* motion, int32_t image) {
  return Model::output(solver, motion, image);
}

tvk_Result tvk_MILsm8_outputMvec(const tvk_MILsm8* solver, tvk_Mvec8F32* motion, int32_t image) {
  return outputInQ15<Model::output>(solver, motion, image);
}

tvk_Result tvk_MILsm8_setInitialMvec(tvk_MILsm8* solver, const tvk_Mvec8F32* motion, int32_t image) {
  const tvk_Mvec8Real real = toRealMotion(*motion);
  return tvk_MILsm8_setInitialMvecReal(solver, &real, image);
}

// The motion is stored inverted. One that cannot be inverted changes nothing, yet the call returns
// TVK_OK; image 0 is refused.
tvk_Result tvk_MILsm8_setInitialMvecReal(tvk_MILsm8* solver, const tvk_Mvec8Real* motion, int32_t image) {
  return Model::setInitial(solver, motion, image);
}

tvk_Result tvk_MILsm8_solve(tvk_MILsm8* solver) {
  if (const tvk_Result result = checkReady(solver)) return result;
  if (solver->imageNum == 2) return finishSolve(solver, solveTwoImages(*solver));
  // Pairs of moving images multiply two unknown matrices, hence the iteration. It starts from the
  // current parameters, so initial motions matter here but not with two images.
  return finishSolve(solver, Model::refine(*solver, Factorisation::kCholesky, [](PairTerms&) {}));
}
