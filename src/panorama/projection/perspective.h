// The panorama is the plane of the reference image, so the motion alone maps it.
#pragma once

#include <cstdint>

#include "panorama/projection/projection_contract.h"

struct tvk_Panorama4ProjectorPerspective {
  int32_t inverseValid;
  tvk_Mvec8Real motion;
  tvk_Mvec8Real inverse;  // made by the first invTrans, which alone reports a singular motion
};

extern "C" {

TVK_DECLARE_PROJECTION(Panorama4ProjectorPerspective, );

tvk_Result tvk_Panorama4ProjectorPerspective_setTransWarpMesh(const tvk_Panorama4ProjectorPerspective* projection,
                                                              tvk_Panorama4WarpMesh* mesh, int32_t meshShift);
}
