// What all projections have in common.
//
// trans takes a position in the panorama ("dst") to the position in the source image ("src") that shows it, and
// invTrans goes the other way. The F32 forms work in Q15. A point without an image is no error: see no_mapping.h.
#pragma once

#include <cstdint>

#include "foundation/math/motion_matrix.h"
#include "foundation/memory/environment.h"
#include "panorama/projection/no_mapping.h"
#include "panorama/projection/warp_mesh.h"
#include "tarvek/result.h"

// The first argument is the projection. An operation that it lacks is null.
struct tvk_Panorama4ProjectorOperations {
  tvk_Result (*init)(void*, int32_t width, int32_t height, double angleOfView);
  tvk_Result (*setMvec)(void*, const tvk_Mvec8Real* motion);
  tvk_Result (*transF32)(const void*, int32_t* srcX, int32_t* srcY, int32_t dstX, int32_t dstY);
  tvk_Result (*invTransF32)(void*, int32_t* dstX, int32_t* dstY, int32_t srcX, int32_t srcY);
  tvk_Result (*transReal)(const void*, double* srcX, double* srcY, double dstX, double dstY);
  tvk_Result (*invTransReal)(void*, double* dstX, double* dstY, double srcX, double srcY);
  tvk_Result (*copy)(void*, const void* src);  // null if the bytes can be copied
  tvk_Result (*setTransWarpMesh)(const void*, tvk_Panorama4WarpMesh* mesh, int32_t meshShift);
  tvk_Result (*destruct)(void*);
};

// Declares the operations that every projection has. `inverseAccess` is const unless the inverse is made on demand.
#define TVK_DECLARE_PROJECTION(Name, inverseAccess)                                                                   \
  tvk_Result tvk_construct_##Name(tvk_##Name* projection, tvk_Environment* env);                                      \
  tvk_Result tvk_destruct_##Name(tvk_##Name* projection);                                                             \
  tvk_Result tvk_##Name##_init(tvk_##Name* projection, int32_t width, int32_t height, double angleOfView);            \
  tvk_Result tvk_##Name##_setMvec(tvk_##Name* projection, const tvk_Mvec8Real* motion);                               \
  tvk_Result tvk_##Name##_transF32(const tvk_##Name* projection, int32_t* srcX, int32_t* srcY, int32_t dstX,          \
                                   int32_t dstY);                                                                     \
  tvk_Result tvk_##Name##_invTransF32(inverseAccess tvk_##Name* projection, int32_t* dstX, int32_t* dstY,             \
                                      int32_t srcX, int32_t srcY);                                                    \
  tvk_Result tvk_##Name##_transReal(const tvk_##Name* projection, double* srcX, double* srcY, double dstX,            \
                                    double dstY);                                                                     \
  tvk_Result tvk_##Name##_invTransReal(inverseAccess tvk_##Name* projection, double* dstX, double* dstY, double srcX, \
                                       double srcY)
