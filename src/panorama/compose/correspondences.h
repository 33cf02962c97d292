// The registry of a capture's stills: where each one lies, how it is deformed, and what was measured between pairs.
//
// All positions are pixels of the full stills. An id that was never added gives TVK_FAILURE and changes nothing.
#pragma once

#include "foundation/containers/array_list.h"
#include "foundation/math/motion_matrix.h"
#include "panorama/projection/warp_mesh.h"

namespace tvk {

struct RegisteredStill {
  tvk_Environment* env;
  int32_t id;
  tvk_Mvec8Real globalMotion;          // from the canvas to the still's preview frame, at the still's scale
  tvk_Mvec8Real calibratedMotion;      // from that frame to the still
  tvk_Panorama4WarpMesh* forwardMesh;  // from a pixel to where it belongs; both meshes are null or neither
  tvk_Panorama4WarpMesh* inverseMesh;
};

struct MeasuredPair {
  int32_t from;
  int32_t to;
  tvk_Mvec8Real motion;
};

}  // namespace tvk

struct tvk_Panorama4CorrespondenceManager {
  tvk_Environment* env;
  int32_t width;
  int32_t height;
  int32_t meshSetting;  // only stored
  double angleOfView;
  tvk_ArrayList entries;  // of tvk::RegisteredStill
  tvk_ArrayList pairs;    // of tvk::MeasuredPair, oldest first
};

extern "C" {

tvk_Result tvk_construct_Panorama4CorrespondenceManager(tvk_Panorama4CorrespondenceManager* manager,
                                                        tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4CorrespondenceManager(tvk_Panorama4CorrespondenceManager* manager);
tvk_Result tvk_Panorama4CorrespondenceManager_init(tvk_Panorama4CorrespondenceManager* manager, int32_t width,
                                                   int32_t height, double angleOfView, int32_t meshSetting);
tvk_Result tvk_Panorama4CorrespondenceManager_memClear(tvk_Panorama4CorrespondenceManager* manager);

tvk_Result tvk_Panorama4CorrespondenceManager_add(tvk_Panorama4CorrespondenceManager* manager, int32_t id,
                                                  const tvk_Mvec8Real* globalMotion);
tvk_Result tvk_Panorama4CorrespondenceManager_addCorrespondence(tvk_Panorama4CorrespondenceManager* manager,
                                                                int32_t from, int32_t to, const tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4CorrespondenceManager_updateMvec(tvk_Panorama4CorrespondenceManager* manager, int32_t id,
                                                         const tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4CorrespondenceManager_updateCalibratedMvec(tvk_Panorama4CorrespondenceManager* manager,
                                                                   int32_t id, const tvk_Mvec8Real* motion);
// Keeps a copy of the mesh and its inverse. Null, or a failure, leaves the still without meshes.
tvk_Result tvk_Panorama4CorrespondenceManager_updateWarpMesh(tvk_Panorama4CorrespondenceManager* manager, int32_t id,
                                                             const tvk_Panorama4WarpMesh* mesh);

// With `calibrated`, the motion leads on from the preview frame to the still.
tvk_Result tvk_Panorama4CorrespondenceManager_getGlobalMvec(const tvk_Panorama4CorrespondenceManager* manager,
                                                            tvk_Mvec8Real* motion, int32_t id, int32_t calibrated);
tvk_Result tvk_Panorama4CorrespondenceManager_getCalibratedMvec(const tvk_Panorama4CorrespondenceManager* manager,
                                                                tvk_Mvec8Real* motion, int32_t id);
// TVK_UNSUPPORTED for every still.
tvk_Result tvk_Panorama4CorrespondenceManager_getGlobalWarpMesh(const tvk_Panorama4CorrespondenceManager* manager,
                                                                tvk_Panorama4WarpMesh* mesh, int32_t id);

// The newest measurement of the pair in either direction, or else what the stills' own motions imply.
tvk_Result tvk_Panorama4CorrespondenceManager_getMvec(const tvk_Panorama4CorrespondenceManager* manager,
                                                      tvk_Mvec8Real* motion, int32_t from, int32_t to);
tvk_Result tvk_Panorama4CorrespondenceManager_calcOverlapRatio(const tvk_Panorama4CorrespondenceManager* manager,
                                                               double* ratio, int32_t from, int32_t to);
// Initialises `mesh`. It leads through both deformations if both stills have one.
tvk_Result tvk_Panorama4CorrespondenceManager_getWarpMesh(const tvk_Panorama4CorrespondenceManager* manager,
                                                          tvk_Panorama4WarpMesh* mesh, int32_t from, int32_t to);
}

namespace tvk {

// False for a still that is not registered.
bool overlapsAtLeast(const tvk_Panorama4CorrespondenceManager& manager, int32_t from, int32_t to, double ratio);

// The motion between the copies of two registered stills that are reduced by `scale`.
tvk_Mvec8Real reducedMotion(const tvk_Panorama4CorrespondenceManager& manager, int32_t from, int32_t to, double scale);

}  // namespace tvk
