// Reads an APP1 payload, which may come from anywhere, into the EXIF lists.
#include <algorithm>
#include <cstdlib>

#include "foundation/memory/scope_exit.h"
#include "jpeg/support/exif_layout.h"
#include "jpeg/support/runtime.h"

namespace {

using namespace tvk::jpeg;

constexpr int32_t kMaxPayloadSize = 65536;
constexpr int32_t kStripOffsetsTag = 273;
constexpr int32_t kStripByteCountsTag = 279;

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
  // The size test must come first, as std::equal would read past a shorter span.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The payload from its TIFF header on, which is where all offsets count from.
class TiffReader {
 public:
  // Keeps a view of the bytes, not a copy, so the buffer must outlive the reader.
  TiffReader(std::span<const uint8_t> bytes, ByteOrder order, int64_t streamPosition)
      : bytes_(bytes), order_(order), streamPosition_(streamPosition) {}

  tvk_Result readAll(tvk_vyn_Exif* const* table, tvk_vyn_ExifThumbnail& thumbnail) const {
    if (!holds(0, kTiffHeaderSize)) return TVK_BAD_DATA;
    const int64_t primaryOffset = number<uint32_t>(kBigEndianMark.size());
    // Results are combined with OR, so a damaged IFD is reported while the others are still read.
    tvk_Result result = readIfd(*table[TARVEK_EXIF_IFD_PRIMARY], TARVEK_EXIF_IFD_PRIMARY, primaryOffset);

    for (const IfdLink& link : kIfdLinks) {
      if (!table[link.parent]) continue;
      // The order of kIfdLinks matters: the interoperability pointer is in the Exif list, which
      // must have been read by then. The pointer entry is removed even if there is no list for its
      // target.
      const int32_t offset = tvk_vyn_Exif_getOffsetAndDelPointerExif(table[link.parent], link.tag);
      if (offset > 0 && table[link.ifd]) result |= readIfd(*table[link.ifd], link.ifd, offset);
    }

    thumbnail = {};
    const int64_t thumbnailOffset = nextIfdOffset(primaryOffset);
    // A next offset of 0 ends the chain and is no error; only a negative one marks a field outside
    // the payload.
    if (thumbnailOffset < 0) return result | TVK_BAD_DATA;
    if (tvk_vyn_Exif* list = table[TARVEK_EXIF_IFD_THUMBNAIL]; list && thumbnailOffset > 0) {
      result |= readIfd(*list, TARVEK_EXIF_IFD_THUMBNAIL, thumbnailOffset);
      thumbnail = locate(*list, thumbnail.kJpeg, TARVEK_EXIF_TAG_THUMBNAIL_OFFSET, TARVEK_EXIF_TAG_THUMBNAIL_LENGTH);
      // Strips are looked for only when the tags for a JPEG thumbnail give nothing usable.
      if (thumbnail.kind == thumbnail.kNone) {
        thumbnail = locate(*list, thumbnail.kStrips, kStripOffsetsTag, kStripByteCountsTag);
      }
    }
    return result;
  }

 private:
  // The caller checks this before it reads a number, which has no check of its own. Offsets and
  // sizes are 64-bit, so a 32-bit offset near its maximum can't wrap around and appear to fit.
  bool holds(int64_t offset, int64_t size) const { return offset + size <= std::ssize(bytes_); }

  template <typename Number>
  Number number(int64_t offset) const {
    return loadNumber<Number>(&bytes_[offset], order_);
  }

  int32_t positionOf(int64_t offset) const { return static_cast<int32_t>(streamPosition_ + offset); }

  // -1 if it lies outside the payload.
  int64_t nextIfdOffset(int64_t ifdOffset) const {
    if (!holds(ifdOffset, kEntryCountSize)) return -1;
    // Uses the count in the file, since the list may have dropped entries. Five entries at offset
    // 8 put the next offset at 8 + 2 + 60 = 70.
    const int64_t end = ifdOffset + kEntryCountSize + kEntrySize * number<uint16_t>(ifdOffset);
    return holds(end, sizeof(uint32_t)) ? int64_t{number<uint32_t>(end)} : -1;
  }

  tvk_Result readIfd(tvk_vyn_Exif& list, int32_t ifd, int64_t offset) const {
    list.ifd = ifd;
    if (!holds(offset, kEntryCountSize)) return TVK_BAD_DATA;
    int32_t entriesLeft = number<uint16_t>(offset);
    tvk_Result result = TVK_OK;
    // A bad entry is dropped, its slot is free again, and reading goes on. A full list or an entry
    // cut off by the payload's end stops this IFD, with what was read so far kept.
    for (offset += kEntryCountSize; entriesLeft > 0; --entriesLeft, offset += kEntrySize) {
      if (!holds(offset, kEntrySize)) return result | TVK_BAD_DATA;
      if (const tvk_Result full = tvk_vyn_Exif_add(&list)) return result | full;
      result |= readEntry(entriesOf(list).back(), offset);
      dropIfEmpty(entriesOf(list).back());
    }
    return result;
  }

  tvk_Result readEntry(tvk_vyn_ExifData& entry, int64_t offset) const {
    const int32_t tag = number<uint16_t>(offset);
    const int32_t type = number<uint16_t>(offset + 2);
    const uint32_t count = number<uint32_t>(offset + 4);
    const int64_t size = int64_t{count} * tvk_vyn_ExifDataType_componentSize(type);
    const int64_t field = offset + kEntrySize - kValueFieldSize;
    // Up to 4 bytes sit in the entry itself: two SHORTs do, while three take 6 bytes and are found
    // through the offset.
    const int64_t valueOffset = size > kValueFieldSize ? number<uint32_t>(field) : field;
    if (!holds(valueOffset, size)) return TVK_BAD_DATA;
    // A text that lacks its terminator gets one of its own rather than losing its last character to it.
    const bool unterminated = type == TARVEK_EXIF_ASCII && size > 0 && bytes_[valueOffset + size - 1] != 0;
    // A text "abcd" stored with count 4 is kept with count 5: four bytes are copied and the fifth
    // becomes the terminator.
    const auto kept = static_cast<int32_t>(count + unterminated);
    if (const tvk_Result result = tvk_vyn_ExifData_init(&entry, tag, type, kept)) return result;
    // There is no data to copy into, and the file offset stays -1.
    if (size == 0) return TVK_OK;

    // Set after init, which resets the entry.
    entry.fileOffset = positionOf(valueOffset);
    tvk_vyn_custom_memcpy(entry.data, &bytes_[valueOffset], size);
    if (type == TARVEK_EXIF_ASCII) entry.data[kept - 1] = 0;
    convertByteOrder(entry, order_);
    return TVK_OK;
  }

  tvk_vyn_ExifThumbnail locate(const tvk_vyn_Exif& list, tvk_vyn_ExifThumbnail::Kind kind, int32_t offsetTag,
                               int32_t lengthTag) const {
    const int32_t offset = tvk_vyn_Exif_getOffset(&list, offsetTag);
    const int32_t length = tvk_vyn_Exif_getOffset(&list, lengthTag);
    // A missing tag, a SHORT, or several strips give -1 above and so no thumbnail, as does a range
    // that leaves the payload.
    if (offset <= 0 || length <= 0 || !holds(offset, length)) return {};
    return {kind, positionOf(offset), length};
  }

  std::span<const uint8_t> bytes_;
  ByteOrder order_;
  int64_t streamPosition_;
};

}  // namespace

tvk_Result tvk_vyn_Exif_read(tvk_vyn_Exif* const* table, tvk_vyn_ExifThumbnail* thumbnail, int32_t* byteOrder,
                             tvk_vyn_IStream* stream, int32_t length) {
  // Only the primary list is required; a null in another place skips that IFD. This return and the
  // next two leave `byteOrder` and `thumbnail` untouched.
  if (!table[TARVEK_EXIF_IFD_PRIMARY] || length < 0 || length > kMaxPayloadSize) return TVK_BAD_ARGUMENT;
  const auto holdsEntries = [](const tvk_vyn_Exif* list) { return list && list->count > 0; };
  if (std::any_of(table, table + TARVEK_EXIF_IFD_COUNT, holdsEntries)) return TVK_OK;

  // malloc(0) may return null, which would pass for a lack of memory, so at least one byte is
  // requested.
  auto* buffer = static_cast<uint8_t*>(std::malloc(std::max(length, 1)));
  if (!buffer) return TVK_OUT_OF_MEMORY;
  const tvk::ScopeExit freeBuffer([buffer] { std::free(buffer); });
  // Taken before the read moves the stream on; it lets stored offsets be turned into stream
  // positions.
  const int64_t tiffPosition = int64_t{tell(*stream)} + std::ssize(kExifSignature);
  // The span is as long as what read returns rather than `length`, so the bounds checks work on
  // that number.
  const std::span<const uint8_t> payload(buffer, read(*stream, buffer, length));

  *byteOrder = -1;
  if (!startsWith(payload, kExifSignature)) return TVK_BAD_DATA;
  const std::span tiff = payload.subspan(kExifSignature.size());
  const bool isBigEndian = startsWith(tiff, kBigEndianMark);
  if (!isBigEndian && !startsWith(tiff, kLittleEndianMark)) return TVK_BAD_DATA;
  *byteOrder = isBigEndian ? TARVEK_EXIF_READ_BIG_ENDIAN : TARVEK_EXIF_READ_LITTLE_ENDIAN;
  const TiffReader reader(tiff, isBigEndian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian, tiffPosition);
  return reader.readAll(table, *thumbnail);
}
