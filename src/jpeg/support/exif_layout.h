// What the EXIF lists, their reader and their writer agree on: the form of an APP1 segment.
#pragma once

#include <array>

#include "jpeg/support/exif.h"

namespace tvk::jpeg {

inline constexpr std::array<uint8_t, 6> kExifSignature = {'E', 'x', 'i', 'f', 0, 0};
inline constexpr std::array<uint8_t, 4> kLittleEndianMark = {'I', 'I', 42, 0};
inline constexpr std::array<uint8_t, 4> kBigEndianMark = {'M', 'M', 0, 42};

inline constexpr int32_t kTiffHeaderSize = 8;  // the mark and the offset of the first IFD
inline constexpr int32_t kEntryCountSize = 2;
inline constexpr int32_t kEntrySize = 12;
inline constexpr int32_t kValueFieldSize = 4;                 // an entry's last bytes: a small value, or its offset
inline constexpr int32_t kIfdOverhead = kEntryCountSize + 4;  // with the offset of the next IFD
// What a segment's length counts before the TIFF header: itself and the signature.
inline constexpr int32_t kSegmentOverhead = 2 + kExifSignature.size();

// How an IFD is reached from another.
struct IfdLink {
  int32_t ifd;
  int32_t parent;
  int32_t tag;
};
// Parents before their children.
inline constexpr IfdLink kIfdLinks[] = {
    {TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_IFD_PRIMARY, TARVEK_EXIF_TAG_EXIF_POINTER},
    {TARVEK_EXIF_IFD_INTEROPERABILITY, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_TAG_INTEROPERABILITY_POINTER},
    {TARVEK_EXIF_IFD_GPS, TARVEK_EXIF_IFD_PRIMARY, TARVEK_EXIF_TAG_GPS_POINTER},
};

// Where the IFDs are written, from the TIFF header. The last offset is their end, and the thumbnail's place.
using IfdOffsets = std::array<int32_t, TARVEK_EXIF_IFD_COUNT + 1>;
IfdOffsets layOutIfds(const tvk_vyn_Exif* const* table);
IfdOffsets layOutIfds(const tvk_vyn_Exif* lists);

// What an entry with a value of so many bytes takes in a file.
constexpr int64_t storedSize(int64_t valueSize) { return kEntrySize + (valueSize > kValueFieldSize ? valueSize : 0); }

// Turns an entry's values from the host's byte order to the given one, or back.
void convertByteOrder(tvk_vyn_ExifData& entry, ByteOrder order);

// Takes a claimed entry out of its list again if it could not be set up.
void dropIfEmpty(tvk_vyn_ExifData& entry);

}  // namespace tvk::jpeg
