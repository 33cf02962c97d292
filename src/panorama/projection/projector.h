// Maps points between a source image and the panorama, through a projection chosen by its type.
//
// construct, init, setMvec, then any number of mappings. Without a projection, every operation is TVK_BAD_STATE.
// Several threads may map at once, except that the first invTrans after setMvec writes to a perspective projection.
#pragma once

#include <cstdint>

#include "foundation/math/rect.h"
#include "panorama/projection/projection_contract.h"

namespace tvk {

// The vertical ones have the longitude along the panorama's y axis.
enum ProjectionType : int32_t {
  kProjectionPerspective = 0,
  kProjectionMercator = 1,
  kProjectionMiller = 2,  // this and the next two compute the Mercator projection
  kProjectionMollweide = 3,
  kProjectionEquirectangular = 4,
  kProjectionCylindrical = 5,
  kProjectionFisheye = 6,
  kProjectionMercatorVertical = 7,
  kProjectionCylindricalVertical = 8,
  kProjectionConical = 9,
  kProjectionSweepHorizontal = 10,  // this and the next two are cylindrical too
  kProjectionSweepVertical = 11,
  kProjectionPostview = 12,
};

}  // namespace tvk

struct tvk_Panorama4Projector {
  void* variant;       // for callers who know the type
  void* ownedVariant;  // the same object, which the operations receive
  tvk_Panorama4ProjectorOperations operations;
  int32_t type;   // a tvk::ProjectionType
  int32_t width;  // of the source image
  int32_t height;
  int32_t variantSize;
  double aovDeg;  // the diagonal angle of view
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4Projector(tvk_Panorama4Projector* projector, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4Projector(tvk_Panorama4Projector* projector);
// All but the perspective projection need a diagonal and an angle of view. After a failure there is no projection.
tvk_Result tvk_Panorama4Projector_init(tvk_Panorama4Projector* projector, int32_t type, int32_t width, int32_t height,
                                       double angleOfView);
tvk_Result tvk_Panorama4Projector_memClear(tvk_Panorama4Projector* projector);
tvk_Result tvk_Panorama4Projector_copy(tvk_Panorama4Projector* dst, const tvk_Panorama4Projector* src);

// The motion maps the reference image into the source image.
tvk_Result tvk_Panorama4Projector_setMvec(tvk_Panorama4Projector* projector, const tvk_Mvec8Real* motion);

// Test the results with tvk::hasNoMapping.
tvk_Result tvk_Panorama4Projector_transF32(const tvk_Panorama4Projector* projector, int32_t* srcX, int32_t* srcY,
                                           int32_t dstX, int32_t dstY);
tvk_Result tvk_Panorama4Projector_invTransF32(const tvk_Panorama4Projector* projector, int32_t* dstX, int32_t* dstY,
                                              int32_t srcX, int32_t srcY);
// A point without an image is NaN in the cylindrical projections and -32768.0 in those built on them.
tvk_Result tvk_Panorama4Projector_transReal(const tvk_Panorama4Projector* projector, double* srcX, double* srcY,
                                            double dstX, double dstY);
tvk_Result tvk_Panorama4Projector_invTransReal(const tvk_Panorama4Projector* projector, double* dstX, double* dstY,
                                               double srcX, double srcY);

// Fills an initialised mesh with trans, with `meshShift` (0 to 14) fractional bits. TVK_UNSUPPORTED unless the
// projection is perspective or cylindrical.
tvk_Result tvk_Panorama4Projector_setTransWarpMesh(const tvk_Panorama4Projector* projector, tvk_Panorama4WarpMesh* mesh,
                                                   int32_t meshShift);
// The extremes in the panorama, rounded down, of the centre of `source` and of its points every `step` pixels, all four
// edges included. A point without an image takes part with its marker.
tvk_Result tvk_Panorama4Projector_getBoundingRect(const tvk_Panorama4Projector* projector, tvk_Rect* bounds,
                                                  const tvk_Rect* source, int32_t step);
}
