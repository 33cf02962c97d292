// A turn and a shift for each image: Gauss-Newton, always from the identity.
#pragma once

#include <array>
#include <cstdint>

#include "alignment/solver_contract.h"

namespace tvk {

// Weighted sums over the points p of a pair's first image and q of its second.
struct RigidMoments {
  double weight;
  double pxpx, pypy, qxqx, qyqy;
  double px, py, qx, qy;
  double pxqx, pxqy, pyqx, pyqy;
};

}  // namespace tvk

struct tvk_MILsm3R {
  int32_t imageNum;
  int32_t allocatedImageNum;
  int32_t failureCode;
  tvk::RigidMoments* pairSums;        // square over all images; only the part above the diagonal is used
  std::array<double, 3>* parameters;  // for each image: the angle and the shift that take it into the reference
  tvk_Environment* env;
};

extern "C" {

TVK_DECLARE_SOLVER(MILsm3R);

// The angle fields are left alone.
tvk_Result tvk_MILsm3R_outputMvec8Real(const tvk_MILsm3R* solver, tvk_Mvec8Real* motion, int32_t image);
tvk_Result tvk_MILsm3R_outputMvec8(const tvk_MILsm3R* solver, tvk_Mvec8F32* motion, int32_t image);
// The first two rows of outputMvec8.
tvk_Result tvk_MILsm3R_outputMvec(const tvk_MILsm3R* solver, int32_t rows[6], int32_t image);

// These do nothing.
tvk_Result tvk_MILsm3R_setInitialMvec(tvk_MILsm3R* solver, const tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm3R_setInitialMvecReal(tvk_MILsm3R* solver, const tvk_Mvec8Real* motion, int32_t image);
}
