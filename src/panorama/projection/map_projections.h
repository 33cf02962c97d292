// The projections that compute in Q15 throughout, on the rotation and the scales of a cylindrical one. They are good to
// about a thousandth of the image's diagonal, and their forms in doubles only wrap those in Q15.
#pragma once

#include "panorama/projection/cylindrical.h"

#define TVK_DECLARE_MAP_PROJECTION(Name)    \
  struct tvk_##Name {                       \
    tvk_Panorama4ProjectorCylindrical base; \
    tvk_Environment* env;                   \
  };                                        \
  TVK_DECLARE_PROJECTION(Name, const)

extern "C" {

// All four compute the Mercator projection: with the longitude along x, or along y if the base lacks kLongitudeAlongX.
TVK_DECLARE_MAP_PROJECTION(Panorama4ProjectorMercator);
TVK_DECLARE_MAP_PROJECTION(Panorama4ProjectorMiller);
TVK_DECLARE_MAP_PROJECTION(Panorama4ProjectorMollweide);
TVK_DECLARE_MAP_PROJECTION(Panorama4ProjectorEquirectangular);

// The distance from the origin is the angle from the reference camera's axis.
TVK_DECLARE_MAP_PROJECTION(Panorama4ProjectorFisheye);

// trans and invTrans are not inverses of each other.
TVK_DECLARE_MAP_PROJECTION(Panorama4ProjectorConical);
}
