// The engine's preview image as the host's RGBA bitmap, subsampled by a whole number, on two threads.
#pragma once

#include <cstdint>

#include "bridge/formats.h"
#include "tarvek/image.h"

namespace tvk::bridge {

// Locked pixels of an RGBA 8888 bitmap: each pixel one little-endian word R | G << 8 | B << 16 | A << 24.
struct BitmapPixels {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes
};

// Every k-th pixel of every k-th row, k = source width / bitmap width (at least 1). Pixels outside the source stay as
// they are. The lower half of the rows is converted on a second thread.
void convertPreview(const tarvek_ImageData& source, FormatId format, const BitmapPixels& bitmap);

// One pixel, from luma and the two chroma bytes; black has alpha 0x40 so that the host can tell it from the picture.
uint32_t rgbaOf(int32_t y, int32_t cb, int32_t cr);
uint32_t rgbaOfRgb(int32_t red, int32_t green, int32_t blue);

}  // namespace tvk::bridge
