// What all solvers of the aligner have in common.
//
// A problem has N images, of which image 0 is the reference and does not move. A correspondence says that a point of
// image i and a point of image j show the same thing. It is folded into running sums at once and not stored, so a solve
// costs the same for ten correspondences as for ten thousand. The sums survive a solve.
//
// Every operation refuses an image outside the problem, and a pair of an image with itself, with TVK_BAD_ARGUMENT.
// A numerical failure is no error: solve returns TVK_OK and leaves a failure code.
#pragma once

#include <cstdint>

#include "alignment/q15_motion.h"
#include "foundation/math/motion_matrix.h"
#include "foundation/memory/environment.h"
#include "tarvek/result.h"

namespace tvk {

enum SolverType : int32_t {
  kSolverRigid = 0,
  kSolverSimilarity = 1,
  kSolverHomography = 2,
  kSolverRestrainedHomography = 3,
  kSolverRotation = 4,
  kSolverIntegerRotation = 5,
};

// The failure code: how the latest solve ended.
enum SolveOutcome : int32_t {
  kSolveSucceeded = 0,
  kSolveSmallPivot = 1,  // the factorisation stopped; the parameters are those of the last whole step
  kSolveSingular = 2,    // the same for the three-angle system of a rotation solver
  kSolveNotConverged = 3,
  kSolveNotRun = 4,
  kSolveOutOfMemory = 5,
};

inline constexpr int32_t kMaxSolverSteps = 100;

}  // namespace tvk

// The first argument is the solver. An operation that a solver lacks is null.
struct tvk_MILsmOperations {
  tvk_Result (*construct)(void*, tvk_Environment* env);
  tvk_Result (*destruct)(void*);
  tvk_Result (*init)(void*, int32_t imageNum);
  tvk_Result (*clear)(void*);
  tvk_Result (*changeImageNum)(void*, int32_t imageNum);
  tvk_Result (*copy)(void*, const void* src);
  tvk_Result (*add)(void*, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj, int32_t weight);
  tvk_Result (*addF32)(void*, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj, int32_t weight);
  tvk_Result (*addReal)(void*, int32_t i, double xi, double yi, int32_t j, double xj, double yj, double weight);
  tvk_Result (*solve)(void*);
  tvk_Result (*outputMvec)(const void*, tvk_Mvec8F32* motion, int32_t image);
  tvk_Result (*outputMvecReal)(const void*, tvk_Mvec8Real* motion, int32_t image);
  tvk_Result (*setInitialMvec)(void*, const tvk_Mvec8F32* motion, int32_t image);
  tvk_Result (*setInitialMvecReal)(void*, const tvk_Mvec8Real* motion, int32_t image);
  tvk_Result (*setCameraParam)(void*, int32_t width, int32_t height, double angleOfView);
  tvk_Result (*getFailureCode)(const void*, int32_t* code);
  tvk_Result (*clearBlock)(void*, int32_t i, int32_t j);
};

// Declares the operations that every solver has; aligner.h says what each does.
#define TVK_DECLARE_SOLVER(Name)                                                                               \
  tvk_Result tvk_construct_##Name(tvk_##Name* solver, tvk_Environment* env);                                   \
  tvk_Result tvk_destruct_##Name(tvk_##Name* solver);                                                          \
  tvk_Result tvk_##Name##_init(tvk_##Name* solver, int32_t imageNum);                                          \
  tvk_Result tvk_##Name##_memClear(tvk_##Name* solver);                                                        \
  tvk_Result tvk_##Name##_clear(tvk_##Name* solver);                                                           \
  tvk_Result tvk_##Name##_changeImageNum(tvk_##Name* solver, int32_t imageNum);                                \
  tvk_Result tvk_##Name##_copy(tvk_##Name* dst, const tvk_##Name* src);                                        \
  tvk_Result tvk_##Name##_add(tvk_##Name* solver, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,    \
                              int32_t yj, int32_t weight);                                                     \
  tvk_Result tvk_##Name##_addF32(tvk_##Name* solver, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, \
                                 int32_t yj, int32_t weight);                                                  \
  tvk_Result tvk_##Name##_addReal(tvk_##Name* solver, int32_t i, double xi, double yi, int32_t j, double xj,   \
                                  double yj, double weight);                                                   \
  tvk_Result tvk_##Name##_solve(tvk_##Name* solver);                                                           \
  tvk_Result tvk_##Name##_getFailureCode(const tvk_##Name* solver, int32_t* code);                             \
  tvk_Result tvk_##Name##_clearBlock(tvk_##Name* solver, int32_t i, int32_t j)
