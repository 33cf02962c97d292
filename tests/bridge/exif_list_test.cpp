// The EXIF-copy list at every capacity, against the tags that the engine itself reads from the camera's file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bridge/exif_copy.h"
#include "bridge/memory_jpeg.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr uint32_t kHeaderSize = sizeof(bridge::ExifRecordHeader);

// A camera's file: tags of every size in the four IFDs that are copied, the orientation, and a thumbnail, whose IFD
// the list leaves out.
std::vector<uint8_t> cameraFile() {
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 100);
  const tarvek_ImageData image = {kWidth, kHeight, {pixels.data()}};
  const uint8_t version[] = {2, 3, 0, 0};
  const uint16_t orientation = 8, iso = 200;
  const tarvek_ExifUrational exposure = {1, 250};
  const tarvek_ExifRational bias[] = {{-1, 3}, {2, 3}};
  const double altitude = 12.5;
  return encodeInMemory(TARVEK_JPEG_ENCODE_EXIF, [&](tarvek_JpegEngine* engine) {
    tarvek_JpegEngine_setExifTagAscii(engine, TARVEK_EXIF_IFD_PRIMARY, 271, "Tarvek", 7);
    tarvek_JpegEngine_setExifTagAscii(engine, TARVEK_EXIF_IFD_PRIMARY, 272, "Vistelo One", 12);
    tarvek_JpegEngine_setExifTagUint16(engine, TARVEK_EXIF_IFD_PRIMARY, 274, &orientation, 1);
    tarvek_JpegEngine_setExifTagUint16(engine, TARVEK_EXIF_IFD_EXIF, 34855, &iso, 1);
    tarvek_JpegEngine_setExifTagUrational(engine, TARVEK_EXIF_IFD_EXIF, 33434, &exposure, 1);
    tarvek_JpegEngine_setExifTagRational(engine, TARVEK_EXIF_IFD_EXIF, 37380, bias, 2);
    tarvek_JpegEngine_setExifTagAscii(engine, TARVEK_EXIF_IFD_INTEROPERABILITY, 1, "R98", 4);
    tarvek_JpegEngine_setExifTagUint8(engine, TARVEK_EXIF_IFD_GPS, 0, version, 4);
    tarvek_JpegEngine_setExifTagDouble(engine, TARVEK_EXIF_IFD_GPS, 6, &altitude, 1);
    tarvek_JpegEngine_setDcfThumbnail(engine);
    tarvek_JpegEngine_setInputImage(engine, &image);
  });
}

// Bytes of one value, by TIFF type.
constexpr std::array<uint32_t, 13> kUnitSizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// The records that the list is to hold, in its order, from what the engine reads of every IFD.
std::vector<bridge::ExifRecordHeader> wantedRecords(const std::vector<uint8_t>& file, int32_t& thumbnailTags) {
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE_EXIF);
  tarvek_JpegEngine_setImageFormat(&engine, "YUV420_SEMIPLANAR");
  tarvek_JpegEngine_setInputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  EXPECT_EQ(tarvek_JpegEngine_start(&engine), TVK_OK);
  std::vector<bridge::ExifRecordHeader> wanted;
  for (uint32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
    int32_t count = 0;
    tarvek_JpegEngine_getExifTagCount(&engine, ifd, &count);
    std::vector<tarvek_JpegEngine_ExifTagInfo> infos(std::max(count, 0));
    if (count > 0) tarvek_JpegEngine_getExifTagsInfo(&engine, ifd, infos.data(), count);
    if (ifd == TARVEK_EXIF_IFD_THUMBNAIL) {
      thumbnailTags = count;
      continue;
    }
    for (const tarvek_JpegEngine_ExifTagInfo& info : infos) {
      const bool own = ifd == TARVEK_EXIF_IFD_PRIMARY &&
                       (info.tag == 274 || info.tag == 34665 || info.tag == 34853 || info.tag == 40965);
      if (own || info.type < TARVEK_EXIF_BYTE || info.type > TARVEK_EXIF_DOUBLE) continue;
      wanted.push_back({ifd, info.tag, info.type, info.count, info.count * kUnitSizes[info.type]});
    }
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return wanted;
}

using Fields = std::array<uint32_t, 5>;
Fields fieldsOf(const bridge::ExifRecordHeader& header) {
  return {header.ifd, header.tag, header.type, header.count, header.size};
}

// At each capacity the list keeps, in order, every record that fits in what the records before it left, with room
// for the zero header that ends it, and never writes a byte past its end.
TEST(ExifList, EveryCapacityKeepsWhatFitsAndNoMore) {
  constexpr uint8_t kGuard = 0xEE;
  constexpr size_t kGuardBytes = 64;
  const std::vector<uint8_t> file = cameraFile();
  int32_t thumbnailTags = 0;
  const std::vector<bridge::ExifRecordHeader> wanted = wantedRecords(file, thumbnailTags);
  ASSERT_GT(thumbnailTags, 0) << "the file has no thumbnail to leave out";
  uint32_t whole = kHeaderSize;
  for (const bridge::ExifRecordHeader& record : wanted) whole += kHeaderSize + record.size;

  for (uint32_t capacity = kHeaderSize; capacity <= whole + kHeaderSize; ++capacity) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    std::vector<uint8_t> list(capacity + kGuardBytes, kGuard);
    std::fill_n(list.begin(), capacity, 0);
    const tvk_Result result =
        bridge::readExifList(file.data(), static_cast<int32_t>(file.size()), list.data(), capacity);

    std::vector<Fields> kept;
    uint32_t room = capacity - kHeaderSize;
    for (const bridge::ExifRecordHeader& record : wanted) {
      if (kHeaderSize + record.size > room) continue;
      kept.push_back(fieldsOf(record));
      room -= kHeaderSize + record.size;
    }
    EXPECT_EQ(result, kept.size() == wanted.size() ? TVK_OK : TVK_BAD_DATA);
    std::vector<Fields> found;
    for (size_t at = 0;;) {
      ASSERT_LE(at + kHeaderSize, capacity) << "the list runs past its end";
      bridge::ExifRecordHeader header;
      std::memcpy(&header, list.data() + at, kHeaderSize);
      if (header.type == 0) break;
      found.push_back(fieldsOf(header));
      at += kHeaderSize + header.size;
    }
    EXPECT_TRUE(found == kept);
    for (size_t at = capacity; at < list.size(); ++at) ASSERT_EQ(list[at], kGuard) << "byte " << at - capacity;
  }
}

}  // namespace
}  // namespace tvk::test
