/*
 * Opens, flushes and closes the stream over a job's input or output. `stream` points at the member
 * in use, so comparing it with the file's base tells whether there is a file stream to destruct.
 * Opening closes whatever was open before.
 */
#include "jpeg/codec/port.h"

namespace tvk::jpeg {

tvk_Result InputPort::open(tvk_vyn_Environment* env) {
  close();
  if (kind == kFile) {
    tvk_vyn_construct_IStreamFile(&file, env);
    stream = &file.base;
    // A failed open leaves `stream` set, so the next close still destructs the file.
    return tvk_vyn_IStreamFile_open(&file, name);
  }
  if (kind == kMemory) {
    tvk_vyn_construct_IStreamMemory(&memory, env);
    tvk_vyn_IStreamMemory_setMemory(&memory, data, data + size);
    stream = &memory.base;
  }
  return TVK_OK;
}

void InputPort::close() {
  if (stream == &file.base) tvk_vyn_destruct_IStreamFile(&file);
  stream = nullptr;
}

tvk_Result OutputPort::open(tvk_vyn_Environment* env) {
  close();
  changed = false;
  if (kind == kFile) {
    tvk_vyn_construct_OStreamFile(&file, env);
    if (const tvk_Result result = tvk_vyn_OStreamFile_open(&file, name)) {
      // Destructed here because `stream` is still null and close would pass over it; openIfChanged
      // then tries again.
      tvk_vyn_destruct_OStreamFile(&file);
      return result;
    }
    stream = &file.base;
  } else if (kind == kMemory) {
    tvk_vyn_construct_OStreamMemory(&memory, env);
    tvk_vyn_OStreamMemory_setMemory(&memory, data, data + size);
    stream = &memory.base;
  }
  return TVK_OK;
}

tvk_Result OutputPort::finish() {
  if (stream == &file.base) flush(file);
  // A range filled exactly to its end also counts as full.
  const bool isFull = stream == &memory.base && memory.current == memory.end;
  return isFull || (stream && stream->failed) ? TVK_BAD_DATA : TVK_OK;
}

tvk_Result OutputPort::close() {
  if (stream == &file.base) tvk_vyn_destruct_OStreamFile(&file);
  const bool failed = stream && stream->failed;
  stream = nullptr;
  return failed ? TVK_BAD_DATA : TVK_OK;
}

}  // namespace tvk::jpeg
