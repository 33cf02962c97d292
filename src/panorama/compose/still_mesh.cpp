/*
 * Fills meshes that tell for a canvas pixel which pixel of a still belongs there. The plain mesh
 * is one projection by the global motion. The deformed one is a chain of lookups: canvas to
 * preview frame, frame to still by the calibration, and then through the inverted deformation. The
 * chain is built from its far end, because the area that each mesh covers decides how much the
 * mesh before it has to cover.
 */
#include "panorama/compose/still_mesh.h"

#include "panorama/compose/mesh_fill.h"
#include "panorama/compose/scoped_objects.h"

namespace tvk {
namespace {

using Composer = tvk_Panorama4ImageMaker2;

// Shared by all the meshes here. The composed mesh also takes over the rectangle of canvasToFrame,
// so that its nodes fall on nodes of that mesh.
constexpr int32_t kStep = 32;
// Each mesh of the chain reaches further than the one before it, so that no lookup falls off an edge.
constexpr int32_t kStillMargin = 32;
constexpr int32_t kFrameMargin = 64;
constexpr int32_t kCanvasMargin = 128;
constexpr int32_t kMaxDeformationMargin = 1024;

// From the canvas to the preview frame, over `frameArea`.
tvk_Result project(const Composer& composer, int32_t id, const tvk_Rect& frameArea, tvk_Panorama4WarpMesh& mesh) {
  tvk_Mvec8Real motion;
  ScopedProjector projector(composer.env);
  tvk_Rect area;
  tvk_Result result = tvk_Panorama4CorrespondenceManager_getGlobalMvec(composer.manager, &motion, id, false);
  if (result == TVK_OK)
    result = tvk_Panorama4Projector_init(&projector, composer.projectionType, composer.width, composer.height,
                                         composer.angleOfView);
  // The motion has to be set before the bounding rectangle is asked for, since it decides where
  // the frame lands on the canvas.
  if (result == TVK_OK) result = tvk_Panorama4Projector_setMvec(&projector, &motion);
  if (result == TVK_OK) result = tvk_Panorama4Projector_getBoundingRect(&projector, &area, &frameArea, kStep);
  if (result != TVK_OK) return result;

  area = grown(area, kCanvasMargin);
  // When the output is not copied, the canvas need not reach beyond the output image, so the mesh
  // is cut to it. The image's bounds are moved by the window's origin into canvas coordinates. One
  // more cell on each side keeps the corners of cells that straddle the edge mapped.
  if (composer.outputMode != kOutputCopied) {
    const tvk_Point origin = composer.window.origin();
    area = intersection(area, grown(moved(boundsOf(*composer.window.image), origin.x, origin.y), composer.cellSize));
  }
  result = tvk_Panorama4WarpMesh_init(&mesh, &area, kStep);
  return result != TVK_OK ? result : tvk_Panorama4Projector_setTransWarpMesh(&projector, &mesh, kMeshShift);
}

// From where the still's pixels belong back to where they are. A still that the deformer lacks is not bent.
tvk_Result invertDeformation(const Composer& composer, int32_t id, tvk_Panorama4WarpMesh& undeform) {
  // Pixels around the still are bent too, so that the inverse is defined beyond its edges. A still
  // of 640 by 480 gets a margin of 640, and one of 4000 by 3000 gets 1024.
  const int32_t margin = std::min(std::max(composer.width, composer.height), kMaxDeformationMargin);
  tvk_Rect area = grown({0, 0, composer.width, composer.height}, margin);
  ScopedMesh deformation(composer.env);
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&deformation, &area, kStep)) return result;
  const tvk_Result filled = findStill<DeformerEntry>(composer.deformer.entries, id)
                                ? tvk_Panorama4Deformer_getWarpMesh(&composer.deformer, &deformation, id)
                                : tvk_Panorama4WarpMesh_setMvec(&deformation, &kIdentityMotion, 0);
  if (filled != TVK_OK) return filled;

  // The inverse is looked up by bent positions, so its rectangle has to be the area where the bent
  // nodes land, not the one they came from.
  tvk_Panorama4WarpMesh_getDstBoundingRect(&deformation, &area);
  if (isEmpty(area)) return TVK_FAILURE;
  area = grown(area, kFrameMargin);
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&undeform, &area, kStep)) return result;
  return tvk_Panorama4WarpMesh_inv(&undeform, &deformation);
}

tvk_Rect boundsOfCorners(const tvk_Mvec8Real& motion, const tvk_Rect& rect) {
  // Starts inside out, so that the first corner sets all four sides.
  tvk_Rect bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const int32_t y : {rect.top, rect.bottom}) {
    for (const int32_t x : {rect.left, rect.right}) {
      const tvk_Point corner = mapPixel(motion, {x, y});
      bounds = {std::min(bounds.left, corner.x), std::min(bounds.top, corner.y), std::max(bounds.right, corner.x),
                std::max(bounds.bottom, corner.y)};
    }
  }
  return bounds;
}

// The calibration leads from the frame to the still. Its inverse is used just to find how much of
// the frame the mesh must cover; the nodes themselves are mapped forward. The values are whole
// pixels of the still, without fractional bits.
tvk_Result makeFrameToStill(const Composer& composer, int32_t id, tvk_Panorama4WarpMesh& mesh) {
  tvk_Mvec8Real calibration;
  if (const tvk_Result result =
          tvk_Panorama4CorrespondenceManager_getCalibratedMvec(composer.manager, &calibration, id))
    return result;
  ScopedMesh undeform(composer.env);
  if (const tvk_Result result = invertDeformation(composer, id, undeform)) return result;

  // A still and its preview frame show nearly the same. Where the aligner claims otherwise, it has failed.
  const tvk_Rect area = grown(boundsOfCorners(inverse(calibration), undeform.rect), kFrameMargin);
  const int64_t longestSide = std::max(width(undeform.rect), height(undeform.rect));
  // This also bounds the size of the mesh: neither side can exceed three times the longest side of
  // undeform.rect, whatever the calibration says.
  if (!contains(grown(undeform.rect, longestSide), area)) return TVK_FAILURE;

  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&mesh, &area, kStep)) return result;
  return fillMesh(mesh, [&](tvk_Point inFrame) { return lookUp(undeform, mapPixel(calibration, inFrame)); });
}

}  // namespace

// Skips calibration and deformation, so it needs neither the aligner's nor the deformer's result
// for this still.
tvk_Result makePlainMesh(const Composer& composer, int32_t id, tvk_Panorama4WarpMesh& mesh) {
  return project(composer, id, grown({0, 0, composer.width, composer.height}, kStillMargin), mesh);
}

tvk_Result _tvk_Panorama4ImageMaker2_makeDeformedWarpMesh(const Composer& composer, int32_t id,
                                                          tvk_Panorama4WarpMesh& mesh) {
  ScopedMesh frameToStill(composer.env), canvasToFrame(composer.env);
  if (const tvk_Result result = makeFrameToStill(composer, id, frameToStill)) return result;
  // The frame area is that of frameToStill, not just the frame, so that canvas pixels which reach
  // the still beyond the frame's edge are covered as well.
  if (const tvk_Result result = project(composer, id, frameToStill.rect, canvasToFrame)) return result;
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&mesh, &canvasToFrame.rect, kStep)) return result;

  return fillMesh(mesh, [&](tvk_Point onCanvas) -> MappedPoint {
    // canvasToFrame gives positions with kMeshShift fractional bits, while frameToStill is looked
    // up by whole pixels, so the fraction is dropped in between. A miss in either mesh leaves the
    // node without a mapping.
    const MappedPoint inFrame = lookUp(canvasToFrame, onCanvas);
    const MappedPoint inStill =
        inFrame ? lookUp(frameToStill, inFrame->x >> kMeshShift, inFrame->y >> kMeshShift) : std::nullopt;
    if (!inStill) return std::nullopt;
    // Brings the whole pixels back to the fixed point format that the users of the mesh expect.
    return tvk_Point{inStill->x << kMeshShift, inStill->y << kMeshShift};
  });
}

}  // namespace tvk
