// One file of the host, reached through its callbacks.
#pragma once

#include <cstdint>

#include "tarvek/jpeg_engine.h"

struct tvk_vyn_Environment;

namespace tvk::jpeg {

inline constexpr int32_t kFileBufferSize = 16384;

// An owned copy of a stream's name, or null.
struct StreamName {
  char* text;

  bool equals(const char* name) const;
  tvk_Result assign(const char* name);
  void clear();
};

// A callback that the host left out counts as one that fails.
struct HostFile {
  enum class Access { kRead, kWrite, kWriteTemporary };

  void* cell;  // null if the host gave none
  bool isOpen;
  tvk_vyn_Environment* env;
  StreamName name;
  int32_t position;  // the host's own; negative when it is not known

  void construct(tvk_vyn_Environment* environment);
  void destruct();

  // Needs a cell.
  tvk_Result open(const char* fileName, Access access, int32_t extra = 0);
  // False if the host reports a failure.
  bool close();
  bool moveTo(int32_t offset);
  // The bytes delivered.
  int32_t readAt(int32_t offset, void* buffer, int32_t count);
  bool writeAt(int32_t offset, const void* buffer, int32_t count);
};

}  // namespace tvk::jpeg
