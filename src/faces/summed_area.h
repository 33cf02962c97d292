// What the integral image and the skin map have in common.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/math/rect.h"

namespace tvk::faces {

inline void zeroBorder(uint32_t* table, int32_t columns, int32_t rows) {
  std::fill_n(table, columns, 0);
  for (int32_t row = 1; row < rows; ++row) table[row * columns] = 0;
}

// Fills tables whose borders are zero in one pass. `sample(j, i)` gives an array of one term for each table.
template <size_t kCount, typename Sample>
void buildSummedAreas(std::array<uint32_t*, kCount> tables, int32_t columns, int32_t rows, Sample sample) {
  for (int32_t row = 1; row < rows; ++row) {
    std::array<uint32_t, kCount> rowSums = {};
    for (int32_t column = 1, entry = row * columns + 1; column < columns; ++column, ++entry) {
      const std::array<uint32_t, kCount> terms = sample(column - 1, row - 1);
      for (size_t table = 0; table < kCount; ++table) {
        rowSums[table] += terms[table];
        tables[table][entry] = tables[table][entry - columns] + rowSums[table];
      }
    }
  }
}

// The entries at the corners of a rectangle of image pixels, none beyond `last`.
template <typename Table>
tvk_Rect entriesOf(const Table& table, int32_t x, int32_t y, int32_t width, int32_t height, tvk_Point last) {
  const auto entry = [&table](int64_t distance, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(distance / table.shrink, 0, limit));
  };
  const int64_t left = int64_t{x} - table.originX, top = int64_t{y} - table.originY;
  return {entry(left, last.x), entry(top, last.y), entry(left + width, last.x), entry(top + height, last.y)};
}

template <typename Table>
tvk_Rect entriesOf(const Table& table, int32_t x, int32_t y, int32_t width, int32_t height) {
  return entriesOf(table, x, y, width, height, {table.columns - 1, table.rows - 1});
}

inline uint32_t sumBetween(const uint32_t* table, int32_t columns, const tvk_Rect& entries) {
  const uint32_t* top = table + entries.top * columns;
  const uint32_t* bottom = table + entries.bottom * columns;
  return top[entries.left] - top[entries.right] + bottom[entries.right] - bottom[entries.left];
}

}  // namespace tvk::faces
