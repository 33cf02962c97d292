// Explains all correspondences by rotations of one pinhole camera: Gauss-Newton on three angles per image.
//
// The rays of image k are turned into the reference by Ry(a0) Rx(a1) Rz(a2). The solver needs at least two images.
#pragma once

#include <cstdint>

#include "alignment/ray_moments.h"
#include "alignment/solver_contract.h"

// Callers write tolerance, fixFlags[] and useBaseRotation themselves, after init.
struct tvk_MILsm8R {
  int32_t imageNum;
  int32_t failureCode;
  tvk::SolverCamera camera;
  double tolerance;                      // a solve ends when no angle moves by this much
  double* angles;                        // three for each image from 1 on
  tvk::ImageMoments<double>* imageSums;  // for each image from 1 on
  tvk::PairMoments<double>* pairSums;    // (1, 2), (1, 3), ... (2, 3), ...
  tvk_Mvec8Real baseMvec;                // the initial motion of image 0
  uint8_t* fixFlags;                     // three for each image from 0 on; those of image 0 have no effect
  int32_t useBaseRotation;               // solve in the frame that baseMvec starts from; set it before the adds
  double baseRotation[9];                // of the inverse of baseMvec
  tvk_Environment* env;
};

extern "C" {

// copy needs equal image counts (TVK_BAD_STATE); clearBlock is TVK_UNSUPPORTED.
TVK_DECLARE_SOLVER(MILsm8R);

// The motion relative to image 0. Its angle fields receive the negated angles.
tvk_Result tvk_MILsm8R_outputMvecReal(const tvk_MILsm8R* solver, tvk_Mvec8Real* motion, int32_t image);
tvk_Result tvk_MILsm8R_outputMvec(const tvk_MILsm8R* solver, tvk_Mvec8F32* motion, int32_t image);
// Image 0 sets the base, and must come before the other images.
tvk_Result tvk_MILsm8R_setInitialMvecReal(tvk_MILsm8R* solver, const tvk_Mvec8Real* motion, int32_t image);
// Does nothing.
tvk_Result tvk_MILsm8R_setInitialMvec(tvk_MILsm8R* solver, const tvk_Mvec8F32* motion, int32_t image);
tvk_Result tvk_MILsm8R_setCameraParam(tvk_MILsm8R* solver, int32_t width, int32_t height, double angleOfView);
// K^-1 H K / f with the solver's camera, not normalised.
tvk_Result tvk_MILsm8R_calcRotMat(const tvk_MILsm8R* solver, double rotation[9], const double homography[9]);
}
