// Copying a canvas into an image.
#include "panorama/canvas/canvas.h"

using namespace tvk;

namespace {

using Cell = tvk_Panorama4ImageCell;

// How canvas pixels fall onto those of the destination along one direction.
struct Axis {
  // The canvas pixel that lands on dstOrigin.
  int32_t canvasOrigin;
  int32_t dstOrigin;
  int32_t dstSize;
  int32_t step;  // canvas pixels for each destination pixel

  // The first destination pixel that shows this canvas pixel or a later one.
  int32_t toDst(int32_t canvasPixel) const {
    // Rounds up, so the right edge of one cell and the left edge of the next give the same pixel,
    // without gap or overlap. With origins of 0 and 10 and a step of 4, canvas pixel 5 gives 12,
    // which shows canvas pixel 8. Clamping makes an area outside the image empty.
    return std::clamp(dstOrigin + ceilDiv(canvasPixel - canvasOrigin, step), 0, dstSize);
  }
  int32_t toCanvas(int32_t dstPixel) const { return canvasOrigin + (dstPixel - dstOrigin) * step; }
};

struct ReadOut {
  tvk_Panorama4Image& canvas;
  tvk_Image& dst;
  Axis across;
  Axis down;
  tvk_Image* fullCellCounts;
  const tvk_Panorama4BinaryImage* cellMask;
  const tvk_Panorama4BinaryImage* rowMask;

  // Where a rectangle of a cell's pixels lands.
  tvk_Rect toDst(int32_t column, int32_t row, const tvk_Rect& part) const {
    const int32_t x = column << canvas.cellShift;
    const int32_t y = row << canvas.cellShift;
    return {across.toDst(x + part.left), down.toDst(y + part.top), across.toDst(x + part.right),
            down.toDst(y + part.bottom)};
  }
  tvk_Rect toDst(int32_t column, int32_t row) const {
    return toDst(column, row, {0, 0, canvas.cellSize, canvas.cellSize});
  }

  // The element of the masks and of the counts that stands for the cell which lands there.
  tvk_Point indexOf(const tvk_Rect& area) const {
    // Counted from the edge of the destination, not of the canvas. For cells of 64, one cut off by
    // the left edge has index 0, and the next, starting at 30, has index 1.
    return {ceilDiv(area.left, canvas.cellSize), ceilDiv(area.top, canvas.cellSize)};
  }

  tvk_Result paintBlack(const tvk_Rect& area) const { return clearImageArea(*canvas.kernels, dst, area); }
};

// The side strips span only the height of the inner rectangle, so the four do not overlap. The
// plain | makes all four calls even if one fails.
tvk_Result paintBlackAround(const ReadOut& out, const tvk_Rect& outer, const tvk_Rect& inner) {
  return out.paintBlack({outer.left, outer.top, outer.right, inner.top}) |
         out.paintBlack({outer.left, inner.bottom, outer.right, outer.bottom}) |
         out.paintBlack({outer.left, inner.top, inner.left, inner.bottom}) |
         out.paintBlack({inner.right, inner.top, outer.right, inner.bottom});
}

// Whether the cell is a window onto the very pixels that it would be copied to.
bool isInPlace(const ReadOut& out, const Cell& cell) {
  if (!out.canvas.outputImageMode || out.across.step != 1) return false;
  const int32_t shift = out.canvas.cellShift;
  uint8_t* planes[3];
  // Uses the cell's unclamped origin, which may lie outside the image, because it is compared with
  // the start of the cell's own plane.
  out.canvas.kernels->getPixelAddress(planes, &out.dst, (cell.column << shift) - out.across.toCanvas(0),
                                      (cell.row << shift) - out.down.toCanvas(0));
  return planes[0] == cell.planes[0];
}

tvk_Result copyCell(const ReadOut& out, const Cell& cell, const tvk_Rect& area) {
  const tvk_Rect valid = out.toDst(cell.column, cell.row, cell.validRect);
  if (isEmpty(valid)) return out.paintBlack(area);

  const tvk_Result result = paintBlackAround(out, area, valid);
  if (isInPlace(out, cell)) return result;
  // Maps the rounded and clamped corner back to the canvas. With a step of 3 and origins of 0, a
  // cell starting at 128 lands on pixel 43, which shows canvas pixel 129, so copying starts at 1
  // within the cell.
  const tvk_Point position = {out.across.toCanvas(valid.left) - (cell.column << out.canvas.cellShift),
                              out.down.toCanvas(valid.top) - (cell.row << out.canvas.cellShift)};
  return result |
         out.canvas.kernels->copyCellRegionToImage(&out.dst, &valid, &cell, &position, out.across.step * kQ15One);
}

tvk_Result readCell(const ReadOut& out, Cell* cell, const tvk_Rect& area) {
  const auto [x, y] = out.indexOf(area);
  const bool masked = isBitSet(out.cellMask, x, y);
  // A set mask bit leaves the destination as it is, here and below.
  if (!cell || cell->renderState == CellRenderState::kNeverRendered) return masked ? TVK_OK : out.paintBlack(area);

  const tvk_Image* counts = out.fullCellCounts;
  // Comes before the mask is applied, so masked cells are counted too.
  if (counts && cell->renderState == CellRenderState::kFullyCovered && contains(boundsOf(*counts), x, y)) {
    ++counts->planes[0].row(y)[x];
  }
  // A rendered cell is copied the first time even if masked; from then on the flag set below lets
  // the mask hold it back.
  const bool neverCopied = (cell->flags & (kCellRendered | kCellCopiedOut)) == kCellRendered;
  if (masked && !neverCopied) return TVK_OK;
  cell->flags |= kCellCopiedOut;
  return copyCell(out, *cell, area);
}

tvk_Result readRow(const ReadOut& out, int32_t rowIndex, int32_t firstColumn, int32_t endColumn) {
  const LockedRow row(out.canvas, firstColumn, rowIndex, false);
  if (!row) {
    // A row that is not there is handled as one strip, from its first cell to the right edge of
    // the image, under a single bit of the row mask.
    tvk_Rect area = out.toDst(firstColumn, rowIndex);
    area.right = out.dst.width;
    return isBitSet(out.rowMask, 0, out.indexOf(area).y) ? TVK_OK : out.paintBlack(area);
  }
  tvk_Result result = TVK_OK;
  for (int32_t column = firstColumn; column < endColumn; ++column) {
    const tvk_Rect area = out.toDst(column, rowIndex);
    // Empty for a cell outside the image, or for one that falls between two destination pixels at
    // a large step.
    if (!isEmpty(area)) result |= readCell(out, row.find(column), area);
  }
  return result;
}

}  // namespace

tvk_Result tvk_Panorama4Image_getImage(tvk_Panorama4Image* canvas, tvk_Image* dst, const tvk_Rect* dstRect,
                                       const tvk_Point* origin, int32_t stepQ15, tvk_Image* fullCellCounts,
                                       const tvk_Panorama4BinaryImage* cellMask,
                                       const tvk_Panorama4BinaryImage* rowMask) {
  if (!canvas->kernels) return TVK_BAD_STATE;
  if (stepQ15 <= 0) return TVK_BAD_ARGUMENT;
  // Only whole steps are supported, so that each destination pixel shows exactly one canvas pixel.
  if (stepQ15 % kQ15One != 0) return TVK_UNSUPPORTED;

  const int32_t size = canvas->cellSize;
  const int32_t step = stepQ15 / kQ15One;
  // Places the origin and limits which cells are visited, while the drawing itself is clamped to
  // the whole image.
  const tvk_Rect area = dstRect ? *dstRect : boundsOf(*dst);
  const tvk_Point start = origin ? *origin : tvk_Point{canvas->cellBounds.left * size, canvas->cellBounds.top * size};
  const ReadOut out = {.canvas = *canvas,
                       .dst = *dst,
                       .across = {start.x, area.left, dst->width, step},
                       .down = {start.y, area.top, dst->height, step},
                       .fullCellCounts = fullCellCounts,
                       .cellMask = cellMask,
                       .rowMask = rowMask};

  // Dividing toward zero may take in one more cell on the side of the canvas's origin.
  const tvk_Rect cells = {(start.x - size + 1) / size, (start.y - size + 1) / size,
                          (out.across.toCanvas(area.right) + size - 1) / size,
                          (out.down.toCanvas(area.bottom) + size - 1) / size};
  tvk_Result result = TVK_OK;
  // With cells of 64 and a start of 100, the first column is 37 / 64 = 0, though pixel 100 is in
  // cell 1. If the area begins at the image's left edge, cell 0 lands on nothing and readRow
  // passes over it.
  for (int32_t row = cells.top; row < cells.bottom; ++row) result |= readRow(out, row, cells.left, cells.right);
  return result;
}
