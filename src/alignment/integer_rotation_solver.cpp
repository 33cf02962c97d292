/*
 * Estimates the rotations between images from weighted point pairs. The add functions turn points
 * into rays and add products of the ray components to moment sums, held as doubles or as 32-bit or
 * 64-bit integers; intAccumulate and narrowSums choose the form. A solve makes Q15 matrices and
 * derivatives from the angles, builds normal equations from the sums and adds one step to the
 * angles. Set the camera before adding, because the rays depend on it, and keep one form from the
 * first add to the solve.
 */
#include "alignment/integer_rotation_solver.h"

#include <algorithm>
#include <functional>

#include "alignment/q15_math.h"
#include "alignment/rotation_model.h"

using namespace tvk;

namespace {

using Solver = tvk_MILsm8RFixedPoint;

// With a ray component of 40 pixels (1280 in Q5) and weight 1.0 (32), a term is 32 * 1280 * 1280 =
// 52428800, or 204800 after the narrow shift. One such term for each of 80 * 80 pixels adds up to
// 1310720000, still below 2^31.
constexpr int32_t kLargestIntegerImage = 80;
constexpr int32_t kQ5Shift = 5;  // of the integer rays and weights
constexpr int32_t kNarrowTermShift = 8;

struct Model : RotationArrays<Solver> {
  static void setDefaults(Solver& solver) { solver.intAccumulate = solver.narrowSums = 1; }

  // The flags go along because they tell which member of the union holds the sums, and the Q5
  // values because integerRay reads them instead of the camera.
  static void carryOver(Solver& dst, const Solver& src) {
    RotationArrays::carryOver(dst, src);
    dst.intAccumulate = src.intAccumulate;
    dst.narrowSums = src.narrowSums;
    dst.focalLengthQ5 = src.focalLengthQ5;
    dst.centreXQ5 = src.centreXQ5;
    dst.centreYQ5 = src.centreYQ5;
  }
};
using Cycle = LifeCycle<Solver, Model>;

// The three members share storage, so sums must be read through the accessor they were added with.
constexpr auto kAsReal = [](auto& moments) -> auto& { return moments.real; };
constexpr auto kAsWide = [](auto& moments) -> auto& { return moments.wide; };
constexpr auto kAsNarrow = [](auto& moments) -> auto& { return moments.narrow; };

// Drops ten bits, rounding down: 1.5 in Q15 is 49152 and gives 48.
int32_t toQ5(int32_t q15) { return q15 >> (kQ15Shift - kQ5Shift); }
int32_t toQ5(double value) { return truncateToInt32(value * (1 << kQ5Shift) + 0.5); }

// Not of unit length.
Vector3<int32_t> integerRay(const Solver& solver, int32_t x, int32_t y) {
  return {wrappingSub(toQ5(x), solver.centreXQ5), wrappingSub(toQ5(y), solver.centreYQ5), solver.focalLengthQ5};
}

// Wraps at 32 bits even if the sum is wide, so 64-bit sums protect the total but not the single
// term.
int32_t term(int32_t weight, int32_t a, int32_t b) { return wrappingMul(wrappingMul(weight, a), b); }
void accumulate(int64_t& sum, int32_t value) { sum += value; }
void accumulate(int32_t& sum, int32_t value) { sum = wrappingAdd(sum, value >> kNarrowTermShift); }

template <typename Sum>
void addSelfMoments(Sum* sums, const Vector3<int32_t>& ray, int32_t weight) {
  for (const auto& [a, b] : kUpperTriangle) accumulate(*sums++, term(weight, ray[a], ray[b]));
}

// Rows of the cross moments belong to u and columns to v: entry 5 adds weight * u[1] * v[2].
// lowerSelf may be null, and the self moments of u are then left out.
template <typename Sum>
void addIntegerMoments(const MomentTargets<Sum>& targets, const Vector3<int32_t>& u, const Vector3<int32_t>& v,
                       int32_t weight) {
  if (targets.lowerSelf) addSelfMoments(targets.lowerSelf->data(), u, weight);
  addSelfMoments(targets.upperSelf->data(), v, weight);
  for (int32_t entry = 0; entry < 9; ++entry) {
    accumulate((*targets.cross)[entry], term(weight, u[entry / 3], v[entry % 3]));
  }
}

// Products are rounded to Q27, so that six of them can be added.
struct Q15Arithmetic {
  using Number = int32_t;
  static constexpr double kScaleOfFactor = 1 << 12;
  // 1.0 * 1.0 is 2^30 before the shift and 2^27 after it; six of these make 805306368, which fits.
  // The doubled product below shifts one bit less and so takes the room of two.
  static int32_t product(int32_t a, int32_t b) { return (a * b + 4) >> 3; }
  static int32_t doubledProduct(int32_t a, int32_t b) { return (a * b + 2) >> 2; }
};

// Rz(a2) Rx(a1) Ry(a0)
RotationFrame<int32_t> frameOf(const double* angles) {
  const auto times = [](int32_t a, int32_t b) { return a * b >> kQ15Shift; };
  const auto [s0, c0] = q15SinCos(roundToInt32(angles[kYaw] * kQ15One));
  const auto [s1, c1] = q15SinCos(roundToInt32(angles[kPitch] * kQ15One));
  const auto [s2, c2] = q15SinCos(roundToInt32(angles[kRoll] * kQ15One));
  const int32_t c2c1 = times(c2, c1), c2s1 = times(c2, s1), s2s1 = times(s2, s1), s2c1 = times(s2, c1);

  const Matrix3<int32_t> r = {times(c2, c0) - times(s2s1, s0),
                              -s2c1,
                              times(c2, s0) + times(c0, s2s1),  //
                              times(s2, c0) + times(c2s1, s0),
                              c2c1,
                              times(s2, s0) - times(c0, c2s1),  //
                              times(-c1, s0),
                              s1,
                              times(c1, c0)};
  // The yaw derivative exchanges the first and third columns, one with its sign changed, so
  // entries of r can be reused; times(-c1, c0) is -r[8] up to rounding.
  const Matrix3<int32_t> byYaw = {-r[2], 0, r[0], -r[5], 0, r[3], times(-c1, c0), 0, r[6]};
  const Matrix3<int32_t> byPitch = {times(-s2c1, s0), s2s1,  times(c0, s2c1),   //
                                    times(c2c1, s0),  -c2s1, times(-c0, c2c1),  //
                                    times(s0, s1),    c1,    times(-s1, c0)};
  // Roll is the outermost rotation, so its derivative exchanges the first two rows, one with its
  // sign changed, and clears the third.
  const Matrix3<int32_t> byRoll = {-r[3], -r[4], -r[5], r[0], r[1], r[2], 0, 0, 0};
  return {r, {byYaw, byPitch, byRoll}};
}

void buildEquations(NormalEquations& equations, const Solver& solver, const RotationFrame<int32_t>* frames) {
  using Equations = RotationEquations<Q15Arithmetic>;
  if (!solver.intAccumulate) {
    Equations::build(equations, solver, frames, kAsReal);
  } else if (solver.narrowSums) {
    Equations::build(equations, solver, frames, kAsNarrow);
  } else {
    Equations::build(equations, solver, frames, kAsWide);
  }
}

// Writes nothing to the solver but the angles, and these only once the system is solved, so a
// failed step leaves the previous estimate in place.
SolveOutcome step(Solver& solver) {
  const int32_t angleCount = firstAngleOf(solver.imageNum);
  NormalEquations equations(solver.env, angleCount);
  const Scratch<RotationFrame<int32_t>> frames(solver.env, solver.imageNum - 1);
  if (!equations || !frames) return kSolveOutOfMemory;

  // A fixed angle gets no derivative and the equation "step = 0", which takes it out of all the others.
  const uint8_t* isFixed = solver.fixFlags + kAnglesPerImage;
  for (int32_t image = 1; image < solver.imageNum; ++image) {
    frames[image - 1] = frameOf(solver.angles + firstAngleOf(image));
    for (int32_t angle = 0; angle < kAnglesPerImage; ++angle) {
      if (isFixed[firstAngleOf(image) + angle]) frames[image - 1].derivatives[angle] = {};
    }
  }
  buildEquations(equations, solver, frames.data());
  // Two images leave three unknown angles, which suit the 3x3 formula; more images, or a fixed
  // angle, go through the factorisation.
  bool closedForm = angleCount == kAnglesPerImage;
  for (int32_t angle = 0; angle < angleCount; ++angle) {
    if (!isFixed[angle]) continue;
    // Without a derivative this row and column hold zeros, and the pivot would be 0. With 1 here
    // and 0 on the right side, the step comes out as 0.
    equations.at(angle, angle) = 1.0;
    closedForm = false;
  }

  const SolveOutcome outcome = closedForm ? equations.solve3x3() : equations.solve(kRotationFactorisation);
  if (outcome != kSolveSucceeded) return outcome;
  for (int32_t angle = 0; angle < angleCount; ++angle) solver.angles[angle] += equations.solution()[angle];
  return kSolveSucceeded;
}

// The motion that undoes the rotation of the angles; the angle fields are left alone.
tvk_Result setInverseRotation(tvk_Mvec8Real* motion, const double* angles, const SolverCamera& camera) {
  return tvk_Mvec8Real_setRotationAngle(motion, angles[kYaw], angles[kPitch], angles[kRoll], camera.width,
                                        camera.height, camera.angleOfView, true);
}

}  // namespace

TVK_DEFINE_LIFE_CYCLE(MILsm8RFixedPoint, Cycle)

tvk_Result tvk_MILsm8RFixedPoint_copy(Solver* dst, const Solver* src) {
  if (const tvk_Result result = checkSameSize(dst, src)) return result;
  return Cycle::copy(dst, src);
}

tvk_Result tvk_MILsm8RFixedPoint_clearBlock(Solver*, int32_t, int32_t) { return TVK_UNSUPPORTED; }

tvk_Result tvk_MILsm8RFixedPoint_setCameraParam(Solver* solver, int32_t width, int32_t height, double angleOfView) {
  if (!solver) return TVK_BAD_ARGUMENT;
  solver->camera = makeCamera(width, height, angleOfView);
  solver->focalLengthQ5 = toQ5(solver->camera.focalLength);
  solver->centreXQ5 = toQ5(solver->camera.centreX);
  solver->centreYQ5 = toQ5(solver->camera.centreY);
  // The flags are cleared here but not set again: 80 x 80 keeps integers, 81 x 80 changes to
  // doubles, and a smaller camera set later stays with doubles. As the form can change, call this
  // while the sums are empty.
  if (std::max(width, height) > kLargestIntegerImage) solver->intAccumulate = solver->narrowSums = 0;
  return TVK_OK;
}

tvk_Result tvk_MILsm8RFixedPoint_add(Solver* solver, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,
                                     int32_t yj, int32_t weight) {
  return tvk_MILsm8RFixedPoint_addReal(solver, i, xi, yi, j, xj, yj, weight);
}

tvk_Result tvk_MILsm8RFixedPoint_addReal(Solver* solver, int32_t i, double xi, double yi, int32_t j, double xj,
                                         double yj, double weight) {
  if (const tvk_Result result = checkPair(solver, i, j)) return result;
  // addReal and addF32 hand over to each other by this flag, and neither changes it, so there is
  // at most one hand-over. An x of 10.5 goes on as 344064 and becomes 336 in Q5.
  if (solver->intAccumulate) {
    const auto q15 = [](double value) { return roundToInt32(value * kQ15One); };
    return tvk_MILsm8RFixedPoint_addF32(solver, i, q15(xi), q15(yi), j, q15(xj), q15(yj), q15(weight));
  }
  // Cross moments are stored for the lower image against the upper one, so the points change
  // places together with their images.
  const auto [lower, upper] = inOrder(i, xi, yi, j, xj, yj);
  addRayMoments(countCorrespondence<double>(*solver, lower.image, upper.image, kAsReal), rayOf(solver->camera, lower),
                rayOf(solver->camera, upper), weight);
  return TVK_OK;
}

tvk_Result tvk_MILsm8RFixedPoint_addF32(Solver* solver, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,
                                        int32_t yj, int32_t weight) {
  if (const tvk_Result result = checkPair(solver, i, j)) return result;
  if (!solver->intAccumulate) {
    return tvk_MILsm8RFixedPoint_addReal(solver, i, fromQ15(xi), fromQ15(yi), j, fromQ15(xj), fromQ15(yj),
                                         fromQ15(weight));
  }
  const auto [lower, upper] = inOrder(i, xi, yi, j, xj, yj);
  const Vector3<int32_t> u = integerRay(*solver, lower.x, lower.y);
  const Vector3<int32_t> v = integerRay(*solver, upper.x, upper.y);
  // A Q15 weight of 32768 counts as 32. One from 0 to 1023 becomes 0, and the pair then adds
  // nothing to the moments.
  if (solver->narrowSums) {
    addIntegerMoments(countCorrespondence<int32_t>(*solver, lower.image, upper.image, kAsNarrow), u, v, toQ5(weight));
  } else {
    addIntegerMoments(countCorrespondence<int64_t>(*solver, lower.image, upper.image, kAsWide), u, v, toQ5(weight));
  }
  return TVK_OK;
}

// The type of sums selects the 32-bit accumulate, whatever form the solver uses. It adds to what
// is there, so the caller has to clear the six sums beforehand.
tvk_Result tvk_MILsm8RFixedPoint_accumDiagF32(const Solver* solver, int32_t sums[6], int32_t x, int32_t y,
                                              int32_t weight) {
  if (!solver || !sums) return TVK_BAD_ARGUMENT;
  addSelfMoments(sums, integerRay(*solver, x, y), toQ5(weight));
  return TVK_OK;
}

tvk_Result tvk_MILsm8RFixedPoint_solve(Solver* solver) {
  if (const tvk_Result result = checkReady(solver)) return result;
  return finishSolve(solver, step(*solver));
}

tvk_Result tvk_MILsm8RFixedPoint_outputMvecReal(const Solver* solver, tvk_Mvec8Real* motion, int32_t image) {
  if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
  if (image == 0) return tvk_Mvec8Real_setIdentity(motion);
  const double* angles = solver->angles + firstAngleOf(image);
  // setInverseRotation fills the matrix but not the angle fields, so they are set here, negated to
  // match the inverse.
  std::transform(angles, angles + kAnglesPerImage, motion->angles, std::negate());
  return setInverseRotation(motion, angles, solver->camera);
}

tvk_Result tvk_MILsm8RFixedPoint_outputMvec(const Solver* solver, tvk_Mvec8F32* motion, int32_t image) {
  return outputInQ15<tvk_MILsm8RFixedPoint_outputMvecReal>(solver, motion, image);
}

tvk_Result tvk_MILsm8RFixedPoint_setInitialMvecReal(Solver* solver, const tvk_Mvec8Real* motion, int32_t image) {
  if (const tvk_Result result = checkMotion(solver, motion, image)) return result;
  if (image == 0) return TVK_OK;

  const SolverCamera& camera = solver->camera;
  double* angles = solver->angles + firstAngleOf(image);
  const auto takeAnglesOf = [&](const tvk_Mvec8Real* rotation) {
    return tvk_Mvec8Real_estimateRotationAngle(&angles[kYaw], &angles[kPitch], &angles[kRoll], rotation, camera.width,
                                               camera.height, camera.angleOfView);
  };
  // Going through the angles first drops whatever in the motion is not a rotation.
  tvk_Mvec8Real back = {};
  // The angles describe the inverse of the motion that outputMvecReal returns, so the estimate is
  // inverted and its angles are taken again. All three calls run and their results are joined;
  // after a failure the angles may already be overwritten.
  tvk_Result result = takeAnglesOf(motion);
  result |= setInverseRotation(&back, angles, camera);
  return result | takeAnglesOf(&back);
}

tvk_Result tvk_MILsm8RFixedPoint_setInitialMvec(Solver*, const tvk_Mvec8F32*, int32_t) { return TVK_OK; }

// Takes only the camera from the solver; angles and sums play no part.
tvk_Result tvk_MILsm8RFixedPoint_calcRotMat(const Solver* solver, double rotation[9], const double homography[9]) {
  if (!solver || !rotation || !homography) return TVK_BAD_ARGUMENT;
  const SolverCamera& camera = solver->camera;
  scaledRotationOfMotion(rotation, homography, camera.focalLength, camera.centreX, camera.centreY);
  return TVK_OK;
}
