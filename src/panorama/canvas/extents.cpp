// How far the picture on a canvas reaches, and the largest part of it that has no holes.
#include "foundation/memory/scratch.h"
#include "panorama/canvas/canvas.h"

using namespace tvk;

namespace {

using Cell = tvk_Panorama4ImageCell;

// For a fully covered cell, the rows of the unbroken run of such cells in its column; empty for any other cell.
struct ColumnRun {
  int32_t top;
  int32_t bottom;
};

tvk_Rect inPixels(const tvk_Panorama4Image& canvas, const tvk_Rect& cells) {
  const int32_t shift = canvas.cellShift;
  return {cells.left << shift, cells.top << shift, cells.right << shift, cells.bottom << shift};
}

// Turns runs that each hold only their own cell into whole ones.
void joinRuns(std::span<ColumnRun> runs, size_t columns) {
  const auto bothFull = [&](size_t lower) {
    return runs[lower].top < runs[lower].bottom && runs[lower - columns].top < runs[lower - columns].bottom;
  };
  for (size_t i = columns; i < runs.size(); ++i) {
    if (bothFull(i)) runs[i].top = runs[i - columns].top;
  }
  for (size_t i = runs.size() - 1; i >= columns; --i) {
    if (bothFull(i)) runs[i - columns].bottom = runs[i].bottom;
  }
}

// Of equal areas the first wins: by row, then by left end, then by right end.
tvk_Rect largestRectangle(std::span<const ColumnRun> runs, const tvk_Rect& bounds) {
  tvk_Rect best = {bounds.left, bounds.top, bounds.left, bounds.top};
  const int32_t columns = width(bounds);
  for (size_t rowStart = 0; rowStart < runs.size(); rowStart += columns) {
    for (int32_t left = 0; left < columns; ++left) {
      tvk_Rect candidate = {bounds.left + left, bounds.top, bounds.left + left, bounds.bottom};
      for (const ColumnRun& run : runs.subspan(rowStart + left, columns - left)) {
        candidate = {candidate.left, std::max(candidate.top, run.top), candidate.right + 1,
                     std::min(candidate.bottom, run.bottom)};
        if (isEmpty(candidate)) break;
        if (width(candidate) * height(candidate) > width(best) * height(best)) best = candidate;
      }
    }
  }
  return best;
}

}  // namespace

tvk_Result tvk_Panorama4Image_getBoundingRect(tvk_Panorama4Image* canvas, tvk_Rect* rect) {
  tvk_Rect drawn = {};
  forEachCell(*canvas, [&drawn](const Cell& cell) {
    if (cell.coveredCount > 0) drawn = including(drawn, cell.column, cell.row);
  });
  *rect = inPixels(*canvas, drawn);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Image_getClippingRect(tvk_Panorama4Image* canvas, tvk_Rect* rect) {
  const tvk_Rect bounds = canvas->cellBounds;
  *rect = inPixels(*canvas, {bounds.left, bounds.top, bounds.left, bounds.top});
  if (isEmpty(bounds)) return TVK_OK;

  const Scratch<ColumnRun> runs(canvas->env, int64_t{width(bounds)} * height(bounds), ColumnRun{});
  if (!runs) return TVK_OUT_OF_MEMORY;
  forEachCell(*canvas, [&](const Cell& cell) {
    if (cell.coveredCount != canvas->cellArea || !contains(bounds, cell.column, cell.row)) return;
    runs[(cell.row - bounds.top) * width(bounds) + (cell.column - bounds.left)] = {cell.row, cell.row + 1};
  });
  joinRuns(runs.span(), width(bounds));
  *rect = inPixels(*canvas, largestRectangle(runs.span(), bounds));
  return TVK_OK;
}
