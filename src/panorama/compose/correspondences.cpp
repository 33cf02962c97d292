/*
 * Answers how the pixels of one still map to those of another. Motions measured for a pair come
 * first; without one, the motion is implied by way of the canvas from what is stored for each
 * still. Warp meshes follow the stored deformations when both stills have them, and otherwise a
 * plain motion. Overlap ratios and reduced motions are built on the same lookup, so they follow
 * the same preference. Stills are found by id, and nothing here takes a lock.
 */
#include "panorama/compose/correspondences.h"

#include "motion/motion_conversion.h"
#include "panorama/compose/mesh_fill.h"
#include "panorama/compose/stage.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

using Manager = tvk_Panorama4CorrespondenceManager;

RegisteredStill* find(const Manager* manager, int32_t id) { return findStill<RegisteredStill>(manager->entries, id); }

// The right factor acts first: the global motion, then the calibration. Until a calibration is set
// it is the identity, and the global motion stands alone.
tvk_Mvec8Real canvasToStill(const RegisteredStill& still) {
  return product(still.calibratedMotion, still.globalMotion);
}

// Goes back from the first still to the canvas and on to the second. If canvas x = 400 is at 300
// in the first and 150 in the second, the result shifts by -150.
tvk_Mvec8Real impliedMotion(const RegisteredStill& from, const RegisteredStill& to) {
  return product(canvasToStill(to), inverse(canvasToStill(from)));
}

void dropMeshes(RegisteredStill& still) {
  for (tvk_Panorama4WarpMesh** mesh : {&still.forwardMesh, &still.inverseMesh}) {
    // Either mesh may be missing, as makeMeshes can stop between the two.
    if (*mesh) tvk_destruct_Panorama4WarpMesh(*mesh);
    release(still.env, *mesh);
  }
}

// The still must have no meshes when this is called. A failure may leave one or both pointers set,
// and the caller has to drop them.
tvk_Result makeMeshes(RegisteredStill& still, const tvk_Panorama4WarpMesh& forward) {
  for (tvk_Panorama4WarpMesh** mesh : {&still.forwardMesh, &still.inverseMesh}) {
    *mesh = allocate<tvk_Panorama4WarpMesh>(still.env);
    if (!*mesh) return TVK_OUT_OF_MEMORY;
    tvk_construct_Panorama4WarpMesh(*mesh, still.env);
  }
  tvk_Rect reach;
  // The inverse is asked about places where the forward mesh lands, so its grid is laid over that
  // area and not over the still's own rectangle.
  tvk_Panorama4WarpMesh_getDstBoundingRect(&forward, &reach);
  if (const tvk_Result result = tvk_Panorama4WarpMesh_copy(still.forwardMesh, &forward)) return result;
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(still.inverseMesh, &reach, forward.step)) return result;
  return tvk_Panorama4WarpMesh_inv(still.inverseMesh, &forward);
}

tvk_Result meshThroughDeformations(tvk_Panorama4WarpMesh& mesh, const RegisteredStill& from,
                                   const RegisteredStill& to) {
  // Needs the forward mesh of the first still and the inverse mesh of the second; neither is
  // checked here.
  const tvk_Panorama4WarpMesh& forward = *from.forwardMesh;
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&mesh, &forward.rect, forward.step)) return result;

  // The implied motion is used here even if the pair has been measured.
  const tvk_Mvec8Real motion = impliedMotion(from, to);
  return fillMesh(mesh, [&](tvk_Point pixel) -> MappedPoint {
    const MappedPoint deformed = lookUp(forward, pixel);
    // Points without a positive depth have no meaningful image under the motion and are left
    // unmapped. Written as a negation, the test also turns away a depth that is NaN.
    if (!deformed || !(depthOf(motion, deformed->x, deformed->y) > 0)) return std::nullopt;
    const tvk_PointReal across = mapPoint(motion, deformed->x, deformed->y);
    // The inverse mesh is looked up at whole pixels, so 12.7 is read at 12.
    return lookUp(*to.inverseMesh, truncateToInt32(across.x), truncateToInt32(across.y));
  });
}

tvk_Result meshOfMotion(tvk_Panorama4WarpMesh& mesh, const tvk_Mvec8Real& motion, int32_t width, int32_t height) {
  constexpr int32_t kMargin = 32, kStep = 16;
  // The margin is two steps wide, so the mesh also covers places just outside the still. For 640
  // by 480 the area is 704 by 544, or 44 by 34 steps.
  const tvk_Rect area = grown({0, 0, width, height}, kMargin);
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&mesh, &area, kStep)) return result;
  return tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, 0);
}

}  // namespace

tvk_Result tvk_construct_Panorama4CorrespondenceManager(Manager* manager, tvk_Environment* env) {
  *manager = {.env = env};
  tvk_construct_ArrayList(&manager->entries, env, sizeof(RegisteredStill));
  return tvk_construct_ArrayList(&manager->pairs, env, sizeof(MeasuredPair));
}

tvk_Result tvk_destruct_Panorama4CorrespondenceManager(Manager* manager) {
  const tvk_Result result = tvk_Panorama4CorrespondenceManager_memClear(manager);
  *manager = {};
  return result;
}

// One size holds for all the stills, in overlaps and in meshes. Whatever was registered before is
// forgotten.
tvk_Result tvk_Panorama4CorrespondenceManager_init(Manager* manager, int32_t width, int32_t height, double angleOfView,
                                                   int32_t meshSetting) {
  manager->width = width;
  manager->height = height;
  manager->angleOfView = angleOfView;
  manager->meshSetting = meshSetting;
  return tvk_Panorama4CorrespondenceManager_memClear(manager);
}

tvk_Result tvk_Panorama4CorrespondenceManager_memClear(Manager* manager) {
  // The entries hold their meshes by pointer, so these must go before the list forgets them.
  for (RegisteredStill& still : elements<RegisteredStill>(manager->entries)) dropMeshes(still);
  return tvk_ArrayList_clear(&manager->entries) | tvk_ArrayList_clear(&manager->pairs);
}

tvk_Result tvk_Panorama4CorrespondenceManager_add(Manager* manager, int32_t id, const tvk_Mvec8Real* globalMotion) {
  // The mesh pointers, not named here, start as null, which means no deformation.
  const RegisteredStill still = {manager->env, id, *globalMotion, kIdentityMotion};
  return tvk_ArrayList_add(&manager->entries, &still);
}

// The ids need not be registered. A pair given again is appended, and the later entry wins in
// getMvec.
tvk_Result tvk_Panorama4CorrespondenceManager_addCorrespondence(Manager* manager, int32_t from, int32_t to,
                                                                const tvk_Mvec8Real* motion) {
  const MeasuredPair pair = {from, to, *motion};
  return tvk_ArrayList_add(&manager->pairs, &pair);
}

tvk_Result tvk_Panorama4CorrespondenceManager_updateMvec(Manager* manager, int32_t id, const tvk_Mvec8Real* motion) {
  RegisteredStill* still = find(manager, id);
  if (!still) return TVK_FAILURE;
  // Changes implied motions only: a pair that has been measured keeps its motion, and the
  // calibration and meshes stay.
  still->globalMotion = *motion;
  return TVK_OK;
}

tvk_Result tvk_Panorama4CorrespondenceManager_updateCalibratedMvec(Manager* manager, int32_t id,
                                                                   const tvk_Mvec8Real* motion) {
  RegisteredStill* still = find(manager, id);
  if (!still) return TVK_FAILURE;
  still->calibratedMotion = *motion;
  return TVK_OK;
}

tvk_Result tvk_Panorama4CorrespondenceManager_updateWarpMesh(Manager* manager, int32_t id,
                                                             const tvk_Panorama4WarpMesh* mesh) {
  RegisteredStill* still = find(manager, id);
  if (!still) return TVK_FAILURE;
  // The old meshes go before the new one is read, so `mesh` must not be the still's own. A null
  // mesh just removes the deformation.
  dropMeshes(*still);
  const tvk_Result result = mesh ? makeMeshes(*still, *mesh) : TVK_OK;
  // Either both meshes stay or neither, so getWarpMesh can take a forward mesh as proof of the
  // inverse.
  if (result != TVK_OK) dropMeshes(*still);
  return result;
}

tvk_Result tvk_Panorama4CorrespondenceManager_getGlobalMvec(const Manager* manager, tvk_Mvec8Real* motion, int32_t id,
                                                            int32_t calibrated) {
  const RegisteredStill* still = find(manager, id);
  if (!still) return TVK_FAILURE;
  *motion = calibrated ? canvasToStill(*still) : still->globalMotion;
  return TVK_OK;
}

tvk_Result tvk_Panorama4CorrespondenceManager_getCalibratedMvec(const Manager* manager, tvk_Mvec8Real* motion,
                                                                int32_t id) {
  const RegisteredStill* still = find(manager, id);
  if (!still) return TVK_FAILURE;
  *motion = still->calibratedMotion;
  return TVK_OK;
}

tvk_Result tvk_Panorama4CorrespondenceManager_getGlobalWarpMesh(const Manager* manager, tvk_Panorama4WarpMesh*,
                                                                int32_t id) {
  // Writes no mesh; the result only tells a known id from an unknown one.
  return find(manager, id) ? TVK_UNSUPPORTED : TVK_FAILURE;
}

tvk_Result tvk_Panorama4CorrespondenceManager_getMvec(const Manager* manager, tvk_Mvec8Real* motion, int32_t from,
                                                      int32_t to) {
  const auto pairs = elements<MeasuredPair>(manager->pairs);
  // Runs backwards so that the latest measurement counts, in whichever direction it was taken. If
  // 1 to 2 was added and then 2 to 1, asking for 1 to 2 gives the inverse of the second.
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    const bool forward = pair->from == from && pair->to == to;
    if (forward || (pair->from == to && pair->to == from)) {
      *motion = forward ? pair->motion : inverse(pair->motion);
      return TVK_OK;
    }
  }
  const RegisteredStill *first = find(manager, from), *second = find(manager, to);
  if (!first || !second) return TVK_FAILURE;
  *motion = impliedMotion(*first, *second);
  return TVK_OK;
}

tvk_Result tvk_Panorama4CorrespondenceManager_calcOverlapRatio(const Manager* manager, double* ratio, int32_t from,
                                                               int32_t to) {
  tvk_Mvec8Real motion;
  if (const tvk_Result result = tvk_Panorama4CorrespondenceManager_getMvec(manager, &motion, from, to)) return result;
  return tvk_Panorama4Util_calcOverlapRatio(ratio, &motion, manager->width, manager->height);
}

tvk_Result tvk_Panorama4CorrespondenceManager_getWarpMesh(const Manager* manager, tvk_Panorama4WarpMesh* mesh,
                                                          int32_t from, int32_t to) {
  const RegisteredStill *first = find(manager, from), *second = find(manager, to);
  if (!first || !second) return TVK_FAILURE;
  // One deformed still is not enough: the path needs a mesh at both ends.
  if (first->forwardMesh && second->forwardMesh) return meshThroughDeformations(*mesh, *first, *second);

  tvk_Mvec8Real motion;
  // Cannot fail, since both stills were found above.
  tvk_Panorama4CorrespondenceManager_getMvec(manager, &motion, from, to);
  return meshOfMotion(*mesh, motion, manager->width, manager->height);
}

// A pair whose motion is unknown counts as not overlapping, whatever the ratio asked for.
bool tvk::overlapsAtLeast(const Manager& manager, int32_t from, int32_t to, double ratio) {
  double overlap;
  return tvk_Panorama4CorrespondenceManager_calcOverlapRatio(&manager, &overlap, from, to) == TVK_OK &&
         overlap >= ratio;
}

tvk_Mvec8Real tvk::reducedMotion(const Manager& manager, int32_t from, int32_t to, double scale) {
  // For unknown ids getMvec leaves this untouched, so the result then comes from the identity and
  // no error is reported.
  tvk_Mvec8Real motion = kIdentityMotion;
  tvk_Panorama4CorrespondenceManager_getMvec(&manager, &motion, from, to);
  tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, scale, true);
  return motion;
}
