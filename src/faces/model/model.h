// The built-in cascades. README.md here says how they were trained.
#pragma once

#include "faces/cascade_format.h"

namespace tvk::faces {

extern const tvk_FaceFinderCascadeTables kUprightTables;
extern const tvk_FaceFinderCascadeTables kRolledTables;
extern const tvk_FaceFinderCascadeTables kSideLitTables;

}  // namespace tvk::faces
