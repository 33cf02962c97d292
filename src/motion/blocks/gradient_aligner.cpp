/*
 * Follows a 7x7 block into a new image by descending on the mismatch between its stored gradients
 * and the pixels there. Init or unpack must fill the record first; alignment then only reads it,
 * turning the block's centre into a corner position that descend moves with stepAlong until it
 * stands still. The window is correlated again only when the position enters another whole pixel,
 * because the four sums per axis serve every fraction within one. A failed descent is reported
 * through the coordinates, not the result code.
 */
#include "motion/blocks/gradient_aligner.h"

#include <optional>

#include "foundation/memory/primitives.h"

#if TVK_SIMD
#include <tmmintrin.h>
#endif

using namespace tvk;

namespace {

constexpr int32_t kAxes = 2;
constexpr int32_t kGradients = kAxes * kBlockPixels;
// A fractional position blends each pixel with its right and lower neighbours, hence one row and
// column more than the block.
constexpr int32_t kWindowSide = kBlockSide + 1;
constexpr int32_t kMaxIterations = 20;
constexpr int32_t kLeastSquaredGradients = 32;
constexpr int32_t kAnisotropyShift = 5;  // one axis may have 32 times the energy of the other

// A gradient has nine bits: eight go into a byte of their own, and the lowest ones are gathered.
constexpr int32_t kLowBitsPerByte = 7;

// Pack and unpack copy this struct whole, so its field order and widths are the stored form: 8
// bytes of position and score, 16 of sums, 98 of high bits and 14 of low bits, with no padding.
struct PackedBlock {
  int16_t x, y, score, reserved;
  int32_t correlation[kAxes];
  int32_t energy[kAxes];
  int8_t highBits[kGradients];
  uint8_t lowBits[kGradients / kLowBitsPerByte];
};
static_assert(sizeof(PackedBlock) == 136);

// Gradient 0 takes bit 6 of its byte and gradient 6 takes bit 0; bit 7 stays clear.
constexpr int32_t lowBitPlace(int32_t gradient) { return kLowBitsPerByte - 1 - gradient % kLowBitsPerByte; }

constexpr tvk_Point pixelOf(tvk_Point position) { return {position.x >> kSubpixelShift, position.y >> kSubpixelShift}; }

// At most one pixel.
int32_t stepAlong(int32_t axis, const tvk_TrackerBlockICIA7x7& block, const WindowCorrelations& window,
                  tvk_Point position) {
  // The weights add up to 32, so the result is 32 times the blend. The two mixes along x shift
  // that factor out again, while the last one, along y, keeps it to match the stored correlation.
  const auto mix = [](int32_t from, int32_t to, int32_t at) {
    const int32_t fraction = at & (kSubpixels - 1);
    return from * (kSubpixels - fraction) + to * fraction;
  };
  const auto& sums = window.sums[axis];
  const int32_t upper = mix(sums[0][0], sums[0][1], position.x) >> kSubpixelShift;
  const int32_t lower = mix(sums[1][0], sums[1][1], position.x) >> kSubpixelShift;
  // An unpacked correlation may be any 32-bit value, so the difference is taken in 64 bits.
  const int32_t mismatch = saturateToInt32(int64_t{mix(upper, lower, position.y)} - block.correlation[axis]);
  // Gradients are before less after, so a window too far along the axis gives a negative mismatch
  // and a step back. With an energy of 400, half a pixel too far gives about -6400, and -6400 /
  // 400 = -16, which is half a pixel in 1/32 units. Init and unpack both keep the energy above
  // zero.
  return std::clamp(mismatch / block.energy[axis], -kSubpixels, kSubpixels);
}

// Positions are those of the window's top-left corner, in 1/32 pixel.
std::optional<tvk_Point> descend(const tvk_TrackerBlockICIA7x7& block, const tvk_Image& image, tvk_Point position,
                                 int32_t range) {
  const tvk_Point start = pixelOf(position);
  // Corners from which the whole 8x8 window lies inside the image; correlateWindow itself checks
  // no bounds.
  const tvk_Rect corners = {0, 0, image.width - kWindowSide + 1, image.height - kWindowSide + 1};
  WindowCorrelations window = {};
  tvk_Point previous = position;
  for (int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
    const tvk_Point corner = pixelOf(position);
    // On the first pass `previous` equals `position`, so the iteration test is what gets the
    // window filled and the start checked.
    if (iteration == 0 || corner != pixelOf(previous)) {
      // Travel is counted in whole pixels from the start, on the axis that moved further.
      const int32_t travelled = std::max(std::abs(corner.x - start.x), std::abs(corner.y - start.y));
      if (travelled > range || !contains(corners, corner.x, corner.y)) return std::nullopt;
      window = correlateWindow(block, image.planes[0].row(corner.y) + corner.x, image.planes[0].pitch);
    }
    const tvk_Point next = {position.x + stepAlong(0, block, window, position),
                            position.y + stepAlong(1, block, window, position)};
    // The division in stepAlong truncates, so a mismatch smaller than the energy on both axes
    // gives no step and ends the search.
    if (next == position) return position;
    if (next == previous) return std::nullopt;  // swings to and fro
    previous = position;
    position = next;
  }
  return std::nullopt;
}

}  // namespace

// Gradients are stored as x, y pairs for each pixel, so the loop over the axes must stay innermost
// and in that order. The results must equal those of the SIMD path.
WindowCorrelations tvk::correlateWindowPortable(const tvk_TrackerBlockICIA7x7& block, const uint8_t* window,
                                                ptrdiff_t pitch) {
  WindowCorrelations result = {};
  const int32_t* gradient = block.gradients;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    for (int32_t column = 0; column < kBlockSide; ++column) {
      const uint8_t* pixel = window + row * pitch + column;
      for (auto& sums : result.sums) {
        sums[0][0] += *gradient * pixel[0];
        sums[0][1] += *gradient * pixel[1];
        sums[1][0] += *gradient * pixel[pitch];
        sums[1][1] += *gradient * pixel[pitch + 1];
        ++gradient;
      }
    }
  }
  return result;
}

WindowCorrelations tvk::correlateWindow(const tvk_TrackerBlockICIA7x7& block, const uint8_t* window, ptrdiff_t pitch) {
#if TVK_SIMD
  const auto load = [](const int32_t* words) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words)); };
  const auto pixelRow = [&](int32_t row) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(window + row * pitch));
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  };
  // Gathers the x gradients of four pixels in the low half and their y gradients in the high half.
  const __m128i byAxis = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);

  __m128i sums[kAxes][2][2] = {};
  for (int32_t row = 0; row < kBlockSide; ++row) {
    const int32_t* pairs = block.gradients + row * kAxes * kBlockSide;
    // Seven pairs leave the eighth lane empty. This load zeroes it and does not read past the
    // gradients on the last row; the zero also cancels whichever pixel falls in that lane.
    const __m128i lastPair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 12));
    const __m128i left = _mm_shuffle_epi8(_mm_packs_epi32(load(pairs), load(pairs + 4)), byAxis);
    const __m128i right = _mm_shuffle_epi8(_mm_packs_epi32(load(pairs + 8), lastPair), byAxis);
    const __m128i gradients[kAxes] = {_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right)};
    for (int32_t down = 0; down < 2; ++down) {
      const __m128i pixels = pixelRow(row + down);
      for (int32_t axis = 0; axis < kAxes; ++axis) {
        __m128i* pair = sums[axis][down];
        pair[0] = _mm_add_epi32(pair[0], _mm_madd_epi16(gradients[axis], pixels));
        // Shifting by one 16-bit lane moves the row on by a pixel, which gives the right-hand
        // column of sums.
        pair[1] = _mm_add_epi32(pair[1], _mm_madd_epi16(gradients[axis], _mm_srli_si128(pixels, 2)));
      }
    }
  }
  WindowCorrelations result;
  for (int32_t axis = 0; axis < kAxes; ++axis) {
    const auto& of = sums[axis];
    // Two rounds of horizontal adds leave the totals in the order [0][0], [0][1], [1][0], [1][1],
    // just as the result stores them.
    const __m128i totals = _mm_hadd_epi32(_mm_hadd_epi32(of[0][0], of[0][1]), _mm_hadd_epi32(of[1][0], of[1][1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result.sums[axis]), totals);
  }
  return result;
#else
  return correlateWindowPortable(block, window, pitch);
#endif
}

// Takes the centre in whole pixels. The texture test needs the finished sums, so a block that
// fails it has already overwritten the record's gradients.
tvk_Result tvk_TrackerBlockICIA7x7_init(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t) {
  if (!leavesRoomForGradients(*image, x, y)) return TVK_FAILURE;
  auto& block = *static_cast<tvk_TrackerBlockICIA7x7*>(record);
  const ptrdiff_t strides[kAxes] = {1, image->planes[0].pitch};
  int32_t squares[kAxes] = {}, correlation[kAxes] = {};
  int32_t* gradient = block.gradients;
  for (int32_t row = -kBlockRadius; row <= kBlockRadius; ++row) {
    for (int32_t column = -kBlockRadius; column <= kBlockRadius; ++column) {
      const uint8_t* pixel = image->planes[0].row(y + row) + x + column;
      for (int32_t axis = 0; axis < kAxes; ++axis, ++gradient) {
        *gradient = pixel[-strides[axis]] - pixel[strides[axis]];
        squares[axis] += square(*gradient);
        correlation[axis] += *gradient * *pixel;
      }
    }
  }
  const auto [weaker, stronger] = std::minmax(squares[0], squares[1]);
  // With a weaker sum of 100, a stronger one of 3231 still passes, as 3231 >> 5 is 100, but 3232
  // gives 101 and fails.
  if (weaker < kLeastSquaredGradients || (stronger >> kAnisotropyShift) > weaker) return TVK_FAILURE;

  for (int32_t axis = 0; axis < kAxes; ++axis) {
    block.correlation[axis] = correlation[axis] * kSubpixels;
    // A gradient spans two pixels and so is twice the slope; halving the squares makes mismatch /
    // energy come out in 1/32 pixel.
    block.energy[axis] = squares[axis] / 2;
  }
  return TVK_OK;
}

// Returns TVK_OK for a lost block too; callers must compare the coordinates with kBlockLost. The
// score is left as it was, and only the first entry of `range` is read.
tvk_Result tvk_TrackerBlockICIA7x7_alignment(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                             const int32_t* range, int32_t*) {
  constexpr int32_t kToCentre = kBlockRadius * kSubpixels;
  const tvk_Point start = {(*x >> kQ15ToSubpixelShift) - kToCentre, (*y >> kQ15ToSubpixelShift) - kToCentre};
  const std::optional<tvk_Point> found =
      descend(*static_cast<const tvk_TrackerBlockICIA7x7*>(record), *image, start, *range);
  *x = found ? (found->x + kToCentre) << kQ15ToSubpixelShift : kBlockLost;
  *y = found ? (found->y + kToCentre) << kQ15ToSubpixelShift : kBlockLost;
  return TVK_OK;
}

int32_t tvk_TrackerBlockICIA7x7_getPackedSize(const void*) { return sizeof(PackedBlock); }

tvk_Result tvk_TrackerBlockICIA7x7_pack(void* record, void* out, int32_t x, int32_t y, int32_t score) {
  const auto& block = *static_cast<const tvk_TrackerBlockICIA7x7*>(record);
  // The fields not named here start at zero, which the |= into lowBits relies on.
  PackedBlock packed = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(score)};
  std::copy_n(block.correlation, kAxes, packed.correlation);
  std::copy_n(block.energy, kAxes, packed.energy);
  for (int32_t i = 0; i < kGradients; ++i) {
    // The shift rounds down, so negative values survive: -5 is kept as -3 and a low bit of 1, and
    // unpack gets 2 * -3 + 1 = -5.
    packed.highBits[i] = static_cast<int8_t>(block.gradients[i] >> 1);
    packed.lowBits[i / kLowBitsPerByte] |= (block.gradients[i] & 1) << lowBitPlace(i);
  }
  tvk_custom_memcpy(out, &packed, sizeof packed);
  return TVK_OK;
}

tvk_Result tvk_TrackerBlockICIA7x7_unpack(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in) {
  PackedBlock packed;
  tvk_custom_memcpy(&packed, in, sizeof packed);
  // stepAlong divides by both energies. The test comes before any write, so refused data leaves
  // the record and the outputs untouched.
  if (packed.energy[0] <= 0 || packed.energy[1] <= 0) return TVK_BAD_DATA;

  auto& block = *static_cast<tvk_TrackerBlockICIA7x7*>(record);
  std::copy_n(packed.correlation, kAxes, block.correlation);
  std::copy_n(packed.energy, kAxes, block.energy);
  for (int32_t i = 0; i < kGradients; ++i) {
    block.gradients[i] = 2 * packed.highBits[i] + (packed.lowBits[i / kLowBitsPerByte] >> lowBitPlace(i) & 1);
  }
  *x = packed.x;
  *y = packed.y;
  *score = packed.score;
  return TVK_OK;
}
