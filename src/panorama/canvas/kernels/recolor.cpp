/*
 * Changes the levels of an image in place, by one fixed offset for a channel or by offsets
 * interpolated from three coarse maps. The fixed offsets are in luma and chroma, so a layout with
 * alpha takes its pixels through YUV and back, while other layouts have them added straight to
 * their samples. The map path works on three interleaved bytes a pixel, with one map for each
 * byte.
 */
#include "panorama/canvas/kernels/recolor.h"

#include <algorithm>

#include "foundation/image/pixels.h"

namespace tvk {
namespace {

// Map values keep this many of their 15 fractional bits while they are interpolated.
constexpr int32_t kMapFractionBits = 5;

// An offset of 255 already takes any level to the end of the range, and the inner clamp keeps the
// sum from overflowing: level 200 with an offset of 1000 gives 455, then 255.
uint8_t shifted(int32_t level, int32_t offset) { return clampToByte(level + std::clamp(offset, -255, 255)); }

void addOffsetThroughYuv(const ChannelViews<uint8_t>& channels, const tvk_Image& image, const int32_t offsets[]) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t& blue = channels[0].at(x, y);
      uint8_t& green = channels[1].at(x, y);
      uint8_t& red = channels[2].at(x, y);
      const pixel::Rgb before = {red, green, blue};
      const auto [u, v] = pixel::chromaOf(before, before);
      const pixel::Rgb after =
          pixel::rgbOf(shifted(pixel::lumaOf(before), offsets[0]), {shifted(u, offsets[1]), shifted(v, offsets[2])});
      red = after.red;
      green = after.green;
      blue = after.blue;
    }
  }
}

// Columns and rows advance by the extent of a sample, so that one shared by several pixels gets
// the offset only once.
void addOffset(const ChannelView<uint8_t> channel, int32_t columns, int32_t rows, int32_t offset, uint8_t floor) {
  const int32_t columnsPerSample = channel.layout.oddBytes == 0 ? 2 : 1;
  for (int32_t y = 0; y < rows; y += 1 << channel.shiftY) {
    for (int32_t x = 0; x < columns; x += columnsPerSample) {
      uint8_t& sample = channel.at(x, y);
      sample = std::max(shifted(sample, offset), floor);
    }
  }
}

// Where a pixel falls in a map along one direction. There is no interpolation from the last two samples.
struct MapTaps {
  // A map of 4 samples over 8 pixels has a step of half a sample: pixel 3 lies at 1.5 and blends
  // samples 1 and 2, while pixel 5 lies at 2.5 and takes sample 2 alone.
  MapTaps(int32_t pixel, int64_t step, int32_t mapSize) {
    const int64_t position = pixel * step;
    first = static_cast<int32_t>(std::min<int64_t>(position >> kQ15Shift, mapSize - 1));
    second = first < mapSize - 2 ? first + 1 : first;
    fraction = static_cast<int32_t>(position & (kQ15One - 1));
  }

  int32_t interpolate(int32_t from, int32_t to) const {
    return from + static_cast<int32_t>((int64_t{to - from} * fraction) >> kQ15Shift);
  }

  int32_t first;
  int32_t second;
  int32_t fraction;
};

}  // namespace

void addColorOffset(const PixelLayout& layout, tvk_Image& image, const int32_t offsets[kColorChannelCount]) {
  const ImagePlanes planes(image);
  const auto channels = layout.views(planes.data, planes.pitches);
  if (layout.hasAlpha()) return addOffsetThroughYuv(channels, image, offsets);

  addOffset(channels[0], image.width, image.height, offsets[0], kDrawnLumaFloor);
  for (int32_t channel = 1; channel < kColorChannelCount; ++channel) {
    addOffset(channels[channel], layout.chromaEnd(image.width, planes.pitches), image.height, offsets[channel], 0);
  }
}

void applyColorCorrectMap(tvk_Image& image, const tvk_Image maps[kColorChannelCount]) {
  const int32_t mapWidth = maps[0].width;
  const int32_t mapHeight = maps[0].height;
  const int32_t columns = image.width;
  // Zero columns would divide by zero below, and an empty map would give a sample index of -1.
  if (columns <= 0 || mapWidth <= 0 || mapHeight <= 0) return;

  // The step from the widths serves both directions, so image rows beyond the map's height repeat
  // its last row.
  const int64_t step = (int64_t{mapWidth} << kQ15Shift) / columns;
  for (int32_t y = 0; y < image.height; ++y) {
    const MapTaps down(y, step, mapHeight);
    for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
      const int32_t* upper = maps[channel].planes[0].row<int32_t>(down.first);
      const int32_t* lower = maps[channel].planes[0].row<int32_t>(down.second);
      uint8_t* samples = image.planes[0].row(y) + channel;
      for (int32_t x = 0; x < columns; ++x) {
        const MapTaps across(x, step, mapWidth);
        const auto alongRow = [&across](const int32_t* row) {
          constexpr int32_t kDroppedBits = kQ15Shift - kMapFractionBits;
          return across.interpolate(row[across.first] >> kDroppedBits, row[across.second] >> kDroppedBits);
        };
        uint8_t& sample = samples[x * kColorChannelCount];
        // The shift rounds down: an interpolated -48 stands for -1.5 levels and takes 2 off the
        // sample.
        sample = clampToByte(sample + (down.interpolate(alongRow(upper), alongRow(lower)) >> kMapFractionBits));
      }
    }
  }
}

}  // namespace tvk
