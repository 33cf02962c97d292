#include "alignment/normal_equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_heap.h"

namespace tvk::test {
namespace {

enum class Method { kLdl, kCholesky, kClosedForm };

// 1e-8 as the product of two powers of two and an exactly scaled 1e-8, so that a determinant lands on it exactly.
const double kScaledLimit = std::ldexp(1e-8, 28), kQuarterLimit = std::ldexp(1.0, -14);

// Every way of solving, on systems of every sign and pattern of zeros, with pivots and determinants on their limits
// and just below them. A solution is put back into the system; only the upper triangle is given, NaN below it.
TEST(NormalEquations, SolveEverySystemTheirLimitsAllowAndRefuseTheRest) {
  const double nan = std::nan("");
  // A chain whose rows begin at different columns, and a last row that reaches back to the first.
  const std::vector<std::vector<double>> chain = {{5, 1, 0, 0, 0, 1},  {1, 6, 2, 0, 0, 0},  {0, 2, 7, 0, 0, 0},
                                                  {0, 0, 0, 4, -1, 0}, {0, 0, 0, -1, 5, 2}, {1, 0, 0, 0, 2, 9}};
  const struct {
    const char* name;
    std::vector<std::vector<double>> matrix;
    Method method;
    double smallestPivot;
    SolveOutcome outcome;
  } cases[] = {
      {"positive", {{4, 1, 2}, {1, 3, 0}, {2, 0, 5}}, Method::kLdl, 1e-16, kSolveSucceeded},
      {"positive", {{4, 1, 2}, {1, 3, 0}, {2, 0, 5}}, Method::kCholesky, 1e-16, kSolveSucceeded},
      {"positive", {{4, 1, 2}, {1, 3, 0}, {2, 0, 5}}, Method::kClosedForm, 0, kSolveSucceeded},
      {"determinant on its limit",
       {{kQuarterLimit, 0, 0}, {0, kQuarterLimit, 0}, {0, 0, kScaledLimit}},
       Method::kClosedForm,
       0,
       kSolveSucceeded},
      {"negative determinant on its limit",
       {{-kQuarterLimit, 0, 0}, {0, kQuarterLimit, 0}, {0, 0, kScaledLimit}},
       Method::kClosedForm,
       0,
       kSolveSucceeded},
      {"determinant below its limit",
       {{kQuarterLimit, 0, 0}, {0, kQuarterLimit, 0}, {0, 0, std::nextafter(kScaledLimit, 0.0)}},
       Method::kClosedForm,
       0,
       kSolveSingular},
      {"not a number", {{4, 1, 2}, {1, nan, 0}, {2, 0, 5}}, Method::kClosedForm, 0, kSolveSingular},
      {"indefinite", {{1, 2}, {2, 1}}, Method::kLdl, 1e-16, kSolveSucceeded},
      {"indefinite", {{1, 2}, {2, 1}}, Method::kCholesky, 1e-16, kSolveSmallPivot},
      {"pivot on its limit", {{1, 0}, {0, 1e-8}}, Method::kLdl, 1e-8, kSolveSucceeded},
      {"pivot on its limit", {{1, 0}, {0, 1e-8}}, Method::kCholesky, 1e-8, kSolveSucceeded},
      {"negative pivot on its limit", {{1, 0}, {0, -1e-8}}, Method::kLdl, 1e-8, kSolveSucceeded},
      {"pivot below its limit", {{1, 0}, {0, std::nextafter(1e-8, 0.0)}}, Method::kLdl, 1e-8, kSolveSmallPivot},
      {"pivot below its limit", {{1, 0}, {0, std::nextafter(1e-8, 0.0)}}, Method::kCholesky, 1e-8, kSolveSmallPivot},
      {"not a number", {{4, 1}, {1, nan}}, Method::kLdl, 1e-16, kSolveSmallPivot},
      {"chain", chain, Method::kLdl, 1e-16, kSolveSucceeded},
      {"chain", chain, Method::kCholesky, 1e-16, kSolveSucceeded},
      {"indefinite chain", {{0.5, 0, 3}, {0, -2, 1}, {3, 1, 4}}, Method::kLdl, 1e-16, kSolveSucceeded},
  };
  TestHeap heap{1 << 16};
  for (const auto& [name, matrix, method, smallestPivot, outcome] : cases) {
    SCOPED_TRACE(testing::Message() << name << ", method " << int(method));
    const auto size = static_cast<int32_t>(matrix.size());
    NormalEquations equations(heap, size);
    ASSERT_TRUE(equations);
    std::vector<double> rightSide;
    for (int32_t row = 0; row < size; ++row) {
      rightSide.push_back(row - 1.5);
      equations.rightSide(row) = rightSide.back();
      for (int32_t column = 0; column < size; ++column) {
        equations.at(row, column) = column >= row ? matrix[row][column] : nan;
      }
    }
    const Factorisation::Method factorisation = method == Method::kLdl ? Factorisation::kLdl : Factorisation::kCholesky;
    ASSERT_EQ(method == Method::kClosedForm ? equations.solve3x3() : equations.solve({factorisation, smallestPivot}),
              outcome);
    if (outcome != kSolveSucceeded) continue;
    for (int32_t row = 0; row < size; ++row) {
      double sum = 0, scale = 0;
      for (int32_t column = 0; column < size; ++column) {
        sum += matrix[row][column] * equations.solution()[column];
        scale += std::abs(matrix[row][column] * equations.solution()[column]);
      }
      EXPECT_NEAR(sum, rightSide[row], 1e-12 * scale) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace tvk::test
