#include <gtest/gtest.h>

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
    const tvk_Mvec8Real drifted = problem.camera.rotation(yaw * 1.02, 0, 0);
    tvk_MILsm_setInitialMvecReal(&problem.aligner, &drifted, image);
  }
  for (int32_t image = 0; image < kImages; ++image) problem.connect(image, (image + 1) % kImages);
  ASSERT_EQ(problem.solve(), kSolveSucceeded);
  for (int32_t image = 1; image < kImages; ++image) {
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
    const tvk_Mvec8Real initial = product(problem.truth[1], base);
    tvk_MILsm_setInitialMvecReal(&problem.aligner, &base, 0);
    for (const int32_t image : {1, 2}) tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, image);
    EXPECT_LT(problem.cornerError(1), 1e-6);

    problem.connect(0, 1);
    problem.connect(1, 2);
    ASSERT_EQ(problem.solve(), kSolveSucceeded);
    for (const int32_t image : {0, 1, 2}) EXPECT_LT(problem.cornerError(image), 1e-6) << useBaseRotation;
  }
}

TEST(RotationSolver, LeavesAnUnconnectedImageAloneAndStopsAtItsLimit) {
  AlignmentProblem problem(kSolverRotation, 3);
  tvk_MILsm_setInitialMvecReal(&problem.aligner, &problem.truth[1], 1);
  fixAngle(&problem.aligner, 1, kPitch);
  problem.connect(0, 2);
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
      const tvk_Mvec8Real initial = problem.camera.rotation(0.072, 0.042, -0.068);
      tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, 1);
      const tvk_Mvec8Real before = problem.motion(1);
      EXPECT_LT(problem.camera.cornerError(before, initial), 1e-6);
      const double errorBefore = problem.angleError(1);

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
  EXPECT_FALSE(integerRotationSolver(&problem.aligner)->intAccumulate);
  problem.truth[1] = problem.camera.rotation(0.5, 0.0, 0.4);
  problem.connect(0, 1);
  tvk_MILsm_solve(&problem.aligner);
  EXPECT_GT(problem.angleError(1), 0.02);
  problem.solve();
  EXPECT_LT(problem.angleError(1), 2e-3);
}

TEST(IntegerRotationSolver, NarrowSumsRoundDownAndWrap) {
  AlignmentProblem problem(kSolverIntegerRotation, 2, {64, 48, 90.0});
  constexpr int32_t kUnit = kQ15One / 32;
  // The ray (1, -1, 1280), with a weight of 1.
  int32_t sums[6] = {0, 0, 0, 0, 0, INT32_MAX};
  tvk_MILsm8RFixedPoint_accumDiagF32(integerRotationSolver(&problem.aligner), sums, 32 * kQ15One + kUnit,
                                     24 * kQ15One - kUnit, kUnit);
  EXPECT_EQ(std::vector(sums, sums + 6), (std::vector{0, -1, 5, 0, -5, INT32_MIN + 6399}));
}

}  // namespace
}  // namespace tvk::test
