// From a block of samples to its Huffman codes.
#include <bit>
#include <utility>

#include "foundation/math/numeric.h"
#include "jpeg/codec/encoder_kernels.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

constexpr int32_t kLargestAc = 1023;
constexpr int32_t kLargestDcStep = 2047;
constexpr uint32_t kEndOfBlock = 0x00;
constexpr uint32_t kSixteenZeros = 0xF0;

// The Arai-Agui-Nakajima transform with Q8 factors, on all eight columns at once so that it vectorises.
void transformColumns(int32_t* __restrict out, const int32_t* __restrict in, int32_t rounding) {
  for (int32_t x = 0; x < kBlockSide; ++x) {
    const auto sum = [&](int32_t k) { return in[k * kBlockSide + x] + in[(7 - k) * kBlockSide + x]; };
    const auto difference = [&](int32_t k) { return in[k * kBlockSide + x] - in[(7 - k) * kBlockSide + x]; };
    const auto butterfly = [&](int32_t plus, int32_t minus, int32_t a, int32_t b) {
      out[plus * kBlockSide + x] = a + b;
      out[minus * kBlockSide + x] = a - b;
    };
    const int32_t outer = sum(0) - sum(3), inner = sum(1) - sum(2);
    butterfly(0, 4, sum(0) + sum(3), sum(1) + sum(2));
    butterfly(2, 6, outer, ((inner + outer) * 181 + rounding) >> 8);

    const int32_t near = difference(3) + difference(2), far = difference(1) + difference(0);
    const int32_t middle = (difference(2) + difference(1)) * 181 >> 8;
    const int32_t shared = (near - far) * 98;
    butterfly(5, 3, difference(0) - middle, (near * 139 + shared) >> 8);
    butterfly(1, 7, difference(0) + middle, (far * 334 + shared) >> 8);
  }
}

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
    words[value + kLargestDcStep] = (value < 0 ? value + (1 << size) - 1 : value) << kWordLengthBits | size;
  }
  return words;
}();

inline void putWord(WriteCursor& cursor, uint32_t word) { cursor.put(word >> kWordLengthBits, word & kWordLengthMask); }

inline void putValue(WriteCursor& cursor, const tvk_vyn_JpegHuffmanEnc& table, uint32_t run, int32_t value) {
  const uint32_t magnitude = kMagnitudeWords[value + kLargestDcStep];
  putWord(cursor, table.words[run << 4 | (magnitude & kWordLengthMask)] + magnitude);
}

}  // namespace

tvk_Result tvk_vyn_JpegEncFunc_forwardDCT(int32_t* coefficients, int32_t* workspace, const uint8_t* samples) {
  constexpr int32_t kMidGrey = 128, kQ8Half = 128;
  transpose(workspace, samples, kMidGrey);
  transformColumns(coefficients, workspace, 0);
  transpose(workspace, coefficients, 0);
  transformColumns(coefficients, workspace, kQ8Half);
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegEncFunc_huffmanEncBaseline(tvk_vyn_JpegBitOStream* writer, int16_t* predictor,
                                                  const tvk_vyn_JpegHuffmanEnc* dcTable,
                                                  const tvk_vyn_JpegHuffmanEnc* acTable, const int32_t* coefficients,
                                                  const uint8_t* naturalOrder, const int32_t* reciprocals) {
  int32_t values[kBlockSize];
  for (int32_t i = 0; i < kBlockSize; ++i) {
    values[i] =
        wrappingAdd(wrappingMul(coefficients[i], reciprocals[i]), 1 << (kReciprocalShift - 1)) >> kReciprocalShift;
  }
  const int32_t dc = std::exchange(values[0], 0), dcStep = dc - *predictor;
  uint32_t tooLarge = dcStep < -kLargestDcStep || dcStep > kLargestDcStep;
  for (const int32_t value : values) tooLarge |= static_cast<uint32_t>(value + kLargestAc) > 2 * kLargestAc;
  if (tooLarge) return TVK_BAD_DATA;
  *predictor = static_cast<int16_t>(dc);

  // The zigzag positions of the values that are not zero, gathered without a branch.
  uint8_t positions[kBlockSize];
  uint32_t count = 0;
#pragma GCC unroll 9
  for (int32_t position = 1; position < kBlockSize; ++position) {
    positions[count] = position;
    count += values[naturalOrder[position]] != 0;
  }

  if (writer->cursor.next >= writer->bufferEnd) drain(*writer);
  WriteCursor cursor = writer->cursor;
  putValue(cursor, *dcTable, 0, dcStep);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t run = positions[i] - previous - 1;
    previous = positions[i];
    for (; run >= 16; run -= 16) putWord(cursor, acTable->words[kSixteenZeros]);
    putValue(cursor, *acTable, run, values[naturalOrder[previous]]);
  }
  if (previous != kBlockSize - 1) putWord(cursor, acTable->words[kEndOfBlock]);
  writer->cursor = cursor;
  return TVK_OK;
}
