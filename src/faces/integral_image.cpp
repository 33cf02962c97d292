/*
 * Turns the brightness of an image region into two summed-area tables, one of samples and one of
 * their halved squares, from which the sum over a rectangle follows by a few reads. Init sizes the
 * one buffer that holds both; set then stores origin and shrink and picks a reader for the pixel
 * format, which passes a brightness function to fill. The queries work after that. Clear returns
 * the object to its constructed state, where a shrink of -1 marks it as empty.
 */
#include "faces/integral_image.h"

#include "faces/clamped_plane.h"
#include "faces/summed_area.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

constexpr int32_t kEmpty = -1;
constexpr int32_t kTableCount = 2;

// `luma(x, y, j)` is the sample whose block starts at pixel (x, y), the j-th of its row.
template <typename Luma>
tvk_Result fill(tvk_FaceFinderImage32& integral, tvk_Point origin, Luma luma) {
  const int32_t shrink = integral.shrink;
  buildSummedAreas<kTableCount>({integral.sums, integral.halfSquares}, integral.columns, integral.rows,
                                [=](int32_t j, int32_t i) {
                                  // A sample of 255 is stored as 65025 >> 1 = 32512. ContrastGate
                                  // doubles the window's total again, so an odd sample loses 1
                                  // from its square: 3 counts as 8, not 9.
                                  const uint32_t value = luma(origin.x + j * shrink, origin.y + i * shrink, j);
                                  return std::array{value, value * value >> 1};
                                });
  return TVK_OK;
}

tvk_Point originOf(const tvk_FaceFinderImage32& integral) { return {integral.originX, integral.originY}; }
// Makes the sample index and the pixel position agree in parity at shrink 1, which the interleaved
// 4:2:2 reader relies on. An origin of 7 is read from 6, while originX keeps the 7.
tvk_Point evenOriginOf(const tvk_FaceFinderImage32& integral) { return {integral.originX & ~1, integral.originY}; }

// A shrunk sample is one pixel of its block, or the mean of four.
template <typename Pixel>
tvk_Result fillFromPixels(tvk_FaceFinderImage32& integral, tvk_Point origin, Pixel pixel) {
  return fill(integral, origin, [pixel](int32_t x, int32_t y, int32_t) { return pixel(x, y); });
}

using Taps = std::array<tvk_Point, 4>;

template <typename Pixel>
tvk_Result fillFromTaps(tvk_FaceFinderImage32& integral, tvk_Point origin, Taps taps, Pixel pixel) {
  return fillFromPixels(integral, origin, [taps, pixel](int32_t x, int32_t y) {
    int32_t sum = 0;
    for (const tvk_Point tap : taps) sum += pixel(x + tap.x, y + tap.y);
    // Rounds down: 10, 11, 11 and 11 add up to 43 and give 10.
    return sum >> 2;
  });
}

// With side 0 the four taps fall on one pixel, and their mean is that pixel unchanged.
constexpr Taps squareTaps(int32_t side) { return {{{0, 0}, {side, 0}, {0, side}, {side, side}}}; }

// Shrinks 2 and 3 use the block's upper left 2 by 2 pixels. From 4 to 7 the taps have a row and a
// column each within 4 by 4 pixels. From 8 on they spread with the block: 8 gives (0, 0), (2, 0),
// (4, 4) and (6, 4).
constexpr Taps lumaPlaneTaps(int32_t shrink) {
  if (shrink < 4) return squareTaps(1);
  if (shrink < 8) return {{{1, 0}, {3, 1}, {0, 2}, {2, 3}}};
  const int32_t quarter = shrink / 4, half = shrink / 2;
  return {{{0, 0}, {quarter, 0}, {half, half}, {half + quarter, half}}};
}

template <typename Reader>
tvk_Result fillFromRgb(tvk_FaceFinderImage32& integral, const tvk_Image& image, tvk_Point origin, Reader reader) {
  return fillFromPixels(integral, origin, [reader, plane = ClampedPlane(image, 0)](int32_t x, int32_t y) {
    const pixel::Rgb colour = reader.read(plane.at(x, y), 0);
    // The weights add up to 32768, which is 1 in Q15, so white stays 255. One pixel stands for its
    // block at every shrink.
    return (9798 * colour.red + 19235 * colour.green + 3735 * colour.blue + kQ15Half) >> kQ15Shift;  // BT.601
  });
}

}  // namespace

tvk_Result tvk_construct_FaceFinderImage32(tvk_FaceFinderImage32* integral, tvk_Environment* env) {
  *integral = {.columns = kEmpty, .rows = kEmpty, .originX = kEmpty, .originY = kEmpty, .shrink = kEmpty, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceFinderImage32(tvk_FaceFinderImage32* integral) {
  return tvk_FaceFinderImage32_clear(integral);
}

tvk_Result tvk_FaceFinderImage32_clear(tvk_FaceFinderImage32* integral) {
  release(integral->env, integral->buffer);
  return tvk_construct_FaceFinderImage32(integral, integral->env);
}

tvk_Result tvk_FaceFinderImage32_init(tvk_FaceFinderImage32* integral, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;
  // The extra row and column are the zero border. For 100 by 50 samples each table has 101 * 51 =
  // 5151 entries, and both take 41208 bytes.
  const int32_t bytes = checkedSize(int64_t{width} + 1, int64_t{height} + 1, kTableCount, sizeof(uint32_t));
  // A negative size comes here too: clear leaves the buffer null, nothing is allocated, and the
  // result is TVK_OUT_OF_MEMORY. Either way the old sums are lost.
  if (bytes < 0 || bytes > integral->capacity) {
    tvk_FaceFinderImage32_clear(integral);
    const int32_t words = bytes / int32_t{sizeof(uint32_t)};
    if (bytes > 0) integral->buffer = allocate<uint32_t>(integral->env, words);
    if (!integral->buffer) return TVK_OUT_OF_MEMORY;
    integral->capacity = bytes;
    integral->sums = integral->buffer;
    // This pointer stays put when a smaller request reuses the buffer. Each table then fills the
    // start of its half, which is long enough because both together fit the capacity.
    integral->halfSquares = integral->buffer + words / kTableCount;
  }
  integral->columns = width + 1;
  integral->rows = height + 1;
  // Needed for a reused buffer too, as old sums lie where the new layout has its border.
  zeroBorder(integral->sums, integral->columns, integral->rows);
  zeroBorder(integral->halfSquares, integral->columns, integral->rows);
  return TVK_OK;
}

tvk_Result tvk_FaceFinderImage32_set(tvk_FaceFinderImage32* integral, const tvk_Image* image, int32_t originX,
                                     int32_t originY, int32_t shrink) {
  if (!integral->buffer) return TVK_BAD_STATE;
  if (originX < 0 || originY < 0 || shrink < 1) return TVK_BAD_ARGUMENT;
  // The readers take origin and shrink from these fields, so they must be stored before the
  // switch.
  integral->originX = originX;
  integral->originY = originY;
  integral->shrink = shrink;
  switch (familyOf(image->format)) {
    // Plane 0 of these formats has one brightness byte per pixel, so one reader serves them.
    case Family::kYuv422Planar:
    case Family::kYuv422Semiplanar:
    case Family::kYuv420Planar:
    case Family::kYuv420Semiplanar:
    case Family::kYuv444Planar:
    case Family::kUint8: return tvk_FaceFinderImageFuncYPacked_set(integral, image);
    case Family::kYuv422Interleaved: return tvk_FaceFinderImageFuncYuv422Interleaved_set(integral, image);
    case Family::kYuv444Interleaved: return tvk_FaceFinderImageFuncYuv444Interleaved_set(integral, image);
    case Family::kRgb565: return tvk_FaceFinderImageFuncRgb565_set(integral, image);
    case Family::kUint8888: return tvk_FaceFinderImageFuncUint8888_set(integral, image);
    default: return image->format == kRgb888 ? tvk_FaceFinderImageFuncRgb888_set(integral, image) : TVK_UNSUPPORTED;
  }
}

uint32_t tvk_FaceFinderImage32_getSum(const tvk_FaceFinderImage32* integral, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
  if (integral->shrink == kEmpty) return 0;
  return sumBetween(integral->sums, integral->columns, entriesOf(*integral, x, y, width, height));
}

uint32_t tvk_FaceFinderImage32_getAvg(const tvk_FaceFinderImage32* integral, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
  if (integral->shrink == kEmpty) return 0;
  const tvk_Rect entries = entriesOf(*integral, x, y, width, height);
  // The divisor below counts samples, not image pixels, and would be 0 here. A sum of 12800 over
  // 10 by 10 samples gives 128.
  if (isEmpty(entries)) return 0;
  return sumBetween(integral->sums, integral->columns, entries) / (tvk::width(entries) * tvk::height(entries));
}

tvk_Result tvk_FaceFinderImageFuncYPacked_set(tvk_FaceFinderImage32* integral, const tvk_Image* image) {
  const auto luma = [plane = ClampedPlane(*image, 0)](int32_t x, int32_t y) { return *plane.at(x, y); };
  // At shrink 1 the taps would blend each pixel with its right and lower neighbours.
  if (integral->shrink == 1) return fillFromPixels(*integral, originOf(*integral), luma);
  return fillFromTaps(*integral, originOf(*integral), lumaPlaneTaps(integral->shrink), luma);
}

tvk_Result tvk_FaceFinderImageFuncYuv422Interleaved_set(tvk_FaceFinderImage32* integral, const tvk_Image* image) {
  // The first or the second luma of the pair that holds pixel x, by the lowest bit of `which`.
  const auto lumaOfPair = [pairs = ClampedPlane(*image, 0), order = yuvOrderOf(image->format)](int32_t x, int32_t y,
                                                                                               int32_t which) {
    return pairs.at(x >> 1, y)[which & 1 ? order.secondY : order.y];
  };
  const int32_t shrink = integral->shrink;
  const bool averaged = shrink > 1 && (image->format == kYuv422Yuyv || image->format == kYuv422Yvyu);
  // `which` is the sample's index in its row. At shrink 1 it has the parity of x and selects the
  // exact pixel; at shrink 2 x stays even, and the index alternates between first and second luma.
  if (!averaged) return fill(*integral, evenOriginOf(*integral), lumaOfPair);
  // Shrink 2 reads all four pixels of the block; shrink 4 reads (0, 0), (2, 1), (0, 2) and (2, 3).
  const Taps taps = {{{0, 0}, {shrink / 2, shrink / 4}, {0, shrink / 2}, {shrink / 2, shrink - ceilDiv(shrink, 4)}}};
  return fillFromTaps(*integral, evenOriginOf(*integral), taps,
                      [lumaOfPair](int32_t x, int32_t y) { return lumaOfPair(x, y, x); });
}

tvk_Result tvk_FaceFinderImageFuncYuv444Interleaved_set(tvk_FaceFinderImage32* integral, const tvk_Image* image) {
  const auto luma = [plane = ClampedPlane(*image, 0), position = yuvOrderOf(image->format).y](int32_t x, int32_t y) {
    return plane.at(x, y)[position];
  };
  const tvk_Point lastRowOfBlock = {integral->originX, integral->originY + integral->shrink - 1};
  // At shrink 1 the side is 0, so the pixel is taken as it is. At shrink 4 the taps lie in columns
  // 0 and 2 of rows 3 and 5, counted from the block's top.
  return fillFromTaps(*integral, lastRowOfBlock, squareTaps(integral->shrink / 2), luma);
}

tvk_Result tvk_FaceFinderImageFuncRgb565_set(tvk_FaceFinderImage32* integral, const tvk_Image* image) {
  return fillFromRgb(*integral, *image, evenOriginOf(*integral), pixel::Rgb565{});
}

tvk_Result tvk_FaceFinderImageFuncRgb888_set(tvk_FaceFinderImage32* integral, const tvk_Image* image) {
  return fillFromRgb(*integral, *image, originOf(*integral), pixel::Rgb888{rgbOrderOf(image->format)});
}

tvk_Result tvk_FaceFinderImageFuncUint8888_set(tvk_FaceFinderImage32* integral, const tvk_Image* image) {
  return fillFromRgb(*integral, *image, originOf(*integral), pixel::Uint8888{rgbOrderOf(image->format)});
}
