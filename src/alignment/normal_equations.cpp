/*
 * Solves symmetric linear systems in place. solve first factorises, reading the input from the
 * upper triangle and writing L below it, and then substitutes, which turns the right side into the
 * solution. rowStarts_ links the two: factorise records where each row of L begins, and substitute
 * skips what lies before. solve3x3 uses the adjugate instead and leaves the matrix alone.
 */
#include "alignment/normal_equations.h"

#include <algorithm>

#include "foundation/math/raw_double.h"

namespace tvk {

NormalEquations::NormalEquations(tvk_Environment* env, int32_t size)
    : size_(size), matrix_(env, int64_t{size} * size, 0.0), rightSide_(env, size, 0.0), rowStarts_(env, size) {}

void NormalEquations::clear() {
  std::fill(matrix_.begin(), matrix_.end(), 0.0);
  std::fill(rightSide_.begin(), rightSide_.end(), 0.0);
}

SolveOutcome NormalEquations::solve(const Factorisation& factorisation) {
  if (!factorise(factorisation)) return kSolveSmallPivot;
  substitute(factorisation.method);
  return kSolveSucceeded;
}

// The leading zeros of a row stay zeros in L and are skipped. So a chain of images, each of which meets only its
// neighbours, costs multiplications in proportion to its length.
bool NormalEquations::factorise(const Factorisation& factorisation) {
  const bool cholesky = factorisation.method == Factorisation::kCholesky;
  for (int32_t row = 0; row < size_; ++row) {
    int32_t start = 0;
    while (start < row && at(start, row) == 0.0) ++start;
    rowStarts_[row] = start;

    // What is left of an element after the earlier columns. For the rows (4, 2) and (2, 5),
    // Cholesky stores 2 and 1 and finds the pivot 5 - 1 = 4; LDL stores 4 and 0.5 and finds 5 - 4
    // * 0.25 = 4.
    const auto remainder = [&](int32_t column) {
      double value = at(column, row);
      for (int32_t k = std::max(start, rowStarts_[column]); k < column; ++k) {
        value -= (cholesky ? 1.0 : at(k, k)) * at(column, k) * at(row, k);
      }
      return value;
    };
    for (int32_t column = start; column < row; ++column) at(row, column) = remainder(column) / at(column, column);

    const double pivot = remainder(row);
    // NaN needs its own test, because it compares false with the limit.
    if (isNaN(pivot) || (cholesky ? pivot : absolute(pivot)) < factorisation.smallestPivot) return false;
    at(row, row) = cholesky ? tvk_RawDouble_sqrt(pivot) : pivot;
  }
  return true;
}

void NormalEquations::substitute(Factorisation::Method method) {
  const bool unitDiagonal = method == Factorisation::kLdl;
  const Scratch<double>& x = rightSide_;
  for (int32_t row = 0; row < size_; ++row) {
    for (int32_t k = rowStarts_[row]; k < row; ++k) x[row] -= at(row, k) * x[k];
    if (!unitDiagonal) x[row] /= at(row, row);
  }
  if (unitDiagonal) {
    for (int32_t row = 0; row < size_; ++row) x[row] /= at(row, row);
  }
  // x[row] is final after its division, and its share is then taken from the earlier unknowns.
  // This walks L by rows, so rowStarts_ serves here too.
  for (int32_t row = size_ - 1; row >= 0; --row) {
    if (!unitDiagonal) x[row] /= at(row, row);
    for (int32_t k = rowStarts_[row]; k < row; ++k) x[k] -= at(row, k) * x[row];
  }
}

SolveOutcome NormalEquations::solve3x3() {
  constexpr double kSmallestDeterminant = 1e-8;
  const double a00 = at(0, 0), a01 = at(0, 1), a02 = at(0, 2), a11 = at(1, 1), a12 = at(1, 2), a22 = at(2, 2);
  const double adjugate[3][3] = {{a11 * a22 - a12 * a12, a02 * a12 - a22 * a01, a01 * a12 - a11 * a02},
                                 {a02 * a12 - a22 * a01, a00 * a22 - a02 * a02, a01 * a02 - a00 * a12},
                                 {a01 * a12 - a11 * a02, a01 * a02 - a00 * a12, a00 * a11 - a01 * a01}};
  const double determinant = a00 * adjugate[0][0] + a01 * adjugate[0][1] + a02 * adjugate[0][2];
  // The limit is absolute: a diagonal matrix of 0.002 has the determinant 8e-9 and counts as
  // singular.
  if (isNaN(determinant) || absolute(determinant) < kSmallestDeterminant) return kSolveSingular;

  // Copied first, because the loop overwrites the right side while later rows still need it.
  const double b0 = rightSide_[0], b1 = rightSide_[1], b2 = rightSide_[2];
  for (int32_t row = 0; row < 3; ++row) {
    rightSide_[row] = (adjugate[row][0] * b0 + adjugate[row][1] * b1 + adjugate[row][2] * b2) * (1.0 / determinant);
  }
  return kSolveSucceeded;
}

}  // namespace tvk
