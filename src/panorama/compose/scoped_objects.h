#pragma once

#include "foundation/memory/scoped.h"
#include "panorama/projection/projector.h"
#include "panorama/projection/warp_mesh.h"

namespace tvk {

using ScopedMesh = Scoped<tvk_Panorama4WarpMesh, tvk_construct_Panorama4WarpMesh, tvk_destruct_Panorama4WarpMesh>;
using ScopedProjector =
    Scoped<tvk_Panorama4Projector, tvk_construct_Panorama4Projector, tvk_destruct_Panorama4Projector>;

}  // namespace tvk
