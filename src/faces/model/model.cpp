/*
 * Enters the window size and the tables of the three built-in cascades, each at its own index, in
 * the caller's descriptor.
 */
#include "faces/model/model.h"

#include "faces/cascade_set.h"

using namespace tvk::faces;

tvk_Result tvk_FaceFinderCascadeTreeSC_getCascadePtr(tvk_FaceFinderCascadeTreeSC* descriptor) {
  descriptor->windowSize = kWindowUnits;
  descriptor->bases[kUprightCascade].tables = kUprightTables;
  descriptor->bases[kRolledCascade].tables = kRolledTables;
  descriptor->bases[kSideLitCascade].tables = kSideLitTables;
  return TVK_OK;
}
