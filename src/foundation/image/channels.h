// Where each channel lies in a pixel of a packed format, and which colour each site of a Bayer mosaic has.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

namespace tvk {

// Byte positions in a pixel.
struct RgbOrder {
  int32_t red = 0;
  int32_t green = 1;
  int32_t blue = 2;
  int32_t alpha = 3;  // 32-bit formats only
};

// Byte positions in a 4:4:4 pixel, or in the four bytes of a 4:2:2 pixel pair.
struct YuvOrder {
  int32_t y;
  int32_t secondY;  // 4:2:2 only
  int32_t u;
  int32_t v;
};

// The position of a channel's letter in a name that spells the byte order; the name's length if there is none.
constexpr int32_t positionOf(char letter, const char* spelling, int32_t from = 0) {
  while (spelling[from] != letter && spelling[from] != '\0') ++from;
  return from;
}

// For the 24-bit and 32-bit RGB formats. Any other code is taken for BGRA8888.
constexpr RgbOrder rgbOrderOf(int32_t format) {
  const Family family = familyOf(format);
  const char* name = kFormatNames[family == Family::kRgb888 || family == Family::kUint8888 ? format : kBgra8888];
  return {positionOf('R', name), positionOf('G', name), positionOf('B', name), positionOf('A', name)};
}

// For the interleaved YUV formats only.
constexpr YuvOrder yuvOrderOf(int32_t format) {
  const char* spelling = kFormatNames[format] + positionOf('_', kFormatNames[format]) + 1;
  const int32_t y = positionOf('Y', spelling);
  return {y, positionOf('Y', spelling, y + 1), positionOf('U', spelling), positionOf('V', spelling)};
}

// The 2 x 2 cell that a mosaic repeats. Blue lies diagonally across from red.
struct BayerCell {
  int32_t redX;
  int32_t redY;

  constexpr bool isRedRow(int32_t y) const { return (y & 1) == redY; }
  constexpr bool isGreen(int32_t x, int32_t y) const { return (x ^ y ^ redX ^ redY) & 1; }
};

// For the Bayer formats only; each family lists its layouts as RGGB, GRBG, GBRG, BGGR.
constexpr BayerCell bayerCellOf(int32_t format) {
  const int32_t layout = format - kBayer8Rggb;
  return {layout & 1, layout >> 1 & 1};
}

// The significant bits in a sample of an unpacked Bayer format.
constexpr int32_t bayerDepthOf(int32_t format) {
  const Family family = familyOf(format);
  return family == Family::kBayer10Unpacked ? 10 : family == Family::kBayer12Unpacked ? 12 : 16;
}

}  // namespace tvk

extern "C" {

// TVK_UNSUPPORTED, and three zeros, unless the image is RGB888 or BGR888.
tvk_Result tvk_ImageRgb888_getRgbIndex(const tvk_Image* image, int32_t* red, int32_t* green, int32_t* blue);

// For a format of another family these return TVK_UNSUPPORTED and leave the outputs alone.
tvk_Result tvk_ImageUint8888_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                              int32_t format);
tvk_Result tvk_ImageYuv422Interleaved_getYuvIndex(int32_t* firstY, int32_t* secondY, int32_t* u, int32_t* v,
                                                  int32_t format);
tvk_Result tvk_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, int32_t format);
}
