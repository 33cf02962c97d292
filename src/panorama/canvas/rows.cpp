// Finding and making the rows of a canvas and the cells in them.
#include "foundation/threads/spin.h"
#include "panorama/canvas/canvas.h"

using namespace tvk;

namespace {

using Cell = tvk_Panorama4ImageCell;
using Row = tvk_Panorama4ImageCellIterator;

// A limit of 0 or less means none. Others are rounded down to whole cells: with a shift of 8, 1000
// pixels allow 3 cells, and a fourth is too many.
bool exceeds(const tvk_Panorama4Image& canvas, int32_t cellCount, int32_t maxPixels) {
  return maxPixels > 0 && cellCount > maxPixels >> canvas.cellShift;
}

// Only y is held against the allowed area, and x just against the width limit; admitCell tests the
// column when a cell is made. An empty allowed area allows everything.
CellStatus admitRow(const tvk_Panorama4Image& canvas, int32_t x, int32_t y) {
  const tvk_Rect& allowed = canvas.allowedArea;
  if (!isEmpty(allowed) && (y < allowed.top || y >= allowed.bottom)) return CellStatus::kOutsideAllowedArea;
  const tvk_Rect bounds = including(canvas.cellBounds, x >> canvas.cellShift, y >> canvas.cellShift);
  const bool tooLarge =
      exceeds(canvas, width(bounds), canvas.maxWidth) || exceeds(canvas, height(bounds), canvas.maxHeight);
  return tooLarge ? CellStatus::kCanvasTooLarge : CellStatus::kFound;
}

// The height was tested when the row was made.
CellStatus admitCell(const tvk_Panorama4Image& canvas, int32_t column, int32_t row) {
  // The cell's top left pixel stands for the whole cell: with a shift of 8, column 2 is tested at
  // x = 512.
  const tvk_Rect& allowed = canvas.allowedArea;
  if (!isEmpty(allowed) && !contains(allowed, column << canvas.cellShift, row << canvas.cellShift)) {
    return CellStatus::kOutsideAllowedArea;
  }
  const bool tooLarge = exceeds(canvas, width(including(canvas.cellBounds, column, row)), canvas.maxWidth);
  return tooLarge ? CellStatus::kCanvasTooLarge : CellStatus::kFound;
}

// Null when out of memory.
Row* addRow(tvk_Panorama4Image& canvas, int32_t rowIndex) {
  Row* row = allocate<Row>(canvas.env);
  if (!row) return nullptr;
  tvk_Panorama4ImageCellIterator_init(row, rowIndex);
  if (tvk_TreeMap_put(&canvas.rows, &rowIndex, &row) != TVK_OK) release(canvas.env, row);
  return row;
}

// Needs a seek to the new cell's column first, and no cell there yet. With cells 2, 5 and 9, a
// seek to 7 stops at 9, so 7 goes between 5 and 9; a seek to 12 also stops at 9, and 12 goes
// behind it.
void linkAtCursor(Row& row, Cell& cell) {
  if (Cell* neighbour = row.cell) {
    const bool before = neighbour->column > cell.column;
    cell.previous = before ? neighbour->previous : neighbour;
    cell.next = before ? neighbour : neighbour->next;
    if (cell.previous) cell.previous->next = &cell;
    if (cell.next) cell.next->previous = &cell;
  }
  row.cell = &cell;
}

}  // namespace

// If `row` comes back set, it is locked and the caller must unlock it; if null, nothing is locked.
// A refusal shows in `status` alone, with TVK_OK as the result.
tvk_Result tvk_Panorama4Image_getCellIterator(tvk_Panorama4Image* canvas, Row** row, CellStatus* status, int32_t x,
                                              int32_t y, int32_t create) {
  const SpinGuard guard(canvas->lock);
  // The shift rounds down, so y = -1 lies in row -1 and not in row 0.
  const int32_t rowIndex = y >> canvas->cellShift;
  Row* const* entry = lookUp<Row*>(canvas->rows, rowIndex);
  *row = entry ? *entry : nullptr;
  *status = CellStatus::kAbsent;
  if (!*row) {
    if (!create) return TVK_OK;
    // Rows that exist are still found without kernels; only making one needs them.
    if (!canvas->kernels) return TVK_BAD_STATE;
    if (const CellStatus refusal = admitRow(*canvas, x, y); refusal != CellStatus::kFound) {
      *status = refusal;
      return TVK_OK;
    }
    *row = addRow(*canvas, rowIndex);
    if (!*row) return TVK_OUT_OF_MEMORY;
  }
  *status = CellStatus::kFound;
  // The canvas lock is still held while this waits. A thread that holds a row's lock must
  // therefore not call this function: another may have the canvas lock and be waiting for that
  // very row.
  tvk_Panorama4ImageCellIterator_lock(*row);
  return tvk_Panorama4ImageCellIterator_seek(*row, x >> canvas->cellShift);
}

tvk_Result tvk_Panorama4Image_getCell(tvk_Panorama4Image* canvas, Cell** cell, CellStatus* status, int32_t x, int32_t y,
                                      int32_t create) {
  *cell = nullptr;
  Row* row;
  tvk_Result result = tvk_Panorama4Image_getCellIterator(canvas, &row, status, x, y, create);
  if (!row) return result;
  result |= tvk_Panorama4ImageCellIterator_getCell(row, cell, status, canvas, create);
  // The row is unlocked even after a failure, and the caller gets the cell without any lock.
  return result | tvk_Panorama4ImageCellIterator_unlock(row);
}

tvk_Result tvk_Panorama4ImageCellIterator_init(Row* row, int32_t rowIndex) {
  *row = {.column = kBeforeFirstColumn, .row = rowIndex, .cell = nullptr, .lock = kSpinFree};
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageCellIterator_copy(Row* dst, const Row* src) {
  *dst = *src;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageCellIterator_lock(Row* row) {
  spinLock(row->lock);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageCellIterator_unlock(Row* row) {
  spinUnlock(row->lock);
  return TVK_OK;
}

// Stops at the first cell at or beyond the column, or at the last one if there is none. The walk
// starts from the previous position, so nearby columns are cheap.
tvk_Result tvk_Panorama4ImageCellIterator_seek(Row* row, int32_t column) {
  row->column = column;
  if (!row->cell) return TVK_OK;
  while (row->cell->previous && row->cell->column > column) row->cell = row->cell->previous;
  while (row->cell->next && row->cell->column < column) row->cell = row->cell->next;
  return TVK_OK;
}

// Steps to the next column, whether or not it has a cell.
tvk_Result tvk_Panorama4ImageCellIterator_next(Row* row) {
  return tvk_Panorama4ImageCellIterator_seek(row, row->column + 1);
}

// Works on the column of the last seek. Refusals and an exhausted cell pool are reported through
// `status` with TVK_OK; only a lack of memory for the image is an error.
tvk_Result tvk_Panorama4ImageCellIterator_getCell(Row* row, Cell** cell, CellStatus* status, tvk_Panorama4Image* canvas,
                                                  int32_t create) {
  if (row->cell && row->cell->column == row->column) {
    *cell = row->cell;
    *status = CellStatus::kFound;
    return TVK_OK;
  }
  *cell = nullptr;
  *status = create ? admitCell(*canvas, row->column, row->row) : CellStatus::kAbsent;
  if (*status != CellStatus::kFound) return TVK_OK;

  auto* fresh = static_cast<Cell*>(tvk_Panorama4BlockAllocator_alloc(&canvas->cellPool));
  if (!fresh) {
    *status = CellStatus::kPoolExhausted;
    return TVK_OK;
  }
  tvk_Panorama4ImageCell_init(fresh, row->column, row->row);
  if (!canvas->outputImageMode && tvk_Panorama4ImageCell_allocateImage(fresh, canvas) != TVK_OK) {
    tvk_Panorama4BlockAllocator_free(&canvas->cellPool, fresh);
    *status = CellStatus::kAbsent;
    return TVK_OUT_OF_MEMORY;
  }
  // Linking waits until nothing more can fail, so a failed attempt leaves the row and the canvas's
  // bounds as they were.
  linkAtCursor(*row, *fresh);
  canvas->cellBounds = including(canvas->cellBounds, row->column, row->row);
  *cell = fresh;
  return TVK_OK;
}
