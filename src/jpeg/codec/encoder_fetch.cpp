// Turns the pixels of one MCU into blocks of Y, Cb and Cr samples.
#if TVK_SIMD
#include <emmintrin.h>
#endif

#include "foundation/image/pixels.h"
#include "jpeg/codec/encoder_kernels.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;
using pixel::Chroma;
using pixel::Rgb;

// One MCU to fetch, in which x and y of the methods count from its own corner. `left` and `top`
// place that corner in the image, and `columns` and `rows` are already cut at the limits.
struct Mcu {
  uint8_t* luma;
  uint8_t* cb;
  uint8_t* cr;
  const tvk_vyn_Image& image;
  int32_t left;
  int32_t top;
  int32_t columns;  // the pixels to read
  int32_t rows;
  // One less than the number of blocks across, so 0 for full chroma and 1 for halved chroma.
  // shiftY does the same downwards.
  int32_t shiftX;  // from a pixel to its chroma cell
  int32_t shiftY;

  uint8_t& lumaAt(int32_t x, int32_t y) const {
    // Blocks lie in two rows of two: pixel (10, 3) is in block 1, at 64 + 3 x 8 + 2 = 90. The
    // lower row starts at block 2 even if the MCU is one block wide.
    return luma[(y / kBlockSide * 2 + x / kBlockSide) * kBlockSize + y % kBlockSide * kBlockSide + x % kBlockSide];
  }
  // With a shift of 1, two neighbours fall on the same cell and the later call wins. Pixel (10, 3)
  // with both shifts at 1 sets cell 1 x 8 + 5 = 13.
  void setChroma(int32_t x, int32_t y, Chroma chroma) const {
    const int32_t cell = (y >> shiftY) * kBlockSide + (x >> shiftX);
    cb[cell] = chroma.u;
    cr[cell] = chroma.v;
  }
};

// The sums of a pixel's three channels over 2 x 2 pixels.
using Sums = std::array<int32_t, 3>;

// Rules tell fetchBlock how to get the luma of a pixel, the chroma of one pixel, and the chroma of
// four summed pixels.
struct RgbRules {
  static uint8_t luma(Rgb colour) { return pixel::lumaOf(colour); }
  static Chroma chroma(Rgb colour) { return pixel::chromaOf(colour, colour); }
  static Rgb mean(const Sums& sums) {
    // Adding 2 rounds to nearest: a sum of 10 gives 3. The largest sum, 1020, gives 255, so the
    // cast loses nothing.
    return {uint8_t((sums[0] + 2) / 4), uint8_t((sums[1] + 2) / 4), uint8_t((sums[2] + 2) / 4)};
  }
  static Chroma sharedChroma(const Sums& sums) { return chroma(mean(sums)); }
};

// Cb takes the blue of the four pixels before it is rounded.
struct Rgb565Rules : RgbRules {
  static Chroma sharedChroma(const Sums& sums) {
    const Rgb colour = mean(sums);
    // sums[2] is four times the blue, so its factor is a quarter of the 16384 that balances 5538 +
    // 10846. For four greys of 100 the terms cancel and Cb is neutral.
    const int32_t cb = (-5538 * colour.red - 10846 * colour.green + 4096 * sums[2]) >> kQ15Shift;
    return {static_cast<uint8_t>(cb + pixel::kNeutralChroma), chroma(colour).v};
  }
};

// The three bytes are Y, U and V already.
struct YuvRules {
  static uint8_t luma(Rgb bytes) { return bytes.red; }
  static Chroma chroma(Rgb bytes) { return {bytes.green, bytes.blue}; }
  // Cuts the fraction off, unlike RgbRules::mean: a sum of 7 gives 1 here and 2 there.
  static Chroma sharedChroma(const Sums& sums) { return {uint8_t(sums[1] / 4), uint8_t(sums[2] / 4)}; }
};

// A block with even sides shares chroma among 2 x 2 pixels; in another, the last pixel of a cell sets it.
template <typename Rules, typename Read>
void fetchBlock(const Mcu& mcu, tvk_Rect block, Read read) {
  // Stores the luma as a side effect, so fetchBlock has to take each pixel once whatever it does
  // about chroma.
  const auto take = [&](int32_t x, int32_t y) {
    const Rgb colour = read(mcu.image.planes[0].row(mcu.top + y), mcu.left + x);
    mcu.lumaAt(x, y) = Rules::luma(colour);
    return colour;
  };
  // left and top are multiples of 8, so an odd right or bottom means an odd side, where steps of 2
  // would read past the edge. In an MCU of 13 columns, the blocks from column 8 go pixel by pixel,
  // while those before it can still share.
  const int32_t step = block.right % 2 || block.bottom % 2 ? 1 : 2;
  for (int32_t y = block.top; y < block.bottom; y += step) {
    for (int32_t x = block.left; x < block.right; x += step) {
      if (step == 1) {
        mcu.setChroma(x, y, Rules::chroma(take(x, y)));
        continue;
      }
      Sums sums = {};
      for (int32_t corner = 0; corner < 4; ++corner) {
        const Rgb colour = take(x + corner % 2, y + corner / 2);
        sums = {sums[0] + colour.red, sums[1] + colour.green, sums[2] + colour.blue};
      }
      const Chroma chroma = Rules::sharedChroma(sums);
      // All four pixels are set because the MCU may not be subsampled: with shifts of 0 they are
      // four separate cells, with shifts of 1 the same cell.
      for (int32_t corner = 0; corner < 4; ++corner) mcu.setChroma(x + corner % 2, y + corner / 2, chroma);
    }
  }
}

// Goes block by block so that an odd edge changes the chroma of the blocks it cuts and not of the
// whole MCU.
template <typename Rules, typename Read>
void fetchPixels(const Mcu& mcu, Read read) {
  for (int32_t y = 0; y < mcu.rows; y += kBlockSide) {
    for (int32_t x = 0; x < mcu.columns; x += kBlockSide) {
      fetchBlock<Rules>(mcu, {x, y, std::min(x + kBlockSide, mcu.columns), std::min(y + kBlockSide, mcu.rows)}, read);
    }
  }
}

template <int32_t kBytes>
void fetchRgb(const Mcu& mcu) {
  // The channel offsets are looked up once per MCU and captured, so one reader serves the channel
  // orders of a pixel size.
  fetchPixels<RgbRules>(mcu, [at = offsetsOf(mcu.image.format)](const uint8_t* row, int32_t x) {
    return Rgb{row[x * kBytes + at.red], row[x * kBytes + at.green], row[x * kBytes + at.blue]};
  });
}

// Each field stands for the middle of its step.
void fetchRgb565(const Mcu& mcu) {
  fetchPixels<Rgb565Rules>(mcu, [](const uint8_t* row, int32_t x) {
    const Rgb low = pixel::Rgb565::read(row, x);
    return Rgb{uint8_t(low.red + 4), uint8_t(low.green + 2), uint8_t(low.blue + 4)};
  });
}

void fetchYuv444(const Mcu& mcu) {
  fetchPixels<YuvRules>(mcu, [](const uint8_t* row, int32_t x) { return pixel::Rgb888{}.read(row, x); });
}

#if TVK_SIMD
// A whole 16 x 16 MCU of a semi-planar 4:2:0 image: rows of 16 luma bytes, and rows of eight chroma pairs to split.
void fetchWholeSemiplanar420(const Mcu& mcu, const YuvChannels& in) {
  for (int32_t y = 0; y < 2 * kBlockSide; ++y) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.y.plane.row(mcu.top + y) + mcu.left));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&mcu.lumaAt(0, y)), row);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&mcu.lumaAt(kBlockSide, y)), _mm_unpackhi_epi64(row, row));
  }
  // The order of the pair differs between semi-planar formats. The channel at the lower address
  // comes first.
  const bool uFirst = &in.u.at(0, 0) < &in.v.at(0, 0);
  const __m128i lowBytes = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
  for (int32_t y = 0; y < kBlockSide; ++y) {
    // Starting from the lower of the two addresses makes the 16 bytes exactly eight pairs.
    // Starting from the other would shift the split by one byte and read one byte too far.
    const uint8_t* pairs = std::min(&in.u.at(mcu.left / 2, mcu.top / 2 + y), &in.v.at(mcu.left / 2, mcu.top / 2 + y));
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
    // The first byte of a pair is the low half of its 16-bit lane and the second the high half.
    // Masking and shifting leave values up to 255, which pack without saturating.
    const __m128i first = _mm_packus_epi16(_mm_and_si128(row, lowBytes), zero);
    const __m128i second = _mm_packus_epi16(_mm_srli_epi16(row, 8), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mcu.cb + y * kBlockSide), uFirst ? first : second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mcu.cr + y * kBlockSide), uFirst ? second : first);
  }
}
#endif

// kVector allows the SIMD path. Without it the same code gives the portable twin, and the kernels
// for other layouts.
template <bool kVector>
void fetchSubsampled(const Mcu& mcu) {
  const YuvChannels in = channelsOf(mcu.image);
  const FormatTraits traits = traitsOf(mcu.image.format);
#if TVK_SIMD
  // The fast path reads and writes full rows, so an MCU cut by the image edge, or one with other
  // sampling, takes the loops below.
  if (kVector && traits.isSemiplanar() && traits.chromaShiftY == 1 && mcu.shiftX == 1 && mcu.shiftY == 1 &&
      mcu.columns == 2 * kBlockSide && mcu.rows == 2 * kBlockSide) {
    fetchWholeSemiplanar420(mcu, in);
    return;
  }
#endif
  for (int32_t y = 0; y < mcu.rows; ++y) {
    int32_t x = 0;
    // x stays a multiple of 8, so eight bytes fill one row of one block and can be copied
    // together. Packed formats have other bytes between their luma samples and go through the next
    // loop from x = 0.
    for (; !traits.isPacked() && x + kBlockSide <= mcu.columns; x += kBlockSide) {
      __builtin_memcpy(&mcu.lumaAt(x, y), in.y.plane.row(mcu.top + y) + mcu.left + x, kBlockSide);
    }
    for (; x < mcu.columns; ++x) mcu.lumaAt(x, y) = in.y.at(mcu.left + x, mcu.top + y);
  }

  // Of two rows that share a cell, the lower one's chroma stays.
  const int32_t stride = traits.isPacked() ? in.u.oddOffset : traits.isSemiplanar() ? 2 : 1;
  // Rounds up, so that 13 columns at half width give 7 cells. The source has one chroma sample for
  // two columns; if the MCU keeps full width, repeatShift is 1 and cells 0 and 1 both take sample
  // 0.
  const int32_t cells = (mcu.columns + mcu.shiftX) >> mcu.shiftX, repeatShift = 1 - mcu.shiftX;
  for (int32_t y = 0; y < mcu.rows; y += 1 << mcu.shiftY) {
    // For shiftY = 1 this picks the lower row of the pair, or the last row if the pair is cut.
    // With 4:2:0 input, top 16 and y 2 give (16 + 3) >> 1 = 9.
    const int32_t row = (mcu.top + std::min(y + mcu.shiftY, mcu.rows - 1)) >> traits.chromaShiftY;
    const uint8_t* u = &in.u.at(mcu.left / 2, row);
    const uint8_t* v = &in.v.at(mcu.left / 2, row);
    uint8_t* cb = mcu.cb + (y >> mcu.shiftY) * kBlockSide;
    uint8_t* cr = mcu.cr + (y >> mcu.shiftY) * kBlockSide;
    for (int32_t cell = 0; cell < cells; ++cell) {
      cb[cell] = u[(cell >> repeatShift) * stride];
      cr[cell] = v[(cell >> repeatShift) * stride];
    }
  }
}

// May be zero or negative if `start` is at or beyond the limit.
constexpr int32_t extentFrom(int32_t start, int32_t limit, int32_t blocks) {
  return std::min(limit - start, blocks * kBlockSide);
}

}  // namespace

#define TVK_FETCH_KERNEL(name, ...) TVK_FETCH_FUNCTION(tvk_vyn_JpegEncFunc_fromImage##name, __VA_ARGS__)
// Negative positions are moved to 0. An MCU at x = 16 of an image 21 wide gets min(5, 16) = 5
// columns. If no columns or rows are left nothing is written, and the result is still TVK_OK.
#define TVK_FETCH_FUNCTION(function, fetch)                                                                     \
  tvk_Result function(uint8_t* luma, uint8_t* cb, uint8_t* cr, const tvk_vyn_Image* image, int32_t columnLimit, \
                      int32_t rowLimit, int32_t x, int32_t y, int32_t blocksAcross, int32_t blocksDown) {       \
    const int32_t left = std::max(x, 0), top = std::max(y, 0);                                                  \
    const int32_t columns = extentFrom(left, std::min(columnLimit, image->width), blocksAcross);                \
    const int32_t rows = extentFrom(top, std::min(rowLimit, image->height), blocksDown);                        \
    if (columns > 0) fetch({luma, cb, cr, *image, left, top, columns, rows, blocksAcross - 1, blocksDown - 1}); \
    return TVK_OK;                                                                                              \
  }

// The kernels differ in their reader and rules alone. Only the semi-planar 4:2:0 one asks for the
// vector path, and the last line builds the same fetch without it.
TVK_FETCH_KERNEL(Rgb565, fetchRgb565)
TVK_FETCH_KERNEL(Rgb888, fetchRgb<3>)
TVK_FETCH_KERNEL(Uint8888, fetchRgb<4>)
TVK_FETCH_KERNEL(Yuv422Interleaved, fetchSubsampled<false>)
TVK_FETCH_KERNEL(Yuv422Planar, fetchSubsampled<false>)
TVK_FETCH_KERNEL(Yuv422Semiplanar, fetchSubsampled<false>)
TVK_FETCH_KERNEL(Yuv420Planar, fetchSubsampled<false>)
TVK_FETCH_KERNEL(Yuv420Semiplanar, fetchSubsampled<true>)
TVK_FETCH_KERNEL(Yuv444Yuv, fetchYuv444)
TVK_FETCH_FUNCTION(tvk::jpeg::fetchYuv420SemiplanarPortable, fetchSubsampled<false>)

tvk_vyn_JpegFetchFunc* tvk::jpeg::fetchKernelFor(int32_t format) {
  switch (familyOf(format)) {
    case Family::kRgb565: return tvk_vyn_JpegEncFunc_fromImageRgb565;
    case Family::kRgb888: return tvk_vyn_JpegEncFunc_fromImageRgb888;
    case Family::kUint8888: return tvk_vyn_JpegEncFunc_fromImageUint8888;
    case Family::kYuv422Interleaved: return tvk_vyn_JpegEncFunc_fromImageYuv422Interleaved;
    case Family::kYuv422Planar: return tvk_vyn_JpegEncFunc_fromImageYuv422Planar;
    case Family::kYuv422Semiplanar: return tvk_vyn_JpegEncFunc_fromImageYuv422Semiplanar;
    case Family::kYuv420Planar: return tvk_vyn_JpegEncFunc_fromImageYuv420Planar;
    case Family::kYuv420Semiplanar: return tvk_vyn_JpegEncFunc_fromImageYuv420Semiplanar;
    // 4:4:4 is told by its format, not by a family. Callers have to test for null before they use
    // the result.
    default: return format == kYuv444Yuv ? tvk_vyn_JpegEncFunc_fromImageYuv444Yuv : nullptr;
  }
}
