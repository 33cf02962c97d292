// Where a job's bytes come from or go to: a file or a memory range that the caller named, and the stream over it.
#pragma once

#include "jpeg/support/file_input.h"
#include "jpeg/support/file_output.h"
#include "jpeg/support/memory_stream.h"

namespace tvk::jpeg {

struct Port {
  enum Kind { kNone, kFile, kMemory, kImage };

  Kind kind;
  char name[TARVEK_JPEG_NAME_SIZE];
  uint8_t* data;
  int32_t size;
  bool changed;  // since the stream was opened
};

// Opening a port that is neither a file nor memory succeeds, and leaves `stream` null.
struct InputPort : Port {
  tvk_vyn_IStream* stream;
  tvk_vyn_IStreamFile file;
  tvk_vyn_IStreamMemory memory;

  tvk_Result open(tvk_vyn_Environment* env);
  void close();
};

struct OutputPort : Port {
  tvk_vyn_OStream* stream;
  tvk_vyn_OStreamFile file;
  tvk_vyn_OStreamMemory memory;

  // Starts afresh if it is open already.
  tvk_Result open(tvk_vyn_Environment* env);
  tvk_Result openIfChanged(tvk_vyn_Environment* env) { return changed || !stream ? open(env) : TVK_OK; }
  // Flushes. TVK_BAD_DATA if a byte was lost, or a memory range is full.
  tvk_Result finish();
  tvk_Result close();
};

}  // namespace tvk::jpeg
