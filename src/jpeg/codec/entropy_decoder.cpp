// The Huffman decoding of one block, after ITU-T T.81 F.2.2 and G.2. Hostile values wrap.
#include <algorithm>

#include "foundation/math/numeric.h"
#include "jpeg/codec/scan_decoder.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

constexpr int32_t kLargestDcCategory = 16;
constexpr int32_t kSixteenZeros = 0xF0;

constexpr int32_t runOf(int32_t symbol) { return symbol >> 4; }
constexpr int32_t valueBitsOf(int32_t symbol) { return symbol & 15; }
constexpr bool endsBand(int32_t symbol) { return valueBitsOf(symbol) == 0 && symbol != kSixteenZeros; }

// The value in the top 32 - shift bits of the window. One that begins with a 0 is negative, and stored inverted.
constexpr int32_t signedValue(uint32_t window, int32_t shift) {
  const int32_t negative = ~(static_cast<int32_t>(window) >> 31);
  const int32_t magnitude = (window ^ negative) >> shift;
  return (magnitude ^ negative) - negative;
}

[[gnu::always_inline]] inline int32_t takeValue(BitCursor& bits, int32_t count) {
  const int32_t value = count ? signedValue(bits.window(), 32 - count) : 0;
  bits.skip(count);
  return value;
}

[[gnu::always_inline]] inline int32_t decodeDcDifference(BitCursor& bits, const tvk_vyn_JpegHuffmanDec& table,
                                                         int32_t& readFailed) {
  const int32_t category = decodeSymbol(bits, table);
  if (category != kNoSymbol && category <= kLargestDcCategory) [[likely]]
    return takeValue(bits, category);
  readFailed = 1;
  return 0;
}

// Decodes the coefficients from zigzag position `first` to `last` and hands each to store(position, value); the last
// position may overshoot. Returns the symbol that ended the band early, kNoSymbol for a bad code, else 0.
//
// This is the decoder's innermost loop. The next code is looked up in the bits at hand while the window is loaded anew,
// and nothing but the end of the band is branched on.
template <typename Store>
[[gnu::always_inline]] inline int32_t decodeBand(BitCursor& bits, const tvk_vyn_JpegHuffmanDec& table, int32_t first,
                                                 int32_t last, Store store) {
  size_t ahead = bits.peek(kLookupBits);
  for (ptrdiff_t position = first; position <= last; ++position) {
    const HuffmanCode& code = table.lookup[ahead];
    if (const uint32_t stride = code.stride) [[likely]] {
      const uint32_t window = bits.window();
      ahead = window << stride >> (32 - kLookupBits);
      bits.skip(stride);
      position += runOf(code.symbol);
      store(position, signedValue(window << code.length, code.valueShift));
      continue;
    }
    const int32_t symbol = decodeSymbol(bits, table);
    if (symbol == kNoSymbol || endsBand(symbol)) return symbol;
    position += runOf(symbol);
    if (symbol != kSixteenZeros) store(position, takeValue(bits, valueBitsOf(symbol)));
    ahead = bits.peek(kLookupBits);
  }
  return 0;
}

// The blocks, this one included, for which `symbol` ends the band.
int32_t takeEndOfBandRun(BitCursor& bits, int32_t symbol, int32_t& readFailed) {
  if (symbol != kNoSymbol) return (1 << runOf(symbol)) + bits.take(runOf(symbol));
  readFailed = 1;
  return 1;
}

// Unrolled, or the compiler would start a string instruction that takes longer than the stores.
void clearBlock(int32_t* block) {
  using Quad [[gnu::vector_size(16), gnu::aligned(4), gnu::may_alias]] = int32_t;
#pragma GCC unroll 16
  for (int32_t at = 0; at < kBlockSize; at += 4) *reinterpret_cast<Quad*>(block + at) = Quad{};
}

// A block as a refinement scan sees it: in zigzag order, where one step of the scan's bit is a multiple of a quantiser.
struct RefinedBlock {
  int32_t* coefficients;
  const uint8_t* naturalOrder;
  const int32_t* quantisers;
  int32_t lowestBit;
  int32_t last;

  int32_t& at(int32_t position) const { return coefficients[naturalOrder[position]]; }
  int32_t stepAt(int32_t position) const { return wrappingMul(quantisers[position], 1 << lowestBit); }

  // Passes `zeros` coefficients that are still 0, correcting all others on the way. Returns the position of the next
  // zero, or the one after the band.
  [[gnu::always_inline]] int32_t correct(BitCursor& bits, int32_t position, int32_t zeros) const {
    for (; position <= last; ++position) {
      int32_t& coefficient = at(position);
      if (coefficient != 0) {
        const int32_t correction = bits.take(1) * stepAt(position);
        coefficient = coefficient < 0 ? wrappingSub(coefficient, correction) : wrappingAdd(coefficient, correction);
      } else if (--zeros < 0) {
        break;
      }
    }
    return position;
  }
};

}  // namespace

void tvk_vyn_JpegDecHuffmanFuncBaseline_decodeHuffman(int32_t* block, int32_t* readFailed, int32_t* predictor, int32_t*,
                                                      tvk_vyn_JpegBitIStream* reader, const tvk_vyn_JpegScanDec*,
                                                      const tvk_vyn_JpegHuffmanDec* dcTable,
                                                      const tvk_vyn_JpegHuffmanDec* acTable,
                                                      const uint8_t* naturalOrder, const int32_t* quantisers,
                                                      int32_t count) {
  BitCursor bits(*reader);
  clearBlock(block);
  *predictor = wrappingAdd(*predictor, decodeDcDifference(bits, *dcTable, *readFailed));
  block[0] = wrappingMul(*predictor, quantisers[0]);

  const int32_t end = decodeBand(bits, *acTable, 1, kBlockSize - 1, [=](ptrdiff_t position, int32_t value) {
    if (position < count) [[likely]]
      block[naturalOrder[position]] = wrappingMul(value, quantisers[position]);
  });
  if (!bits.commit(*reader) || end == kNoSymbol) *readFailed = 1;
}

void tvk_vyn_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(
    int32_t* block, int32_t* readFailed, int32_t* predictor, int32_t* endOfBandRun, tvk_vyn_JpegBitIStream* reader,
    const tvk_vyn_JpegScanDec* scan, const tvk_vyn_JpegHuffmanDec* dcTable, const tvk_vyn_JpegHuffmanDec* acTable,
    const uint8_t* naturalOrder, const int32_t* quantisers, int32_t count) {
  const tvk_vyn_JpegScanParams& params = scan->params;
  const int32_t unit = 1 << params.lowestBit;
  BitCursor bits(*reader);
  if (params.bandStart == 0) {
    clearBlock(block);
    *predictor = wrappingAdd(*predictor, wrappingMul(decodeDcDifference(bits, *dcTable, *readFailed), unit));
    block[0] = wrappingMul(*predictor, quantisers[0]);
  }
  if (params.bandEnd > 0) {
    if (*endOfBandRun <= 0) {
      const auto add = [=](ptrdiff_t position, int32_t value) {
        int32_t& coefficient = block[naturalOrder[position]];
        if (position < count) coefficient = wrappingAdd(coefficient, wrappingMul(value * unit, quantisers[position]));
      };
      const int32_t end = decodeBand(bits, *acTable, std::max(params.bandStart, 1), params.bandEnd, add);
      *endOfBandRun = takeEndOfBandRun(bits, end, *readFailed);
    }
    --*endOfBandRun;
  }
  if (!bits.commit(*reader)) *readFailed = 1;
}

void tvk_vyn_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman(
    int32_t* block, int32_t* readFailed, int32_t*, int32_t* endOfBandRun, tvk_vyn_JpegBitIStream* reader,
    const tvk_vyn_JpegScanDec* scan, const tvk_vyn_JpegHuffmanDec*, const tvk_vyn_JpegHuffmanDec* acTable,
    const uint8_t* naturalOrder, const int32_t* quantisers, int32_t) {
  const RefinedBlock refined = {block, naturalOrder, quantisers, scan->params.lowestBit, scan->params.bandEnd};
  BitCursor bits(*reader);
  int32_t position = scan->params.bandStart;
  if (position == 0) block[0] = wrappingAdd(block[0], bits.take(1) * refined.stepAt(position++));

  while (position <= refined.last && *endOfBandRun <= 0) {
    const int32_t symbol = decodeSymbol(bits, *acTable);
    if (symbol == kNoSymbol || endsBand(symbol)) {
      *endOfBandRun = takeEndOfBandRun(bits, symbol, *readFailed);
      break;
    }
    const int32_t sign = symbol == kSixteenZeros ? 0 : bits.take(1) ? 1 : -1;
    position = refined.correct(bits, position, runOf(symbol));
    if (sign && position < kBlockSize) refined.at(position) = wrappingMul(sign, refined.stepAt(position));
    ++position;
  }
  if (*endOfBandRun > 0) {
    refined.correct(bits, position, kBlockSize);
    --*endOfBandRun;
  }
  if (!bits.commit(*reader)) *readFailed = 1;
}
