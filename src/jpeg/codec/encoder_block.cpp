// From a block of samples to its Huffman codes.
#include <bit>
#include <utility>

#if TVK_SIMD
#include <emmintrin.h>
#endif

#include "foundation/math/numeric.h"
#include "jpeg/codec/encoder_kernels.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Baseline codes AC values of at most 10 magnitude bits, hence 2^10 - 1. A DC step may take 11
// bits.
constexpr int32_t kLargestAc = 1023;
// This also bounds kMagnitudeWords, so a value must be checked against it before putValue uses it
// as an index.
constexpr int32_t kLargestDcStep = 2047;
// AC symbols are run << 4 | size. Size 0 is left for these two: no more values in the block, and a
// run of sixteen zeros with no value after it.
constexpr uint32_t kEndOfBlock = 0x00;
constexpr uint32_t kSixteenZeros = 0xF0;

// The Arai-Agui-Nakajima transform with Q8 factors, on all eight columns at once so that it vectorises.
void transformColumns(int32_t* __restrict out, const int32_t* __restrict in, int32_t rounding) {
  for (int32_t x = 0; x < kBlockSide; ++x) {
    // Rows k and 7 - k mirror each other. Their sums feed the even outputs and their differences
    // the odd ones.
    const auto sum = [&](int32_t k) { return in[k * kBlockSide + x] + in[(7 - k) * kBlockSide + x]; };
    const auto difference = [&](int32_t k) { return in[k * kBlockSide + x] - in[(7 - k) * kBlockSide + x]; };
    const auto butterfly = [&](int32_t plus, int32_t minus, int32_t a, int32_t b) {
      out[plus * kBlockSide + x] = a + b;
      out[minus * kBlockSide + x] = a - b;
    };
    const int32_t outer = sum(0) - sum(3), inner = sum(1) - sum(2);
    butterfly(0, 4, sum(0) + sum(3), sum(1) + sum(2));
    // 181 / 256 is about cos(pi / 4). `rounding` is added to this product alone; the three odd
    // products below are cut off in both passes.
    butterfly(2, 6, outer, ((inner + outer) * 181 + rounding) >> 8);

    const int32_t near = difference(3) + difference(2), far = difference(1) + difference(0);
    const int32_t middle = (difference(2) + difference(1)) * 181 >> 8;
    // Sharing this product turns a rotation of four multiplications into three: near x 139 +
    // shared is near x 237 - far x 98, and far x 334 + shared is near x 98 + far x 236. The shift
    // comes after the addition, so the terms must not be shifted one by one.
    const int32_t shared = (near - far) * 98;
    butterfly(5, 3, difference(0) - middle, (near * 139 + shared) >> 8);
    butterfly(1, 7, difference(0) + middle, (far * 334 + shared) >> 8);
  }
}

// The level is subtracted on the way, so the first pass needs no separate loop over the samples.
// `out` and `in` must not overlap.
template <typename Value>
void transpose(int32_t* __restrict out, const Value* __restrict in, int32_t level) {
  for (int32_t y = 0; y < kBlockSide; ++y) {
    for (int32_t x = 0; x < kBlockSide; ++x) out[y * kBlockSide + x] = in[x * kBlockSide + y] - level;
  }
}

// For each value, its magnitude bits as a code word whose length is the value's size.
constexpr auto kMagnitudeWords = [] {
  std::array<uint16_t, 2 * kLargestDcStep + 1> words = {};
  for (int32_t value = -kLargestDcStep; value <= kLargestDcStep; ++value) {
    const auto size = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(value < 0 ? -value : value)));
    // A negative value is stored as value + 2^size - 1, as JPEG wants: 5 has size 3 and bits 101,
    // -5 has size 3 and bits 2 = 010. Zero has size 0 and no bits.
    words[value + kLargestDcStep] = (value < 0 ? value + (1 << size) - 1 : value) << kWordLengthBits | size;
  }
  return words;
}();

inline void putWord(WriteCursor& cursor, uint32_t word) { cursor.put(word >> kWordLengthBits, word & kWordLengthMask); }

// Codes a run of zeros and the value after it in one put. Adding the two words adds their lengths
// and also joins their bits, which needs table entries whose code is already shifted left by the
// symbol's size. A run of 2 before -5 takes entry 0x23 and adds 010 below its code. `run` must be
// at most 15 and `value` within kLargestDcStep.
inline void putValue(WriteCursor& cursor, const tvk_vyn_JpegHuffmanEnc& table, uint32_t run, int32_t value) {
  const uint32_t magnitude = kMagnitudeWords[value + kLargestDcStep];
  putWord(cursor, table.words[run << 4 | (magnitude & kWordLengthMask)] + magnitude);
}

constexpr int32_t kMidGrey = 128, kQ8Half = 128;

#if TVK_SIMD
// Eight 16-bit lanes. Every sum of the transform fits in them, since its inputs are bytes; the products are taken in 32
// bits, so the results equal the portable ones.
using Lanes = __m128i;

// Three rounds of interleaving, of 16, 32 and 64 bits. With rows a to h, the first gives a0 b0 a1
// b1 and so on, the second a0 b0 c0 d0 a1 b1 c1 d1, and the third joins rows a to d with rows e to
// h.
void transposeLanes(Lanes (&rows)[kBlockSide]) {
  Lanes pairs[kBlockSide], quads[kBlockSide];
  for (int32_t i = 0; i < kBlockSide; i += 2) {
    pairs[i / 2] = _mm_unpacklo_epi16(rows[i], rows[i + 1]);
    pairs[i / 2 + 4] = _mm_unpackhi_epi16(rows[i], rows[i + 1]);
  }
  for (int32_t half = 0; half < kBlockSide; half += 4) {
    quads[half] = _mm_unpacklo_epi32(pairs[half], pairs[half + 1]);
    quads[half + 1] = _mm_unpackhi_epi32(pairs[half], pairs[half + 1]);
    quads[half + 2] = _mm_unpacklo_epi32(pairs[half + 2], pairs[half + 3]);
    quads[half + 3] = _mm_unpackhi_epi32(pairs[half + 2], pairs[half + 3]);
  }
  // quads[0..3] hold columns 0 to 3 of rows 0 to 3 in pairs of columns, quads[4..7] the same for columns 4 to 7.
  for (int32_t column = 0; column < kBlockSide; column += 2) {
    // Gives 0, 1, 4, 5 for columns 0, 2, 4, 6. The vector two places further on has the same
    // columns from rows 4 to 7.
    const int32_t from = column / 2 % 2 + column / 4 * 4;
    rows[column] = _mm_unpacklo_epi64(quads[from], quads[from + 2]);
    rows[column + 1] = _mm_unpackhi_epi64(quads[from], quads[from + 2]);
  }
}

// (a x first + b x second + rounding) >> 8 in each lane.
Lanes weighted(Lanes a, Lanes b, int16_t first, int16_t second, int32_t rounding) {
  // `first` fills the low half of each pair, where the unpacking puts `a`. The cast to uint16_t
  // keeps the sign bits of a negative `first` out of the upper half, which belongs to `second`.
  const __m128i factors = _mm_set1_epi32(static_cast<int32_t>(uint16_t(first) | uint32_t(uint16_t(second)) << 16));
  const auto half = [&](__m128i pairs) {
    const __m128i products = _mm_madd_epi16(pairs, factors);
    return _mm_srai_epi32(rounding ? _mm_add_epi32(products, _mm_set1_epi32(rounding)) : products, 8);
  };
  // The low and high halves were widened apart, and packing them in this order puts the lanes back
  // in place.
  return _mm_packs_epi32(half(_mm_unpacklo_epi16(a, b)), half(_mm_unpackhi_epi16(a, b)));
}

// transformColumns on eight lanes, in place.
void transformLanes(Lanes (&x)[kBlockSide], int32_t rounding) {
  // All eight inputs are read into sums and differences before the first store to `x`, which is
  // what lets the transform work in place.
  Lanes sum[4], difference[4];
  for (int32_t k = 0; k < 4; ++k) {
    sum[k] = _mm_add_epi16(x[k], x[7 - k]);
    difference[k] = _mm_sub_epi16(x[k], x[7 - k]);
  }
  const Lanes zero = _mm_setzero_si128();
  const Lanes outer = _mm_sub_epi16(sum[0], sum[3]), inner = _mm_sub_epi16(sum[1], sum[2]);
  const Lanes outerSum = _mm_add_epi16(sum[0], sum[3]), innerSum = _mm_add_epi16(sum[1], sum[2]);
  const Lanes rotated = weighted(_mm_add_epi16(inner, outer), zero, 181, 0, rounding);
  x[0] = _mm_add_epi16(outerSum, innerSum);
  x[4] = _mm_sub_epi16(outerSum, innerSum);
  x[2] = _mm_add_epi16(outer, rotated);
  x[6] = _mm_sub_epi16(outer, rotated);

  // (near x 139 + shared) and (far x 334 + shared), with shared = (near - far) x 98.
  const Lanes near = _mm_add_epi16(difference[3], difference[2]), far = _mm_add_epi16(difference[1], difference[0]);
  const Lanes middle = weighted(_mm_add_epi16(difference[2], difference[1]), zero, 181, 0, 0);
  // Each product pair is summed in 32 bits and shifted once, as in transformColumns. Separate
  // shifts would round differently and break the match with the portable twin.
  const Lanes nearTerm = weighted(near, far, 139 + 98, -98, 0), farTerm = weighted(near, far, 98, 334 - 98, 0);
  const Lanes below = _mm_sub_epi16(difference[0], middle), above = _mm_add_epi16(difference[0], middle);
  x[5] = _mm_add_epi16(below, nearTerm);
  x[3] = _mm_sub_epi16(below, nearTerm);
  x[1] = _mm_add_epi16(above, farTerm);
  x[7] = _mm_sub_epi16(above, farTerm);
}
#endif

// For each row of a block and each set of its columns, the zigzag positions of those samples as bits.
constexpr auto kZigzagBits = [] {
  // Inverts kNaturalOrder: natural index 8, the start of the second row, gets zigzag position 2.
  std::array<uint8_t, kBlockSize> zigzagOf{};
  for (int32_t position = 0; position < kBlockSize; ++position) zigzagOf[kNaturalOrder[position]] = position;
  std::array<std::array<uint64_t, 256>, kBlockSide> bits{};
  for (int32_t row = 0; row < kBlockSide; ++row) {
    for (int32_t columns = 0; columns < 256; ++columns) {
      for (int32_t column = 0; column < kBlockSide; ++column) {
        if (columns >> column & 1) bits[row][columns] |= uint64_t{1} << zigzagOf[row * kBlockSide + column];
      }
    }
  }
  return bits;
}();

// Byte `row` of the mask holds that row's eight flags, so eight lookups replace a walk over 64
// bits.
uint64_t fromNaturalOrder(uint64_t natural) {
  uint64_t zigzag = 0;
  for (int32_t row = 0; row < kBlockSide; ++row) zigzag |= kZigzagBits[row][natural >> (row * kBlockSide) & 255];
  return zigzag;
}

}  // namespace

// Bit k is set when the value at zigzag position k is not zero.
uint64_t tvk::jpeg::nonzeroInZigzagOrderPortable(const int32_t* values) {
  uint64_t natural = 0;
  for (int32_t i = 0; i < kBlockSize; ++i) natural |= uint64_t{values[i] != 0} << i;
  return fromNaturalOrder(natural);
}

#if TVK_SIMD
uint64_t tvk::jpeg::nonzeroInZigzagOrder(const int32_t* values) {
  const auto* vectors = reinterpret_cast<const __m128i*>(values);
  uint64_t zero = 0;
  for (int32_t i = 0; i < kBlockSize / 16; ++i) {
    // Packing saturates, so a value that is not zero stays so: 256 becomes 127 in a byte, where
    // plain truncation would make it 0 and lose the coefficient.
    const __m128i low = _mm_packs_epi32(_mm_loadu_si128(vectors + 4 * i), _mm_loadu_si128(vectors + 4 * i + 1));
    const __m128i high = _mm_packs_epi32(_mm_loadu_si128(vectors + 4 * i + 2), _mm_loadu_si128(vectors + 4 * i + 3));
    const __m128i bytes = _mm_packs_epi16(low, high);
    zero |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())))) << (16 * i);
  }
  // The comparison marked the zeros, so the mask is inverted before it is reordered.
  return fromNaturalOrder(~zero);
}
#else
uint64_t tvk::jpeg::nonzeroInZigzagOrder(const int32_t* values) { return nonzeroInZigzagOrderPortable(values); }
#endif

// The first transpose makes the column transform work on the rows of samples, and the second turns
// its result back for the vertical pass, so the output is in natural order. `coefficients` also
// holds the result of the first pass, so all three arrays must be separate.
tvk_Result tvk::jpeg::forwardTransformPortable(int32_t* coefficients, int32_t* workspace, const uint8_t* samples) {
  transpose(workspace, samples, kMidGrey);
  transformColumns(coefficients, workspace, 0);
  transpose(workspace, coefficients, 0);
  transformColumns(coefficients, workspace, kQ8Half);
  return TVK_OK;
}

#if TVK_SIMD
tvk_Result tvk_vyn_JpegEncFunc_forwardDCT(int32_t* coefficients, int32_t*, const uint8_t* samples) {
  const __m128i zero = _mm_setzero_si128(), level = _mm_set1_epi16(kMidGrey);
  Lanes rows[kBlockSide];
  for (int32_t y = 0; y < kBlockSide; ++y) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + y * kBlockSide));
    rows[y] = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), level);
  }
  // Each row of samples, then each column of what that gives.
  transposeLanes(rows);
  transformLanes(rows, 0);
  transposeLanes(rows);
  transformLanes(rows, kQ8Half);
  for (int32_t u = 0; u < kBlockSide; ++u) {
    auto* out = reinterpret_cast<__m128i*>(coefficients + u * kBlockSide);
    // Doubling a lane puts it in the upper half of 32 bits, and the arithmetic shift brings it
    // down with its sign: FFFE becomes FFFEFFFE, then -2.
    _mm_storeu_si128(out, _mm_srai_epi32(_mm_unpacklo_epi16(rows[u], rows[u]), 16));
    _mm_storeu_si128(out + 1, _mm_srai_epi32(_mm_unpackhi_epi16(rows[u], rows[u]), 16));
  }
  return TVK_OK;
}
#else
tvk_Result tvk_vyn_JpegEncFunc_forwardDCT(int32_t* coefficients, int32_t* workspace, const uint8_t* samples) {
  return tvk::jpeg::forwardTransformPortable(coefficients, workspace, samples);
}
#endif

tvk_Result tvk_vyn_JpegEncFunc_huffmanEncBaseline(tvk_vyn_JpegBitOStream* writer, int16_t* predictor,
                                                  const tvk_vyn_JpegHuffmanEnc* dcTable,
                                                  const tvk_vyn_JpegHuffmanEnc* acTable, const int32_t* coefficients,
                                                  const uint8_t* naturalOrder, const int32_t* reciprocals) {
  int32_t values[kBlockSize];
  for (int32_t i = 0; i < kBlockSize; ++i) {
    // Multiplies by the reciprocal and rounds to nearest. With 16384, which is 2^18 / 16, a
    // coefficient of 100 gives 6.25 + 0.5, cut to 6, and -100 gives -6. The wrapping operations
    // keep an overflow defined, and any result lies within -8192 to 8191.
    values[i] =
        wrappingAdd(wrappingMul(coefficients[i], reciprocals[i]), 1 << (kReciprocalShift - 1)) >> kReciprocalShift;
  }
  // Clearing the DC value keeps it out of the AC range check and of the mask of values to code.
  const int32_t dc = std::exchange(values[0], 0), dcStep = dc - *predictor;
  uint32_t tooLarge = dcStep < -kLargestDcStep || dcStep > kLargestDcStep;
  // One unsigned comparison tests both ends: -1024 + 1023 wraps to a huge number, and 1024 + 1023
  // is 2047, above 2046.
  for (const int32_t value : values) tooLarge |= static_cast<uint32_t>(value + kLargestAc) > 2 * kLargestAc;
  // Leaves before the predictor or the writer changes, so a refused block has no effect on the
  // next one.
  if (tooLarge) return TVK_BAD_DATA;
  *predictor = static_cast<int16_t>(dc);

  const uint64_t nonzero = nonzeroInZigzagOrder(values);
  // Room is tested once for the whole block, so the space after bufferEnd must take a block's
  // codes. Draining comes before the cursor is copied, since the copy would otherwise be stale.
  if (writer->cursor.next >= writer->bufferEnd) drain(*writer);
  WriteCursor cursor = writer->cursor;
  putValue(cursor, *dcTable, 0, dcStep);
  uint32_t previous = 0;
  // Clearing the lowest set bit each time visits the values in zigzag order without looking at the
  // zeros.
  for (uint64_t left = nonzero; left != 0; left &= left - 1) {
    const auto position = static_cast<uint32_t>(std::countr_zero(left));
    // `previous` starts at 0, the DC position. With values at 1 and 20 the runs are 0 and 18, and
    // the second is coded as one sixteen-zeros word and a run of 2.
    uint32_t run = position - previous - 1;
    previous = position;
    for (; run >= 16; run -= 16) putWord(cursor, acTable->words[kSixteenZeros]);
    putValue(cursor, *acTable, run, values[naturalOrder[previous]]);
  }
  // A block whose last value is at position 63 is complete without an end code. One with no AC
  // values is just its DC code and this word.
  if (previous != kBlockSize - 1) putWord(cursor, acTable->words[kEndOfBlock]);
  // The codes were put through a local cursor and do not count until it is stored back.
  writer->cursor = cursor;
  return TVK_OK;
}
