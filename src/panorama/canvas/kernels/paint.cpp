/*
 * Cells are cleared and lines drawn through the numbers of the layout, so byte orders need no code
 * of their own. clearCell builds the bytes of one black unit for each plane and repeats them over
 * the units of the valid rectangle. drawLine walks along the longer direction with an integer
 * error term and clips pixel by pixel, so both ends may lie outside the image.
 */
#include "panorama/canvas/kernels/paint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/image/pixels.h"

namespace tvk {
namespace {

using UnitBytes = std::array<uint8_t, 4>;

constexpr ChannelValues kRgbBlack = {0, 0, 0};
constexpr ChannelValues kYuvBlack = {0, pixel::kNeutralChroma, pixel::kNeutralChroma};

// For a colour whose first channel is 0, as the second luma of an interleaved pair then is.
UnitBytes blackUnit(const PixelLayout& layout, int32_t plane, const ChannelValues& black) {
  // Bytes that no channel names stay 0, among them the odd luma of an interleaved pair, as
  // channels[0] gives only the even one's offset.
  UnitBytes unit = {};
  for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
    if (layout.channels[channel].plane == plane) unit[layout.channels[channel].offset] = black[channel];
  }
  if (layout.hasAlpha()) unit[layout.alpha.offset] = pixel::kOpaque;
  return unit;
}

void fillUnits(const tvk_Plane& plane, const tvk_Rect& units, const UnitBytes& unit, int32_t unitBytes) {
  if (isEmpty(units)) return;
  const int32_t byteCount = width(units) * unitBytes;
  // A unit of equal bytes, such as luma or a neutral chroma pair, can go through memset.
  const bool uniform = std::count(unit.begin(), unit.begin() + unitBytes, unit[0]) == unitBytes;
  for (int32_t y = units.top; y < units.bottom; ++y) {
    uint8_t* row = plane.row(y) + units.left * unitBytes;
    if (uniform) {
      std::memset(row, unit[0], byteCount);
    } else {
      for (int32_t byte = 0; byte < byteCount; byte += unitBytes) std::copy_n(unit.data(), unitBytes, row + byte);
    }
  }
}

// One direction of a line.
struct LineAxis {
  // The difference is taken in 64 bits because two int32_t ends can lie further apart than 32 bits
  // hold.
  LineAxis(int32_t from, int32_t to) : position(from), sign(to < from ? -1 : 1), length(std::abs(int64_t{to} - from)) {}

  int32_t position;
  int32_t sign;
  int64_t length;
};

}  // namespace

void clearCell(const PixelLayout& layout, tvk_Panorama4ImageCell& cell, int32_t format) {
  const bool threeBytes = layout.family == Family::kYuv444Interleaved;
  const bool rgb = layout.hasAlpha() || (threeBytes && familyOf(format) == Family::kRgb888);
  if (threeBytes && !rgb && format != kYuv444Yuv) return;

  const tvk_Rect& valid = cell.validRect;
  for (int32_t index = 0; index < layout.planeCount; ++index) {
    const PlaneLayout& plane = layout.planes[index];
    // Valid columns 3 to 7, end excluded, clear chroma unit 2 alone: columns 4 and 5 are a whole
    // pair, while 3 and 6 are halves.
    const tvk_Rect units = {ceilDiv(valid.left, 1 << plane.shiftX), ceilDiv(valid.top, 1 << plane.shiftY),
                            valid.right >> plane.shiftX, ceilDiv(valid.bottom, 1 << plane.shiftY)};
    fillUnits({cell.planes[index], cell.strides[index]}, units, blackUnit(layout, index, rgb ? kRgbBlack : kYuvBlack),
              plane.unitBytes);
  }
}

void drawLine(const PixelLayout& layout, tvk_Image& image, tvk_Point from, tvk_Point to, const ChannelValues& color) {
  const ImagePlanes planes(image);
  const auto channels = layout.views(planes.data, planes.pitches);
  const int32_t chromaEnd = layout.chromaEnd(image.width, planes.pitches);
  const auto plot = [&](int32_t x, int32_t y) {
    if (!contains(boundsOf(image), x, y)) return;
    for (int32_t channel = 0; channel < (x < chromaEnd ? kColorChannelCount : 1); ++channel) {
      channels[channel].at(x, y) = color[channel];
    }
    if (layout.hasAlpha()) layout.view(layout.alpha, planes.data, planes.pitches).at(x, y) = pixel::kOpaque;
  };

  LineAxis across(from.x, to.x), down(from.y, to.y);
  LineAxis& major = across.length > down.length ? across : down;
  LineAxis& minor = across.length > down.length ? down : across;
  int64_t error = 0;
  // From (0, 0) to (4, 2) this plots (0, 0), (1, 0), (2, 1) and (3, 1). The end point is left out,
  // so joined lines do not plot the joint twice, and a line of no length draws nothing.
  for (int64_t plotted = 0; plotted < major.length; ++plotted, major.position += major.sign) {
    error += minor.length;
    if (error > major.length) {
      error -= major.length;
      minor.position += minor.sign;
    }
    plot(across.position, down.position);
  }
}

}  // namespace tvk
