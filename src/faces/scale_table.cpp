/*
 * Turns each point of a square window grid into an offset in a row-major table, for one scale and
 * orientation. After init, setScale can refill the same memory for each new scale. clear releases
 * it and returns to the constructed state, in which setScale fails until the next init.
 */
#include "faces/scale_table.h"

#include "faces/face.h"

using namespace tvk::faces;

tvk_Result tvk_construct_FaceFinderScTbl(tvk_FaceFinderScTbl* table, tvk_Environment* env) {
  *table = {.size = -1, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceFinderScTbl(tvk_FaceFinderScTbl* table) { return tvk_FaceFinderScTbl_clear(table); }

tvk_Result tvk_FaceFinderScTbl_clear(tvk_FaceFinderScTbl* table) {
  tvk::release(table->env, table->offsets);
  tvk::release(table->env, table->rows);
  return tvk_construct_FaceFinderScTbl(table, table->env);
}

tvk_Result tvk_FaceFinderScTbl_init(tvk_FaceFinderScTbl* table, int32_t size) {
  tvk_FaceFinderScTbl_clear(table);
  table->offsets = tvk::allocate<int32_t>(table->env, tvk::square<int64_t>(size));
  table->rows = tvk::allocate<int32_t*>(table->env, size);
  if (!table->offsets || !table->rows) {
    // Also releases the one allocation that may have succeeded.
    tvk_FaceFinderScTbl_clear(table);
    return TVK_OUT_OF_MEMORY;
  }
  table->size = size;
  for (int32_t y = 0; y < size; ++y) table->rows[y] = table->offsets + y * size;
  return TVK_OK;
}

tvk_Result tvk_FaceFinderScTbl_setScale(tvk_FaceFinderScTbl* table, int32_t rowLength, int32_t ratio, int32_t mode) {
  if (table->size < 1) return TVK_BAD_STATE;
  const bool transposed = mode == kScaleTransposed || mode == kScaleTransposedReversed;
  const bool reversed = mode == kScaleReversed || mode == kScaleTransposedReversed;
  if (!transposed && !reversed && mode != kScalePlain) return TVK_UNSUPPORTED;

  const auto samples = [&](int32_t units) { return scaleQ15(reversed ? table->size - 1 - units : units, ratio); };
  for (int32_t y = 0; y < table->size; ++y) {
    for (int32_t x = 0; x < table->size; ++x) {
      // Each axis is scaled to whole samples before the row length comes in. At 1.5 samples per
      // unit and 100 entries per row, plain point (4, 2) gives 3 * 100 + 6 = 306, and 603 when
      // transposed.
      table->rows[y][x] = samples(transposed ? x : y) * rowLength + samples(transposed ? y : x);
    }
  }
  return TVK_OK;
}
