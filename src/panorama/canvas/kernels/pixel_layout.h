// Where the samples of a pixel format lie, as run-time numbers, so that one kernel serves all byte orders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "panorama/canvas/cell.h"

namespace tvk {

// Drawn luma stays at this level or above in some formats, which tells it from the black of a cleared cell.
inline constexpr int32_t kDrawnLumaFloor = 7;

using ChannelValues = std::array<uint8_t, kColorChannelCount>;

// A plane is a grid of units: a pixel, a chroma sample or pair, or an interleaved pair of pixels.
struct PlaneLayout {
  int32_t unitBytes;
  int32_t shiftX;  // from pixels to units
  int32_t shiftY;
};

struct ChannelLayout {
  int32_t plane;
  int32_t offset;     // of pixel 0 in its row
  int32_t pairBytes;  // from one pair of pixels to the next
  int32_t oddBytes;   // from the even pixel of a pair to the odd one; 0 if they share the sample

  constexpr ptrdiff_t byteOf(int32_t x) const { return offset + ptrdiff_t{x >> 1} * pairBytes + (x & 1) * oddBytes; }
};

// One channel of a picture, addressed by pixel.
template <typename Byte>
struct ChannelView {
  Byte* data;
  int32_t pitch;
  int32_t shiftY;
  ChannelLayout layout;

  Byte* row(int32_t y) const { return data + ptrdiff_t{y >> shiftY} * pitch; }
  Byte& at(int32_t x, int32_t y) const { return row(y)[layout.byteOf(x)]; }
};

template <typename Byte>
using ChannelViews = std::array<ChannelView<Byte>, kColorChannelCount>;

struct PixelLayout {
  Family family;
  int32_t planeCount;
  std::array<PlaneLayout, 3> planes;
  // Blue, green and red of 32-bit pixels; Y, U and V of interleaved 4:2:2; otherwise in the order of the bytes.
  std::array<ChannelLayout, kColorChannelCount> channels;
  ChannelLayout alpha;  // of 32-bit pixels

  constexpr bool hasAlpha() const { return family == Family::kUint8888; }
  constexpr bool sharesChromaInRows() const { return channels[1].oddBytes == 0; }
  constexpr bool sharesChromaInColumns() const { return planes[channels[1].plane].shiftY != 0; }

  template <typename Byte>
  ChannelView<Byte> view(const ChannelLayout& channel, Byte* const data[3], const int32_t pitches[3]) const {
    return {data[channel.plane], pitches[channel.plane], planes[channel.plane].shiftY, channel};
  }
  template <typename Byte>
  ChannelViews<Byte> views(Byte* const data[3], const int32_t pitches[3]) const {
    return {view(channels[0], data, pitches), view(channels[1], data, pitches), view(channels[2], data, pitches)};
  }

  // Of the columns up to `end`, those that are sure to have chroma. In an unpadded image of odd width the last one has
  // none, and its pitches give such an image away.
  int32_t chromaEnd(int32_t end, const int32_t pitches[3]) const;
};

// The three-byte formats all count as Family::kYuv444Interleaved. `format` only chooses among the family's byte orders.
PixelLayout layoutOf(Family family, int32_t format = kNoFormat);

// The planes of an image in the shape in which cells and requests hold theirs.
struct ImagePlanes {
  explicit ImagePlanes(const tvk_Image& image)
      : data{image.planes[0].data, image.planes[1].data, image.planes[2].data},
        pitches{image.planes[0].pitch, image.planes[1].pitch, image.planes[2].pitch} {}

  uint8_t* data[3];
  int32_t pitches[3];
};

// The unit of one plane that covers a pixel.
inline uint8_t* unitAt(const tvk_Plane& plane, const PlaneLayout& layout, int32_t x, int32_t y) {
  return plane.row(y >> layout.shiftY) + ptrdiff_t{x >> layout.shiftX} * layout.unitBytes;
}

void describePlanes(const PixelLayout& layout, int32_t& unit, int32_t channelCounts[3]);
void layOutCell(const PixelLayout& layout, int32_t cellSize, int32_t& blockBytes, int32_t planeBytes[3],
                int32_t strides[3]);

}  // namespace tvk
