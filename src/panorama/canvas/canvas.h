// The panorama canvas: an unbounded plane of square cells that exist only where something was drawn.
//
// Locks are taken in the order canvas, row, pool, heap, and a thread holds one row at most. Only one thread at a time
// may create cells. Init, clear, memClear and destruct need the canvas to themselves.
#pragma once

#include <cstdint>

#include "foundation/containers/tree_map.h"
#include "panorama/canvas/binary_image.h"
#include "panorama/canvas/block_pool.h"
#include "panorama/canvas/kernel_table.h"

namespace tvk {

// Why there is no row or cell. None of these comes with a failing result.
enum class CellStatus : int32_t { kFound, kAbsent, kOutsideAllowedArea, kCanvasTooLarge, kPoolExhausted };

// Seeking to it finds a row's first cell.
inline constexpr int32_t kBeforeFirstColumn = -0x40000000;

}  // namespace tvk

// A row of cells, linked by rising column, and the one cursor into it.
struct tvk_Panorama4ImageCellIterator {
  int32_t column;
  int32_t row;
  tvk_Panorama4ImageCell* cell;  // the first at or after the column, else the last; null in an empty row
  int32_t lock;                  // guards the cursor and the links
};

struct tvk_Panorama4Image {
  int32_t cellSize;   // pixels along a side
  int32_t cellShift;  // its logarithm
  int32_t format;
  int32_t cellArea;
  int32_t maxWidth;  // pixels; 0 or less: no limit. Both are the owner's to set, and survive init
  int32_t maxHeight;
  int32_t cellBlockBytes;
  int32_t cellPlaneBytes[3];
  int32_t cellStrides[3];
  int32_t sampleUnit;
  int32_t channelCounts[3];
  tvk_Rect cellBounds;   // in cells, around all that exist
  tvk_Rect allowedArea;  // pixels; empty: no limit. The owner's to set, and survives init
  tvk_Panorama4BlockAllocator requestPool;
  tvk_Panorama4BlockAllocator maskPool;
  tvk_Panorama4BlockAllocator cellPool;
  tvk_TreeMap rows;                 // from int32_t to tvk_Panorama4ImageCellIterator*
  int32_t outputImageMode;          // non-zero: cells own no pixels but are windows onto an image
  tvk_Panorama4ImageFunc* kernels;  // null unless initialised
  uint8_t* fullCoverage;            // all ones, shared by the fully covered cells; never written
  int32_t lock;                     // guards `rows`
  tvk_Environment* env;
};

extern "C" {

// Allocates, and must be matched by a destruct even if that fails. The canvas must not move afterwards.
tvk_Result tvk_construct_Panorama4Image(tvk_Panorama4Image* canvas, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4Image(tvk_Panorama4Image* canvas);
// The cell size is a power of two from 8 up. After a failure whatever needs cells gives TVK_BAD_STATE.
tvk_Result tvk_Panorama4Image_init(tvk_Panorama4Image* canvas, int32_t cellSize, int32_t format,
                                   int32_t outputImageMode);
tvk_Result tvk_Panorama4Image_memClear(tvk_Panorama4Image* canvas);
// Keeps the cells but forgets what was drawn. Their pixels turn black when they are next rendered.
tvk_Result tvk_Panorama4Image_clear(tvk_Panorama4Image* canvas);

tvk_Result tvk_Panorama4Image_lock(tvk_Panorama4Image* canvas);
tvk_Result tvk_Panorama4Image_unlock(tvk_Panorama4Image* canvas);

// The row of the pixel (x, y) with its cursor on the pixel's column, locked; the caller unlocks it. Null if the result
// or the status says so.
tvk_Result tvk_Panorama4Image_getCellIterator(tvk_Panorama4Image* canvas, tvk_Panorama4ImageCellIterator** row,
                                              tvk::CellStatus* status, int32_t x, int32_t y, int32_t create);
// The cell of the pixel (x, y), or null. Nothing stays locked.
tvk_Result tvk_Panorama4Image_getCell(tvk_Panorama4Image* canvas, tvk_Panorama4ImageCell** cell,
                                      tvk::CellStatus* status, int32_t x, int32_t y, int32_t create);

// Makes the cells under the image, which lies at (x, y), windows onto it. TVK_BAD_STATE outside output-image mode.
// At an odd position the image's chroma grid and the canvas's are one pixel apart.
tvk_Result tvk_Panorama4Image_setOutputImage(tvk_Panorama4Image* canvas, const tvk_Image* image, int32_t x, int32_t y,
                                             int32_t clearNow);

// Reads the canvas out, with black where nothing is rendered; cells that overlap `dstRect` are written whole.
// `origin` is the canvas pixel at the top left of `dstRect`, `stepQ15` a whole number of canvas pixels for each of
// `dst`. The last three have an element for each cell of `dst`: `fullCellCounts` (tvk::kUint8) is raised by fully
// covered cells; a bit of `cellMask` spares a cell unless it has never been copied, one of `rowMask` a missing row.
// Everything but `dst` may be null: the rectangle is then all of `dst`, and the origin the corner of the cell bounds.
tvk_Result tvk_Panorama4Image_getImage(tvk_Panorama4Image* canvas, tvk_Image* dst, const tvk_Rect* dstRect,
                                       const tvk_Point* origin, int32_t stepQ15, tvk_Image* fullCellCounts,
                                       const tvk_Panorama4BinaryImage* cellMask,
                                       const tvk_Panorama4BinaryImage* rowMask);

// In pixels: around the cells that were drawn into, all zero if there are none.
tvk_Result tvk_Panorama4Image_getBoundingRect(tvk_Panorama4Image* canvas, tvk_Rect* rect);
// In pixels: the largest rectangle of fully covered cells, empty if there are none.
tvk_Result tvk_Panorama4Image_getClippingRect(tvk_Panorama4Image* canvas, tvk_Rect* rect);

tvk_Result tvk_Panorama4ImageCellIterator_init(tvk_Panorama4ImageCellIterator* row, int32_t rowIndex);
tvk_Result tvk_Panorama4ImageCellIterator_copy(tvk_Panorama4ImageCellIterator* dst,
                                               const tvk_Panorama4ImageCellIterator* src);
tvk_Result tvk_Panorama4ImageCellIterator_lock(tvk_Panorama4ImageCellIterator* row);
tvk_Result tvk_Panorama4ImageCellIterator_unlock(tvk_Panorama4ImageCellIterator* row);
tvk_Result tvk_Panorama4ImageCellIterator_seek(tvk_Panorama4ImageCellIterator* row, int32_t column);
tvk_Result tvk_Panorama4ImageCellIterator_next(tvk_Panorama4ImageCellIterator* row);
// The cell at the cursor, or null. A new cell that owns its pixels has a request to clear them queued.
tvk_Result tvk_Panorama4ImageCellIterator_getCell(tvk_Panorama4ImageCellIterator* row, tvk_Panorama4ImageCell** cell,
                                                  tvk::CellStatus* status, tvk_Panorama4Image* canvas, int32_t create);
}

namespace tvk {

// Grows a rectangle of cells, which may be empty, to hold one more.
constexpr tvk_Rect including(const tvk_Rect& cells, int32_t column, int32_t row) {
  if (isEmpty(cells)) return {column, row, column + 1, row + 1};
  return {std::min(cells.left, column), std::min(cells.top, row), std::max(cells.right, column + 1),
          std::max(cells.bottom, row + 1)};
}

// A row that is locked for one scope, if it exists; `result` and `status` say why not.
class LockedRow {
 public:
  // The cursor starts at the cell (column, rowIndex).
  LockedRow(tvk_Panorama4Image& canvas, int32_t column, int32_t rowIndex, bool create) {
    result = tvk_Panorama4Image_getCellIterator(&canvas, &row_, &status, column << canvas.cellShift,
                                                rowIndex << canvas.cellShift, create);
  }
  ~LockedRow() {
    if (row_) tvk_Panorama4ImageCellIterator_unlock(row_);
  }
  LockedRow(const LockedRow&) = delete;
  LockedRow& operator=(const LockedRow&) = delete;

  explicit operator bool() const { return row_ != nullptr; }
  tvk_Panorama4ImageCellIterator* get() const { return row_; }

  // Moves the cursor to the column; null if the row has no cell there.
  tvk_Panorama4ImageCell* find(int32_t column) const {
    tvk_Panorama4ImageCellIterator_seek(row_, column);
    return row_->cell && row_->cell->column == column ? row_->cell : nullptr;
  }

  tvk_Result result;
  CellStatus status;

 private:
  tvk_Panorama4ImageCellIterator* row_;
};

// Visits every cell, row by row, under the canvas lock and the lock of its row.
template <typename Visit>
void forEachCell(tvk_Panorama4Image& canvas, Visit visit) {
  tvk_Panorama4Image_lock(&canvas);
  for (auto [rowIndex, row] : entries<int32_t, tvk_Panorama4ImageCellIterator*>(canvas.rows)) {
    tvk_Panorama4ImageCellIterator_lock(row);
    tvk_Panorama4ImageCellIterator_seek(row, kBeforeFirstColumn);
    for (tvk_Panorama4ImageCell* cell = row->cell; cell; cell = cell->next) visit(*cell);
    tvk_Panorama4ImageCellIterator_unlock(row);
  }
  tvk_Panorama4Image_unlock(&canvas);
}

}  // namespace tvk
