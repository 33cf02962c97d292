// Draws a render request into a cell: the one algorithm behind the drawing kernels of every format.
#pragma once

#include "panorama/canvas/kernels/pixel_layout.h"

namespace tvk {

// Nearest sampling never comes with colour offsets.
enum DrawFlag : uint32_t { kDrawClipped = 1, kDrawBlended = 2, kDrawCorrected = 4, kDrawNearest = 8 };

// A quantity that changes linearly along a row of a cell. 64 bits, since corners without a mapping and large weights
// overflow 32.
struct Ramp {
  int64_t start;
  int64_t step;

  constexpr int64_t at(int32_t x) const { return start + step * x; }
};

struct RowRamps {
  Ramp x;  // Q15 source pixels
  Ramp y;
  Ramp weight;                       // with 15 + cellShift fractional bits
  Ramp offsets[kColorChannelCount];  // Q15 levels
};

// `flags` are tvk::DrawFlag. TVK_OUT_OF_MEMORY, with nothing drawn, if clipped 4:2:0 finds no room for a row of marks.
tvk_Result rasterise(tvk_Panorama4ImageCell& cell, const tvk_Panorama4Image& canvas,
                     const tvk_Panorama4ImageCellRenderInfo& request, Family family, uint32_t flags);
tvk_Result rasterisePortable(tvk_Panorama4ImageCell& cell, const tvk_Panorama4Image& canvas,
                             const tvk_Panorama4ImageCellRenderInfo& request, Family family, uint32_t flags);

}  // namespace tvk
