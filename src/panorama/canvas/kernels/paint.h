// The kernels that write a given colour.
#pragma once

#include "panorama/canvas/kernels/pixel_layout.h"

namespace tvk {

// Shared chroma is cleared where the valid rectangle holds both columns of a pair and the upper row of a block.
void clearCell(const PixelLayout& layout, tvk_Panorama4ImageCell& cell, int32_t format);
void drawLine(const PixelLayout& layout, tvk_Image& image, tvk_Point from, tvk_Point to, const ChannelValues& color);

}  // namespace tvk
