/*
 * Fits homographies by least squares while holding each parameter near a target. The model here
 * adds two arrays, the targets and the scales, to what HomographyModel keeps, and LifeCycle
 * reaches them through it. An initial motion sets an image's targets, and setRestraint its scales.
 * During solve, refine gets a hook that rewrites a pair's terms from these arrays and the
 * parameters, so the restraint never enters the stored sums. The per-image arrays leave out the
 * reference, so image i is at i - 1.
 */
#include "alignment/restrained_homography_solver.h"

#include "alignment/homography_model.h"

using namespace tvk;

namespace {

// In restrain a scale s gives a curvature of 2 / s^2: 2 for a linear entry, 2e-20 for a
// translation, 2e6 for a perspective entry. A perspective entry that is 0.001 off its target adds
// 1 to E, as does a linear one that is off by 1.
constexpr double kLinearScale = 1.0;
constexpr double kTranslationScale = 1e10;
constexpr double kPerspectiveScale = 0.001;
constexpr Homography kDefaultScales = {kLinearScale,      kLinearScale,     kTranslationScale,  //
                                       kLinearScale,      kLinearScale,     kTranslationScale,  //
                                       kPerspectiveScale, kPerspectiveScale};

struct Model : HomographyModel<tvk_MILsm8St> {
  static bool allocate(tvk_MILsm8St& solver) {
    solver.restraintTargets = tvk::allocate<Homography>(solver.env, solver.imageNum - 1);
    solver.restraintScales = tvk::allocate<Homography>(solver.env, solver.imageNum - 1);
    return HomographyModel::allocate(solver) && solver.restraintTargets && solver.restraintScales;
  }

  static void release(tvk_MILsm8St& solver) {
    HomographyModel::release(solver);
    tvk::release(solver.env, solver.restraintTargets);
    tvk::release(solver.env, solver.restraintScales);
  }

  static void clear(tvk_MILsm8St& solver) {
    HomographyModel::clear(solver);
    std::fill_n(solver.restraintTargets, solver.imageNum - 1, kIdentityHomography);
    std::fill_n(solver.restraintScales, solver.imageNum - 1, kDefaultScales);
  }

  // Images that only dst has keep their own targets and scales: from 3 images into 5, entries 0
  // and 1 are copied, 2 and 3 stay.
  static void carryOver(tvk_MILsm8St& dst, const tvk_MILsm8St& src) {
    HomographyModel::carryOver(dst, src);
    const int32_t common = std::min(dst.imageNum, src.imageNum) - 1;
    std::copy_n(src.restraintTargets, common, dst.restraintTargets);
    std::copy_n(src.restraintScales, common, dst.restraintScales);
  }
};
using Cycle = LifeCycle<tvk_MILsm8St, Model>;

// Turns the terms of a pair's cost C into those of C exp(E), with E the restraint and exp(E) divided out again.
void restrain(const tvk_MILsm8St& solver, PairTerms& terms) {
  std::array<double, PairTerms::kMostParameters> slope = {};  // of E
  for (int32_t row = 0; row < terms.size(); ++row) {
    const int32_t image = terms.imageOf(row) - 1, entry = row % kHomographySize;
    const double curvature = 2.0 / square(solver.restraintScales[image][entry]);
    slope[row] = curvature * (solver.parameters[image][entry] - solver.restraintTargets[image][entry]);
    terms.normal[row][row] += terms.halfCost * curvature;
  }
  // With h half the cost, this adds h' E' + E' h' + h E' E' to h''; h E'' went onto the diagonal
  // above. Only the upper triangle is filled. At the target the slopes are zero, and the diagonal
  // alone has grown.
  for (int32_t row = 0; row < terms.size(); ++row) {
    for (int32_t column = row; column < terms.size(); ++column) {
      terms.normal[row][column] += terms.gradient[row] * slope[column] + slope[row] * terms.gradient[column] +
                                   terms.halfCost * slope[row] * slope[column];
    }
    // This has to follow the row's products, which need the gradient of the bare cost. Later rows
    // read columns from their own onward, so they never meet a changed entry.
    terms.gradient[row] += terms.halfCost * slope[row];
  }
}

}  // namespace

TVK_DEFINE_LIFE_CYCLE(MILsm8St, Cycle)
TVK_DEFINE_INTEGER_ADDS(MILsm8St)

tvk_Result tvk_MILsm8St_copy(tvk_MILsm8St* dst, const tvk_MILsm8St* src) { return Cycle::copy(dst, src); }

tvk_Result tvk_MILsm8St_addReal(tvk_MILsm8St* solver, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                                double weight) {
  return Model::add(solver, i, xi, yi, j, xj, yj, weight);
}

tvk_Result tvk_MILsm8St_clearBlock(tvk_MILsm8St* solver, int32_t i, int32_t j) {
  return Model::clearBlock(solver, i, j);
}

tvk_Result tvk_MILsm8St_outputMvecReal(const tvk_MILsm8St* solver, tvk_Mvec8Real* motion, int32_t image) {
  return Model::output(solver, motion, image);
}

tvk_Result tvk_MILsm8St_outputMvec(const tvk_MILsm8St* solver, tvk_Mvec8F32* motion, int32_t image) {
  return outputInQ15<Model::output>(solver, motion, image);
}

tvk_Result tvk_MILsm8St_setInitialMvec(tvk_MILsm8St* solver, const tvk_Mvec8F32* motion, int32_t image) {
  const tvk_Mvec8Real real = toRealMotion(*motion);
  return tvk_MILsm8St_setInitialMvecReal(solver, &real, image);
}

tvk_Result tvk_MILsm8St_setInitialMvecReal(tvk_MILsm8St* solver, const tvk_Mvec8Real* motion, int32_t image) {
  const tvk_Result result = Model::setInitial(solver, motion, image);
  // The target is copied from the stored parameters rather than from the motion, so both have the
  // same form and scale, and E is zero until the parameters move.
  if (result == TVK_OK) solver->restraintTargets[image - 1] = solver->parameters[image - 1];
  return result;
}

tvk_Result tvk_MILsm8St_setRestraint(tvk_MILsm8St* solver, const double scales[8], int32_t image) {
  if (const tvk_Result result = checkImage(solver, image)) return result;
  // Image 0 has no entry; its index would be -1.
  if (image == 0) return TVK_BAD_ARGUMENT;
  std::copy_n(scales, kHomographySize, solver->restraintScales[image - 1].begin());
  return TVK_OK;
}

tvk_Result tvk_MILsm8St_solve(tvk_MILsm8St* solver) {
  if (const tvk_Result result = checkReady(solver)) return result;
  // The hook holds the pointer and not the values, so each call sees the parameters as they are
  // then.
  const auto restrainPair = [solver](PairTerms& terms) { restrain(*solver, terms); };
  return finishSolve(solver, Model::refine(*solver, Factorisation::kLdl, restrainPair));
}
