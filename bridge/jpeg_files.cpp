// The JPEG engine's file callbacks over C stdio. A cell holds one FILE pointer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/jpeg_jobs.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kFailed = -1;

FILE*& fileIn(void* cell) { return *static_cast<FILE**>(cell); }

void* create(void*) { return std::calloc(1, sizeof(FILE*)); }

int32_t destroy(void*, void* cell) {
  std::free(cell);
  return 0;
}

int32_t open(void*, const char* name, const char* mode, void* cell, int32_t) {
  fileIn(cell) = std::fopen(name, mode);
  return fileIn(cell) ? 0 : kFailed;
}

// A failed close of a written file means that its last bytes are lost: the engine fails the job.
int32_t close(void*, void* cell) {
  FILE*& file = fileIn(cell);
  const int32_t result = file && std::fclose(file) != 0 ? kFailed : 0;
  file = nullptr;
  return result;
}

int32_t read(void*, void* buffer, int32_t size, void* cell) {
  return size > 0 && fileIn(cell) ? static_cast<int32_t>(std::fread(buffer, 1, size, fileIn(cell))) : 0;
}

int32_t write(void*, const void* buffer, int32_t size, void* cell) {
  return size > 0 && fileIn(cell) ? static_cast<int32_t>(std::fwrite(buffer, 1, size, fileIn(cell))) : 0;
}

int32_t seek(void*, void* cell, int32_t position) {
  return fileIn(cell) ? std::fseek(fileIn(cell), position, SEEK_SET) : kFailed;
}

int32_t tell(void*, void* cell) { return fileIn(cell) ? static_cast<int32_t>(std::ftell(fileIn(cell))) : kFailed; }

int32_t getAppSegment(void* context, void* buffer, int32_t* size, int32_t index) {
  const auto* segments = static_cast<const AppSegments*>(context);
  if (!segments) return TVK_OK;
  if (index < 0 || index >= segments->count || *size < 0) return TVK_BAD_ARGUMENT;
  *size = std::min(*size, segments->lengths[index]);
  std::memcpy(buffer, segments->data[index], *size);
  return TVK_OK;
}

}  // namespace

tarvek_JpegEngine_Callback fileCallbacks(const AppSegments* segments) {
  tarvek_JpegEngine_Callback callbacks = {};
  callbacks.create = create;
  callbacks.destroy = destroy;
  callbacks.open = open;
  callbacks.close = close;
  callbacks.read = read;
  callbacks.write = write;
  callbacks.seek = seek;
  callbacks.tell = tell;
  if (segments && segments->count > 0) {
    callbacks.context = const_cast<AppSegments*>(segments);
    callbacks.getAppSegment = getAppSegment;
  }
  return callbacks;
}

}  // namespace tvk::bridge
