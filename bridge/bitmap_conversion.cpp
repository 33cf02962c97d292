/*
 * Turns a camera preview into RGBA bitmap rows, thinning it by a whole step when the bitmap is
 * narrower. convertPreview checks the arguments and picks a reader for the format; convertInTwo
 * works out step and size and splits the rows between a helper thread and the caller. Both halves
 * run the same convertRows, which asks the reader for one source pixel per bitmap pixel. The
 * halves share the reader and the bitmap without a lock, because their rows do not overlap.
 */
#include "bridge/bitmap_conversion.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace tvk::bridge {
namespace {

// BT.601 full range in 16.16 fixed point: 1.402, 0.344, 0.714 and 1.772.
constexpr int32_t kCrToRed = 91881;
constexpr int32_t kCbToGreen = 22544;
constexpr int32_t kCrToGreen = 46793;
constexpr int32_t kCbToBlue = 116130;
constexpr int32_t kFractionBits = 16;
constexpr int32_t kChromaZero = 128;

constexpr uint32_t kOpaque = 0xFF000000u;
// Alpha 64 of 255: a pixel whose colour comes out as pure black is mostly transparent, not opaque.
constexpr uint32_t kBlack = 0x40000000u;

constexpr int32_t clampToByte(int32_t value) { return std::clamp(value, 0, 255); }

// Reads one source pixel as RGBA. The chroma pairs are (Cb, Cr) in "YUV420_SEMIPLANAR", (Cr, Cb) in
// "YVU420_SEMIPLANAR".
struct SemiplanarReader {
  const uint8_t* luma;
  const uint8_t* chroma;
  int32_t lumaPitch;
  int32_t chromaPitch;
  int32_t cbAt;  // within a pair; Cr is the other byte
  uint32_t operator()(int32_t x, int32_t y) const {
    // Two columns and two rows share a pair: x = 5, y = 5 reads bytes 4 and 5 of chroma row 2.
    const uint8_t* pair = chroma + int64_t{y / 2} * chromaPitch + (x & ~1);
    return rgbaOf(luma[int64_t{y} * lumaPitch + x], pair[cbAt], pair[1 - cbAt]);
  }
};

struct YuyvReader {
  const uint8_t* pixels;
  int32_t pitch;
  uint32_t operator()(int32_t x, int32_t y) const {
    // Four bytes hold two pixels: x = 5 finds its group at byte 8 and its own luma at byte 10.
    const uint8_t* quad = pixels + int64_t{y} * pitch + (x & ~1) * 2;  // Y0 U Y1 V
    return rgbaOf(quad[(x & 1) * 2], quad[1], quad[3]);
  }
};

struct Yuv444Reader {
  const uint8_t* pixels;
  int32_t pitch;
  uint32_t operator()(int32_t x, int32_t y) const {
    const uint8_t* pixel = pixels + int64_t{y} * pitch + x * 3;
    return rgbaOf(pixel[0], pixel[1], pixel[2]);
  }
};

struct RgbReader {
  const uint8_t* pixels;
  int32_t pitch;
  uint32_t operator()(int32_t x, int32_t y) const {
    const uint8_t* pixel = pixels + int64_t{y} * pitch + x * 3;
    return rgbaOfRgb(pixel[0], pixel[1], pixel[2]);
  }
};

// Bitmap rows first to last of one share of the work.
struct Share {
  // The type is erased so that a pthread entry point can take it; convertRows must be the instance
  // for this reader's type, since it casts back.
  const void* reader;
  void (*convertRows)(const Share& share);
  BitmapPixels bitmap;
  int32_t step;
  int32_t columns;
  int32_t first;
  int32_t last;
};

template <typename Reader>
void convertRows(const Share& share) {
  const Reader& read = *static_cast<const Reader*>(share.reader);
  for (int32_t row = share.first; row < share.last; ++row) {
    uint8_t* out = share.bitmap.pixels + int64_t{row} * share.bitmap.stride;
    for (int32_t column = 0; column < share.columns; ++column) {
      const uint32_t word = read(column * share.step, row * share.step);
      // The bitmap's stride is in bytes and need not keep rows aligned for a 32-bit store, which
      // memcpy does not require.
      std::memcpy(out + 4 * column, &word, 4);
    }
  }
}

void* convertShare(void* share) {
  const auto& work = *static_cast<const Share*>(share);
  work.convertRows(work);
  return nullptr;
}

template <typename Reader>
void convertInTwo(const Reader& reader, const tarvek_ImageData& source, const BitmapPixels& bitmap) {
  // One step serves both directions. 1280 to 320 gives 4; 1280 to 500 gives 2, and 500 columns
  // then show only the left 1000 pixels. A wider bitmap gives 1, and what lies beyond the source
  // stays unwritten.
  const int32_t step = bitmap.width == source.width ? 1 : std::max(1, source.width / std::max(1, bitmap.width));
  const int32_t columns = std::min(bitmap.width, (source.width + step - 1) / step);
  const int32_t rows = std::min(bitmap.height, (source.height + step - 1) / step);
  // An odd row goes to the lower half: 5 rows split into 2 and 3.
  const int32_t half = rows / 2;
  Share top = {&reader, convertRows<Reader>, bitmap, step, columns, 0, half};
  Share bottom = top;
  bottom.first = half;
  bottom.last = rows;
  pthread_t upper;
  const bool started = pthread_create(&upper, nullptr, convertShare, &top) == 0;
  convertShare(&bottom);
  if (started) {
    // The helper reads top and the reader from the callers' stacks, so it must end before this
    // returns. If it could not be started, this thread converts the upper half too.
    pthread_join(upper, nullptr);
  } else {
    convertShare(&top);
  }
}

}  // namespace

uint32_t rgbaOf(int32_t y, int32_t cb, int32_t cr) {
  // The sums may leave the byte range: y = 255 with cr = 255 gives red 433, which rgbaOfRgb clamps
  // to 255.
  const int32_t luma = y << kFractionBits, u = cb - kChromaZero, v = cr - kChromaZero;
  return rgbaOfRgb((luma + kCrToRed * v) >> kFractionBits, (luma - kCbToGreen * u - kCrToGreen * v) >> kFractionBits,
                   (luma + kCbToBlue * u) >> kFractionBits);
}

uint32_t rgbaOfRgb(int32_t red, int32_t green, int32_t blue) {
  // Clamping comes before the shifts, as a negative or too large value would spill into the
  // neighbouring channels.
  const uint32_t rgb = clampToByte(red) | clampToByte(green) << 8 | clampToByte(blue) << 16;
  return rgb ? rgb | kOpaque : kBlack;
}

// Unusable arguments leave the bitmap as it was, and the caller is not told.
void convertPreview(const tarvek_ImageData& source, FormatId format, const BitmapPixels& bitmap) {
  const auto* pixels = static_cast<const uint8_t*>(source.planes[0]);
  if (!pixels || !bitmap.pixels || source.width <= 0 || source.height <= 0 || bitmap.width <= 0 || bitmap.height <= 0)
    return;
  if (int64_t{bitmap.stride} < int64_t{bitmap.width} * 4) return;
  const auto pitch = static_cast<int32_t>(rowBytes(format, source.width));
  switch (format) {
    case kYuv420Semiplanar:
    case kYvu420Semiplanar: {
      const auto* chroma = static_cast<const uint8_t*>(source.planes[1]);
      if (!chroma) return;
      const int32_t cbAt = format == kYuv420Semiplanar ? 0 : 1;
      // An odd width still needs a whole last pair, so 641 pixels take 642 chroma bytes a row.
      return convertInTwo(SemiplanarReader{pixels, chroma, pitch, (source.width + 1) & ~1, cbAt}, source, bitmap);
    }
    case kYuv422Yuyv: return convertInTwo(YuyvReader{pixels, pitch}, source, bitmap);
    case kYuv444: return convertInTwo(Yuv444Reader{pixels, pitch}, source, bitmap);
    case kRgb888: return convertInTwo(RgbReader{pixels, pitch}, source, bitmap);
    case kNoFormat: return;
  }
}

}  // namespace tvk::bridge
