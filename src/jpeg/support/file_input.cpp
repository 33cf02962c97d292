/*
 * Serves reads of a host file from a heap buffer or, in the compound mode, first from the caller's
 * region, which collects the file from offset 0 on. Both readers go by the stream's position,
 * which a seek merely stores; HostFile::readAt moves the host once bytes are needed. The mode and
 * the read slot in the base must change together, which installMode sees to. In the compound mode
 * the region has to be set after the mode and before the open. Opening stores the name, allocates
 * the buffer after the host has opened the file, and undoes the name on failure.
 */
#include "jpeg/support/file_input.h"

#include <algorithm>
#include <cstdlib>

#include "jpeg/support/runtime.h"

namespace {

using namespace tvk::jpeg;
using Stream = tvk_vyn_IStreamFile;

// The region grows in small steps through a file's headers, and in large ones through its picture.
constexpr int32_t kHeaderExtent = 65536;
// The least that one extension asks for, unless the region's limit cuts it: a read at position
// 65535 still extends by 16 KiB, one at 65536 by 1 MiB.
constexpr int32_t kHeaderChunk = 16384;
constexpr int32_t kPictureChunk = 1 << 20;

// Out of memory closes the stream.
tvk_Result replaceBuffer(Stream& stream) {
  // The old contents are given up, so callers rewind or have just opened the file.
  std::free(stream.buffer);
  // At least one byte, because malloc(0) may return null, which would pass for out of memory.
  stream.buffer = static_cast<uint8_t*>(std::malloc(std::max(stream.bufferSize, 1)));
  stream.bufferPosition = stream.bufferedBytes = 0;
  if (stream.buffer) return TVK_OK;
  stream.file.close();
  // With the name gone, a later open of the same file is a real open and not a rewind.
  stream.file.name.clear();
  return TVK_OUT_OF_MEMORY;
}

// The result of the move can be ignored: a failed one leaves the host's position unknown, and the
// next readAt seeks again.
void rewind(Stream& stream) {
  stream.file.moveTo(0);
  stream.position = 0;
}

// Forgets the region as well, so the caller has to pass it to setBuffer again after a change into
// the compound mode. The buffer and its window are left as they are.
void installMode(Stream& stream, int32_t mode) {
  stream.mode = mode;
  stream.base.read = mode == Stream::kNormalBuffer ? asSlot<tvk_vyn_IStreamFile_read_NormalBuffer>
                                                   : asSlot<tvk_vyn_IStreamFile_read_CompoundBuffer>;
  stream.region = nullptr;
  stream.regionFilled = stream.regionLimit = stream.regionSize = 0;
}

// Appends to the region without gaps, so a read far ahead also fetches what lies between. With
// nothing filled and a limit of 20000, a read of 50 bytes at 100 asks for max(150, 16384) = 16384
// bytes; the next extension asks for min(16384, 3616) = 3616.
void extendRegion(Stream& stream, int64_t end) {
  const int32_t chunk = stream.position < kHeaderExtent ? kHeaderChunk : kPictureChunk;
  const auto wanted = static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(end - stream.regionFilled, chunk), stream.regionLimit - stream.regionFilled));
  if (wanted <= 0) return;
  const int32_t delivered = stream.file.readAt(stream.regionFilled, stream.region + stream.regionFilled, wanted);
  stream.regionFilled += delivered;
  // A short delivery is taken for the end of the file. The lower limit keeps later reads from
  // asking the host for this part again.
  if (delivered < wanted) stream.regionLimit = stream.regionFilled;
}

// Hands out what a window on the file holds at the stream's position.
int32_t deliver(Stream& stream, const uint8_t* window, int32_t windowPosition, int32_t windowSize, void* buffer,
                int32_t count) {
  // Callers make sure that the position is not before the window.
  const int32_t offset = stream.position - windowPosition;
  // Negative when the position lies behind the window: with 100 bytes and an offset of 120 it is
  // at most -20, and nothing is delivered.
  const int32_t delivered = std::min(count, windowSize - offset);
  if (delivered <= 0) return 0;
  tvk_vyn_custom_memcpy(buffer, window + offset, delivered);
  stream.position += delivered;
  return delivered;
}

// A seek accepts negative positions, so they are turned away here.
bool canRead(const Stream& stream, int32_t count) { return stream.file.isOpen && stream.position >= 0 && count > 0; }

}  // namespace

// Overwrites whatever the memory held without releasing it, so a stream in use has to be
// destructed first.
tvk_Result tvk_vyn_construct_IStreamFile(Stream* stream, tvk_vyn_Environment* env) {
  *stream = {.base = {.self = stream,
                      .open = asSlot<tvk_vyn_IStreamFile_open>,
                      .openExt = asSlot<tvk_vyn_IStreamFile_openExt>,
                      .close = asSlot<tvk_vyn_IStreamFile_close>,
                      .tell = asSlot<tvk_vyn_IStreamFile_tell>,
                      .seek = asSlot<tvk_vyn_IStreamFile_seek>},
             .bufferSize = kFileBufferSize};
  // This and the next call must follow the assignment, which zeroes the members that they set.
  installMode(*stream, Stream::kNormalBuffer);
  stream->file.construct(env);
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_IStreamFile(Stream* stream) {
  // Comes before the cell is given back, since the host's close callback still needs it.
  tvk_vyn_IStreamFile_close(stream);
  stream->file.destruct();
  return TVK_OK;
}

tvk_Result tvk_vyn_IStreamFile_open(Stream* stream, const char* name) {
  return tvk_vyn_IStreamFile_openExt(stream, name, 0);
}

tvk_Result tvk_vyn_IStreamFile_openExt(Stream* stream, const char* name, int32_t extra) {
  // The name is kept only while a file is open, so a match means that this file can be reused. The
  // extra argument has no effect then.
  if (stream->file.name.equals(name)) return tvk_vyn_IStreamFile_seek(stream, 0);

  tvk_vyn_IStreamFile_close(stream);
  // Must follow the close, which clears the name.
  if (const tvk_Result result = stream->file.name.assign(name)) return result;
  tvk_Result result = TVK_BAD_STATE;
  if (stream->mode == Stream::kNormalBuffer) result = tvk_vyn_IStreamFile_openExt_NormalBuffer(stream, name, extra);
  if (stream->mode == Stream::kCompoundBuffer) result = tvk_vyn_IStreamFile_openExt_CompoundBuffer(stream, name, extra);
  // Otherwise a second try with the same name would end in the seek above instead of opening.
  if (result != TVK_OK) stream->file.name.clear();
  return result;
}

tvk_Result tvk_vyn_IStreamFile_openExt_NormalBuffer(Stream* stream, const char* name, int32_t extra) {
  if (!stream->file.cell) return TVK_BAD_STATE;
  // Releases the file and buffer of a direct call on an open stream; on a closed one its
  // TVK_BAD_STATE does not matter.
  tvk_vyn_IStreamFile_close_NormalBuffer(stream);
  if (const tvk_Result result = stream->file.open(name, HostFile::Access::kRead, extra)) return result;
  return replaceBuffer(*stream);
}

tvk_Result tvk_vyn_IStreamFile_openExt_CompoundBuffer(Stream* stream, const char* name, int32_t extra) {
  if (!stream->region) return TVK_BAD_STATE;
  stream->regionFilled = 0;
  // The last file may have lowered the limit. After one of 30000 bytes in a region of 100000, the
  // next file could otherwise use just 30000 bytes of the region.
  stream->regionLimit = stream->regionSize;
  return tvk_vyn_IStreamFile_openExt_NormalBuffer(stream, name, extra);
}

// Returns TVK_BAD_STATE for a stream that was not open, but resets name, position and window all
// the same.
tvk_Result tvk_vyn_IStreamFile_close(Stream* stream) {
  const tvk_Result result = stream->mode == Stream::kNormalBuffer ? tvk_vyn_IStreamFile_close_NormalBuffer(stream)
                                                                  : tvk_vyn_IStreamFile_close_CompoundBuffer(stream);
  stream->file.name.clear();
  stream->bufferPosition = stream->bufferedBytes = stream->position = 0;
  return result;
}

tvk_Result tvk_vyn_IStreamFile_close_NormalBuffer(Stream* stream) {
  if (!stream->file.isOpen) return TVK_BAD_STATE;
  stream->file.close();
  std::free(stream->buffer);
  stream->buffer = nullptr;
  return TVK_OK;
}

tvk_Result tvk_vyn_IStreamFile_close_CompoundBuffer(Stream* stream) {
  // The region itself stays set for the next open. Its bytes belong to the old file and must not
  // be served for the new one.
  stream->regionFilled = 0;
  return tvk_vyn_IStreamFile_close_NormalBuffer(stream);
}

int32_t tvk_vyn_IStreamFile_read(Stream* stream, void* buffer, int32_t count) {
  if (stream->mode != Stream::kNormalBuffer && stream->mode != Stream::kCompoundBuffer) return TVK_BAD_STATE;
  return read(stream->base, buffer, count);
}

// A request is served from the window only if it lies there whole. With bytes 0 to 16383 buffered,
// 1000 bytes at 16000 exceed the 384 left, so the window is filled anew from 16000.
int32_t tvk_vyn_IStreamFile_read_NormalBuffer(Stream* stream, void* buffer, int32_t count) {
  if (!canRead(*stream, count)) return 0;

  const int32_t offset = stream->position - stream->bufferPosition;
  // The negative offset is tested first, since subtracting it would make the window look larger
  // than it is.
  if (offset < 0 || count > stream->bufferedBytes - offset) {
    // Too large for the buffer, so the host writes straight into the caller's memory. The window
    // stays valid for its own part of the file.
    if (count > stream->bufferSize) {
      const int32_t delivered = stream->file.readAt(stream->position, buffer, count);
      stream->position += delivered;
      return delivered;
    }
    stream->bufferPosition = stream->position;
    // Fewer bytes than asked for, or none at the end of the file, simply make a smaller window.
    stream->bufferedBytes = stream->file.readAt(stream->position, stream->buffer, stream->bufferSize);
  }
  return deliver(*stream, stream->buffer, stream->bufferPosition, stream->bufferedBytes, buffer, count);
}

// Takes what the region can give and the rest through the buffer: with a limit of 1000, 300 bytes
// at 900 come as 100 and 200. The first part has already advanced the position for the second. If
// nothing is left, the second call gets a count of 0 and returns 0.
int32_t tvk_vyn_IStreamFile_read_CompoundBuffer(Stream* stream, void* buffer, int32_t count) {
  const int32_t cached =
      stream->position < stream->regionLimit ? tvk_vyn_IStreamFile_read_ExtendBuffer(stream, buffer, count) : 0;
  return cached + tvk_vyn_IStreamFile_read_NormalBuffer(stream, static_cast<uint8_t*>(buffer) + cached, count - cached);
}

int32_t tvk_vyn_IStreamFile_read_ExtendBuffer(Stream* stream, void* buffer, int32_t count) {
  if (!canRead(*stream, count)) return 0;
  // In 64 bits, as position plus count may exceed int32_t.
  const int64_t end = int64_t{stream->position} + count;
  if (end > stream->regionFilled) extendRegion(*stream, end);
  return deliver(*stream, stream->region, 0, stream->regionFilled, buffer, count);
}

int32_t tvk_vyn_IStreamFile_tell(Stream* stream) { return stream->position; }

// Stores the position even on a closed stream and without a range check; the status tells just
// whether a file is open.
tvk_Result tvk_vyn_IStreamFile_seek(Stream* stream, int32_t position) {
  stream->position = position;
  return stream->file.isOpen ? TVK_OK : TVK_BAD_DATA;
}

tvk_Result tvk_vyn_IStreamFile_setMode(Stream* stream, int32_t mode) {
  if (stream->file.isOpen) return TVK_BAD_STATE;
  if (mode == stream->mode) return TVK_OK;
  installMode(*stream, mode);
  // A size set earlier is lost with the change, so setBufferSize has to come after it.
  stream->bufferSize = kFileBufferSize;
  return TVK_OK;
}

tvk_Result tvk_vyn_IStreamFile_changeModeForce(Stream* stream, int32_t mode) {
  if (mode == stream->mode) return TVK_OK;
  if (!stream->file.isOpen) return tvk_vyn_IStreamFile_setMode(stream, mode);

  // Going into the compound mode keeps file, buffer and position. Until setBuffer supplies a
  // region the limit is 0, and reads pass through the buffer.
  installMode(*stream, mode);
  stream->bufferPosition = stream->bufferedBytes = 0;
  if (mode != Stream::kNormalBuffer) return TVK_OK;
  // Needed here because setBufferSize returns before its own rewind if the size is already the
  // default.
  rewind(*stream);
  return tvk_vyn_IStreamFile_setBufferSize(stream, kFileBufferSize);
}

tvk_Result tvk_vyn_IStreamFile_setBuffer(Stream* stream, void* region, int32_t size) {
  if (stream->mode != Stream::kCompoundBuffer) return TVK_BAD_STATE;
  // The same region again keeps the bytes gathered so far.
  if (region == stream->region && size == stream->regionSize) return TVK_OK;
  stream->region = static_cast<uint8_t*>(region);
  // A null region gets size 0, which makes the compound reader skip it.
  stream->regionSize = stream->regionLimit = region ? size : 0;
  stream->bufferPosition = stream->bufferedBytes = stream->regionFilled = 0;
  return TVK_OK;
}

// On a closed stream the size waits for the next open. On an open one, running out of memory
// closes the stream.
tvk_Result tvk_vyn_IStreamFile_setBufferSize(Stream* stream, int32_t size) {
  if (size == stream->bufferSize) return TVK_OK;
  stream->bufferSize = size;
  if (!stream->file.isOpen) return TVK_OK;
  rewind(*stream);
  return replaceBuffer(*stream);
}

tvk_Result tvk_vyn_IStreamFile_getBufferSize(Stream* stream, int32_t* size) {
  *size = stream->bufferSize;
  return TVK_OK;
}
