// Both axes of the panorama are angles: longitude and latitude about the reference camera, whose optical axis is the
// origin. The other map projections are built on this one's rotation, rays and scales.
//
// Rays are unit vectors with x to the right, y down and z forward. The image plane lies at z = 1.
#pragma once

#include <cstdint>

#include "panorama/projection/projection_contract.h"

namespace tvk {

enum CylindricalFlag : int32_t {
  kLongitudeAlongX = 1,
  kRealScales = 2,  // tells the types apart, nothing more: init always computes the scales
};

}  // namespace tvk

struct tvk_Panorama4ProjectorCylindrical {
  int32_t width;  // of the source image
  int32_t height;
  int32_t flags;
  double aovDeg;
  int32_t twoTanQ15;  // the length of the diagonal in the image plane
  int32_t diag;       // and in whole pixels
  int32_t normShift;  // brings diag up to 15 bits
  int32_t fastLimit;  // angles below this convert to pixels within 32 bits
  int32_t rotQ15[9];
  double srcRadPerPixel;
  double srcPixelPerRad;
  double dstRadPerPixel;
  double dstPixelPerRad;
  double rot[9];           // turns the camera's rays into the panorama's
  int32_t angleOffsetQ15;  // for the postview's user; the mappings ignore it
  tvk_Environment* env;
};

extern "C" {

// init refuses an image without a diagonal or an angle of view with TVK_BAD_ARGUMENT.
TVK_DECLARE_PROJECTION(Panorama4ProjectorCylindrical, const);

tvk_Result tvk_Panorama4ProjectorCylindrical_setTransWarpMesh(const tvk_Panorama4ProjectorCylindrical* projection,
                                                              tvk_Panorama4WarpMesh* mesh, int32_t meshShift);

// A ray of the panorama to the source's image plane. In Q15, rays more than 75.5 degrees off the axis are invalid.
tvk_Result tvk_Panorama4ProjectorCylindrical_transF32_3D2D(const tvk_Panorama4ProjectorCylindrical* projection,
                                                           int32_t* invalid, int32_t* x, int32_t* y, int32_t rayX,
                                                           int32_t rayY, int32_t rayZ);
// Never invalid: a ray behind the camera gives NaN.
tvk_Result tvk_Panorama4ProjectorCylindrical_transReal_3D2D(const tvk_Panorama4ProjectorCylindrical* projection,
                                                            int32_t* invalid, double* x, double* y, double rayX,
                                                            double rayY, double rayZ);
// A point of the source's image plane to a ray of the panorama.
tvk_Result tvk_Panorama4ProjectorCylindrical_invTransF32_2D3D(const tvk_Panorama4ProjectorCylindrical* projection,
                                                              int32_t* rayX, int32_t* rayY, int32_t* rayZ, int32_t x,
                                                              int32_t y);
tvk_Result tvk_Panorama4ProjectorCylindrical_invTransReal_2D3D(const tvk_Panorama4ProjectorCylindrical* projection,
                                                               double* rayX, double* rayY, double* rayZ, double x,
                                                               double y);

// Q15 pixels (x, y) to and from Q15 (u, v): angles for the panorama, the image plane for the source.
// Results that do not fit saturate.
tvk_Result tvk_Panorama4ProjectorCylindrical_dstCoord2Rad(const tvk_Panorama4ProjectorCylindrical* projection,
                                                          int32_t* u, int32_t* v, int32_t x, int32_t y);
tvk_Result tvk_Panorama4ProjectorCylindrical_srcCoord2Rad(const tvk_Panorama4ProjectorCylindrical* projection,
                                                          int32_t* u, int32_t* v, int32_t x, int32_t y);
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2DstCoord(const tvk_Panorama4ProjectorCylindrical* projection,
                                                          int32_t* x, int32_t* y, int32_t u, int32_t v);
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2SrcCoord(const tvk_Panorama4ProjectorCylindrical* projection,
                                                          int32_t* x, int32_t* y, int32_t u, int32_t v);
// For angles with `extraShift` (0 to 15) fewer fractional bits.
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2DstCoord2(const tvk_Panorama4ProjectorCylindrical* projection,
                                                           int32_t* x, int32_t* y, int32_t u, int32_t v,
                                                           int32_t extraShift);

// The same through the scales in doubles, truncated.
tvk_Result tvk_Panorama4ProjectorCylindrical_dstCoord2RadReal(const tvk_Panorama4ProjectorCylindrical* projection,
                                                              int32_t* u, int32_t* v, int32_t x, int32_t y);
tvk_Result tvk_Panorama4ProjectorCylindrical_srcCoord2RadReal(const tvk_Panorama4ProjectorCylindrical* projection,
                                                              int32_t* u, int32_t* v, int32_t x, int32_t y);
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2DstCoordReal(const tvk_Panorama4ProjectorCylindrical* projection,
                                                              int32_t* x, int32_t* y, int32_t u, int32_t v);
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2SrcCoordReal(const tvk_Panorama4ProjectorCylindrical* projection,
                                                              int32_t* x, int32_t* y, int32_t u, int32_t v);
}
