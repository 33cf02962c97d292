/*
 * Maps points between the panorama and the source image with a single motion matrix. setMvec
 * stores the motion and marks the cached inverse as stale; the trans calls and the warp mesh use
 * the motion directly, while the invTrans calls have the inverse made on first use. Those calls
 * therefore write to the projection and take it as non-const. A motion must be set before points
 * are mapped, since construction leaves the matrix all zero.
 */
#include "panorama/projection/perspective.h"

namespace {

using Perspective = tvk_Panorama4ProjectorPerspective;

// Inverts at most once for each motion that setMvec stores.
tvk_Result makeInverse(Perspective* projection) {
  if (projection->inverseValid) return TVK_OK;
  // Set before the outcome is known, so a failed inversion is not tried again for the same motion.
  projection->inverseValid = true;
  return tvk_Mvec8Real_inv(&projection->inverse, &projection->motion);
}

}  // namespace

tvk_Result tvk_construct_Panorama4ProjectorPerspective(Perspective* projection, tvk_Environment*) {
  *projection = {};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4ProjectorPerspective(Perspective*) { return TVK_OK; }

// The motion works on pixel positions directly, so neither the size nor the angle of view is
// needed.
tvk_Result tvk_Panorama4ProjectorPerspective_init(Perspective*, int32_t, int32_t, double) { return TVK_OK; }

tvk_Result tvk_Panorama4ProjectorPerspective_setMvec(Perspective* projection, const tvk_Mvec8Real* motion) {
  projection->motion = *motion;
  // Without this, invTrans would go on using the inverse of the previous motion.
  projection->inverseValid = false;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorPerspective_transF32(const Perspective* projection, int32_t* srcX, int32_t* srcY,
                                                      int32_t dstX, int32_t dstY) {
  return tvk_Mvec8Real_trans2DF32(&projection->motion, srcX, srcY, dstX, dstY);
}

tvk_Result tvk_Panorama4ProjectorPerspective_transReal(const Perspective* projection, double* srcX, double* srcY,
                                                       double dstX, double dstY) {
  return tvk_Mvec8Real_trans2DReal(&projection->motion, srcX, srcY, dstX, dstY);
}

tvk_Result tvk_Panorama4ProjectorPerspective_invTransF32(Perspective* projection, int32_t* dstX, int32_t* dstY,
                                                         int32_t srcX, int32_t srcY) {
  // A statement of its own, because the operands of | have no fixed order and the inverse must
  // exist before it is read below.
  const tvk_Result inverted = makeInverse(projection);
  return inverted | tvk_Mvec8Real_trans2DF32(&projection->inverse, dstX, dstY, srcX, srcY);
}

tvk_Result tvk_Panorama4ProjectorPerspective_invTransReal(Perspective* projection, double* dstX, double* dstY,
                                                          double srcX, double srcY) {
  const tvk_Result inverted = makeInverse(projection);
  // The point is mapped even if the inversion failed; the error shows only in the result.
  return inverted | tvk_Mvec8Real_trans2DReal(&projection->inverse, dstX, dstY, srcX, srcY);
}

tvk_Result tvk_Panorama4ProjectorPerspective_setTransWarpMesh(const Perspective* projection,
                                                              tvk_Panorama4WarpMesh* mesh, int32_t meshShift) {
  // The mesh gets the forward motion, from panorama to source, the same direction as trans.
  return tvk_Panorama4WarpMesh_setMvec(mesh, &projection->motion, meshShift);
}
