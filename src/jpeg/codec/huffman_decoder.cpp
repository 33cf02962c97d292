/*
 * Arranges the code counts and symbols of a JPEG Huffman table for fast decoding. A single pass
 * over the lengths hands out the canonical codes, notes the limit and symbol offset of each length
 * for the slow search in decodeSymbol, and fills the direct look-up with entries packed by
 * describeCode.
 */
#include "jpeg/codec/huffman_decoder.h"

#include <algorithm>
#include <iterator>

using namespace tvk::jpeg;

namespace {

HuffmanCode describeCode(int32_t length, uint8_t symbol) {
  const int32_t valueBits = symbol & 15;
  const int32_t stride = length + valueBits;
  // Symbols without value bits get stride 0, which sends decodeBand to the path that checks for
  // the end of the band.
  const bool quick = valueBits > 0 && stride + kLookupBits <= BitCursor::kWindowBits;
  return {.stride = static_cast<uint8_t>(quick ? stride : 0),
          .length = static_cast<uint8_t>(length),
          .symbol = symbol,
          .valueShift = static_cast<uint8_t>(32 - valueBits)};
}

}  // namespace

tvk_Result tvk_vyn_construct_JpegHuffmanDec(tvk_vyn_JpegHuffmanDec* table, tvk_vyn_Environment* env) {
  table->env = env;
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_JpegHuffmanDec(tvk_vyn_JpegHuffmanDec*) { return TVK_OK; }

tvk_Result tvk_vyn_JpegHuffmanDec_init(tvk_vyn_JpegHuffmanDec* table, const uint8_t* counts, const uint8_t* symbols) {
  // Canonical codes rise with their length, so the short ones fill the look-up from its start without gaps.
  HuffmanCode* next = table->lookup;
  HuffmanCode* const end = std::end(table->lookup);
  int32_t code = 0, index = 0;
  for (int32_t length = 1; length <= kLongestCode; ++length, code *= 2) {
    table->symbolOffsets[length] = index - code;
    for (const int32_t last = index + counts[length - 1]; index < last; ++index, ++code) {
      table->symbols[index] = symbols[index];
      if (length > kLookupBits) continue;
      // A code of 3 bits owns 1 << 7 = 128 entries. The minimum stops counts that describe too
      // many codes from writing past the look-up.
      const ptrdiff_t entries = std::min<ptrdiff_t>(1 << (kLookupBits - length), end - next);
      next = std::fill_n(next, entries, describeCode(length, symbols[index]));
    }
    table->limits[length] = code;
  }
  std::fill(next, end, HuffmanCode{});
  return TVK_OK;
}
