/*
 * Each format becomes a small table of unit sizes, shifts and offsets, from which byteOf and the
 * views find a sample without knowing the format. layoutOf picks a builder by family and passes
 * the format on where the byte order varies. The functions after it derive cell sizes, channel
 * counts and the reach of the chroma from such a table.
 */
#include "panorama/canvas/kernels/pixel_layout.h"

#include "foundation/image/channels.h"

namespace tvk {
namespace {

constexpr PlaneLayout kLumaPlane = {1, 0, 0};
constexpr ChannelLayout kLumaChannel = {0, 0, 2, 1};

constexpr ChannelLayout packedChannel(int32_t pixelBytes, int32_t offset) {
  // In three-byte pixels, channel 1 of pixel 5 lies at 1 + 2 * 6 + 3 = 16, the same as 5 * 3 + 1.
  return {0, offset, 2 * pixelBytes, pixelBytes};
}

constexpr PixelLayout threeByteLayout() {
  constexpr int32_t kBytes = 3;
  return {Family::kYuv444Interleaved,
          1,
          {PlaneLayout{kBytes, 0, 0}},
          {packedChannel(kBytes, 0), packedChannel(kBytes, 1), packedChannel(kBytes, 2)}};
}

PixelLayout fourByteLayout(int32_t format) {
  constexpr int32_t kBytes = 4;
  int32_t blue = 0, green = 1, red = 2, alpha = 3;
  tvk_ImageUint8888_getUint8888Index(&blue, &green, &red, &alpha, format);
  return {Family::kUint8888,
          1,
          {PlaneLayout{kBytes, 0, 0}},
          {packedChannel(kBytes, blue), packedChannel(kBytes, green), packedChannel(kBytes, red)},
          packedChannel(kBytes, alpha)};
}

PixelLayout interleavedPairLayout(int32_t format) {
  constexpr int32_t kBytes = 4;
  int32_t evenLuma = 0, u = 1, oddLuma = 2, v = 3;
  tvk_ImageYuv422Interleaved_getYuvIndex(&evenLuma, &oddLuma, &u, &v, format);
  // The distance between the two lumas lets byteOf find both from one entry; a distance of 0 marks
  // a chroma sample as shared.
  return {Family::kYuv422Interleaved,
          1,
          {PlaneLayout{kBytes, 1, 0}},
          {{{0, evenLuma, kBytes, oddLuma - evenLuma}, {0, u, kBytes, 0}, {0, v, kBytes, 0}}}};
}

constexpr PixelLayout semiplanarLayout(Family family, int32_t shiftY) {
  // The second and third channel follow the order of the bytes, whichever of U and V comes first.
  return {family, 2, {kLumaPlane, {2, 1, shiftY}}, {kLumaChannel, {1, 0, 2, 0}, {1, 1, 2, 0}}};
}

constexpr PixelLayout planarLayout(Family family, int32_t shiftY) {
  return {family, 3, {kLumaPlane, {1, 1, shiftY}, {1, 1, shiftY}}, {kLumaChannel, {1, 0, 1, 0}, {2, 0, 1, 0}}};
}

}  // namespace

PixelLayout layoutOf(Family family, int32_t format) {
  switch (family) {
    case Family::kUint8888: return fourByteLayout(format);
    case Family::kYuv422Interleaved: return interleavedPairLayout(format);
    case Family::kYuv422Planar: return planarLayout(family, 0);
    case Family::kYuv420Planar: return planarLayout(family, 1);
    case Family::kYuv422Semiplanar: return semiplanarLayout(family, 0);
    case Family::kYuv420Semiplanar: return semiplanarLayout(family, 1);
    default: return threeByteLayout();
  }
}

int32_t PixelLayout::chromaEnd(int32_t end, const int32_t pitches[3]) const {
  if (!sharesChromaInRows()) return end;
  const int32_t plane = channels[1].plane;
  // Five interleaved pixels with a pitch of 10 end in half a pair, so only 4 columns count as
  // having chroma; a pitch of 12 gives all 5.
  const bool rowsEndInWholePairs = planeCount == 3 ? std::min(pitches[1], pitches[2]) >= ceilDiv(pitches[0], 2)
                                                   : pitches[plane] % planes[plane].unitBytes == 0;
  return rowsEndInWholePairs ? end : end & ~1;
}

void describePlanes(const PixelLayout& layout, int32_t& unit, int32_t channelCounts[3]) {
  unit = 1;
  std::fill_n(channelCounts, layout.planeCount, 0);
  // This gives 1 and 2 for semiplanar formats, and 3 for an interleaved pair, whose second luma is
  // no channel of its own.
  for (const ChannelLayout& channel : layout.channels) ++channelCounts[channel.plane];
  channelCounts[0] += layout.hasAlpha();
}

void layOutCell(const PixelLayout& layout, int32_t cellSize, int32_t& blockBytes, int32_t planeBytes[3],
                int32_t strides[3]) {
  blockBytes = 0;
  // This runs over all three planes, so that those a format lacks get sizes of 0 from their zero
  // unitBytes.
  for (size_t index = 0; index < layout.planes.size(); ++index) {
    const PlaneLayout& plane = layout.planes[index];
    strides[index] = ceilDiv(cellSize, 1 << plane.shiftX) * plane.unitBytes;
    planeBytes[index] = ceilDiv(cellSize, 1 << plane.shiftY) * strides[index];
    blockBytes += planeBytes[index];
  }
  // A 4:2:0 cell reserves room for full-size chroma.
  if (layout.sharesChromaInColumns()) blockBytes = kColorChannelCount * planeBytes[0];
}

}  // namespace tvk
