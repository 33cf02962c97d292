/*
 * Collects codes as plain bytes and, when drained, copies them into the second part of the same
 * buffer with a zero after each 0xFF, then writes that to the stream. A drain empties the whole
 * bytes but keeps the pending bits, so it may come between any two codes.
 */
#include "jpeg/support/bit_writer.h"

#include <bit>

#include "jpeg/support/runtime.h"

using namespace tvk::jpeg;

static_assert(std::endian::native == std::endian::little, "WriteCursor::put swaps the bytes of its word");

namespace {

constexpr int32_t kDrainSize = 4096;
// Those are 208 bytes; the rest covers the eight bytes that each put stores.
constexpr int32_t kRawSize = kDrainSize + 256;  // a block's codes take at most 64 * 26 bits

// Tells whether a byte is 0xFF: inverted it is 0, and subtracting 1 then sets its top bit.
constexpr bool hasMarkerByte(uint64_t word) { return (~word - 0x0101010101010101u) & word & 0x8080808080808080u; }

}  // namespace

void tvk::jpeg::drain(tvk_vyn_JpegBitOStream& writer) {
  uint8_t* const stuffed = writer.buffer + kRawSize;
  uint8_t* out = stuffed;
  const uint8_t* const end = writer.cursor.next;
  for (const uint8_t* in = writer.buffer; in < end;) {
    uint64_t word;
    const uint8_t* const wordEnd = std::min(in + sizeof word, end);
    if (wordEnd == in + sizeof word) {
      __builtin_memcpy(&word, in, sizeof word);
      if (!hasMarkerByte(word)) {
        __builtin_memcpy(out, &word, sizeof word);
        in = wordEnd;
        out += sizeof word;
      }
    }
    for (; in < wordEnd; ++in) {
      out[0] = *in;
      // The zero is stored every time, and the next byte overwrites it unless out moved by two.
      out[1] = 0;
      out += *in == 0xFF ? 2 : 1;
    }
  }
  write(*writer.stream, stuffed, static_cast<int32_t>(out - stuffed));
  writer.cursor.next = writer.buffer;
}

tvk_Result tvk_vyn_construct_JpegBitOStream(tvk_vyn_JpegBitOStream* writer, tvk_vyn_Environment* env) {
  // The raw bytes, then the same with up to one zero after each.
  *writer = {.buffer = allocateArray<uint8_t>(3 * kRawSize), .env = env};
  if (!writer->buffer) return TVK_OUT_OF_MEMORY;
  writer->bufferEnd = writer->buffer + kDrainSize;
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_JpegBitOStream(tvk_vyn_JpegBitOStream* writer) {
  free(writer->buffer);
  *writer = {};
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegBitOStream_open(tvk_vyn_JpegBitOStream* writer, tvk_vyn_OStream* stream) {
  writer->stream = stream;
  writer->cursor = {.next = writer->buffer};
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegBitOStream_close(tvk_vyn_JpegBitOStream* writer) {
  // With 3 bits pending, 0xFF >> 3 adds 5 ones; with none, no byte is added.
  if (const uint32_t pending = writer->cursor.pending) writer->cursor.put(0xFF >> pending, 8 - pending);
  drain(*writer);
  return TVK_OK;
}

uint32_t tvk_vyn_JpegBitOStream_pos(tvk_vyn_JpegBitOStream* writer) {
  // The stream's position counts the added zeros only after a drain.
  drain(*writer);
  return static_cast<uint32_t>(tell(*writer->stream)) * 8 + writer->cursor.pending;
}
