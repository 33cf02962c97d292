/*
 * Serves byte reads and writes from a range of memory that the caller owns, through function slots
 * that the constructors fill. setMemory gives a stream its range; from then on one cursor moves
 * between start and end, and reads and writes are cut short at the end. The output stream also
 * keeps a high-water mark, so that going back to patch earlier bytes does not shorten the result.
 * Its bytes reach a host file only through sync, which must run between open and close, because
 * close drops the file name.
 */
#include "jpeg/support/memory_stream.h"

#include <algorithm>
#include <cstddef>

#include "jpeg/support/runtime.h"

using namespace tvk::jpeg;

// self holds the stream's own address, so a constructed stream must stay where it is: the slots of
// a copy would still act on the first object. Until setMemory the pointers are null and read
// delivers 0 bytes.
tvk_Result tvk_vyn_construct_IStreamMemory(tvk_vyn_IStreamMemory* stream, tvk_vyn_Environment* env) {
  constexpr auto rewind = asSlot<tvk_vyn_IStreamMemory_close>;
  *stream = {.base = {.self = stream,
                      .open = [](void* self, const char*) { return rewind(self); },
                      .openExt = [](void* self, const char*, int32_t) { return rewind(self); },
                      .close = rewind,
                      .read = asSlot<tvk_vyn_IStreamMemory_read>,
                      .tell = asSlot<tvk_vyn_IStreamMemory_tell>,
                      .seek = asSlot<tvk_vyn_IStreamMemory_seek>},
             .env = env};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_IStreamMemory(tvk_vyn_IStreamMemory*) { return TVK_OK; }

tvk_Result tvk_vyn_IStreamMemory_setMemory(tvk_vyn_IStreamMemory* stream, const void* start, const void* end) {
  stream->start = stream->current = static_cast<const uint8_t*>(start);
  stream->end = static_cast<const uint8_t*>(end);
  return TVK_OK;
}

tvk_Result tvk_vyn_IStreamMemory_open(tvk_vyn_IStreamMemory* stream) { return tvk_vyn_IStreamMemory_seek(stream, 0); }
tvk_Result tvk_vyn_IStreamMemory_close(tvk_vyn_IStreamMemory* stream) { return tvk_vyn_IStreamMemory_seek(stream, 0); }
tvk_Result tvk_vyn_IStreamMemory_openExt(tvk_vyn_IStreamMemory* stream, const char*) {
  return tvk_vyn_IStreamMemory_seek(stream, 0);
}

int32_t tvk_vyn_IStreamMemory_read(tvk_vyn_IStreamMemory* stream, void* buffer, int32_t count) {
  const auto delivered = static_cast<int32_t>(std::min<ptrdiff_t>(count, stream->end - stream->current));
  if (delivered <= 0) return 0;
  tvk_vyn_custom_memcpy(buffer, stream->current, delivered);
  stream->current += delivered;
  return delivered;
}

int32_t tvk_vyn_IStreamMemory_tell(tvk_vyn_IStreamMemory* stream) {
  return static_cast<int32_t>(stream->current - stream->start);
}

tvk_Result tvk_vyn_IStreamMemory_seek(tvk_vyn_IStreamMemory* stream, int32_t position) {
  // The cast turns a negative position into a huge one, -1 into 4294967295, so the one min catches
  // that case too.
  stream->current = stream->start + std::min<size_t>(static_cast<uint32_t>(position), stream->end - stream->start);
  return TVK_OK;
}

tvk_Result tvk_vyn_construct_OStreamMemory(tvk_vyn_OStreamMemory* stream, tvk_vyn_Environment* env) {
  *stream = {.base = {.self = stream,
                      .open = asSlot<tvk_vyn_OStreamMemory_open>,
                      .close = asSlot<tvk_vyn_OStreamMemory_close>,
                      .write = asSlot<tvk_vyn_OStreamMemory_write>,
                      .tell = asSlot<tvk_vyn_OStreamMemory_tell>,
                      .seek = asSlot<tvk_vyn_OStreamMemory_seek>,
                      .sync = asSlot<tvk_vyn_OStreamMemory_sync>},
             .env = env};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_OStreamMemory(tvk_vyn_OStreamMemory* stream) { return tvk_vyn_OStreamMemory_close(stream); }

tvk_Result tvk_vyn_OStreamMemory_setMemory(tvk_vyn_OStreamMemory* stream, void* start, void* end) {
  // Closing first forgets the old file name, so sync refuses to save the new range until the next
  // open.
  tvk_vyn_OStreamMemory_close(stream);
  stream->start = stream->current = stream->highWater = static_cast<uint8_t*>(start);
  stream->end = static_cast<uint8_t*>(end);
  stream->base.failed = false;
  return TVK_OK;
}

tvk_Result tvk_vyn_OStreamMemory_open(tvk_vyn_OStreamMemory* stream, const char* name) {
  stream->current = stream->start;
  stream->synced = stream->base.failed = false;
  // Reopening under the same name, without a close between, lets a caller rewrite the start and
  // keep the rest: after 100 bytes, a reopen and 10 new bytes, sync still saves 100.
  if (stream->name.equals(name)) return TVK_OK;
  stream->highWater = stream->start;
  return stream->name.assign(name);
}

tvk_Result tvk_vyn_OStreamMemory_close(tvk_vyn_OStreamMemory* stream) {
  stream->name.clear();
  stream->current = stream->start;
  return TVK_OK;
}

int32_t tvk_vyn_OStreamMemory_write(tvk_vyn_OStreamMemory* stream, const void* buffer, int32_t count) {
  const auto accepted = static_cast<int32_t>(std::min<ptrdiff_t>(count, stream->end - stream->current));
  // The part that fits is still copied. The flag outlasts later writes that do fit, until open or
  // setMemory clears it.
  if (accepted < count) stream->base.failed = true;
  if (accepted <= 0) return 0;
  tvk_vyn_custom_memcpy(stream->current, buffer, accepted);
  stream->current += accepted;
  stream->highWater = std::max(stream->highWater, stream->current);
  return accepted;
}

int32_t tvk_vyn_OStreamMemory_tell(tvk_vyn_OStreamMemory* stream) {
  return static_cast<int32_t>(stream->current - stream->start);
}

tvk_Result tvk_vyn_OStreamMemory_seek(tvk_vyn_OStreamMemory* stream, int32_t position) {
  if (position < 0 || position > stream->end - stream->start) return TVK_BAD_DATA;
  stream->current = stream->start + position;
  // Seeking forward counts the skipped bytes as output, so sync saves whatever the memory holds
  // there.
  stream->highWater = std::max(stream->highWater, stream->current);
  return TVK_OK;
}

tvk_Result tvk_vyn_OStreamMemory_sync(tvk_vyn_OStreamMemory* stream) {
  if (!stream->name.text || stream->synced) return TVK_BAD_STATE;

  HostFile file;
  file.construct(stream->env);
  tvk_Result result = TVK_BAD_STATE;
  if (file.cell && file.open(stream->name.text, HostFile::Access::kWrite) == TVK_OK) {
    const bool written = file.writeAt(0, stream->start, static_cast<int32_t>(stream->highWater - stream->start));
    // close stands first in the test so that it runs even after a failed write. A failure leaves
    // synced false, and sync may be tried again.
    stream->synced = file.close() && written;
    result = stream->synced ? TVK_OK : TVK_BAD_DATA;
  }
  file.destruct();
  return result;
}
