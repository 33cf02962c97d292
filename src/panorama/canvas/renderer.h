// Draws requests into a cell with the cheapest kernel that will do, and keeps the cell's coverage up to date.
//
// The renderer takes no row lock and needs none: it touches only the cell it is given and the canvas's pools, so
// different cells may render at once. Nobody else may use that cell's pixels, coverage, flags or queue meanwhile.
#pragma once

#include <cstdint>

#include "panorama/canvas/kernel_table.h"

namespace tvk {

// One of the two negative values, or one way of weighting plus any of the flags.
enum RenderType : int32_t {
  kRenderNothing = -2,
  kRenderClear = -1,

  kRenderOpaque = 0,
  kRenderHalfWeight = 1,
  kRenderUniformWeight = 2,
  kRenderVaryingWeight = 3,

  kRenderMasked = 4,         // the cell's coverage matters
  kRenderCornerOutside = 8,  // beyond the source rectangle, or close to its right or bottom edge
  kRenderPartialCell = 16,   // not all of the cell is valid
  kRenderCorrected = 32,     // with colour offsets
};

}  // namespace tvk

// The arguments of tvk_Panorama4Renderer_renderAll, as a task for a worker.
struct tvk_Panorama4RendererRenderAllArg {
  tvk_Panorama4ImageCell* cell;
  int32_t* requestCount;
  tvk_Panorama4Image* canvas;
  const tvk_Panorama4ImageFunc* kernels;
};

extern "C" {

tvk_Result tvk_Panorama4Renderer_getRenderType(int32_t* type, const tvk_Panorama4ImageCell* cell,
                                               const tvk_Panorama4Image* canvas,
                                               const tvk_Panorama4ImageCellRenderInfo* request);

// Draws one request, leaving the queue and the render state alone. A cell that needs a mask takes one from the canvas.
tvk_Result tvk_Panorama4Renderer_blend(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas,
                                       const tvk_Panorama4ImageCellRenderInfo* request,
                                       const tvk_Panorama4ImageFunc* kernels);

// Draws and empties the queue; it stays as it is if there is no memory for a mask. `requestCount` may be null, and
// leaves out the requests that a later one hides.
tvk_Result tvk_Panorama4Renderer_renderAll(tvk_Panorama4ImageCell* cell, int32_t* requestCount,
                                           tvk_Panorama4Image* canvas, const tvk_Panorama4ImageFunc* kernels);

// `task` is a tvk_Panorama4RendererRenderAllArg.
tvk_Result tvk_Panorama4RendererRenderAllArg_run(void* task);
}
