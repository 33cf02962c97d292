// What holds for all six solvers.
#include <gtest/gtest.h>

#include "alignment/homography_solver.h"
#include "alignment/rigid_solver.h"
#include "alignment/similarity_solver.h"
#include "alignment_problem.h"
#include "foundation/memory/scope_exit.h"

namespace tvk::test {
namespace {

// Runs each test once per solver type; the tests branch on the type where the solvers differ in
// what they support or how they fail.
class EverySolver : public testing::TestWithParam<int32_t> {
 protected:
  const int32_t type = GetParam();

  // Image 2 never meets the reference, and two of the pairs are given in descending order.
  static void connectLoop(AlignmentProblem& problem) {
    // Images 1 and 3 are matched with the reference directly, so the motion of image 2 has to come
    // through theirs.
    for (const auto& [i, j] : {std::pair{0, 1}, {2, 1}, {2, 3}, {3, 0}}) problem.connect(i, j);
  }

  // Solves and compares each image with the true motion. The reference must come out exact, the
  // others within a tolerance; the integer rotation solver is held to an angle instead of a corner
  // distance. A failed ASSERT leaves only this helper, so the calling test goes on.
  void expectSolved(AlignmentProblem& problem) const {
    ASSERT_EQ(problem.solve(), kSolveSucceeded);
    EXPECT_EQ(problem.cornerError(0), 0.0);
    for (int32_t image = 1; image < problem.aligner.imageNum; ++image) {
      if (type == kSolverIntegerRotation) {
        EXPECT_LT(problem.angleError(image), 2e-3) << image;
      } else {
        EXPECT_LT(problem.cornerError(image), 1e-6) << image;
      }
    }
  }
};

// Range leaves out its end, hence the + 1.
INSTANTIATE_TEST_SUITE_P(Aligner, EverySolver, testing::Range<int32_t>(kSolverRigid, kSolverIntegerRotation + 1));

TEST_P(EverySolver, RecoversTheMotionOfAPair) {
  AlignmentProblem problem(type, 2);
  problem.connect(0, 1);
  expectSolved(problem);

  tvk_Mvec8F32 rounded;
  ASSERT_EQ(tvk_MILsm_outputMvec(&problem.aligner, &rounded, 1), TVK_OK);
  // The integer output has to equal the real motion times kQ15One, rounded half away from zero, in
  // all nine elements.
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(rounded.m[i], std::lround(problem.motion(1).m[i] * kQ15One));
}

// Whether a system is too close to singular does not depend on how much its matches weigh.
TEST_P(EverySolver, RecoversTheMotionOfALightlyWeightedPair) {
  AlignmentProblem problem(type, 2);
  problem.connect(0, 1, 0.0, 1e-4);
  expectSolved(problem);
}

TEST_P(EverySolver, ClosesALoopOfFourImages) {
  AlignmentProblem problem(type, 4);
  connectLoop(problem);
  expectSolved(problem);
}

TEST_P(EverySolver, KeepsItsSumsThroughResizingAndCopying) {
  AlignmentProblem problem(type, 5);
  connectLoop(problem);
  // The similarity solver cannot take a dropped image out of the sums of those that it met.
  problem.connect(type == kSolverSimilarity ? 0 : 1, 4, 50.0);
  // The first resize drops image 4 together with the pair just connected to it. Growing to 7 and
  // returning to 4 then adds and drops images without matches, which must not disturb the sums of
  // the loop.
  for (const int32_t imageNum : {4, 7, 4}) ASSERT_EQ(tvk_MILsm_changeImageNum(&problem.aligner, imageNum), TVK_OK);
  ASSERT_EQ(tvk_MILsm_copy(&problem.aligner, &problem.aligner), TVK_OK);

  // The target starts with another solver type (the last wraps round to 0), another image count
  // and another camera, all of which the copy has to replace.
  AlignmentProblem copy((type + 1) % 6, 2, {100, 100, 30.0});
  // tvk_MILsm_copy sees only the aligners, so the values that the test compares with are carried
  // over by hand.
  copy.camera = problem.camera;
  copy.truth = problem.truth;
  ASSERT_EQ(tvk_MILsm_copy(&copy.aligner, &problem.aligner), TVK_OK);
  // Clearing the source before the copy is solved shows that the two share no sums.
  ASSERT_EQ(tvk_MILsm_clear(&problem.aligner), TVK_OK);
  EXPECT_EQ(copy.aligner.imageNum, 4);
  expectSolved(copy);
}

TEST_P(EverySolver, ForgetsOnRequestAndSaysThatNothingIsLeft) {
  AlignmentProblem problem(type, 2);
  int32_t code;
  tvk_MILsm_getFailureCode(&problem.aligner, &code);
  EXPECT_EQ(code, kSolveNotRun);

  problem.connect(0, 1);
  ASSERT_EQ(tvk_MILsm_clear(&problem.aligner), TVK_OK);
  // Without matches the rotation solvers report a singular system and the others a small pivot,
  // and image 1 is left with the identity motion.
  EXPECT_EQ(problem.solve(), type >= kSolverRotation ? kSolveSingular : kSolveSmallPivot);
  EXPECT_LT(problem.camera.cornerError(problem.motion(1), kIdentityMotion), 1e-9);

  AlignmentProblem loop(type, 4);
  connectLoop(loop);
  // Only these types can take a single pair out again; the others answer TVK_UNSUPPORTED and keep
  // it in their sums.
  const bool keepsPairsApart = type != kSolverSimilarity && type < kSolverRotation;
  // These are the two pairs that the loop lacks, so clearing them must leave exactly the loop. The
  // images are passed to clearBlock in the opposite order to connect, which must make no
  // difference.
  for (const auto& [i, j] : {std::pair{2, 0}, {1, 3}}) {
    loop.connect(i, j, 50.0);
    EXPECT_EQ(tvk_MILsm_clearBlock(&loop.aligner, j, i), keepsPairsApart ? TVK_OK : TVK_UNSUPPORTED);
  }
  if (keepsPairsApart) expectSolved(loop);
}

TEST_P(EverySolver, TakesIntegersAndQ15LikeDoubles) {
  AlignmentProblem whole(type, 2), q15(type, 2), real(type, 2);
  for (int32_t i = 0; i < 20; ++i) {
    // The products of these are far beyond 32 bits.
    const int32_t x = real.random.integer(0, 640), y = real.random.integer(0, 480), weight = 60000 - i;
    // The shift in x is 5 for ten of the matches and 6 for the other ten, which averages to the
    // 5.5 expected at the end.
    const int32_t movedX = x + 5 + i % 2, movedY = y - 3;
    tvk_MILsm_add(&whole.aligner, 0, x, y, 1, movedX, movedY, weight);
    // The images are swapped here, so the exact comparison below covers descending order too. In
    // Q15 the largest weight is 60000 * 32768 = 1966080000, which still fits in an int32_t; 65536
    // would not.
    tvk_MILsm_addF32(&q15.aligner, 1, movedX * kQ15One, movedY * kQ15One, 0, x * kQ15One, y * kQ15One,
                     weight * kQ15One);
    tvk_MILsm_addReal(&real.aligner, 0, x, y, 1, movedX, movedY, weight);
  }
  // The real problem has to be solved first, as the other two are compared with its motion.
  for (AlignmentProblem* problem : {&real, &whole, &q15}) {
    EXPECT_EQ(problem->solve(), kSolveSucceeded);
    EXPECT_EQ(real.camera.cornerError(problem->motion(1), real.motion(1)), 0.0);
  }
  EXPECT_LT(real.camera.cornerError(real.motion(1), translationMotion(5.5, -3)), 4.0);
}

TEST_P(EverySolver, RefusesImagesThatAreNotThere) {
  AlignmentProblem problem(type, 3);
  tvk_MILsm* aligner = &problem.aligner;
  EXPECT_EQ(tvk_MILsm_changeImageNum(aligner, 0), TVK_BAD_ARGUMENT);
  // A resize that fails must leave the old image count in place, as checked on the next line.
  EXPECT_EQ(tvk_MILsm_changeImageNum(aligner, INT32_MAX), TVK_OUT_OF_MEMORY);
  EXPECT_EQ(aligner->imageNum, 3);

  // One index past the end, one negative, and two images paired with themselves.
  for (const auto& [i, j] : {std::pair{0, 3}, {-1, 1}, {2, 2}, {0, 0}}) {
    EXPECT_EQ(tvk_MILsm_addF32(aligner, i, 0, 0, j, 0, 0, 1), TVK_BAD_ARGUMENT);
    // The code is left open because solvers that cannot clear a pair may answer TVK_UNSUPPORTED
    // instead.
    EXPECT_NE(tvk_MILsm_clearBlock(aligner, i, j), TVK_OK);
  }
  for (const int32_t image : {-1, 3}) {
    tvk_Mvec8Real real = kIdentityMotion;
    tvk_Mvec8F32 q15;
    EXPECT_EQ(tvk_MILsm_outputMvecReal(aligner, &real, image), TVK_BAD_ARGUMENT);
    EXPECT_EQ(tvk_MILsm_outputMvec(aligner, &q15, image), TVK_BAD_ARGUMENT);
    // The types up to kSolverSimilarity return TVK_OK even for an image that does not exist; the
    // later ones refuse it.
    EXPECT_EQ(tvk_MILsm_setInitialMvecReal(aligner, &real, image),
              type <= kSolverSimilarity ? TVK_OK : TVK_BAD_ARGUMENT);
  }
}

TEST_P(EverySolver, DoesNotCallNonsenseSolved) {
  AlignmentProblem problem(type, 2);
  problem.connect(0, 1);
  // The pair is solvable without this match, so only the NaN can make the solve fail. Comparisons
  // with NaN are false, so a check of the form pivot < limit does not notice it.
  tvk_MILsm_addReal(&problem.aligner, 0, 1, 2, 1, kNaN, 4, 1);
  EXPECT_NE(problem.solve(), kSolveSucceeded);
}

TEST_P(EverySolver, ReportsEveryFailedAllocation) {
  expectEveryFailureReported(
      [this](tvk_Environment* env) {
        tvk_MILsm aligner, copy;
        tvk_construct_MILsm(&aligner, env);
        tvk_construct_MILsm(&copy, env);
        // Both records are constructed before the first return, so this can destruct them on every
        // path.
        const ScopeExit cleanUp([&] { tvk_destruct_MILsm(&aligner), tvk_destruct_MILsm(&copy); });

        if (const tvk_Result result = tvk_MILsm_init(&aligner, type, 2)) return result;
        for (const int32_t imageNum : {3, 4}) {
          const tvk_Result solved = tvk_MILsm_solve(&aligner);
          int32_t code;
          tvk_MILsm_getFailureCode(&aligner, &code);
          // Too few matches still give TVK_OK and show only in the code; here the result is a
          // failure exactly when memory ran out.
          EXPECT_EQ(code == kSolveOutOfMemory, solved != TVK_OK);

          const tvk_Result resized = tvk_MILsm_changeImageNum(&aligner, imageNum);
          // The count goes from 2 to 3 to 4. If the resize to 3 fails, it stays at 2, and the add
          // below must then refuse image 2, which exists only after a successful resize.
          EXPECT_EQ(aligner.imageNum, resized == TVK_OK ? imageNum : imageNum - 1);
          EXPECT_EQ(tvk_MILsm_add(&aligner, 1, 0, 0, imageNum - 1, 0, 0, 1) == TVK_OK, resized == TVK_OK);
          // Returned only now, so that the resize is checked after a failed solve as well.
          if (solved | resized) return solved | resized;
          fixAngle(&aligner, 1, kRoll);
        }
        return tvk_MILsm_copy(&copy, &aligner);
      },
      1 << 20);
}

// The numbers that callers read: 4 before any solve, 1 for a pivot too small or 2 for the rotation solvers' singular
// system of three angles, 5 when memory runs out, and 0 once solved.
TEST_P(EverySolver, NumbersEachEndOfASolveAsCallersReadIt) {
  AlignmentProblem problem(type, 2);
  int32_t code = -1;
  ASSERT_EQ(tvk_MILsm_getFailureCode(&problem.aligner, &code), TVK_OK);
  EXPECT_EQ(code, 4);
  // No matches have been added yet, so this solve has to fail.
  EXPECT_EQ(problem.solve(), type >= kSolverRotation ? 2 : 1);
  problem.connect(0, 1);
  {
    // The failure lasts until the end of this block. The solve after it must succeed with the same
    // matches, so running out of memory may not damage the sums.
    const FailingAllocation failure(1);
    EXPECT_EQ(tvk_MILsm_solve(&problem.aligner), TVK_OUT_OF_MEMORY);
  }
  ASSERT_EQ(tvk_MILsm_getFailureCode(&problem.aligner, &code), TVK_OK);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(problem.solve(), 0);
}

// Makes the same three calls on a null record and on one that was constructed but never
// initialised. Image 0 is asked for, so that the refusal is due to the record and not to the
// index.
template <typename Solver>
void expectRefusals(tvk_Environment* env, tvk_Result (*construct)(Solver*, tvk_Environment*),
                    tvk_Result (*destruct)(Solver*), tvk_Result (*solve)(Solver*),
                    tvk_Result (*addReal)(Solver*, int32_t, double, double, int32_t, double, double, double),
                    tvk_Result (*output)(const Solver*, tvk_Mvec8Real*, int32_t)) {
  Solver solver;
  construct(&solver, env);
  tvk_Mvec8Real motion = kIdentityMotion;
  // The cast gives both pairs the same type, without which the braced list could not be deduced.
  for (const auto& [record, result] :
       {std::pair{static_cast<Solver*>(nullptr), TVK_BAD_ARGUMENT}, std::pair{&solver, TVK_BAD_STATE}}) {
    EXPECT_EQ(solve(record), result);
    EXPECT_EQ(addReal(record, 0, 1, 2, 1, 3, 4, 1), result);
    EXPECT_EQ(output(record, &motion, 0), result);
  }
  destruct(&solver);
}

// Each solver on its own, as the trackers call them: no record, or one without images, is refused, never read.
TEST(Aligner, EverySolverRefusesANullOrAnEmptyRecord) {
  TestHeap heap{1 << 16};
  expectRefusals(heap, tvk_construct_MILsm3R, tvk_destruct_MILsm3R, tvk_MILsm3R_solve, tvk_MILsm3R_addReal,
                 tvk_MILsm3R_outputMvec8Real);
  expectRefusals(heap, tvk_construct_MILsm4, tvk_destruct_MILsm4, tvk_MILsm4_solve, tvk_MILsm4_addReal,
                 tvk_MILsm4_outputMvec8Real);
  expectRefusals(heap, tvk_construct_MILsm8, tvk_destruct_MILsm8, tvk_MILsm8_solve, tvk_MILsm8_addReal,
                 tvk_MILsm8_outputMvecReal);
  expectRefusals(heap, tvk_construct_MILsm8St, tvk_destruct_MILsm8St, tvk_MILsm8St_solve, tvk_MILsm8St_addReal,
                 tvk_MILsm8St_outputMvecReal);
  expectRefusals(heap, tvk_construct_MILsm8R, tvk_destruct_MILsm8R, tvk_MILsm8R_solve, tvk_MILsm8R_addReal,
                 tvk_MILsm8R_outputMvecReal);
  expectRefusals(heap, tvk_construct_MILsm8RFixedPoint, tvk_destruct_MILsm8RFixedPoint, tvk_MILsm8RFixedPoint_solve,
                 tvk_MILsm8RFixedPoint_addReal, tvk_MILsm8RFixedPoint_outputMvecReal);
  // All six solvers used this heap and were destructed, so anything still in use would be a leak.
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST(Aligner, HoldsNoSolverAfterABadInit) {
  // Types 6 and -1 lie outside the valid range, no solver takes 0 images, and the rotation solver
  // needs more than the reference alone.
  for (const auto& [type, imageNum] :
       {std::pair<int32_t, int32_t>{6, 2}, {-1, 2}, {kSolverRigid, 0}, {kSolverRotation, 1}}) {
    // The aligner already holds a working solver, so the failed init has to drop it and not merely
    // decline to make a new one.
    AlignmentProblem problem(kSolverRotation, 2), other(kSolverRigid, 2);
    EXPECT_EQ(tvk_MILsm_init(&problem.aligner, type, imageNum), TVK_BAD_ARGUMENT);
    EXPECT_EQ(rotationSolver(&problem.aligner), nullptr);
    EXPECT_EQ(tvk_MILsm_solve(&problem.aligner), TVK_BAD_STATE);
    EXPECT_EQ(tvk_MILsm_addF32(&problem.aligner, 0, 0, 0, 1, 0, 0, 1), TVK_BAD_STATE);
    EXPECT_EQ(tvk_MILsm_setCameraParam(&problem.aligner, 1, 1, 1.0), TVK_BAD_STATE);
    EXPECT_EQ(tvk_MILsm_copy(&other.aligner, &problem.aligner), TVK_BAD_STATE);
  }
}

TEST(Aligner, SolvesALoneReference) {
  // Stops before kSolverRotation, which init refuses for a single image.
  for (int32_t type = kSolverRigid; type < kSolverRotation; ++type) {
    EXPECT_EQ(AlignmentProblem(type, 1).solve(), kSolveSucceeded) << type;
  }
}

TEST(Aligner, ReportsASimilarityThatCollapsesTheImage) {
  AlignmentProblem problem(kSolverSimilarity, 2);
  // Two points 100 apart in image 1 both match (7, 7) in the reference, which only a scale of 0
  // can satisfy. The solve itself succeeds; the failure shows when the motion is output.
  for (const int32_t x : {0, 100}) tvk_MILsm_add(&problem.aligner, 0, 7, 7, 1, x, 0, 1);
  ASSERT_EQ(problem.solve(), kSolveSucceeded);
  tvk_Mvec8F32 motion = {};
  EXPECT_EQ(tvk_MILsm_outputMvec(&problem.aligner, &motion, 1), TVK_FAILURE);
  // The motion was zeroed above, so kQ15One shows that the failing call still writes its output.
  EXPECT_EQ(motion.m[0], kQ15One);
}

}  // namespace
}  // namespace tvk::test
