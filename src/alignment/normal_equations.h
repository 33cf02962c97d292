// The symmetric linear system of one least-squares step.
#pragma once

#include <cstdint>
#include <span>

#include "alignment/solver_contract.h"
#include "foundation/memory/scratch.h"

namespace tvk {

struct Factorisation {
  enum Method {
    kLdl,       // L D L^T without pivoting; a pivot may be negative
    kCholesky,  // L L^T
  };
  Method method;
  double smallestPivot;
};

// Only the upper triangle is read. Solving overwrites the rest, and turns the right side into the solution.
class NormalEquations {
 public:
  // All zero. Test it before use.
  NormalEquations(tvk_Environment* env, int32_t size);

  explicit operator bool() const { return matrix_ && rightSide_ && rowStarts_; }
  int32_t size() const { return size_; }
  double& at(int32_t row, int32_t column) { return matrix_[row * size_ + column]; }
  double& rightSide(int32_t row) { return rightSide_[row]; }
  std::span<const double> solution() const { return rightSide_.span(); }

  void clear();
  // kSolveSucceeded or kSolveSmallPivot.
  SolveOutcome solve(const Factorisation& factorisation);
  // The closed form for a size of 3: kSolveSucceeded or kSolveSingular.
  SolveOutcome solve3x3();

 private:
  bool factorise(const Factorisation& factorisation);
  void substitute(Factorisation::Method method);

  int32_t size_;
  Scratch<double> matrix_;
  Scratch<double> rightSide_;
  Scratch<int32_t> rowStarts_;  // of the factor L, which is zero to the left of them
};

}  // namespace tvk
