// One Huffman table of a file, arranged for decoding.
#pragma once

#include <cstdint>

#include "jpeg/support/bit_reader.h"

namespace tvk::jpeg {

inline constexpr int32_t kLongestCode = 16;
inline constexpr int32_t kMaxHuffmanSymbols = 256;
// Codes of up to this many bits are found with one look-up.
inline constexpr int32_t kLookupBits = 10;

struct HuffmanCode {
  // For an AC code with a value, the bits of both, if they leave the next look-up inside a cursor's window. Else 0.
  uint8_t stride;
  uint8_t length;  // 0: no code of at most kLookupBits begins like this
  uint8_t symbol;
  uint8_t valueShift;  // 32 minus the bits of the value
};

}  // namespace tvk::jpeg

struct tvk_vyn_JpegHuffmanDec {
  // By code length: one more than its last code, and what to add to a code to find its symbol.
  int32_t limits[tvk::jpeg::kLongestCode + 1];
  int32_t symbolOffsets[tvk::jpeg::kLongestCode + 1];
  uint8_t symbols[tvk::jpeg::kMaxHuffmanSymbols];
  tvk::jpeg::HuffmanCode lookup[1 << tvk::jpeg::kLookupBits];
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegHuffmanDec(tvk_vyn_JpegHuffmanDec* table, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegHuffmanDec(tvk_vyn_JpegHuffmanDec* table);

// `counts` has the number of codes of each length from 1 to 16, at most 256 in all. They need not form a prefix code.
tvk_Result tvk_vyn_JpegHuffmanDec_init(tvk_vyn_JpegHuffmanDec* table, const uint8_t* counts, const uint8_t* symbols);
}

namespace tvk::jpeg {

inline constexpr int32_t kNoSymbol = -1;

// Takes the next code; kNoSymbol, and nothing taken, if the table has none for these bits.
inline int32_t decodeSymbol(BitCursor& bits, const tvk_vyn_JpegHuffmanDec& table) {
  if (const HuffmanCode code = table.lookup[bits.peek(kLookupBits)]; code.length) [[likely]] {
    bits.skip(code.length);
    return code.symbol;
  }
  for (int32_t length = kLookupBits + 1; length <= kLongestCode; ++length) {
    if (const int32_t code = bits.peek(length); code < table.limits[length]) {
      bits.skip(length);
      return table.symbols[code + table.symbolOffsets[length]];
    }
  }
  return kNoSymbol;
}

}  // namespace tvk::jpeg
