// Walks a range of cells with the image positions of their corners, mapping each grid point once.
#pragma once

#include <array>
#include <utility>

#include "foundation/memory/scratch.h"
#include "panorama/canvas/render_request.h"

namespace tvk {

// Q15 image positions, by tvk::CellCorner.
using CellQuad = std::array<tvk_Point, kCellCornerCount>;

inline int32_t cornersInside(const CellQuad& quad, const tvk_Rect& pixels) {
  return static_cast<int32_t>(std::count_if(quad.begin(), quad.end(), [&](tvk_Point corner) {
    return contains(pixels, corner.x >> kQ15Shift, corner.y >> kQ15Shift);
  }));
}

struct GridRow {
  int32_t index;
  int32_t firstColumn;
  int32_t endColumn;
  const tvk_Point* top;
  const tvk_Point* bottom;

  CellQuad quad(int32_t column) const {
    const int32_t at = column - firstColumn;
    return {top[at], top[at + 1], bottom[at], bottom[at + 1]};
  }
};

// `map(column, row)` gives the image position of that cell's top left corner; `visit(GridRow)` returns a result, and
// the first failure ends the walk.
template <typename Map, typename Visit>
tvk_Result walkGrid(tvk_Environment* env, const tvk_Rect& cells, Map map, Visit visit) {
  if (isEmpty(cells)) return TVK_OK;
  const int32_t pointCount = width(cells) + 1;
  const Scratch<tvk_Point> points(env, 2 * pointCount);
  if (!points) return TVK_OUT_OF_MEMORY;

  const auto mapLine = [&](tvk_Point* line, int32_t row) {
    for (int32_t i = 0; i < pointCount; ++i) line[i] = map(cells.left + i, row);
  };
  tvk_Point *top = points.data(), *bottom = top + pointCount;
  mapLine(top, cells.top);
  for (int32_t row = cells.top; row < cells.bottom; ++row) {
    mapLine(bottom, row + 1);
    if (const tvk_Result result = visit(GridRow{row, cells.left, cells.right, top, bottom})) return result;
    std::swap(top, bottom);
  }
  return TVK_OK;
}

// The part of a request that all its cells share. Without an image it is a request to clear.
inline tvk_Panorama4ImageCellRenderInfo requestFor(const tvk_Image* image, const tvk_Rect& source) {
  tvk_Panorama4ImageCellRenderInfo request = {};
  if (image) tvk_Panorama4ImageCellRenderInfo_initImage(&request, image);
  request.sourceRect = image ? intersection(source, boundsOf(*image)) : source;
  return request;
}

}  // namespace tvk
