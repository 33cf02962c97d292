/*
 * Each output row comes from `factor` source rows in two passes: the bytes of a strip are added up
 * column by column, then those sums are added across into square blocks and scaled to a mean.
 * Strips keep the sums in a fixed buffer, while one writer per channel carries an unfinished block
 * from strip to strip. Sources of 32 bits are averaged as blue, green and red, and the finished
 * row is then converted in place.
 */
#include "panorama/canvas/kernels/box_mean.h"

#include <algorithm>

#include "foundation/image/pixels.h"

#if TVK_SIMD
#include <emmintrin.h>
#endif

namespace tvk {
namespace {

constexpr int32_t kMeanShift = 22;
constexpr int32_t kMaxFactor = 1 << (kMeanShift / 2);  // beyond it the reciprocal of the area is 0
// An even width starts each strip on a whole pair, so `left >> shiftX` is exact and byteOf can
// count from the strip's start.
constexpr int32_t kStripWidth = 512;                   // pixels; even
constexpr int32_t kMaxPixelBytes = 4;

// Turns one channel's column sums, as they come, into a row of means.
class MeanWriter {
 public:
  MeanWriter(uint8_t* out, int32_t factor)
      : out_(out), factor_(factor), missing_(factor), reciprocal_((1 << kMeanShift) / (factor * factor)) {}

  template <typename SumAt>
  void add(int32_t count, SumAt sumAt) {
    // A block may straddle two calls: with a factor of 3, a strip of 512 columns fills 170 blocks
    // and two columns of the next, and missing_ stays at 1.
    for (int32_t x = 0; x < count;) {
      const int32_t taken = std::min(missing_, count - x);
      uint32_t total = total_;
      for (const int32_t end = x + taken; x < end; ++x) total += sumAt(x);
      total_ = total;
      missing_ -= taken;
      if (missing_ == 0) finishBlock();
    }
  }

 private:
  // Half a unit is added before the shift: with a factor of 2 the reciprocal is 1048576, and a
  // total of 46, or 11.5 a pixel, gives 12. The product is at most 255 << 22, which 32 bits hold.
  void finishBlock() {
    *out_ = static_cast<uint8_t>((total_ * reciprocal_ + (1 << (kMeanShift - 1))) >> kMeanShift);
    out_ += kColorChannelCount;
    total_ = 0;
    missing_ = factor_;
  }

  uint8_t* out_;
  int32_t factor_;
  int32_t missing_;  // columns of the current block
  uint32_t reciprocal_;
  uint32_t total_ = 0;
};

// One row of the result, from the source rows that start at `top`.
void shrinkRow(const PixelLayout& layout, uint8_t* out, const ImagePlanes& src, int32_t columns, int32_t chromaColumns,
               int32_t top, int32_t factor) {
  std::array<MeanWriter, kColorChannelCount> writers = {{{out, factor}, {out + 1, factor}, {out + 2, factor}}};
  std::array<uint32_t, kColorChannelCount> lastSums;
  // A picture too narrow to have any chroma sample falls back to this, a sum over `factor` rows
  // like the others.
  lastSums.fill(pixel::kNeutralChroma * factor);
  uint32_t sums[kStripWidth * kMaxPixelBytes];

  for (int32_t left = 0; left < columns; left += kStripWidth) {
    for (int32_t index = 0; index < layout.planeCount; ++index) {
      const PlaneLayout& plane = layout.planes[index];
      const int32_t firstByte = (left >> plane.shiftX) * plane.unitBytes;
      const int32_t stripBytes = ceilDiv(std::min(kStripWidth, columns - left), 1 << plane.shiftX) * plane.unitBytes;
      // The pitch limits the read where an unpadded row ends inside a pair: five interleaved
      // pixels with a pitch of 10 would otherwise be read as 12 bytes.
      sumColumns(sums, {src.data[index] + firstByte, src.pitches[index], plane.shiftY, top, top + factor},
                 std::min(stripBytes, src.pitches[index] - firstByte));

      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
        const ChannelLayout samples = layout.channels[channel];
        const int32_t count = std::min(kStripWidth, (channel == 0 ? columns : chromaColumns) - left);
        if (samples.plane != index || count <= 0) continue;
        // Both pixels of a pair read the same chroma sum, so a shared sample weighs as much as the
        // pixels it covers.
        writers[channel].add(count, [&](int32_t x) { return sums[samples.byteOf(x)]; });
        lastSums[channel] = sums[samples.byteOf(count - 1)];
      }
    }
  }
  // A last column without chroma borrows its neighbour's.
  for (int32_t channel = 1; channel < kColorChannelCount; ++channel) {
    writers[channel].add(columns - chromaColumns, [&](int32_t) { return lastSums[channel]; });
  }
}

void convertRowToYuv(uint8_t* pixels, int32_t count) {
  for (; count > 0; --count, pixels += kColorChannelCount) {
    // The colour is copied out first because the results overwrite its bytes.
    const pixel::Rgb color = {.red = pixels[2], .green = pixels[1], .blue = pixels[0]};
    const pixel::Chroma chroma = pixel::chromaOf(color, color);
    pixels[0] = pixel::lumaOf(color);
    pixels[1] = chroma.u;
    pixels[2] = chroma.v;
  }
}

}  // namespace

void sumColumnsPortable(uint32_t* sums, const SampleRows& rows, int32_t count) {
  std::fill_n(sums, count, 0);
  for (int32_t y = rows.top; y < rows.bottom; ++y) {
    const uint8_t* row = rows.row(y);
    for (int32_t x = 0; x < count; ++x) sums[x] += row[x];
  }
}

void sumColumns(uint32_t* sums, const SampleRows& rows, int32_t count) {
#if TVK_SIMD
  constexpr int32_t kLanes = 16;
  // 257 rows of 255 add up to exactly 65535, the most a lane can hold.
  constexpr int32_t kMaxRowsIn16Bits = UINT16_MAX / UINT8_MAX;
  if (count >= kLanes && rows.bottom - rows.top <= kMaxRowsIn16Bits) {
    const SampleRows own = rows;  // which the stores below cannot alias
    const __m128i zero = _mm_setzero_si128();
    for (int32_t next = 0; next < count; next += kLanes) {
      // The last vector steps back to end at `count`: 20 bytes are taken at 0 and at 4. Sums are
      // stored, not added to, so the overlap just gets the same values twice.
      const int32_t x = std::min(next, count - kLanes);
      __m128i low = zero, high = zero;
      for (int32_t y = own.top; y < own.bottom; ++y) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own.row(y) + x));
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
      }
      auto* out = reinterpret_cast<__m128i*>(sums + x);
      for (const __m128i half : {low, high}) {
        _mm_storeu_si128(out++, _mm_unpacklo_epi16(half, zero));
        _mm_storeu_si128(out++, _mm_unpackhi_epi16(half, zero));
      }
    }
    return;
  }
#endif
  sumColumnsPortable(sums, rows, count);
}

tvk_Result shrinkToYuv444(const PixelLayout& layout, tvk_Image& dst, const tvk_Image& src, int32_t factor) {
  if (dst.format != kYuv444Yuv) return TVK_UNSUPPORTED;
  if (factor < 1 || factor > kMaxFactor) return TVK_BAD_ARGUMENT;

  const ImagePlanes planes(src);
  // src has to cover this many columns and dst.height * factor rows; what lies beyond them is
  // ignored.
  const int32_t columns = dst.width * factor;
  const int32_t chromaColumns = std::min(columns, layout.chromaEnd(src.width, planes.pitches));
  for (int32_t y = 0; y < dst.height; ++y) {
    uint8_t* out = dst.planes[0].row(y);
    shrinkRow(layout, out, planes, columns, chromaColumns, y * factor, factor);
    if (layout.hasAlpha()) convertRowToYuv(out, dst.width);
  }
  return TVK_OK;
}

}  // namespace tvk
