/*
 * Gives the codec's image record the conversions, clears and channel lookups of foundation. The
 * thin functions wrap their images in a View, call a foundation kernel and hand its result back.
 * Semiplanar sources, YUV fills and Bayer mosaics are worked out here instead, in shared helpers.
 * Since a View is a temporary copy, a kernel can fill the caller's pixels but not alter the
 * caller's record; the shrinks and mosaics, which need a new size, call tvk_vyn_Image_init on the
 * record first.
 */
#include "jpeg/support/conversions.h"

#include "foundation/image/conversions.h"
#include "foundation/image/fill.h"
#include "foundation/image/luminance.h"
#include "foundation/image/pixels.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// The same pixels as foundation's record, for the length of one call.
struct View : tvk_Image {
  // Copies sizes, format and plane pointers, not pixels. What a kernel writes reaches the caller's
  // memory, while a changed size or pointer is lost with the View. The image must not be null.
  explicit View(const tvk_vyn_Image* image)
      : tvk_Image{image->width, image->height, image->format, 1, {image->planes[0], image->planes[1], image->planes[2]},
                  nullptr} {}
  // Lets a temporary stand where a kernel wants a pointer. It lives until the end of the full
  // expression, so through the call, but the pointer must not be kept after it.
  operator tvk_Image*() { return this; }
};

// The pairs are in memory order, whatever the format calls them.
YuvChannels semiplanarChannels(const tvk_vyn_Image& image) {
  const tvk_Plane chroma = image.planes[1];
  // Both chroma channels lie in planes[1], the second one byte after the first.
  return {{image.planes[0], 2, 1}, {chroma, 4, 2}, {{chroma.data + 1, chroma.pitch}, 4, 2}};
}

// Goes by pixels, not by chroma samples, so with both shifts at 1 a sample is written up to four
// times with the same value. In return an odd edge needs no case of its own: at width 5 the last
// pixel, x = 4, reaches sample 2.
tvk_Result fillYuv(const tvk_vyn_Image& image, const YuvChannels& channels, int32_t shiftX, int32_t shiftY,
                   uint8_t luma, pixel::Chroma chroma) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      channels.y.at(x, y) = luma;
      channels.u.at(x >> shiftX, y >> shiftY) = chroma.u;
      channels.v.at(x >> shiftX, y >> shiftY) = chroma.v;
    }
  }
  return TVK_OK;
}

// Runs over the source's size; the destination must already be as large and in the layout that the
// writer produces.
template <typename Writer>
tvk_Result fromSemiplanar(tvk_vyn_Image& dst, Writer writer, const tvk_vyn_Image& src, int32_t shiftY) {
  const YuvChannels in = semiplanarChannels(src);
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) {
      // Pixel (5, 3) takes chroma (2, 1) when shiftY is 1, and (2, 3) when it is 0.
      const pixel::Chroma chroma = {in.u.at(x / 2, y >> shiftY), in.v.at(x / 2, y >> shiftY)};
      writer.write(dst.planes[0].row(y), x, pixel::rgbOf(in.y.at(x, y), chroma));
    }
  }
  return TVK_OK;
}

tvk_Result semiplanarToUint8888(tvk_vyn_Image& dst, const tvk_vyn_Image& src, int32_t shiftY) {
  if (familyOf(dst.format) != Family::kUint8888) return TVK_UNSUPPORTED;
  return fromSemiplanar(dst, pixel::Uint8888{rgbOrderOf(dst.format)}, src, shiftY);
}

// Foundation's shrink would take the destination from a work buffer. Given a block of the right size, it reuses that.
tvk_Result shrink(decltype(tvk_Image_toYUint8Shrink) kernel, tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                  const tvk_Rect* rect, int32_t factor) {
  // Comes before the divisions below, which a factor of 0 would break.
  if (factor < 1) return TVK_BAD_ARGUMENT;
  // Rounds down: a rectangle of 101 x 50 with a factor of 4 gives 25 x 12.
  if (const tvk_Result result = tvk_vyn_Image_init(dst, width(*rect) / factor, height(*rect) / factor, nullptr, kUint8))
    return result;
  // Tested apart from init's result, so that the kernel does not start on a null plane.
  if (!dst->planes[0].data) return TVK_OUT_OF_MEMORY;
  View target(dst);
  target.external = 0;
  return kernel(target, View(src), rect, factor);
}

tvk_Result mosaic(tvk_vyn_Image& dst, const tvk_vyn_Image& src, pixel::Rgb888 reader) {
  if (familyOf(dst.format) != Family::kBayer8) return TVK_BAD_ARGUMENT;
  // Cuts odd sizes down to whole 2 x 2 cells: 7 x 5 gives 6 x 4. The Bayer format is taken from
  // dst, so the caller has to set it beforehand.
  if (const tvk_Result result = tvk_vyn_Image_init(&dst, src.width & ~1, src.height & ~1, nullptr, dst.format))
    return result;
  const BayerCell cell = bayerCellOf(dst.format);
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      const pixel::Rgb colour = reader.read(src.planes[0].row(y), x);
      // Each output byte keeps one colour of its pixel. Green is asked first, so the row decides
      // only between red and blue.
      dst.planes[0].row(y)[x] = cell.isGreen(x, y) ? colour.green : cell.isRedRow(y) ? colour.red : colour.blue;
    }
  }
  return TVK_OK;
}

}  // namespace

void tvk::jpeg::fillWithBlack(tvk_vyn_Image& image) {
  const FormatTraits traits = traitsOf(image.format);
  if (traits.isYuv()) {
    // A copy grown to the allocated size, so that the padding beyond the visible edge turns black
    // as well while the caller's width and height stay.
    tvk_vyn_Image padded = image;
    padded.width = image.allocatedWidth;
    padded.height = image.allocatedHeight;
    fillYuv(padded, channelsOf(image), traits.chromaShiftX, traits.chromaShiftY, 0,
            {pixel::kNeutralChroma, pixel::kNeutralChroma});
    return;
  }
  // Zeroes whole pixels, so an alpha byte would become 0 too. Only the visible width and height
  // are covered here.
  for (int32_t y = 0; y < image.height; ++y) std::fill_n(image.planes[0].row(y), image.width * traits.pixelBytes(), 0);
}

tvk_Result tvk_vyn_ImageRgb888_getRgbIndex(const tvk_vyn_Image* image, int32_t* red, int32_t* green, int32_t* blue) {
  return tvk_ImageRgb888_getRgbIndex(View(image), red, green, blue);
}

tvk_Result tvk_vyn_ImageUint8888_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                                  int32_t format) {
  return tvk_ImageUint8888_getUint8888Index(blue, green, red, alpha, format);
}

// Returns 1 on success and 0 on failure, the reverse of the tvk_Result functions, whose TVK_OK is
// zero.
int32_t tvk_vyn_ImageYuv422Interleaved_getYuvIndex(int32_t* firstY, int32_t* secondY, int32_t* u, int32_t* v,
                                                   int32_t format) {
  return tvk_ImageYuv422Interleaved_getYuvIndex(firstY, secondY, u, v, format) == TVK_OK;
}

int32_t tvk_vyn_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, int32_t format) {
  return tvk_ImageYuv444Interleaved_getYuvIndex(y, u, v, format) == TVK_OK;
}

tvk_Result tvk_vyn_ImageRgb888_clear(tvk_vyn_Image* image, uint8_t red, uint8_t green, uint8_t blue) {
  return tvk_ImageRgb888_clear(View(image), red, green, blue);
}

// The colour comes blue first here but red first in tvk_vyn_ImageRgb888_clear; swapped arguments
// would still compile.
tvk_Result tvk_vyn_ImageUint8888_clear(tvk_vyn_Image* image, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
  return tvk_ImageUint8888_clear(View(image), blue, green, red, alpha);
}

// Two pixels share four bytes in interleaved 4:2:2. The bytes are passed on in the order given,
// and which of them are luma depends on the format.
tvk_Result tvk_vyn_ImageYuv422Interleaved_clear_sub(tvk_vyn_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                                    uint8_t byte3) {
  return tvk_ImageYuv422Interleaved_clear_sub(View(image), byte0, byte1, byte2, byte3);
}

tvk_Result tvk_vyn_ImageYuv444Interleaved_clear_sub(tvk_vyn_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2) {
  return tvk_ImageYuv444Interleaved_clear_sub(View(image), byte0, byte1, byte2);
}

// first and second go to memory in that order, whatever the format, so for one with V before U the
// caller passes V first.
tvk_Result tvk_vyn_ImageYuv420Semiplanar_clear(tvk_vyn_Image* image, uint8_t luma, uint8_t first, uint8_t second) {
  return fillYuv(*image, semiplanarChannels(*image), 1, 1, luma, {first, second});
}

tvk_Result tvk_vyn_ImageYuv420Semiplanar_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return fromSemiplanar(*dst, pixel::Rgb888{}, *src, 1);
}

tvk_Result tvk_vyn_ImageYuv420Semiplanar_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return semiplanarToUint8888(*dst, *src, 1);
}

// Chroma is halved across but not down, hence the shifts 1 and 0.
tvk_Result tvk_vyn_ImageYuv422Semiplanar_clear(tvk_vyn_Image* image, uint8_t luma, uint8_t first, uint8_t second) {
  return fillYuv(*image, semiplanarChannels(*image), 1, 0, luma, {first, second});
}

tvk_Result tvk_vyn_ImageYuv422Semiplanar_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return fromSemiplanar(*dst, pixel::Rgb888{}, *src, 0);
}

tvk_Result tvk_vyn_ImageYuv422Semiplanar_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return semiplanarToUint8888(*dst, *src, 0);
}

// Like the plain wrappers below, this relies on dst having its size, format and planes set: the
// kernel sees only a View and cannot pass new ones back.
tvk_Result tvk_vyn_ImageRgb888_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toUint8888(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toRgb565(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toRgb565(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYuv422Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYuv422Planar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYuv422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYuv422Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYvu422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYvu422Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYuv420Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYuv420Planar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYuv420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYuv420Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYvu420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYvu420Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYuv444Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYuv444Interleaved(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageRgb888_toYuv444Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageRgb888_toYuv444Planar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toRgb888(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toRgb565(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toRgb565(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYuv422Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYuv422Planar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYuv422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYuv422Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYvu422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYvu422Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYuv420Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYuv420Planar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYuv420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYuv420Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYvu420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYvu420Semiplanar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYuv444Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYuv444Interleaved(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageUint8888_toYuv444Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageUint8888_toYuv444Planar(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageYuv422Interleaved_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageYuv422Interleaved_toRgb888(View(dst), View(src));
}

tvk_Result tvk_vyn_ImageYuv422Interleaved_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return tvk_ImageYuv422Interleaved_toUint8888(View(dst), View(src));
}

// The rectangle goes on to the kernel unchanged; tvk_vyn_ImageYuv444Interleaved_toRgb888 is the
// one that trims it.
tvk_Result tvk_vyn_ImageRgb888_toYuv422Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect) {
  return tvk_ImageRgb888_toYuv422Interleaved_withRect(View(dst), View(src), rect);
}

tvk_Result tvk_vyn_ImageUint8888_toYuv422Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                                                     const tvk_Rect* rect) {
  return tvk_ImageUint8888_toYuv422Interleaved(View(dst), View(src), rect);
}

tvk_Result tvk_vyn_ImageYuv444Interleaved_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect) {
  // No more of the rectangle than the destination holds.
  tvk_Rect part = rect ? *rect : boundsOf(*src);
  // A rectangle from 10 to 110 with a destination 64 wide ends at 10 + 64 = 74; the left edge
  // stays. A destination width of 0 or less leaves it uncut.
  if (dst->width > 0) part.right = part.left + (rect ? std::min(width(part), dst->width) : dst->width);
  if (dst->height > 0) part.bottom = part.top + (rect ? std::min(height(part), dst->height) : dst->height);
  return tvk_ImageYuv444Interleaved_toRgb888_withRect(View(dst), View(src), &part);
}

// Unlike the plain conversions, this one sets dst up itself, as a kUint8 image of the shrunk size.
// rect is needed for that size and must not be null.
tvk_Result tvk_vyn_ImageRgb888_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect,
                                              int32_t factor) {
  return shrink(tvk_ImageRgb888_toYUint8Shrink, dst, src, rect, factor);
}

tvk_Result tvk_vyn_ImageUint8888_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect,
                                                int32_t factor) {
  return shrink(tvk_ImageUint8888_toYUint8Shrink, dst, src, rect, factor);
}

tvk_Result tvk_vyn_ImageYuv422Interleaved_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                                                         const tvk_Rect* rect, int32_t factor) {
  return shrink(tvk_ImageYuv422Interleaved_toYUint8Shrink, dst, src, rect, factor);
}

tvk_Result tvk_vyn_ImageYuv444Interleaved_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                                                         const tvk_Rect* rect, int32_t factor) {
  return shrink(tvk_ImageYuv444Interleaved_toYUint8Shrink, dst, src, rect, factor);
}

// The reader is made from src, so that the mosaic finds the channels where src has them.
tvk_Result tvk_vyn_ImageRgb888_toBayer8(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  return mosaic(*dst, *src, pixel::rgb888Of(View(src)));
}

tvk_Result tvk_vyn_ImageYuv444Interleaved_toBayer8(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  // The default reader takes a pixel's three bytes as they lie; they go into the mosaic with no
  // conversion to RGB.
  return mosaic(*dst, *src, {});
}
