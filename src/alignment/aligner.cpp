/*
 * Routes each call on a handle to the one solver it holds. A constant table has a row per solver
 * type with its object size and functions; init picks the row by type, allocates that many bytes,
 * copies the functions into the handle, then constructs and initialises the solver. Later calls go
 * through dispatch, which answers for a handle without a solver and for a function the solver
 * lacks. Fixing an angle bypasses the table and writes to the typed solver directly.
 */
#include "alignment/aligner.h"

#include <cstddef>
#include <iterator>

#include "alignment/erased.h"
#include "alignment/homography_solver.h"
#include "alignment/rigid_solver.h"
#include "alignment/similarity_solver.h"

using namespace tvk;

namespace {

// One row of the table. The size is in bytes, which lets init allocate a solver without naming its
// type.
struct SolverKind {
  int32_t size;
  tvk_MILsmOperations operations;
};

// The operations from outputMvec to setCameraParam differ in name or presence, so they are arguments.
// clang-format off
#define SOLVER_KIND(Name, ...)                                     \
  SolverKind {                                                     \
    sizeof(tvk_##Name), {                                          \
      .construct = Erased<tvk_construct_##Name>::call,             \
      .destruct = Erased<tvk_destruct_##Name>::call,               \
      .init = Erased<tvk_##Name##_init>::call,                     \
      .clear = Erased<tvk_##Name##_clear>::call,                   \
      .changeImageNum = Erased<tvk_##Name##_changeImageNum>::call, \
      .copy = Erased<tvk_##Name##_copy>::call,                     \
      .add = Erased<tvk_##Name##_add>::call,                       \
      .addF32 = Erased<tvk_##Name##_addF32>::call,                 \
      .addReal = Erased<tvk_##Name##_addReal>::call,               \
      .solve = Erased<tvk_##Name##_solve>::call,                   \
      __VA_ARGS__,                                                 \
      .getFailureCode = Erased<tvk_##Name##_getFailureCode>::call, \
      .clearBlock = Erased<tvk_##Name##_clearBlock>::call,         \
    }                                                              \
  }
// clang-format on
#define OUTPUTS(prefix) .outputMvec = Erased<prefix>::call, .outputMvecReal = Erased<prefix##Real>::call
// Designated initialisers must follow the order of the fields, so a row lists outputs, then
// initial motions, then camera. A slot that a row leaves out is null; for these two that is MILsm4
// alone.
#define INITIAL_MOTIONS(Name)                                  \
  .setInitialMvec = Erased<tvk_##Name##_setInitialMvec>::call, \
  .setInitialMvecReal = Erased<tvk_##Name##_setInitialMvecReal>::call
// Filled for the two rotation solvers only. On the other four, setCameraParam finds a null slot
// and returns TVK_OK.
#define CAMERA(Name) .setCameraParam = Erased<tvk_##Name##_setCameraParam>::call

// In the order of SolverType.
constexpr SolverKind kSolverKinds[] = {
    SOLVER_KIND(MILsm3R, OUTPUTS(tvk_MILsm3R_outputMvec8), INITIAL_MOTIONS(MILsm3R)),
    SOLVER_KIND(MILsm4, OUTPUTS(tvk_MILsm4_outputMvec8)),
    SOLVER_KIND(MILsm8, OUTPUTS(tvk_MILsm8_outputMvec), INITIAL_MOTIONS(MILsm8)),
    SOLVER_KIND(MILsm8St, OUTPUTS(tvk_MILsm8St_outputMvec), INITIAL_MOTIONS(MILsm8St)),
    SOLVER_KIND(MILsm8R, OUTPUTS(tvk_MILsm8R_outputMvec), INITIAL_MOTIONS(MILsm8R), CAMERA(MILsm8R)),
    SOLVER_KIND(MILsm8RFixedPoint, OUTPUTS(tvk_MILsm8RFixedPoint_outputMvec), INITIAL_MOTIONS(MILsm8RFixedPoint),
                CAMERA(MILsm8RFixedPoint)),
};

// kIfAbsent is the answer when a solver is held but its slot is null. A const handle will do for
// solving as well as reading, since its constness does not extend to the object behind
// ownedVariant.
template <tvk_Result kIfAbsent = TVK_BAD_STATE, typename Operation, typename... Arguments>
tvk_Result dispatch(const tvk_MILsm* aligner, Operation operation, Arguments... arguments) {
  // This test has to come before the one on the slot: memClear leaves the operations in place, so
  // a filled slot does not prove that a solver is held.
  if (!aligner->ownedVariant) return TVK_BAD_STATE;
  return operation ? operation(aligner->ownedVariant, arguments...) : kIfAbsent;
}

}  // namespace

// Overwrites the handle without reading it, so it must not be used on one that still holds a
// solver. Everything but env becomes zero or null, which is the state without a solver.
tvk_Result tvk_construct_MILsm(tvk_MILsm* aligner, tvk_Environment* env) {
  *aligner = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_MILsm(tvk_MILsm* aligner) { return tvk_MILsm_memClear(aligner); }

tvk_Result tvk_MILsm_memClear(tvk_MILsm* aligner) {
  if (!aligner->ownedVariant) return TVK_OK;
  // The solver must be destructed while its memory still exists. The type stays as it was, so it
  // is the null variant that makes the typed accessors return null afterwards.
  aligner->operations.destruct(aligner->ownedVariant);
  release(aligner->env, aligner->ownedVariant);
  aligner->variant = nullptr;
  return TVK_OK;
}

tvk_Result tvk_MILsm_init(tvk_MILsm* aligner, int32_t type, int32_t imageNum) {
  // Comes first, because the old solver must go through its own destruct before the operations are
  // replaced. It also means that a rejected type leaves the handle empty.
  tvk_MILsm_memClear(aligner);
  aligner->type = type;
  aligner->imageNum = imageNum;
  if (type < 0 || type >= std::ssize(kSolverKinds)) return TVK_BAD_ARGUMENT;

  const SolverKind& kind = kSolverKinds[type];
  void* solver = allocate<std::byte>(aligner->env, kind.size);
  if (!solver) return TVK_OUT_OF_MEMORY;
  // The pointers and the operations are set before anything can fail below, because memClear needs
  // them to destruct and release a half-initialised solver.
  aligner->variant = aligner->ownedVariant = solver;
  aligner->operations = kind.operations;

  tvk_Result result = kind.operations.construct(solver, aligner->env);
  // Runs even if construct failed; the results are combined, so an error from either one discards
  // the solver.
  result |= kind.operations.init(solver, imageNum);
  if (result != TVK_OK) tvk_MILsm_memClear(aligner);
  return result;
}

tvk_Result tvk_MILsm_copy(tvk_MILsm* dst, const tvk_MILsm* src) {
  if (!src->ownedVariant) return tvk_MILsm_memClear(dst) | TVK_BAD_STATE;
  // Initialising dst discards its solver, which for a self-copy would be the source itself.
  if (dst == src) return TVK_OK;
  if (const tvk_Result result = tvk_MILsm_init(dst, src->type, src->imageNum)) return result;
  return dispatch(dst, dst->operations.copy, src->ownedVariant);
}

tvk_Result tvk_MILsm_changeImageNum(tvk_MILsm* aligner, int32_t imageNum) {
  const tvk_Result result = dispatch(aligner, aligner->operations.changeImageNum, imageNum);
  // Updated only on success, so that it matches the solver: copy sizes the new solver by it and
  // fixAngle checks its image against it.
  if (result == TVK_OK) aligner->imageNum = imageNum;
  return result;
}

tvk_Result tvk_MILsm_clear(tvk_MILsm* aligner) { return dispatch(aligner, aligner->operations.clear); }

tvk_Result tvk_MILsm_clearBlock(tvk_MILsm* aligner, int32_t i, int32_t j) {
  return dispatch(aligner, aligner->operations.clearBlock, i, j);
}

tvk_Result tvk_MILsm_add(tvk_MILsm* aligner, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj,
                         int32_t weight) {
  return dispatch(aligner, aligner->operations.add, i, xi, yi, j, xj, yj, weight);
}

tvk_Result tvk_MILsm_addF32(tvk_MILsm* aligner, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj,
                            int32_t weight) {
  // Without a Q15 version the values are converted and take the path for doubles; 16384, for
  // example, becomes 0.5. A handle that never had a solver also gets there, and dispatch then
  // returns TVK_BAD_STATE.
  if (aligner->operations.addF32) return dispatch(aligner, aligner->operations.addF32, i, xi, yi, j, xj, yj, weight);
  return tvk_MILsm_addReal(aligner, i, fromQ15(xi), fromQ15(yi), j, fromQ15(xj), fromQ15(yj), fromQ15(weight));
}

tvk_Result tvk_MILsm_addReal(tvk_MILsm* aligner, int32_t i, double xi, double yi, int32_t j, double xj, double yj,
                             double weight) {
  return dispatch<TVK_UNSUPPORTED>(aligner, aligner->operations.addReal, i, xi, yi, j, xj, yj, weight);
}

tvk_Result tvk_MILsm_setInitialMvec(tvk_MILsm* aligner, const tvk_Mvec8F32* motion, int32_t image) {
  return dispatch<TVK_OK>(aligner, aligner->operations.setInitialMvec, motion, image);
}

tvk_Result tvk_MILsm_setInitialMvecReal(tvk_MILsm* aligner, const tvk_Mvec8Real* motion, int32_t image) {
  return dispatch<TVK_OK>(aligner, aligner->operations.setInitialMvecReal, motion, image);
}

tvk_Result tvk_MILsm_setCameraParam(tvk_MILsm* aligner, int32_t width, int32_t height, double angleOfView) {
  return dispatch<TVK_OK>(aligner, aligner->operations.setCameraParam, width, height, angleOfView);
}

tvk_Result tvk_MILsm_solve(tvk_MILsm* aligner) { return dispatch(aligner, aligner->operations.solve); }

tvk_Result tvk_MILsm_getFailureCode(const tvk_MILsm* aligner, int32_t* code) {
  return dispatch(aligner, aligner->operations.getFailureCode, code);
}

tvk_Result tvk_MILsm_outputMvec(const tvk_MILsm* aligner, tvk_Mvec8F32* motion, int32_t image) {
  return dispatch(aligner, aligner->operations.outputMvec, motion, image);
}

tvk_Result tvk_MILsm_outputMvecReal(const tvk_MILsm* aligner, tvk_Mvec8Real* motion, int32_t image) {
  return dispatch(aligner, aligner->operations.outputMvecReal, motion, image);
}

void tvk::fixAngle(tvk_MILsm* aligner, int32_t image, int32_t angle, bool fixed) {
  if (image < 0 || image >= aligner->imageNum || angle < 0 || angle >= kAnglesPerImage) return;
  // The flags lie image by image, the reference included: angle 1 of image 2 is at 2 *
  // kAnglesPerImage + 1. The handle has a single type, so at most one of the two accessors below
  // yields a solver.
  const int32_t flag = kAnglesPerImage * image + angle;
  if (tvk_MILsm8R* solver = rotationSolver(aligner)) solver->fixFlags[flag] = fixed;
  if (tvk_MILsm8RFixedPoint* solver = integerRotationSolver(aligner)) solver->fixFlags[flag] = fixed;
}
