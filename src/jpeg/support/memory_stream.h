// Byte streams over a range of the caller's memory.
#pragma once

#include "jpeg/support/host_file.h"
#include "jpeg/support/stream.h"

struct tvk_vyn_IStreamMemory {
  tvk_vyn_IStream base;
  const uint8_t* start;
  const uint8_t* end;
  const uint8_t* current;
  tvk_vyn_Environment* env;
};

struct tvk_vyn_OStreamMemory {
  tvk_vyn_OStream base;
  tvk::jpeg::StreamName name;  // the file that sync writes
  uint8_t* start;
  uint8_t* end;
  uint8_t* current;
  uint8_t* highWater;  // the furthest address written or sought
  bool synced;
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_IStreamMemory(tvk_vyn_IStreamMemory* stream, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_IStreamMemory(tvk_vyn_IStreamMemory* stream);
tvk_Result tvk_vyn_IStreamMemory_setMemory(tvk_vyn_IStreamMemory* stream, const void* start, const void* end);
// These three only rewind.
tvk_Result tvk_vyn_IStreamMemory_open(tvk_vyn_IStreamMemory* stream);
tvk_Result tvk_vyn_IStreamMemory_openExt(tvk_vyn_IStreamMemory* stream, const char* name);
tvk_Result tvk_vyn_IStreamMemory_close(tvk_vyn_IStreamMemory* stream);
int32_t tvk_vyn_IStreamMemory_read(tvk_vyn_IStreamMemory* stream, void* buffer, int32_t count);
int32_t tvk_vyn_IStreamMemory_tell(tvk_vyn_IStreamMemory* stream);
// A position outside the range goes to its end.
tvk_Result tvk_vyn_IStreamMemory_seek(tvk_vyn_IStreamMemory* stream, int32_t position);

tvk_Result tvk_vyn_construct_OStreamMemory(tvk_vyn_OStreamMemory* stream, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_OStreamMemory(tvk_vyn_OStreamMemory* stream);
tvk_Result tvk_vyn_OStreamMemory_setMemory(tvk_vyn_OStreamMemory* stream, void* start, void* end);
// Rewinds; under the same name the high-water mark stays. Only sync needs the stream to be opened.
tvk_Result tvk_vyn_OStreamMemory_open(tvk_vyn_OStreamMemory* stream, const char* name);
tvk_Result tvk_vyn_OStreamMemory_close(tvk_vyn_OStreamMemory* stream);
int32_t tvk_vyn_OStreamMemory_write(tvk_vyn_OStreamMemory* stream, const void* buffer, int32_t count);
int32_t tvk_vyn_OStreamMemory_tell(tvk_vyn_OStreamMemory* stream);
tvk_Result tvk_vyn_OStreamMemory_seek(tvk_vyn_OStreamMemory* stream, int32_t position);
// Saves the bytes up to the high-water mark as a host file, once for each open.
tvk_Result tvk_vyn_OStreamMemory_sync(tvk_vyn_OStreamMemory* stream);
}
