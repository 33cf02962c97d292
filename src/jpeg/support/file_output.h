// A buffered output stream over a file of the host, or into its buffer alone.
#pragma once

#include "jpeg/support/host_file.h"
#include "jpeg/support/stream.h"

struct tvk_vyn_OStreamFile {
  tvk_vyn_OStream base;
  tvk::jpeg::HostFile file;
  uint8_t* buffer;  // owned; present while the stream is open
  int32_t bufferSize;
  int32_t bufferPosition;  // of the buffer's first byte
  int32_t bufferedBytes;
  int32_t position;
  bool bufferOnly;  // no file is opened, and what does not fit the buffer is refused
};

extern "C" {

// Asks the host for a cell, which the destructor gives back.
tvk_Result tvk_vyn_construct_OStreamFile(tvk_vyn_OStreamFile* stream, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_OStreamFile(tvk_vyn_OStreamFile* stream);

// For a closed stream, and for its next open only.
tvk_Result tvk_vyn_OStreamFile_setBufferSize(tvk_vyn_OStreamFile* stream, int32_t size, int32_t bufferOnly);
// The name of the file that is open only rewinds it. A failure leaves the stream closed.
tvk_Result tvk_vyn_OStreamFile_open(tvk_vyn_OStreamFile* stream, const char* name);
tvk_Result tvk_vyn_OStreamFile_open_temp(tvk_vyn_OStreamFile* stream, const char* name);
// Accepts nothing more once the host has failed.
int32_t tvk_vyn_OStreamFile_write(tvk_vyn_OStreamFile* stream, const void* buffer, int32_t count);
int32_t tvk_vyn_OStreamFile_tell(tvk_vyn_OStreamFile* stream);
// -1 for a position beyond the buffer of a buffer-only stream.
tvk_Result tvk_vyn_OStreamFile_seek(tvk_vyn_OStreamFile* stream, int32_t position);
// Always TVK_UNSUPPORTED.
tvk_Result tvk_vyn_OStreamFile_sync(tvk_vyn_OStreamFile* stream);
// TVK_BAD_DATA if any byte since the open did not reach the file.
tvk_Result tvk_vyn_OStreamFile_close(tvk_vyn_OStreamFile* stream);
// Closes, and hands the buffer with the length of what is left in it to the caller, who frees it.
tvk_Result tvk_vyn_OStreamFile_closeAndProcessBuffer(tvk_vyn_OStreamFile* stream, void** buffer, int32_t* length);
}

namespace tvk::jpeg {

// Hands the buffered bytes to the host.
void flush(tvk_vyn_OStreamFile& stream);

}  // namespace tvk::jpeg
