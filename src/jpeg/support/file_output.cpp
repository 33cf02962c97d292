/*
 * Collects written bytes in a heap buffer and passes them to the host in blocks, or keeps them in
 * the buffer alone for a buffer-only stream. The buffer stands for a stretch of the file that
 * starts at bufferPosition; it is flushed when full, when a write does not join up with it, and on
 * closing. A seek into a file merely stores the position for the next write. Failures gather in
 * base.failed, which an open resets and the close turns into its status. Size and buffer-only
 * setting go before the open, and closing puts both back to their defaults.
 */
#include "jpeg/support/file_output.h"

#include <algorithm>
#include <cstdlib>

#include "jpeg/support/runtime.h"

namespace {

using namespace tvk::jpeg;
using Stream = tvk_vyn_OStreamFile;

constexpr tvk_Result kBeyondBuffer = -1;

tvk_Result openFile(Stream& stream, const char* name, HostFile::Access access) {
  // A buffer-only stream needs neither a cell nor a host callback.
  if (!stream.bufferOnly && (!stream.file.cell || stream.file.open(name, access) != TVK_OK)) return TVK_BAD_DATA;
  stream.buffer = static_cast<uint8_t*>(std::malloc(std::max(stream.bufferSize, 1)));
  if (stream.buffer) return TVK_OK;
  stream.file.close();
  return TVK_OUT_OF_MEMORY;
}

tvk_Result reopen(Stream& stream, const char* name, HostFile::Access access) {
  // Closing resets the buffer's settings, which on a closed stream are meant for this open.
  if (stream.buffer) tvk_vyn_OStreamFile_close(&stream);
  // A seek on the closed stream may have left another position.
  stream.position = 0;
  // A temporary file gets no stored name, so a later open by that name does not take it for the
  // open file and rewind it.
  tvk_Result result = access == HostFile::Access::kWrite ? stream.file.name.assign(name) : TVK_OK;
  if (result == TVK_OK) result = openFile(stream, name, access);
  if (result != TVK_OK) stream.file.name.clear();
  stream.base.failed = result != TVK_OK;
  return result;
}

// As much as fits behind the position; returns how much that was.
int32_t copyIntoBuffer(Stream& stream, const uint8_t* bytes, int32_t count) {
  // Callers guarantee an offset from 0 to bufferSize.
  const int32_t offset = stream.position - stream.bufferPosition;
  const int32_t copied = std::min(count, stream.bufferSize - offset);
  tvk_vyn_custom_memcpy(stream.buffer + offset, bytes, copied);
  stream.position += copied;
  // Overwriting must not shorten the contents: with 100 bytes buffered, 20 bytes written at offset
  // 10 leave max(100, 30) = 100.
  stream.bufferedBytes = std::max(stream.bufferedBytes, offset + copied);
  return copied;
}

// With a buffer of 16384 holding 16000 bytes from position 0, a write of 1000 copies 384, flushes,
// and starts a new block at 16384 with the other 616.
void writeToFile(Stream& stream, const uint8_t* bytes, int32_t count) {
  const int32_t offset = stream.position - stream.bufferPosition;
  // Also takes in a buffer size of 0, with which the loop below would make no progress.
  const bool bypassesBuffer = count >= stream.bufferSize;
  // A block must have no holes, so a write may start inside the buffered bytes or right behind
  // them, but no further. Before a direct write the older bytes go out first, or they could later
  // overwrite newer ones.
  if (bypassesBuffer || offset < 0 || offset > stream.bufferedBytes) flush(stream);
  if (bypassesBuffer) {
    stream.base.failed |= !stream.file.writeAt(stream.position, bytes, count);
    stream.position += count;
    return;
  }
  for (int32_t copied = 0; copied < count;) {
    // An empty buffer can stand for any place in the file, so it moves to the position.
    if (stream.bufferedBytes == 0) stream.bufferPosition = stream.position;
    copied += copyIntoBuffer(stream, bytes + copied, count - copied);
    if (stream.bufferedBytes == stream.bufferSize) flush(stream);
  }
}

}  // namespace

void tvk::jpeg::flush(Stream& stream) {
  if (stream.bufferOnly || stream.bufferedBytes == 0) return;
  stream.base.failed |= !stream.file.writeAt(stream.bufferPosition, stream.buffer, stream.bufferedBytes);
  // Emptied even after a failure, so the loop in writeToFile still gets room and ends; the failure
  // stays recorded.
  stream.bufferedBytes = 0;
}

tvk_Result tvk_vyn_construct_OStreamFile(Stream* stream, tvk_vyn_Environment* env) {
  *stream = {.base = {.self = stream,
                      .open = asSlot<tvk_vyn_OStreamFile_open>,
                      .close = asSlot<tvk_vyn_OStreamFile_close>,
                      .write = asSlot<tvk_vyn_OStreamFile_write>,
                      .tell = asSlot<tvk_vyn_OStreamFile_tell>,
                      .seek = asSlot<tvk_vyn_OStreamFile_seek>,
                      .sync = asSlot<tvk_vyn_OStreamFile_sync>},
             .bufferSize = kFileBufferSize};
  // Follows the assignment, which would wipe the cell.
  stream->file.construct(env);
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_OStreamFile(Stream* stream) {
  tvk_vyn_OStreamFile_close(stream);
  stream->file.destruct();
  return TVK_OK;
}

tvk_Result tvk_vyn_OStreamFile_setBufferSize(Stream* stream, int32_t size, int32_t bufferOnly) {
  // The buffer exists exactly while the stream is open, so it serves as the sign of that, with or
  // without a file.
  if (stream->buffer) return TVK_BAD_STATE;
  stream->bufferSize = size;
  stream->bufferOnly = bufferOnly != 0;
  return TVK_OK;
}

tvk_Result tvk_vyn_OStreamFile_open(Stream* stream, const char* name) {
  if (stream->file.name.equals(name)) return tvk_vyn_OStreamFile_seek(stream, 0);
  return reopen(*stream, name, HostFile::Access::kWrite);
}

tvk_Result tvk_vyn_OStreamFile_open_temp(Stream* stream, const char* name) {
  return reopen(*stream, name, HostFile::Access::kWriteTemporary);
}

int32_t tvk_vyn_OStreamFile_write(Stream* stream, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Either end also keeps position plus count within int32_t. At position 90 of a 100-byte
  // buffer-only stream, 11 bytes are refused whole.
  const int32_t end = stream->bufferOnly ? stream->bufferSize : INT32_MAX;
  if (!stream->buffer || stream->position < 0 || count > end - stream->position) {
    stream->base.failed = true;
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (stream->bufferOnly) return copyIntoBuffer(*stream, bytes, count);
  if (!stream->base.failed) writeToFile(*stream, bytes, count);
  // After a failure the answer is 0, even if some of the bytes reached the host.
  return stream->base.failed ? 0 : count;
}

int32_t tvk_vyn_OStreamFile_tell(Stream* stream) { return stream->position; }

tvk_Result tvk_vyn_OStreamFile_seek(Stream* stream, int32_t position) {
  if (stream->bufferOnly) {
    if (position < 0 || position > stream->bufferSize) return kBeyondBuffer;
    // Skipped bytes count towards the length handed out on closing: a seek to 50 in an empty
    // buffer makes it 50.
    if (stream->buffer) stream->bufferedBytes = std::max(stream->bufferedBytes, position);
  }
  stream->position = position;
  return TVK_OK;
}

tvk_Result tvk_vyn_OStreamFile_sync(Stream*) { return TVK_UNSUPPORTED; }

tvk_Result tvk_vyn_OStreamFile_close(Stream* stream) {
  void* buffer = nullptr;
  int32_t length = 0;
  const tvk_Result result = tvk_vyn_OStreamFile_closeAndProcessBuffer(stream, &buffer, &length);
  std::free(buffer);
  return result;
}

tvk_Result tvk_vyn_OStreamFile_closeAndProcessBuffer(Stream* stream, void** buffer, int32_t* length) {
  // Read before the close below clears it.
  const bool hadFile = stream->file.isOpen;
  // For a stream that is not open, the caller's buffer and length stay untouched.
  if (stream->buffer) {
    // Must come before the close, while the host still accepts writes. It leaves a length of 0,
    // except for a buffer-only stream, which keeps its bytes.
    flush(*stream);
    stream->base.failed |= !stream->file.close();
    *buffer = stream->buffer;
    *length = stream->bufferedBytes;
  }
  // Frees the name before the reset, which keeps the cell and the environment for the next open
  // but forgets the buffer, now the caller's.
  stream->file.name.clear();
  *stream = {.base = stream->base, .file = stream->file, .bufferSize = kFileBufferSize};
  // Failures count only if a file was open; a buffer-only stream closes with TVK_OK even after a
  // refused write.
  return hadFile && stream->base.failed ? TVK_BAD_DATA : TVK_OK;
}
