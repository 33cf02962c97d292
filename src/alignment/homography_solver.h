// A free homography for each image: one linear solve for two images, Gauss-Newton for more.
#pragma once

#include <cstdint>

#include "alignment/homography_moments.h"
#include "alignment/solver_contract.h"

struct tvk_MILsm8 {
  int32_t imageNum;
  int32_t failureCode;
  tvk::HomographyMoments* pairSums;  // square over the images from 1 on; the diagonal has the pairs with the reference
  tvk::Homography* parameters;       // for each image from 1 on
  tvk_Environment* env;
};

extern "C" {

TVK_DECLARE_SOLVER(MILsm8);

// Scaled so that m8 is 1; the identity if the parameters cannot be inverted.
tvk_Result tvk_MILsm8_outputMvec(const tvk_MILsm8* solver, tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm8_outputMvecReal(const tvk_MILsm8* solver, tvk_Mvec8Real* motion, int32_t image);

// For images from 1 on. The motion may have any scale.
tvk_Result tvk_MILsm8_setInitialMvec(tvk_MILsm8* solver, const tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm8_setInitialMvecReal(tvk_MILsm8* solver, const tvk_Mvec8Real* motion, int32_t image);
}
