// The calls for EXIF tags, thumbnails and application segments.
#include "jpeg/codec/engine.h"
#include "jpeg/codec/markers.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Attaches EXIF tags, a thumbnail request and a number of application segments to an encode, and
// hands tags and segments of the source back during a decode. Both directions share the engine's
// exif lists, one per IFD: the setters fill them before start, and the getters look into them once
// start is over. Segment contents are not kept in such lists but fetched from the input stream on
// request. Handles and pointers are checked before the job's function and stage, so a null
// argument gives TVK_BAD_ARGUMENT even at the wrong time.
constexpr int32_t kSmallestThumbnailSide = 4;
// Limits the area, not the sides: 320 x 240 is exactly 76800 and passes, 321 x 240 is 77040 and
// does not.
constexpr int32_t kMostThumbnailPixels = 76800;

bool canSetExif(const Engine& engine) { return isBeforeStart(engine) && writesExif(engine); }
// Stays true while the job runs and after it has finished; only the stages before start are
// refused.
bool canGetExif(const Engine& engine) { return !isBeforeStart(engine) && readsExif(engine); }
// Narrower than canGetExif: the first processing step ends it, because the segments are read from
// the same input stream that the decoding uses.
bool canGetSegments(const Engine& engine) {
  return engine.job.stage == Stage::kStarted &&
         isOneOf(engine, {TARVEK_JPEG_DECODE, TARVEK_JPEG_DECODE_MAP, TARVEK_JPEG_DECODE_EXIF});
}
// Looks in the list and not at the job's flag of the same name, so a note set through the
// Undefined setter counts as well.
bool hasMakerNote(const Engine& engine) {
  return findEntry(engine.exif[TARVEK_EXIF_IFD_EXIF], TARVEK_EXIF_TAG_MAKER_NOTE);
}

// Whether a value of this type would clash with one that the engine writes itself.
bool isEnginesOwn(int32_t tag, int32_t type) {
  // The pointer tags are refused whatever the type. For the others the type decides: a maker note
  // passes only as UNDEFINED, so the same tag as ASCII is a clash. requestThumbnail enters its
  // offset and length directly, without passing this check.
  switch (tag) {
    case TARVEK_EXIF_TAG_EXIF_POINTER:
    case TARVEK_EXIF_TAG_GPS_POINTER:
    case TARVEK_EXIF_TAG_INTEROPERABILITY_POINTER: return true;
    case TARVEK_EXIF_TAG_THUMBNAIL_OFFSET:
    case TARVEK_EXIF_TAG_THUMBNAIL_LENGTH: return type != TARVEK_EXIF_DOUBLE;
    case TARVEK_EXIF_TAG_MAKER_NOTE: return type != TARVEK_EXIF_UNDEFINED;
    default: return false;
  }
}

// All typed setters and setExifMakernote end here. The result of tvk_vyn_Exif_setEntry is passed
// on unchanged, and null values are refused even with a count of 0.
tvk_Result setTag(Engine* engine, uint32_t ifd, int32_t type, int32_t tag, const void* values, int32_t count) {
  if (!engine || !values || ifd >= TARVEK_EXIF_IFD_COUNT || isEnginesOwn(tag, type)) return TVK_BAD_ARGUMENT;
  // A second maker note is refused, not put in place of the first. Only the EXIF IFD is looked at;
  // the tag in another IFD does not count.
  const bool isSecondMakerNote =
      tag == TARVEK_EXIF_TAG_MAKER_NOTE && ifd == TARVEK_EXIF_IFD_EXIF && hasMakerNote(*engine);
  if (isSecondMakerNote || !canSetExif(*engine)) return TVK_BAD_STATE;
  return tvk_vyn_Exif_setEntry(engine->exif, ifd, type, tag, values, count);
}

// Gives a pointer to the entry's data, not a copy, and converts nothing. The type must therefore
// match the stored one exactly: an entry stored as SHORT cannot be read through the Uint32 getter,
// although its value would fit.
template <typename Value>
tvk_Result getTag(const Engine* engine, uint32_t ifd, int32_t type, int32_t tag, const Value** values, int32_t* count) {
  if (!engine || !values || ifd >= TARVEK_EXIF_IFD_COUNT) return TVK_BAD_ARGUMENT;
  // Only the SSHORT getter turns these tags away before the lookup; the other types go on to the
  // stage check, the search and the comparison of types.
  if (type == TARVEK_EXIF_SSHORT && isEnginesOwn(tag, type)) return TVK_BAD_ARGUMENT;
  if (!canGetExif(*engine)) return TVK_BAD_STATE;
  const tvk_vyn_ExifData* entry = findEntry(engine->exif[ifd], tag);
  if (!entry) return TVK_NOT_FOUND;
  if (entry->type != type) return TVK_BAD_ARGUMENT;
  *values = reinterpret_cast<const Value*>(entry->data);
  // The count is optional, unlike the pointer to the values.
  if (count) *count = entry->count;
  return TVK_OK;
}

// The size and place that these entries hold are filled in when the thumbnail is written.
tvk_Result requestThumbnail(Engine& engine, tvk_Point box) {
  constexpr int32_t kCompressionTag = 259, kResolutionAcrossTag = 282, kResolutionDownTag = 283,
                    kResolutionUnitTag = 296;
  const uint16_t jpegCompression = 6, inches = 2;
  // 72 / 1 with the unit set to inches: 72 pixels per inch, used both across and down.
  const tarvek_ExifUrational resolution = {72, 1};
  const uint32_t notYetKnown = 0;
  const struct {
    int32_t tag;
    int32_t type;
    const void* value;
  } entries[] = {{kImageWidthTag, TARVEK_EXIF_LONG, &notYetKnown},
                 {kImageHeightTag, TARVEK_EXIF_LONG, &notYetKnown},
                 {kCompressionTag, TARVEK_EXIF_SHORT, &jpegCompression},
                 {kResolutionAcrossTag, TARVEK_EXIF_RATIONAL, &resolution},
                 {kResolutionDownTag, TARVEK_EXIF_RATIONAL, &resolution},
                 {kResolutionUnitTag, TARVEK_EXIF_SHORT, &inches},
                 {TARVEK_EXIF_TAG_THUMBNAIL_OFFSET, TARVEK_EXIF_LONG, &notYetKnown},
                 {TARVEK_EXIF_TAG_THUMBNAIL_LENGTH, TARVEK_EXIF_LONG, &notYetKnown}};
  // A repeated request finds its entries already in the list and only replaces the box, so the
  // last call decides the size.
  if (engine.job.thumbnail == ThumbnailState::kNone) {
    tvk_vyn_Exif& list = engine.exif[TARVEK_EXIF_IFD_THUMBNAIL];
    const int32_t first = list.count;
    for (const auto& [tag, type, value] : entries) {
      if (const tvk_Result result =
              tvk_vyn_Exif_setEntry(engine.exif, TARVEK_EXIF_IFD_THUMBNAIL, type, tag, value, 1)) {
        // Takes out what this call appended, from the old end of the list onwards, so that a
        // failure leaves no half-made request. Tags that the caller had put there before stay.
        tvk_vyn_Exif_del(&list, first, list.count);
        return result;
      }
    }
  }
  // Set only when all entries are in. After a failure the state is still kNone, and the next
  // request enters them again from the start.
  engine.job.thumbnail = ThumbnailState::kPending;
  engine.job.thumbnailBox = box;
  return TVK_OK;
}

// The position is that of the marker, and the offset counts from there: 0 begins with the marker,
// 2 with the length and 4 with the contents. On entry size is the room in the buffer, on return
// what was read.
tvk_Result readSegment(tvk_vyn_IStream& stream, int32_t position, int32_t offset, void* buffer, int32_t& size) {
  uint16_t marker = 0, length = 0;
  seek(stream, position);
  tvk_vyn_IStream_read16BE(&stream, &marker);
  tvk_vyn_IStream_read16BE(&stream, &length);
  // The length counts its own two bytes, so less than 2 cannot be right. Both values begin at 0,
  // so a read that leaves them untouched is refused here too.
  if (marker < kApp0 || marker > kApp15 || length < sizeof length) return TVK_BAD_STATE;
  // The length leaves out the marker, which is added here. With length 16 and offset 4, 2 + 16 - 4
  // = 14 bytes are left; with offset 18 none are, and the call fails.
  const int32_t rest = int32_t{sizeof marker} + length - offset;
  if (rest < 1) return TVK_BAD_ARGUMENT;
  seek(stream, position + offset);
  size = read(stream, buffer, std::min(rest, size));
  return TVK_OK;
}

}  // namespace

// Makes a setter and a getter from one line, which ties the C++ type to the EXIF type. The cast in
// getTag relies on this pairing being right.
#define TVK_EXIF_ACCESSORS(Name, Value, type)                                                          \
  tvk_Result tarvek_JpegEngine_setExifTag##Name(tarvek_JpegEngine* handle, uint32_t ifd, uint16_t tag, \
                                                const Value* values, int32_t count) {                  \
    return setTag(engineOf(handle), ifd, type, tag, values, count);                                    \
  }                                                                                                    \
  tvk_Result tarvek_JpegEngine_getExifTag##Name(tarvek_JpegEngine* handle, uint32_t ifd, uint16_t tag, \
                                                const Value** values, int32_t* count) {                \
    return getTag(engineOf(handle), ifd, type, tag, values, count);                                    \
  }

// Uint8 and Undefined share uint8_t but not the EXIF type, so neither getter reads the entries of
// the other.
TVK_EXIF_ACCESSORS(Uint8, uint8_t, TARVEK_EXIF_BYTE)
TVK_EXIF_ACCESSORS(Ascii, char, TARVEK_EXIF_ASCII)
TVK_EXIF_ACCESSORS(Uint16, uint16_t, TARVEK_EXIF_SHORT)
TVK_EXIF_ACCESSORS(Uint32, uint32_t, TARVEK_EXIF_LONG)
TVK_EXIF_ACCESSORS(Urational, tarvek_ExifUrational, TARVEK_EXIF_RATIONAL)
TVK_EXIF_ACCESSORS(Int8, int8_t, TARVEK_EXIF_SBYTE)
TVK_EXIF_ACCESSORS(Undefined, uint8_t, TARVEK_EXIF_UNDEFINED)
TVK_EXIF_ACCESSORS(Int16, int16_t, TARVEK_EXIF_SSHORT)
TVK_EXIF_ACCESSORS(Int32, int32_t, TARVEK_EXIF_SLONG)
TVK_EXIF_ACCESSORS(Rational, tarvek_ExifRational, TARVEK_EXIF_SRATIONAL)
TVK_EXIF_ACCESSORS(Float, float, TARVEK_EXIF_FLOAT)
TVK_EXIF_ACCESSORS(Double, double, TARVEK_EXIF_DOUBLE)

tvk_Result tarvek_JpegEngine_getExifTagCount(tarvek_JpegEngine* handle, uint32_t ifd, int32_t* count) {
  Engine* engine = engineOf(handle);
  if (!engine || !count || ifd >= TARVEK_EXIF_IFD_COUNT) return TVK_BAD_ARGUMENT;
  if (!canGetExif(*engine)) return TVK_BAD_STATE;
  *count = engine->exif[ifd].count;
  return TVK_OK;
}

// Fills no more than capacity elements and leaves the rest untouched. It does not tell how many it
// filled; getExifTagCount gives the full number.
tvk_Result tarvek_JpegEngine_getExifTagsInfo(tarvek_JpegEngine* handle, uint32_t ifd,
                                             tarvek_JpegEngine_ExifTagInfo* infos, int32_t capacity) {
  Engine* engine = engineOf(handle);
  if (!engine || !infos || capacity < 1 || ifd >= TARVEK_EXIF_IFD_COUNT) return TVK_BAD_ARGUMENT;
  if (!canGetExif(*engine)) return TVK_BAD_STATE;
  for (int32_t i = 0; i < std::min(capacity, engine->exif[ifd].count); ++i) {
    const tvk_vyn_ExifData& entry = engine->exif[ifd].entries[i];
    infos[i].tag = entry.tag;
    infos[i].type = entry.type;
    infos[i].count = entry.count;
    infos[i].size = entry.size;
  }
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setTiffEndian(tarvek_JpegEngine* handle, uint32_t order) {
  Engine* engine = engineOf(handle);
  // The order is unsigned, so this one comparison also refuses what was negative at the caller.
  if (!engine || order > TARVEK_EXIF_WRITE_LITTLE_ENDIAN) return TVK_BAD_ARGUMENT;
  if (!canSetExif(*engine)) return TVK_BAD_STATE;
  engine->job.exifByteOrder = order;
  return TVK_OK;
}

// Reports the byte order found in the source, not the one chosen with setTiffEndian, which is for
// writing.
tvk_Result tarvek_JpegEngine_getTiffEndian(tarvek_JpegEngine* handle, int32_t* order) {
  Engine* engine = engineOf(handle);
  if (!engine || !order) return TVK_BAD_ARGUMENT;
  if (!canGetExif(*engine)) return TVK_BAD_STATE;
  *order = engine->decoder.exifByteOrder;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setExifMakernote(tarvek_JpegEngine* handle) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  // One zero byte holds the tag's place, as setTag accepts no null. The job's flag tells this
  // entry from a note whose contents came through the Undefined setter, and it is set only if the
  // entry was accepted.
  const uint8_t placeholder = 0;
  const tvk_Result result =
      setTag(engine, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_UNDEFINED, TARVEK_EXIF_TAG_MAKER_NOTE, &placeholder, 1);
  if (result == TVK_OK) engine->job.hasMakerNote = true;
  return result;
}

tvk_Result tarvek_JpegEngine_setDcfThumbnail(tarvek_JpegEngine* handle) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  if (!canSetExif(*engine)) return TVK_BAD_STATE;
  return requestThumbnail(*engine, {});
}

tvk_Result tarvek_JpegEngine_setExifThumbnail(tarvek_JpegEngine* handle, int32_t width, int32_t height) {
  Engine* engine = engineOf(handle);
  // The product is formed in 64 bits: 65536 x 65536 would overflow 32 bits and could slip under
  // the limit. The check of the smaller side also catches zero and negative sizes.
  if (!engine || std::min(width, height) < kSmallestThumbnailSide || int64_t{width} * height > kMostThumbnailPixels)
    return TVK_BAD_ARGUMENT;
  if (!canSetExif(*engine)) return TVK_BAD_STATE;
  return requestThumbnail(*engine, {width, height});
}

// Keeps only the number. A later call replaces it, and 0 takes the request back.
tvk_Result tarvek_JpegEngine_setAppSegment(tarvek_JpegEngine* handle, int32_t count) {
  Engine* engine = engineOf(handle);
  if (!engine || count < 0) return TVK_BAD_ARGUMENT;
  if (!isBeforeStart(*engine) ||
      !isOneOf(*engine, {TARVEK_JPEG_ENCODE, TARVEK_JPEG_ENCODE_MAP, TARVEK_JPEG_ENCODE_EXIF}))
    return TVK_BAD_STATE;
  engine->job.appSegmentCount = count;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getAppSegmentInfo(tarvek_JpegEngine* handle,
                                               int32_t counts[TARVEK_JPEG_APP_MARKER_COUNT]) {
  Engine* engine = engineOf(handle);
  if (!engine || !counts) return TVK_BAD_ARGUMENT;
  if (!canGetSegments(*engine)) return TVK_BAD_STATE;
  // Copies a count for each APP marker, so the caller's array must have the full
  // TARVEK_JPEG_APP_MARKER_COUNT elements.
  std::copy_n(engine->decoder.appSegmentCounts, TARVEK_JPEG_APP_MARKER_COUNT, counts);
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getAppSegmentPartial(tarvek_JpegEngine* handle, uint32_t number, int32_t index,
                                                  void* buffer, int32_t* size, uint16_t offset) {
  Engine* engine = engineOf(handle);
  if (!engine || !buffer || !size || number >= TARVEK_JPEG_APP_MARKER_COUNT || index < 0) return TVK_BAD_ARGUMENT;
  if (!canGetSegments(*engine)) return TVK_BAD_STATE;
  for (const AppSegmentRecord& record : std::span(engine->decoder.appSegments, engine->decoder.appSegmentCount)) {
    // The index counts only segments with this number, since it is not touched when the numbers
    // differ. For number 1 and index 1 over records 1, 2, 1, the first lowers the index to 0, the
    // second is passed over and the third is taken.
    if (record.number != number || index-- > 0) continue;
    tvk_vyn_IStream& stream = *engine->input.stream;
    const int32_t position = tell(stream);
    const tvk_Result result = readSegment(stream, record.position, offset, buffer, *size);
    // Puts the stream back before the result is returned, on failure too, because decoding goes on
    // from the old position.
    seek(stream, position);
    return result;
  }
  return TVK_BAD_STATE;
}
