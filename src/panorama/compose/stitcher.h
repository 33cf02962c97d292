// Places images on a canvas. The stitcher touches no pixel: for each cell under an image it queues a request that says
// where the cell's corners lie in the image and how strongly they are drawn, and leaves the rest to the renderer.
#pragma once

#include "foundation/math/motion_matrix.h"
#include "foundation/threads/parallel_executor.h"
#include "panorama/canvas/canvas.h"
#include "panorama/compose/blend_weight.h"
#include "panorama/compose/stage.h"
#include "panorama/projection/warp_mesh.h"

namespace tvk {

// What happens to a request once it is queued. With any other value it waits for stitchAll.
enum RenderPolicy : int32_t {
  kRenderAtOnce,
  kRenderLater,         // by stitchPartial or stitchAll; the image must live until then
  kRecordCoverageOnly,  // nothing is drawn
};

struct PendingCell {
  tvk_Panorama4ImageCell* cell;
  PendingCell* next;
};

}  // namespace tvk

// The owner may write the first three fields before init, and the cell clip and the solid areas at any time.
struct tvk_Panorama4Stitcher {
  tvk_Rect sourceRect;    // the part of each image that is drawn; empty: all of it
  tvk_Rect countingRect;  // the part whose new cells are counted; empty: all of it
  int32_t shrinkRatio;    // image pixels to a canvas pixel
  int32_t projectionType;
  int32_t width;  // of the images
  int32_t height;
  tvk_Panorama4Image* canvas;  // the owner's; null unless initialised
  int32_t renderPolicy;        // tvk::RenderPolicy
  tvk_Panorama4ImageFunc kernels;
  tvk_Panorama4BlockAllocator nodePool;
  tvk::PendingCell* pendingPartlyCovered;  // both newest first
  tvk::PendingCell* pendingFullyCovered;
  tvk_Panorama4AlphaValueCalculator weights;
  int32_t newlyCoveredCells;  // by the last stitch or stitch2
  double angleOfView;
  tvk_Rect cellClip;  // in cells; empty: no limit
  tvk_Environment* env;
  // The owner's, for stitch2 with a mask: the tvk::SolidArea list of the image, or null.
  const tvk_ArrayList* solidAreas;
};

extern "C" {

tvk_Result tvk_construct_Panorama4Stitcher(tvk_Panorama4Stitcher* stitcher, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4Stitcher(tvk_Panorama4Stitcher* stitcher);
// The canvas must be initialised. After a failure the other operations give TVK_BAD_STATE.
tvk_Result tvk_Panorama4Stitcher_init(tvk_Panorama4Stitcher* stitcher, int32_t projectionType,
                                      tvk_Panorama4Image* canvas, int32_t width, int32_t height, double angleOfView,
                                      int32_t renderPolicy, int32_t weightMode, int32_t samplingMode);
// Both forget the pending cells, and leave the cells themselves alone.
tvk_Result tvk_Panorama4Stitcher_memClear(tvk_Panorama4Stitcher* stitcher);
tvk_Result tvk_Panorama4Stitcher_clear(tvk_Panorama4Stitcher* stitcher);

// Places an image by its motion, through the projection. A null image erases what it would cover. Without `commit` the
// cells are only created and counted.
tvk_Result tvk_Panorama4Stitcher_stitch(tvk_Panorama4Stitcher* stitcher, const tvk_Image* image,
                                        const tvk_Mvec8Real* motion, int32_t commit);
// Places an image by a mesh from canvas pixels to image positions with tvk::kMeshShift fractional bits. The mask (UINT8
// weights) and the three colour maps (INT32, Q15 levels) are stretched over the image; without a mask it is drawn at
// half weight. A cell that reaches into one of the mask's solid areas is drawn with the area's weight, the least of
// them if it reaches into several. With a pool, the caller joins it before the canvas is used again.
tvk_Result tvk_Panorama4Stitcher_stitch2(tvk_Panorama4Stitcher* stitcher, const tvk_Panorama4WarpMesh* mesh,
                                         const tvk_Image* image, const tvk_Image* blendMask, const tvk_Image* colorMaps,
                                         int32_t commit, tvk_ParallelExecutor* pool);

// Renders whatever is queued. TVK_BAD_STATE at a gap between the canvas's rows.
tvk_Result tvk_Panorama4Stitcher_stitchAll(tvk_Panorama4Stitcher* stitcher);
// Renders pending cells, the partly covered ones first, until `budget` requests are done; all if it is negative.
tvk_Result tvk_Panorama4Stitcher_stitchPartial(tvk_Panorama4Stitcher* stitcher, int32_t budget);
// Marks the cells that are not pending as never rendered.
tvk_Result tvk_Panorama4Stitcher_clearDust(tvk_Panorama4Stitcher* stitcher);
}

namespace tvk {

inline constexpr int32_t kMeshShift = 6;

// A request that could not be rendered stays queued, and points into its image. This drops them all, before such an
// image goes away.
void dropUndrawnRequests(tvk_Panorama4Image& canvas);

}  // namespace tvk
