// Reads the entropy-coded data of a scan.
//
// The stuffing is taken out as the buffer is filled, and a whole block's worth of data is kept ahead of the reader, so
// that decoding a block needs no test for either. A 0xFF in the buffer stands for two bytes of the stream, whether its
// partner was stuffing or the code of a marker; every other byte stands for one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "jpeg/support/stream.h"

struct tvk_vyn_JpegBitIStream {
  tvk_vyn_IStream* stream;  // null when closed
  uint32_t bufferPosition;  // in the stream, of the buffer's first byte
  uint32_t nextPosition;    // in the stream, of the first byte that is not in the buffer yet
  uint32_t bitOffset;       // in the buffer, of the next bit
  uint32_t bitEnd;          // in the buffer, of the end of the data; zeros follow
  uint8_t* buffer;          // from malloc
  bool exhausted;           // the stream has no more
  int32_t sequential;       // 0: others use the stream too, so every read seeks first
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegBitIStream(tvk_vyn_JpegBitIStream* reader, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegBitIStream(tvk_vyn_JpegBitIStream* reader);

// Starts at the stream's position. TVK_BAD_DATA if nothing is there; the reader is open all the same.
tvk_Result tvk_vyn_JpegBitIStream_open(tvk_vyn_JpegBitIStream* reader, tvk_vyn_IStream* stream, int32_t sequential);
tvk_Result tvk_vyn_JpegBitIStream_close(tvk_vyn_JpegBitIStream* reader);

// Positions count bits from the start of the stream, stuffing included.
uint32_t tvk_vyn_JpegBitIStream_pos(tvk_vyn_JpegBitIStream* reader);
tvk_Result tvk_vyn_JpegBitIStream_setPos(tvk_vyn_JpegBitIStream* reader, uint32_t position);

// Both readers must be open on the same stream.
tvk_Result tvk_vyn_JpegBitIStream_copy(tvk_vyn_JpegBitIStream* dst, const tvk_vyn_JpegBitIStream* src);
}

namespace tvk::jpeg {

// What one BitCursor may take: 64 codes of 16 bits with 16 bits of value each, and as much again to spare.
inline constexpr uint32_t kCursorReachBits = 4096;

// Makes sure that kCursorReachBits lie ahead, of data or of the zeros after it.
void refill(tvk_vyn_JpegBitIStream& reader);

// Moves to the next whole byte and takes it, passing over fill bytes. Tells whether it was a marker.
bool takeMarker(tvk_vyn_JpegBitIStream& reader);

// A reader's position, held in registers while one block is decoded.
class BitCursor {
 public:
  // The widest peek, on every processor.
  static constexpr int32_t kWindowBits = 25;

  explicit BitCursor(tvk_vyn_JpegBitIStream& reader) {
    if (reader.bitOffset + kCursorReachBits > reader.bitEnd) [[unlikely]]
      refill(reader);
    buffer_ = reader.buffer;
    offset_ = reader.bitOffset;
    load();
  }

  // The next bits, from the highest bit down.
  uint32_t window() const { return window_; }
  // From 1 bit to kWindowBits.
  uint32_t peek(int32_t count) const { return window_ >> (32 - count); }

  void skip(uint32_t count) {
    offset_ += count;
    load();
  }

  // From 0 bits to kWindowBits.
  uint32_t take(int32_t count) {
    const uint32_t bits = window_ >> 1 >> (31 - count);
    skip(count);
    return bits;
  }

  // Hands the position back. False if bits beyond the data were taken; the reader then stays at the end.
  bool commit(tvk_vyn_JpegBitIStream& reader) const {
    const bool inside = offset_ <= reader.bitEnd;
    reader.bitOffset = inside ? offset_ : reader.bitEnd;
    return inside;
  }

 private:
  void load() {
    uint32_t word;
    __builtin_memcpy(&word, buffer_ + offset_ / 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    window_ = word << offset_ % 8;
  }

  const uint8_t* buffer_;
  size_t offset_;
  uint32_t window_;
};

}  // namespace tvk::jpeg
