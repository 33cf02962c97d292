// One square of the canvas: its pixels, which of them have been drawn, and the requests that wait to be drawn.
#pragma once

#include <cstdint>

#include "panorama/canvas/render_request.h"

struct tvk_Panorama4Image;
struct tvk_Panorama4ImageFunc;

namespace tvk {

enum class CellRenderState : int32_t { kNeverRendered, kRendered, kFullyCovered };

enum CellFlag : uint32_t {
  kCellInsideSource = 1,  // the stitcher's: some image has held all four corners
  kCellPending = 2,       // the stitcher's: on one of its lists of cells to render
  kCellRendered = 4,      // since the canvas was last cleared
  kCellCopiedOut = 8,     // likewise
};

// Both coordinates of a corner that no image has reached yet.
inline constexpr int32_t kNoCornerPosition = -0x40000000;

}  // namespace tvk

struct tvk_Panorama4ImageCell {
  int32_t column;
  int32_t row;
  tvk_Rect validRect;    // the cell pixels that exist; the planes may point outside their image where it is smaller
  int32_t coveredCount;  // pixels drawn at least once
  tvk::CellRenderState renderState;
  tvk_Point cornerPositions[tvk::kCellCornerCount];  // kept here for the blend weight calculator
  uint8_t* planes[3];
  int32_t strides[3];
  uint8_t* coverage;  // a byte for each pixel, 1 if drawn: null, a block of the mask pool or the canvas's fullCoverage
  uint32_t flags;     // tvk::CellFlag
  tvk_Panorama4ImageCell* previous;
  tvk_Panorama4ImageCell* next;
  tvk_Panorama4ImageCellRenderInfo* requests;
};

extern "C" {

// A cell without pixels.
tvk_Result tvk_Panorama4ImageCell_init(tvk_Panorama4ImageCell* cell, int32_t column, int32_t row);
// Gives the cell pixels of its own, which the canvas frees, and queues their clearing. A failure changes nothing.
tvk_Result tvk_Panorama4ImageCell_allocateImage(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas);

// Queue a copy of the request at the tail or at the head. Null stands for a request to clear.
tvk_Result tvk_Panorama4ImageCell_pushRenderInfo(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas,
                                                 const tvk_Panorama4ImageCellRenderInfo* request);
tvk_Result tvk_Panorama4ImageCell_pushFrontRenderInfo(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas,
                                                      const tvk_Panorama4ImageCellRenderInfo* request);
tvk_Result tvk_Panorama4ImageCell_clearRenderInfo(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas);
}

namespace tvk {

// Forgets everything that was drawn or queued, without giving its mask and its requests back to their pools.
void forgetDrawing(tvk_Panorama4ImageCell& cell);

// Makes the cell a window onto `area` of the image; what lies outside the image is not valid.
tvk_Result pointCellAt(tvk_Panorama4ImageCell& cell, const tvk_Panorama4ImageFunc& kernels, const tvk_Image& image,
                       const tvk_Rect& area);

// Paints an area of an image with its format's black, as far as it lies inside.
tvk_Result clearImageArea(const tvk_Panorama4ImageFunc& kernels, tvk_Image& image, const tvk_Rect& area);

}  // namespace tvk
