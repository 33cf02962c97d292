/*
 * Feeds entropy-coded data to BitCursor from a buffer that holds the stream without its stuffing.
 * refill drops what was consumed, reads on and unstuffs in place, until enough lies ahead or the
 * stream ends. Buffer and stream count bytes differently, so bufferPosition and nextPosition tie
 * the two together and must change along with the contents. Position queries and jumps convert
 * between the counts by looking for 0xFF in the buffer.
 */
#include "jpeg/support/bit_reader.h"

#include <algorithm>
#include <cstring>

#include "jpeg/support/runtime.h"

using namespace tvk::jpeg;

namespace {

constexpr uint8_t kEscape = 0xFF;
// A fill byte before a marker is one byte of the stream, so it must not enter the buffer as an escape.
constexpr uint8_t kFillStandIn = 0xFE;

constexpr int32_t kReadBytes = 4096;
// A cursor's reach, the byte it starts in, and the word it loads at the far end.
constexpr int32_t kReachBytes = kCursorReachBits / 8 + 1 + sizeof(uint32_t);
// refill leaves at most 512 unread bytes before it reads, so 4096 more fit, and so do the zeros
// after the data.
constexpr int32_t kBufferBytes = kReachBytes + kReadBytes;

uint32_t streamBytesOf(const uint8_t* begin, const uint8_t* end) {
  return (end - begin) + std::count(begin, end, kEscape);
}

struct Unstuffed {
  int32_t taken;  // bytes of the stream
  int32_t kept;
};

// In place. A last escape is left for the next read, which will bring its partner, unless it is all there is.
Unstuffed unstuff(uint8_t* bytes, int32_t count) {
  Unstuffed done = {};
  while (done.taken < count) {
    const uint8_t* from = bytes + done.taken;
    const auto* escape = static_cast<const uint8_t*>(memchr(from, kEscape, count - done.taken));
    const int32_t plain = escape ? escape - from : count - done.taken;
    memmove(bytes + done.kept, from, plain);
    done.taken += plain;
    done.kept += plain;

    const bool hasPartner = done.taken + 1 < count;
    if (!escape || (!hasPartner && count > 1)) break;
    // FF FF D9 becomes FE FF: the first 0xFF is fill and takes one byte, the second pairs with D9
    // and takes two. FF 00 becomes FF.
    const bool isFill = hasPartner && escape[1] == kEscape;
    bytes[done.kept++] = isFill ? kFillStandIn : kEscape;
    done.taken += isFill ? 1 : 2;
  }
  return done;
}

void dropTakenBytes(tvk_vyn_JpegBitIStream& reader) {
  const uint32_t taken = reader.bitOffset / 8;
  const uint32_t left = reader.bitEnd / 8 - taken;
  memmove(reader.buffer, reader.buffer + taken, left);
  // Counted back from nextPosition over what is left, where an escape weighs two bytes.
  reader.bufferPosition = reader.nextPosition - streamBytesOf(reader.buffer, reader.buffer + left);
  reader.bitOffset %= 8;
  reader.bitEnd = left * 8;
}

int32_t readNextBytes(const tvk_vyn_JpegBitIStream& reader, uint8_t* bytes) {
  if (!reader.stream || reader.nextPosition > INT32_MAX) return 0;
  const int32_t position = reader.nextPosition;
  // unstuff may hold back a last 0xFF, which leaves the stream one byte ahead of nextPosition; the
  // comparison then makes a sequential reader seek too.
  if (!reader.sequential || tell(*reader.stream) != position) seek(*reader.stream, position);
  return read(*reader.stream, bytes, kReadBytes);
}

void startAt(tvk_vyn_JpegBitIStream& reader, uint32_t position) {
  reader.bufferPosition = reader.nextPosition = position;
  reader.bitOffset = reader.bitEnd = 0;
  reader.exhausted = false;
}

}  // namespace

void tvk::jpeg::refill(tvk_vyn_JpegBitIStream& reader) {
  while (!reader.exhausted && reader.bitOffset + kCursorReachBits > reader.bitEnd) {
    dropTakenBytes(reader);
    uint8_t* end = reader.buffer + reader.bitEnd / 8;
    const Unstuffed added = unstuff(end, readNextBytes(reader, end));
    reader.nextPosition += added.taken;
    reader.bitEnd += added.kept * 8;
    reader.exhausted = added.taken == 0;
    // A cursor loads whole words and may run past the data, which commit notices only afterwards,
    // so the bytes there must be defined.
    if (reader.exhausted) tvk_vyn_custom_memset(end, 0, kReachBytes);
  }
}

bool tvk::jpeg::takeMarker(tvk_vyn_JpegBitIStream& reader) {
  reader.bitOffset = (reader.bitOffset + 7) / 8 * 8;
  for (;;) {
    BitCursor bits(reader);
    const uint32_t byte = bits.take(8);
    bits.commit(reader);
    // Past the data the byte is 0, which ends the loop.
    if (byte != kFillStandIn) return byte == kEscape;
  }
}

tvk_Result tvk_vyn_construct_JpegBitIStream(tvk_vyn_JpegBitIStream* reader, tvk_vyn_Environment* env) {
  *reader = {.buffer = allocateArray<uint8_t>(kBufferBytes), .sequential = 1, .env = env};
  return reader->buffer ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_vyn_destruct_JpegBitIStream(tvk_vyn_JpegBitIStream* reader) {
  free(reader->buffer);
  *reader = {};
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegBitIStream_open(tvk_vyn_JpegBitIStream* reader, tvk_vyn_IStream* stream, int32_t sequential) {
  if (!stream) return TVK_BAD_ARGUMENT;
  reader->stream = stream;
  reader->sequential = sequential;
  startAt(*reader, tell(*stream));
  refill(*reader);
  return reader->bitEnd ? TVK_OK : TVK_BAD_DATA;
}

tvk_Result tvk_vyn_JpegBitIStream_close(tvk_vyn_JpegBitIStream* reader) {
  reader->stream = nullptr;
  startAt(*reader, 0);
  return TVK_OK;
}

uint32_t tvk_vyn_JpegBitIStream_pos(tvk_vyn_JpegBitIStream* reader) {
  // With the buffer at 100, 10 bytes passed, one of them 0xFF, and 3 more bits, the result is (100
  // + 11) * 8 + 3 = 891.
  const uint32_t byte = reader->bufferPosition + streamBytesOf(reader->buffer, reader->buffer + reader->bitOffset / 8);
  return byte * 8 + reader->bitOffset % 8;
}

tvk_Result tvk_vyn_JpegBitIStream_setPos(tvk_vyn_JpegBitIStream* reader, uint32_t position) {
  const uint32_t byte = position / 8;
  uint32_t index = 0;
  if (byte >= reader->bufferPosition && byte < reader->nextPosition) {
    // A position on the second byte of an escape pair lands on the byte after the pair.
    for (uint32_t at = reader->bufferPosition; at < byte; ++index) at += reader->buffer[index] == kEscape ? 2 : 1;
  } else {
    startAt(*reader, byte);
    refill(*reader);
  }
  reader->bitOffset = std::min(index * 8 + position % 8, reader->bitEnd);
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegBitIStream_copy(tvk_vyn_JpegBitIStream* dst, const tvk_vyn_JpegBitIStream* src) {
  if (!dst || !src) return TVK_BAD_ARGUMENT;
  if (dst == src) return TVK_OK;
  tvk_vyn_JpegBitIStream copy = *src;
  copy.stream = dst->stream;
  // dst keeps its own buffer; otherwise both readers would free the same block.
  copy.buffer = dst->buffer;
  *dst = copy;
  // The zeros behind the data matter only once the stream has ended; before that a refill comes
  // first.
  tvk_vyn_custom_memcpy(dst->buffer, src->buffer, src->bitEnd / 8 + (src->exhausted ? kReachBytes : 0));
  return TVK_OK;
}
