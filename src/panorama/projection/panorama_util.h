// Geometry that the trackers, the canvas and the stitcher share: how far apart two frames are, and how much they share.
#pragma once

#include <cstdint>

#include "foundation/math/motion_matrix.h"
#include "foundation/math/rect.h"
#include "foundation/memory/environment.h"

extern "C" {

// The k for which n is 1 << k, or -1.
int32_t tvk_Panorama4Util_calcShift(int32_t n);

// Rz(c) Rx(b) Ry(a), or its transpose.
tvk_Result tvk_Panorama4Util_calcRotationMatrix(double rotation[9], double a, double b, double c, int32_t inverse);

// The share of a frame, sampled on a coarse grid, that the motion carries into another frame of the same size.
tvk_Result tvk_Panorama4Util_calcOverlapRatio(double* ratio, const tvk_Mvec8Real* motion, int32_t width,
                                              int32_t height);

// A squared distance. For the rotation solver types it lies between the two optical axes, and so is about the square of
// their angle; for the others it is the shift of the frame's centre, in diagonals.
tvk_Result tvk_Panorama4Util_calcDistance(double* distance, const tvk_Mvec8Real* a, const tvk_Mvec8Real* b,
                                          int32_t solverType, int32_t width, int32_t height, double angleOfView);

// Whether the centres of the two frames lie within `ratio` of the width and of the height of each other.
tvk_Result tvk_Panorama4Util_calcDistance2(int32_t* isNear, const tvk_Mvec8Real* a, const tvk_Mvec8Real* b,
                                           double ratio, int32_t solverType, int32_t width, int32_t height,
                                           double angleOfView);

// What `area` of a placed image covers in a projection. Both rectangles are in pixels reduced by `shrink`.
tvk_Result tvk_Panorama4Util_calcBoundaryRect(tvk_Rect* boundary, const tvk_Mvec8Real* motion, const tvk_Rect* area,
                                              int32_t projectionType, int32_t width, int32_t height, double angleOfView,
                                              int32_t shrink, tvk_Environment* env);
}
