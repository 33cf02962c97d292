// The mesh by which a still is drawn: from canvas pixels to its own, with tvk::kMeshShift fractional bits.
#pragma once

#include "panorama/compose/composer.h"

namespace tvk {

// By the still's global motion alone.
tvk_Result makePlainMesh(const tvk_Panorama4ImageMaker2& composer, int32_t id, tvk_Panorama4WarpMesh& mesh);

// From the canvas to the preview frame, on to the still, and back through its deformation.
tvk_Result _tvk_Panorama4ImageMaker2_makeDeformedWarpMesh(const tvk_Panorama4ImageMaker2& composer, int32_t id,
                                                          tvk_Panorama4WarpMesh& mesh);

}  // namespace tvk
