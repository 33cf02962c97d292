// The Arai-Agui-Nakajima factorisation in 32-bit integers. All sums are unsigned, so that hostile coefficients wrap.
#include "jpeg/codec/inverse_transform.h"

#include <algorithm>
#include <span>

#if TVK_SIMD
#include <emmintrin.h>
#endif

#include "jpeg/codec/block.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

constexpr int32_t kUnitGain = 256;
constexpr int32_t kGainShift = 8;
constexpr int32_t kFactorShift = 8;
// The transforms work with 5 fractional bits, which leaves room for the sharpness gains before a sum can wrap.
constexpr int32_t kTransformFractionBits = 5;
constexpr int32_t kInputShift = kCoefficientFractionBits - kTransformFractionBits;
// The fractional bits and the transform's own factor of 8.
constexpr int32_t kDescaleShift = kTransformFractionBits + 3;
constexpr int32_t kLevelShift = 128;
constexpr int32_t kClampIndexBits = 10;
static_assert(kClampTable.size() == 1 << kClampIndexBits);

// A pair of frequencies, in either order, whose gain grows by `slope` (Q15) for each level of sharpness.
struct Emphasis {
  int32_t u, v, slope;
};

constexpr Emphasis kEmphasis8x8[] = {{0, 7, 39322}, {1, 7, 45875}, {2, 7, 52429},  {3, 7, 58982},
                                     {4, 6, 36045}, {4, 7, 75367}, {5, 5, 32768},  {5, 6, 62260},
                                     {5, 7, 91750}, {6, 6, 96027}, {6, 7, 114688}, {7, 7, 114688}};
constexpr Emphasis kEmphasis4x4[] = {{0, 3, 45875}, {1, 3, 58982}, {2, 2, 32768}, {2, 3, 91750}, {3, 3, 114688}};
constexpr Emphasis kEmphasis2x2[] = {{0, 1, 49152}, {1, 1, 90112}};
constexpr Emphasis kEmphasis1x1[] = {{0, 1, 26214}, {1, 1, 0}};

constexpr int32_t positionOf(int32_t u, int32_t v) { return u * kBlockSide + v; }

// Rounds the kSide x kSide lowest frequencies to the transform's precision, in place.
template <int32_t kSide>
[[gnu::always_inline]] inline void toTransformPrecision(int32_t* coefficients) {
  for (int32_t u = 0; u < kSide; ++u) {
    for (int32_t v = 0; v < kSide; ++v) {
      int32_t& coefficient = coefficients[positionOf(u, v)];
      coefficient = wrappingAdd(coefficient, 1 << (kInputShift - 1)) >> kInputShift;
    }
  }
}

void initGains(int32_t* gains, int32_t sharpness, std::span<const Emphasis> emphases, int32_t base) {
  std::fill_n(gains, kBlockSize, kUnitGain);
  for (const auto& [u, v, slope] : emphases) {
    gains[positionOf(u, v)] = gains[positionOf(v, u)] = base + (wrappingMul(sharpness, slope) >> kQ15Shift);
  }
}

void applyGains(int32_t* coefficients, const int32_t* gains, std::span<const Emphasis> emphases) {
  const auto amplify = [=](int32_t position) {
    coefficients[position] =
        wrappingAdd(wrappingMul(coefficients[position], gains[position]), kUnitGain / 2) >> kGainShift;
  };
  for (const Emphasis& emphasis : emphases) {
    amplify(positionOf(emphasis.u, emphasis.v));
    if (emphasis.u != emphasis.v) amplify(positionOf(emphasis.v, emphasis.u));
  }
}

// The last emphasis is the strongest: where it has no effect, none has.
bool sharpens(const int32_t* gains, std::span<const Emphasis> emphases) {
  return gains[positionOf(emphases.back().u, emphases.back().v)] != kUnitGain;
}

inline void sharpen(int32_t* coefficients, const int32_t* gains, std::span<const Emphasis> emphases) {
  if (sharpens(gains, emphases)) [[unlikely]] {
    applyGains(coefficients, gains, emphases);
  }
}

constexpr uint32_t times(uint32_t value, uint16_t factor) { return value * factor; }
constexpr uint32_t shiftDown(uint32_t value, int32_t bits) { return static_cast<int32_t>(value) >> bits; }

#if TVK_SIMD
using Lanes [[gnu::vector_size(16)]] = uint32_t;

// SSE2 has no product of 32-bit lanes, but one with a 16-bit factor is the sum of two products of halves.
inline Lanes times(Lanes value, uint16_t factor) {
  const __m128i factors = _mm_set1_epi16(factor);
  return Lanes(_mm_mullo_epi16(__m128i(value), factors)) + (Lanes(_mm_mulhi_epu16(__m128i(value), factors)) << 16);
}
inline Lanes shiftDown(Lanes value, int32_t bits) { return Lanes(_mm_srai_epi32(__m128i(value), bits)); }
#endif

// One dimension, in place, for a number or a vector of them.
template <typename Value>
[[gnu::always_inline]] inline void transformLine(Value (&x)[kBlockSide]) {
  // In Q8: sqrt(2), 2 cos(pi/8), and 2 (cos(pi/8) -+ sin(pi/8)).
  constexpr uint16_t kRootTwo = 362, kTwoCos = 473, kCosMinusSin = 277, kCosPlusSin = 669;

  const Value sum04 = x[0] + x[4], difference04 = x[0] - x[4], sum26 = x[2] + x[6];
  const Value rotated26 = shiftDown(times(x[2] - x[6], kRootTwo), kFactorShift) - sum26;
  const Value even0 = sum04 + sum26, even1 = difference04 + rotated26;
  const Value even2 = difference04 - rotated26, even3 = sum04 - sum26;

  const Value sum53 = x[5] + x[3], difference53 = x[5] - x[3], sum17 = x[1] + x[7], difference17 = x[1] - x[7];
  const Value shared = times(difference53 + difference17, kTwoCos);
  const Value odd0 = sum17 + sum53;
  const Value odd1 = shiftDown(shared - times(difference53, kCosPlusSin), kFactorShift) - odd0;
  const Value odd2 = shiftDown(times(sum17 - sum53, kRootTwo), kFactorShift) - odd1;
  const Value odd3 = shiftDown(times(difference17, kCosMinusSin) - shared, kFactorShift) + odd2;

  x[0] = even0 + odd0, x[7] = even0 - odd0;
  x[1] = even1 + odd1, x[6] = even1 - odd1;
  x[2] = even2 + odd2, x[5] = even2 - odd2;
  x[3] = even3 - odd3, x[4] = even3 + odd3;
}

uint8_t toSample(const uint8_t* clampTable, uint32_t value, int32_t bits) {
  return clampTable[(((value + (1 << (bits - 1))) >> bits) + kLevelShift + kClampZero) % kClampTable.size()];
}

// From the kSide x kSide lowest frequencies. At half size each output is the mean of two neighbours at full size.
template <int32_t kSide>
void transformBlock(uint8_t* samples, int32_t* workspace, const int32_t* coefficients, const uint8_t* clampTable) {
  constexpr int32_t kMerged = kSide < kBlockSide;
  const auto transform = [](const int32_t* input, int32_t stride, auto store) {
    uint32_t line[kBlockSide] = {};
    for (int32_t i = 0; i < kSide; ++i) line[i] = input[i * stride];
    transformLine(line);
    for (int32_t i = 0; i < kSide; ++i) store(i, kMerged ? line[2 * i] + line[2 * i + 1] : line[i]);
  };
  for (int32_t column = 0; column < kSide; ++column) {
    transform(coefficients + column, kBlockSide,
              [=](int32_t row, uint32_t value) { workspace[positionOf(row, column)] = shiftDown(value, kMerged); });
  }
  for (int32_t row = 0; row < kSide; ++row) {
    transform(workspace + positionOf(row, 0), 1, [=](int32_t column, uint32_t value) {
      samples[positionOf(row, column)] = toSample(clampTable, value, kDescaleShift + kMerged);
    });
  }
}

// Each sample is the mean of a quarter of the block, as far as the four lowest frequencies tell it.
void transformQuarters(uint8_t* samples, const int32_t* coefficients, const uint8_t* clampTable) {
  // The mean of the first frequency over half a block: 0.6533.
  const auto halfMean = [](uint32_t value) { return shiftDown(times(value, 669), 10); };
  for (int32_t row = 0; row < 2; ++row) {
    const auto ofColumn = [=](int32_t column) {
      const uint32_t level = coefficients[column], slope = halfMean(coefficients[positionOf(1, column)]);
      return row == 0 ? level + slope : level - slope;
    };
    const uint32_t level = ofColumn(0), slope = halfMean(ofColumn(1));
    samples[positionOf(row, 0)] = toSample(clampTable, level + slope, kDescaleShift);
    samples[positionOf(row, 1)] = toSample(clampTable, level - slope, kDescaleShift);
  }
}

#if TVK_SIMD
constexpr int32_t kLaneCount = 4;

[[gnu::always_inline]] inline void transpose(Lanes* to, const Lanes* from) {
  const __m128i low01 = _mm_unpacklo_epi32(__m128i(from[0]), __m128i(from[1]));
  const __m128i high01 = _mm_unpackhi_epi32(__m128i(from[0]), __m128i(from[1]));
  const __m128i low23 = _mm_unpacklo_epi32(__m128i(from[2]), __m128i(from[3]));
  const __m128i high23 = _mm_unpackhi_epi32(__m128i(from[2]), __m128i(from[3]));
  to[0] = Lanes(_mm_unpacklo_epi64(low01, low23));
  to[1] = Lanes(_mm_unpackhi_epi64(low01, low23));
  to[2] = Lanes(_mm_unpacklo_epi64(high01, high23));
  to[3] = Lanes(_mm_unpackhi_epi64(high01, high23));
}

// With kRounds, at the transform's precision as toTransformPrecision gives it.
template <bool kRounds = false>
[[gnu::always_inline]] inline void loadColumns(Lanes (&rows)[kBlockSide], const int32_t* coefficients) {
  for (int32_t row = 0; row < kBlockSide; ++row) {
    rows[row] = Lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + positionOf(row, 0))));
    if (kRounds) rows[row] = shiftDown(rows[row] + (1u << (kInputShift - 1)), kInputShift);
  }
}

// Four rows of samples from their transformed columns.
[[gnu::always_inline]] inline void finishRows(uint8_t* samples, Lanes (&columns)[kBlockSide]) {
  // The first input reaches every output unchanged, so it can carry the rounding and the level shift.
  columns[0] += (kLevelShift << kDescaleShift) + (1 << (kDescaleShift - 1));
  transformLine(columns);
  // What the clamp table does: keep ten bits, with their sign, and saturate.
  const auto descaled = [&](int32_t column) {
    return __m128i(shiftDown(columns[column] << (32 - kClampIndexBits - kDescaleShift), 32 - kClampIndexBits));
  };
  const auto bytesOf = [&](int32_t first) {
    return _mm_packus_epi16(_mm_packs_epi32(descaled(first), descaled(first + 2)),
                            _mm_packs_epi32(descaled(first + 4), descaled(first + 6)));
  };
  const __m128i even = bytesOf(0), odd = bytesOf(1);
  const __m128i columns0123 = _mm_unpacklo_epi8(even, odd), columns4567 = _mm_unpackhi_epi8(even, odd);
  const __m128i columns0145 = _mm_unpacklo_epi16(columns0123, columns4567);
  const __m128i columns2367 = _mm_unpackhi_epi16(columns0123, columns4567);
  auto* rowPairs = reinterpret_cast<__m128i*>(samples);
  _mm_storeu_si128(rowPairs, _mm_unpacklo_epi16(columns0145, columns2367));
  _mm_storeu_si128(rowPairs + 1, _mm_unpackhi_epi16(columns0145, columns2367));
}

template <bool kHasRightHalf, bool kRounds>
[[gnu::always_inline]] inline void transformHalves(uint8_t* samples, const int32_t* coefficients) {
  Lanes upper[kBlockSide] = {}, lower[kBlockSide] = {};
  for (int32_t first = 0; first < (kHasRightHalf ? kBlockSide : kLaneCount); first += kLaneCount) {
    Lanes rows[kBlockSide];
    loadColumns<kRounds>(rows, coefficients + first);
    transformLine(rows);
    transpose(upper + first, rows);
    transpose(lower + first, rows + kLaneCount);
  }
  finishRows(samples, upper);
  finishRows(samples + kBlockSize / 2, lower);
}

bool rightHalfIsZero(const int32_t* coefficients) {
  Lanes rows[kBlockSide], any = {};
  loadColumns(rows, coefficients + kLaneCount);
  for (const Lanes row : rows) any |= row;
  return _mm_movemask_epi8(__m128i(any != 0)) == 0;
}
#endif

}  // namespace

void tvk::jpeg::inverseTransform8x8Portable(uint8_t* samples, int32_t* workspace, int32_t* coefficients,
                                            const uint8_t* clampTable, const int32_t* gains) {
  toTransformPrecision<kBlockSide>(coefficients);
  sharpen(coefficients, gains, kEmphasis8x8);
  transformBlock<kBlockSide>(samples, workspace, coefficients, clampTable);
}

#if TVK_SIMD
void tvk_vyn_JpegDecIDCTFunc8x8_idct(uint8_t* samples, int32_t*, int32_t* coefficients, const uint8_t*,
                                     const int32_t* gains) {
  // Without sharpening the coefficients are rounded as they are loaded.
  const bool sharpened = sharpens(gains, kEmphasis8x8);
  if (sharpened) [[unlikely]] {
    toTransformPrecision<kBlockSide>(coefficients);
    applyGains(coefficients, gains, kEmphasis8x8);
  }
  const bool hasRightHalf = !rightHalfIsZero(coefficients);
  if (sharpened) {
    hasRightHalf ? transformHalves<true, false>(samples, coefficients)
                 : transformHalves<false, false>(samples, coefficients);
  } else {
    hasRightHalf ? transformHalves<true, true>(samples, coefficients)
                 : transformHalves<false, true>(samples, coefficients);
  }
}
#else
void tvk_vyn_JpegDecIDCTFunc8x8_idct(uint8_t* samples, int32_t* workspace, int32_t* coefficients,
                                     const uint8_t* clampTable, const int32_t* gains) {
  inverseTransform8x8Portable(samples, workspace, coefficients, clampTable, gains);
}
#endif

void tvk_vyn_JpegDecIDCTFunc4x4_idct(uint8_t* samples, int32_t* workspace, int32_t* coefficients,
                                     const uint8_t* clampTable, const int32_t* gains) {
  toTransformPrecision<kBlockSide / 2>(coefficients);
  sharpen(coefficients, gains, kEmphasis4x4);
  transformBlock<kBlockSide / 2>(samples, workspace, coefficients, clampTable);
}

void tvk_vyn_JpegDecIDCTFunc2x2_idct(uint8_t* samples, int32_t*, int32_t* coefficients, const uint8_t* clampTable,
                                     const int32_t* gains) {
  toTransformPrecision<2>(coefficients);
  sharpen(coefficients, gains, kEmphasis2x2);
  transformQuarters(samples, coefficients, clampTable);
}

// The gains take the first frequencies away, but for the share that the sharpness asks for.
void tvk_vyn_JpegDecIDCTFunc1x1_idct(uint8_t* samples, int32_t*, int32_t* coefficients, const uint8_t* clampTable,
                                     const int32_t* gains) {
  toTransformPrecision<2>(coefficients);
  applyGains(coefficients, gains, kEmphasis1x1);
  transformQuarters(samples, coefficients, clampTable);
}

void tvk_vyn_JpegDecIDCTFunc8x8_initSharpnessGain(int32_t* gains, int32_t sharpness) {
  initGains(gains, sharpness, kEmphasis8x8, kUnitGain);
}

void tvk_vyn_JpegDecIDCTFunc4x4_initSharpnessGain(int32_t* gains, int32_t sharpness) {
  initGains(gains, sharpness, kEmphasis4x4, kUnitGain);
}

void tvk_vyn_JpegDecIDCTFunc2x2_initSharpnessGain(int32_t* gains, int32_t sharpness) {
  initGains(gains, sharpness, kEmphasis2x2, kUnitGain);
}

void tvk_vyn_JpegDecIDCTFunc1x1_initSharpnessGain(int32_t* gains, int32_t sharpness) {
  initGains(gains, sharpness, kEmphasis1x1, 0);
}
