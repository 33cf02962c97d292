/*
 * Brings a camera image's luma down to working size. Whole ratios average blocks or go to
 * tvk_Image_toYUint8Shrink, while fractional ones pick the nearest sample through a function that
 * maps result columns to source bytes. With an executor, formats with a separate luma plane are
 * shrunk in bands. Two helpers choose the ratio and the number of pyramid levels from pixel
 * counts.
 */
#include "motion/image/shrink.h"

#include <optional>

#include "foundation/image/channels.h"
#include "foundation/image/luminance.h"
#include "motion/image/bands.h"

using namespace tvk;

namespace {

constexpr int32_t kLargestSparseFactor = 4;
constexpr int32_t kReciprocalShift = 22;

bool hasLumaPlane(int32_t format) { return format == kUint8 || !traitsOf(format).isPacked(); }

// Where a pixel's luminance lies, for the formats whose luminance is one byte: the Y, or the green of an RGB pixel.
struct LumaByte {
  int32_t pixelBytes;
  int32_t position;
};

std::optional<LumaByte> lumaByteOf(int32_t format) {
  if (hasLumaPlane(format)) return LumaByte{1, 0};
  switch (familyOf(format)) {
    case Family::kYuv444Interleaved: return LumaByte{3, yuvOrderOf(format).y};
    // BGR888 is left out, as tvk_Image_toYUint8Shrink leaves it out.
    case Family::kRgb888: return format == kRgb888 ? std::optional(LumaByte{3, RgbOrder{}.green}) : std::nullopt;
    case Family::kUint8888: return LumaByte{4, rgbOrderOf(format).green};
    default: return std::nullopt;
  }
}

// `size` must be at least 1, or the clamp's bounds would cross; sampleNearest and
// sampleInterleaved422 check for that beforehand.
int32_t clampedTo(int32_t size, int64_t position) { return int32_t(std::clamp<int64_t>(position, 0, size - 1)); }

// `byteOf` gives the place in a source row for a column of `dst`.
template <typename ByteOf>
tvk_Result sampleRows(const tvk_Image& dst, const tvk_Image& src, int32_t top, int64_t ratio, ByteOf byteOf) {
  for (int32_t y = 0; y < dst.height; ++y) {
    // At a ratio of 1.5 (49152), rows 0 to 3 come from source rows 0, 1, 3 and 4. The 64-bit ratio
    // keeps the product from overflowing.
    const uint8_t* from = src.planes[0].row(clampedTo(src.height, top + (y * ratio >> kQ15Shift)));
    uint8_t* to = dst.planes[0].row(y);
    for (int32_t x = 0, width = dst.width; x < width; ++x) to[x] = from[byteOf(x)];
  }
  return TVK_OK;
}

// Columns take both luma samples of a group, two at a time, except for the last three or four of a row.
tvk_Result sampleInterleaved422(const tvk_Image& dst, const tvk_Image& src, const tvk_Rect& rect, int64_t ratio) {
  constexpr int32_t kGroupBytes = 4;
  const int32_t groups = src.width / 2;
  if (groups < 1) return TVK_BAD_ARGUMENT;
  int32_t luma[2], u, v;
  tvk_ImageYuv422Interleaved_getYuvIndex(&luma[0], &luma[1], &u, &v, src.format);
  const int32_t pairedColumns = std::max(dst.width - 3, 0) & ~1;
  return sampleRows(dst, src, rect.top, ratio, [&](int32_t x) {
    const int32_t second = x < pairedColumns ? x & 1 : 0;
    // A group holds two pixels, hence the extra shift. At ratio 1.5, columns 2 and 3 both work
    // from column 2 and take the two lumas of group 1. In the unpaired tail, each column takes its
    // group's first luma.
    const int64_t group = (rect.left >> 1) + ((x - second) * ratio >> (kQ15Shift + 1));
    return clampedTo(groups, group) * kGroupBytes + luma[second];
  });
}

// Only the rectangle's left and top are used. The format is checked first, so an unsupported one
// is reported even for an empty destination.
tvk_Result sampleNearest(const tvk_Image& dst, const tvk_Image& src, const tvk_Rect& rect, int64_t ratio) {
  const bool interleaved422 = familyOf(src.format) == Family::kYuv422Interleaved;
  const std::optional<LumaByte> luma = lumaByteOf(src.format);
  if (!interleaved422 && !luma) return TVK_UNSUPPORTED;
  if (isEmpty(boundsOf(dst))) return TVK_OK;
  if (isEmpty(boundsOf(src))) return TVK_BAD_ARGUMENT;
  if (interleaved422) return sampleInterleaved422(dst, src, rect, ratio);

  return sampleRows(dst, src, rect.top, ratio, [left = rect.left, width = src.width, ratio, luma = *luma](int32_t x) {
    return clampedTo(width, left + (x * ratio >> kQ15Shift)) * luma.pixelBytes + luma.position;
  });
}

void averageBlocks(const tvk_Image& dst, const tvk_Plane& corner, int32_t factor) {
  // Replaces a division per pixel. Both the reciprocal and the result round down, so a block of
  // factor 5 filled with 200 gives 5000 * 167772 >> 22 = 199.
  const int64_t reciprocal = (1 << kReciprocalShift) / square<int64_t>(factor);
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      int64_t sum = 0;
      for (int32_t row = 0; row < factor; ++row) {
        const uint8_t* block = corner.row(y * factor + row) + x * factor;
        for (int32_t column = 0; column < factor; ++column) sum += block[column];
      }
      dst.planes[0].row(y)[x] = static_cast<uint8_t>(sum * reciprocal >> kReciprocalShift);
    }
  }
}

tvk_Result shrinkWithPool(const tvk_Image& dst, const tvk_Image& src, const tvk_Rect& rect, int32_t factor,
                          tvk_ParallelExecutor* executor) {
  // The destination's size decides how much is read, so it is checked against the source from the
  // corner on. Dividing the source avoids an overflow in multiplying the destination.
  if (dst.width > (src.width - rect.left) / factor || dst.height > (src.height - rect.top) / factor) {
    return TVK_BAD_ARGUMENT;
  }
  if (isEmpty(boundsOf(dst))) return TVK_OK;

  const tvk_Plane corner = {src.planes[0].row(rect.top) + rect.left, src.planes[0].pitch};
  if (factor > kLargestSparseFactor) {
    averageBlocks(dst, corner, factor);
    return TVK_OK;
  }
  return forEachBand(executor, kRowBands, 0, dst.height, [&](int32_t first, int32_t end) {
    if (first == end) return TVK_OK;
    // tvk_Image_toYUint8Shrink sets its destination up itself, so each band shrinks into an image
    // of its own, which is then copied to row `first`.
    ScopedImage band(dst.env);
    // With factor 2 and a top of 6, result rows 10 to 20 come from source rows 26 to 46.
    const tvk_Rect area = moved({0, first * factor, dst.width * factor, end * factor}, rect.left, rect.top);
    if (const tvk_Result result = tvk_Image_toYUint8Shrink(&band, &src, &area, factor)) return result;
    tvk_Image target = viewOf(dst);
    const tvk_Rect all = boundsOf(band);
    return tvk_Image_partialCopy(&target, &band, 0, first, &all);
  });
}

}  // namespace

// Tries divisors in turn. For 640x480 and 19200 pixels, 4 leaves 160x120 = 19200 but 5 only
// 128x96, so the ratio is 4. Asking for at least one pixel ends the search once a side reaches 0.
tvk_Result tvk_MotionUtil_calcShrinkRatio(int32_t* ratio, int32_t targetPixels, int32_t width, int32_t height) {
  if (!ratio) return TVK_BAD_ARGUMENT;
  *ratio = 1;
  if (targetPixels < 0) return TVK_BAD_ARGUMENT;
  const auto pixelsAt = [&](int64_t divisor) { return (width / divisor) * (height / divisor); };
  while (*ratio < INT32_MAX && pixelsAt(*ratio + 1) >= std::max(targetPixels, 1)) ++*ratio;
  return TVK_OK;
}

// For 640x480 and 5000 pixels, levels 0 to 2 are large enough and level 3, 80x60 = 4800, is not,
// so the result is 3. With sides of 0 or more, a `minPixels` of 0 or less is never undercut and is
// refused.
tvk_Result tvk_MotionUtil_calcResoNum(int32_t* levels, int32_t minPixels, int32_t width, int32_t height) {
  if (!levels) return TVK_BAD_ARGUMENT;
  // Nothing is left of any side after that many halvings, so a pyramid that has not ended by then never does.
  constexpr int32_t kSideBits = 32;
  for (int32_t level = 0; level < kSideBits; ++level) {
    if (int64_t{width >> level} * (height >> level) < minPixels) {
      *levels = level;
      return TVK_OK;
    }
  }
  return TVK_BAD_ARGUMENT;
}

tvk_Result tvk_MotionUtil_shrinkImage(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t ratio,
                                      tvk_ParallelExecutor* executor) {
  if (!dst || !src || !rect || ratio < 1) return TVK_BAD_ARGUMENT;
  // Ratios below one also land here, as they are no multiple of 32768.
  if (ratio % kQ15One != 0) return sampleNearest(*dst, *src, *rect, ratio);

  if (!contains(boundsOf(*src), *rect)) return TVK_BAD_ARGUMENT;
  const int32_t factor = ratio >> kQ15Shift;
  // Factor 1 and packed formats do not use the executor.
  if (executor && factor > 1 && hasLumaPlane(src->format)) return shrinkWithPool(*dst, *src, *rect, factor, executor);
  return tvk_Image_toYUint8Shrink(dst, src, rect, factor);
}
