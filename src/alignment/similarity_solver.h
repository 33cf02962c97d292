// A turn, a scale and a shift for each image. The problem is linear, so the solver keeps its normal equations.
#pragma once

#include <array>
#include <cstdint>

#include "alignment/solver_contract.h"

namespace tvk {

// (a, b, c, d), which take an image into the reference: (x, y) -> (a x - b y + c, b x + a y + d).
using Similarity = std::array<double, 4>;

// A 4x4 block of the normal equations, as weighted sums over the points q of its row's image and p of its column's.
struct SimilarityBlock {
  double dot, cross;  // of p with q
  double qx, qy, px, py;
  double weight;
};

}  // namespace tvk

struct tvk_MILsm4 {
  int32_t imageNum;
  int32_t movingImageNum;  // all but the reference; the arrays are over these
  int32_t failureCode;
  tvk::SimilarityBlock* normalSums;  // square; the part below the diagonal is not used
  std::array<double, 4>* rightSides;
  tvk::Similarity* parameters;
  tvk_Environment* env;
};

extern "C" {

// clear keeps the parameters. Pairs cannot be told apart once added: clearBlock is TVK_UNSUPPORTED, and an image that
// changeImageNum drops still weighs on those that it met, until the next clear.
TVK_DECLARE_SOLVER(MILsm4);

// TVK_FAILURE for an image of scale 0. The first then writes nothing, and never the angle fields; the second then
// writes the identity.
tvk_Result tvk_MILsm4_outputMvec8Real(const tvk_MILsm4* solver, tvk_Mvec8Real* motion, int32_t image);
tvk_Result tvk_MILsm4_outputMvec8(const tvk_MILsm4* solver, tvk_Mvec8F32* motion, int32_t image);
// The first two rows of outputMvec8; nothing after a failure.
tvk_Result tvk_MILsm4_outputMvec(const tvk_MILsm4* solver, int32_t rows[6], int32_t image);
}
