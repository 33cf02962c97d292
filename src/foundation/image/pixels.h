// Single pixels: the colour transforms, and a reader and writer for each packed layout.
#pragma once

#include <cstdint>

#include "foundation/image/channels.h"
#include "foundation/math/numeric.h"

namespace tvk::pixel {

inline constexpr uint8_t kOpaque = 255;
inline constexpr uint8_t kNeutralChroma = 128;

struct Rgb {
  uint8_t red, green, blue;
};

struct Chroma {
  uint8_t u, v;
};

// Full-range BT.601 with Q15 coefficients, rounded down. Towards YUV no result can leave a byte.
constexpr uint8_t lumaOf(Rgb colour) {
  return (9798 * colour.red + 19235 * colour.green + 3735 * colour.blue) >> kQ15Shift;
}

// What two pixels share; for one pixel, give it twice.
constexpr Chroma chromaOf(Rgb first, Rgb second) {
  const int32_t red = first.red + second.red, green = first.green + second.green, blue = first.blue + second.blue;
  const int32_t u = (-5538 * red - 10846 * green + 16384 * blue) >> (kQ15Shift + 1);
  const int32_t v = (16384 * red - 13730 * green - 2654 * blue) >> (kQ15Shift + 1);
  return {static_cast<uint8_t>(u + kNeutralChroma), static_cast<uint8_t>(v + kNeutralChroma)};
}

constexpr Rgb rgbOf(uint8_t luma, Chroma chroma) {
  const int32_t u = chroma.u - kNeutralChroma, v = chroma.v - kNeutralChroma;
  return {clampToByte(luma + (45941 * v >> kQ15Shift)), clampToByte(luma - ((11272 * u + 23396 * v) >> kQ15Shift)),
          clampToByte(luma + (58065 * u >> kQ15Shift))};
}

// Little-endian, at any alignment.
constexpr uint16_t readWord(const uint8_t* row, int32_t x) { return row[2 * x] | row[2 * x + 1] << 8; }

constexpr void writeWord(uint8_t* row, int32_t x, uint16_t word) {
  row[2 * x] = static_cast<uint8_t>(word);
  row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
}

template <int kBytes>
struct ByteChannels {
  RgbOrder order;

  constexpr Rgb read(const uint8_t* row, int32_t x) const {
    const uint8_t* bytes = row + x * kBytes;
    return {bytes[order.red], bytes[order.green], bytes[order.blue]};
  }

  constexpr void write(uint8_t* row, int32_t x, Rgb colour) const {
    uint8_t* bytes = row + x * kBytes;
    bytes[order.red] = colour.red;
    bytes[order.green] = colour.green;
    bytes[order.blue] = colour.blue;
    if constexpr (kBytes == 4) bytes[order.alpha] = kOpaque;
  }
};

// Red, green, blue unless an order is given.
using Rgb888 = ByteChannels<3>;
using Uint8888 = ByteChannels<4>;

// The order that the image's own code names, RGB888 or BGR888.
inline Rgb888 rgb888Of(const tvk_Image& image) {
  RgbOrder order;
  tvk_ImageRgb888_getRgbIndex(&image, &order.red, &order.green, &order.blue);
  return {order};
}

constexpr Uint8888 uint8888Of(const tvk_Image& image) {
  return {rgbOrderOf(familyOf(image.format) == Family::kUint8888 ? image.format : kBgra8888)};
}

// Reading leaves the low bits of each channel 0.
struct Rgb565 {
  static constexpr Rgb read(const uint8_t* row, int32_t x) {
    const uint16_t word = readWord(row, x);
    return {static_cast<uint8_t>(word >> 11 << 3), static_cast<uint8_t>(word >> 5 << 2),
            static_cast<uint8_t>(word << 3)};
  }

  static constexpr void write(uint8_t* row, int32_t x, Rgb colour) {
    writeWord(row, x, colour.red >> 3 << 11 | colour.green >> 2 << 5 | colour.blue >> 3);
  }
};

struct Yuv444 {
  YuvOrder order;

  constexpr Rgb read(const uint8_t* row, int32_t x) const {
    const uint8_t* bytes = row + 3 * x;
    return rgbOf(bytes[order.y], {bytes[order.u], bytes[order.v]});
  }

  constexpr void write(uint8_t* row, int32_t x, Rgb colour) const {
    const Chroma chroma = chromaOf(colour, colour);
    uint8_t* bytes = row + 3 * x;
    bytes[order.y] = lumaOf(colour);
    bytes[order.u] = chroma.u;
    bytes[order.v] = chroma.v;
  }
};

// An unpadded row of odd width ends one byte short of its last pair.
struct Yuv422 {
  static constexpr int32_t kPairBytes = 4;

  YuvOrder order;
  int32_t pitch;

  constexpr uint8_t luma(const uint8_t* row, int32_t x) const {
    return row[(x >> 1) * kPairBytes + (x & 1 ? order.secondY : order.y)];
  }

  // A chroma byte that the row has no room for is borrowed from the pair before.
  constexpr Rgb read(const uint8_t* row, int32_t x) const {
    const auto chroma = [&](int32_t position) {
      const int32_t offset = (x >> 1) * kPairBytes + position;
      return offset < pitch ? row[offset] : offset >= kPairBytes ? row[offset - kPairBytes] : kNeutralChroma;
    };
    return rgbOf(luma(row, x), {chroma(order.u), chroma(order.v)});
  }

  constexpr void writePair(uint8_t* pair, Rgb first, Rgb second) const {
    const Chroma chroma = chromaOf(first, second);
    pair[order.y] = lumaOf(first);
    pair[order.secondY] = lumaOf(second);
    pair[order.u] = chroma.u;
    pair[order.v] = chroma.v;
  }
};

inline Yuv422 yuv422Of(const tvk_Image& image) { return {yuvOrderOf(image.format), image.planes[0].pitch}; }

}  // namespace tvk::pixel
