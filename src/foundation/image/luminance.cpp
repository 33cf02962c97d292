/*
 * Shrinks a rectangle of an image to 8-bit luminance, one output pixel for each square block of
 * source pixels. Each exported function of one format family ends in a small reader for its pixel
 * layout, which goes to shrink or, for Bayer data, to shrinkMosaic. These size the output through
 * initOutput, then let reduceBlocks walk the blocks and call a reducer that picks and averages
 * samples. The output is initialised before the source planes are looked up, so dst and src must
 * be different images.
 */
#include "foundation/image/luminance.h"

#include "foundation/image/pixels.h"

using namespace tvk;

namespace {

constexpr int32_t kByteBits = 8;

// The source pixels behind one output pixel. `Read` gives the luminance at a column of a row.
template <typename Read>
struct Block {
  Read read;
  tvk_Plane plane;
  // Source image coordinates, not relative to the rectangle; reduceBlocks moves them from block to
  // block.
  int32_t left;
  int32_t top;

  // Offsets may be negative: greenOfPair reaches back to a column before the block.
  uint32_t at(int32_t dx, int32_t dy) const { return read(plane.row(top + dy), left + dx); }

  // The four samples two apart, from (dx, dy) on.
  uint32_t meanOfSquare(int32_t dx, int32_t dy) const {
    // Offsets 0 and 2 fit a side of 3 as well as one of 4, and on a mosaic a step of two stays on
    // the same colour. Four 16-bit samples cannot overflow the 32-bit sum.
    return (at(dx, dy) + at(dx + 2, dy) + at(dx, dy + 2) + at(dx + 2, dy + 2)) >> 2;
  }
};

// Everything arrives by value, so that the compiler need not fear the stores and can vectorise the row.
template <typename Read, typename Factor, typename Reduce>
void reduceBlocks(tvk_Image dst, Block<Read> block, Factor factor, Reduce reduce) {
  const int32_t left = block.left;
  for (int32_t y = 0; y < dst.height; ++y, block.top += factor) {
    uint8_t* out = dst.planes[0].row(y);
    for (int32_t x = 0; x < dst.width; ++x) {
      // Computed from the start of the row, so nothing has to be reset for the next one: from
      // column 10 at factor 4, x = 3 reads at column 22.
      block.left = left + x * factor;
      // The cast drops everything above a byte, so a reducer has to bring deeper samples down to 8
      // bits itself.
      out[x] = static_cast<uint8_t>(reduce(block));
    }
  }
}

// Carries the factor in its type, so that reduceBlocks is instantiated with a constant step; a
// plain int32_t works there too.
template <int32_t kFactor>
constexpr std::integral_constant<int32_t, kFactor> kFixed;

tvk_Result initOutput(tvk_Image& dst, const tvk_Rect& rect, int32_t factor) {
  // Has to come before the divisions below, which a factor of 0 would break.
  if (factor < 1) return TVK_BAD_ARGUMENT;
  // The divisions drop incomplete blocks at the right and bottom: 10 x 7 pixels at factor 4 give 2
  // x 1.
  const tvk_Result result = tvk_Image_init(&dst, width(rect) / factor, height(rect) / factor, nullptr, kUint8);
  return result == TVK_OK && !dst.planes[0].data ? TVK_OUT_OF_MEMORY : result;
}

template <typename Read>
tvk_Result shrink(tvk_Image& dst, const tvk_Image& src, tvk_Rect rect, int32_t factor, Read read) {
  if (const tvk_Result result = initOutput(dst, rect, factor)) return result;
  const Block<Read> first = {read, src.planes[0], rect.left, rect.top};
  const auto corner = [](const Block<Read>& block) { return block.at(0, 0); };
  const auto diagonal = [](const Block<Read>& block) { return (block.at(0, 0) + block.at(1, 1)) >> 1; };
  const auto square = [](const Block<Read>& block) { return block.meanOfSquare(0, 0); };
  // From factor 5 on a block is represented by its top left pixel alone, so at factor 8 one pixel
  // in 64 is read.
  switch (factor) {
    case 1: reduceBlocks(dst, first, kFixed<1>, corner); break;
    case 2: reduceBlocks(dst, first, kFixed<2>, diagonal); break;
    case 3: reduceBlocks(dst, first, kFixed<3>, square); break;
    case 4: reduceBlocks(dst, first, kFixed<4>, square); break;
    default: reduceBlocks(dst, first, factor, corner);
  }
  return TVK_OK;
}

template <int32_t kPixelBytes>
struct ReadByte {
  // Byte offset of the wanted channel within a pixel: with 4-byte pixels and position 1, column 3
  // is byte 13.
  int32_t position = 0;

  uint8_t operator()(const uint8_t* row, int32_t x) const { return row[x * kPixelBytes + position]; }
};

// `green` is the column, 0 or 1, of the first green site in the block's top row.
template <typename Read>
uint32_t meanOfAllGreens(const Block<Read>& block, int32_t side, int32_t green) {
  // 32 bits would not do for large blocks of 16-bit samples: a side of 400 has 80000 greens, which
  // can add up to 5242800000.
  uint64_t sum = 0;
  uint32_t count = 0;
  for (int32_t dy = 0; dy < side; ++dy) {
    // Greens form a checkerboard, so the first column flips between 0 and 1 with each row. A side
    // of 5 has 13 greens when the corner is green and 12 otherwise.
    for (int32_t dx = green ^ (dy & 1); dx < side; dx += 2, ++count) sum += block.at(dx, dy);
  }
  return static_cast<uint32_t>(sum / count);
}

// Picks green sites by the side of the block and the colour of its corner; the side is at least 2,
// as shrinkMosaic handles full size separately. Sides up to 4, and 5 for 8-bit mosaics, take two
// or four samples, and everything else averages all greens.
template <typename Read>
uint32_t meanOfGreens(const Block<Read>& block, int32_t side, int32_t green, Family family) {
  if (side == 2) return (block.at(green, 0) + block.at(1 - green, 1)) >> 1;
  // With a red or blue corner the four greens of a 3 x 3 block are the middles of its edges. With
  // a green corner the next line takes the four corners and leaves out the centre.
  if (side == 3 && green == 1) return (block.at(1, 0) + block.at(0, 1) + block.at(2, 1) + block.at(1, 2)) >> 2;
  if (side <= 4) return block.meanOfSquare(green, 0);
  if (side > 5 || family != Family::kBayer8) return meanOfAllGreens(block, side, green);
  if (green == 0) return block.meanOfSquare(1, 1);
  // In each of these sites column plus row is odd, which makes it green when the corner is not.
  return (block.at(0, 1) + block.at(2, 1) + block.at(2, 3) + block.at(4, 3)) >> 2;
}

// Samples have `extraBits` more than a byte.
template <typename Read>
tvk_Result shrinkMosaic(tvk_Image& dst, const tvk_Image& src, tvk_Rect rect, int32_t factor, Read read,
                        int32_t extraBits = 0) {
  if (const tvk_Result result = initOutput(dst, rect, factor)) return result;
  const BayerCell cell = bayerCellOf(src.format);
  const Family family = familyOf(src.format);
  const Block<Read> first = {read, src.planes[0], rect.left, rect.top};

  // At full size two columns share a green sample. An odd last column whose own lies outside takes the one before.
  const auto greenOfPair = [=, columns = src.width](const Block<Read>& block) {
    // Pairs are counted from the left edge of the rectangle, not of the image: with an edge at 3,
    // columns 3 and 4 share a sample.
    const int32_t pair = block.left - ((block.left - rect.left) & 1);
    const int32_t green = cell.isGreen(pair, block.top) ? pair : pair + 1;
    // The limit is the width of the image, so a green just right of the rectangle may be used. In
    // a row 5 wide, column 4 would want column 5 and takes 3 instead. The shift of extraBits turns
    // the sample into a byte.
    return block.at((green < columns ? green : std::max(green - 2, 0)) - block.left, 0) >> extraBits;
  };
  const auto greenOfBlock = [=](const Block<Read>& block) {
    // The corner's colour is looked up for each block, because with an odd factor it changes from
    // one block to the next. Shifting after the mean keeps the low bits in play: 10-bit samples 7
    // and 9 give 8 >> 2 = 2, while shifting first would give 1.
    return meanOfGreens(block, factor, cell.isGreen(block.left, block.top) ? 0 : 1, family) >> extraBits;
  };
  if (factor == 1) {
    reduceBlocks(dst, first, factor, greenOfPair);
  } else {
    reduceBlocks(dst, first, factor, greenOfBlock);
  }
  return TVK_OK;
}

tvk_Result shrinkUnpackedMosaic(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor,
                                Family family) {
  if (!dst || !src || familyOf(src->format) != family) return TVK_BAD_ARGUMENT;
  const auto read = [](const uint8_t* row, int32_t x) { return pixel::readWord(row, x); };
  // A depth of 10 bits leaves 2 extra bits, so a full 1023 ends up as 255.
  return shrinkMosaic(*dst, *src, *rect, factor, read, bayerDepthOf(src->format) - kByteBits);
}

}  // namespace

tvk_Result tvk_Image_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor) {
  // Tested before the format, so a bad factor is reported as such even for an unsupported format.
  if (factor < 1) return TVK_BAD_ARGUMENT;
  switch (familyOf(src->format)) {
    case Family::kRgb565: return tvk_ImageRgb565_toYUint8Shrink(dst, src, rect, factor);
    case Family::kRgb888:
      return src->format == kRgb888 ? tvk_ImageRgb888_toYUint8Shrink(dst, src, rect, factor) : TVK_UNSUPPORTED;
    case Family::kUint8888: return tvk_ImageUint8888_toYUint8Shrink(dst, src, rect, factor);
    case Family::kYuv422Interleaved: return tvk_ImageYuv422Interleaved_toYUint8Shrink(dst, src, rect, factor);
    case Family::kYuv444Interleaved: return tvk_ImageYuv444Interleaved_toYUint8Shrink(dst, src, rect, factor);
    // Only plane 0 is read, so the arrangement of the chroma planes makes no difference.
    case Family::kYuv422Planar:
    case Family::kYuv422Semiplanar:
    case Family::kYuv420Planar:
    case Family::kYuv420Semiplanar:
    case Family::kYuv444Planar:
    case Family::kUint8: return tvk_ImageUint8_toYUint8Shrink(dst, src, rect, factor);
    case Family::kBayer8: return tvk_ImageBayer8_toYUint8Shrink(dst, src, rect, factor);
    case Family::kBayer10Packed: return tvk_ImageBayer10M8L2Packed_toYUint8Shrink(dst, src, rect, factor);
    case Family::kBayer10Unpacked: return tvk_ImageBayer10Unpacked_toYUint8Shrink(dst, src, rect, factor);
    case Family::kBayer12Unpacked: return tvk_ImageBayer12Unpacked_toYUint8Shrink(dst, src, rect, factor);
    case Family::kBayer16: return tvk_ImageBayer16_toYUint8Shrink(dst, src, rect, factor);
    default: return TVK_UNSUPPORTED;
  }
}

// Does not look at the format: plane 0 is read as one byte a pixel, whatever the image says it is.
tvk_Result tvk_ImageUint8_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor) {
  return shrink(*dst, *src, *rect, factor, ReadByte<1>{});
}

tvk_Result tvk_ImageYuvPlanarSemiplanar_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                       int32_t factor) {
  return tvk_ImageUint8_toYUint8Shrink(dst, src, rect, factor);
}

tvk_Result tvk_ImageYuv422Interleaved_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                     int32_t factor) {
  if (familyOf(src->format) != Family::kYuv422Interleaved) return TVK_BAD_ARGUMENT;
  const int32_t odd = rect->left & 1;
  const auto read = [layout = pixel::yuv422Of(*src)](const uint8_t* row, int32_t x) { return layout.luma(row, x); };
  // Both edges move together, so the width and with it the size of the output stay the same:
  // columns 5 to 13 become 4 to 12.
  return shrink(*dst, *src, {rect->left - odd, rect->top, rect->right - odd, rect->bottom}, factor, read);
}

tvk_Result tvk_ImageYuv444Interleaved_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                     int32_t factor) {
  if (familyOf(src->format) != Family::kYuv444Interleaved) return TVK_BAD_ARGUMENT;
  return shrink(*dst, *src, *rect, factor, ReadByte<3>{yuvOrderOf(src->format).y});
}

tvk_Result tvk_ImageRgb565_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor) {
  // Green keeps its 6 bits at the top of the byte, so the brightest value is 252.
  const auto read = [](const uint8_t* row, int32_t x) { return pixel::Rgb565::read(row, x).green; };
  return shrink(*dst, *src, *rect, factor, read);
}

tvk_Result tvk_ImageRgb888_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor) {
  return shrink(*dst, *src, *rect, factor, ReadByte<3>{RgbOrder{}.green});
}

tvk_Result tvk_ImageUint8888_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                            int32_t factor) {
  return shrink(*dst, *src, *rect, factor, ReadByte<4>{rgbOrderOf(src->format).green});
}

tvk_Result tvk_ImageBayer8_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor) {
  if (familyOf(src->format) != Family::kBayer8) return TVK_BAD_ARGUMENT;
  return shrinkMosaic(*dst, *src, *rect, factor, ReadByte<1>{});
}

tvk_Result tvk_ImageBayer10M8L2Packed_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                     int32_t factor) {
  if (familyOf(src->format) != Family::kBayer10Packed) return TVK_BAD_ARGUMENT;
  // Every fifth byte holds the low bits of the four before it.
  const auto readHighByte = [](const uint8_t* row, int32_t x) { return row[x + x / 4]; };
  return shrinkMosaic(*dst, *src, *rect, factor, readHighByte);
}

tvk_Result tvk_ImageBayer10Unpacked_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                   int32_t factor) {
  return shrinkUnpackedMosaic(dst, src, rect, factor, Family::kBayer10Unpacked);
}

tvk_Result tvk_ImageBayer12Unpacked_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                   int32_t factor) {
  return shrinkUnpackedMosaic(dst, src, rect, factor, Family::kBayer12Unpacked);
}

tvk_Result tvk_ImageBayer16_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor) {
  return shrinkUnpackedMosaic(dst, src, rect, factor, Family::kBayer16);
}
