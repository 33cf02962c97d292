// Writes entropy-coded data. Bits gather in a buffer as they come; the zero byte after each 0xFF is added only when the
// buffer is drained, so that putting a code takes no branch.
#pragma once

#include <cstdint>

#include "jpeg/support/stream.h"

namespace tvk::jpeg {

// Where the next bit goes. A coder works on a local copy, and stores it back.
struct WriteCursor {
  uint64_t bits;     // the low `pending` bits do not fill a byte yet
  uint32_t pending;  // below 8
  uint8_t* next;

  // 1 to 32 bits. Stores eight bytes, of which only the whole ones stay.
  void put(uint32_t code, uint32_t length) {
    bits = bits << length | code;
    pending += length;
    const uint64_t bigEndian = __builtin_bswap64(bits << (64 - pending));
    __builtin_memcpy(next, &bigEndian, sizeof bigEndian);
    next += pending / 8;
    pending %= 8;
  }
};

}  // namespace tvk::jpeg

struct tvk_vyn_JpegBitOStream {
  tvk_vyn_OStream* stream;
  tvk::jpeg::WriteCursor cursor;
  uint8_t* buffer;     // owned
  uint8_t* bufferEnd;  // behind it there is still room for one block's codes
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegBitOStream(tvk_vyn_JpegBitOStream* writer, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegBitOStream(tvk_vyn_JpegBitOStream* writer);
tvk_Result tvk_vyn_JpegBitOStream_open(tvk_vyn_JpegBitOStream* writer, tvk_vyn_OStream* stream);
// Completes the last byte with ones and writes everything out.
tvk_Result tvk_vyn_JpegBitOStream_close(tvk_vyn_JpegBitOStream* writer);
// In bits from the stream's start, the added zero bytes counted.
uint32_t tvk_vyn_JpegBitOStream_pos(tvk_vyn_JpegBitOStream* writer);
}

namespace tvk::jpeg {

// Writes all whole bytes to the stream.
void drain(tvk_vyn_JpegBitOStream& writer);

}  // namespace tvk::jpeg
