// The EXIF data of one image: five lists of tagged values, and their form as an APP1 segment.
#pragma once

#include <cstdint>
#include <span>

#include "jpeg/support/stream.h"
#include "tarvek/jpeg_engine.h"

struct tvk_vyn_Exif;

// One entry. An empty one has tag 0, type TARVEK_EXIF_UNDEFINED and count 0.
struct tvk_vyn_ExifData {
  int32_t tag;
  int32_t type;
  int32_t fileOffset;  // of the value, in the stream that it was read from or written to; -1 for none
  int32_t count;
  int32_t size;   // bytes
  uint8_t* data;  // owned, in the host's byte order
  tvk_vyn_Exif* owner;
};

// One IFD.
struct tvk_vyn_Exif {
  int32_t ifd;  // TARVEK_EXIF_IFD_*
  int32_t count;
  int32_t capacity;
  tvk_vyn_ExifData* entries;
  int32_t dataTotal;  // the sum of the entries' sizes
  int32_t byteSize;   // what the entries and their out-of-line values take in a file
  tvk_vyn_Environment* env;
};

// Where the reader found a thumbnail.
struct tvk_vyn_ExifThumbnail {
  enum Kind : int32_t { kNone, kStrips, kJpeg };

  Kind kind;
  int32_t position;  // in the stream
  int32_t length;
};

// Below, `lists` is the first of five consecutive lists and `table` holds the addresses of five, both in IFD order.
extern "C" {

// 0 for a code that is no type.
int32_t tvk_vyn_ExifDataType_componentSize(int32_t type);
// Replaces the entry by one with zeroed values. A failure leaves it empty.
tvk_Result tvk_vyn_ExifData_init(tvk_vyn_ExifData* entry, int32_t tag, int32_t type, int32_t count);

tvk_Result tvk_vyn_construct_Exif(tvk_vyn_Exif* list, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_Exif(tvk_vyn_Exif* list);
tvk_Result tvk_vyn_Exif_init(tvk_vyn_Exif* list, int32_t ifd, int32_t capacity);
tvk_Result tvk_vyn_Exif_clear(tvk_vyn_Exif* list);
// Counts the next empty entry in; TVK_BAD_STATE if the list is full.
tvk_Result tvk_vyn_Exif_add(tvk_vyn_Exif* list);
// `to` is exclusive.
tvk_Result tvk_vyn_Exif_del(tvk_vyn_Exif* list, int32_t from, int32_t to);

// The index of the first entry with the tag; without one, the entry count or TVK_NOT_FOUND.
int32_t tvk_vyn_Exif_find(const tvk_vyn_Exif* list, int32_t tag);
int32_t tvk_vyn_Exif_findExistence(const tvk_vyn_Exif* list, int32_t tag);
// The value of a tag that holds one 32-bit integer, else -1.
int32_t tvk_vyn_Exif_getOffset(const tvk_vyn_Exif* list, int32_t tag);
int32_t tvk_vyn_Exif_getOffsetAndDelPointerExif(tvk_vyn_Exif* list, int32_t tag);

// Appends a copy of the values, and the pointer entries that lead to their IFD.
tvk_Result tvk_vyn_Exif_setEntry(tvk_vyn_Exif* lists, int32_t ifd, int32_t type, int32_t tag, const void* values,
                                 int32_t count);
// Replaces the first entry with the tag.
tvk_Result tvk_vyn_Exif_setReEntry(tvk_vyn_Exif* lists, int32_t ifd, int32_t type, int32_t tag, const void* values,
                                   int32_t count);
// 12 bytes past the end of the Exif IFD and its values, counted from the TIFF header.
tvk_Result tvk_vyn_Exif_getMakerNoteOffset(const tvk_vyn_Exif* lists, int32_t* offset);

// Reads the `length` bytes of an APP1 payload. Keeps what is sound and drops the pointer entries. Does nothing if the
// lists hold entries: only a file's first EXIF segment counts. `byteOrder` becomes TARVEK_EXIF_READ_* or -1. The result
// is an OR of codes; the caller should pass on the bit of TVK_OUT_OF_MEMORY and may ignore the others.
tvk_Result tvk_vyn_Exif_read(tvk_vyn_Exif* const* table, tvk_vyn_ExifThumbnail* thumbnail, int32_t* byteOrder,
                             tvk_vyn_IStream* stream, int32_t length);

// Writes the whole segment; `byteOrder` is TARVEK_EXIF_WRITE_*. Lost bytes show in the stream's `failed`.
tvk_Result tvk_vyn_ExifList_write(tvk_vyn_Exif* const* table, tvk_vyn_OStream* stream, int32_t byteOrder);
// The same with a length field that also covers `extraLength` bytes which the caller writes next.
tvk_Result tvk_vyn_ExifList_write2(tvk_vyn_Exif* const* table, tvk_vyn_OStream* stream, int32_t extraLength,
                                   int32_t byteOrder);
// Corrects the segment's and the thumbnail's length in a stream that begins with SOI and that segment.
tvk_Result tvk_vyn_Exif_updateSize(const tvk_vyn_Exif* lists, tvk_vyn_OStream* stream, int32_t segmentLength,
                                   int32_t byteOrder);
}

namespace tvk::jpeg {

inline constexpr int32_t kIfdCapacity = 64;
inline constexpr int32_t kMaxSegmentLength = 65535;

inline std::span<tvk_vyn_ExifData> entriesOf(const tvk_vyn_Exif& list) {
  return {list.entries, static_cast<size_t>(list.count)};
}

// Null if there is none.
tvk_vyn_ExifData* findEntry(const tvk_vyn_Exif& list, int32_t tag);

// Readies lists that were read for being written: without the thumbnail's IFD, and with the pointer entries back.
tvk_Result relinkWithoutThumbnail(tvk_vyn_Exif* lists);

}  // namespace tvk::jpeg
