// The kernels that move whole samples: out of a cell, into a smaller image, and within an image.
#pragma once

#include "panorama/canvas/kernels/pixel_layout.h"

namespace tvk {

void copyCellToImage(const PixelLayout& layout, tvk_Image& image, const tvk_Rect& area,
                     const tvk_Panorama4ImageCell& cell, int32_t step);
// Reads nothing outside the cell's valid rectangle, in which the luma of the region must lie.
tvk_Result copyCellRegionToImage(const PixelLayout& layout, tvk_Image& image, const tvk_Rect& area,
                                 const tvk_Panorama4ImageCell& cell, tvk_Point position, int32_t stepQ15);
tvk_Result shrinkImage(const PixelLayout& layout, tvk_Image& dst, const tvk_Image& src, int32_t factor);
// For formats of one plane without shared chroma.
void shiftImage(const PixelLayout& layout, tvk_Image& image, int32_t dx, int32_t dy);

}  // namespace tvk
