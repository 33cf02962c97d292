// The bridge's three jobs for the JPEG engine: decoding a still, reading the EXIF data that the panorama copies, and
// writing a JPEG file. Files go through C stdio.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tarvek/jpeg_engine.h"

namespace tvk::bridge {

// The application segments that an encode writes, asked for by index.
struct AppSegments {
  const uint8_t* const* data;
  const int32_t* lengths;
  int32_t count;
};

// A file that a job writes. It is made under a new name in the folder of its path and takes the path's place only
// when the whole job has succeeded, so that a failure leaves whatever was there before as it was. Where no file can be
// made beside it (a device, a folder closed to new files) it is written at the path itself.
struct WrittenFile {
  static constexpr int32_t kMostPathBytes = 4096;
  char path[kMostPathBytes];       // where it goes: the path, or the file that a link at the path names
  char temporary[kMostPathBytes];  // empty when written at the path itself
  int32_t descriptor;              // of the temporary file, kept while it has one, for the engine to open it again
  FILE* open;                      // while the engine writes it
  bool begun;                      // the engine has opened it
};

// The files of one job, which the callbacks hand out without allocating: the cells live here.
struct FileJob {
  static constexpr int32_t kMostFiles = 4;
  const AppSegments* segments;  // or null
  FILE* files[kMostFiles];
  bool taken[kMostFiles];
  WrittenFile written;  // the one file that a job writes
};

// Slots 1 to 8 over C stdio, and the application segments when there are any. `job` outlives the engine's use.
tarvek_JpegEngine_Callback fileCallbacks(FileJob& job);

// After the engine is done: puts the written file in its place if `result` says that the job succeeded, else removes
// what was written. Returns `result`, or TVK_BAD_DATA when the file cannot be put in place.
tvk_Result finishWriting(FileJob& job, tvk_Result result);

// Where a JPEG comes from: bytes, or a file named in modified UTF-8 when `path` is set.
struct JpegSource {
  const uint8_t* data;
  int32_t size;
  const char* path;
  int32_t pathLength;
};

// Decodes pixel for pixel into `target`, which has the format's layout.
tvk_Result decodeJpeg(const tarvek_ImageDataEx& target, const char* format, const JpegSource& source);

// What an encode writes besides the picture.
struct EncodeExtras {
  const AppSegments* segments;  // or null
  bool thumbnail;               // a 160 x 120 DCF thumbnail
  const uint8_t* exifList;      // an EXIF-copy list, or null
  uint16_t orientation;
};

// A baseline JPEG of `image` with EXIF data, written to `path`. `outputSize` receives the file's bytes. A job that
// fails leaves the file that was at `path` before, and nothing of what it wrote.
tvk_Result encodeJpegFile(const tarvek_ImageDataEx& image, const char* format, const char* path, int32_t pathLength,
                          const EncodeExtras& extras, int32_t* outputSize);

}  // namespace tvk::bridge
