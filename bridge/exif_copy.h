// The EXIF data of a camera JPEG, kept to be written again into the saved panorama.
//
// The list is a buffer of records one after another, unaligned, each a header of five 32-bit words in the machine's
// byte order (IFD, tag, type, count, size in bytes) followed by the values as the engine's getters give them. A header
// of type 0 ends the list: tag 0 is a real tag (the GPS version).
#pragma once

#include <cstdint>

#include "tarvek/jpeg_engine.h"

namespace tvk::bridge {

constexpr uint32_t kExifListCapacity = 0x11000;

struct ExifRecordHeader {
  uint32_t ifd;
  uint32_t tag;
  uint32_t type;  // TARVEK_EXIF_BYTE to TARVEK_EXIF_DOUBLE; 0 ends the list
  uint32_t count;
  uint32_t size;
};

// Fills a zeroed list of `capacity` bytes from a JPEG. Tags that do not fit are left out, with TVK_BAD_DATA.
tvk_Result readExifList(const uint8_t* jpeg, int32_t size, uint8_t* list, uint32_t capacity);

// Hands the list to an encode before its start. The image sizes become the new picture's, and the tags that the saved
// file has of its own (orientation, the IFD pointers) are left out, as are tags that the engine refuses. Fails only
// when memory runs out.
tvk_Result replayExifList(tarvek_JpegEngine* engine, const uint8_t* list, uint32_t width, uint32_t height);

}  // namespace tvk::bridge
