// A buffered input stream over a file of the host.
#pragma once

#include "jpeg/support/host_file.h"
#include "jpeg/support/stream.h"

struct tvk_vyn_IStreamFile {
  // A compound buffer also keeps the beginning of the file in a region of the caller's memory.
  enum Mode : int32_t { kNormalBuffer, kCompoundBuffer };

  tvk_vyn_IStream base;
  tvk::jpeg::HostFile file;
  int32_t mode;
  uint8_t* buffer;  // owned; present while the file is open
  int32_t bufferSize;
  int32_t bufferPosition;  // of the buffer's first byte
  int32_t bufferedBytes;
  int32_t position;
  uint8_t* region;
  int32_t regionFilled;
  int32_t regionLimit;  // the region's size, or the file's once that is known to be less
  int32_t regionSize;
};

extern "C" {

// Asks the host for a cell, which the destructor gives back.
tvk_Result tvk_vyn_construct_IStreamFile(tvk_vyn_IStreamFile* stream, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_IStreamFile(tvk_vyn_IStreamFile* stream);

// The name of the file that is open only rewinds it. A failure leaves the stream closed.
tvk_Result tvk_vyn_IStreamFile_open(tvk_vyn_IStreamFile* stream, const char* name);
tvk_Result tvk_vyn_IStreamFile_openExt(tvk_vyn_IStreamFile* stream, const char* name, int32_t extra);
tvk_Result tvk_vyn_IStreamFile_close(tvk_vyn_IStreamFile* stream);
int32_t tvk_vyn_IStreamFile_read(tvk_vyn_IStreamFile* stream, void* buffer, int32_t count);
int32_t tvk_vyn_IStreamFile_tell(tvk_vyn_IStreamFile* stream);
tvk_Result tvk_vyn_IStreamFile_seek(tvk_vyn_IStreamFile* stream, int32_t position);

// setMode needs a closed stream. Forcing an open one into the normal mode, or resizing its buffer, rewinds it.
tvk_Result tvk_vyn_IStreamFile_setMode(tvk_vyn_IStreamFile* stream, int32_t mode);
tvk_Result tvk_vyn_IStreamFile_changeModeForce(tvk_vyn_IStreamFile* stream, int32_t mode);
// The region of the compound mode.
tvk_Result tvk_vyn_IStreamFile_setBuffer(tvk_vyn_IStreamFile* stream, void* region, int32_t size);
tvk_Result tvk_vyn_IStreamFile_setBufferSize(tvk_vyn_IStreamFile* stream, int32_t size);
tvk_Result tvk_vyn_IStreamFile_getBufferSize(tvk_vyn_IStreamFile* stream, int32_t* size);

// Each mode's share of the operations above.
tvk_Result tvk_vyn_IStreamFile_openExt_NormalBuffer(tvk_vyn_IStreamFile* stream, const char* name, int32_t extra);
tvk_Result tvk_vyn_IStreamFile_openExt_CompoundBuffer(tvk_vyn_IStreamFile* stream, const char* name, int32_t extra);
tvk_Result tvk_vyn_IStreamFile_close_NormalBuffer(tvk_vyn_IStreamFile* stream);
tvk_Result tvk_vyn_IStreamFile_close_CompoundBuffer(tvk_vyn_IStreamFile* stream);
int32_t tvk_vyn_IStreamFile_read_NormalBuffer(tvk_vyn_IStreamFile* stream, void* buffer, int32_t count);
int32_t tvk_vyn_IStreamFile_read_CompoundBuffer(tvk_vyn_IStreamFile* stream, void* buffer, int32_t count);
// Reads from the region alone, filling it further as needed.
int32_t tvk_vyn_IStreamFile_read_ExtendBuffer(tvk_vyn_IStreamFile* stream, void* buffer, int32_t count);
}
