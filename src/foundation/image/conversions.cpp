/*
 * Converts packed RGB and interleaved YUV images pixel by pixel, through readers that yield a
 * colour and writers that store it. The exported functions choose a reader, a target layout and a
 * rectangle, then hand over to one of a few templates or helpers: repack for one plane of whole
 * pixels, toYuvPlanes for separate luma and chroma, toYuv422Interleaved for pixel pairs, and
 * resizeYuv444 for scaling to RGB. The destination's planes must be in place beforehand, as
 * nothing here allocates them.
 */
#include "foundation/image/conversions.h"

#include <cstring>

#include "foundation/image/pixels.h"

using namespace tvk;
using namespace tvk::pixel;

namespace {

template <typename Writer, typename Reader>
tvk_Result repack(tvk_Image& dst, Writer writer, const tvk_Image& src, Reader reader, tvk_Rect rect) {
  // Source and destination use the same coordinates and nothing is clipped here, so the rectangle
  // must lie within both images. Callers that pass the source's bounds need a destination at least
  // that large.
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* in = src.planes[0].row(y);
    uint8_t* out = dst.planes[0].row(y);
    for (int32_t x = rect.left; x < rect.right; ++x) writer.write(out, x, reader.read(in, x));
  }
  return TVK_OK;
}

template <typename Reader>
tvk_Result toUint8888(tvk_Image& dst, const tvk_Image& src, Reader reader, tvk_Rect rect) {
  if (familyOf(dst.format) != Family::kUint8888) return TVK_UNSUPPORTED;
  return repack(dst, uint8888Of(dst), src, reader, rect);
}

template <typename Reader>
tvk_Result toYuv444Interleaved(tvk_Image& dst, const tvk_Image& src, Reader reader) {
  if (familyOf(dst.format) != Family::kYuv444Interleaved) return TVK_UNSUPPORTED;
  return repack(dst, Yuv444{yuvOrderOf(dst.format)}, src, reader, boundsOf(src));
}

// One row of the U or the V samples of a planar or semi-planar image.
struct ChromaRow {
  uint8_t* row;
  int32_t pitch;
  int32_t first;
  int32_t step;

  // An unpadded row of odd width has no place for its last sample.
  void write(int32_t index, uint8_t value) const {
    // In a semi-planar row U and V alternate. At width 5 and pitch 5 with U first, index 2 puts U
    // at offset 4 and V at 5, so that V sample is dropped.
    const int32_t offset = first + index * step;
    if (offset < pitch) row[offset] = value;
  }
};

enum Component { kU, kV };

ChromaRow chromaRow(const tvk_Image& image, int32_t format, Component component, int32_t y) {
  const FormatTraits traits = traitsOf(format);
  const tvk_Plane& plane = image.planes[traits.isPlanar() ? 1 + component : 1];
  uint8_t* row = plane.row(y >> traits.chromaShiftY);
  if (traits.isPlanar()) return {row, plane.pitch, 0, 1};
  // The component's value is also its byte offset in a pair. For V-first formats the subtraction
  // swaps the two: U goes to byte 1 and V to byte 0.
  return {row, plane.pitch, isVFirst(format) ? kV - component : component, 2};
}

// The rectangle starts on the format's chroma grid.
template <typename Reader>
tvk_Result toYuvPlanes(tvk_Image& dst, int32_t format, const tvk_Image& src, Reader reader, tvk_Rect rect) {
  const FormatTraits traits = traitsOf(format);
  const int32_t shift = traits.chromaShiftX;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* in = src.planes[0].row(y);
    uint8_t* luma = dst.planes[0].row(y);
    for (int32_t x = rect.left; x < rect.right; ++x) luma[x] = lumaOf(reader.read(in, x));
    // The shift is 0 or 1, so it doubles as a mask. With 4:2:0, odd rows add luma only and chroma
    // comes from the even row alone; otherwise no row is skipped.
    if (y & traits.chromaShiftY) continue;

    const ChromaRow u = chromaRow(dst, format, kU, y);
    const ChromaRow v = chromaRow(dst, format, kV, y);
    for (int32_t x = rect.left; x < rect.right; x += 1 << shift) {
      // With a shift of 0 both reads give the same pixel. With a shift of 1 a pixel and its right
      // neighbour share a sample, and a last pixel without a neighbour is paired with itself: at
      // right = 5, x = 4 reads pixel 4 twice.
      const Chroma chroma = chromaOf(reader.read(in, x), reader.read(in, std::min(x + shift, rect.right - 1)));
      u.write(x >> shift, chroma.u);
      v.write(x >> shift, chroma.v);
    }
  }
  return TVK_OK;
}

// The pixels of a caller's rectangle that both images hold.
tvk_Rect sharedPart(const tvk_Rect& rect, const tvk_Image& dst, const tvk_Image& src) {
  return intersection(rect, intersection(boundsOf(dst), boundsOf(src)));
}

// Clips the caller's rectangle to the images, then widens it to whole chroma pairs; the caller sees the result.
tvk_Rect snapToPairs(tvk_Rect& rect, const tvk_Image& image, const tvk_Image& src) {
  rect = sharedPart(rect, image, src);
  // Both ends move down to an even column, except a right end on the destination's edge, which
  // stays. In images 9 wide, 3..7 becomes 2..6, while 3..9 becomes 2..9.
  rect.left &= ~1;
  if (rect.right != image.width) rect.right &= ~1;
  return rect;
}

// How the rows of a source of odd width end in interleaved 4:2:2.
enum class OddWidth { kDoubleLastPixel, kRepeatLastPair };

// Writes `size` bytes; a pair is cut short if need be. Pairs beyond `lastPair` repeat it.
template <typename Reader>
void writePairs(uint8_t* out, int32_t size, Yuv422 writer, const uint8_t* in, int32_t columns, Reader reader,
                int32_t left, int32_t lastPair) {
  for (int32_t offset = 0; offset < size; offset += Yuv422::kPairBytes) {
    const int32_t x = left + 2 * std::min(offset / Yuv422::kPairBytes, lastPair);
    uint8_t pair[Yuv422::kPairBytes];
    // The second pixel is limited by the source's width, not the rectangle's, so a rectangle of
    // odd width borrows the column to its right where there is one. From left = 2, three columns
    // give the pairs 2, 3 and 4, 5.
    writer.writePair(pair, reader.read(in, x), reader.read(in, std::min(x + 1, columns - 1)));
    // The local pair keeps a cut one from running past `size`: 10 bytes take two pairs and the
    // first half of a third.
    std::memcpy(out + offset, pair, std::min(size - offset, Yuv422::kPairBytes));
  }
}

template <typename Reader>
tvk_Result toYuv422Interleaved(tvk_Image& dst, const tvk_Image& src, Reader reader, const tvk_Rect* rect,
                               OddWidth oddWidth = OddWidth::kDoubleLastPixel) {
  if (familyOf(dst.format) != Family::kYuv422Interleaved) return TVK_UNSUPPORTED;
  const tvk_Rect region = rect ? intersection(*rect, boundsOf(src)) : boundsOf(src);
  if (isEmpty(region) || isEmpty(boundsOf(dst))) return TVK_OK;

  // For a whole image of width 5, kDoubleLastPixel makes three pairs, the last from pixel 4 twice.
  // kRepeatLastPair makes two and then writes pixels 2 and 3 again, leaving pixel 4 out. Either
  // way a row has 12 bytes.
  const int32_t repeats = oddWidth == OddWidth::kRepeatLastPair ? src.width % 2 : 0;
  const int32_t pairs = ceilDiv(rect ? width(region) : src.width - repeats, 2);
  const int32_t rowBytes = (pairs + repeats) * Yuv422::kPairBytes;

  // The padding of the last row need not exist.
  const tvk_Plane plane = dst.planes[0];
  const int32_t imageRowBytes = std::min(plane.pitch, ceilDiv(dst.width, 2) * Yuv422::kPairBytes);
  // This is the limit for every write below: 4 x 3 pixels with a pitch of 16 give 2 * 16 + 8 = 40
  // bytes.
  const int64_t planeBytes = int64_t{dst.height - 1} * plane.pitch + imageRowBytes;

  for (int32_t y = 0; y < height(region); ++y) {
    // Whole images keep the plane's pitch. A rectangle's rows are instead packed one after the
    // other from the start of the plane, whatever its position, until the plane is full: of rows
    // of 8 bytes, five fit into 40.
    const int64_t start = int64_t{y} * (rect ? rowBytes : plane.pitch);
    if (start >= planeBytes) break;
    const auto size = static_cast<int32_t>(std::min<int64_t>(rect ? rowBytes : imageRowBytes, planeBytes - start));
    // At width 1 kRepeatLastPair counts no pairs at all; the lower limit of 0 then makes the
    // repeated pair start at the only pixel.
    writePairs(plane.data + start, std::min(size, rowBytes), yuv422Of(dst), src.planes[0].row(region.top + y),
               src.width, reader, region.left, std::max(pairs - 1, 0));
  }
  return TVK_OK;
}

// Scales a position to the source and truncates: column 3 of 4 maps to 3 * 2 / 4 = 1 in a source 2
// wide. The product is formed in 64 bits, so large sides cannot overflow it.
int32_t nearestSource(int32_t position, int32_t resizedSide, int32_t sourceSide) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{position} * sourceSide / resizedSide, 0, sourceSide - 1));
}

// Treats the whole source as stretched to a grid, then copies the rectangle's part of that grid to
// the top left of dst. The grid has the destination's size; a side of 0 there is taken from the
// rectangle or, without one, from the source.
tvk_Result resizeYuv444(tvk_Image& dst, const tvk_Image& src, const tvk_Rect* rect) {
  if (familyOf(src.format) != Family::kYuv444Interleaved) return TVK_UNSUPPORTED;
  const tvk_Rect fallback = rect ? *rect : boundsOf(src);
  const tvk_Rect grid = {0, 0, dst.width ? dst.width : width(fallback), dst.height ? dst.height : height(fallback)};
  if (isEmpty(grid) || isEmpty(boundsOf(src))) return TVK_FAILURE;

  // Grid pixel (x, y) of the rectangle goes to (x - left, y - top), which must lie on the grid as well.
  const tvk_Rect part = rect ? *rect : grid;
  // The moved grid limits the written positions as the grid itself limits the read ones. With a
  // grid 100 wide and a rectangle from -60 to 50, columns 0 to 39 are drawn and land in 60 to 99.
  const tvk_Rect drawn = intersection(intersection(part, grid), moved(grid, part.left, part.top));
  const Yuv444 reader = {yuvOrderOf(src.format)};
  for (int32_t y = drawn.top; y < drawn.bottom; ++y) {
    const uint8_t* in = src.planes[0].row(nearestSource(y, grid.bottom, src.height));
    uint8_t* out = dst.planes[0].row(y - part.top);
    for (int32_t x = drawn.left; x < drawn.right; ++x) {
      Rgb888{}.write(out, x - part.left, reader.read(in, nearestSource(x, grid.right, src.width)));
    }
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_ImageRgb888_toRgb565(tvk_Image* dst, const tvk_Image* src) {
  // Rgb888{} takes the three bytes as red, green and blue whatever the source's format says, and
  // the destination's format is not looked at.
  return repack(*dst, Rgb565{}, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toUint8888(tvk_Image* dst, const tvk_Image* src) {
  return toUint8888(*dst, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYuv422Interleaved(tvk_Image* dst, const tvk_Image* src) {
  return toYuv422Interleaved(*dst, *src, rgb888Of(*src), nullptr);
}

tvk_Result tvk_ImageRgb888_toYuv444Interleaved(tvk_Image* dst, const tvk_Image* src) {
  return toYuv444Interleaved(*dst, *src, rgb888Of(*src));
}

tvk_Result tvk_ImageRgb888_toYuv444Planar(tvk_Image* dst, const tvk_Image* src) {
  // The planes are laid out by the constant passed in, not by the destination's format, so they
  // must already suit that layout. The same goes for the other planar and semi-planar targets
  // below.
  return toYuvPlanes(*dst, kYuv444Planar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYuv422Planar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv422Planar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYuv422Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv422Semiplanar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYvu422Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYvu422Semiplanar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYuv420Planar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv420Planar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYuv420Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv420Semiplanar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toYvu420Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYvu420Semiplanar, *src, Rgb888{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb888_toRgb565_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect) {
  // The rectangle is dereferenced, so it may not be null, unlike that of the interleaved 4:2:2
  // functions, where null stands for the whole image.
  return repack(*dst, Rgb565{}, *src, Rgb888{}, sharedPart(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toUint8888_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect) {
  return toUint8888(*dst, *src, Rgb888{}, sharedPart(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYuv422Planar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect) {
  return toYuvPlanes(*dst, kYuv422Planar, *src, Rgb888{}, snapToPairs(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYuv422Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect) {
  return toYuvPlanes(*dst, kYuv422Semiplanar, *src, Rgb888{}, snapToPairs(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYvu422Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect) {
  return toYuvPlanes(*dst, kYvu422Semiplanar, *src, Rgb888{}, snapToPairs(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYuv420Planar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect) {
  return toYuvPlanes(*dst, kYuv420Planar, *src, Rgb888{}, snapToPairs(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYuv420Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect) {
  return toYuvPlanes(*dst, kYuv420Semiplanar, *src, Rgb888{}, snapToPairs(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYvu420Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect) {
  return toYuvPlanes(*dst, kYvu420Semiplanar, *src, Rgb888{}, snapToPairs(*rect, *dst, *src));
}

tvk_Result tvk_ImageRgb888_toYuv422Interleaved_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect) {
  return toYuv422Interleaved(*dst, *src, rgb888Of(*src), rect);
}

tvk_Result tvk_ImageUint8888_toYuv422Interleaved(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect) {
  return toYuv422Interleaved(*dst, *src, uint8888Of(*src), rect);
}

tvk_Result tvk_ImageRgb565_toYuv422Interleaved(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect) {
  // Odd widths end differently here than for the other sources, with the last whole pair repeated.
  return toYuv422Interleaved(*dst, *src, Rgb565{}, rect, OddWidth::kRepeatLastPair);
}

tvk_Result tvk_ImageUint8888_toRgb888(tvk_Image* dst, const tvk_Image* src) {
  return repack(*dst, Rgb888{}, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toRgb565(tvk_Image* dst, const tvk_Image* src) {
  return repack(*dst, Rgb565{}, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYuv444Interleaved(tvk_Image* dst, const tvk_Image* src) {
  return toYuv444Interleaved(*dst, *src, uint8888Of(*src));
}

tvk_Result tvk_ImageUint8888_toYuv444Planar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv444Planar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYuv422Planar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv422Planar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYuv422Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv422Semiplanar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYvu422Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYvu422Semiplanar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYuv420Planar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv420Planar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYuv420Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYuv420Semiplanar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageUint8888_toYvu420Semiplanar(tvk_Image* dst, const tvk_Image* src) {
  return toYuvPlanes(*dst, kYvu420Semiplanar, *src, uint8888Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageRgb565_toRgb888(tvk_Image* dst, const tvk_Image* src) {
  return repack(*dst, Rgb888{}, *src, Rgb565{}, boundsOf(*src));
}

tvk_Result tvk_ImageRgb565_toUint8888(tvk_Image* dst, const tvk_Image* src) {
  return toUint8888(*dst, *src, Rgb565{}, boundsOf(*src));
}

tvk_Result tvk_ImageYuv422Interleaved_toRgb888(tvk_Image* dst, const tvk_Image* src) {
  if (familyOf(src->format) != Family::kYuv422Interleaved) return TVK_UNSUPPORTED;
  return repack(*dst, Rgb888{}, *src, yuv422Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageYuv422Interleaved_toUint8888(tvk_Image* dst, const tvk_Image* src) {
  if (familyOf(src->format) != Family::kYuv422Interleaved) return TVK_UNSUPPORTED;
  return toUint8888(*dst, *src, yuv422Of(*src), boundsOf(*src));
}

tvk_Result tvk_ImageYuv444Interleaved_toRgb888(tvk_Image* dst, const tvk_Image* src) {
  // Without a rectangle the result fills the destination's own size, so differing sizes scale the
  // image.
  return tvk_ImageYuv444Interleaved_toRgb888_withRect(dst, src, nullptr);
}

tvk_Result tvk_ImageYuv444Interleaved_toRgb888_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect) {
  return resizeYuv444(*dst, *src, rect);
}
