// The multi-image least-squares aligner: a handle over one of six solvers. One thread at a time uses a handle.
//
// init and setCameraParam come first; then, for each estimate: clear, initial motions, adds, solve, getFailureCode and
// the outputs. Without a solver every operation returns TVK_BAD_STATE.
#pragma once

#include <cstdint>

#include "alignment/integer_rotation_solver.h"
#include "alignment/restrained_homography_solver.h"
#include "alignment/rotation_solver.h"
#include "alignment/solver_contract.h"

struct tvk_MILsm {
  void* variant;       // for callers, through the typed accessors below
  void* ownedVariant;  // the same object, which the operations receive
  tvk_MILsmOperations operations;
  int32_t type;  // a tvk::SolverType
  int32_t imageNum;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_MILsm(tvk_MILsm* aligner, tvk_Environment* env);
tvk_Result tvk_destruct_MILsm(tvk_MILsm* aligner);
// Discards the solver held so far. After a failure the handle holds none.
tvk_Result tvk_MILsm_init(tvk_MILsm* aligner, int32_t type, int32_t imageNum);
tvk_Result tvk_MILsm_memClear(tvk_MILsm* aligner);

// Forgets all correspondences and motions; the camera and the fixed angles stay.
tvk_Result tvk_MILsm_clear(tvk_MILsm* aligner);
// Forgets the correspondences of one pair. TVK_UNSUPPORTED for the similarity and rotation solvers.
tvk_Result tvk_MILsm_clearBlock(tvk_MILsm* aligner, int32_t i, int32_t j);
// Keeps what is known about the images that remain. After a failure nothing has changed.
tvk_Result tvk_MILsm_changeImageNum(tvk_MILsm* aligner, int32_t imageNum);
// The copy is independent. Its failure code, tolerance and useBaseRotation are those of a new solver.
tvk_Result tvk_MILsm_copy(tvk_MILsm* dst, const tvk_MILsm* src);

// One correspondence: in whole pixels, in Q15 (the weight too), or in doubles.
tvk_Result tvk_MILsm_add(tvk_MILsm* aligner, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj,
                         int32_t weight);
tvk_Result tvk_MILsm_addF32(tvk_MILsm* aligner, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj,
                            int32_t weight);
tvk_Result tvk_MILsm_addReal(tvk_MILsm* aligner, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                             double weight);

// These three succeed without effect on a solver that has no use for them.
tvk_Result tvk_MILsm_setInitialMvec(tvk_MILsm* aligner, const tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm_setInitialMvecReal(tvk_MILsm* aligner, const tvk_Mvec8Real* motion, int32_t image);
tvk_Result tvk_MILsm_setCameraParam(tvk_MILsm* aligner, int32_t width, int32_t height, double angleOfView);

tvk_Result tvk_MILsm_solve(tvk_MILsm* aligner);
// Writes a tvk::SolveOutcome.
tvk_Result tvk_MILsm_getFailureCode(const tvk_MILsm* aligner, int32_t* code);
// The motion that maps the reference into the image.
tvk_Result tvk_MILsm_outputMvec(const tvk_MILsm* aligner, tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm_outputMvecReal(const tvk_MILsm* aligner, tvk_Mvec8Real* motion, int32_t image);
}

namespace tvk {

// The solver behind a handle, or null if it holds none of that type.
inline tvk_MILsm8St* restrainedSolver(tvk_MILsm* aligner) {
  return aligner->type == kSolverRestrainedHomography ? static_cast<tvk_MILsm8St*>(aligner->variant) : nullptr;
}
inline tvk_MILsm8R* rotationSolver(tvk_MILsm* aligner) {
  return aligner->type == kSolverRotation ? static_cast<tvk_MILsm8R*>(aligner->variant) : nullptr;
}
inline tvk_MILsm8RFixedPoint* integerRotationSolver(tvk_MILsm* aligner) {
  return aligner->type == kSolverIntegerRotation ? static_cast<tvk_MILsm8RFixedPoint*>(aligner->variant) : nullptr;
}

// Holds one angle (a RotationAngle) of an image where it is at the start of each solve, or lets it go. Does nothing
// unless the handle has one of the two rotation solvers, and that image.
void fixAngle(tvk_MILsm* aligner, int32_t image, int32_t angle, bool fixed = true);

}  // namespace tvk
