// The rotation solver for small images: Q15 rotations, integer sums if wanted, and one Gauss-Newton step per solve.
//
// The rays of image k are turned into the reference by Rz(a2) Rx(a1) Ry(a0). The solver needs at least two images.
// Integer sums wrap, so they suit only images of up to 80 x 80 pixels and weights of up to 1.0.
#pragma once

#include <cstdint>

#include "alignment/ray_moments.h"
#include "alignment/solver_contract.h"

namespace tvk {

// Sums in whichever of the three forms the solver accumulates. All bytes zero is empty in each of them.
template <template <typename> class Moments>
union AnyMoments {
  Moments<int64_t> wide;
  Moments<int32_t> narrow;
  Moments<double> real;
};

}  // namespace tvk

// Callers write intAccumulate, narrowSums and fixFlags[] themselves; the first two only while the sums are empty.
struct tvk_MILsm8RFixedPoint {
  int32_t imageNum;
  int32_t failureCode;
  tvk::SolverCamera camera;
  double* angles;         // three for each image from 1 on
  int32_t intAccumulate;  // sum integers, not doubles; a camera of more than 80 pixels clears this and the next
  int32_t narrowSums;     // integer sums have 32 bits, not 64
  int32_t focalLengthQ5;
  int32_t centreXQ5;
  int32_t centreYQ5;
  tvk::AnyMoments<tvk::ImageMoments>* imageSums;
  tvk::AnyMoments<tvk::PairMoments>* pairSums;
  uint8_t* fixFlags;  // three for each image from 0 on
  tvk_Environment* env;
};

extern "C" {

// As for tvk_MILsm8R; a null pointer is TVK_BAD_ARGUMENT. All three adds go into the sums of the current form.
TVK_DECLARE_SOLVER(MILsm8RFixedPoint);

tvk_Result tvk_MILsm8RFixedPoint_outputMvecReal(const tvk_MILsm8RFixedPoint* solver, tvk_Mvec8Real* motion,
                                                int32_t image);
tvk_Result tvk_MILsm8RFixedPoint_outputMvec(const tvk_MILsm8RFixedPoint* solver, tvk_Mvec8F32* motion, int32_t image);
// There is no base: image 0 is ignored.
tvk_Result tvk_MILsm8RFixedPoint_setInitialMvecReal(tvk_MILsm8RFixedPoint* solver, const tvk_Mvec8Real* motion,
                                                    int32_t image);
// Does nothing.
tvk_Result tvk_MILsm8RFixedPoint_setInitialMvec(tvk_MILsm8RFixedPoint* solver, const tvk_Mvec8F32* motion,
                                                int32_t image);
tvk_Result tvk_MILsm8RFixedPoint_setCameraParam(tvk_MILsm8RFixedPoint* solver, int32_t width, int32_t height,
                                                double angleOfView);
tvk_Result tvk_MILsm8RFixedPoint_calcRotMat(const tvk_MILsm8RFixedPoint* solver, double rotation[9],
                                            const double homography[9]);
// Adds the self moments of one Q15 point to six narrow sums.
tvk_Result tvk_MILsm8RFixedPoint_accumDiagF32(const tvk_MILsm8RFixedPoint* solver, int32_t sums[6], int32_t x,
                                              int32_t y, int32_t weight);
}
