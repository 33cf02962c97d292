// Shows a stitcher's canvas in a smaller preview image, with the live frame over it.
//
// The preview starts at the canvas pixel `origin`, a corner of a cell, and each of its pixels stands for step by step
// canvas pixels. The masks count canvas cells and rows from the origin; a set bit says that the preview is up to date
// there. The count and selection images (UINT8) have a byte for each cell of the preview.
#pragma once

#include "panorama/compose/stitcher.h"

extern "C" {

// Raises `fullCellCounts` by the fully covered canvas cells. It and the masks may be null.
tvk_Result tvk_Panorama4Stitcher_getImage(tvk_Panorama4Stitcher* stitcher, tvk_Image* preview,
                                          tvk_Image* fullCellCounts, const tvk_Point* origin, int32_t step,
                                          const tvk_Panorama4BinaryImage* cellMask,
                                          const tvk_Panorama4BinaryImage* rowMask);
// The same for at most so many missing rows, blank cells and copied cells (negative: no limit), which it marks as done.
tvk_Result tvk_Panorama4Stitcher_getImagePartial(tvk_Panorama4Stitcher* stitcher, tvk_Image* preview,
                                                 tvk_Image* fullCellCounts, const tvk_Point* origin, int32_t step,
                                                 tvk_Panorama4BinaryImage* cellMask, tvk_Panorama4BinaryImage* rowMask,
                                                 int32_t rowBudget, int32_t clearBudget, int32_t copyBudget);

// Blends a frame, `frameScale` times as large as the stitcher's images, over the cells that `selection` does not count
// as full. The weight is in 256ths. Clears the bits of the masks, if any, under the frame.
tvk_Result tvk_Panorama4Stitcher_drawImage(tvk_Panorama4Stitcher* stitcher, tvk_Image* preview, const tvk_Point* origin,
                                           const tvk_Image* frame, const tvk_Mvec8Real* motion, int32_t weight,
                                           int32_t step, const tvk_Image* selection, int32_t frameScale,
                                           tvk_Panorama4BinaryImage* cellMask, tvk_Panorama4BinaryImage* rowMask);
// Draws a frame's outline and a cross at its centre; white without a colour. The masks are not used.
tvk_Result tvk_Panorama4Stitcher_drawFrame(tvk_Panorama4Stitcher* stitcher, tvk_Image* preview, const tvk_Point* origin,
                                           const tvk_Mvec8Real* motion, int32_t step,
                                           const tvk_Panorama4BinaryImage* cellMask,
                                           const tvk_Panorama4BinaryImage* rowMask, const int32_t color[3]);

// Where the preview shows a pixel of a placed image. The two reserved words are not used.
tvk_Result tvk_Panorama4Stitcher_transform(const tvk_Panorama4Stitcher* stitcher, int32_t* outX, int32_t* outY,
                                           const void* reserved1, const void* reserved2, const tvk_Point* origin,
                                           const tvk_Mvec8Real* motion, int32_t x, int32_t y, int32_t step);
// The canvas pixels that a part of a placed image covers. `source` is in pixels reduced by the shrink ratio.
tvk_Result tvk_Panorama4Stitcher_getBoundaryRect(const tvk_Panorama4Stitcher* stitcher, tvk_Rect* boundary,
                                                 const tvk_Mvec8Real* motion, const tvk_Rect* source);
}

namespace tvk {

// Clears the bits of these cells and of their rows.
void markStale(tvk_Panorama4BinaryImage& cellMask, tvk_Panorama4BinaryImage* rowMask, const tvk_Rect& cells);

// From then on, whatever is drawn into the cell is blended with the pixels that it has. The cell must not own a mask.
inline void markFullyCovered(tvk_Panorama4ImageCell& cell, const tvk_Panorama4Image& canvas) {
  cell.coveredCount = canvas.cellArea;
  cell.coverage = canvas.fullCoverage;
}

}  // namespace tvk
