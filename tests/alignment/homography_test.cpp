/*
 * Solves two-image problems with the plain and the restrained homography solver and measures the
 * result at the image corners against the known motion. Initial motions are set before the solve
 * and read back through the same output, which shows how they are scaled or ignored. For the
 * restrained solver the cost is also computed from the matches themselves, and small changes of
 * the solved parameters must raise it.
 */
#include <gtest/gtest.h>

#include "alignment_problem.h"

namespace tvk::test {
namespace {

TEST(HomographySolvers, StayWithinAPixelUnderNoise) {
  for (const int32_t type : {kSolverHomography, kSolverRestrainedHomography}) {
    AlignmentProblem problem(type, 2);
    problem.connect(0, 1, 0.3);
    ASSERT_EQ(problem.solve(), kSolveSucceeded);
    EXPECT_LT(problem.cornerError(1), 1.0);
  }
}

TEST(HomographySolvers, IgnoreTheScaleOfAnInitialMotion) {
  for (const int32_t type : {kSolverHomography, kSolverRestrainedHomography}) {
    std::vector<tvk_Mvec8Real> solved;
    for (const double scale : {1.0, 0.577, -3.0}) {
      AlignmentProblem problem(type, 2);
      tvk_Mvec8Real initial = problem.truth[1];
      for (double& entry : initial.m) entry *= scale;
      EXPECT_EQ(tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, 0), TVK_BAD_ARGUMENT);
      ASSERT_EQ(tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, 1), TVK_OK);
      EXPECT_LT(problem.cornerError(1), 1e-9);

      problem.connect(0, 1, 2.0);
      ASSERT_EQ(problem.solve(), kSolveSucceeded);
      solved.push_back(problem.motion(1));
      EXPECT_LT(problem.camera.cornerError(solved.back(), solved.front()), 1e-6);
    }
  }
}

TEST(HomographySolvers, TakeAQ15InitialMotionAndIgnoreASingularOne) {
  AlignmentProblem problem(kSolverRestrainedHomography, 2);
  problem.truth[1] = translationMotion(3.5, -2);
  // Divided by its last entry the first motion is the translation (3.5, -2), exact in Q15. The
  // all-zero one is accepted yet changes nothing, so the second pass still sees the first motion
  // and the order of the two matters.
  for (const tvk_Mvec8F32& initial : {toQ15Motion({{2, 0, 7, 0, 2, -4, 0, 0, 2}, {}}), tvk_Mvec8F32{}}) {
    ASSERT_EQ(tvk_MILsm_setInitialMvec(&problem.aligner, &initial, 1), TVK_OK);
    EXPECT_EQ(problem.cornerError(1), 0.0);
  }
}

// The restrained cost of a pair with the reference, from the points themselves.
double restrainedCost(const std::vector<AlignmentProblem::Match>& matches, const Homography& parameters,
                      const Homography& targets, const Homography& scales) {
  const Homography& p = parameters;
  double cost = 0, restraint = 0;
  for (const auto& [reference, point, weight] : matches) {
    // The parameters take the image point back to the reference, against the direction of truth;
    // both residuals stay multiplied by the depth instead of being divided by it.
    const double depth = p[6] * point.x + p[7] * point.y + 1;
    cost += weight * (square(p[0] * point.x + p[1] * point.y + p[2] - reference.x * depth) +
                      square(p[3] * point.x + p[4] * point.y + p[5] - reference.y * depth));
  }
  for (size_t i = 0; i < p.size(); ++i) restraint += square((p[i] - targets[i]) / scales[i]);
  // The factor is 1 at the targets and e, about 2.72, with one parameter a full scale away.
  return cost * std::exp(restraint);
}

TEST(RestrainedSolver, MinimisesTheCostTimesTheRestraint) {
  // Scales of its own, and those that clear gives: translations free, perspective held.
  const Homography custom = {0.1, 0.1, 50, 0.1, 0.1, 50, 2e-5, 2e-5}, defaults = {1, 1, 1e10, 1, 1, 1e10, 1e-3, 1e-3};
  for (const Homography* scales : {&custom, &defaults}) {
    SCOPED_TRACE(scales == &custom ? "custom" : "defaults");
    AlignmentProblem problem(kSolverRestrainedHomography, 2);
    tvk_MILsm8St* solver = restrainedSolver(&problem.aligner);
    const tvk_Mvec8Real initial = product(problem.truth[1], {{1.01, 0, 2, 0, 1, -1, 2e-5, 0, 1}, {}});
    if (scales == &custom) {
      EXPECT_EQ(tvk_MILsm8St_setRestraint(solver, scales->data(), 2), TVK_BAD_ARGUMENT);
      ASSERT_EQ(tvk_MILsm8St_setRestraint(solver, scales->data(), 1), TVK_OK);
    }
    tvk_MILsm_setInitialMvecReal(&problem.aligner, &initial, 1);
    // Copied after the initial motion is set and before the solve, which overwrites the
    // parameters.
    const Homography targets = solver->parameters[0];
    const auto matches = problem.connect(0, 1, 3.0);
    ASSERT_EQ(problem.solve(), kSolveSucceeded);

    const double least = restrainedCost(matches, solver->parameters[0], targets, *scales);
    for (size_t i = 0; i < scales->size(); ++i) {
      for (const double nudge : {-1e-5, 1e-5}) {
        Homography nearby = solver->parameters[0];
        // Nudges follow the scale, 2e-10 for a perspective scale of 2e-5, and are capped at 1e-5
        // where the scale is 50 or 1e10.
        nearby[i] += nudge * std::min((*scales)[i], 1.0);
        EXPECT_GT(restrainedCost(matches, nearby, targets, *scales), least) << i;
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
