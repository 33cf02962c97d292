// The encoder's Huffman codes: always one of the four typical tables of ITU-T T.81 Annex K.
#pragma once

#include <cstdint>

#include "jpeg/codec/huffman_decoder.h"
#include "jpeg/support/environment.h"

namespace tvk::jpeg {

inline constexpr int32_t kSymbolValues = 256;

// A code word has its length in the low bits and the code above, shifted to leave room for the magnitude bits that
// follow the symbol. Adding the word of those bits gives all that is written for one coefficient.
inline constexpr uint32_t kWordLengthBits = 5;
inline constexpr uint32_t kWordLengthMask = (1 << kWordLengthBits) - 1;

}  // namespace tvk::jpeg

struct tvk_vyn_JpegHuffmanEnc {
  uint32_t words[tvk::jpeg::kSymbolValues];  // by symbol; 0 for one without a code
  uint8_t order[tvk::jpeg::kSymbolValues];   // the symbols by length, then by value
  int32_t symbolCount;
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegHuffmanEnc(tvk_vyn_JpegHuffmanEnc* table, tvk_vyn_Environment* env);
// The table owns no memory, so these three only empty it.
tvk_Result tvk_vyn_destruct_JpegHuffmanEnc(tvk_vyn_JpegHuffmanEnc* table);
tvk_Result tvk_vyn_JpegHuffmanEnc_init(tvk_vyn_JpegHuffmanEnc* table);
tvk_Result tvk_vyn_JpegHuffmanEnc_begin(tvk_vyn_JpegHuffmanEnc* table);

tvk_Result tvk_vyn_JpegHuffmanEnc_startLuminanceDC(tvk_vyn_JpegHuffmanEnc* table);
tvk_Result tvk_vyn_JpegHuffmanEnc_startChrominanceDC(tvk_vyn_JpegHuffmanEnc* table);
tvk_Result tvk_vyn_JpegHuffmanEnc_startLuminanceAC(tvk_vyn_JpegHuffmanEnc* table);
tvk_Result tvk_vyn_JpegHuffmanEnc_startChrominanceAC(tvk_vyn_JpegHuffmanEnc* table);

// As a file holds it: the number of codes of each of the 16 lengths, and `symbolCount` symbols.
void tvk_vyn_JpegHuffmanEnc_getHuffmanTable(const tvk_vyn_JpegHuffmanEnc* table, uint8_t* counts, uint8_t* symbols);
}
