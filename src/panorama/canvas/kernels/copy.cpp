/*
 * Samples are copied as they are, except for luma that is shrunk by a mean of four points. Most
 * functions work plane by plane and hand each row to copyRow, which moves bytes for a step of 1
 * and otherwise picks every step-th unit. Regions of interleaved 4:2:2 go pixel by pixel instead,
 * since luma and shared chroma of a pair follow different rules. Much of the arithmetic settles
 * what happens to a chroma sample whose pair or block lies only partly in the area, and that
 * differs by family.
 */
#include "panorama/canvas/kernels/copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tvk {
namespace {

using Cell = tvk_Panorama4ImageCell;

template <int32_t kUnitBytes>
void decimateRow(uint8_t* dst, const uint8_t* src, int32_t byteCount, int32_t step) {
  // After the loop fewer than kUnitBytes bytes remain, and src already stands at the unit they
  // begin.
  for (; byteCount >= kUnitBytes; byteCount -= kUnitBytes, dst += kUnitBytes, src += step * kUnitBytes) {
    std::memcpy(dst, src, kUnitBytes);
  }
  std::copy_n(src, byteCount, dst);
}

// Takes every step-th unit; the last may be cut short. With a step of 1 the rows may overlap.
void copyRow(uint8_t* dst, const uint8_t* src, int32_t byteCount, int32_t unitBytes, int32_t step) {
  // A narrow area may hold no whole unit of a chroma plane, which gives a count of 0.
  if (byteCount <= 0) return;
  if (step == 1) {
    std::memmove(dst, src, byteCount);
    return;
  }
  constexpr std::array kDecimators = {decimateRow<1>, decimateRow<2>, decimateRow<3>, decimateRow<4>};
  kDecimators[unitBytes - 1](dst, src, byteCount, step);
}

tvk_Plane planeOf(const Cell& cell, int32_t index) { return {cell.planes[index], cell.strides[index]}; }

// The sets differ in what they make of a pair of which only the even pixel is asked for. A shared sample is copied
// wherever the pair's odd pixel lies in the area, so an area from an odd column takes the pair it starts in.
int32_t bytesToCopy(const PixelLayout& layout, const PlaneLayout& plane, const tvk_Rect& area, int32_t step) {
  if (layout.planeCount == 1) {
    // With a step of 1, a width of 3 gives 6 bytes, one and a half pairs; with other steps it
    // becomes 4 pixels, so that whole pairs are taken.
    const int32_t pixels =
        layout.family == Family::kYuv422Interleaved && step != 1 ? roundUpToEven(width(area)) : width(area);
    return (pixels * plane.unitBytes) >> plane.shiftX;
  }
  const int32_t firstByte = (area.left >> plane.shiftX) * plane.unitBytes;
  // For columns 2 to 5, end excluded, this gives 3 bytes of chroma, the last one being half a
  // pair, where the formula below gives 2.
  if (layout.family == Family::kYuv422Semiplanar) return ((area.right * plane.unitBytes) >> plane.shiftX) - firstByte;
  return (area.right >> plane.shiftX) * plane.unitBytes - firstByte;
}

// The units of a plane that drawing into the cell reaches.
tvk_Rect validUnits(const PixelLayout& layout, const PlaneLayout& plane, const Cell& cell) {
  const tvk_Rect& valid = cell.validRect;
  const int32_t right = plane.shiftX ? layout.chromaEnd(valid.right, cell.strides) : valid.right;
  // Left and top round up because a shared sample counts as valid with its pair's even column and
  // its block's upper row: valid columns from 3 on start at chroma unit 2.
  return {ceilDiv(valid.left, 1 << plane.shiftX), ceilDiv(valid.top, 1 << plane.shiftY),
          ceilDiv(right, 1 << plane.shiftX), ceilDiv(valid.bottom, 1 << plane.shiftY)};
}

void copyPlaneRegion(const PixelLayout& layout, int32_t index, tvk_Image& image, const tvk_Rect& area, const Cell& cell,
                     tvk_Point position, int32_t step) {
  const PlaneLayout& plane = layout.planes[index];
  const tvk_Rect readable = validUnits(layout, plane, cell);
  if (isEmpty(readable)) return;

  const int32_t left = area.left >> plane.shiftX;
  // An odd position may point at a sample that does not count as valid, so it moves on to the
  // first readable one.
  const int32_t sourceLeft = std::max(position.x >> plane.shiftX, readable.left);
  // The second limit counts the steps that stay readable: from unit 3 with a step of 3 and an end
  // of 10 there are three, at 3, 6 and 9.
  const int32_t count = std::min((area.right >> plane.shiftX) - left, ceilDiv(readable.right - sourceLeft, step));
  const int32_t top = area.top >> plane.shiftY;
  const int32_t sourceTop = std::max(position.y >> plane.shiftY, readable.top);
  const int32_t bottom =
      layout.family == Family::kYuv420Planar ? area.bottom >> plane.shiftY : ceilDiv(area.bottom, 1 << plane.shiftY);
  for (int32_t y = top; y < bottom; ++y) {
    // Rows beyond the last valid one repeat it.
    const int32_t sourceY = std::min(sourceTop + (y - top) * step, readable.bottom - 1);
    copyRow(image.planes[index].row(y) + left * plane.unitBytes,
            planeOf(cell, index).row(sourceY) + sourceLeft * plane.unitBytes, count * plane.unitBytes, plane.unitBytes,
            step);
  }
}

// Pairs are matched pair for pair, and each pixel takes the luma at its own place in the pair.
void copyInterleavedRegion(const PixelLayout& layout, tvk_Image& image, const tvk_Rect& area, const Cell& cell,
                           tvk_Point position, int32_t step) {
  const ImagePlanes planes(image);
  const auto targets = layout.views(planes.data, planes.pitches);
  const auto sources = layout.views(cell.planes, cell.strides);
  const int32_t targetChromaEnd = layout.chromaEnd(image.width, planes.pitches);
  const int32_t sourceChromaEnd = layout.chromaEnd(cell.validRect.right, cell.strides);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t sourceY = position.y + (y - area.top) * step;
    for (int32_t x = area.left; x < area.right; ++x) {
      // With position.x 5, area.left 2 and a step of 2, x = 5 lies in the area's second pair,
      // takes source pair 4 and so source column 9.
      const int32_t pair = (position.x >> 1) + ((x >> 1) - (area.left >> 1)) * step;
      const int32_t sourceX = std::min(2 * pair + (x & 1), cell.validRect.right - 1);
      // A pair's chroma is written once, with its even pixel, and only where both rows are sure to
      // have it.
      const bool withChroma = !(x & 1) && x < targetChromaEnd && sourceX < sourceChromaEnd;
      for (int32_t channel = 0; channel < (withChroma ? kColorChannelCount : 1); ++channel) {
        targets[channel].at(x, y) = sources[channel].at(sourceX, sourceY);
      }
    }
  }
}

// Each pixel is the mean of four that are spread evenly over its block.
void shrinkLumaSmoothly(tvk_Image& dst, const tvk_Image& src, int32_t factor) {
  // A factor of 8 samples rows and columns 0 and 4 of each block; the 2 added below rounds the
  // mean.
  const int32_t half = factor / 2;
  const int32_t columns = dst.width;
  for (int32_t y = 0; y < dst.height; ++y) {
    const uint8_t* upper = src.planes[0].row(y * factor);
    const uint8_t* lower = src.planes[0].row(y * factor + half);
    uint8_t* out = dst.planes[0].row(y);
    for (int32_t x = 0, left = 0; x < columns; ++x, left += factor) {
      out[x] = static_cast<uint8_t>((upper[left] + upper[left + half] + lower[left] + lower[left + half] + 2) >> 2);
    }
  }
}

void decimatePlane(const PixelLayout& layout, int32_t index, tvk_Image& dst, const tvk_Image& src, int32_t factor) {
  const PlaneLayout& plane = layout.planes[index];
  // An unpadded row may end inside a unit: a width of 5 asks for 6 bytes of paired chroma, a pitch
  // of 5 allows 5, and copyRow cuts the last pair short.
  const int32_t byteCount = std::min(
      {ceilDiv(dst.width, 1 << plane.shiftX) * plane.unitBytes, dst.planes[index].pitch, src.planes[index].pitch});
  // Planar chroma is taken at the lower of the two rows that share it.
  const int32_t rowInUnit = layout.family == Family::kYuv420Planar ? plane.shiftY : 0;
  for (int32_t y = 0; y < dst.height; y += 1 << plane.shiftY) {
    // With a factor of 2, planar chroma for y = 0 comes from pixel row 2, which is chroma row 1.
    // The limit matters for an odd height, whose last row has no lower partner.
    const int32_t sourceY = std::min(y + rowInUnit, dst.height - 1) * factor;
    copyRow(unitAt(dst.planes[index], plane, 0, y), unitAt(src.planes[index], plane, 0, sourceY), byteCount,
            plane.unitBytes, factor);
  }
}

}  // namespace

void copyCellToImage(const PixelLayout& layout, tvk_Image& image, const tvk_Rect& area, const Cell& cell,
                     int32_t step) {
  if (isEmpty(area)) return;
  for (int32_t index = 0; index < layout.planeCount; ++index) {
    const PlaneLayout& plane = layout.planes[index];
    const int32_t firstByte = (area.left >> plane.shiftX) * plane.unitBytes;
    const int32_t byteCount = std::min(bytesToCopy(layout, plane, area, step), image.planes[index].pitch - firstByte);
    const int32_t top = area.top >> plane.shiftY;
    const int32_t lastSourceRow = (height(area) - 1) >> plane.shiftY;
    // From an odd row on, the area may touch one more chroma row than it has of the cell; planar chroma fills that too.
    const int32_t lastRow =
        layout.family == Family::kYuv420Planar ? ((area.bottom - 1) >> plane.shiftY) - top : lastSourceRow;
    for (int32_t row = 0; row <= lastRow; ++row) {
      copyRow(image.planes[index].row(top + row) + firstByte,
              planeOf(cell, index).row(std::min(row, lastSourceRow) * step), byteCount, plane.unitBytes, step);
    }
  }
}

tvk_Result copyCellRegionToImage(const PixelLayout& layout, tvk_Image& image, const tvk_Rect& area, const Cell& cell,
                                 tvk_Point position, int32_t stepQ15) {
  // The remainder is tested first, so a negative step that is no whole number counts as
  // unsupported, and zero or a negative whole one as a bad argument.
  if (stepQ15 % kQ15One != 0) return TVK_UNSUPPORTED;
  if (stepQ15 <= 0) return TVK_BAD_ARGUMENT;
  if (isEmpty(area)) return TVK_OK;

  const int32_t step = stepQ15 / kQ15One;
  if (layout.family == Family::kYuv422Interleaved) {
    copyInterleavedRegion(layout, image, area, cell, position, step);
  } else {
    for (int32_t index = 0; index < layout.planeCount; ++index) {
      copyPlaneRegion(layout, index, image, area, cell, position, step);
    }
  }
  return TVK_OK;
}

tvk_Result shrinkImage(const PixelLayout& layout, tvk_Image& dst, const tvk_Image& src, int32_t factor) {
  if (factor < 1) return TVK_BAD_ARGUMENT;
  for (int32_t index = 0; index < layout.planeCount; ++index) {
    if (index == 0 && factor > 1 && layout.family == Family::kYuv420Semiplanar) {
      shrinkLumaSmoothly(dst, src, factor);
    } else {
      decimatePlane(layout, index, dst, src, factor);
    }
  }
  return TVK_OK;
}

void shiftImage(const PixelLayout& layout, tvk_Image& image, int32_t dx, int32_t dy) {
  // Widened first, as the absolute value of the smallest int32_t does not fit in 32 bits. A shift
  // by the full size or more leaves the image as it was.
  if (std::abs(int64_t{dx}) >= image.width || std::abs(int64_t{dy}) >= image.height) return;
  const PlaneLayout& plane = layout.planes[0];
  const int32_t left = std::max(-dx, 0);
  const int32_t byteCount = (image.width - std::abs(dx)) * plane.unitBytes;
  for (int32_t moved = 0; moved < image.height - std::abs(dy); ++moved) {
    // Each row has to be read before it is overwritten: a positive dy copies from below and starts
    // at the top, a negative one starts at the bottom. Overlap within a row is left to memmove,
    // and the strip that is vacated keeps its old pixels.
    const int32_t y = dy >= 0 ? moved : image.height - 1 - moved;
    std::memmove(unitAt(image.planes[0], plane, left, y), unitAt(image.planes[0], plane, left + dx, y + dy), byteCount);
  }
}

}  // namespace tvk
