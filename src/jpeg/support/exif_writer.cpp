// Writes the EXIF lists as an APP1 segment.
#include "jpeg/support/exif_layout.h"
#include "jpeg/support/runtime.h"

namespace {

using namespace tvk::jpeg;

constexpr uint16_t kExifMarker = 0xFFE1;
// updateSize seeks here from the start of the stream, so the EXIF segment has to come directly
// after SOI.
constexpr int32_t kLengthFieldPosition = 4;  // after SOI and that marker

constexpr ByteOrder orderOf(int32_t code) {
  return code == TARVEK_EXIF_WRITE_LITTLE_ENDIAN ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;
}

// The size check guarantees four bytes behind entry.data, which the copy in setPointer and the
// later overwrite in updateSize both rely on.
bool holdsOneWord(const tvk_vyn_ExifData& entry, int32_t tag) {
  return entry.tag == tag && entry.count == 1 && entry.size == sizeof(uint32_t);
}

// Stores the offset in the machine's own byte order; writeValues converts it on the way out. A
// missing list or entry is passed over without an error.
void setPointer(const tvk_vyn_Exif* list, int32_t tag, int32_t offset) {
  if (!list) return;
  for (tvk_vyn_ExifData& entry : entriesOf(*list)) {
    if (holdsOneWord(entry, tag)) tvk_vyn_custom_memcpy(entry.data, &offset, sizeof offset);
  }
}

// Notes the stream position so that updateSize can come back to the value. The entry is converted
// in place, and the second conversion undoes the first, so the list in memory stays as it was.
void writeValues(tvk_vyn_OStream& stream, tvk_vyn_ExifData& entry, ByteOrder order) {
  entry.fileOffset = tell(stream);
  convertByteOrder(entry, order);
  write(stream, entry.data, entry.size);
  convertByteOrder(entry, order);
}

// Values too long for an entry's own field go after the directory. A directory of two entries at
// offset 8 takes 2 + 2 * 12 + 4 = 30 bytes, so its first long value lands at 38.
void writeIfd(tvk_vyn_OStream& stream, const tvk_vyn_Exif& list, int32_t offset, int32_t nextOffset, ByteOrder order) {
  int32_t valueOffset = offset + kIfdOverhead + kEntrySize * list.count;
  writeNumber<uint16_t>(stream, list.count, order);
  for (tvk_vyn_ExifData& entry : entriesOf(list)) {
    writeNumber<uint16_t>(stream, entry.tag, order);
    writeNumber<uint16_t>(stream, entry.type, order);
    writeNumber<uint32_t>(stream, entry.count, order);
    if (entry.size > kValueFieldSize) {
      writeNumber<uint32_t>(stream, valueOffset, order);
      valueOffset += entry.size;
    } else {
      const uint8_t padding[kValueFieldSize] = {};
      writeValues(stream, entry, order);
      write(stream, padding, kValueFieldSize - entry.size);
    }
  }
  writeNumber<uint32_t>(stream, nextOffset, order);
  // This pass must use the same order and the same size test as the one above, because the offsets
  // were handed out in that order.
  for (tvk_vyn_ExifData& entry : entriesOf(list)) {
    if (entry.size > kValueFieldSize) writeValues(stream, entry, order);
  }
}

}  // namespace

tvk_Result tvk_vyn_ExifList_write(tvk_vyn_Exif* const* table, tvk_vyn_OStream* stream, int32_t byteOrder) {
  return tvk_vyn_ExifList_write2(table, stream, 0, byteOrder);
}

// extraLength only raises the length field; no bytes are written for it here.
tvk_Result tvk_vyn_ExifList_write2(tvk_vyn_Exif* const* table, tvk_vyn_OStream* stream, int32_t extraLength,
                                   int32_t byteOrder) {
  const IfdOffsets offsets = layOutIfds(table);
  // An IFD that takes no room starts where the next one does. The test also keeps the loop below
  // from dereferencing the table entry of an IFD that is left out.
  const auto isWritten = [&offsets](int32_t ifd) { return offsets[ifd + 1] > offsets[ifd]; };
  // The pointers have to be in their entries before any IFD is written. The thumbnail's data is
  // expected right behind the last IFD.
  for (const IfdLink& link : kIfdLinks) setPointer(table[link.parent], link.tag, offsets[link.ifd]);
  setPointer(table[TARVEK_EXIF_IFD_THUMBNAIL], TARVEK_EXIF_TAG_THUMBNAIL_OFFSET, offsets.back());

  const ByteOrder order = orderOf(byteOrder);
  const auto& mark = order == ByteOrder::kBigEndian ? kBigEndianMark : kLittleEndianMark;
  // Marker and length belong to the JPEG stream, so the caller's byte order applies only from the
  // mark onwards.
  writeNumber(*stream, kExifMarker);
  writeNumber<uint16_t>(*stream, kSegmentOverhead + offsets.back() + extraLength);
  write(*stream, kExifSignature.data(), kExifSignature.size());
  write(*stream, mark.data(), mark.size());
  writeNumber<uint32_t>(*stream, offsets.front(), order);

  for (int32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
    // Only the primary IFD links on, to the thumbnail's; a next offset of 0 ends the chain.
    const bool leadsOn = ifd == TARVEK_EXIF_IFD_PRIMARY && isWritten(TARVEK_EXIF_IFD_THUMBNAIL);
    const int32_t nextOffset = leadsOn ? offsets[TARVEK_EXIF_IFD_THUMBNAIL] : 0;
    if (isWritten(ifd)) writeIfd(*stream, *table[ifd], offsets[ifd], nextOffset, order);
  }
  return TVK_OK;
}

// Needs the fileOffset values that writing left in the entries, and lists whose layout has not
// changed since.
tvk_Result tvk_vyn_Exif_updateSize(const tvk_vyn_Exif* lists, tvk_vyn_OStream* stream, int32_t segmentLength,
                                   int32_t byteOrder) {
  const int32_t end = tell(*stream);
  seek(*stream, kLengthFieldPosition);
  writeNumber<uint16_t>(*stream, segmentLength);
  // write2 made the length from the overhead, the end of the IFDs and the extra bytes; taking off
  // the first two leaves the thumbnail.
  const int32_t thumbnailLength = segmentLength - kSegmentOverhead - layOutIfds(lists).back();
  for (const tvk_vyn_ExifData& entry : entriesOf(lists[TARVEK_EXIF_IFD_THUMBNAIL])) {
    if (!holdsOneWord(entry, TARVEK_EXIF_TAG_THUMBNAIL_LENGTH)) continue;
    seek(*stream, entry.fileOffset);
    writeNumber<uint32_t>(*stream, thumbnailLength, orderOf(byteOrder));
  }
  // Later output must continue behind the segment, not inside the patched field.
  seek(*stream, end);
  return TVK_OK;
}
