/*
 * Manages a canvas made of square cells, which are kept in rows found through a tree map. Cells,
 * their masks and their render requests come from three pools, while rows, kernels and the shared
 * full mask are allocated singly. Initialising sets the cell geometry and the pools; after that,
 * in output image mode, tvk_Panorama4Image_setOutputImage points cells at windows of the caller's
 * image. Results are combined with a bitwise or, so any failure stays non-zero, but several
 * failures may blend into one code.
 */
#include "panorama/canvas/canvas.h"

#include "foundation/memory/primitives.h"
#include "foundation/memory/scope_exit.h"
#include "foundation/threads/spin.h"
#include "panorama/canvas/renderer.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

using Cell = tvk_Panorama4ImageCell;
using Row = tvk_Panorama4ImageCellIterator;

constexpr tvk_Rect kDefaultAllowedArea = {-32768, -32768, 32768, 32768};
constexpr int32_t kCellSizeMultiple = 8;
constexpr int32_t kMaxCellSize = 16384;  // the last whose block size fits an int32
constexpr int32_t kRequestsPerChunk = 128;
constexpr int32_t kMasksPerChunk = 32;
constexpr int32_t kCellsPerChunk = 128;

int32_t compareRowKey(const void* a, const void* b) {
  return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

// A mask takes one byte for each pixel of a cell, so cellArea must be set before this is called.
tvk_Result initPools(tvk_Panorama4Image& canvas) {
  return tvk_Panorama4BlockAllocator_init(&canvas.requestPool, sizeof(tvk_Panorama4ImageCellRenderInfo),
                                          kRequestsPerChunk, kUnlimitedChunks) |
         tvk_Panorama4BlockAllocator_init(&canvas.maskPool, canvas.cellArea, kMasksPerChunk, kUnlimitedChunks) |
         tvk_Panorama4BlockAllocator_init(&canvas.cellPool, sizeof(Cell), kCellsPerChunk, kUnlimitedChunks);
}

// Marks on a mask describe the pixels that the cell showed before.
void dropCoverage(Cell& cell, tvk_Panorama4Image& canvas) {
  // The full mask is shared and belongs to the canvas. Freed into the pool, it would later be
  // handed out as some cell's private mask and written to.
  if (cell.coverage && cell.coverage != canvas.fullCoverage) {
    tvk_Panorama4BlockAllocator_free(&canvas.maskPool, cell.coverage);
    cell.coveredCount = 0;
  }
  cell.coverage = nullptr;
}

tvk_Result placeCell(Cell& cell, tvk_Panorama4Image& canvas, const tvk_Image& image, tvk_Point origin, bool clearNow) {
  // Turns the cell's position on the canvas into one within the image. With cells of 64 and an
  // origin of 100, column 3 starts at 192 - 100 = 92, and column 1 at -36, partly outside the
  // image.
  const int32_t left = (cell.column << canvas.cellShift) - origin.x;
  const int32_t top = (cell.row << canvas.cellShift) - origin.y;
  dropCoverage(cell, canvas);
  tvk_Result result =
      pointCellAt(cell, *canvas.kernels, image, {left, top, left + canvas.cellSize, top + canvas.cellSize});
  if (!clearNow) return result;

  // The request goes to the front of the cell's queue and is rendered before returning, so the
  // caller's image is already updated when the call ends.
  result |= tvk_Panorama4ImageCell_pushFrontRenderInfo(&cell, &canvas, nullptr);
  return result != TVK_OK ? result : tvk_Panorama4Renderer_renderAll(&cell, nullptr, &canvas, canvas.kernels);
}

tvk_Result placeRow(tvk_Panorama4Image& canvas, const tvk_Rect& cells, int32_t rowIndex, const tvk_Image& image,
                    tvk_Point origin, bool clearNow) {
  const LockedRow row(canvas, cells.left, rowIndex, true);
  if (!row) return row.result;

  for (int32_t column = cells.left; column < cells.right; ++column) {
    Cell* cell;
    CellStatus status;
    tvk_Result result = tvk_Panorama4ImageCellIterator_getCell(row.get(), &cell, &status, &canvas, true);
    // An exhausted pool is reported as lack of memory, whatever result the call itself gave.
    if (status == CellStatus::kPoolExhausted) return TVK_OUT_OF_MEMORY;
    if (cell) result |= placeCell(*cell, canvas, image, origin, clearNow);
    if (result != TVK_OK) return result;
    // The iterator has to move in step with `column`, as getCell works at the iterator's position.
    tvk_Panorama4ImageCellIterator_next(row.get());
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_construct_Panorama4Image(tvk_Panorama4Image* canvas, tvk_Environment* env) {
  *canvas = {.allowedArea = kDefaultAllowedArea, .env = env};
  // Rows are keyed by their row index and stored as pointers, which memClear has to release
  // itself.
  tvk_Result result = tvk_construct_TreeMap(&canvas->rows, env, sizeof(int32_t), sizeof(Row*));
  result |= tvk_TreeMap_setKeyFunc(&canvas->rows, nullptr, nullptr, nullptr, nullptr, compareRowKey);
  for (auto* pool : {&canvas->requestPool, &canvas->maskPool, &canvas->cellPool}) {
    result |= tvk_construct_Panorama4BlockAllocator(pool, env);
  }
  return result;
}

tvk_Result tvk_destruct_Panorama4Image(tvk_Panorama4Image* canvas) {
  // Must come first, because it reaches the cells and rows through the map and the pools that are
  // taken down next.
  tvk_Result result = tvk_Panorama4Image_memClear(canvas);
  result |= tvk_destruct_TreeMap(&canvas->rows);
  for (auto* pool : {&canvas->requestPool, &canvas->maskPool, &canvas->cellPool}) {
    result |= tvk_destruct_Panorama4BlockAllocator(pool);
  }
  *canvas = {};
  return result;
}

tvk_Result tvk_Panorama4Image_init(tvk_Panorama4Image* canvas, int32_t cellSize, int32_t format,
                                   int32_t outputImageMode) {
  // Has to run before the new mode is stored: the old outputImageMode tells whether the existing
  // cells own their pixels.
  tvk_Result result = tvk_Panorama4Image_memClear(canvas);
  canvas->cellSize = cellSize;
  canvas->cellArea = wrappingMul(cellSize, cellSize);
  canvas->format = format;
  canvas->outputImageMode = outputImageMode;
  canvas->cellBounds = {};
  if (cellSize <= 0 || cellSize > kMaxCellSize || cellSize % kCellSizeMultiple != 0) return TVK_BAD_ARGUMENT;

  // From here on, each return before the dismissal empties the canvas again, so a failed
  // allocation leaves no kernels or pools half set up.
  ScopeExit undo([canvas] { tvk_Panorama4Image_memClear(canvas); });
  canvas->kernels = allocate<tvk_Panorama4ImageFunc>(canvas->env);
  if (!canvas->kernels) return TVK_OUT_OF_MEMORY;
  result |= tvk_Panorama4ImageFunc_getFuncTable(canvas->kernels, format, kDefaultSampling);
  if (result != TVK_OK) return result;
  result |= canvas->kernels->getPlaneInfo(&canvas->sampleUnit, canvas->channelCounts);
  result |=
      canvas->kernels->getCellLayout(&canvas->cellBlockBytes, canvas->cellPlaneBytes, canvas->cellStrides, cellSize);

  // Positions are turned into cells by shifting, as in x >> cellShift, so a cell size for which
  // there is no shift is refused.
  const int32_t shift = tvk_Panorama4Util_calcShift(cellSize);
  if (shift < 0) return TVK_BAD_ARGUMENT;
  canvas->cellShift = shift;
  result |= initPools(*canvas);

  canvas->fullCoverage = allocate<uint8_t>(canvas->env, canvas->cellArea);
  if (!canvas->fullCoverage) return TVK_OUT_OF_MEMORY;
  // One mask with every pixel marked serves all fully covered cells, which saves them a block of
  // the mask pool.
  tvk_custom_memset(canvas->fullCoverage, 1, canvas->cellArea);
  undo.dismiss();
  return result;
}

tvk_Result tvk_Panorama4Image_memClear(tvk_Panorama4Image* canvas) {
  // In output image mode the planes point into the caller's image and must not be freed here. The
  // cells lie in the cell pool and the rows hang in the map, so pixels and rows have to be
  // released before either is emptied.
  if (!canvas->outputImageMode) forEachCell(*canvas, [canvas](Cell& cell) { release(canvas->env, cell.planes[0]); });
  for (auto [rowIndex, row] : entries<int32_t, Row*>(canvas->rows)) release(canvas->env, row);

  tvk_Result result = tvk_TreeMap_clear(&canvas->rows);
  for (auto* pool : {&canvas->requestPool, &canvas->maskPool, &canvas->cellPool}) {
    result |= tvk_Panorama4BlockAllocator_freeAll(pool);
  }
  release(canvas->env, canvas->kernels);
  release(canvas->env, canvas->fullCoverage);
  return result;
}

// Goes on after a failure, since a cell that was left out would keep pointers into the emptied pools.
tvk_Result tvk_Panorama4Image_clear(tvk_Panorama4Image* canvas) {
  // The pools are emptied before the loop because each cell then takes a new request from the
  // request pool; emptying it afterwards would destroy those. The cell pool is left alone, so
  // cells and rows stay in place.
  tvk_Result result = tvk_Panorama4BlockAllocator_freeAll(&canvas->requestPool);
  result |= tvk_Panorama4BlockAllocator_freeAll(&canvas->maskPool);
  forEachCell(*canvas, [&](Cell& cell) {
    forgetDrawing(cell);
    result |= tvk_Panorama4ImageCell_pushRenderInfo(&cell, canvas, nullptr);
  });
  return result;
}

tvk_Result tvk_Panorama4Image_lock(tvk_Panorama4Image* canvas) {
  spinLock(canvas->lock);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Image_unlock(tvk_Panorama4Image* canvas) {
  spinUnlock(canvas->lock);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Image_setOutputImage(tvk_Panorama4Image* canvas, const tvk_Image* image, int32_t x, int32_t y,
                                             int32_t clearNow) {
  // Without output image mode the cells own their pixels, and pointing them elsewhere would lose
  // that memory. Missing kernels mean that the canvas is not initialised.
  if (!canvas->outputImageMode || !canvas->kernels) return TVK_BAD_STATE;
  // A window cannot start in the middle of an interleaved pair, whose luma cannot be addressed apart from its chroma.
  if (familyOf(canvas->format) == Family::kYuv422Interleaved) x = roundUpToEven(x);

  // Covers every cell that the image touches, even in part. With cells of 64, an x of 100 and a
  // width of 200, the left edge is 100 >> 6 = 1 and the right edge 300 / 64 rounded up, 5, which
  // gives columns 1 to 4.
  const tvk_Rect cells = {x >> canvas->cellShift, y >> canvas->cellShift, ceilDiv(x + image->width, canvas->cellSize),
                          ceilDiv(y + image->height, canvas->cellSize)};
  tvk_Result result = TVK_OK;
  for (int32_t rowIndex = cells.top; rowIndex < cells.bottom && result == TVK_OK; ++rowIndex) {
    // The first failure ends the loop, and rows placed before it keep pointing at the new image.
    result = placeRow(*canvas, cells, rowIndex, *image, {x, y}, clearNow);
  }
  return result;
}
