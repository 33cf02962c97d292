// What the rigid and the similarity solver share: both turn, and perhaps scale, the image plane and shift it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "alignment/normal_equations.h"
#include "alignment/solver_support.h"

namespace tvk {

inline constexpr Factorisation kPlanarFactorisation = {Factorisation::kLdl, 1e-16};

// Writes the inverse of (x, y) -> (a x - b y + c, b x + a y + d), but not the angle fields. TVK_FAILURE if it has none.
inline tvk_Result setInverseSimilarity(tvk_Mvec8Real* motion, const std::array<double, 4>& similarity) {
  constexpr double kSmallestDeterminant = 1e-8;
  const auto [a, b, c, d] = similarity;
  const double determinant = a * a + b * b;
  if (determinant < kSmallestDeterminant) return TVK_FAILURE;
  const double matrix[] = {a / determinant,
                           b / determinant,
                           -(a * c + b * d) / determinant,  //
                           -b / determinant,
                           a / determinant,
                           (b * c - a * d) / determinant,  //
                           0.0,
                           0.0,
                           1.0};
  std::copy_n(matrix, 9, motion->m);
  return TVK_OK;
}

// The first two rows of an output in Q15; writes nothing if that fails.
template <auto kOutputReal, typename Solver>
tvk_Result outputRowsInQ15(const Solver* solver, int32_t rows[6], int32_t image) {
  tvk_Mvec8F32 motion = {};
  const tvk_Result result = outputInQ15<kOutputReal>(solver, &motion, image);
  if (result == TVK_OK) std::copy_n(motion.m, 6, rows);
  return result;
}

}  // namespace tvk
