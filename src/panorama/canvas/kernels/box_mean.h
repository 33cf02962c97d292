// Reduces an image of any format to three bytes a pixel, each the mean of a square block.
#pragma once

#include "panorama/canvas/kernels/pixel_layout.h"

namespace tvk {

tvk_Result shrinkToYuv444(const PixelLayout& layout, tvk_Image& dst, const tvk_Image& src, int32_t factor);

// The rows of a plane that belong to some rows of pixels; one that two of them share counts twice.
struct SampleRows {
  const uint8_t* data;  // in row 0 of the plane
  int32_t pitch;
  int32_t shiftY;
  int32_t top;  // pixel rows
  int32_t bottom;

  const uint8_t* row(int32_t y) const { return data + ptrdiff_t{y >> shiftY} * pitch; }
};

// Adds up the first `count` bytes of the rows, column by column.
void sumColumns(uint32_t* sums, const SampleRows& rows, int32_t count);
void sumColumnsPortable(uint32_t* sums, const SampleRows& rows, int32_t count);

}  // namespace tvk
