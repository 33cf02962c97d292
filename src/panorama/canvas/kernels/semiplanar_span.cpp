/*
 * Draws part of a cell's row from a luma plane and a plane of interleaved chroma pairs, eight
 * pixels at a time in SSE registers. The lookup at the end checks the size of a request's numbers
 * once and picks a function compiled for its flags. For each span that function chooses between
 * reading luma through a 16-byte window and gathering it pixel by pixel. The loop then fetches
 * interpolated samples, corrects and blends them and stores whole groups. The source position,
 * weights and offsets are separate running states, so each of those in use has to move on exactly
 * once a group.
 */
#include "panorama/canvas/kernels/semiplanar_span.h"

#if TVK_SIMD

#include <tmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tvk {
namespace {

using Request = tvk_Panorama4ImageCellRenderInfo;

// Every quantity of an accepted request is smaller, so that neither it nor the difference of two overflows a lane.
constexpr int64_t kLaneLimit = int64_t{1} << 30;
// The width of one register, so that a single byte shuffle can reach a whole row of the window.
constexpr int32_t kWindowWidth = 16;

// Goes through memcpy because source addresses have no particular alignment.
template <typename Word>
Word load(const uint8_t* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

__m128i loadGroup(const uint8_t* bytes) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)); }
void storeGroup(uint8_t* bytes, __m128i group) { _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), group); }
__m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

__m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_xor_si128(ifClear, _mm_and_si128(mask, _mm_xor_si128(ifSet, ifClear)));
}

// Both chroma bytes of a pair take the value of its even pixel.
__m128i evenLanesTwice(__m128i lanes) {
  return _mm_shuffle_epi8(lanes, _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
}

// The high half of the product of the doubled difference is the Q15 product, rounded down.
__m128i interpolate(__m128i from, __m128i to, __m128i fraction) {
  // Samples are bytes, so the doubled difference fits 16 signed bits, and a fraction below 2^15
  // stays positive as a signed lane. From 10 to 20 at one half: 20 * 16384 >> 16 = 5, which gives
  // 15.
  const __m128i difference = _mm_sub_epi16(to, from);
  return _mm_add_epi16(from, _mm_mulhi_epi16(_mm_add_epi16(difference, difference), fraction));
}

// A ramp from the start of a span on, modulo 2^32.
struct Stepper {
  // Dropping the high bits does no harm to a value that itself fits 32 bits, because the later
  // sums and products wrap in the same way.
  Stepper(const Ramp& ramp, int32_t x)
      : value(static_cast<int32_t>(ramp.at(x))), step(static_cast<int32_t>(ramp.step)) {}

  int32_t at(int32_t lane) const { return wrappingAdd(value, wrappingMul(step, lane)); }
  void advance() { value = at(kSpanGroup); }

  int32_t value;
  int32_t step;
};

// Eight 32-bit quantities that move on by a group at a time.
struct WideLanes {
  static WideLanes ofPixels(const Stepper& ramp) {
    return from(_mm_setr_epi32(ramp.at(0), ramp.at(1), ramp.at(2), ramp.at(3)), _mm_set1_epi32(ramp.step));
  }
  // In the order of the bytes of four chroma pairs.
  static WideLanes ofPairs(const Stepper& first, const Stepper& second) {
    // These lanes hold pixels 0 and 2; half a group further on they hold pixels 4 and 6, so the
    // steps are still those of one pixel.
    return from(_mm_setr_epi32(first.at(0), second.at(0), first.at(2), second.at(2)),
                _mm_setr_epi32(first.step, second.step, first.step, second.step));
  }
  static WideLanes from(__m128i lowLanes, __m128i steps) { return {lowLanes, _mm_slli_epi32(steps, 2)}; }

  // The whole parts, saturated to 16 bits.
  __m128i next(int32_t fractionBits) {
    // Returns the current group and moves on to the next, so a second call within a group would
    // skip eight pixels. With a start of 0 and a step of one whole unit, the first call gives 0 to
    // 7 and the second 8 to 15.
    const __m128i high = _mm_add_epi32(low, halfGroupStep);
    const __m128i whole = _mm_packs_epi32(_mm_srai_epi32(low, fractionBits), _mm_srai_epi32(high, fractionBits));
    low = _mm_add_epi32(high, halfGroupStep);
    return whole;
  }

  __m128i low;
  __m128i halfGroupStep;
};

// The low 16 bits of the positions of a group's pixels along one direction.
struct NarrowLanes {
  // Sixteen bits hold the Q15 fraction and the lowest bit of the whole part. Wrapping arithmetic
  // keeps them exact for steps that are negative or longer than a lane.
  explicit NarrowLanes(const Stepper& ramp) {
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(ramp.step));
    bits = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(ramp.value)),
                         _mm_mullo_epi16(step, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    groupStep = _mm_slli_epi16(step, 3);
  }

  __m128i fractions() const { return _mm_and_si128(bits, _mm_set1_epi16(kQ15One - 1)); }
  void advance() { bits = _mm_add_epi16(bits, groupStep); }

  __m128i bits;
  __m128i groupStep;
};

// For each lane a sample in the low byte and its right neighbour in the high one.
struct Neighbours {
  __m128i upper;
  __m128i lower;

  __m128i interpolated(__m128i across, __m128i down) const {
    const auto alongRow = [across](__m128i pairs) {
      return interpolate(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), _mm_srli_epi16(pairs, 8), across);
    };
    return interpolate(alongRow(upper), alongRow(lower), down);
  }
};

// Walks along a span through the source, a group at a time.
class SourceWalk {
 public:
  SourceWalk(const Request& request, const RowRamps& ramps, int32_t begin)
      : luma_(request.planes[0]),
        chroma_(request.planes[1]),
        lumaPitch_(request.pitches[0]),
        chromaPitch_(request.pitches[1]),
        lastWindow_(request.sourceRect.right - kWindowWidth),
        x_(ramps.x, begin),
        y_(ramps.y, begin),
        across_(x_),
        down_(y_),
        columns_(WideLanes::ofPixels(x_)) {}

  // Whether the samples of a group, and their neighbours, lie within three rows of kWindowWidth bytes.
  static bool fitsWindow(const Request& request, const RowRamps& ramps) {
    // Over the seven steps of a group, y moves by less than one row, so the samples touch at most
    // two rows and their lower neighbours a third. x moves by at most 14 columns, and the right
    // neighbour makes that 16 bytes. A narrower source would leave no place for the window.
    constexpr int32_t kSteps = kSpanGroup - 1;
    return request.sourceRect.right >= kWindowWidth && std::abs(ramps.y.step) <= kQ15One / kSteps &&
           std::abs(ramps.x.step) <= (kWindowWidth - 2) * kQ15One / kSteps;
  }

  // The windowed form also advances columns_, so it must be called exactly once for each group.
  template <bool kWindowed>
  __m128i luma() {
    const Neighbours neighbours = kWindowed ? shuffleLuma() : gatherLuma(std::make_index_sequence<kSpanGroup>());
    return neighbours.interpolated(across_.fractions(), down_.fractions());
  }

  // Positions are in luma pixels: row 5, column 7 reads chroma row 2 at bytes 6 and 7. Clearing
  // the lowest bit of the column makes the load start at the first byte of a pair.
  __m128i chroma() const {
    const auto pairAt = [this](int32_t lane) {
      return chroma_ + ptrdiff_t{y_.at(lane) >> (kQ15Shift + 1)} * chromaPitch_ + (x_.at(lane) >> kQ15Shift & ~1);
    };
    const uint8_t* const pairs[] = {pairAt(0), pairAt(2), pairAt(4), pairAt(6)};
    const auto gather = [&pairs](int32_t offset) {
      // Four bytes hold a pair and its right neighbour. The shuffle below brings the two samples
      // of the same component together, as Neighbours expects.
      const auto twoPairs = [&](int32_t index) { return _mm_cvtsi32_si128(load<int32_t>(pairs[index] + offset)); };
      const __m128i all = _mm_unpacklo_epi64(_mm_unpacklo_epi32(twoPairs(0), twoPairs(1)),
                                             _mm_unpacklo_epi32(twoPairs(2), twoPairs(3)));
      return _mm_shuffle_epi8(all, _mm_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15));
    };
    return Neighbours{gather(0), gather(chromaPitch_)}.interpolated(evenLanesTwice(across_.fractions()),
                                                                    evenLanesTwice(down_.fractions()));
  }

  // Leaves out columns_, which moves on when shuffleLuma reads it.
  void advance() {
    x_.advance();
    y_.advance();
    across_.advance();
    down_.advance();
  }

 private:
  template <size_t... kLanes>
  Neighbours gatherLuma(std::index_sequence<kLanes...>) const {
    // Each two-byte load takes a sample and its right neighbour, with the left one in the low byte
    // as x86 is little-endian.
    const uint8_t* const samples[] = {luma_ + ptrdiff_t{y_.at(kLanes) >> kQ15Shift} * lumaPitch_ +
                                      (x_.at(kLanes) >> kQ15Shift)...};
    return {_mm_setr_epi16(load<int16_t>(samples[kLanes])...),
            _mm_setr_epi16(load<int16_t>(samples[kLanes] + lumaPitch_)...)};
  }

  Neighbours shuffleLuma() {
    // A ramp is monotonic, so the smaller of its two end positions is the leftmost even when the
    // source is walked backwards. The limit keeps the load left of the source's right edge: with
    // an edge at 100 the window starts at 84 at the latest.
    const int32_t left = std::min(std::min(x_.value, x_.at(kSpanGroup - 1)) >> kQ15Shift, lastWindow_);
    const int32_t top = std::min(y_.value, y_.at(kSpanGroup - 1)) >> kQ15Shift;
    const __m128i column = _mm_sub_epi16(columns_.next(kQ15Shift), _mm_set1_epi16(static_cast<int16_t>(left)));
    // Builds the two shuffle indices of a lane: column 5 becomes 0x0505 and then 0x0605.
    const __m128i columnAndNext =
        _mm_add_epi16(_mm_mullo_epi16(column, _mm_set1_epi16(0x0101)), _mm_set1_epi16(0x0100));

    const uint8_t* window = luma_ + ptrdiff_t{top} * lumaPitch_ + left;
    const auto row = [&](int32_t index) {
      return _mm_shuffle_epi8(load<__m128i>(window + ptrdiff_t{index} * lumaPitch_), columnAndNext);
    };
    // Bit 15 of a position is the parity of its row.
    const __m128i topParity = _mm_set1_epi16(static_cast<int16_t>(top << kQ15Shift));
    // A group touches only the top row and the one below it, so a differing parity is enough to
    // tell them apart. With top at 6, a pixel in row 7 gets all ones and uses rows 1 and 2 of the
    // window.
    const __m128i belowTop = _mm_srai_epi16(_mm_xor_si128(down_.bits, topParity), kQ15Shift);
    const __m128i middle = row(1);
    return {select(belowTop, middle, row(0)), select(belowTop, row(2), middle)};
  }

  const uint8_t* luma_;
  const uint8_t* chroma_;
  int32_t lumaPitch_;
  int32_t chromaPitch_;
  int32_t lastWindow_;
  // The lanes below are initialised from these two, so they have to stay declared after them.
  Stepper x_;
  Stepper y_;
  NarrowLanes across_;
  NarrowLanes down_;
  WideLanes columns_;
};

__m128i clampLanes(__m128i lanes, int16_t highest) {
  return _mm_min_epi16(_mm_max_epi16(lanes, _mm_setzero_si128()), _mm_set1_epi16(highest));
}

// Marks a group as covered and returns all ones in the lanes that were not. A mask that is full is not stored into.
__m128i claimGroup(uint8_t* coverage, int32_t& newlyCovered) {
  // The marks are 0 or 1, so their sum is the number of pixels already covered: three marks leave
  // five to count.
  const __m128i marks = loadGroup(coverage);
  const int32_t unmarked = kSpanGroup - _mm_cvtsi128_si32(_mm_sad_epu8(marks, _mm_setzero_si128()));
  if (unmarked != 0) storeGroup(coverage, _mm_set1_epi8(1));
  newlyCovered += unmarked;
  return _mm_cmpeq_epi16(widen(marks), _mm_setzero_si128());
}

template <uint32_t kFlags>
void putGroup(uint8_t* target, __m128i values, WideLanes& offsets, __m128i weights, int16_t floor) {
  if constexpr (kFlags & kDrawCorrected) values = _mm_adds_epi16(values, offsets.next(kQ15Shift));
  if constexpr (kFlags & kDrawBlended) {
    // The product below keeps only 16 bits, so corrected values have to be back in the range of a
    // byte before the difference is taken.
    if constexpr (kFlags & kDrawCorrected) values = clampLanes(values, UINT8_MAX);
    const __m128i old = widen(loadGroup(target));
    values = _mm_add_epi16(old, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(values, old), weights), kWeightShift));
  }
  // Comes after blending, so that the mixed result respects the floor too. A floor of 0 needs no
  // step, since the packing saturates negative values to 0.
  if (floor > 0) values = _mm_max_epi16(values, _mm_set1_epi16(floor));
  storeGroup(target, _mm_packus_epi16(values, values));
}

template <uint32_t kFlags, bool kWindowed>
[[gnu::flatten]] int32_t drawGroups(const tvk_Panorama4ImageCell& cell, int32_t cellShift, const Request& request,
                                    const RowRamps& ramps, const Span span) {
  constexpr bool kClipped = kFlags & kDrawClipped;
  SourceWalk source(request, ramps, span.begin);
  WideLanes weights{}, lumaOffsets{}, chromaOffsets{};
  if constexpr (kFlags & kDrawBlended) weights = WideLanes::ofPixels({ramps.weight, span.begin});
  if constexpr (kFlags & kDrawCorrected) {
    lumaOffsets = WideLanes::ofPixels({ramps.offsets[0], span.begin});
    chromaOffsets = WideLanes::ofPairs({ramps.offsets[1], span.begin}, {ramps.offsets[2], span.begin});
  }
  uint8_t* const luma = cell.planes[0] + ptrdiff_t{span.y} * cell.strides[0];
  // One chroma row serves two luma rows: row 6 draws chroma row 3, and row 7 draws none.
  uint8_t* const chroma = span.y & 1 ? nullptr : cell.planes[1] + ptrdiff_t{span.y >> 1} * cell.strides[1];
  // One byte a pixel, in rows as long as the cell is wide: with a shift of 6, row 3 starts at byte
  // 192.
  uint8_t* const coverage = kClipped ? cell.coverage + (span.y << cellShift) : nullptr;

  int32_t newlyCovered = 0;
  for (int32_t x = span.begin; x < span.end; x += kSpanGroup, source.advance()) {
    __m128i weight = clampLanes(weights.next(kQ15Shift + cellShift), kOpaqueWeight);
    // Pixels that nothing covered before take the full weight instead of mixing with what the cell
    // held. The claim is made without blending as well, for its marks and its count.
    if constexpr (kClipped)
      weight = select(claimGroup(coverage + x, newlyCovered), _mm_set1_epi16(kOpaqueWeight), weight);
    putGroup<kFlags>(luma + x, source.luma<kWindowed>(), lumaOffsets, weight, kDrawnLumaFloor);
    if (chroma) putGroup<kFlags>(chroma + x, source.chroma(), chromaOffsets, evenLanesTwice(weight), 0);
  }
  return newlyCovered;
}

template <uint32_t kFlags>
int32_t drawSpan(const tvk_Panorama4ImageCell& cell, int32_t cellShift, const Request& request, const RowRamps& ramps,
                 const Span& span) {
  return SourceWalk::fitsWindow(request, ramps) ? drawGroups<kFlags, true>(cell, cellShift, request, ramps, span)
                                                : drawGroups<kFlags, false>(cell, cellShift, request, ramps, span);
}

// Entry i is compiled for flags i. Nearest is the bit above the other three, so the eight entries
// cover their combinations; flags 5 is clipped and corrected.
constexpr auto kSpanKernels = []<uint32_t... kFlags>(std::integer_sequence<uint32_t, kFlags...>) {
  return std::array{drawSpan<kFlags>...};
}
(std::make_integer_sequence<uint32_t, kDrawNearest>());

bool fitsLanes(const Request& request, int32_t cellShift, uint32_t flags) {
  // With 15 fractional bits a source edge of 32767 passes and one of 32768 does not. Weights and
  // offsets are tested only if the flags make use of them.
  const auto fits = [](int64_t value, int32_t shift) { return std::abs(value) << shift < kLaneLimit; };
  bool allFit = fits(request.sourceRect.right, kQ15Shift) && fits(request.sourceRect.bottom, kQ15Shift);
  for (int32_t corner = 0; corner < kCellCornerCount; ++corner) {
    if (flags & kDrawBlended) allFit &= fits(request.weights[corner], kQ15Shift + cellShift);
    if (flags & kDrawCorrected) {
      for (const int32_t offset : request.colorOffsets[corner]) allFit &= fits(offset, 0);
    }
  }
  return allFit;
}

}  // namespace

SpanKernel semiplanarSpanKernel(const Request& request, int32_t cellShift, uint32_t flags) {
  // The test for nearest also keeps the index inside the table, which ends just before that flag.
  return !(flags & kDrawNearest) && fitsLanes(request, cellShift, flags) ? kSpanKernels[flags] : nullptr;
}

}  // namespace tvk

#else

tvk::SpanKernel tvk::semiplanarSpanKernel(const tvk_Panorama4ImageCellRenderInfo&, int32_t, uint32_t) {
  return nullptr;
}

#endif
