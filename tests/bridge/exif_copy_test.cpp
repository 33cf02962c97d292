/*
 * Follows EXIF tags from a camera's JPEG through the bridge and into a newly saved one. Most tests
 * build a camera file with jpegWithExif, extract its tags with readExifList into a flat list of
 * headers and payloads, and look at that list with recordsOf or replay it through encodeJpegFile
 * in savedTags, where exiftool gives an independent reading. The last test drives the file
 * callbacks directly, through the segments, the open and close results and the limited supply of
 * cells.
 */
#include "bridge/exif_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bridge/jpeg_jobs.h"
#include "bridge/memory_jpeg.h"
#include "support/shared_data.h"

namespace tvk::test {
namespace {

using Tags = EngineSetUp;
constexpr int32_t kWidth = 64, kHeight = 48;

// A small grey JPEG whose EXIF data has the tags given.
Bytes jpegWithExif(const Tags& tags) {
  // Three equal channels of 128 make the grey; the content doesn't matter, as only the tags are
  // examined.
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 128);
  const tarvek_ImageData image = {kWidth, kHeight, {pixels.data()}};
  return encodeInMemory(TARVEK_JPEG_ENCODE_EXIF, [&](tarvek_JpegEngine* engine) {
    tags(engine);
    tarvek_JpegEngine_setInputImage(engine, &image);
  });
}

void cameraTags(tarvek_JpegEngine* engine) {
  const uint8_t version[] = {2, 3, 0, 0};
  // Degrees, minutes and seconds as fractions: 51 + 30 / 60 + 12.34 / 3600 = 51.5034277..., the
  // value expected from exiftool later.
  const tarvek_ExifUrational latitude[] = {{51, 1}, {30, 1}, {1234, 100}};
  // The orientation and the width below differ from those of the saved picture (3 and 64), so a
  // value wrongly carried over can be told from the right one.
  const uint16_t orientation = 6, iso = 400;
  const uint32_t width = 4000;
  tarvek_JpegEngine_setExifTagAscii(engine, TARVEK_EXIF_IFD_PRIMARY, 271, "Tarvek", 7);
  tarvek_JpegEngine_setExifTagUint16(engine, TARVEK_EXIF_IFD_PRIMARY, 274, &orientation, 1);
  tarvek_JpegEngine_setExifTagUint8(engine, TARVEK_EXIF_IFD_GPS, 0, version, 4);
  tarvek_JpegEngine_setExifTagAscii(engine, TARVEK_EXIF_IFD_GPS, 1, "N", 2);
  tarvek_JpegEngine_setExifTagUrational(engine, TARVEK_EXIF_IFD_GPS, 2, latitude, 3);
  tarvek_JpegEngine_setExifTagUint16(engine, TARVEK_EXIF_IFD_EXIF, 34855, &iso, 1);
  tarvek_JpegEngine_setExifTagUint32(engine, TARVEK_EXIF_IFD_EXIF, 40962, &width, 1);
}

// The (IFD, tag) of every record, and whether the list ends with a zeroed header.
std::pair<std::set<std::pair<uint32_t, uint32_t>>, bool> recordsOf(const std::vector<uint8_t>& list) {
  std::set<std::pair<uint32_t, uint32_t>> records;
  size_t at = 0;
  // Declared outside the loop because the loop's step uses the size of the record just read, and
  // the check after the loop looks at the header that ended it.
  bridge::ExifRecordHeader header;
  for (;; at += sizeof header + header.size) {
    // Without this check a list that lacks its end would be read past the vector; such a list is
    // reported as not terminated.
    if (at + sizeof header > list.size()) return {records, false};
    // Payloads have no padding, so after a 7-byte text the next header is unaligned and has to be
    // copied out.
    std::memcpy(&header, list.data() + at, sizeof header);
    if (header.type == 0) break;
    records.insert({header.ifd, header.tag});
  }
  // Type 0 alone ends the walk, so the other fields of the last header are compared here as well.
  const bridge::ExifRecordHeader zero = {};
  return {records, std::memcmp(&header, &zero, sizeof zero) == 0};
}

// Encodes a picture with the list replayed, and asks exiftool about the file.
std::string savedTags(const std::vector<uint8_t>& list, const std::string& query) {
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 90);
  const tarvek_ImageDataEx image = {kWidth, kHeight, {pixels.data()}, {kWidth * 3}};
  // Tests run in parallel processes: one file each.
  const std::string path = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".jpg";
  int32_t size = 0;
  // The orientation 3 is given beside the list and is the one the saved file should show.
  const bridge::EncodeExtras extras = {nullptr, true, list.data(), 3};
  EXPECT_EQ(bridge::encodeJpegFile(image, "RGB888", path.c_str(), static_cast<int32_t>(path.size()), extras, &size),
            TVK_OK);
  EXPECT_GT(size, 0);
  // With -n exiftool prints plain numbers, and with -s3 bare values, one to a line, so the answer
  // can be compared as a single string.
  const CommandResult answer = runCommand("exiftool -n -s3 " + query + " " + quoted(std::filesystem::path(path)));
  EXPECT_TRUE(answer.succeeded);
  return std::string(answer.output.begin(), answer.output.end());
}

TEST(ExifCopy, KeepsGpsTagZeroAndLeavesOutTheFilesOwnTags) {
  const Bytes camera = jpegWithExif(cameraTags);
  std::vector<uint8_t> list(bridge::kExifListCapacity);
  ASSERT_EQ(
      bridge::readExifList(camera.data(), static_cast<int32_t>(camera.size()), list.data(), bridge::kExifListCapacity),
      TVK_OK);
  const auto [records, terminated] = recordsOf(list);
  EXPECT_TRUE(terminated);
  for (const std::pair<uint32_t, uint32_t>& kept :
       {std::pair<uint32_t, uint32_t>{0, 271}, {3, 0}, {3, 1}, {3, 2}, {1, 34855}, {1, 40962}})
    EXPECT_TRUE(records.count(kept)) << kept.first << ": " << kept.second;
  // The orientation and the pointers to the Exif, GPS and interoperability IFDs. A pointer is an
  // offset within the camera's file and would mean nothing in another one.
  for (const uint32_t own : {274u, 34665u, 34853u, 40965u}) EXPECT_FALSE(records.count({0, own})) << own;

  // The width comes out as the saved picture's 64 although the list holds the camera's 4000, and
  // the orientation as 3, not 6. The 160 belongs to the thumbnail's IFD.
  EXPECT_EQ(savedTags(list, "-Make -GPSVersionID -GPSLatitude -ISO -ExifImageWidth -Orientation -IFD1:ImageWidth"),
            "Tarvek\n2 3 0 0\n51.5034277777778\n400\n64\n3\n160\n");
}

// Texts as cameras write them, with and without their terminator, in the entry itself and beyond it.
TEST(ExifCopy, KeepsEveryCharacterOfATextWithoutItsTerminator) {
  // A TIFF entry holds up to four bytes itself: "HTC", "ABCD" and "N" fit, while the others lie
  // elsewhere in the file. "ABCD" fills the entry, leaving no zero after it to stop at.
  const struct {
    uint32_t ifd;
    uint16_t tag;
    const char* query;
    std::string text;  // as it lies in the file
  } texts[] = {
      {TARVEK_EXIF_IFD_PRIMARY, 271, "-Make", "HTC"},
      {TARVEK_EXIF_IFD_PRIMARY, 272, "-Model", "HTC_TyTN_II"},
      {TARVEK_EXIF_IFD_PRIMARY, 305, "-Software", "ABCD"},
      {TARVEK_EXIF_IFD_PRIMARY, 315, "-Artist", std::string("Tarvek") + '\0'},
      {TARVEK_EXIF_IFD_EXIF, 36867, "-DateTimeOriginal", "2014:11:19 10:20:30"},
      {TARVEK_EXIF_IFD_GPS, 1, "-GPSLatitudeRef", "N"},
  };
  // The count passed is the size of the string, so a terminator gets into the file only where the
  // text has one of its own.
  const Bytes camera = jpegWithExif([&](tarvek_JpegEngine* engine) {
    for (const auto& [ifd, tag, query, text] : texts)
      tarvek_JpegEngine_setExifTagAscii(engine, ifd, tag, text.data(), static_cast<int32_t>(text.size()));
  });
  std::vector<uint8_t> list(bridge::kExifListCapacity);
  ASSERT_EQ(
      bridge::readExifList(camera.data(), static_cast<int32_t>(camera.size()), list.data(), bridge::kExifListCapacity),
      TVK_OK);
  std::string query, expected;
  for (const auto& [ifd, tag, name, text] : texts) {
    query += std::string(name) + " ";
    // c_str() ends the text at its first zero, so the artist is expected as "Tarvek" without the
    // terminator.
    expected += text.c_str() + std::string("\n");
  }
  // The camera file itself, as exiftool reads it, and the file saved with its tags.
  const std::string cameraPath = testing::TempDir() + "unterminated-" + std::to_string(getpid()) + ".jpg";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // exiftool opens the file.
  std::ofstream(cameraPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(camera.data()), static_cast<std::streamsize>(camera.size()));
  const CommandResult read = runCommand("exiftool -n -s3 " + query + quoted(std::filesystem::path(cameraPath)));
  std::remove(cameraPath.c_str());
  // Checking the camera's file first separates a fault in writing the texts from one in copying
  // them.
  EXPECT_EQ(std::string(read.output.begin(), read.output.end()), expected);
  EXPECT_EQ(savedTags(list, query), expected);
}

TEST(ExifCopy, DropsWhatDoesNotFitAndSaysSo) {
  const Bytes camera = jpegWithExif(cameraTags);
  // Room for the end of the list and one record of a 7-byte text.
  constexpr uint32_t kCapacity = 2 * sizeof(bridge::ExifRecordHeader) + 7;
  // The record of tag 271 takes a header and 7 bytes, which leaves exactly one header for the end.
  // The result reports the loss, but the list must still be well formed.
  std::vector<uint8_t> list(kCapacity);
  EXPECT_EQ(bridge::readExifList(camera.data(), static_cast<int32_t>(camera.size()), list.data(), kCapacity),
            TVK_BAD_DATA);
  const auto [records, terminated] = recordsOf(list);
  EXPECT_TRUE(terminated);
  EXPECT_EQ(records, (std::set<std::pair<uint32_t, uint32_t>>{{0, 271}}));
}

TEST(ExifCopy, ATagTheEngineRefusesIsLeftOutAlone) {
  // The engine writes the Exif IFD's pointer itself.
  std::vector<uint8_t> list;
  // Builds records by hand, header and then payload, for a list that readExifList would not give.
  const auto append = [&](uint32_t ifd, uint32_t tag, uint32_t type, uint32_t count, const void* data, uint32_t size) {
    const bridge::ExifRecordHeader header = {ifd, tag, type, count, size};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    list.insert(list.end(), bytes, bytes + sizeof header);
    list.insert(list.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  };
  const uint32_t pointer = 100;
  // Shows first that the engine does refuse this tag; otherwise the replay below would prove
  // nothing.
  jpegWithExif([&](tarvek_JpegEngine* engine) {
    ASSERT_EQ(
        tarvek_JpegEngine_setExifTagUint32(engine, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_TAG_EXIF_POINTER, &pointer, 1),
        TVK_BAD_ARGUMENT);
  });
  // The refused record comes first, so finding the make in the saved file shows that the replay
  // went on after it.
  append(TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_TAG_EXIF_POINTER, TARVEK_EXIF_LONG, 1, &pointer, 4);
  append(TARVEK_EXIF_IFD_PRIMARY, 271, TARVEK_EXIF_ASCII, 7, "Tarvek", 7);
  // The bytes added by resize are zero and form the header that ends the list.
  list.resize(list.size() + sizeof(bridge::ExifRecordHeader));
  EXPECT_EQ(savedTags(list, "-Make"), "Tarvek\n");
}

TEST(ExifCopy, AJpegWithoutExifGivesAnEmptyList) {
  const Bytes plain = jpegWithExif([](tarvek_JpegEngine*) {});
  std::vector<uint8_t> list(bridge::kExifListCapacity);
  bridge::readExifList(plain.data(), static_cast<int32_t>(plain.size()), list.data(), bridge::kExifListCapacity);
  EXPECT_TRUE(recordsOf(list).first.empty());
  // A JPEG starts with 0xFF 0xD8, so these bytes are no JPEG at all, unlike the file without tags
  // above.
  const Bytes garbage(300, 0x55);
  EXPECT_EQ(bridge::readExifList(garbage.data(), 300, list.data(), bridge::kExifListCapacity), TVK_BAD_DATA);
}

TEST(FileCallbacks, HandOutTheSegmentsAndCloseWhatIsOpen) {
  // An APP9 marker, then the length 4, which counts its own two bytes and the two letters: 6 bytes
  // in all.
  const uint8_t first[] = {0xFF, 0xE9, 0, 4, 'a', 'b'};
  const uint8_t* data[] = {first};
  const int32_t lengths[] = {6};
  const bridge::AppSegments segments = {data, lengths, 1};
  bridge::FileJob job = {&segments, {}, {}};
  const tarvek_JpegEngine_Callback callbacks = bridge::fileCallbacks(job);
  uint8_t buffer[8] = {};
  // The size goes in as the room in the buffer and comes out as the bytes copied.
  int32_t size = 4;  // less than the segment
  EXPECT_EQ(callbacks.getAppSegment(callbacks.context, buffer, &size, 0), TVK_OK);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(buffer, first, 4), 0);
  size = 8;
  EXPECT_EQ(callbacks.getAppSegment(callbacks.context, buffer, &size, 1), TVK_BAD_ARGUMENT);
  bridge::FileJob plain = {};
  // A job without segments offers no callback for them.
  EXPECT_EQ(bridge::fileCallbacks(plain).getAppSegment, nullptr);

  void* context = callbacks.context;
  void* cell = callbacks.create(context);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(callbacks.close(context, cell), 0);  // nothing open
  // On Linux, writes to /dev/full fail for lack of space. Six bytes stay in the stream's buffer,
  // so the failure appears only when close flushes them, and close has to report it.
  EXPECT_EQ(callbacks.open(context, "/dev/full", "wb", cell, 0), 0);
  EXPECT_EQ(callbacks.write(context, first, 6, cell), 6);  // buffered
  EXPECT_LT(callbacks.close(context, cell), 0);            // the bytes never reach the disk
  // The same cell is used again here, so the failed close must have left it free for another open.
  EXPECT_LT(callbacks.open(context, "/no/such/folder/file", "rb", cell, 0), 0);
  EXPECT_EQ(callbacks.destroy(context, cell), 0);

  // The job's cells run out, and come back.
  void* cells[bridge::FileJob::kMostFiles];
  // This takes the full number of cells only because the one used above has been given back.
  for (void*& taken : cells) EXPECT_NE(taken = callbacks.create(context), nullptr);
  EXPECT_EQ(callbacks.create(context), nullptr);
  callbacks.destroy(context, cells[1]);
  // The cell just returned is the only free one, so it must be the one handed out.
  EXPECT_EQ(callbacks.create(context), cells[1]);
}

}  // namespace
}  // namespace tvk::test
