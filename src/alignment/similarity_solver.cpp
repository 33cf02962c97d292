/*
 * Fits a similarity to each image by linear least squares, in one solve without iteration. Each
 * add folds its correspondence into blocks of the normal equations, one block per pair of moving
 * images, or into the right side where the reference takes part. A solve expands the blocks into a
 * full matrix of its own, so the sums survive the factorisation and more adds can follow. The
 * output operations invert the solved parameters.
 */
#include "alignment/similarity_solver.h"

#include "alignment/planar_model.h"

using namespace tvk;

namespace {

using RightSide = std::array<double, 4>;
constexpr int32_t kBlockSize = std::tuple_size_v<Similarity>;
constexpr Similarity kIdentity = {1, 0, 0, 0};

struct Model {
  static constexpr int32_t kFewestImages = 1;

  static void setDefaults(tvk_MILsm4&) {}

  static bool allocate(tvk_MILsm4& solver) {
    solver.movingImageNum = solver.imageNum - 1;
    // All three pointers are overwritten before any is tested. changeImageNum calls this on a copy
    // that still holds the old arrays, and the release after a failure would otherwise free those
    // of the original.
    solver.normalSums = tvk::allocate<SimilarityBlock>(solver.env, square<int64_t>(solver.movingImageNum));
    solver.rightSides = tvk::allocate<RightSide>(solver.env, solver.movingImageNum);
    solver.parameters = Scratch<Similarity>(solver.env, solver.movingImageNum, kIdentity).keep();
    return solver.normalSums && solver.rightSides && solver.parameters;
  }

  static void release(tvk_MILsm4& solver) {
    solver.movingImageNum = 0;
    tvk::release(solver.env, solver.normalSums);
    tvk::release(solver.env, solver.rightSides);
    tvk::release(solver.env, solver.parameters);
  }

  static void clear(tvk_MILsm4& solver) {
    std::fill_n(solver.normalSums, square(solver.movingImageNum), SimilarityBlock{});
    std::fill_n(solver.rightSides, solver.movingImageNum, RightSide{});
  }

  static void carryOver(tvk_MILsm4& dst, const tvk_MILsm4& src) {
    const int32_t common = std::min(dst.movingImageNum, src.movingImageNum);
    // The two squares differ in row length, so blocks change their index: from side 2 to side 3,
    // the last common block moves from 3 to 4.
    copyCommonSquare(dst.normalSums, dst.movingImageNum, src.normalSums, src.movingImageNum);
    std::copy_n(src.rightSides, common, dst.rightSides);
    std::copy_n(src.parameters, common, dst.parameters);
  }
};
using Cycle = LifeCycle<tvk_MILsm4, Model>;

SimilarityBlock& blockOf(const tvk_MILsm4& solver, int32_t rowImage, int32_t columnImage) {
  // Both images count from 1. With 4 images the side is 3, and the block (2, 3) has index 1 * 3 +
  // 3 - 1 = 5.
  return solver.normalSums[(rowImage - 1) * solver.movingImageNum + columnImage - 1];
}

// The block's lower left quarter is never read on the diagonal, so its sums are left out there.
void addToDiagonal(tvk_MILsm4& solver, const Sighting<double>& point, double weight) {
  SimilarityBlock& block = blockOf(solver, point.image, point.image);
  block.dot += weight * (square(point.x) + square(point.y));
  block.qx += weight * point.x;
  block.qy += weight * point.y;
  block.weight += weight;
}

// The mapped x of a point has the derivatives (x, -y, 1, 0) and the mapped y has (y, x, 0, 1).
// Each entry sums the products of q's and p's derivatives; the second of the first row is q.x *
// -p.y + q.y * p.x, which is cross.
void expandBlock(NormalEquations& equations, int32_t row, int32_t column, const SimilarityBlock& sums) {
  const double block[kBlockSize][kBlockSize] = {{sums.dot, sums.cross, sums.qx, sums.qy},
                                                {-sums.cross, sums.dot, -sums.qy, sums.qx},
                                                {sums.px, -sums.py, sums.weight, 0.0},
                                                {sums.py, sums.px, 0.0, sums.weight}};
  for (int32_t a = 0; a < kBlockSize; ++a) std::copy_n(block[a], kBlockSize, &equations.at(row + a, column));
}

SolveOutcome solveOnce(tvk_MILsm4& solver) {
  NormalEquations equations(solver.env, kBlockSize * solver.movingImageNum);
  if (!equations) return kSolveOutOfMemory;
  for (int32_t image = 1; image < solver.imageNum; ++image) {
    const int32_t row = kBlockSize * (image - 1);
    std::copy_n(solver.rightSides[image - 1].begin(), kBlockSize, &equations.rightSide(row));
    // Starts at the diagonal, because the blocks below it are never summed.
    for (int32_t other = image; other < solver.imageNum; ++other) {
      expandBlock(equations, row, kBlockSize * (other - 1), blockOf(solver, image, other));
    }
  }
  // Returns before the parameters are touched, so they keep their earlier values.
  if (equations.solve(kPlanarFactorisation) != kSolveSucceeded) return kSolveSmallPivot;
  for (int32_t index = 0; index < solver.movingImageNum; ++index) {
    std::copy_n(&equations.solution()[kBlockSize * index], kBlockSize, solver.parameters[index].begin());
  }
  return kSolveSucceeded;
}

}  // namespace

TVK_DEFINE_LIFE_CYCLE(MILsm4, Cycle)
TVK_DEFINE_INTEGER_ADDS(MILsm4)

tvk_Result tvk_MILsm4_copy(tvk_MILsm4* dst, const tvk_MILsm4* src) { return Cycle::copy(dst, src); }

tvk_Result tvk_MILsm4_clearBlock(tvk_MILsm4*, int32_t, int32_t) { return TVK_UNSUPPORTED; }

tvk_Result tvk_MILsm4_addReal(tvk_MILsm4* solver, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                              double weight) {
  if (const tvk_Result result = checkPair(solver, i, j)) return result;
  // p has the higher image number, so it is never in the reference, and the block (q, p) lies
  // above the diagonal.
  const auto [q, p] = inOrder(i, xi, yi, j, xj, yj);
  const double dot = p.x * q.x + p.y * q.y;
  const double cross = p.x * q.y - p.y * q.x;

  addToDiagonal(*solver, p, weight);
  if (q.image == 0) {
    // Example: (1, 0) seen at (0, 1) and (-1, 0) at (0, -1), both with weight 1, sum to {0, 2, 0,
    // 0}. The diagonal block has dot 2 and weight 2, so the solution is (0, 1, 0, 0), a quarter
    // turn.
    const RightSide terms = {dot, cross, q.x, q.y};
    for (int32_t row = 0; row < kBlockSize; ++row) solver->rightSides[p.image - 1][row] += weight * terms[row];
    return TVK_OK;
  }
  addToDiagonal(*solver, q, weight);
  SimilarityBlock& block = blockOf(*solver, q.image, p.image);
  // The error is the difference of the two mapped points, so products across the images are
  // negative.
  block.dot -= weight * dot;
  block.cross -= weight * cross;
  block.qx -= weight * q.x;
  block.qy -= weight * q.y;
  block.px -= weight * p.x;
  block.py -= weight * p.y;
  block.weight -= weight;
  return TVK_OK;
}

tvk_Result tvk_MILsm4_solve(tvk_MILsm4* solver) {
  if (const tvk_Result result = checkReady(solver)) return result;
  return finishSolve(solver, solveOnce(*solver));
}

tvk_Result tvk_MILsm4_outputMvec8Real(const tvk_MILsm4* solver, tvk_Mvec8Real* motion, int32_t image) {
  if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
  return setInverseSimilarity(motion, image == 0 ? kIdentity : solver->parameters[image - 1]);
}

tvk_Result tvk_MILsm4_outputMvec8(const tvk_MILsm4* solver, tvk_Mvec8F32* motion, int32_t image) {
  const tvk_Result result = outputInQ15<tvk_MILsm4_outputMvec8Real>(solver, motion, image);
  // Other errors leave the motion alone; among them is a null motion, which is refused before
  // TVK_FAILURE can arise.
  if (result == TVK_FAILURE) *motion = kIdentityQ15Motion;
  return result;
}

tvk_Result tvk_MILsm4_outputMvec(const tvk_MILsm4* solver, int32_t rows[6], int32_t image) {
  // Built on the real form, since the identity that outputMvec8 writes after a failure must not
  // reach the rows.
  return outputRowsInQ15<tvk_MILsm4_outputMvec8Real>(solver, rows, image);
}
