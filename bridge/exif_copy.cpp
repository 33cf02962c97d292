/*
 * Carries the tags of one JPEG over to another through a flat list of records. Reading starts a
 * decode job only to query its tags, copies them out IFD by IFD and closes the list before the job
 * ends. Replaying walks the list and passes each value to the setter of its type. Both directions
 * share the table of typed getters and setters and the same test for tags to leave out, so a
 * change to either affects both.
 */
#include "bridge/exif_copy.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "bridge/engine_job.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kIfdsCopied = TARVEK_EXIF_IFD_GPS + 1;  // the thumbnail's IFD stays behind
// Sizes the array in copyIfd. From an IFD with more tags, no more than this many are asked for,
// and that alone is not reported as an error.
constexpr int32_t kMostTagsPerIfd = 64;
constexpr uint32_t kHeaderSize = sizeof(ExifRecordHeader);
constexpr uint32_t kEndOfList = 0;

enum : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kOrientation = 274,
  kPixelXDimension = 40962,
  kPixelYDimension = 40963,
};

// Values of one TIFF type, through the engine's getter and setter of that type.
struct TypeAccess {
  // Bytes of one value; a record's size is this times its count.
  uint32_t unitSize;
  tvk_Result (*get)(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const void** values, int32_t* count);
  tvk_Result (*set)(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const void* values, int32_t count);
};

// The engine's functions are template arguments, so the lambdas capture nothing and convert to the
// plain function pointers of TypeAccess.
template <typename Value, auto getter, auto setter>
constexpr TypeAccess accessOf() {
  return {sizeof(Value),
          [](tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const void** values, int32_t* count) {
            // The address of an untyped pointer does not convert to that of a typed one, so the
            // getter fills a typed local first.
            const Value* typed = nullptr;
            const tvk_Result result = getter(engine, ifd, tag, &typed, count);
            *values = typed;
            return result;
          },
          [](tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const void* values, int32_t count) {
            return setter(engine, ifd, tag, static_cast<const Value*>(values), count);
          }};
}

// By TIFF type, from TARVEK_EXIF_BYTE.
constexpr std::array<TypeAccess, TARVEK_EXIF_DOUBLE> kTypes = {
    accessOf<uint8_t, tarvek_JpegEngine_getExifTagUint8, tarvek_JpegEngine_setExifTagUint8>(),
    accessOf<char, tarvek_JpegEngine_getExifTagAscii, tarvek_JpegEngine_setExifTagAscii>(),
    accessOf<uint16_t, tarvek_JpegEngine_getExifTagUint16, tarvek_JpegEngine_setExifTagUint16>(),
    accessOf<uint32_t, tarvek_JpegEngine_getExifTagUint32, tarvek_JpegEngine_setExifTagUint32>(),
    accessOf<tarvek_ExifUrational, tarvek_JpegEngine_getExifTagUrational, tarvek_JpegEngine_setExifTagUrational>(),
    accessOf<int8_t, tarvek_JpegEngine_getExifTagInt8, tarvek_JpegEngine_setExifTagInt8>(),
    accessOf<uint8_t, tarvek_JpegEngine_getExifTagUndefined, tarvek_JpegEngine_setExifTagUndefined>(),
    accessOf<int16_t, tarvek_JpegEngine_getExifTagInt16, tarvek_JpegEngine_setExifTagInt16>(),
    accessOf<int32_t, tarvek_JpegEngine_getExifTagInt32, tarvek_JpegEngine_setExifTagInt32>(),
    accessOf<tarvek_ExifRational, tarvek_JpegEngine_getExifTagRational, tarvek_JpegEngine_setExifTagRational>(),
    accessOf<float, tarvek_JpegEngine_getExifTagFloat, tarvek_JpegEngine_setExifTagFloat>(),
    accessOf<double, tarvek_JpegEngine_getExifTagDouble, tarvek_JpegEngine_setExifTagDouble>(),
};

// Tags of other types are skipped without an error. This also keeps type 0 out of the list, where
// it would be taken for the end.
constexpr bool isKnownType(uint32_t type) { return type >= TARVEK_EXIF_BYTE && type <= TARVEK_EXIF_DOUBLE; }
// Call only after isKnownType has accepted the type: the index is not checked, and
// TARVEK_EXIF_BYTE is entry 0.
const TypeAccess& accessFor(uint32_t type) { return kTypes[type - TARVEK_EXIF_BYTE]; }

// Tags of the primary IFD that the saved file has of its own.
constexpr bool isOwnTag(uint32_t ifd, uint32_t tag) {
  // The IFD is compared too, since a tag number has its meaning only within its IFD.
  return ifd == TARVEK_EXIF_IFD_PRIMARY &&
         (tag == kOrientation || tag == TARVEK_EXIF_TAG_EXIF_POINTER || tag == TARVEK_EXIF_TAG_GPS_POINTER ||
          tag == TARVEK_EXIF_TAG_INTEROPERABILITY_POINTER);
}

// The new picture's size in place of the camera's.
bool isSizeTag(uint32_t ifd, uint32_t tag, uint32_t width, uint32_t height, uint32_t& size) {
  const bool isWidth = (ifd == TARVEK_EXIF_IFD_PRIMARY && tag == kImageWidth) ||
                       (ifd == TARVEK_EXIF_IFD_EXIF && tag == kPixelXDimension);
  const bool isHeight = (ifd == TARVEK_EXIF_IFD_PRIMARY && tag == kImageLength) ||
                        (ifd == TARVEK_EXIF_IFD_EXIF && tag == kPixelYDimension);
  // Written even when the answer is false, so callers may use it only after true.
  size = isWidth ? width : height;
  return isWidth || isHeight;
}

// Appends the tags of one IFD while they fit. `room` excludes the end of the list.
tvk_Result copyIfd(tarvek_JpegEngine* engine, uint32_t ifd, uint8_t*& end, uint32_t& room) {
  int32_t count = 0;
  tvk_Result result = tarvek_JpegEngine_getExifTagCount(engine, ifd, &count);
  // An IFD without tags ends here with the result of the count call, which is a success or that
  // call's failure.
  if (count <= 0) return result;
  std::array<tarvek_JpegEngine_ExifTagInfo, kMostTagsPerIfd> infos;
  count = std::min(count, kMostTagsPerIfd);
  result |= tarvek_JpegEngine_getExifTagsInfo(engine, ifd, infos.data(), count);
  if (result) return result;
  for (int32_t index = 0; index < count; ++index) {
    const tarvek_JpegEngine_ExifTagInfo& info = infos[index];
    if (isOwnTag(ifd, info.tag) || !isKnownType(info.type)) continue;
    const TypeAccess& access = accessFor(info.type);
    const void* values = nullptr;
    int32_t valueCount = 0;
    // One unreadable tag does not stop the rest. Its code is OR-ed into the result, which may
    // therefore mix the bits of several failures.
    if (const tvk_Result got = access.get(engine, ifd, info.tag, &values, &valueCount)) {
      result |= got;
      continue;
    }
    // Multiplied in 64 bits so that a huge count cannot wrap and pass the check below: 0x20000001
    // values of 8 bytes are 0x100000008 bytes, which 32 bits would cut to 8. A negative count
    // takes no bytes.
    const uint64_t size = uint64_t{access.unitSize} * std::max(valueCount, 0);
    // Only this tag is dropped; a smaller one later may still fit. With 30 bytes of room, a
    // 20-byte header and 4 bytes of values fit and leave 6.
    if (size + kHeaderSize > room) {
      result |= TVK_BAD_DATA;
      continue;
    }
    const ExifRecordHeader header = {ifd, info.tag, info.type, static_cast<uint32_t>(valueCount),
                                     static_cast<uint32_t>(size)};
    std::memcpy(end, &header, kHeaderSize);
    // The pointer may be null when there are no values, and memcpy must not get a null pointer
    // even for zero bytes.
    if (size) std::memcpy(end + kHeaderSize, values, size);
    end += kHeaderSize + size;
    room -= kHeaderSize + size;
  }
  return result;
}

}  // namespace

tvk_Result readExifList(const uint8_t* jpeg, int32_t size, uint8_t* list, uint32_t capacity) {
  EngineJob job(nullptr);
  job.then([](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setFunction(engine, TARVEK_JPEG_DECODE_EXIF); })
      .then([](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setImageFormat(engine, "YUV420_SEMIPLANAR"); })
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setInputData(engine, jpeg, size); })
      .start();
  // The list is still untouched here, so one that came zeroed reads as empty.
  if (job.result()) return job.finish();

  uint8_t* end = list;
  // Holds back one header for the end of the list, so `capacity` must be at least that large. Of
  // 0x11000 bytes, 69612 are left for records.
  uint32_t room = capacity - kHeaderSize;
  tvk_Result result = TVK_OK;
  for (uint32_t ifd = 0; ifd < kIfdsCopied; ++ifd) result |= copyIfd(job.engine(), ifd, end, room);
  std::memset(end, 0, kHeaderSize);
  // The job ends only after the values are copied, as the getters need its engine. A failure in
  // copying takes precedence over one from finishing.
  const tvk_Result finished = job.finish();
  return result ? result : finished;
}

tvk_Result replayExifList(tarvek_JpegEngine* engine, const uint8_t* list, uint32_t width, uint32_t height) {
  ExifRecordHeader header;
  // Nothing but a header of type 0 stops this walk, so the list must have one.
  for (const uint8_t* at = list;; at += kHeaderSize + header.size) {
    std::memcpy(&header, at, kHeaderSize);
    if (header.type == kEndOfList) return TVK_OK;
    uint32_t size;
    tvk_Result result = TVK_OK;
    // Tested before the type, as the stored value is ignored: the new size goes out as one 32-bit
    // number whatever type the camera used. A size tag that the camera did not write is not added.
    if (isSizeTag(header.ifd, header.tag, width, height, size)) {
      result = tarvek_JpegEngine_setExifTagUint32(engine, header.ifd, header.tag, &size, 1);
    } else if (!isOwnTag(header.ifd, header.tag) && isKnownType(header.type)) {
      // The records are unaligned; the setters read typed values.
      void* values = std::malloc(header.size ? header.size : 1);
      // An empty value asks for one byte because malloc(0) may return null, so null here means
      // only that memory ran out.
      if (!values) return TVK_OUT_OF_MEMORY;
      std::memcpy(values, at + kHeaderSize, header.size);
      result = accessFor(header.type).set(engine, header.ifd, header.tag, values, header.count);
      std::free(values);
    }
    // A tag that the engine refuses, such as one that it writes itself, is left out of the saved file.
    if ((result & TVK_OUT_OF_MEMORY) == TVK_OUT_OF_MEMORY) return result;
  }
}

}  // namespace tvk::bridge
