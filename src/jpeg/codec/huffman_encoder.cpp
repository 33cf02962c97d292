/*
 * Builds the encoder's Huffman tables from short lists of code lengths and exports them as the
 * counts and symbols that a JPEG file stores. The start functions all go through build, which
 * empties the table, then assigns canonical codes from the shortest length up. It keeps the
 * symbols in code order, and the export relies on that order.
 */
#include "jpeg/codec/huffman_encoder.h"

#include <algorithm>
#include <span>

namespace {

using namespace tvk::jpeg;
using Table = tvk_vyn_JpegHuffmanEnc;

// Code lengths by the run of zeros (rows) and the size of the value (columns). An AC symbol with a value that is not
// listed has the longest code.
using Lengths = uint8_t[12];
constexpr Lengths kLumaDc[] = {{2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9}};
constexpr Lengths kChromaDc[] = {{2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// Row 1, column 2 holds 5, so symbol 0x12, one zero before a value of two bits, has a code of 5
// bits.
constexpr Lengths kLumaAc[] = {{4, 2, 2, 3, 4, 5, 7, 8, 10},
                               {0, 4, 5, 7, 9, 11},
                               {0, 5, 8, 10, 12},
                               {0, 6, 9, 12},
                               {0, 6, 10},
                               {0, 7, 11},
                               {0, 7, 12},
                               {0, 8, 12},
                               {0, 9, 15},
                               {0, 9},
                               {0, 9},
                               {0, 10},
                               {0, 10},
                               {0, 11},
                               {},
                               {11}};
constexpr Lengths kChromaAc[] = {{2, 2, 3, 4, 5, 5, 6, 7, 9, 10, 12},
                                 {0, 4, 6, 8, 9, 11, 12},
                                 {0, 5, 8, 10, 12, 15},
                                 {0, 5, 8, 10, 12},
                                 {0, 6, 9},
                                 {0, 6, 10},
                                 {0, 7, 11},
                                 {0, 7, 11},
                                 {0, 8},
                                 {0, 9},
                                 {0, 9},
                                 {0, 9},
                                 {0, 9},
                                 {0, 11},
                                 {0, 14},
                                 {10, 15}};
constexpr uint32_t kLargestAcSize = 10;

tvk_Result build(Table& table, std::span<const Lengths> rows) {
  // Empties the table first, or a second start would append to the symbols of the first.
  tvk_vyn_JpegHuffmanEnc_begin(&table);
  uint32_t code = 0;
  for (int32_t length = 1; length <= kLongestCode; ++length, code *= 2) {
    for (uint32_t run = 0; run < rows.size(); ++run) {
      for (uint32_t size = 0; size < sizeof(Lengths); ++size) {
        // A 0 in columns 1 to 10 means the longest code. In column 0 or 11 it matches no length,
        // so that symbol gets no code at all.
        const int32_t unlisted = size >= 1 && size <= kLargestAcSize ? kLongestCode : 0;
        if (length != (rows[run][size] ? rows[run][size] : unlisted)) continue;
        // Symbols of equal length are met in rising order of value, which settles their codes.
        const uint8_t symbol = run << 4 | size;
        table.order[table.symbolCount++] = symbol;
        // The code is moved up by the size of the value, leaving room for its bits, and the code
        // length sits at the bottom. Luma AC symbol 0x03 has the code 100 and size 3, so 100000
        // stands above a length of 3.
        table.words[symbol] = code++ << size << kWordLengthBits | length;
      }
    }
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_vyn_construct_JpegHuffmanEnc(Table* table, tvk_vyn_Environment* env) {
  *table = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_JpegHuffmanEnc(Table* table) { return tvk_vyn_construct_JpegHuffmanEnc(table, nullptr); }
tvk_Result tvk_vyn_JpegHuffmanEnc_init(Table* table) { return tvk_vyn_JpegHuffmanEnc_begin(table); }
// Passes the table's own env along, because construction overwrites the whole struct.
tvk_Result tvk_vyn_JpegHuffmanEnc_begin(Table* table) { return tvk_vyn_construct_JpegHuffmanEnc(table, table->env); }

tvk_Result tvk_vyn_JpegHuffmanEnc_startLuminanceDC(Table* table) { return build(*table, kLumaDc); }
tvk_Result tvk_vyn_JpegHuffmanEnc_startChrominanceDC(Table* table) { return build(*table, kChromaDc); }
tvk_Result tvk_vyn_JpegHuffmanEnc_startLuminanceAC(Table* table) { return build(*table, kLumaAc); }
tvk_Result tvk_vyn_JpegHuffmanEnc_startChrominanceAC(Table* table) { return build(*table, kChromaAc); }

// The caller provides 16 counts and room for symbolCount symbols. Every symbol in the order list
// has a length of at least 1, so the index below can't be negative.
void tvk_vyn_JpegHuffmanEnc_getHuffmanTable(const Table* table, uint8_t* counts, uint8_t* symbols) {
  std::fill_n(counts, kLongestCode, 0);
  for (int32_t i = 0; i < table->symbolCount; ++i) {
    symbols[i] = table->order[i];
    ++counts[(table->words[symbols[i]] & kWordLengthMask) - 1];
  }
}
