// The parts of a solver that do not depend on its motion model. A solver holds arrays exactly when its image count is
// not 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "alignment/solver_contract.h"

namespace tvk {

template <typename Solver>
tvk_Result checkReady(const Solver* solver) {
  if (!solver) return TVK_BAD_ARGUMENT;
  return solver->imageNum > 0 ? TVK_OK : TVK_BAD_STATE;
}

template <typename Solver>
tvk_Result checkImage(const Solver* solver, int32_t image) {
  if (const tvk_Result result = checkReady(solver)) return result;
  return image >= 0 && image < solver->imageNum ? TVK_OK : TVK_BAD_ARGUMENT;
}

// For the operations that read or write the motion of one image.
template <typename Solver>
tvk_Result checkMotion(const Solver* solver, const void* motion, int32_t image) {
  return motion ? checkImage(solver, image) : TVK_BAD_ARGUMENT;
}

template <typename Solver>
tvk_Result checkPair(const Solver* solver, int32_t i, int32_t j) {
  if (const tvk_Result result = checkImage(solver, i) | checkImage(solver, j)) return result;
  return i != j ? TVK_OK : TVK_BAD_ARGUMENT;
}

// A point of one image, as half of a correspondence.
template <typename Coordinate>
struct Sighting {
  int32_t image;
  Coordinate x;
  Coordinate y;
};

// The lower-numbered image first.
template <typename Coordinate>
std::pair<Sighting<Coordinate>, Sighting<Coordinate>> inOrder(int32_t i, Coordinate xi, Coordinate yi, int32_t j,
                                                              Coordinate xj, Coordinate yj) {
  if (i < j) return {{i, xi, yi}, {j, xj, yj}};
  return {{j, xj, yj}, {i, xi, yi}};
}

// Copies the upper left corner that two square arrays have in common.
template <typename Block>
void copyCommonSquare(Block* dst, int32_t dstSide, const Block* src, int32_t srcSide) {
  const int32_t common = std::min(dstSide, srcSide);
  for (int32_t row = 0; row < common; ++row) std::copy_n(src + row * srcSide, common, dst + row * dstSide);
}

// Adds a step to the parameters of all images from 1 on, and says whether it was small enough to be the last.
template <typename Parameters>
bool takeStep(Parameters* parameters, std::span<const double> step) {
  constexpr double kTolerance = 1e-8;
  constexpr size_t kPerImage = std::tuple_size_v<Parameters>;
  for (size_t i = 0; i < step.size(); ++i) parameters[i / kPerImage][i % kPerImage] += step[i];
  return std::all_of(step.begin(), step.end(), [](double change) { return absolute(change) < kTolerance; });
}

// Repeats a step for as long as it answers kSolveNotConverged, up to the limit.
template <typename Step>
SolveOutcome iterate(Step step) {
  SolveOutcome outcome = kSolveNotConverged;
  for (int32_t steps = 0; steps < kMaxSolverSteps && outcome == kSolveNotConverged; ++steps) outcome = step();
  return outcome;
}

template <typename Solver>
tvk_Result finishSolve(Solver* solver, SolveOutcome outcome) {
  solver->failureCode = outcome;
  return outcome == kSolveOutOfMemory ? TVK_OUT_OF_MEMORY : TVK_OK;
}

// The Q15 form of an output operation; writes nothing if that fails.
template <auto kOutputReal, typename Solver>
tvk_Result outputInQ15(const Solver* solver, tvk_Mvec8F32* motion, int32_t image) {
  if (!motion) return TVK_BAD_ARGUMENT;
  tvk_Mvec8Real real = kIdentityMotion;
  const tvk_Result result = kOutputReal(solver, &real, image);
  if (result == TVK_OK) *motion = toQ15Motion(real);
  return result;
}

// The life cycle of a solver, written over a `Model` that describes its arrays:
//   kFewestImages
//   setDefaults(solver)    the fields that do not start as zero
//   allocate(solver)       overwrites every array pointer, for solver.imageNum images; false if one is null
//   release(solver)
//   clear(solver)
//   carryOver(dst, src)    copies all that is known about the images that both have
template <typename Solver, typename Model>
struct LifeCycle {
  static tvk_Result construct(Solver* solver, tvk_Environment* env) {
    if (!solver || !env) return TVK_BAD_ARGUMENT;
    *solver = {};
    solver->failureCode = kSolveNotRun;
    solver->env = env;
    Model::setDefaults(*solver);
    return TVK_OK;
  }

  static tvk_Result memClear(Solver* solver) {
    if (!solver) return TVK_BAD_ARGUMENT;
    Model::release(*solver);
    solver->imageNum = 0;
    return TVK_OK;
  }

  static tvk_Result init(Solver* solver, int32_t imageNum) {
    if (const tvk_Result result = memClear(solver)) return result;
    return imageNum < Model::kFewestImages ? TVK_BAD_ARGUMENT : makeArrays(*solver, imageNum);
  }

  static tvk_Result clear(Solver* solver) {
    if (const tvk_Result result = checkReady(solver)) return result;
    Model::clear(*solver);
    return TVK_OK;
  }

  static tvk_Result changeImageNum(Solver* solver, int32_t imageNum) {
    if (imageNum < Model::kFewestImages) return TVK_BAD_ARGUMENT;
    if (const tvk_Result result = checkReady(solver)) return result;
    if (imageNum == solver->imageNum) return TVK_OK;

    Solver resized = *solver;
    if (const tvk_Result result = makeArrays(resized, imageNum)) return result;
    Model::carryOver(resized, *solver);
    Model::release(*solver);
    *solver = resized;
    return TVK_OK;
  }

  // The destination takes on the source's image count.
  static tvk_Result copy(Solver* dst, const Solver* src) {
    if (!dst) return TVK_BAD_ARGUMENT;
    if (const tvk_Result result = checkReady(src)) return result;
    if (dst == src) return TVK_OK;
    if (dst->imageNum != src->imageNum) {
      if (const tvk_Result result = init(dst, src->imageNum)) return result;
    }
    Model::carryOver(*dst, *src);
    return TVK_OK;
  }

  static tvk_Result getFailureCode(const Solver* solver, int32_t* code) {
    if (!solver || !code) return TVK_BAD_ARGUMENT;
    *code = solver->failureCode;
    return TVK_OK;
  }

 private:
  static tvk_Result makeArrays(Solver& solver, int32_t imageNum) {
    solver.imageNum = imageNum;
    if (!Model::allocate(solver)) {
      memClear(&solver);
      return TVK_OUT_OF_MEMORY;
    }
    Model::clear(solver);
    return TVK_OK;
  }
};

}  // namespace tvk

// Exports a solver's LifeCycle, except for copy.
#define TVK_DEFINE_LIFE_CYCLE(Name, Cycle)                                                                            \
  tvk_Result tvk_construct_##Name(tvk_##Name* solver, tvk_Environment* env) { return Cycle::construct(solver, env); } \
  tvk_Result tvk_destruct_##Name(tvk_##Name* solver) { return Cycle::memClear(solver); }                              \
  tvk_Result tvk_##Name##_memClear(tvk_##Name* solver) { return Cycle::memClear(solver); }                            \
  tvk_Result tvk_##Name##_init(tvk_##Name* solver, int32_t imageNum) { return Cycle::init(solver, imageNum); }        \
  tvk_Result tvk_##Name##_clear(tvk_##Name* solver) { return Cycle::clear(solver); }                                  \
  tvk_Result tvk_##Name##_changeImageNum(tvk_##Name* solver, int32_t imageNum) {                                      \
    return Cycle::changeImageNum(solver, imageNum);                                                                   \
  }                                                                                                                   \
  tvk_Result tvk_##Name##_getFailureCode(const tvk_##Name* solver, int32_t* code) {                                   \
    return Cycle::getFailureCode(solver, code);                                                                       \
  }

// Exports add and addF32 in terms of addReal.
#define TVK_DEFINE_INTEGER_ADDS(Name)                                                                                 \
  tvk_Result tvk_##Name##_add(tvk_##Name* solver, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,           \
                              int32_t yj, int32_t weight) {                                                           \
    return tvk_##Name##_addReal(solver, i, xi, yi, j, xj, yj, weight);                                                \
  }                                                                                                                   \
  tvk_Result tvk_##Name##_addF32(tvk_##Name* solver, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,        \
                                 int32_t yj, int32_t weight) {                                                        \
    return tvk_##Name##_addReal(solver, i, tvk::fromQ15(xi), tvk::fromQ15(yi), j, tvk::fromQ15(xj), tvk::fromQ15(yj), \
                                tvk::fromQ15(weight));                                                                \
  }
