/*
 * Copies reduced canvas cells into a preview image and draws a live frame or its outline over
 * them. ReadOut walks the canvas cells from the origin and copies or blanks those that the masks
 * do not call up to date. The frame is blended straight into the preview, by wrapping each piece
 * of it in a temporary cell for the canvas renderer. Both sides meet in the masks and counts: a
 * partial read sets bits and counts full cells, while drawing the frame clears the bits under it
 * and passes over cells counted as full.
 */
#include "panorama/compose/stitcher_view.h"

#include "panorama/canvas/renderer.h"
#include "panorama/compose/cell_grid.h"
#include "panorama/compose/output_window.h"
#include "panorama/compose/placement.h"

using namespace tvk;

namespace {

using Stitcher = tvk_Panorama4Stitcher;
using Cell = tvk_Panorama4ImageCell;
using Mask = tvk_Panorama4BinaryImage;

constexpr int32_t kUnlimited = -1;

// The canvas is tested first because its format is read next. The upper limit on the step keeps
// kQ15One / step at 1 or more in ReadOut::toPreview.
tvk_Result checkView(const Stitcher& stitcher, const tvk_Image& preview, int32_t step) {
  if (!stitcher.canvas) return TVK_BAD_STATE;
  return preview.format == stitcher.canvas->format && step >= 1 && step <= kQ15One ? TVK_OK : TVK_BAD_ARGUMENT;
}

// Null outside the image, and without one.
uint8_t* byteAt(const tvk_Image* image, int32_t x, int32_t y) {
  return image && contains(boundsOf(*image), x, y) ? image->planes[0].row(y) + x : nullptr;
}

// Takes one unit of a budget. Zero refuses; a negative budget is never changed, so it never runs
// out.
bool spend(int32_t& budget) {
  if (budget == 0) return false;
  if (budget > 0) --budget;
  return true;
}

// Rows and columns count canvas cells from the origin.
struct ReadOut {
  // Filled by position in the two getImage functions, so the order of the fields matters. The
  // fields with defaults are what a partial read adds.
  const Stitcher& stitcher;
  tvk_Image& preview;
  tvk_Image* fullCellCounts;
  tvk_Point origin;
  int32_t step;
  const Mask* cellMask;
  const Mask* rowMask;
  // Null in a full read, which therefore leaves its masks as they were.
  Mask* doneCells = nullptr;
  Mask* doneRows = nullptr;
  int32_t rowBudget = kUnlimited;
  int32_t clearBudget = kUnlimited;
  int32_t copyBudget = kUnlimited;

  tvk_Result run() {
    if (const tvk_Result result = checkView(stitcher, preview, step)) return result;
    for (int32_t row = 0; row < cellsAcross(preview.height); ++row) {
      if (const tvk_Result result = readRow(row)) return result;
    }
    return TVK_OK;
  }

  // Rounds up and adds up to one cell more, since toPreview can put a grid line a pixel early.
  // With cells of 64 pixels, step 3 and a preview 64 wide, 192 canvas pixels give 4 cells, and the
  // fourth fills pixel 63.
  int64_t cellsAcross(int64_t previewSide) const {
    const int64_t size = stitcher.canvas->cellSize;
    return ceilDiv(previewSide * step + size - 1, size);
  }

  int32_t toPreview(int64_t gridLine) const {
    return saturateToInt32(gridLine * stitcher.canvas->cellSize * (kQ15One / step) >> kQ15Shift);
  }

  tvk_Result readRow(int32_t row) {
    const int32_t shift = stitcher.canvas->cellShift, firstColumn = origin.x >> shift;
    const LockedRow cells(*stitcher.canvas, firstColumn, (origin.y >> shift) + row, false);
    if (cells.result != TVK_OK) return cells.result;
    if (!cells) return clearRow(row);
    for (int32_t column = 0; column < cellsAcross(preview.width); ++column) {
      if (const tvk_Result result = readCell(cells.find(firstColumn + column), column, row)) return result;
    }
    return TVK_OK;
  }

  // Blanks a row that the canvas does not have, at the cost of one unit of the row budget however
  // many cells it spans. The mask is asked before the budget, so a row that is up to date costs
  // nothing.
  tvk_Result clearRow(int32_t row) {
    if (isBitSet(rowMask, 0, row) || !spend(rowBudget)) return TVK_OK;
    if (doneRows) setBit(*doneRows, 0, row, true);
    return clearImageArea(stitcher.kernels, preview, {0, toPreview(row), preview.width, toPreview(row + 1)});
  }

  tvk_Result readCell(Cell* cell, int32_t column, int32_t row) {
    const int32_t size = stitcher.canvas->cellSize;
    // A cell that was never rendered, or is valid only in part, counts as blank.
    const bool hasPixels =
        cell && cell->renderState != CellRenderState::kNeverRendered && cell->validRect == tvk_Rect{0, 0, size, size};
    // Counted before the mask and the budgets are consulted, so a cell that is not copied still
    // counts. At step 2, columns 4 and 5 of rows 0 and 1 raise byte (2, 0) to 4, the step * step
    // that drawImage looks for. Each call counts afresh, so counts carried over from an earlier
    // call would miss that value.
    if (hasPixels && cell->renderState == CellRenderState::kFullyCovered) {
      if (uint8_t* count = byteAt(fullCellCounts, column / step, row / step)) ++*count;
    }

    // Rendered but not yet copied out: such a cell is copied even if its mask bit is set. The flag
    // lives in the cell, not in the preview, so after one copy only the mask decides.
    const bool neverShown = hasPixels && (cell->flags & (kCellRendered | kCellCopiedOut)) == kCellRendered;
    if ((isBitSet(cellMask, column, row) && !neverShown) || !spend(hasPixels ? copyBudget : clearBudget)) return TVK_OK;
    if (doneCells) setBit(*doneCells, column, row, true);
    if (hasPixels) cell->flags |= kCellCopiedOut;

    const tvk_Rect area =
        intersection({toPreview(column), toPreview(row), toPreview(column + 1), toPreview(row + 1)}, boundsOf(preview));
    // A cell can shrink to nothing: with cells of 64 pixels at step 128, column 0 runs from 0 to 0
    // and column 1 from 0 to 1.
    if (isEmpty(area)) return TVK_OK;
    return hasPixels ? stitcher.kernels.copyCellToImage(&preview, &area, cell, step)
                     : clearImageArea(stitcher.kernels, preview, area);
  }
};

tvk_Rect scaled(const tvk_Rect& rect, int64_t factor) {
  return {saturateToInt32(rect.left * factor), saturateToInt32(rect.top * factor), saturateToInt32(rect.right * factor),
          saturateToInt32(rect.bottom * factor)};
}

// The cells of the preview under an area of the canvas.
tvk_Rect previewCells(const tvk_Panorama4Image& canvas, const tvk_Rect& area, tvk_Point origin, int32_t step) {
  // Canvas pixels from 300 to 500, at step 2 with cells of 64 pixels and the origin at 0, give
  // cells 2 and 3. The far side is not limited to the preview; drawImage and markStale clip for
  // themselves.
  const tvk_Rect shown = moved(area, -int64_t{origin.x}, -int64_t{origin.y});
  return {std::max(shown.left / step >> canvas.cellShift, 0), std::max(shown.top / step >> canvas.cellShift, 0),
          ceilDiv(shown.right / step, canvas.cellSize), ceilDiv(shown.bottom / step, canvas.cellSize)};
}

class OutlinePen {
 public:
  OutlinePen(const Stitcher& stitcher, const Placement& placement, tvk_Image& preview, tvk_Point origin, int32_t step,
             const int32_t color[3])
      : stitcher_(stitcher), placement_(placement), preview_(preview), origin_(origin), step_(step), color_(color) {}

  tvk_Result drawCross(int64_t xQ15, int64_t yQ15) const {
    constexpr int32_t kArm = 5;
    const tvk_Point centre = toPreview(xQ15, yQ15);
    if (centre == kUnmappedPoint) return TVK_OK;
    const auto [x, y] = centre;
    return drawLine({x - kArm, y}, {x + kArm, y}) | drawLine({x, y - kArm}, {x, y + kArm});
  }

  // An edge of the reduced image, running right or down, as a line bent at every cell's length.
  tvk_Result drawEdge(tvk_Point from, tvk_Point to) const {
    const int32_t stride = stitcher_.canvas->cellSize;
    const auto shown = [this](tvk_Point pixel) {
      return toPreview(int64_t{pixel.x} * kQ15One, int64_t{pixel.y} * kQ15One);
    };
    // The results are combined, so a failed line does not stop the others, and the sum tells only
    // that something failed. An edge of 150 pixels with a stride of 64 is drawn as 0 to 64, 64 to
    // 128 and 128 to 150.
    tvk_Result result = TVK_OK;
    while (from != to) {
      const tvk_Point next = {std::min(from.x + stride, to.x), std::min(from.y + stride, to.y)};
      result |= drawLine(shown(from), shown(next));
      from = next;
    }
    return result;
  }

 private:
  tvk_Point toPreview(int64_t xQ15, int64_t yQ15) const {
    const tvk_Point onCanvas = placement_.toCanvas(xQ15, yQ15);
    if (onCanvas == kUnmappedPoint) return kUnmappedPoint;
    // Q15 cut to Q5, times a Q8 reciprocal.
    const auto reduce = [this](int32_t position, int64_t corner) {
      // At step 2, canvas position 300.5 with the origin at 100 becomes 6416 in Q5, times 128,
      // shifted down to 100. The lower bound stays one above kNoMapping, so a mapped position
      // never takes that value.
      return std::clamp(saturateToInt32(((position - corner * kQ15One) >> 10) * (256 / step_) >> 13), kNoMapping + 1,
                        -kNoMapping);
    };
    return {reduce(onCanvas.x, origin_.x), reduce(onCanvas.y, origin_.y)};
  }

  tvk_Result drawLine(tvk_Point from, tvk_Point to) const {
    if (from == kUnmappedPoint || to == kUnmappedPoint) return TVK_OK;
    return stitcher_.kernels.drawLine(&preview_, from.x, from.y, to.x, to.y, uint8_t(color_[0]), uint8_t(color_[1]),
                                      uint8_t(color_[2]));
  }

  const Stitcher& stitcher_;
  const Placement& placement_;
  tvk_Image& preview_;
  tvk_Point origin_;
  int32_t step_;
  const int32_t* color_;
};

}  // namespace

tvk_Result tvk_Panorama4Stitcher_getImage(Stitcher* stitcher, tvk_Image* preview, tvk_Image* fullCellCounts,
                                          const tvk_Point* origin, int32_t step, const Mask* cellMask,
                                          const Mask* rowMask) {
  return ReadOut{*stitcher, *preview, fullCellCounts, *origin, step, cellMask, rowMask}.run();
}

tvk_Result tvk_Panorama4Stitcher_getImagePartial(Stitcher* stitcher, tvk_Image* preview, tvk_Image* fullCellCounts,
                                                 const tvk_Point* origin, int32_t step, Mask* cellMask, Mask* rowMask,
                                                 int32_t rowBudget, int32_t clearBudget, int32_t copyBudget) {
  // The same masks are read and marked, so repeated calls carry on where the last one stopped: 25
  // cells to copy with a copy budget of 10 take three calls if nothing changes meanwhile.
  ReadOut readOut = {*stitcher, *preview, fullCellCounts, *origin,   step,        cellMask,
                     rowMask,   cellMask, rowMask,        rowBudget, clearBudget, copyBudget};
  return readOut.run();
}

tvk_Result tvk_Panorama4Stitcher_drawImage(Stitcher* stitcher, tvk_Image* preview, const tvk_Point* origin,
                                           const tvk_Image* frame, const tvk_Mvec8Real* motion, int32_t weight,
                                           int32_t step, const tvk_Image* selection, int32_t frameScale, Mask* cellMask,
                                           Mask* rowMask) {
  if (const tvk_Result result = checkView(*stitcher, *preview, step)) return result;
  if (frame->format != preview->format || frameScale < 1) return TVK_BAD_ARGUMENT;
  const Placement placement(*stitcher, *motion);
  if (placement.result() != TVK_OK) return placement.result();
  tvk_Rect area;
  if (const tvk_Result result = placement.findBoundary(placement.reducedSource(), area)) return result;

  tvk_Panorama4Image& canvas = *stitcher->canvas;
  const int32_t size = canvas.cellSize;
  const tvk_Rect cells = previewCells(canvas, area, *origin, step);
  // Preview cells 2 to 4 at step 2 are canvas cells 4 to 8, and 3 to 9 with the margin; ends are
  // exclusive. The next read then restores what the frame is about to overwrite.
  if (cellMask) markStale(*cellMask, rowMask, grown(scaled(cells, step), 1));

  tvk_Panorama4ImageCellRenderInfo request = requestFor(frame, scaled(stitcher->sourceRect, frameScale));
  // From 256ths to 64ths: 128 becomes 32.
  std::fill_n(request.weights, kCellCornerCount, weight >> 2);
  // Takes a corner of the preview's grid to canvas pixels, then to frame pixels. With cells of 64
  // pixels, column 3 at step 4 lies 768 canvas pixels right of the origin.
  const auto map = [&](int64_t column, int64_t row) {
    return placement.toImage(column * size * step + origin->x, row * size * step + origin->y,
                             int64_t{stitcher->shrinkRatio} * frameScale);
  };
  const auto drawRow = [&](const GridRow& row) {
    tvk_Result result = TVK_OK;
    for (int32_t column = row.firstColumn; column < row.endColumn; ++column) {
      const CellQuad quad = row.quad(column);
      const uint8_t* fullCells = byteAt(selection, column, row.index);
      // Without a selection, or outside it, byteAt gives null and the cell is drawn.
      if (cornersInside(quad, request.sourceRect) == 0 || (fullCells && *fullCells == step * step)) continue;

      // Borrows the preview's own pixels, so blending writes there directly. It must be
      // initialised before it is pointed at them, and marked covered before the blend, or the
      // preview's pixels would not show through.
      Cell cell;
      tvk_Panorama4ImageCell_init(&cell, column, row.index);
      result |=
          pointCellAt(cell, stitcher->kernels, *preview, moved({0, 0, size, size}, column * size, row.index * size));
      markFullyCovered(cell, canvas);
      // One request serves the whole grid and is rewritten for each cell, so rows must not be
      // drawn in parallel.
      std::copy(quad.begin(), quad.end(), request.corners);
      result |= tvk_Panorama4Renderer_blend(&cell, &canvas, &request, &stitcher->kernels);
    }
    return result;
  };
  return walkGrid(stitcher->env, intersection(cells, cellsUnder(*preview, {}, canvas.cellShift)), map, drawRow);
}

tvk_Result tvk_Panorama4Stitcher_drawFrame(Stitcher* stitcher, tvk_Image* preview, const tvk_Point* origin,
                                           const tvk_Mvec8Real* motion, int32_t step, const Mask*, const Mask*,
                                           const int32_t color[3]) {
  // Full luma with both chroma levels at their neutral 128.
  static constexpr int32_t kWhite[] = {255, 128, 128};
  if (const tvk_Result result = checkView(*stitcher, *preview, step)) return result;
  const Placement placement(*stitcher, *motion);
  if (placement.result() != TVK_OK) return placement.result();
  const tvk_Rect source = placement.reducedSource();
  if (isEmpty(source)) return TVK_OK;

  const OutlinePen pen(*stitcher, placement, *preview, *origin, step, color ? color : kWhite);
  // The last row and column inside the source, whose right and bottom are exclusive. The centre
  // uses the exclusive ends: from 0 to 101 it is 50.5.
  const int32_t left = source.left, top = source.top, right = source.right - 1, bottom = source.bottom - 1;
  return pen.drawCross((int64_t{left} + source.right) * kQ15Half, (int64_t{top} + source.bottom) * kQ15Half) |
         pen.drawEdge({left, top}, {right, top}) | pen.drawEdge({left, bottom}, {right, bottom}) |
         pen.drawEdge({left, top}, {left, bottom}) | pen.drawEdge({right, top}, {right, bottom});
}

tvk_Result tvk_Panorama4Stitcher_transform(const Stitcher* stitcher, int32_t* outX, int32_t* outY, const void*,
                                           const void*, const tvk_Point* origin, const tvk_Mvec8Real* motion, int32_t x,
                                           int32_t y, int32_t step) {
  const Placement placement(*stitcher, *motion);
  if (placement.result() != TVK_OK) return placement.result();
  // Reduces the pixel to the stitcher's scale in Q15, keeping the fraction: pixel 10 at a shrink
  // ratio of 4 becomes 2.5.
  const tvk_Point onCanvas =
      placement.toCanvas(int64_t{x} * kQ15One / stitcher->shrinkRatio, int64_t{y} * kQ15One / stitcher->shrinkRatio);
  *outX = truncateToInt32((onCanvas.x / double{kQ15One} - origin->x) / step);
  *outY = truncateToInt32((onCanvas.y / double{kQ15One} - origin->y) / step);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Stitcher_getBoundaryRect(const Stitcher* stitcher, tvk_Rect* boundary,
                                                 const tvk_Mvec8Real* motion, const tvk_Rect* source) {
  const Placement placement(*stitcher, *motion);
  // The boundary is not written if the placement failed.
  return placement.result() != TVK_OK ? placement.result() : placement.findBoundary(*source, *boundary);
}

// Cells beyond the mask are ignored, so callers may pass a grown rectangle. Rows are clipped by
// the height of the cell mask alone, so the row mask must be at least as tall.
void tvk::markStale(Mask& cellMask, Mask* rowMask, const tvk_Rect& cells) {
  const tvk_Rect stale = intersection(cells, {0, 0, cellMask.width, cellMask.height});
  for (int32_t row = stale.top; row < stale.bottom; ++row) {
    // A row missing from the canvas is blanked by its row bit, not by cell bits, so both must be
    // cleared.
    if (rowMask) setBit(*rowMask, 0, row, false);
    for (int32_t column = stale.left; column < stale.right; ++column) setBit(cellMask, column, row, false);
  }
}
