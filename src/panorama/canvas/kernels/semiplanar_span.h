// The vector form of the rasteriser for 4:2:0 semi-planar pixels, away from the edges of the source.
#pragma once

#include "panorama/canvas/kernels/rasteriser.h"

namespace tvk {

inline constexpr int32_t kSpanGroup = 8;  // pixels

// Part of a row of a cell. Two more columns and rows of the source follow each of its samples.
struct Span {
  int32_t y;
  int32_t begin;  // both multiples of kSpanGroup
  int32_t end;
};

// Draws the luma and, on an even row, the chroma. Returns the number of pixels that it newly covered.
using SpanKernel = int32_t (*)(const tvk_Panorama4ImageCell& cell, int32_t cellShift,
                               const tvk_Panorama4ImageCellRenderInfo& request, const RowRamps& ramps,
                               const Span& span);

// Null if there is none for these tvk::DrawFlag, or if the request's numbers are too large for its lanes.
SpanKernel semiplanarSpanKernel(const tvk_Panorama4ImageCellRenderInfo& request, int32_t cellShift, uint32_t flags);

}  // namespace tvk
