/*
 * Checks the image conversions, channel lookups and fills against a slow reference in floating
 * point. pixelAt reads one pixel of an image as three doubles, expectedAt works out from the
 * source what the destination should hold, and expectConverted compares the two over a rectangle.
 * The tests fill a guarded source, mostly with random bytes, run a conversion and hand both images
 * to that comparison. Cases with exact bytes pin what its tolerance leaves open, such as rounding.
 * A fresh image has to start as zeros, since that is how pixels left alone are recognised.
 */
#include "foundation/image/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "foundation/image/channels.h"
#include "foundation/image/fill.h"
#include "support/guarded_image.h"

namespace tvk::test {
namespace {

using Triple = std::array<double, 3>;  // R, G, B or Y, U, V; NaN for a sample that its row has no room for
using Convert = tvk_Result (*)(tvk_Image*, const tvk_Image*);
using Bytes = std::vector<uint8_t>;

// Decodes a pixel from nothing but the name of its format.
Triple pixelAt(const tvk_Image& image, int32_t x, int32_t y) {
  const FormatTraits traits = traitsOf(image.format);
  const std::string_view name = kFormatNames[image.format];
  // Without an underscore find gives npos, and npos + 1 wraps to 0, so the whole name is the
  // order: ARGB8888 has A at 0 and R at 1. YUV422_UYVY is read from the U behind the underscore.
  const std::string_view order = name.substr(name.find('_') + 1);
  const auto byte = [&](int32_t plane, size_t offset) {
    const tvk_Plane& from = image.planes[plane];
    // An offset at or past the pitch gives NaN instead of a read beyond the row. Padding counts as
    // part of the row here.
    return offset < size_t(from.pitch) ? from.row(plane ? y >> traits.chromaShiftY : y)[offset] : kNaN;
  };
  const int32_t shared = x >> traits.chromaShiftX;
  if (traits.isPlanar()) return {byte(0, x), byte(1, shared), byte(2, shared)};
  if (traits.isSemiplanar()) {
    // The order within a chroma pair follows the letters behind the Y: YUV420_SEMIPLANAR has U at
    // 1 and V at 2, which gives bytes 0 and 1 of the pair, and YVU420_SEMIPLANAR gives the
    // reverse.
    return {byte(0, x), byte(1, 2 * shared + name.find('U') - 1), byte(1, 2 * shared + name.find('V') - 1)};
  }
  if (image.format == kRgb565) {
    // The low byte comes first. Red is the top five bits, green the middle six and blue the low
    // five, each scaled up with zeros below it, so a full red of 31 reads as 248 and not as 255.
    const auto word = int32_t(byte(0, 2 * x) + 256 * byte(0, 2 * x + 1));
    return {word / 2048 * 8.0, word / 32 % 64 * 4.0, word % 32 * 8.0};
  }
  // start is the first byte of the group of pixels that shares chroma. In YUYV pixel 5 belongs to
  // the group that starts at pixel 4. As x is odd, rfind picks the second Y, while U and V occur
  // once and are found at the same place from either end.
  const int32_t start = (shared << traits.chromaShiftX) * traits.pixelBytes();
  const auto channel = [&](char letter) { return byte(0, start + (x % 2 ? order.rfind(letter) : order.find(letter))); };
  return traits.isYuv() ? Triple{channel('Y'), channel('U'), channel('V')}
                        : Triple{channel('R'), channel('G'), channel('B')};
}

// Full-range BT.601: chroma is the scaled distance of blue and red from the luma, centred on 128.
// Nothing is rounded or clamped here, so pure red gives about 76.2, 85.0 and 255.5.
Triple yuvOf(const Triple& rgb) {
  const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  return {luma, 128 + (rgb[2] - luma) / 1.772, 128 + (rgb[0] - luma) / 1.402};
}

// Inverse of yuvOf. Green is solved from the luma equation with red and blue as they are before
// the clamp: for 0, 0, 0 those are about -179 and -227, which makes green 135. Clamping them first
// would make it 0.
Triple rgbOf(const Triple& yuv) {
  const double red = yuv[0] + 1.402 * (yuv[2] - 128), blue = yuv[0] + 1.772 * (yuv[1] - 128);
  Triple rgb = {red, (yuv[0] - 0.299 * red - 0.114 * blue) / 0.587, blue};
  for (double& channel : rgb) channel = std::clamp(channel, 0.0, 255.0);
  return rgb;
}

// A YUV source is taken to have an RGB destination. Between RGB formats the pixel is expected
// unchanged, so an RGB565 source must arrive in RGB888 with its low bits still zero.
Triple expectedAt(const tvk_Image& src, int32_t dstFormat, int32_t x, int32_t y) {
  const Triple pixel = pixelAt(src, x, y);
  const FormatTraits to = traitsOf(dstFormat);
  if (traitsOf(src.format).isYuv()) return rgbOf(pixel);
  // Conversion to RGB565 truncates: 255 is expected as 248 in red and blue and as 252 in green,
  // the values that pixelAt reads back from full fields.
  if (dstFormat == kRgb565) return {double(int(pixel[0]) & ~7), double(int(pixel[1]) & ~3), double(int(pixel[2]) & ~7)};
  if (!to.isYuv()) return pixel;
  // With shifts of 0 or 1 the shift doubles as the mask. In 4:2:0 pixel (5, 3) takes its chroma
  // from pixels (4, 2) and (5, 2), so the odd row adds nothing to it. With shifts of 0 both
  // samples are the pixel itself.
  const int32_t left = x & ~to.chromaShiftX, top = y & ~to.chromaShiftY;
  const Triple first = yuvOf(pixelAt(src, left, top));
  // The last column of an odd width has no partner, so it stands in for both: at width 7, left = 6
  // averages pixel 6 with itself.
  const Triple second = yuvOf(pixelAt(src, std::min(left + to.chromaShiftX, src.width - 1), top));
  return {yuvOf(pixel)[0], (first[1] + second[1]) / 2, (first[2] + second[2]) / 2};
}

// A failed ASSERT returns from this function alone. A caller that has to stop at the first
// mismatch must wrap the call in ASSERT_NO_FATAL_FAILURE.
void expectConverted(const tvk_Image& dst, const tvk_Image& src, const tvk_Rect& rect) {
  const bool toYuv = traitsOf(dst.format).isYuv();
  const double tolerance = toYuv || traitsOf(src.format).isYuv() ? 1.1 : 0;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      const Triple actual = pixelAt(dst, x, y), expected = expectedAt(src, dst.format, x, y);
      // The check is written as "not too far off" because a comparison with NaN is false, which
      // lets samples without room pass. If a YUYV row ends before its last V, red and green of
      // that pixel are NaN and skipped, while blue, which needs Y and U, is still compared.
      for (int channel = 0; channel < 3; ++channel) {
        // Rounding down costs up to 1, and the Q15 weights of Y add less than 0.01 to that.
        ASSERT_FALSE(std::fabs(actual[channel] - expected[channel]) > (toYuv && channel == 0 ? 1.01 : tolerance))
            << kFormatNames[src.format] << " to " << kFormatNames[dst.format] << " at " << x << ", " << y;
      }
      // pixelAt drops alpha, so it is checked here: the result must be opaque. Alpha is byte 0 in
      // names that begin with A and byte 3 in the others.
      if (familyOf(dst.format) == Family::kUint8888) {
        ASSERT_EQ(dst.planes[0].row(y)[4 * x + (kFormatNames[dst.format][0] == 'A' ? 0 : 3)], 255);
      }
    }
  }
}

// An inclusive range of format numbers, which relies on related formats having consecutive values.
// The constructor for one format is implicit, so a table row can give a single Format where
// another gives a range.
struct Formats {
  constexpr Formats(Format only) : first(only), last(only) {}
  constexpr Formats(Format from, Format to) : first(from), last(to) {}
  int32_t first, last;
};
constexpr Formats kAny24 = {kRgb888, kBgr888}, kAny32 = {kBgra8888, kArgb8888};
constexpr Formats kAny422 = {kYuv422Yuyv, kYuv422Uvyy}, kAny444 = {kYuv444Yuv, kYuv444Vuy};

// Gives a function that takes a rectangle the two-parameter shape of Convert. The function is a
// template argument, so each instance is a plain function that a table of pointers can hold.
template <auto Function>
tvk_Result withoutRect(tvk_Image* dst, const tvk_Image* src) {
  return Function(dst, src, nullptr);
}

TEST(Conversions, FollowBt601ForEveryPairOfFormats) {
  const struct {
    Convert convert;
    Formats from, to;
  } conversions[] = {{tvk_ImageRgb888_toRgb565, kRgb888, kRgb565},
                     {tvk_ImageRgb888_toUint8888, kRgb888, kAny32},
                     {tvk_ImageRgb888_toYuv422Interleaved, kAny24, kAny422},
                     {tvk_ImageRgb888_toYuv444Interleaved, kAny24, kAny444},
                     {tvk_ImageRgb888_toYuv422Planar, kRgb888, kYuv422Planar},
                     {tvk_ImageRgb888_toYuv422Semiplanar, kRgb888, kYuv422Semiplanar},
                     {tvk_ImageRgb888_toYvu422Semiplanar, kRgb888, kYvu422Semiplanar},
                     {tvk_ImageRgb888_toYuv420Planar, kRgb888, kYuv420Planar},
                     {tvk_ImageRgb888_toYuv420Semiplanar, kRgb888, kYuv420Semiplanar},
                     {tvk_ImageRgb888_toYvu420Semiplanar, kRgb888, kYvu420Semiplanar},
                     {tvk_ImageRgb888_toYuv444Planar, kRgb888, kYuv444Planar},
                     {tvk_ImageUint8888_toRgb888, kAny32, kRgb888},
                     {tvk_ImageUint8888_toRgb565, kAny32, kRgb565},
                     {withoutRect<tvk_ImageUint8888_toYuv422Interleaved>, kAny32, kAny422},
                     {tvk_ImageUint8888_toYuv444Interleaved, kAny32, kAny444},
                     {tvk_ImageUint8888_toYuv422Planar, kAny32, kYuv422Planar},
                     {tvk_ImageUint8888_toYuv422Semiplanar, kAny32, kYuv422Semiplanar},
                     {tvk_ImageUint8888_toYvu422Semiplanar, kAny32, kYvu422Semiplanar},
                     {tvk_ImageUint8888_toYuv420Planar, kAny32, kYuv420Planar},
                     {tvk_ImageUint8888_toYuv420Semiplanar, kAny32, kYuv420Semiplanar},
                     {tvk_ImageUint8888_toYvu420Semiplanar, kAny32, kYvu420Semiplanar},
                     {tvk_ImageUint8888_toYuv444Planar, kAny32, kYuv444Planar},
                     {tvk_ImageRgb565_toRgb888, kRgb565, kRgb888},
                     {tvk_ImageRgb565_toUint8888, kRgb565, kAny32},
                     {withoutRect<tvk_ImageRgb565_toYuv422Interleaved>, kRgb565, kAny422},
                     {tvk_ImageYuv422Interleaved_toRgb888, kAny422, kRgb888},
                     {tvk_ImageYuv422Interleaved_toUint8888, kAny422, kAny32},
                     {tvk_ImageYuv444Interleaved_toRgb888, kAny444, kRgb888}};
  Random random;
  for (const auto& [convert, from, to] : conversions) {
    for (int32_t srcFormat = from.first; srcFormat <= from.last; ++srcFormat) {
      for (int32_t dstFormat = to.first; dstFormat <= to.last; ++dstFormat) {
        // One column is the smallest odd row, seven end in half a pair and eight fill their pairs.
        // Five rows leave the last 4:2:0 chroma row with a single luma row. The padding differs
        // between source and destination, so using one image's pitch for the other shows up.
        for (const auto& [columns, padding] : {std::pair{1, 0}, {7, 0}, {7, 5}, {8, 0}, {8, 3}}) {
          GuardedImage src(columns, 5, srcFormat, padding * 2), dst(columns, 5, dstFormat, padding);
          src.fill(random);
          ASSERT_EQ(convert(&dst, &src), TVK_OK);
          // An odd RGB565 row ends in a copy of the pair before it, so its last column is no
          // conversion of its own pixel and is left out: 7 columns compare 6, and 1 column
          // compares none.
          const bool repeatsLastPair = srcFormat == kRgb565 && traitsOf(dstFormat).isYuv();
          ASSERT_NO_FATAL_FAILURE(expectConverted(dst, src, {0, 0, repeatsLastPair ? columns & ~1 : columns, 5}));
        }
      }
    }
  }
}

TEST(Conversions, GiveExactValuesAtTheCornersOfTheColourCube) {
  GuardedImage rgb(3, 1, kRgb888), yuv(3, 1, kYuv444Yuv);
  std::copy_n(Bytes{255, 255, 255, 255, 0, 0, 0, 0, 255}.begin(), 9, rgb.bytes().begin());
  tvk_ImageRgb888_toYuv444Interleaved(&yuv, &rgb);
  // White, red and blue. Before rounding, red has U = 84.97 and V = 255.5, and the bytes must be
  // 84 and 255, so both are rounded down.
  EXPECT_EQ(pixelsOf(yuv), (Bytes{255, 128, 128, 76, 84, 255, 29, 255, 107}));
  std::copy_n(Bytes{255, 128, 128, 0, 255, 255, 0, 0, 0}.begin(), 9, yuv.bytes().begin());
  tvk_ImageYuv444Interleaved_toRgb888(&rgb, &yuv);
  // The second pixel has U = V = 255 and no luma: red is 178.05, blue 225.04, and green, at about
  // -134, clamps to 0. In the third, red and blue are the ones below 0.
  EXPECT_EQ(pixelsOf(rgb), (Bytes{255, 255, 255, 178, 0, 225, 0, 136, 0}));
}

// The conversions of an RGB888 rectangle into a destination of the same size, with the format each writes.
using ConvertRect = tvk_Result (*)(tvk_Image*, const tvk_Image*, tvk_Rect*);
// The rectangle is not const because the YUV conversions write the snapped one back. A lambda
// without captures converts to ConvertRect even if the function it calls declares its parameters a
// little differently.
const std::pair<ConvertRect, Format> kRgbRectConversions[] = {
    {[](auto dst, auto src, auto rect) { return tvk_ImageRgb888_toRgb565_withRect(dst, src, rect); }, kRgb565},
    {[](auto dst, auto src, auto rect) { return tvk_ImageRgb888_toUint8888_withRect(dst, src, rect); }, kAgrb8888},
    {tvk_ImageRgb888_toYuv422Planar_withRect, kYuv422Planar},
    {tvk_ImageRgb888_toYuv422Semiplanar_withRect, kYuv422Semiplanar},
    {tvk_ImageRgb888_toYvu422Semiplanar_withRect, kYvu422Semiplanar},
    {tvk_ImageRgb888_toYuv420Planar_withRect, kYuv420Planar},
    {tvk_ImageRgb888_toYuv420Semiplanar_withRect, kYuv420Semiplanar},
    {tvk_ImageRgb888_toYvu420Semiplanar_withRect, kYvu420Semiplanar},
};

TEST(Conversions, WriteOnlyTheRectangleAfterSnappingItToPairs) {
  Random random;
  for (const auto& [convert, format] : kRgbRectConversions) {
    for (const int32_t columns : {9, 10}) {
      // With nine columns the last semiplanar pair ends at offset 2 * 4 + 1 = 9. The byte of
      // padding gives that sample room; otherwise pixelAt would return NaN there, which never
      // equals the zero expected below.
      GuardedImage src(columns, 6, kRgb888), dst(columns, 6, format, 1);
      src.fill(random);
      tvk_Rect rect = {3, 2, 9, 4};
      // For YUV the left edge 3 moves down to 2, and the right edge 9 moves down to 8 unless it is
      // the image's own edge, where the odd last column is kept. RGB formats share no chroma and
      // keep the rectangle as it is.
      const tvk_Rect snapped = traitsOf(format).isYuv() ? tvk_Rect{2, 2, columns == 9 ? 9 : 8, 4} : rect;
      ASSERT_EQ(convert(&dst, &src, &rect), TVK_OK);
      ASSERT_EQ(rect, snapped);
      expectConverted(dst, src, rect);
      // Pixels outside must still read as zero in their chroma too. That can hold because the
      // snapped rectangle shares no chroma sample with its surroundings.
      for (int32_t i = 0; i < columns * 6; ++i) {
        if (contains(rect, i % columns, i / columns)) continue;
        ASSERT_EQ(pixelAt(dst, i % columns, i / columns), Triple{}) << kFormatNames[format];
      }
    }
  }
}

TEST(Conversions, PackARectangleAtTheStartOfAnInterleavedPlaneAndStayInsideIt) {
  Random random;
  GuardedImage src(7, 4, kRgb888), whole(7, 4, kYuv422Uyvy, 1), part(7, 4, kYuv422Uyvy);
  src.fill(random);
  tvk_ImageRgb888_toYuv422Interleaved(&whole, &src);
  const tvk_Rect inner = {2, 1, 5, 3}, all = boundsOf(src);
  ASSERT_EQ(tvk_ImageRgb888_toYuv422Interleaved_withRect(&part, &src, &inner), TVK_OK);
  // Columns 2 to 4 touch the pairs at 2 and 4, so a packed row is 8 bytes, and the second row
  // follows directly whatever the pitch of part is. In whole the same pair starts 4 bytes into row
  // y + 1.
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(memcmp(&part.bytes()[8 * y], whole.planes[0].row(y + 1) + 4, 8), 0);
  ASSERT_EQ(tvk_ImageRgb888_toYuv422Interleaved_withRect(&part, &src, &all), TVK_OK);
  EXPECT_EQ(memcmp(part.bytes().data(), whole.bytes().data(), part.bytes().size()), 0);
}

TEST(Conversions, RepeatTheLastPairOfAnOddRgb565Row) {
  Random random;
  GuardedImage src(5, 1, kRgb565), dst(5, 1, kYuv422Yuyv, 1);
  src.fill(random);
  ASSERT_EQ(tvk_ImageRgb565_toYuv422Interleaved(&dst, &src, nullptr), TVK_OK);
  // Bytes 4 to 7 hold pixels 2 and 3, and bytes 8 to 11 the pair that begins at pixel 4.
  EXPECT_EQ(memcmp(&dst.bytes()[4], &dst.bytes()[8], 4), 0);
}

TEST(Conversions, ResizeYuv444ByPickingPixels) {
  GuardedImage src(4, 4, kYuv444Uyv), dst(2, 2, kRgb888);
  src.fill(128);
  // Byte 1 of a UYV triple is Y. With chroma at the neutral 128, source pixel i becomes the grey
  // i, i, i, so the output tells which pixel was picked.
  for (uint8_t i = 0; i < 16; ++i) src.bytes()[3 * i + 1] = i;
  ASSERT_EQ(tvk_ImageYuv444Interleaved_toRgb888(&dst, &src), TVK_OK);
  // Halving picks columns 0 and 2 of rows 0 and 2, which are pixels 0, 2, 8 and 10.
  EXPECT_EQ(pixelsOf(dst), (Bytes{0, 0, 0, 2, 2, 2, 8, 8, 8, 10, 10, 10}));
  const tvk_Rect rightHalf = {1, 0, 2, 2}, empty = {};
  ASSERT_EQ(tvk_ImageYuv444Interleaved_toRgb888_withRect(&dst, &src, &rightHalf), TVK_OK);
  // The rectangle counts in pixels of the 2 x 2 result. Its column 1, holding 2 and 10, is written
  // to column 0, while column 1 keeps what the first call left there.
  EXPECT_EQ(pixelsOf(dst), (Bytes{2, 2, 2, 2, 2, 2, 10, 10, 10, 10, 10, 10}));
  dst.width = 0;
  EXPECT_EQ(tvk_ImageYuv444Interleaved_toRgb888_withRect(&dst, &src, &empty), TVK_FAILURE);
}

// A rectangle that reaches past the images converts only the pixels they share with it: each image stays inside its
// planes (the guards), the same-sized forms convert every pixel, and the others give what the images' bounds give.
TEST(Conversions, ClipARectangleThatReachesPastTheImages) {
  Random random;
  for (const auto& [convert, format] : kRgbRectConversions) {
    for (const int32_t columns : {5, 6}) {
      GuardedImage src(columns, 4, kRgb888), dst(columns, 4, format);
      src.fill(random);
      tvk_Rect rect = {-3, -1, columns + 3, 9};
      ASSERT_EQ(convert(&dst, &src, &rect), TVK_OK) << kFormatNames[format];
      if (traitsOf(format).isYuv()) {
        EXPECT_EQ(rect, boundsOf(src)) << kFormatNames[format];
      }
      expectConverted(dst, src, boundsOf(src));
    }
  }

  using ConvertPacked = tvk_Result (*)(tvk_Image*, const tvk_Image*, const tvk_Rect*);
  const std::pair<ConvertPacked, Format> packed[] = {
      {tvk_ImageRgb888_toYuv422Interleaved_withRect, kRgb888},
      {tvk_ImageUint8888_toYuv422Interleaved, kBgra8888},
      {tvk_ImageRgb565_toYuv422Interleaved, kRgb565},
  };
  for (const auto& [convert, srcFormat] : packed) {
    GuardedImage src(6, 4, srcFormat), clipped(6, 4, kYuv422Vyuy), bounded(6, 4, kYuv422Vyuy);
    src.fill(random);
    // The negative left and top must not shift the output: it has to start with source pixel (0,
    // 0), just as it does for the bounds.
    const tvk_Rect rect = {-2, -1, 9, 7}, bounds = boundsOf(src);
    ASSERT_EQ(convert(&clipped, &src, &rect), TVK_OK) << kFormatNames[srcFormat];
    ASSERT_EQ(convert(&bounded, &src, &bounds), TVK_OK);
    EXPECT_EQ(pixelsOf(clipped), pixelsOf(bounded)) << kFormatNames[srcFormat];
  }

  // The resizing form writes grid pixel (x, y) at (x - left, y - top) of a 2 x 2 grid.
  const struct {
    tvk_Rect rect;
    Bytes pixels;
  } grids[] = {
      {{0, 0, 4, 4}, {0, 0, 0, 2, 2, 2, 8, 8, 8, 10, 10, 10}},
      {{-1, -1, 3, 3}, {99, 99, 99, 99, 99, 99, 99, 99, 99, 0, 0, 0}},
      {{1, 0, 5, 1}, {2, 2, 2, 99, 99, 99, 99, 99, 99, 99, 99, 99}},
  };
  // With left and top at -1, grid pixel (0, 0) lands at (1, 1) and the other three keep their 99.
  // {1, 0, 5, 1} shares just grid pixel (1, 0) with the grid, so a single 2 is written at (0, 0).
  for (const auto& [rect, pixels] : grids) {
    GuardedImage yuv(4, 4, kYuv444Uyv), rgb(2, 2, kRgb888);
    yuv.fill(128);
    for (uint8_t i = 0; i < 16; ++i) yuv.bytes()[3 * i + 1] = i;
    rgb.fill(99);
    ASSERT_EQ(tvk_ImageYuv444Interleaved_toRgb888_withRect(&rgb, &yuv, &rect), TVK_OK);
    EXPECT_EQ(pixelsOf(rgb), pixels) << rect.left << ", " << rect.top;
  }
}

TEST(Conversions, RefuseAFormatOfAnotherFamily) {
  GuardedImage src(2, 2, kRgb888), dst(2, 2, kBgr888);
  src.fill(200);
  for (const Convert convert : {tvk_ImageRgb888_toUint8888, tvk_ImageRgb888_toYuv422Interleaved,
                                tvk_ImageRgb888_toYuv444Interleaved, tvk_ImageYuv422Interleaved_toRgb888,
                                tvk_ImageYuv422Interleaved_toUint8888, tvk_ImageYuv444Interleaved_toRgb888}) {
    EXPECT_EQ(convert(&dst, &src), TVK_UNSUPPORTED);
  }
  // A source of 200s would leave a trace in these 2 * 2 * 3 zero bytes if a refused conversion had
  // written to them.
  EXPECT_EQ(pixelsOf(dst), Bytes(12));
}

TEST(Channels, AreFoundWhereTheNameSpellsThem) {
  std::array<int32_t, 4> at;
  // at is captured by reference and the lookup runs as an argument, so the body compares the
  // positions after the call. What a lookup leaves alone carries over to the next check.
  const auto expect = [&at](tvk_Result result, tvk_Result expected, std::array<int32_t, 4> positions) {
    EXPECT_EQ(result, expected);
    EXPECT_EQ(at, positions);
  };
  expect(tvk_ImageUint8888_getUint8888Index(&at[0], &at[1], &at[2], &at[3], kAgrb8888), TVK_OK, {3, 1, 2, 0});
  // A refused lookup here leaves the four positions of the call before it.
  expect(tvk_ImageUint8888_getUint8888Index(&at[0], &at[1], &at[2], &at[3], kRgb888), TVK_UNSUPPORTED, {3, 1, 2, 0});
  expect(tvk_ImageYuv422Interleaved_getYuvIndex(&at[0], &at[1], &at[2], &at[3], kYuv422Vyuy), TVK_OK, {1, 3, 2, 0});
  expect(tvk_ImageYuv444Interleaved_getYuvIndex(&at[0], &at[1], &at[2], kYuv444Uvy), TVK_OK, {2, 0, 1, 0});
  const tvk_Image grey = {.format = kUint8};
  // Unlike the 32-bit lookup, this one sets its three outputs to 0 when it refuses; the fourth is
  // still 0 from before.
  expect(tvk_ImageRgb888_getRgbIndex(&grey, &at[0], &at[1], &at[2]), TVK_UNSUPPORTED, {});
}

TEST(Fill, RepeatsAPixelAndSparesThePadding) {
  const struct {
    Format format;
    tvk_Result (*fill)(tvk_Image*);
    Bytes pattern;
  } cases[] = {
      {kUint8, [](tvk_Image* image) { return tvk_ImageUint8_clear(image, 1); }, {1}},
      {kInt32, [](tvk_Image* image) { return tvk_ImageInt32_clear(image, 0x04030201); }, {1, 2, 3, 4}},
      {kRgb565, [](tvk_Image* image) { return tvk_ImageRgb565_clear(image, 0x0201); }, {1, 2}},
      {kBgr888, [](tvk_Image* image) { return tvk_ImageRgb888_clear(image, 1, 2, 3); }, {3, 2, 1}},
      {kAgrb8888, [](tvk_Image* image) { return tvk_ImageUint8888_clear(image, 1, 2, 3, 4); }, {4, 2, 3, 1}},
      {kYuv422Uyvy,
       [](tvk_Image* image) { return tvk_ImageYuv422Interleaved_clear_sub(image, 1, 2, 3, 4); },
       {1, 2, 3, 4}},
      {kYuv444Vuy, [](tvk_Image* image) { return tvk_ImageYuv444Interleaved_clear_sub(image, 1, 2, 3); }, {1, 2, 3}},
      {kBayer16Rggb, tvk_ImageBayerUnpacked_clear, {0}}};
  for (const auto& [format, fill, pattern] : cases) {
    GuardedImage image(6, 3, format, 4);
    image.fill(99);
    ASSERT_EQ(fill(&image), TVK_OK);
    const size_t pitch = image.planes[0].pitch;
    for (size_t i = 0; i < image.bytes().size(); ++i) {
      // The pattern starts afresh in each row, and the last 4 bytes of the pitch are padding that
      // must keep the 99. Multi-byte values are expected low byte first, as in 0x04030201 giving
      // 1, 2, 3, 4.
      ASSERT_EQ(image.bytes()[i], i % pitch < pitch - 4 ? pattern[i % pitch % pattern.size()] : 99)
          << kFormatNames[format];
    }
  }
}

}  // namespace
}  // namespace tvk::test
