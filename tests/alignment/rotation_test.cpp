/*
 * Checks the real and the integer rotation solver against problems whose true rotations are known.
 * Most tests put matches into an AlignmentProblem, solve it and compare angles or corner
 * positions; initial motions, fixed angles and solver flags are set before the solve, and a
 * replaced truth before the matches made from it. The later tests are about the integer solver,
 * whose single steps are repeated until it settles. For matches that no rotation explains, small
 * matrix helpers and a brute-force search find the least error independently, and the place where
 * the solver settles is compared with that.
 */
#include <gtest/gtest.h>

#include <array>

#include "alignment_problem.h"

namespace tvk::test {
namespace {

constexpr int32_t kRotationTypes[] = {kSolverRotation, kSolverIntegerRotation};

TEST(RotationSolver, FindsTheAngles) {
  for (const auto& [noise, tolerance] : {std::pair{0.0, 1e-10}, {0.3, 2e-3}}) {
    AlignmentProblem problem(kSolverRotation, 2);
    problem.truth[1] = problem.camera.rotation(-0.4, 0.2, 0.9);
    problem.connect(0, 1, noise);
    ASSERT_EQ(problem.solve(), kSolveSucceeded);
    for (const int32_t angle : {kYaw, kPitch, kRoll}) {
      EXPECT_NEAR(problem.motion(1).angles[angle], problem.truth[1].angles[angle], tolerance);
    }
  }
}

TEST(RotationSolver, ClosesAFullTurn) {
  constexpr int32_t kImages = 24;
  AlignmentProblem problem(kSolverRotation, kImages);
  for (int32_t image = 1; image < kImages; ++image) {
    const double yaw = kTwoPi * image / kImages;
    problem.truth[image] = problem.camera.rotation(yaw, 0.1 * std::sin(yaw), 0.02);
    // The start is 2 percent too far round and lacks pitch and roll: image 23 begins at 351.9
    // degrees instead of 345, so the matches have to close the gap to image 0.
    const tvk_Mvec8Real drifted = problem.camera.rotation(yaw * 1.02, 0, 0);
    tvk_MILsm_setInitialMvecReal(&problem.aligner, &drifted, image);
  }
  for (int32_t image = 0; image < kImages; ++image) problem.connect(image, (image + 1) % kImages);
  ASSERT_EQ(problem.solve(), kSolveSucceeded);
  for (int32_t image = 1; image < kImages; ++image) {
    // The remaining motion is compared with the identity, as the corners of the reference may lie
    // beside or behind a camera that has turned a quarter turn or more and then have no usable
    // image there.
    EXPECT_LT(
        problem.camera.cornerError(product(problem.motion(image), inverse(problem.truth[image])), kIdentityMotion),
        1e-6);
  }
}

TEST(RotationSolver, GivesMotionsRelativeToItsBase) {
  for (const bool useBaseRotation : {false, true}) {
    AlignmentProblem problem(kSolverRotation, 3);
    rotationSolver(&problem.aligner)->useBaseRotation = useBaseRotation;
    const tvk_Mvec8Real base = problem.camera.rotation(0.8, -0.3, 0.2);
    // Relative to the base this is truth[1], so image 1 is right before any solve, while image 2
    // starts from the motion of image 1.
    const tvk_Mvec8Real initial = product(problem.truth[1], base);
    tvk_MILsm_setInitialMvecReal(&problem.aligner, &base, 0);
    for (const int32_t image : {1, 2}) tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, image);
    EXPECT_LT(problem.cornerError(1), 1e-6);

    problem.connect(0, 1);
    problem.connect(1, 2);
    ASSERT_EQ(problem.solve(), kSolveSucceeded);
    // Image 0 was given the base as its motion, yet is reported as the identity, since outputs are
    // relative to it.
    for (const int32_t image : {0, 1, 2}) EXPECT_LT(problem.cornerError(image), 1e-6) << useBaseRotation;
  }
}

TEST(RotationSolver, LeavesAnUnconnectedImageAloneAndStopsAtItsLimit) {
  AlignmentProblem problem(kSolverRotation, 3);
  tvk_MILsm_setInitialMvecReal(&problem.aligner, &problem.truth[1], 1);
  fixAngle(&problem.aligner, 1, kPitch);
  problem.connect(0, 2);
  // Image 1 has no matches, so its initial motion alone puts it at the truth. A tolerance of 0
  // keeps the solver going to its limit, and the motions are expected to be right there as well.
  for (const auto& [tolerance, outcome] : {std::pair{1e-12, kSolveSucceeded}, {0.0, kSolveNotConverged}}) {
    rotationSolver(&problem.aligner)->tolerance = tolerance;
    EXPECT_EQ(problem.solve(), outcome);
    for (const int32_t image : {1, 2}) EXPECT_LT(problem.cornerError(image), 1e-6);
  }
}

TEST(RotationSolver, TurnsAHomographyIntoItsRotation) {
  AlignmentProblem problem(kSolverRotation, 2);
  double found[9], expected[9];
  tvk_MILsm8R_calcRotMat(rotationSolver(&problem.aligner), found, problem.camera.rotation(0.3, -0.2, 0.1).m);
  rotationFromAngles(expected, false, 0.3, -0.2, 0.1);
  for (int32_t i = 0; i < 9; ++i) EXPECT_NEAR(found[i] / found[8], expected[i] / expected[8], 1e-12);
}

TEST(RotationSolvers, HoldAFixedAngleAndFitTheOthers) {
  for (const int32_t type : kRotationTypes) {
    for (const int32_t fixed : {kYaw, kPitch, kRoll}) {
      AlignmentProblem problem(type, 2);
      // Each angle starts 0.002 from the truth of (0.07, 0.04, -0.07), an error of 0.00346. With
      // one angle held and two fitted 0.002 remains, 0.58 of the start, hence the limit of 0.7
      // below.
      const tvk_Mvec8Real initial = problem.camera.rotation(0.072, 0.042, -0.068);
      tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, 1);
      // Read back after setting, since the held angle must equal the stored value to the last bit
      // and a solver may have rounded it.
      const tvk_Mvec8Real before = problem.motion(1);
      EXPECT_LT(problem.camera.cornerError(before, initial), 1e-6);
      const double errorBefore = problem.angleError(1);

      // Image 0 gets a different angle fixed, so a flag applied to the wrong image would hold the
      // wrong angle of image 1.
      fixAngle(&problem.aligner, 0, (fixed + 1) % kAnglesPerImage);
      fixAngle(&problem.aligner, 1, fixed);
      problem.connect(0, 1);
      ASSERT_EQ(problem.solve(), kSolveSucceeded);
      for (const int32_t angle : {kYaw, kPitch, kRoll}) {
        EXPECT_EQ(problem.motion(1).angles[angle] == before.angles[angle], angle == fixed) << type << " " << fixed;
      }
      EXPECT_LT(problem.angleError(1), 0.7 * errorBefore) << type << " " << fixed;
    }
  }
}

// The three angles of a pair are solved in closed form, which refuses only a system without a solution, whatever the
// scale of the weights.
TEST(RotationSolvers, SolveLightlyWeightedMatchesAndRefuseNoMatches) {
  for (const int32_t type : kRotationTypes) {
    // A factor of 1e-3 on the weights shrinks the 3 x 3 determinant by 1e-9; a factor of 0 leaves
    // matches that add up to an empty system.
    for (const double weightScale : {1.0, 1e-3, 0.0}) {
      AlignmentProblem problem(type, 2);
      problem.truth[1] = problem.camera.rotation(0.1, -0.05, 0.03);
      problem.connect(0, 1, 0.0, weightScale);
      SCOPED_TRACE(testing::Message() << type << " " << weightScale);
      if (weightScale == 0) {
        EXPECT_EQ(problem.solve(), kSolveSingular);
        EXPECT_EQ(problem.camera.cornerError(problem.motion(1), kIdentityMotion), 0.0);  // left as it was
      } else {
        EXPECT_EQ(problem.solve(), kSolveSucceeded);
        EXPECT_LT(problem.angleError(1), 2e-3);
      }
    }
  }
}

TEST(IntegerRotationSolver, SolvesASmallImageInEachFormOfItsSums) {
  for (const auto& [intAccumulate, narrowSums] : {std::pair{1, 1}, {1, 0}, {0, 0}}) {
    AlignmentProblem problem(kSolverIntegerRotation, 3, {80, 60, 60.0});
    tvk_MILsm8RFixedPoint* solver = integerRotationSolver(&problem.aligner);
    ASSERT_TRUE(solver->intAccumulate && solver->narrowSums);
    solver->intAccumulate = intAccumulate;
    solver->narrowSums = narrowSums;
    problem.connect(0, 1);
    problem.connect(2, 1);
    ASSERT_EQ(problem.solve(), kSolveSucceeded);
    for (const int32_t image : {1, 2}) EXPECT_LT(problem.angleError(image), 2e-3) << intAccumulate << narrowSums;
  }
}

TEST(IntegerRotationSolver, TakesOneStepPerSolveAndSumsDoublesForLargerImages) {
  AlignmentProblem problem(kSolverIntegerRotation, 2, {60, 81, 60.0});
  // An image of 80 x 60 gets the integer sums and one of 60 x 81 does not, so the limit lies
  // between them.
  EXPECT_FALSE(integerRotationSolver(&problem.aligner)->intAccumulate);
  problem.truth[1] = problem.camera.rotation(0.5, 0.0, 0.4);
  problem.connect(0, 1);
  tvk_MILsm_solve(&problem.aligner);
  // The start is the identity, 0.64 away in its angles; one step leaves more than 0.02 and the ten
  // further steps of solve bring it under 2e-3.
  EXPECT_GT(problem.angleError(1), 0.02);
  problem.solve();
  EXPECT_LT(problem.angleError(1), 2e-3);
}

using Matrix = std::array<double, 9>;  // row-major

Matrix times(const Matrix& a, const Matrix& b) {
  Matrix c = {};
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t k = 0; k < 3; ++k) {
      for (int32_t col = 0; col < 3; ++col) c[3 * r + col] += a[3 * r + k] * b[3 * k + col];
    }
  }
  return c;
}

Matrix transpose(const Matrix& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// The rotation by |w| about w, by Rodrigues' formula.
Matrix turn(double wx, double wy, double wz) {
  const double angle = std::sqrt(wx * wx + wy * wy + wz * wz);
  if (angle == 0) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double x = wx / angle, y = wy / angle, z = wz / angle, c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,  //
          t * x * y + s * z, t * y * y + c,     t * y * z - s * x,  //
          t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

double angleBetween(const Matrix& a, const Matrix& b) {
  const Matrix d = times(transpose(a), b);
  // The trace of a rotation is 1 + 2 cos(angle). Rounding can carry the cosine just past 1, where
  // acos gives NaN, hence the clamp.
  return std::acos(std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0));
}

// The pairs of a problem whose matches no rotation explains, and the rotations that explain them best.
struct InconsistentMatches {
  struct Match {
    int32_t i, j;
    std::array<double, 3> u, v;  // the viewing rays
    double weight;
  };
  std::vector<Match> matches;

  // The error that the solver minimises, for rotations that turn each image's rays into the reference's.
  double error(const std::array<Matrix, 3>& rotations) const {
    double sum = 0;
    for (const Match& match : matches) {
      for (int32_t r = 0; r < 3; ++r) {
        double d = 0;
        for (int32_t c = 0; c < 3; ++c) {
          d += rotations[match.i][3 * r + c] * match.u[c] - rotations[match.j][3 * r + c] * match.v[c];
        }
        sum += match.weight * d * d;
      }
    }
    return sum / 2;
  }

  // Brute force: from `start`, along each of the six small turns in turn, halving the step down to 1e-7 radians.
  std::array<Matrix, 3> leastError(std::array<Matrix, 3> rotations) const {
    for (double step = 1e-2; step > 1e-7; step /= 2) {
      // Stays at one step size until a pass over the twelve trial turns brings no gain; only a
      // strictly lower error is accepted, which makes the loop end.
      for (bool better = true; better;) {
        better = false;
        for (int32_t axis = 0; axis < 6; ++axis) {
          for (const double sign : {-1.0, 1.0}) {
            std::array<Matrix, 3> tried = rotations;
            double w[3] = {};
            w[axis % 3] = sign * step;
            // Image 0 stays put, as turning all three images together would not change the error.
            // Axes 0 to 2 turn image 1 and axes 3 to 5 image 2; multiplying by a rotation keeps
            // the matrix a rotation.
            tried[1 + axis / 3] = times(tried[1 + axis / 3], turn(w[0], w[1], w[2]));
            if (error(tried) < error(rotations)) rotations = tried, better = true;
          }
        }
      }
    }
    return rotations;
  }
};

// The rotation that turns image rays into the reference's, from the motion that maps reference pixels into the image.
Matrix rotationOf(const tvk_Mvec8Real& motion, double f, double cx, double cy) {
  const Matrix k = {f, 0, cx, 0, f, cy, 0, 0, 1}, kInverse = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  Matrix r = times(times(kInverse, {motion.m[0], motion.m[1], motion.m[2], motion.m[3], motion.m[4], motion.m[5],
                                    motion.m[6], motion.m[7], motion.m[8]}),
                   k);
  // The matrix is now a rotation times an unknown factor s, with determinant s^3, so a determinant
  // of 8 means a factor of 2. The cube root keeps the sign, which a negative factor needs.
  const double scale = std::cbrt(r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                                 r[2] * (r[3] * r[7] - r[4] * r[6]));
  for (double& entry : r) entry /= scale;
  return transpose(r);
}

TEST(IntegerRotationSolver, SettlesWhereMatchesThatNoRotationExplainsErrLeast) {
  // The second point of every match is pushed sideways in proportion to its height, as no turn of the camera does.
  constexpr double kShear = 0.03;
  const struct {
    ProblemCamera camera;
    int32_t intAccumulate, narrowSums;
  } cases[] = {{{80, 60, 60.0}, 1, 1}, {{80, 60, 60.0}, 1, 0}, {{640, 480, 70.0}, 0, 0}};
  for (const auto& row : cases) {
    const ProblemCamera& camera = row.camera;
    const int32_t intAccumulate = row.intAccumulate;
    SCOPED_TRACE(testing::Message() << camera.width << " " << intAccumulate << row.narrowSums);
    AlignmentProblem problem(kSolverIntegerRotation, 3, camera);
    tvk_MILsm8RFixedPoint* solver = integerRotationSolver(&problem.aligner);
    ASSERT_EQ(solver->intAccumulate, intAccumulate);
    solver->narrowSums = row.narrowSums;
    // Turns large enough that every entry of the rotation and of its derivatives matters.
    problem.truth[1] = camera.rotation(0.3, -0.25, 0.35);
    problem.truth[2] = camera.rotation(-0.2, 0.3, -0.4);
    // The integer sums take rays in 1/32 pixel from a focal length in 1/32 pixel, and leave them unnormalised.
    const double f = intAccumulate ? solver->focalLengthQ5 / 32.0 : solver->camera.focalLength;
    const double cx = camera.width / 2.0, cy = camera.height / 2.0;
    const auto rayOf = [&](double x, double y) {
      std::array<double, 3> ray = {x - cx, y - cy, f};
      const double length = intAccumulate ? 1 : std::hypot(ray[0], ray[1], ray[2]);
      for (double& entry : ray) entry /= length;
      return ray;
    };
    const auto onGrid = [](double value) { return std::round(value * 32) / 32; };  // exact in Q15 and 1/32 pixel

    InconsistentMatches problemMatches;
    for (const auto& [i, j] : {std::pair{0, 1}, {1, 2}, {0, 2}}) {
      const tvk_Mvec8Real between = product(problem.truth[j], inverse(problem.truth[i]));
      for (int32_t index = 0; index < 48; ++index) {
        const double x = onGrid((index % 8 + 0.5) * camera.width / 8),
                     y = onGrid((index / 8 + 0.5) * camera.height / 6);
        const tvk_PointReal q = mapPoint(between, x, y);
        // With 60 rows the topmost points lie 25 pixels above the centre and are pushed by -0.75
        // pixel.
        const double qx = onGrid(q.x + kShear * (y - cy)), qy = onGrid(q.y);
        const double weight = 1.0 - index % 3 / 4.0;
        ASSERT_EQ(tvk_MILsm_addReal(&problem.aligner, i, x, y, j, qx, qy, weight), TVK_OK);
        problemMatches.matches.push_back({i, j, rayOf(x, y), rayOf(qx, qy), weight});
      }
    }
    for (int32_t round = 0; round < 30; ++round) ASSERT_EQ(tvk_MILsm_solve(&problem.aligner), TVK_OK);

    std::array<Matrix, 3> found, truth;
    for (int32_t image = 0; image < 3; ++image) {
      // The motions are in pixels of the real focal length, so that one is used here even where
      // the rays have the rounded one.
      found[image] = rotationOf(problem.motion(image), solver->camera.focalLength, cx, cy);
      truth[image] = rotationOf(problem.truth[image], solver->camera.focalLength, cx, cy);
    }
    const std::array<Matrix, 3> best = problemMatches.leastError(truth);
    for (const int32_t image : {1, 2}) {
      // The best rotation must be more than 16 times the allowed 3e-4 away from the truth, else a
      // solver that returned the truth could pass.
      EXPECT_GT(angleBetween(best[image], truth[image]), 5e-3) << image;  // the matches do mislead
      EXPECT_LT(angleBetween(found[image], best[image]), 3e-4) << image;
    }
  }
}

TEST(IntegerRotationSolver, NarrowSumsRoundDownAndWrap) {
  AlignmentProblem problem(kSolverIntegerRotation, 2, {64, 48, 90.0});
  constexpr int32_t kUnit = kQ15One / 32;
  // The ray (1, -1, 1280), with a weight of 1.
  int32_t sums[6] = {0, 0, 0, 0, 0, INT32_MAX};
  tvk_MILsm8RFixedPoint_accumDiagF32(integerRotationSolver(&problem.aligner), sums, 32 * kQ15One + kUnit,
                                     24 * kQ15One - kUnit, kUnit);
  // The products 1, -1, 1280, 1, -1280 and 1638400 are shifted right by 8, which rounds down: -1
  // stays -1 and 1280 becomes 5. The last one adds 6400 to INT32_MAX and wraps to INT32_MIN +
  // 6399.
  EXPECT_EQ(std::vector(sums, sums + 6), (std::vector{0, -1, 5, 0, -5, INT32_MIN + 6399}));
}

}  // namespace
}  // namespace tvk::test
