// Bends each still toward its neighbours. The motion to every overlapping still is measured again, and each point moves
// to a weighted mean of where those measurements put it, the more so the nearer it lies to the neighbour.
#pragma once

#include "motion/tracker/block_tracker.h"
#include "panorama/compose/correspondences.h"
#include "panorama/compose/stage.h"

namespace tvk {

enum DeformStatus : int32_t { kNotDeformed, kDeformed, kJustDeformed };

enum DeformerFlag : uint32_t { kCompareWithLaterStills = 1 };

struct Neighbour {
  int32_t id;
  DeformStatus statusWhenMeasured;
  tvk_Mvec8Real motion;  // to the neighbour
  Neighbour* next;
};

struct DeformerEntry {
  int32_t id;
  DeformStatus status;
  int32_t levelCount;
  tvk_Mvec8Real motion;        // from the canvas to the still
  Neighbour* neighbours;       // newest first
  tvk_Image* levels;           // the still's pyramid
  tvk_Panorama4WarpMesh mesh;  // without nodes until the still is deformed
  tvk_ArrayList solidRects;    // only stored
  tvk_Environment* env;
};

}  // namespace tvk

struct tvk_Panorama4Deformer {
  tvk_Environment* env;
  tvk_BlockTracker estimator;
  tvk_Panorama4CorrespondenceManager* manager;  // the owner's
  tvk_ArrayList entries;                        // of tvk::DeformerEntry
  tvk_ArrayList enabled;                        // an int32 for each entry; the owner clears it to hold a still back
  int32_t width;
  int32_t height;
  uint32_t flags;  // tvk::DeformerFlag
};

extern "C" {

tvk_Result tvk_construct_Panorama4Deformer(tvk_Panorama4Deformer* deformer, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4Deformer(tvk_Panorama4Deformer* deformer);
tvk_Result tvk_Panorama4Deformer_init(tvk_Panorama4Deformer* deformer, tvk_Panorama4CorrespondenceManager* manager);
tvk_Result tvk_Panorama4Deformer_memClear(tvk_Panorama4Deformer* deformer);

// The still must be registered with the manager; its pixels are not needed afterwards. A failure adds nothing.
tvk_Result tvk_Panorama4Deformer_addImage(tvk_Panorama4Deformer* deformer, int32_t id, const tvk_Image* still);
tvk_Result tvk_Panorama4Deformer_addSolidRect(tvk_Panorama4Deformer* deformer, int32_t id,
                                              const tvk_Panorama4SolidRect* rect);

// Deforms each enabled still once, and gives the manager its mesh and the measured pairs. It goes on after running out
// of memory, with what it has.
tvk_Result tvk_Panorama4Deformer_calcDeform(tvk_Panorama4Deformer* deformer);
// Fills an initialised mesh with where the still's pixels belong. An unknown id leaves it untouched.
tvk_Result tvk_Panorama4Deformer_getWarpMesh(const tvk_Panorama4Deformer* deformer, tvk_Panorama4WarpMesh* mesh,
                                             int32_t id);
}
