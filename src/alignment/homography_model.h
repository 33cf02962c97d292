// The mathematics and the operations that the two homography solvers share.
//
// With u and v the two points of a correspondence carried into the reference, in homogeneous coordinates, the residual
// is (ux vz - vx uz, uy vz - vy uz). It is linear in each image's parameters, so the moments say all there is about it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "alignment/homography_moments.h"
#include "alignment/normal_equations.h"
#include "alignment/solver_support.h"

namespace tvk {

inline constexpr int32_t kHomographySize = std::tuple_size_v<Homography>;
inline constexpr Homography kIdentityHomography = {1, 0, 0, 0, 1, 0, 0, 0};
inline constexpr double kSmallestHomographyPivot = 1e-8;

// The Gauss-Newton terms of one pair, over the parameters of its first image and then those of its second.
struct PairTerms {
  static constexpr int32_t kMostParameters = 2 * kHomographySize;

  int32_t firstImage;
  int32_t secondImage;
  std::array<std::array<double, kMostParameters>, kMostParameters> normal;  // the upper triangle of J^T W J
  std::array<double, kMostParameters> gradient;                             // J^T W r
  double halfCost;

  // The reference, which can only come second, has no parameters.
  int32_t size() const { return secondImage == 0 ? kHomographySize : kMostParameters; }
  int32_t imageOf(int32_t parameter) const { return parameter < kHomographySize ? firstImage : secondImage; }
};

// `parameters` starts at image 1.
PairTerms pairTerms(const HomographyMoments& moments, const Homography* parameters, int32_t firstImage,
                    int32_t secondImage);
void addPairTerms(NormalEquations& equations, const PairTerms& terms);

void addMoments(HomographyMoments& moments, const Sighting<double>& first, const Sighting<double>& second,
                double weight);

// The motion from the reference into the image; the identity if there is none.
tvk_Mvec8Real motionOf(const Homography& parameters);
// Leaves the parameters as they are if the motion cannot be inverted.
void setFromMotion(Homography& parameters, const tvk_Mvec8Real& motion);

// The sums and parameters of either solver: its arrays as LifeCycle needs them, and the operations on them.
template <typename Solver>
struct HomographyModel {
  static constexpr int32_t kFewestImages = 1;

  static void setDefaults(Solver&) {}

  static bool allocate(Solver& solver) {
    const int64_t movingImages = solver.imageNum - 1;
    solver.pairSums = tvk::allocate<HomographyMoments>(solver.env, square(movingImages));
    solver.parameters = tvk::allocate<Homography>(solver.env, movingImages);
    return solver.pairSums && solver.parameters;
  }

  static void release(Solver& solver) {
    tvk::release(solver.env, solver.pairSums);
    tvk::release(solver.env, solver.parameters);
  }

  static void clear(Solver& solver) {
    std::fill_n(solver.pairSums, square(solver.imageNum - 1), HomographyMoments{});
    std::fill_n(solver.parameters, solver.imageNum - 1, kIdentityHomography);
  }

  static void carryOver(Solver& dst, const Solver& src) {
    copyCommonSquare(dst.pairSums, dst.imageNum - 1, src.pairSums, src.imageNum - 1);
    std::copy_n(src.parameters, std::min(dst.imageNum, src.imageNum) - 1, dst.parameters);
  }

  // In either order.
  static HomographyMoments& momentsOf(const Solver& solver, int32_t i, int32_t j) {
    const auto [lower, upper] = std::minmax(i, j);
    return solver.pairSums[((lower == 0 ? upper : lower) - 1) * (solver.imageNum - 1) + upper - 1];
  }

  static tvk_Result add(Solver* solver, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                        double weight) {
    if (const tvk_Result result = checkPair(solver, i, j)) return result;
    auto [first, second] = inOrder(i, xi, yi, j, xj, yj);
    if (first.image == 0) std::swap(first, second);
    addMoments(momentsOf(*solver, i, j), first, second, weight);
    return TVK_OK;
  }

  static tvk_Result clearBlock(Solver* solver, int32_t i, int32_t j) {
    if (const tvk_Result result = checkPair(solver, i, j)) return result;
    momentsOf(*solver, i, j) = {};
    return TVK_OK;
  }

  static tvk_Result output(const Solver* solver, tvk_Mvec8Real* motion, int32_t image) {
    if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
    *motion = image == 0 ? kIdentityMotion : motionOf(solver->parameters[image - 1]);
    return TVK_OK;
  }

  static tvk_Result setInitial(Solver* solver, const tvk_Mvec8Real* motion, int32_t image) {
    if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
    if (image == 0) return TVK_BAD_ARGUMENT;
    setFromMotion(solver->parameters[image - 1], *motion);
    return TVK_OK;
  }

  // Gauss-Newton from the current parameters. `amend` may change the terms of each pair before they are used.
  template <typename Amend>
  static SolveOutcome refine(Solver& solver, Factorisation::Method method, Amend amend) {
    NormalEquations equations(solver.env, kHomographySize * (solver.imageNum - 1));
    if (!equations) return kSolveOutOfMemory;
    const auto addPair = [&](int32_t first, int32_t second) {
      const HomographyMoments& moments = momentsOf(solver, first, second);
      if (moments == HomographyMoments{}) return;
      PairTerms terms = pairTerms(moments, solver.parameters, first, second);
      amend(terms);
      addPairTerms(equations, terms);
    };
    return iterate([&] {
      equations.clear();
      for (int32_t first = 1; first < solver.imageNum; ++first) {
        addPair(first, 0);
        for (int32_t second = first + 1; second < solver.imageNum; ++second) addPair(first, second);
      }
      if (equations.solve({method, kSmallestHomographyPivot}) != kSolveSucceeded) return kSolveSmallPivot;
      return takeStep(solver.parameters, equations.solution()) ? kSolveSucceeded : kSolveNotConverged;
    });
  }
};

}  // namespace tvk
