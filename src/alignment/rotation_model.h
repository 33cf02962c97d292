// The mathematics and the arrays that the two rotation solvers share.
//
// The cost is half the weighted sum of |R_i u - R_j v|^2 over all pairs of rays. Every term of its normal equations has
// the form sum w (P u).(Q v), which is the entrywise product of P^T Q with the moments sum w u v^T.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "alignment/normal_equations.h"
#include "alignment/ray_moments.h"
#include "alignment/solver_support.h"

namespace tvk {

inline constexpr Factorisation kRotationFactorisation = {Factorisation::kLdl, 1e-16};

template <typename Number>
using Vector3 = std::array<Number, 3>;
template <typename Number>
using Matrix3 = std::array<Number, 9>;  // row-major

// Row and column of each entry of ImageMoments::self.
inline constexpr std::array<std::pair<int32_t, int32_t>, 6> kUpperTriangle = {
    {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}};

inline SolverCamera makeCamera(int32_t width, int32_t height, double angleOfView) {
  return {width, height, angleOfView, focalLength(width, height, angleOfView), width * 0.5, height * 0.5};
}

constexpr int64_t pairCount(int32_t imageNum) { return int64_t{imageNum - 1} * (imageNum - 2) / 2; }

// For images 1 <= i < j.
constexpr int32_t pairIndex(int32_t imageNum, int32_t i, int32_t j) {
  return (imageNum - 1) * (i - 1) + (j - 1) - i * (i + 1) / 2;
}

// Where an image from 1 on has its angles, and its rows of the normal equations.
constexpr int32_t firstAngleOf(int32_t image) { return kAnglesPerImage * (image - 1); }

// The arrays of either solver, as LifeCycle needs them.
template <typename Solver>
struct RotationArrays {
  using ImageSums = std::remove_pointer_t<decltype(Solver::imageSums)>;
  using PairSums = std::remove_pointer_t<decltype(Solver::pairSums)>;

  static constexpr int32_t kFewestImages = 2;

  static bool allocate(Solver& solver) {
    const int64_t images = solver.imageNum;
    solver.angles = tvk::allocate<double>(solver.env, kAnglesPerImage * (images - 1));
    solver.imageSums = tvk::allocate<ImageSums>(solver.env, images - 1);
    solver.pairSums = tvk::allocate<PairSums>(solver.env, pairCount(solver.imageNum));
    solver.fixFlags = allocateZeroed<uint8_t>(solver.env, kAnglesPerImage * images);
    return solver.angles && solver.imageSums && solver.pairSums && solver.fixFlags;
  }

  static void release(Solver& solver) {
    tvk::release(solver.env, solver.angles);
    tvk::release(solver.env, solver.imageSums);
    tvk::release(solver.env, solver.pairSums);
    tvk::release(solver.env, solver.fixFlags);
  }

  static void clear(Solver& solver) {
    std::fill_n(solver.angles, firstAngleOf(solver.imageNum), 0.0);
    std::fill_n(solver.imageSums, solver.imageNum - 1, ImageSums{});
    std::fill_n(solver.pairSums, pairCount(solver.imageNum), PairSums{});
  }

  static void carryOver(Solver& dst, const Solver& src) {
    const int32_t common = std::min(dst.imageNum, src.imageNum);
    dst.camera = src.camera;
    std::copy_n(src.angles, firstAngleOf(common), dst.angles);
    std::copy_n(src.imageSums, common - 1, dst.imageSums);
    std::copy_n(src.fixFlags, kAnglesPerImage * common, dst.fixFlags);
    for (int32_t i = 1; i + 1 < common; ++i) {
      std::copy_n(src.pairSums + pairIndex(src.imageNum, i, i + 1), common - i - 1,
                  dst.pairSums + pairIndex(dst.imageNum, i, i + 1));
    }
  }
};

// A rotation solver is only ever copied into one of the same size.
template <typename Solver>
tvk_Result checkSameSize(const Solver* dst, const Solver* src) {
  if (!dst || !src) return TVK_BAD_ARGUMENT;
  return dst->imageNum == src->imageNum ? TVK_OK : TVK_BAD_STATE;
}

// The moments that a correspondence between two images goes into. The reference has none of its own.
template <typename Sum>
struct MomentTargets {
  std::array<Sum, 6>* lowerSelf;
  std::array<Sum, 6>* upperSelf;
  Matrix3<Sum>* cross;
};

// Counts a correspondence of images lower < upper. `view` picks the moments out of an element of the solver's arrays.
template <typename Sum, typename Solver, typename View>
MomentTargets<Sum> countCorrespondence(Solver& solver, int32_t lower, int32_t upper, View view) {
  ImageMoments<Sum>& upperSums = view(solver.imageSums[upper - 1]);
  if (lower == 0) return {nullptr, &upperSums.self, &upperSums.withReference};
  PairMoments<Sum>& pair = view(solver.pairSums[pairIndex(solver.imageNum, lower, upper)]);
  ++pair.count;
  return {&view(solver.imageSums[lower - 1]).self, &upperSums.self, &pair.cross};
}

// Not of unit length.
inline Vector3<double> rayOf(const SolverCamera& camera, const Sighting<double>& point) {
  return {point.x - camera.centreX, point.y - camera.centreY, camera.focalLength};
}

// Adds the moments of the unit rays along `u`, of the lower image, and `v`. If there is a `turn`, it applies to `u`.
void addRayMoments(const MomentTargets<double>& targets, Vector3<double> u, const Vector3<double>& v, double weight,
                   const double* turn = nullptr);

// An image's rotation and its derivatives by the three angles.
template <typename Number>
struct RotationFrame {
  Matrix3<Number> rotation;
  std::array<Matrix3<Number>, kAnglesPerImage> derivatives;
};

// Builds the normal equations from frames in the numbers of an `Arithmetic`, which has:
//   Number
//   product(a, b), doubledProduct(a, b)   to a common scale
//   kScaleOfFactor                        brings a single number to that scale
template <typename Arithmetic>
class RotationEquations {
 public:
  using Number = typename Arithmetic::Number;
  using Matrix = Matrix3<Number>;
  using Frame = RotationFrame<Number>;

  // Into cleared equations; `frames` starts at image 1, and `view` is as for countCorrespondence.
  template <typename Solver, typename View>
  static void build(NormalEquations& equations, const Solver& solver, const Frame* frames, View view) {
    for (int32_t image = 1; image < solver.imageNum; ++image) {
      addImage(equations, firstAngleOf(image), frames[image - 1], view(solver.imageSums[image - 1]));
    }
    const auto* pair = solver.pairSums;
    for (int32_t i = 1; i < solver.imageNum; ++i) {
      for (int32_t j = i + 1; j < solver.imageNum; ++j, ++pair) {
        if (view(*pair).count == 0) continue;
        addPair(equations, firstAngleOf(i), frames[i - 1], firstAngleOf(j), frames[j - 1], view(*pair).cross);
      }
    }
  }

 private:
  // Entry (a, b) of P^T Q.
  template <auto kProduct = Arithmetic::product>
  static Number columnProduct(const Matrix& p, int32_t a, const Matrix& q, int32_t b) {
    return kProduct(p[a], q[b]) + kProduct(p[3 + a], q[3 + b]) + kProduct(p[6 + a], q[6 + b]);
  }

  template <typename Sum>
  static double crossForm(const Matrix3<Sum>& moments, const Matrix& p, const Matrix& q) {
    double total = 0.0;
    for (int32_t entry = 0; entry < 9; ++entry) {
      total += columnProduct(p, entry / 3, q, entry % 3) * static_cast<double>(moments[entry]);
    }
    return total;
  }

  template <typename Sum>
  static double selfForm(const std::array<Sum, 6>& moments, const Matrix& p, const Matrix& q) {
    double total = 0.0;
    for (size_t entry = 0; entry < moments.size(); ++entry) {
      const auto [a, b] = kUpperTriangle[entry];
      const Number factor = a == b     ? columnProduct(p, a, q, b)
                            : &p == &q ? columnProduct<Arithmetic::doubledProduct>(p, a, q, b)
                                       : columnProduct(p, a, q, b) + columnProduct(p, b, q, a);
      total += factor * static_cast<double>(moments[entry]);
    }
    return total;
  }

  template <typename Sum>
  static void addImage(NormalEquations& equations, int32_t row, const Frame& frame, const ImageMoments<Sum>& moments) {
    for (int32_t a = 0; a < kAnglesPerImage; ++a) {
      const Matrix& derivative = frame.derivatives[a];
      for (int32_t b = a; b < kAnglesPerImage; ++b) {
        equations.at(row + a, row + b) = selfForm(moments.self, derivative, frame.derivatives[b]);
      }
      double pull = 0.0;
      for (int32_t entry = 0; entry < 9; ++entry) {
        pull += derivative[entry] * static_cast<double>(moments.withReference[entry]);
      }
      equations.rightSide(row + a) =
          Arithmetic::kScaleOfFactor * pull - selfForm(moments.self, frame.rotation, derivative);
    }
  }

  template <typename Sum>
  static void addPair(NormalEquations& equations, int32_t lowerRow, const Frame& lower, int32_t upperRow,
                      const Frame& upper, const Matrix3<Sum>& moments) {
    for (int32_t a = 0; a < kAnglesPerImage; ++a) {
      for (int32_t b = 0; b < kAnglesPerImage; ++b) {
        equations.at(lowerRow + a, upperRow + b) = -crossForm(moments, lower.derivatives[a], upper.derivatives[b]);
      }
      equations.rightSide(lowerRow + a) += crossForm(moments, lower.derivatives[a], upper.rotation);
      equations.rightSide(upperRow + a) += crossForm(moments, lower.rotation, upper.derivatives[a]);
    }
  }
};

}  // namespace tvk
