// A homography for each image, every parameter of which is held near the image's initial motion.
//
// The cost of a pair is multiplied by exp(sum of ((parameter - target) / scale)^2), so the restraint grows with the
// residual: it steadies a fit to noisy points and leaves an exact one alone.
#pragma once

#include <cstdint>

#include "alignment/homography_moments.h"
#include "alignment/solver_contract.h"

struct tvk_MILsm8St {
  int32_t imageNum;
  int32_t failureCode;
  tvk::HomographyMoments* pairSums;  // square over the images from 1 on; the diagonal has the pairs with the reference
  tvk::Homography* parameters;       // these three for each image from 1 on
  tvk::Homography* restraintTargets;
  tvk::Homography* restraintScales;
  tvk_Environment* env;
};

extern "C" {

TVK_DECLARE_SOLVER(MILsm8St);

// Scaled so that m8 is 1; the identity if the parameters cannot be inverted.
tvk_Result tvk_MILsm8St_outputMvec(const tvk_MILsm8St* solver, tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm8St_outputMvecReal(const tvk_MILsm8St* solver, tvk_Mvec8Real* motion, int32_t image);

// These three are for images from 1 on. The motion may have any scale, and becomes the target of the restraint too.
tvk_Result tvk_MILsm8St_setInitialMvec(tvk_MILsm8St* solver, const tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm8St_setInitialMvecReal(tvk_MILsm8St* solver, const tvk_Mvec8Real* motion, int32_t image);
// A large scale frees its parameter. clear brings back the defaults, which free the translation alone.
tvk_Result tvk_MILsm8St_setRestraint(tvk_MILsm8St* solver, const double scales[8], int32_t image);
}
