/*
 * Gives the streams reads and writes at absolute offsets on top of the host's callbacks, and keeps
 * their copy of the file name. The position mirrors the host's, so consecutive transfers need no
 * seek; after a failed seek or write it is -1, which forces one. The cell lasts from construct to
 * destruct, over any number of opens, and the owner closes the file and clears the name before
 * destructing.
 */
#include "jpeg/support/host_file.h"

#include <algorithm>
#include <cstdlib>

#include "jpeg/support/environment.h"
#include "jpeg/support/runtime.h"

namespace tvk::jpeg {

bool StreamName::equals(const char* name) const { return text && tvk_vyn_custom_strcmp(text, name) == 0; }

tvk_Result StreamName::assign(const char* name) {
  // The old text is freed first, so the argument must not point into it.
  clear();
  text = static_cast<char*>(std::malloc(tvk_vyn_custom_strlen(name) + 1));
  if (!text) return TVK_OUT_OF_MEMORY;
  tvk_vyn_custom_strcpy(text, name);
  return TVK_OK;
}

void StreamName::clear() {
  std::free(text);
  text = nullptr;
}

void HostFile::construct(tvk_vyn_Environment* environment) {
  *this = {.env = environment};
  if (env && env->callbacks.create) cell = env->callbacks.create(env->callbacks.context);
}

void HostFile::destruct() {
  // A cell exists only if there was an environment to create it, so env needs no check.
  if (cell && env->callbacks.destroy) env->callbacks.destroy(env->callbacks.context, cell);
  cell = nullptr;
}

tvk_Result HostFile::open(const char* fileName, Access access, int32_t extra) {
  close();
  const tarvek_JpegEngine_Callback& host = env->callbacks;
  const auto openFile = access == Access::kWriteTemporary ? host.openTemporary : host.open;
  isOpen = openFile && openFile(host.context, fileName, access == Access::kRead ? "rb" : "wb", cell, extra) == 0;
  return isOpen ? TVK_OK : TVK_BAD_DATA;
}

bool HostFile::close() {
  // A file that is not open, or a host without a close callback, counts as closed successfully.
  const bool closed = !isOpen || !env->callbacks.close || env->callbacks.close(env->callbacks.context, cell) >= 0;
  isOpen = false;
  // A newly opened file starts at 0, so its first transfer there needs no seek.
  position = 0;
  return closed;
}

bool HostFile::moveTo(int32_t offset) {
  // Tested first, or -1 would match an unknown position.
  if (offset < 0) return false;
  if (offset == position) return true;
  const bool moved = env->callbacks.seek && env->callbacks.seek(env->callbacks.context, cell, offset) >= 0;
  position = moved ? offset : -1;
  return moved;
}

int32_t HostFile::readAt(int32_t offset, void* buffer, int32_t count) {
  if (!env->callbacks.read || !moveTo(offset)) return 0;
  // Keeps offset plus count within int32_t.
  count = std::min(count, INT32_MAX - offset);
  // A negative answer from the host counts as no bytes, and one above the count as the count.
  const int32_t delivered = std::clamp(env->callbacks.read(env->callbacks.context, buffer, count, cell), 0, count);
  position += delivered;
  return delivered;
}

bool HostFile::writeAt(int32_t offset, const void* buffer, int32_t count) {
  if (!env->callbacks.write || !moveTo(offset)) return false;
  const bool written = env->callbacks.write(env->callbacks.context, buffer, count, cell) == count;
  // A partial write is a failure, and how far the host got is then not known.
  position = written ? offset + count : -1;
  return written;
}

}  // namespace tvk::jpeg
