// The JPEG engine's file callbacks over C stdio. A cell is one FILE pointer of the job's.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bridge/jpeg_jobs.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kFailed = -1;

FILE*& fileIn(void* cell) { return *static_cast<FILE**>(cell); }

void* create(void* context) {
  auto& job = *static_cast<FileJob*>(context);
  for (int32_t index = 0; index < FileJob::kMostFiles; ++index) {
    if (job.taken[index]) continue;
    job.taken[index] = true;
    job.files[index] = nullptr;
    return &job.files[index];
  }
  return nullptr;
}

int32_t destroy(void* context, void* cell) {
  auto& job = *static_cast<FileJob*>(context);
  job.taken[static_cast<FILE**>(cell) - job.files] = false;
  return 0;
}

int32_t open(void* context, const char* name, const char* mode, void* cell, int32_t) {
  fileIn(cell) = std::fopen(name, mode);
  if (fileIn(cell) && mode[0] == 'w') static_cast<FileJob*>(context)->wrote = true;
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
  const AppSegments* segments = static_cast<FileJob*>(context)->segments;
  if (!segments) return TVK_OK;
  if (index < 0 || index >= segments->count || *size < 0) return TVK_BAD_ARGUMENT;
  *size = std::min(*size, segments->lengths[index]);
  std::memcpy(buffer, segments->data[index], *size);
  return TVK_OK;
}

}  // namespace

tarvek_JpegEngine_Callback fileCallbacks(FileJob& job) {
  tarvek_JpegEngine_Callback callbacks = {};
  callbacks.context = &job;
  callbacks.create = create;
  callbacks.destroy = destroy;
  callbacks.open = open;
  callbacks.close = close;
  callbacks.read = read;
  callbacks.write = write;
  callbacks.seek = seek;
  callbacks.tell = tell;
  if (job.segments && job.segments->count > 0) callbacks.getAppSegment = getAppSegment;
  return callbacks;
}

}  // namespace tvk::bridge
