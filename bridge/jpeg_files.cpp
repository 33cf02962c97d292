// The JPEG engine's file callbacks over C stdio. A cell is one FILE pointer of the job's.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "bridge/jpeg_jobs.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kFailed = -1;
constexpr int32_t kNameTries = 64;
constexpr mode_t kNewFileMode = 0666;  // less the process's umask, as for any file that stdio makes
constexpr mode_t kPermissionBits = 07777;

// Copies `text` into `buffer`; false if it does not fit.
template <size_t size>
bool copyPath(char (&buffer)[size], const char* text) {
  const size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(buffer, text, length + 1);
  return true;
}

// 64 bits that no one can guess, so that another user of the folder cannot have made the name beforehand. Should the
// system have no random source, the exclusive creation alone keeps a file or link of theirs from being written.
uint64_t unguessable() {
  uint64_t bits = 0;
#ifdef SYS_getrandom
  if (syscall(SYS_getrandom, &bits, sizeof bits, 0) == static_cast<long>(sizeof bits)) return bits;
#endif
  static std::atomic<uint64_t> counter = 0;
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return (uint64_t(now.tv_nsec) << 32) ^ uint64_t(now.tv_sec) ^ (uint64_t(getpid()) << 16) ^ ++counter;
}

// A new file beside `path`, made exclusively under a hidden name; -1 if none can be made.
int32_t makeBeside(const char* path, char (&temporary)[WrittenFile::kMostPathBytes]) {
  const char* slash = std::strrchr(path, '/');
  const int32_t folderLength = slash ? static_cast<int32_t>(slash - path + 1) : 0;
  for (int32_t attempt = 0; attempt < kNameTries; ++attempt) {
    const int32_t length = std::snprintf(temporary, sizeof temporary, "%.*s.saving-%016llx", folderLength, path,
                                         static_cast<unsigned long long>(unguessable()));
    if (length < 0 || length >= static_cast<int32_t>(sizeof temporary)) break;
    const int32_t descriptor = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST) break;
  }
  temporary[0] = 0;
  return -1;
}

// Where a write to `name` goes: a new file, or a regular one that we may write (through a link at the name, the file
// that it names, so that the link stays). False for anything else, which is written in place as stdio would.
bool replaceable(const char* name, char (&path)[WrittenFile::kMostPathBytes], struct stat& earlier, bool& exists) {
  if (lstat(name, &earlier) != 0) {
    exists = false;
    return errno == ENOENT && copyPath(path, name);
  }
  exists = true;
  if (S_ISLNK(earlier.st_mode)) {
    char resolved[PATH_MAX];
    if (stat(name, &earlier) != 0 || !S_ISREG(earlier.st_mode) || !realpath(name, resolved)) return false;
    if (!copyPath(path, resolved)) return false;
  } else if (!S_ISREG(earlier.st_mode) || !copyPath(path, name)) {
    return false;
  }
  // A file that we may not write stays, as it would for stdio.
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// The temporary file from its first byte, on a descriptor of its own that the stream closes.
FILE* streamOver(const WrittenFile& written) {
  const int32_t descriptor = dup(written.descriptor);
  if (descriptor < 0) return nullptr;
  FILE* file =
      ftruncate(descriptor, 0) == 0 && lseek(descriptor, 0, SEEK_SET) == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (!file) ::close(descriptor);
  return file;
}

// The written file under its new name, with what the earlier file had of its own: its permissions and, as far as we may
// give them, its owners. Null if it cannot be made there.
FILE* openBeside(WrittenFile& written, const char* name) {
  struct stat earlier = {};
  bool exists = false;
  if (!replaceable(name, written.path, earlier, exists)) return nullptr;
  written.descriptor = makeBeside(written.path, written.temporary);
  if (written.descriptor < 0) return nullptr;
  if (exists) {
    static_cast<void>(fchown(written.descriptor, earlier.st_uid, earlier.st_gid));
    static_cast<void>(fchmod(written.descriptor, earlier.st_mode & kPermissionBits));
  }
  FILE* file = streamOver(written);
  if (!file) {
    ::close(written.descriptor);
    unlink(written.temporary);
    written.temporary[0] = 0;
  }
  return file;
}

// A file that is renamed into place must hold all its bytes on the disk first; one written in place, which may be a
// device, needs only to have taken them.
int32_t closeWritten(const WrittenFile& written, FILE* file) {
  const bool flushed = std::fflush(file) == 0 && (!written.temporary[0] || fsync(fileno(file)) == 0);
  return std::fclose(file) == 0 && flushed ? 0 : kFailed;
}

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
  WrittenFile& written = static_cast<FileJob*>(context)->written;
  FILE*& file = fileIn(cell);
  if (mode[0] != 'w') {
    file = std::fopen(name, mode);
  } else if (!written.begun) {
    file = openBeside(written, name);
    if (!file && copyPath(written.path, name)) file = std::fopen(name, mode);
    written.begun = file != nullptr;  // else what is at the path is not ours to remove
    written.open = file;
  } else {
    // The engine starts the file again, at a lower quality.
    file = written.temporary[0] ? streamOver(written) : std::fopen(written.path, mode);
    written.open = file;
  }
  return file ? 0 : kFailed;
}

// A failed close of a written file means that its last bytes are lost: the engine fails the job.
int32_t close(void* context, void* cell) {
  WrittenFile& written = static_cast<FileJob*>(context)->written;
  FILE*& file = fileIn(cell);
  int32_t result = 0;
  if (file && file == written.open) {
    result = closeWritten(written, file);
    written.open = nullptr;
  } else if (file) {
    result = std::fclose(file) == 0 ? 0 : kFailed;
  }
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

// What a failed job wrote in place; never a device or anything else that only looks like a file.
void removeCutFile(const char* path) {
  struct stat status;
  if (stat(path, &status) == 0 && S_ISREG(status.st_mode)) unlink(path);
}

}  // namespace

tvk_Result finishWriting(FileJob& job, tvk_Result result) {
  WrittenFile& written = job.written;
  if (!written.begun) return result;
  // The engine closes its files even after a failure; this is for one that it did not.
  if (written.open && closeWritten(written, std::exchange(written.open, nullptr)) != 0 && result >= 0)
    result = TVK_BAD_DATA;
  if (!written.temporary[0]) {
    if (result < 0) removeCutFile(written.path);
  } else {
    ::close(written.descriptor);
    if (result < 0 || rename(written.temporary, written.path) != 0) {
      unlink(written.temporary);
      if (result >= 0) result = TVK_BAD_DATA;
    }
  }
  written = {};
  return result;
}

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
