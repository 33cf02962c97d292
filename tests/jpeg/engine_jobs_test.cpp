// The jobs that write files, judged by djpeg, jpegtran and exiftool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "jpeg/codec/block.h"
#include "jpeg/support/conversions.h"
#include "support/random.h"
#include "support/shared_data.h"
#include "tarvek/jpeg_engine.h"

// The linker sends this program's calls of malloc here. Counting down to zero makes one of them fail.
static int64_t mallocCountdown = 0;
extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) { return --mallocCountdown == 0 ? nullptr : __real_malloc(size); }

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 101, kHeight = 75;

Bytes colourWaves() {
  Bytes pixels;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      for (const double value : {std::sin(x / 17.0), std::cos(y / 13.0), (x + y) / 90.0 - 1})
        pixels.push_back(128 + 100 * value);
    }
  }
  return pixels;
}

// Runs a command in which "$f" is the file.
Bytes judge(const Bytes& file, const std::string& command) {
  const auto path = std::filesystem::temp_directory_path() / ("vistelo-job-" + std::to_string(getpid()) + ".jpg");
  writeFile(path, file);
  const CommandResult result = runCommand("f=" + quoted(path) + "; " + command);
  std::filesystem::remove(path);
  EXPECT_TRUE(result.succeeded) << command;
  return result.output;
}

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Over the last `count` bytes, which leaves out a picture file's header.
double psnr(const Bytes& a, const Bytes& b, size_t count = kWidth * kHeight * 3) {
  if (std::min(a.size(), b.size()) < count) return 0;
  double sum = 1e-9;
  for (size_t i = 1; i <= count; ++i) sum += std::pow(a[a.size() - i] - b[b.size() - i], 2);
  return 10 * std::log10(255.0 * 255 * count / sum);
}

// The quantisation tables of a file in natural order, as cjpeg reads them.
std::string quantiserTables(const Bytes& file) {
  std::string tables;
  for (size_t at = 2; at + 4 <= file.size() && file[at + 1] != 0xDA; at += 2 + file[at + 2] * 256 + file[at + 3]) {
    const size_t end = at + 2 + file[at + 2] * 256 + file[at + 3];
    for (size_t table = at + 4; file[at + 1] == 0xDB && table + 65 <= std::min(end, file.size()); table += 65) {
      std::array<int32_t, jpeg::kBlockSize> natural;
      for (int32_t k = 0; k < jpeg::kBlockSize; ++k) natural[jpeg::kNaturalOrder[k]] = file[table + 1 + k];
      for (int32_t i = 0; i < jpeg::kBlockSize; ++i) tables += std::to_string(natural[i]) + (i % 8 == 7 ? "\n" : " ");
    }
  }
  return tables;
}

class JpegJobs : public testing::Test {
 protected:
  JpegJobs() { tarvek_JpegEngine_initialize(&engine_, nullptr, 0, nullptr); }
  ~JpegJobs() override { tarvek_JpegEngine_finalize(&engine_); }

  tvk_Result run() {
    tvk_Result result = tarvek_JpegEngine_start(&engine_);
    if (result != TVK_OK) return result;
    do result = tarvek_JpegEngine_process(&engine_, nullptr);
    while (result == TVK_IN_PROGRESS);
    return result;
  }

  Bytes finish() {
    Bytes file(1 << 17);
    int32_t size = 0;
    tarvek_JpegEngine_setOutputData(&engine_, file.data(), file.size());
    EXPECT_EQ(run(), TVK_OK);
    tarvek_JpegEngine_getOutputSize(&engine_, &size);
    EXPECT_EQ(tarvek_JpegEngine_stop(&engine_), TVK_OK);
    file.resize(size);
    return file;
  }

  void prepareEncode(uint32_t function, tarvek_JpegEngine_EncodeParam param = {16, 16, 3, 242, 0}) {
    const tarvek_ImageData image = {kWidth, kHeight, {pixels_.data()}};
    tarvek_JpegEngine_setFunction(&engine_, function);
    tarvek_JpegEngine_setImageFormat(&engine_, "RGB888");
    tarvek_JpegEngine_setEncodeParam(&engine_, &param);
    tarvek_JpegEngine_setInputImage(&engine_, &image);
  }

  void prepareSource(uint32_t function, const Bytes& file, int32_t rotation = 0) {
    const tarvek_JpegEngine_DecodeParam param = {TARVEK_JPEG_SCALE_FILL, rotation};
    tarvek_JpegEngine_setFunction(&engine_, function);
    tarvek_JpegEngine_setDecodeParam(&engine_, &param);
    tarvek_JpegEngine_setInputData(&engine_, file.data(), file.size());
  }

  // The file and the map of a job that writes both.
  std::pair<Bytes, Bytes> finishWithMap() {
    Bytes file(1 << 17), map(1 << 12);
    int32_t size = 0, mapSize = 0;
    tarvek_JpegEngine_setOutputData(&engine_, file.data(), file.size());
    tarvek_JpegEngine_setOutputMapData(&engine_, map.data(), map.size());
    EXPECT_EQ(run(), TVK_OK);
    tarvek_JpegEngine_getOutputSize(&engine_, &size);
    tarvek_JpegEngine_getOutputMapSize(&engine_, &mapSize);
    EXPECT_EQ(tarvek_JpegEngine_stop(&engine_), TVK_OK);
    file.resize(size);
    map.resize(mapSize);
    return {file, map};
  }

  // Starts a decode of `file` into decoded_, a picture of the usual size.
  tvk_Result startDecode(const Bytes& file, uint32_t function = TARVEK_JPEG_DECODE_EXIF, const Bytes& map = {}) {
    decoded_.assign(pixels_.size(), 0);
    const tarvek_ImageData image = {kWidth, kHeight, {decoded_.data()}};
    prepareSource(function, file);
    if (!map.empty()) tarvek_JpegEngine_setInputMapData(&engine_, map.data(), map.size());
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    return tarvek_JpegEngine_start(&engine_);
  }

  // The same to the end, without the stop.
  tvk_Result decode(const Bytes& file, uint32_t function = TARVEK_JPEG_DECODE_EXIF, const Bytes& map = {}) {
    tvk_Result result = startDecode(file, function, map);
    if (result == TVK_OK) {
      do result = tarvek_JpegEngine_process(&engine_, nullptr);
      while (result == TVK_IN_PROGRESS);
    }
    return result;
  }

  tarvek_JpegEngine engine_ = nullptr;
  Bytes pixels_ = colourWaves();
  Bytes decoded_;
};

// The working memory that a job is said to need: a codec's part, 256 KiB, or 620 KiB with EXIF; 44 rows of the source
// in the format's bytes (RGB565 and the three-byte formats 3, four-byte 4, YUV 2) for a decode; the two parts and 16
// output rows for a re-encode, and 12 bytes a pixel more for a transcode; 28 bytes for each 16 blocks of the output
// and 80 more for a map.
TEST(JpegEngine, TheBufferSizeOfEachKindOfJob) {
  constexpr uint32_t kPlain = 262144, kExif = 634880;
  const struct {
    const char* format;
    int32_t width, height, outputWidth, outputHeight;
    uint32_t function;
    uint32_t expected;
  } cases[] = {
      {"RGB888", 640, 480, 640, 480, TARVEK_JPEG_DECODE, 640 * 44 * 3 + kPlain},
      {"RGB565", 100, 9, 1, 1, TARVEK_JPEG_DECODE_MAP, 100 * 44 * 3 + kPlain + 80},
      {"ARGB8888", 33, 7, 640, 480, TARVEK_JPEG_DECODE_EXIF, 33 * 44 * 4 + kExif},
      {"YUV420_SEMIPLANAR", 100, 50, 800, 600, TARVEK_JPEG_DECODE_EXIF_MAP, 100 * 44 * 2 + kExif + 7500 / 16 * 28 + 80},
      {"RGB888", 4000, 3000, 64, 64, TARVEK_JPEG_ENCODE, kPlain},
      {"YUV422_UYVY", 1, 1, 640, 480, TARVEK_JPEG_ENCODE_MAP, kPlain + 4800 / 16 * 28 + 80},
      {"RGB888", 1, 1, 1, 1, TARVEK_JPEG_ENCODE_EXIF, kExif},
      {"RGB565", 200, 100, 120, 80, TARVEK_JPEG_REENCODE, 200 * 44 * 3 + 2 * kPlain + 16 * 120 * 3},
      {"YUV444_YUV", 64, 32, 64, 32, TARVEK_JPEG_REENCODE_MAP,
       64 * 44 * 3 + 2 * kPlain + 16 * 64 * 3 + 32 / 16 * 28 + 80},
      {"RGB888", 64, 32, 64, 32, TARVEK_JPEG_TRANSCODE, 64 * 44 * 3 + 2 * kPlain + 16 * 64 * 3 + 12 * 64 * 32},
      {"UINT8", 64, 32, 64, 32, TARVEK_JPEG_DECODE, UINT32_MAX},
      {"NO SUCH FORMAT", 64, 32, 64, 32, TARVEK_JPEG_ENCODE, UINT32_MAX},
  };
  for (const auto& [format, width, height, outputWidth, outputHeight, function, expected] : cases) {
    EXPECT_EQ(tarvek_JpegEngine_getBufferSize(format, width, height, outputWidth, outputHeight, function), expected)
        << format << ", function " << function;
  }
}

TEST_F(JpegJobs, EncodeEveryMcuShapeAndDecodeItAgain) {
  for (const tvk_Point mcu : {tvk_Point{8, 8}, {16, 8}, {8, 16}, {16, 16}}) {
    prepareEncode(TARVEK_JPEG_ENCODE, {mcu.x, mcu.y, 3, 242, 0});
    tarvek_JpegEngine_setDivisionNum(&engine_, 3);
    const Bytes file = finish();
    EXPECT_GT(psnr(judge(file, "djpeg $f"), pixels_), 36);
    EXPECT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "");

    Bytes decoded(pixels_.size());
    const tarvek_ImageData image = {kWidth, kHeight, {decoded.data()}};
    prepareSource(TARVEK_JPEG_DECODE, file);
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    EXPECT_EQ(run() | tarvek_JpegEngine_stop(&engine_), TVK_OK);
    EXPECT_GT(psnr(decoded, judge(file, "djpeg -nosmooth $f")), 44);
  }
}

// A grey picture, so that both encoders are given the same luma, at 4:4:4 and 4:2:0. (An MCU row of 16 that the
// picture ends in the middle of has blocks wholly outside it, which keep stale samples and cost bits.)
TEST_F(JpegJobs, EncodesAsWellAsCjpegWithTheSameTables) {
  constexpr int32_t kSide = 128;
  Random random;
  const std::string header = "P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
  Bytes ppm(header.begin(), header.end()), luma;
  for (int32_t at = 0; at < kSide * kSide; ++at) {
    const int32_t x = at % kSide, y = at / kSide;
    luma.push_back(128 + 80 * std::sin(x / 9.0 + std::cos(y / 15.0)) + random.integer(-12, 12));
    ppm.insert(ppm.end(), 3, luma.back());
  }
  pixels_.assign(ppm.end() - 3 * kSide * kSide, ppm.end());
  for (const auto& [mcu, sampling] : {std::pair{8, "1x1"}, std::pair{16, "2x2"}}) {
    const tarvek_ImageData image = {kSide, kSide, {pixels_.data()}};
    prepareEncode(TARVEK_JPEG_ENCODE, {mcu, mcu, 3, 242, 0});
    tarvek_JpegEngine_setInputImage(&engine_, &image);
    const Bytes ours = finish();
    const Bytes theirs = judge(ppm, std::string("cjpeg -quality 50 -qtables /dev/fd/3 -qslots 0,1 -dct int -sample ") +
                                        sampling + " $f 3<<END\n" + quantiserTables(ours) + "END");
    ASSERT_EQ(quantiserTables(ours), quantiserTables(theirs));
    const auto psnrOf = [&](const Bytes& file) { return psnr(judge(file, "djpeg -grayscale $f"), luma, luma.size()); };
    EXPECT_GT(psnrOf(ours), psnrOf(theirs) - 0.2) << sampling;
    EXPECT_LT(ours.size(), theirs.size() * 1.01) << sampling;
  }
}

TEST_F(JpegJobs, EveryInputFormatGivesThePicture) {
  using Conversion = tvk_Result (*)(tvk_vyn_Image*, const tvk_vyn_Image*);
  const auto uyvy = [](tvk_vyn_Image* to, const tvk_vyn_Image* from) {
    return tvk_vyn_ImageRgb888_toYuv422Interleaved(to, from, nullptr);
  };
  const auto bgr = [](tvk_vyn_Image* to, const tvk_vyn_Image* from) {
    for (int32_t at = 0; at < 3 * from->width * from->height; ++at)
      to->planes[0].data[at] = from->planes[0].data[at / 3 * 3 + 2 - at % 3];
    return TVK_OK;
  };
  const struct {
    const char* format;
    Conversion convert;
  } cases[] = {
      {"RGB565", tvk_vyn_ImageRgb888_toRgb565},
      {"BGR888", bgr},
      {"ARGB8888", tvk_vyn_ImageRgb888_toUint8888},
      {"RGBA8888", tvk_vyn_ImageRgb888_toUint8888},
      {"YUV422_UYVY", uyvy},
      {"YUV422_PLANAR", tvk_vyn_ImageRgb888_toYuv422Planar},
      {"YUV422_SEMIPLANAR", tvk_vyn_ImageRgb888_toYuv422Semiplanar},
      {"YVU422_SEMIPLANAR", tvk_vyn_ImageRgb888_toYvu422Semiplanar},
      {"YUV420_PLANAR", tvk_vyn_ImageRgb888_toYuv420Planar},
      {"YUV420_SEMIPLANAR", tvk_vyn_ImageRgb888_toYuv420Semiplanar},
      {"YVU420_SEMIPLANAR", tvk_vyn_ImageRgb888_toYvu420Semiplanar},
      {"YUV444_YUV", tvk_vyn_ImageRgb888_toYuv444Interleaved},
  };
  jpeg::OwnedImage rgb(nullptr);
  tvk_vyn_Image_init(&rgb, kWidth, kHeight, pixels_.data(), kRgb888);
  for (const auto& [format, convert] : cases) {
    jpeg::OwnedImage input(nullptr);
    tvk_vyn_Image_init(&input, kWidth, kHeight, nullptr, tvk_vyn_IF_getImageFormat(format));
    ASSERT_EQ(convert(&input, &rgb), TVK_OK) << format;
    tarvek_ImageData image = {};
    tvk_vyn_IF_initImageData(&image, &input);
    prepareEncode(TARVEK_JPEG_ENCODE, {16, 16, 3, 242, 0});
    tarvek_JpegEngine_setImageFormat(&engine_, format);
    tarvek_JpegEngine_setInputImage(&engine_, &image);
    EXPECT_GT(psnr(judge(finish(), "djpeg $f"), pixels_), 40) << format;
  }
}

TEST_F(JpegJobs, GreyIgnoresTheMcuShape) {
  prepareEncode(TARVEK_JPEG_ENCODE, {16, 16, 1, 242, 0});
  const Bytes grey = judge(finish(), "djpeg $f");
  prepareEncode(TARVEK_JPEG_ENCODE);
  EXPECT_EQ(grey, judge(finish(), "djpeg -grayscale $f"));
}

TEST_F(JpegJobs, SemiplanarInputGivesThePictureAndItsThumbnail) {
  jpeg::OwnedImage rgb(nullptr), yuv(nullptr);
  tvk_vyn_Image_init(&rgb, kWidth, kHeight, pixels_.data(), kRgb888);
  tvk_vyn_Image_init(&yuv, kWidth, kHeight, nullptr, kYvu420Semiplanar);
  tvk_vyn_ImageRgb888_toYvu420Semiplanar(&yuv, &rgb);
  tarvek_ImageData image = {};
  tvk_vyn_IF_initImageData(&image, &yuv);
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
  tarvek_JpegEngine_setImageFormat(&engine_, "YVU420_SEMIPLANAR");
  tarvek_JpegEngine_setInputImage(&engine_, &image);
  tarvek_JpegEngine_setExifThumbnail(&engine_, 51, 51);
  const Bytes file = finish();
  EXPECT_GT(psnr(judge(file, "djpeg $f"), pixels_), 34);
  EXPECT_GT(
      psnr(judge(file, "exiftool -b -ThumbnailImage $f | djpeg"), judge(file, "djpeg -scale 1/2 $f"), 51 * 38 * 3), 26);
}

TEST_F(JpegJobs, ExifSurvivesBothByteOrdersAndATranscode) {
  for (const uint32_t order : {TARVEK_EXIF_WRITE_BIG_ENDIAN, TARVEK_EXIF_WRITE_LITTLE_ENDIAN}) {
    const uint16_t iso = 400;
    const tarvek_ExifUrational altitude = {25, 2};
    prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
    tarvek_JpegEngine_setTiffEndian(&engine_, order);
    tarvek_JpegEngine_setExifTagAscii(&engine_, TARVEK_EXIF_IFD_PRIMARY, 271, "Tarvek", 7);
    tarvek_JpegEngine_setExifTagAscii(&engine_, TARVEK_EXIF_IFD_INTEROPERABILITY, 1, "R98", 4);
    tarvek_JpegEngine_setExifTagUint16(&engine_, TARVEK_EXIF_IFD_EXIF, 34855, &iso, 1);
    tarvek_JpegEngine_setExifTagUrational(&engine_, TARVEK_EXIF_IFD_GPS, 6, &altitude, 1);
    tarvek_JpegEngine_setDcfThumbnail(&engine_);
    const Bytes file = finish();
    const std::string query = "exiftool -n -s3 -Make -InteropIndex -ISO -GPS:GPSAltitude -IFD1:ImageWidth -Warning $f";
    EXPECT_EQ(text(judge(file, query)), "Tarvek\nR98\n400\n12.5\n160\n");
    prepareSource(TARVEK_JPEG_TRANSCODE, file);
    EXPECT_EQ(text(judge(finish(), query)), "Tarvek\nR98\n400\n12.5\n");
  }
}

// Application segments come from the host only in the encodes that take setAppSegment: a re-encode and a transcode
// refuse it and ask the host for none, even after an encode that asked for some.
TEST_F(JpegJobs, OnlyEncodesAskTheHostForApplicationSegments) {
  int32_t asked = 0;
  tarvek_JpegEngine_Callback host = {};
  host.context = &asked;
  host.getAppSegment = [](void* context, void* buffer, int32_t* size, int32_t index) {
    ++*static_cast<int32_t*>(context);
    const uint8_t segment[] = {0xFF, 0xE9, 0, 5, 'K', 'Z', uint8_t('0' + index)};
    *size = sizeof segment;
    std::memcpy(buffer, segment, sizeof segment);
    return 0;
  };
  tarvek_JpegEngine_finalize(&engine_);
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
  prepareEncode(TARVEK_JPEG_ENCODE);
  ASSERT_EQ(tarvek_JpegEngine_setAppSegment(&engine_, 2), TVK_OK);
  const Bytes source = finish();
  EXPECT_EQ(asked, 2);
  for (const uint32_t function : {TARVEK_JPEG_TRANSCODE, TARVEK_JPEG_REENCODE}) {
    SCOPED_TRACE(function);
    asked = 0;
    prepareSource(function, source);
    EXPECT_EQ(tarvek_JpegEngine_setAppSegment(&engine_, 1), TVK_BAD_STATE);
    EXPECT_EQ(text(judge(finish(), "djpeg $f 2>&1 >/dev/null")), "");
    EXPECT_EQ(asked, 0);
  }
}

// An IFD holds 64 entries: the one after them is refused, and exiftool reads all that were taken, in the order they
// were set.
TEST_F(JpegJobs, AnIfdTakesSixtyFourEntries) {
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
  for (uint16_t entry = 0; entry < 64; ++entry) {
    const uint16_t value = 7 * entry;
    ASSERT_EQ(tarvek_JpegEngine_setExifTagUint16(&engine_, TARVEK_EXIF_IFD_GPS, 1000 + entry, &value, 1), TVK_OK)
        << entry;
  }
  const uint16_t value = 1;
  EXPECT_EQ(tarvek_JpegEngine_setExifTagUint16(&engine_, TARVEK_EXIF_IFD_GPS, 2000, &value, 1), TVK_BAD_ARGUMENT);
  const std::string values = text(judge(finish(), "exiftool -u -s3 -GPS:all $f"));
  EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 64);
  EXPECT_TRUE(values.starts_with("0\n7\n14\n")) << values.substr(0, 40);
}

TEST_F(JpegJobs, TranscodeAndReencodeTurnThePicture) {
  prepareEncode(TARVEK_JPEG_ENCODE, {16, 8, 3, 242, 0});
  const Bytes source = finish();
  for (int32_t turns = 1; turns < 4; ++turns) {
    prepareSource(TARVEK_JPEG_TRANSCODE, source, turns);
    const std::string turn = " | jpegtran -rotate " + std::to_string(90 * turns) + " | djpeg";
    EXPECT_EQ(judge(finish(), "djpeg $f"), judge(source, "jpegtran -crop 96x72+0+0 $f" + turn));

    prepareSource(TARVEK_JPEG_REENCODE, source, 4 - turns);
    tarvek_JpegEngine_setReencodeOutputSize(&engine_, turns % 2 ? 72 : 96, turns % 2 ? 96 : 72);
    const tarvek_Rect whole = {0, 0, 96, 72};
    tarvek_JpegEngine_setTargetRect(&engine_, &whole);
    EXPECT_GT(psnr(judge(finish(), "djpeg $f"), judge(source, "jpegtran -crop 96x72+0+0 $f" + turn), 96 * 72 * 3), 33);
  }
}

constexpr int32_t kMcuSide = 16;  // of the 4:2:0 files that the progress test makes
constexpr int32_t kNoiseWidth = 512, kNoiseHeight = 384;
constexpr int32_t kNoiseMcuRows = kNoiseHeight / kMcuSide, kNoiseMcuColumns = kNoiseWidth / kMcuSide;
constexpr int32_t kNoiseMcus = kNoiseMcuColumns * kNoiseMcuRows;
// A DCF thumbnail is 160 x 120, and its last MCU row is partial.
constexpr int32_t kThumbnailMcus = (160 / kMcuSide) * ((120 + kMcuSide - 1) / kMcuSide);
constexpr int32_t kReencodeWidth = 480, kReencodeHeight = 160;

// Where the entropy-coded data of a file's first scan begins.
int64_t scanDataStart(const Bytes& file) {
  constexpr uint8_t kStartOfScan = 0xDA;
  constexpr size_t kMarkerBytes = 2, kLengthBytes = 2;
  size_t at = kMarkerBytes;  // past the start of image
  while (at + kMarkerBytes + kLengthBytes <= file.size()) {
    const size_t end = at + kMarkerBytes + (file[at + 2] << 8 | file[at + 3]);
    if (file[at + 1] == kStartOfScan) return static_cast<int64_t>(end);
    at = end;
  }
  return 0;
}

// A division cuts a job of `units` into steps of a whole number of units, as even as they can be.
constexpr int32_t unitsPerStep(int32_t units, int32_t division) {
  const int32_t steps = std::min(division + 1, units);
  return (units + steps - 1) / steps;
}
constexpr int32_t callsFor(int32_t units, int32_t division) {
  return (units + unitsPerStep(units, division) - 1) / unitsPerStep(units, division);
}

constexpr uint8_t kUntouched = 0xA5;  // what the output holds before a job writes it
constexpr int32_t kDone = TARVEK_JPEG_PROGRESS_DONE;
// A transcode prepares up to kPrepared, reads up to kReadingEnds and writes up to kWritingEnds.
constexpr int32_t kPrepared = 1024, kReadingEnds = kPrepared + 15360, kWritingEnds = kReadingEnds + 15360;
// An encoder holds up to this many bytes back before they reach the output.
constexpr int64_t kEncoderHoldsBack = 4352;

// One call to prepare and one to end, beside those that read MCU rows and those that write MCUs.
constexpr int32_t transcodeCalls(int32_t division) {
  return 2 + callsFor(kNoiseMcuRows, division) + callsFor(kNoiseMcus, division);
}

// What a job's work is measured by.
enum Work { kRowsDecoded, kBytesWritten, kBytesInSecondHalf, kUnmeasured };

// The work done so far: the rows of a decode that no longer hold kUntouched, the bytes that an encode has written.
int64_t workDoneIn(const Bytes& output, Work work, int32_t rowBytes) {
  const auto written = [](uint8_t byte) { return byte != kUntouched; };
  if (work != kRowsDecoded) return output.rend() - std::find_if(output.rbegin(), output.rend(), written);
  int64_t rows = 0;
  for (auto row = output.begin(); row < output.end(); row += rowBytes)
    rows += std::any_of(row, row + rowBytes, written);
  return rows;
}

struct ProgressStep {
  int32_t reported;
  int64_t workDone;  // after the call
};

// Each call's progress rises, stays below kDone and keeps up with `total`, the work of the whole job, of which
// `headers` come before any MCU.
void expectProgressFollowsWork(const std::vector<ProgressStep>& steps, Work work, int64_t headers, int64_t total,
                               int32_t division) {
  constexpr int32_t kSlack = kDone / 32;
  // What an encoder has done lies between what it has written and that with what it holds back.
  const int64_t heldBack = work == kRowsDecoded ? 0 : kEncoderHoldsBack;
  const auto share = [&](int64_t amount) { return static_cast<int32_t>(std::min(amount, total) * kDone / total); };
  const auto inSecondHalf = [](int32_t part) { return kReadingEnds + part * (kWritingEnds - kReadingEnds) / kDone; };
  int32_t previous = 0;
  for (int32_t call = 0; call < std::ssize(steps); ++call) {
    const auto [reported, workDone] = steps[call];
    EXPECT_GT(reported, previous);
    EXPECT_LT(reported, kDone);
    previous = reported;
    const int32_t least = share(workDone - headers), most = share(workDone - headers + heldBack);
    if (work == kRowsDecoded || work == kBytesWritten) {
      EXPECT_GE(reported, least - kSlack) << workDone;
      EXPECT_LE(reported, most + kSlack) << workDone;
    } else if (work == kBytesInSecondHalf && workDone == 0) {
      // After the call that prepares, each reads its step of MCU rows.
      const int32_t rowsRead = std::min(call * unitsPerStep(kNoiseMcuRows, division), kNoiseMcuRows);
      EXPECT_NEAR(reported, kPrepared + rowsRead * (kReadingEnds - kPrepared) / kNoiseMcuRows, 1) << call;
    } else if (work == kBytesInSecondHalf) {
      EXPECT_GE(reported, inSecondHalf(least) - kSlack) << workDone;
      EXPECT_LE(reported, inSecondHalf(most) + kSlack) << workDone;
    }
  }
}

// Progress rises with every call, stays between 1 and 32767 while work remains, keeps up with the work done, and is
// 32768 in the call that ends the job and in no other. The work done is read off the output: the rows of a decode that
// no longer hold what was there before, the bytes that an encode has written. The picture is noise, which costs every
// MCU about the same bytes.
TEST_F(JpegJobs, ProgressRisesWithTheWorkDoneAndEndsWithIt) {
  constexpr int32_t kUnwritten = -7;   // a progress that no call reports
  constexpr size_t kCallLimit = 1000;  // far more than any job here takes
  constexpr tarvek_JpegEngine_EncodeParam kParam = {16, 16, 3, 242, 0};
  Bytes noise(kNoiseWidth * kNoiseHeight * 3);
  Random random(1010);
  random.fill(noise);
  const tarvek_ImageData noiseImage = {kNoiseWidth, kNoiseHeight, {noise.data()}};
  tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_ENCODE);
  tarvek_JpegEngine_setImageFormat(&engine_, "RGB888");
  tarvek_JpegEngine_setEncodeParam(&engine_, &kParam);
  tarvek_JpegEngine_setInputImage(&engine_, &noiseImage);
  Bytes source(1 << 20);
  int32_t sourceSize = 0;
  tarvek_JpegEngine_setOutputData(&engine_, source.data(), source.size());
  ASSERT_EQ(run(), TVK_OK);
  tarvek_JpegEngine_getOutputSize(&engine_, &sourceSize);
  tarvek_JpegEngine_stop(&engine_);
  source.resize(sourceSize);

  const struct {
    const char* name;
    uint32_t function;
    int32_t rotation;
    tvk_Point size;  // of a decode's output or a re-encode's
    Work work;
    std::function<int32_t(int32_t)> calls;  // for a division; null: not counted
  } jobs[] = {
      {"decode",
       TARVEK_JPEG_DECODE,
       0,
       {kNoiseWidth, kNoiseHeight},
       kRowsDecoded,
       [](int32_t division) { return callsFor(kNoiseMcuRows, division); }},
      {"decode through the drawer, which scales", TARVEK_JPEG_DECODE_EXIF, 0, {200, 150}, kRowsDecoded, nullptr},
      {"encode",
       TARVEK_JPEG_ENCODE,
       0,
       {},
       kBytesWritten,
       [](int32_t division) { return callsFor(kNoiseMcus, division); }},
      {"encode with a thumbnail", TARVEK_JPEG_ENCODE_EXIF, 0, {}, kUnmeasured, nullptr},
      {"thumbnail",
       TARVEK_JPEG_ENCODE_THUMBNAIL,
       0,
       {},
       kBytesWritten,
       [](int32_t division) { return callsFor(kThumbnailMcus, division); }},
      // A re-encode takes one MCU row of its output a call, whatever the division.
      {"re-encode",
       TARVEK_JPEG_REENCODE,
       0,
       {kReencodeWidth, kReencodeHeight},
       kBytesWritten,
       [](int32_t) { return kReencodeHeight / kMcuSide; }},
      {"transcode", TARVEK_JPEG_TRANSCODE, 0, {}, kBytesInSecondHalf, transcodeCalls},
      {"transcode turning", TARVEK_JPEG_TRANSCODE, 1, {}, kBytesInSecondHalf, transcodeCalls},
  };
  for (const auto& [name, function, rotation, size, work, calls] : jobs) {
    for (const int32_t division : {0, 1, 3, 7, 20}) {
      SCOPED_TRACE(testing::Message() << name << ", division " << division);
      const bool decodes = work == kRowsDecoded;
      Bytes output(decodes ? size.x * size.y * 3 : 1 << 20, kUntouched);
      const tarvek_ImageData outputImage = {size.x, size.y, {output.data()}};
      const tarvek_JpegEngine_DecodeParam decodeParam = {TARVEK_JPEG_SCALE_FILL, rotation};
      tarvek_JpegEngine_setFunction(&engine_, function);
      tarvek_JpegEngine_setImageFormat(&engine_, "RGB888");
      tarvek_JpegEngine_setEncodeParam(&engine_, &kParam);
      tarvek_JpegEngine_setDecodeParam(&engine_, &decodeParam);
      if (function & (TARVEK_JPEG_ENCODE | TARVEK_JPEG_ENCODE_EXIF)) {
        tarvek_JpegEngine_setInputImage(&engine_, &noiseImage);
      } else {
        tarvek_JpegEngine_setInputData(&engine_, source.data(), source.size());
      }
      if (function == TARVEK_JPEG_ENCODE_EXIF) {
        ASSERT_EQ(tarvek_JpegEngine_setDcfThumbnail(&engine_), TVK_OK);
      }
      if (function == TARVEK_JPEG_REENCODE) tarvek_JpegEngine_setReencodeOutputSize(&engine_, size.x, size.y);
      decodes ? tarvek_JpegEngine_setOutputImage(&engine_, &outputImage)
              : tarvek_JpegEngine_setOutputData(&engine_, output.data(), output.size());
      ASSERT_EQ(tarvek_JpegEngine_setDivisionNum(&engine_, division), TVK_OK);
      ASSERT_EQ(tarvek_JpegEngine_start(&engine_), TVK_OK);

      const int32_t rowBytes = size.x * 3;
      std::vector<ProgressStep> steps;  // after each call that leaves work
      tvk_Result result;
      int32_t progress;
      do {
        progress = kUnwritten;
        result = tarvek_JpegEngine_process(&engine_, &progress);
        if (result == TVK_IN_PROGRESS) steps.push_back({progress, workDoneIn(output, work, rowBytes)});
      } while (result == TVK_IN_PROGRESS && steps.size() < kCallLimit);
      ASSERT_EQ(result, TVK_OK);
      EXPECT_EQ(progress, kDone);
      // The bytes before the scan's data are written before any MCU.
      const int64_t headers = decodes ? 0 : scanDataStart(output);
      const int64_t total = workDoneIn(output, work, rowBytes) - headers;
      int32_t length = 0;
      tarvek_JpegEngine_getOutputSize(&engine_, &length);
      if (!decodes) {
        EXPECT_EQ(total + headers, length);
      }
      if (calls) {
        EXPECT_EQ(std::ssize(steps) + 1, calls(division));
      }
      expectProgressFollowsWork(steps, work, headers, total, division);
      // Once the job is done, a call changes nothing.
      progress = kUnwritten;
      EXPECT_EQ(tarvek_JpegEngine_process(&engine_, &progress), TVK_BAD_STATE);
      EXPECT_EQ(progress, kUnwritten);
      EXPECT_EQ(tarvek_JpegEngine_stop(&engine_), TVK_OK);
    }
  }
}

// A map lets a decode start at any MCU; what it decodes is what a decode from the start gives.
TEST_F(JpegJobs, MapsChangeNothingButWhereDecodingStarts) {
  prepareEncode(TARVEK_JPEG_ENCODE_MAP, {16, 8, 3, 220, 0});
  const auto [file, map] = finishWithMap();
  ASSERT_EQ(std::string(map.begin(), map.begin() + 4), "JPM1");
  EXPECT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "");

  // The map of a file with a thumbnail holds the main picture alone.
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF_MAP, {16, 8, 3, 220, 0});
  tarvek_JpegEngine_setDcfThumbnail(&engine_);
  const auto [withThumbnail, itsMap] = finishWithMap();

  const tarvek_Rect region = {37, 21, 90, 70};
  for (const int32_t rotation : {0, 1}) {
    for (const auto& [source, sourceMap] : {std::pair{&file, &map}, {&withThumbnail, &itsMap}}) {
      Bytes plain(53 * 49 * 3), mapped(plain.size());
      for (Bytes* output : {&plain, &mapped}) {
        const tarvek_ImageData image = {rotation ? 49 : 53, rotation ? 53 : 49, {output->data()}};
        prepareSource(output == &plain ? TARVEK_JPEG_DECODE : TARVEK_JPEG_DECODE_MAP, *source, rotation);
        if (output == &mapped) tarvek_JpegEngine_setInputMapData(&engine_, sourceMap->data(), sourceMap->size());
        tarvek_JpegEngine_setTargetRect(&engine_, &region);
        tarvek_JpegEngine_setOutputImage(&engine_, &image);
        EXPECT_EQ(run(), TVK_OK);
        tarvek_JpegEngine_stop(&engine_);
      }
      EXPECT_EQ(plain, mapped) << "turned " << rotation << (source == &file ? "" : ", with a thumbnail");
      EXPECT_NE(plain, Bytes(plain.size()));
    }
  }

  // A map of another frame.
  prepareEncode(TARVEK_JPEG_ENCODE, {8, 8, 3, 220, 0});
  const Bytes other = finish();
  Bytes output(pixels_.size());
  const tarvek_ImageData image = {kWidth, kHeight, {output.data()}};
  prepareSource(TARVEK_JPEG_DECODE_MAP, other);
  tarvek_JpegEngine_setInputMapData(&engine_, map.data(), map.size());
  tarvek_JpegEngine_setOutputImage(&engine_, &image);
  EXPECT_EQ(run(), TVK_BAD_DATA);
  tarvek_JpegEngine_stop(&engine_);

  // A re-encode through the map writes a map of its own.
  prepareSource(TARVEK_JPEG_REENCODE_MAP, file);
  tarvek_JpegEngine_setInputMapData(&engine_, map.data(), map.size());
  const auto [again, secondMap] = finishWithMap();
  prepareSource(TARVEK_JPEG_REENCODE, file);
  EXPECT_EQ(finish(), again);
  EXPECT_EQ(std::string(secondMap.begin(), secondMap.begin() + 4), "JPM1");
  EXPECT_GT(secondMap.size(), 20u);
}

// A picture fitted into a far longer frame, or a small target in a tiny one, is drawn from a few MCUs, and the pixel
// that completes its last chroma pair needs one more, even where that pixel lies past the end of an odd frame.
// The estimate of an encode's size writes a sample of the MCUs and counts the rest alike: of a picture of one row of at
// most five MCUs, which the sample takes whole, it is the size of the file that the encode then writes, header and all.
TEST_F(JpegJobs, TheExpectedSizeOfAPictureSampledWholeIsItsFilesSize) {
  const struct {
    tvk_Point size, mcu;
    uint32_t function;
    int32_t quality;
  } cases[] = {
      {{64, 16}, {16, 16}, TARVEK_JPEG_ENCODE, 242},   {{40, 8}, {8, 8}, TARVEK_JPEG_ENCODE, 100},
      {{5, 3}, {16, 8}, TARVEK_JPEG_ENCODE, 256},      {{48, 8}, {16, 8}, TARVEK_JPEG_ENCODE_EXIF, 180},
      {{17, 9}, {8, 16}, TARVEK_JPEG_ENCODE_EXIF, 30},
  };
  for (const auto& [size, mcu, function, quality] : cases) {
    SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << " in MCUs of " << mcu.x << " x " << mcu.y);
    prepareEncode(function, {mcu.x, mcu.y, 3, quality, 0});
    const tarvek_ImageData image = {size.x, size.y, {pixels_.data()}};
    tarvek_JpegEngine_setInputImage(&engine_, &image);
    int32_t expected = 0;
    ASSERT_EQ(tarvek_JpegEngine_getExpectedOutputSize(&engine_, &expected), TVK_OK);
    EXPECT_EQ(size_t(expected), finish().size());
  }
}

// An output set after start and before the first step takes the place of the one that start was given: the job writes
// its file, its map or its picture there, as it would had it been set before start, and leaves the first untouched.
TEST_F(JpegJobs, OutputsSetAfterStartAreTheOnesWritten) {
  prepareEncode(TARVEK_JPEG_ENCODE_MAP, {16, 8, 3, 220, 0});
  const auto [file, map] = finishWithMap();
  constexpr uint8_t kUnwritten = 0x5A;
  const auto processAll = [&] {
    tvk_Result result;
    do result = tarvek_JpegEngine_process(&engine_, nullptr);
    while (result == TVK_IN_PROGRESS);
    return result;
  };

  for (const bool ofMap : {false, true}) {
    SCOPED_TRACE(ofMap ? "the map" : "the file");
    Bytes first(1 << 17, kUnwritten), firstMap(1 << 12, kUnwritten), second = first, secondMap = firstMap;
    prepareEncode(TARVEK_JPEG_ENCODE_MAP, {16, 8, 3, 220, 0});
    tarvek_JpegEngine_setOutputData(&engine_, first.data(), first.size());
    tarvek_JpegEngine_setOutputMapData(&engine_, firstMap.data(), firstMap.size());
    ASSERT_EQ(tarvek_JpegEngine_start(&engine_), TVK_OK);
    ASSERT_EQ(ofMap ? tarvek_JpegEngine_setOutputMapData(&engine_, secondMap.data(), secondMap.size())
                    : tarvek_JpegEngine_setOutputData(&engine_, second.data(), second.size()),
              TVK_OK);
    EXPECT_EQ(processAll(), TVK_OK);
    int32_t size = 0, mapSize = 0;
    tarvek_JpegEngine_getOutputSize(&engine_, &size);
    tarvek_JpegEngine_getOutputMapSize(&engine_, &mapSize);
    EXPECT_EQ(tarvek_JpegEngine_stop(&engine_), TVK_OK);
    ASSERT_EQ(std::pair(size_t(size), size_t(mapSize)), std::pair(file.size(), map.size()));
    const Bytes& fileIn = ofMap ? first : second;
    const Bytes& mapIn = ofMap ? secondMap : firstMap;
    EXPECT_TRUE(std::equal(file.begin(), file.end(), fileIn.begin()));
    EXPECT_TRUE(std::equal(map.begin(), map.end(), mapIn.begin()));
    const Bytes& untouched = ofMap ? firstMap : first;
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), kUnwritten), std::ptrdiff_t(untouched.size()));
  }

  SCOPED_TRACE("the picture");
  ASSERT_EQ(decode(file, TARVEK_JPEG_DECODE), TVK_OK);
  tarvek_JpegEngine_stop(&engine_);
  const Bytes expected = decoded_;
  Bytes first(pixels_.size(), kUnwritten), second = first;
  const tarvek_ImageData firstImage = {kWidth, kHeight, {first.data()}},
                         secondImage = {kWidth, kHeight, {second.data()}};
  prepareSource(TARVEK_JPEG_DECODE, file);
  tarvek_JpegEngine_setOutputImage(&engine_, &firstImage);
  ASSERT_EQ(tarvek_JpegEngine_start(&engine_), TVK_OK);
  ASSERT_EQ(tarvek_JpegEngine_setOutputImage(&engine_, &secondImage), TVK_OK);
  EXPECT_EQ(processAll(), TVK_OK);
  tarvek_JpegEngine_stop(&engine_);
  EXPECT_TRUE(second == expected);
  EXPECT_EQ(std::count(first.begin(), first.end(), kUnwritten), std::ptrdiff_t(first.size()));
}

TEST_F(JpegJobs, MapsChangeNothingInAFittedStrip) {
  constexpr int32_t kSourceWidth = 106, kSourceHeight = 66;
  Bytes source;
  for (int32_t y = 0; y < kSourceHeight; ++y) {
    for (int32_t x = 0; x < kSourceWidth; ++x)
      source.insert(source.end(), {uint8_t(x * 5 + y), uint8_t(y * 7 - x), uint8_t((x ^ y) * 3)});
  }
  const tarvek_ImageData sourceImage = {kSourceWidth, kSourceHeight, {source.data()}};
  const tarvek_JpegEngine_EncodeParam shape = {8, 16, 1, 90, 0};
  Bytes file(1 << 16), map(1 << 12);
  int32_t fileSize = 0, mapSize = 0;
  tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_ENCODE_MAP);
  tarvek_JpegEngine_setEncodeParam(&engine_, &shape);
  tarvek_JpegEngine_setInputImage(&engine_, &sourceImage);
  tarvek_JpegEngine_setOutputData(&engine_, file.data(), file.size());
  tarvek_JpegEngine_setOutputMapData(&engine_, map.data(), map.size());
  ASSERT_EQ(run(), TVK_OK);
  tarvek_JpegEngine_getOutputSize(&engine_, &fileSize);
  tarvek_JpegEngine_getOutputMapSize(&engine_, &mapSize);
  tarvek_JpegEngine_stop(&engine_);
  file.resize(fileSize);
  map.resize(mapSize);
  constexpr tarvek_Rect kWhole = {};
  const struct {
    const char* format;
    int32_t width, height, rotation, scaling;
    tarvek_Rect target;
  } cases[] = {
      {"YUV422_SEMIPLANAR", 112, 1, 0, TARVEK_JPEG_SCALE_FIT, kWhole},
      {"YUV422_UYVY", 65, 1, 0, TARVEK_JPEG_SCALE_FIT, kWhole},
      {"YUV420_SEMIPLANAR", 1, 33, 1, TARVEK_JPEG_SCALE_FIT, kWhole},
      {"YUV422_UYVY", 1, 1, 0, TARVEK_JPEG_SCALE_FIT, {9, 25, 25, 35}},
      {"YUV420_SEMIPLANAR", 2, 1, 1, TARVEK_JPEG_SCALE_FILL, {15, 55, 30, 95}},
      {"YUV420_SEMIPLANAR", 3, 3, 2, TARVEK_JPEG_SCALE_FILL, {30, 38, 67, 81}},
      {"YUV420_PLANAR", 1, 1, 1, TARVEK_JPEG_SCALE_FIT, {47, 20, 58, 36}},
  };
  for (const auto& [format, width, height, rotation, scaling, target] : cases) {
    Bytes plain(width * height * 4, 0x5A), mapped = plain;
    for (Bytes* output : {&plain, &mapped}) {
      // A fresh handle, whose strip holds nothing of an earlier job.
      tarvek_JpegEngine_finalize(&engine_);
      tarvek_JpegEngine_initialize(&engine_, nullptr, 0, nullptr);
      const tarvek_JpegEngine_DecodeParam param = {scaling, rotation, TARVEK_JPEG_BILINEAR};
      tarvek_JpegEngine_setFunction(&engine_, output == &plain ? TARVEK_JPEG_DECODE : TARVEK_JPEG_DECODE_MAP);
      tarvek_JpegEngine_setImageFormat(&engine_, format);
      tarvek_JpegEngine_setDecodeParam(&engine_, &param);
      tarvek_JpegEngine_setInputData(&engine_, file.data(), file.size());
      tarvek_JpegEngine_setInputMapData(&engine_, map.data(), map.size());
      tarvek_JpegEngine_setTargetRect(&engine_, &target);
      uint8_t* chroma = output->data() + width * height * 2;
      const tarvek_ImageData image = {width, height, {output->data(), chroma, chroma + width * height}};
      tarvek_JpegEngine_setOutputImage(&engine_, &image);
      EXPECT_EQ(run(), TVK_OK) << format;
      tarvek_JpegEngine_stop(&engine_);
    }
    EXPECT_EQ(plain, mapped) << format << " " << width << " x " << height;
  }
}

TEST_F(JpegJobs, DecodeParametersShapeTheOutput) {
  Random random;
  for (uint8_t& value : pixels_) value = std::clamp(value + random.integer(-20, 20), 0, 255);
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes file = finish();
  const auto decode = [&](const char* format, tarvek_JpegEngine_DecodeParam param) {
    Bytes output(kWidth * kHeight * 3);
    const tarvek_ImageData image = {kWidth, kHeight, {output.data()}};
    prepareSource(TARVEK_JPEG_DECODE, file);
    tarvek_JpegEngine_setImageFormat(&engine_, format);
    tarvek_JpegEngine_setDecodeParam(&engine_, &param);
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    EXPECT_EQ(run(), TVK_OK);
    tarvek_JpegEngine_stop(&engine_);
    return output;
  };
  const Bytes plain = decode("YUV444_YUV", {TARVEK_JPEG_SCALE_FILL});
  EXPECT_EQ(decode("YUV444_YUV", {TARVEK_JPEG_SCALE_FILL, 0, 0, 0, 0, 0}), plain);

  // The curve is a power of the distance from mid-grey, applied to luma alone.
  constexpr int32_t kStrength = 200;
  const Bytes curved = decode("YUV444_YUV", {TARVEK_JPEG_SCALE_FILL, 0, 0, 0, 0, kStrength});
  const double exponent = (32768 - 64.0 * kStrength) / 32768;
  for (size_t at = 0; at < plain.size(); ++at) {
    const int32_t distance = plain[at] >= 128 ? plain[at] - 128 : 127 - plain[at];
    const auto far = static_cast<int32_t>(std::pow(distance / 127.0, exponent) * 127 + 128.5);
    ASSERT_EQ(curved[at], at % 3 ? plain[at] : plain[at] >= 128 ? far : 255 - far) << at;
  }

  // Sharpening adds to the differences between neighbours.
  const auto roughness = [](const Bytes& yuv) {
    int64_t sum = 0;
    for (size_t at = 3; at < yuv.size(); at += 3) sum += std::abs(yuv[at] - yuv[at - 3]);
    return sum;
  };
  const Bytes sharp = decode("YUV444_YUV", {TARVEK_JPEG_SCALE_FILL, 0, 0, 0, 255, 0});
  EXPECT_GT(roughness(sharp), roughness(plain) * 11 / 10);

  // Dither adds less than one step of each field, and its noise runs on from one decode to the next.
  const auto fields = [](const Bytes& rgb565, size_t pixel) {
    const int32_t word = rgb565[2 * pixel] | rgb565[2 * pixel + 1] << 8;
    return std::array{word >> 11, word >> 5 & 63, word & 31};
  };
  const Bytes steady = decode("RGB565", {TARVEK_JPEG_SCALE_FILL});
  const Bytes first = decode("RGB565", {TARVEK_JPEG_SCALE_FILL, 0, 0, 255}),
              second = decode("RGB565", {TARVEK_JPEG_SCALE_FILL, 0, 0, 255});
  EXPECT_NE(first, second);
  EXPECT_NE(first, steady);
  for (size_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
    for (int32_t field = 0; field < 3; ++field) {
      const int32_t added = fields(first, pixel)[field] - fields(steady, pixel)[field];
      ASSERT_TRUE(added == 0 || added == 1) << pixel;
    }
  }
}

TEST_F(JpegJobs, DividedDecodeEqualsOneStepAtEveryScale) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes file = finish();
  for (const int32_t scale : {1, 2, 4}) {
    Bytes whole(pixels_.size()), divided(pixels_.size());
    for (Bytes* output : {&whole, &divided}) {
      const tarvek_ImageData image = {kWidth / scale, kHeight / scale, {output->data()}};
      prepareSource(TARVEK_JPEG_DECODE, file);
      tarvek_JpegEngine_setOutputImage(&engine_, &image);
      EXPECT_EQ(tarvek_JpegEngine_setDivisionNum(&engine_, output == &whole ? 0 : 7), TVK_OK);
      EXPECT_EQ(run(), TVK_OK);
      tarvek_JpegEngine_stop(&engine_);
    }
    EXPECT_EQ(whole, divided) << scale;
  }
}

TEST_F(JpegJobs, SurvivesAChangeOfAnyExifByte) {
  const tarvek_ExifUrational value = {25, 2};
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
  for (uint32_t ifd = 0; ifd < TARVEK_EXIF_IFD_THUMBNAIL; ++ifd)
    tarvek_JpegEngine_setExifTagUrational(&engine_, ifd, 6, &value, 1);
  const Bytes file = finish();
  ASSERT_EQ(file[3], 0xE1);
  for (int32_t at = 4; at < 4 + file[4] * 256 + file[5]; ++at) {
    for (const uint8_t flip : {0x01, 0x20, 0xFF}) {
      Bytes changed = file;
      changed[at] ^= flip;
      prepareSource(TARVEK_JPEG_DECODE_EXIF, changed);
      const tvk_Result result = tarvek_JpegEngine_start(&engine_);
      EXPECT_TRUE(result == TVK_OK || result == TVK_BAD_DATA) << at;
      tarvek_JpegEngine_stop(&engine_);
    }
  }
}

// The host is asked for the maker note in the start of a job in which one call asked for it and was taken: not after a
// call that was refused, and not in the next job.
TEST_F(JpegJobs, TheMakerNoteIsAskedOfTheHostOnlyInAJobThatTookTheCall) {
  int32_t asked = 0;
  tarvek_JpegEngine_Callback host = {};
  host.context = &asked;
  host.getMakerNote = [](void* context, int32_t, void* buffer, int32_t* size) {
    ++*static_cast<int32_t*>(context);
    *size = 7;
    std::memcpy(buffer, "NOTE123", 7);
    return 0;
  };
  tarvek_JpegEngine_finalize(&engine_);
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
  const struct {
    const char* what;
    uint32_t function;
    tvk_Result call;  // of setExifMakernote, or TVK_NOT_FOUND for none
    const char* note;
  } jobs[] = {
      {"one call", TARVEK_JPEG_ENCODE_EXIF, TVK_OK, "NOTE123"},
      {"the next job, without a call", TARVEK_JPEG_ENCODE_EXIF, TVK_NOT_FOUND, ""},
      {"a call refused for a job that writes no EXIF", TARVEK_JPEG_ENCODE, TVK_BAD_STATE, ""},
      {"a map and EXIF", TARVEK_JPEG_ENCODE_EXIF_MAP, TVK_OK, "NOTE123"},
  };
  for (const auto& [what, function, call, note] : jobs) {
    SCOPED_TRACE(what);
    asked = 0;
    prepareEncode(function);
    if (call != TVK_NOT_FOUND) {
      EXPECT_EQ(tarvek_JpegEngine_setExifMakernote(&engine_), call);
    }
    Bytes map(1 << 12);
    tarvek_JpegEngine_setOutputMapData(&engine_, map.data(), map.size());
    const Bytes file = finish();
    EXPECT_EQ(asked, *note ? 1 : 0);
    EXPECT_EQ(text(judge(file, "exiftool -b -MakerNoteUnknownText -MakerNoteUnknownBinary $f")), note);
  }
}

TEST_F(JpegJobs, MakerNoteAndApplicationSegmentsComeFromTheHost) {
  tarvek_JpegEngine_Callback host = {};
  host.getMakerNote = [](void*, int32_t, void* buffer, int32_t* size) {
    *size = 7;
    std::memcpy(buffer, "NOTE123", 7);
    return 0;
  };
  host.getAppSegment = [](void*, void* buffer, int32_t* size, int32_t index) {
    const uint8_t segment[] = {0xFF, 0xE9, 0, 7, 'K', 'Z', 'R', 'W', uint8_t('0' + index)};
    *size = sizeof segment;
    std::memcpy(buffer, segment, sizeof segment);
    return 0;
  };
  tarvek_JpegEngine_finalize(&engine_);
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
  ASSERT_EQ(tarvek_JpegEngine_setExifMakernote(&engine_), TVK_OK);
  EXPECT_EQ(tarvek_JpegEngine_setExifMakernote(&engine_), TVK_BAD_STATE);
  ASSERT_EQ(tarvek_JpegEngine_setAppSegment(&engine_, 2), TVK_OK);
  const Bytes file = finish();
  EXPECT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "");
  EXPECT_EQ(text(judge(file, "exiftool -b -MakerNoteUnknownText -MakerNoteUnknownBinary -Warning $f")), "NOTE123");

  ASSERT_EQ(startDecode(file), TVK_OK);
  const uint8_t* note = nullptr;
  int32_t count = 0;
  EXPECT_EQ(
      tarvek_JpegEngine_getExifTagUndefined(&engine_, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_TAG_MAKER_NOTE, &note, &count),
      TVK_OK);
  EXPECT_EQ(std::string(note, note + count), "NOTE123");
  int32_t counts[TARVEK_JPEG_APP_MARKER_COUNT];
  ASSERT_EQ(tarvek_JpegEngine_getAppSegmentInfo(&engine_, counts), TVK_OK);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[9], 2);
  uint8_t segment[16];
  int32_t size = sizeof segment;
  EXPECT_EQ(tarvek_JpegEngine_getAppSegmentPartial(&engine_, 9, 1, segment, &size, 4), TVK_OK);
  EXPECT_EQ(std::string(segment, segment + size), "KZRW1");
  EXPECT_EQ(tarvek_JpegEngine_getAppSegmentPartial(&engine_, 9, 1, segment, &size, 10), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tarvek_JpegEngine_getAppSegmentPartial(&engine_, 9, 2, segment, &size, 0), TVK_BAD_STATE);
  // Reading segments leaves the decode where it was.
  EXPECT_EQ(tarvek_JpegEngine_process(&engine_, nullptr), TVK_OK);
  tarvek_JpegEngine_stop(&engine_);
  EXPECT_GT(psnr(decoded_, judge(file, "djpeg -nosmooth $f")), 44);
}

// Entries are refused once the segment would outgrow its 16-bit length, pointers to the IFDs included.
TEST_F(JpegJobs, ExifDataFillsAtMostOneSegment) {
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
  const Bytes large(32000), small(100);
  EXPECT_EQ(
      tarvek_JpegEngine_setExifTagUndefined(&engine_, TARVEK_EXIF_IFD_PRIMARY, 0x6000, large.data(), large.size()),
      TVK_OK);
  EXPECT_EQ(tarvek_JpegEngine_setExifTagUndefined(&engine_, TARVEK_EXIF_IFD_EXIF, 0x6001, large.data(), large.size()),
            TVK_OK);
  int32_t accepted = 0;
  for (uint16_t tag = 0x6100;
       tarvek_JpegEngine_setExifTagUndefined(&engine_, tag % 2 ? TARVEK_EXIF_IFD_GPS : TARVEK_EXIF_IFD_INTEROPERABILITY,
                                             tag, small.data(), small.size()) == TVK_OK;
       ++tag) {
    ++accepted;
  }
  EXPECT_GT(accepted, 0);
  const Bytes file = finish();
  ASSERT_EQ(file[3], 0xE1);
  EXPECT_GT(file[4] * 256 + file[5], 65535 - 150);
  EXPECT_EQ(text(judge(file, "exiftool -Warning -Error $f")), "");
  EXPECT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "");
}

// A print-image record is converted to the file's byte order and back.
TEST_F(JpegJobs, PrintImageMatchingSurvivesBothByteOrders) {
  const uint8_t record[] = {'P',  'r',  'i',  'n',  't',  'I', 'M', 0, '0', '3', '0', '0', 0, 0, 1, 0,  // one entry
                            0x01, 0x00, 0x78, 0x56, 0x34, 0x12};
  for (const uint32_t order : {TARVEK_EXIF_WRITE_BIG_ENDIAN, TARVEK_EXIF_WRITE_LITTLE_ENDIAN}) {
    prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
    tarvek_JpegEngine_setTiffEndian(&engine_, order);
    ASSERT_EQ(tarvek_JpegEngine_setExifTagUndefined(&engine_, TARVEK_EXIF_IFD_PRIMARY, 50341, record, sizeof record),
              TVK_OK);
    const Bytes file = finish();
    EXPECT_EQ(text(judge(file, "exiftool -u -n -s3 -PrintIM_0x0001 $f")), "305419896\n") << order;
    ASSERT_EQ(startDecode(file), TVK_OK);
    const uint8_t* values = nullptr;
    int32_t count = 0;
    EXPECT_EQ(tarvek_JpegEngine_getExifTagUndefined(&engine_, TARVEK_EXIF_IFD_PRIMARY, 50341, &values, &count), TVK_OK);
    EXPECT_EQ(Bytes(values, values + count), Bytes(std::begin(record), std::end(record))) << order;
    tarvek_JpegEngine_stop(&engine_);
  }
}

TEST_F(JpegJobs, ExiftoolReadsEveryTypeInEveryIfd) {
  for (const uint32_t order : {TARVEK_EXIF_WRITE_BIG_ENDIAN, TARVEK_EXIF_WRITE_LITTLE_ENDIAN}) {
    prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
    tarvek_JpegEngine_setTiffEndian(&engine_, order);
    tarvek_JpegEngine_setDcfThumbnail(&engine_);
    std::string expected;
    for (uint32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
      uint16_t tag = 0x6000 + 16 * ifd;
      const auto add = [&]<class T>(tvk_Result (*set)(tarvek_JpegEngine*, uint32_t, uint16_t, const T*, int32_t),
                                    std::type_identity_t<std::vector<T>> values, const std::string& shown) {
        EXPECT_EQ(set(&engine_, ifd, tag++, values.data(), values.size()), TVK_OK);
        expected += shown + "\n";
      };
      add(tarvek_JpegEngine_setExifTagUint8, {1, 200}, "1 200");
      add(tarvek_JpegEngine_setExifTagAscii, {'a', 'b', 0}, "ab");
      add(tarvek_JpegEngine_setExifTagUint16, {1, 60000}, "1 60000");
      add(tarvek_JpegEngine_setExifTagUint32, {1, 70000}, "1 70000");
      add(tarvek_JpegEngine_setExifTagUrational, {{1, 2}, {9, 4}}, "0.5 2.25");
      add(tarvek_JpegEngine_setExifTagInt8, {1, -2}, "1 -2");
      add(tarvek_JpegEngine_setExifTagUndefined, {'v', 'w', 'x', 'y', 'z'}, "vwxyz");
      add(tarvek_JpegEngine_setExifTagInt16, {1, -300, 2}, "1 -300 2");
      add(tarvek_JpegEngine_setExifTagInt32, {-70000}, "-70000");
      add(tarvek_JpegEngine_setExifTagRational, {{-1, 2}, {9, 4}}, "-0.5 2.25");
      add(tarvek_JpegEngine_setExifTagFloat, {1.5f, -2}, "1.5 -2");
      add(tarvek_JpegEngine_setExifTagDouble, {0.125, -3}, "0.125 -3");
    }
    EXPECT_EQ(text(judge(finish(), "exiftool -u -a -s2 $f | grep _0x60 | sed 's/.*_0x//' | LC_ALL=C sort | cut -c7-")),
              expected);
  }
}

TEST_F(JpegJobs, ReducedDecodesResembleDjpeg) {
  prepareEncode(TARVEK_JPEG_ENCODE, {8, 8, 3, 242, 0});
  const Bytes file = judge(finish(), "jpegtran -crop 96x72+0+0 $f");
  for (const int32_t scale : {2, 4}) {
    Bytes decoded(96 / scale * 72 / scale * 3);
    const tarvek_ImageData image = {96 / scale, 72 / scale, {decoded.data()}};
    prepareSource(TARVEK_JPEG_DECODE, file);
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    EXPECT_EQ(run(), TVK_OK);
    tarvek_JpegEngine_stop(&engine_);
    const Bytes expected = judge(file, "djpeg -scale 1/" + std::to_string(scale) + " $f");
    EXPECT_GT(psnr(decoded, expected, decoded.size()), 40);
  }
}

TEST_F(JpegJobs, FileDecodesLikeMemory) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  Bytes file = finish();
  FILE* stream = fmemopen(file.data(), file.size(), "rb");
  tarvek_JpegEngine_Callback host = {stream};
  host.create = [](void* context) { return context; };
  host.open = [](void*, const char*, const char*, void*, int32_t) { return 0; };
  host.close = [](void*, void*) { return 0; };
  host.seek = [](void*, void* cell, int32_t at) { return fseek(static_cast<FILE*>(cell), at, SEEK_SET); };
  host.read = [](void*, void* buffer, int32_t size, void* cell) -> int32_t {
    return fread(buffer, 1, size, static_cast<FILE*>(cell));
  };
  tarvek_JpegEngine_finalize(&engine_);
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
  Bytes fromFile(pixels_.size()), fromMemory(pixels_.size());
  for (Bytes* output : {&fromFile, &fromMemory}) {
    const tarvek_ImageData image = {kWidth, kHeight, {output->data()}};
    tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_DECODE);
    if (output == &fromFile) tarvek_JpegEngine_setInputFile(&engine_, "file", 4);
    if (output == &fromMemory) tarvek_JpegEngine_setInputData(&engine_, file.data(), file.size());
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    EXPECT_EQ(run(), TVK_OK);
    tarvek_JpegEngine_stop(&engine_);
  }
  fclose(stream);
  EXPECT_EQ(fromFile, fromMemory);
}

TEST_F(JpegJobs, TargetSizeIsMet) {
  prepareEncode(TARVEK_JPEG_ENCODE, {16, 16, 3, 256, 1500});
  const Bytes file = finish();
  EXPECT_LE(file.size(), 1500u);
  EXPECT_GT(file.size(), 1100u);
  prepareSource(TARVEK_JPEG_REENCODE, file);
  const Bytes again = finish();
  EXPECT_LE(again.size(), 1500u);
  EXPECT_GT(psnr(judge(again, "djpeg $f"), pixels_), 28);
}

TEST_F(JpegJobs, EveryFailedAllocationIsReported) {
  prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
  tarvek_JpegEngine_setDcfThumbnail(&engine_);
  const Bytes source = finish();
  Bytes output(1 << 16);
  const tarvek_ImageData image = {40, 30, {output.data()}};
  for (const uint32_t function : {TARVEK_JPEG_ENCODE_EXIF, TARVEK_JPEG_ENCODE_MAP, TARVEK_JPEG_ENCODE_THUMBNAIL,
                                  TARVEK_JPEG_DECODE_EXIF, TARVEK_JPEG_REENCODE, TARVEK_JPEG_TRANSCODE}) {
    for (int64_t failing = 1, failed = true; failed; ++failing) {
      tarvek_JpegEngine_finalize(&engine_);
      mallocCountdown = failing;
      tvk_Result result = tarvek_JpegEngine_initialize(&engine_, nullptr, 0, nullptr);
      if (result == TVK_OK) {
        // Each kind of job refuses the settings that are not meant for it.
        prepareEncode(function);
        prepareSource(function, source);
        tarvek_JpegEngine_setOutputImage(&engine_, &image);
        tarvek_JpegEngine_setOutputData(&engine_, output.data(), output.size() / 2);
        tarvek_JpegEngine_setOutputMapData(&engine_, &output[output.size() / 2], output.size() / 2);
        if (function == TARVEK_JPEG_ENCODE_EXIF) result = tarvek_JpegEngine_setDcfThumbnail(&engine_);
        result |= run();
      }
      failed = std::exchange(mallocCountdown, 0) <= 0;
      EXPECT_EQ(result, failed ? TVK_OUT_OF_MEMORY : TVK_OK) << "function " << function << ", allocation " << failing;
    }
  }
}

TEST_F(JpegJobs, EveryFailedWriteIsReported) {
  for (int32_t failing = 1;; ++failing) {
    int32_t countdown = failing;
    tarvek_JpegEngine_Callback host = {&countdown};
    host.create = [](void* context) { return context; };
    host.open = [](void*, const char*, const char*, void*, int32_t) { return 0; };
    host.seek = [](void*, void*, int32_t) { return 0; };
    host.write = [](void* left, const void*, int32_t size, void*) {
      return size - (--*static_cast<int32_t*>(left) == 0);
    };
    host.close = [](void* left, void*) { return --*static_cast<int32_t*>(left) == 0 ? -1 : 0; };
    tarvek_JpegEngine_finalize(&engine_);
    tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
    const Bytes large(40000);
    prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
    tarvek_JpegEngine_setExifTagUndefined(&engine_, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_TAG_MAKER_NOTE, large.data(),
                                          large.size());
    tarvek_JpegEngine_setDcfThumbnail(&engine_);
    tarvek_JpegEngine_setOutputFile(&engine_, "file", 4);
    const tvk_Result result = run();
    EXPECT_EQ(result, countdown <= 0 ? TVK_BAD_DATA : TVK_OK);
    const tvk_Result stopped = tarvek_JpegEngine_stop(&engine_);
    EXPECT_EQ(stopped, countdown <= 0 ? TVK_BAD_DATA : TVK_OK);
    if (countdown > 0) break;
  }
}

// Where the segment of a marker begins in a file of ours, which has no other 0xFF 0xXX pairs before its scan.
size_t segmentOf(const Bytes& file, uint8_t marker, int32_t occurrence = 0) {
  for (size_t at = 2; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == marker && occurrence-- == 0) return at;
  }
  ADD_FAILURE() << "no marker " << int32_t{marker};
  return 0;
}

Bytes withSegment(Bytes file, size_t at, const Bytes& segment) {
  file.insert(file.begin() + at, segment.begin(), segment.end());
  return file;
}

// An APP1 segment around a little-endian TIFF structure.
Bytes exifSegment(const Bytes& tiff) {
  const size_t length = 2 + 6 + tiff.size();
  Bytes segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

class JpegHostileInput : public JpegJobs {
 protected:
  Bytes plainFile() {
    prepareEncode(TARVEK_JPEG_ENCODE, {16, 16, 3, 200, 0});
    return finish();
  }
};

TEST_F(JpegHostileInput, DamagedSegmentsAreRefused) {
  const Bytes file = plainFile();
  const size_t frame = segmentOf(file, 0xC0), scan = segmentOf(file, 0xDA);
  const auto changed = [&](std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    Bytes copy = file;
    for (const auto& [at, value] : changes) copy[at] = value;
    return copy;
  };
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"an application segment that ends the data", {0xFF, 0xD8, 0xFF, 0xE0}},
      {"a length of 0", withSegment(file, 2, {0xFF, 0xE0, 0x00, 0x00, 0x00})},
      {"a length of 1", withSegment(file, 2, {0xFF, 0xE1, 0x00, 0x01, 0x00})},
      {"a length beyond the data", withSegment(file, 2, {0xFF, 0xE1, 0xFF, 0xFF, 0x00})},
      {"two components with one id", changed({{frame + 13, 1}})},
      {"an id above 3", changed({{frame + 16, 5}})},
      {"a scan of a component that the frame lacks", changed({{frame + 16, 0}})},
      {"a sampling factor of 3", changed({{frame + 11, 0x31}})},
      {"a width of 0", changed({{frame + 7, 0}, {frame + 8, 0}})},
      {"a scan of one component twice", changed({{scan + 7, 1}})},
  };
  for (const auto& [what, damaged] : cases) {
    EXPECT_EQ(decode(damaged), TVK_BAD_DATA) << what;
    EXPECT_EQ(tarvek_JpegEngine_process(&engine_, nullptr), TVK_BAD_DATA) << what << ", the start's code again";
    tarvek_JpegEngine_stop(&engine_);
  }
}

// A table may list each of the 256 byte values once, and no more symbols than that.
TEST_F(JpegHostileInput, AHuffmanTableListsAtMostEveryByteValue) {
  const auto withTable = [this](int32_t symbols) {
    const int32_t length = 2 + 1 + 16 + symbols;
    Bytes segment = {0xFF, 0xC4, uint8_t(length >> 8), uint8_t(length & 0xFF), 0x13};  // AC table 3, unused
    for (int32_t bits = 1; bits <= 16; ++bits) segment.push_back(bits == 16 ? 255 : bits == 15 ? symbols - 255 : 0);
    for (int32_t symbol = 0; symbol < symbols; ++symbol) segment.push_back(uint8_t(symbol));
    return withSegment(plainFile(), 2, segment);
  };
  EXPECT_EQ(decode(withTable(256)), TVK_OK);
  tarvek_JpegEngine_stop(&engine_);
  EXPECT_EQ(decode(withTable(257)), TVK_BAD_DATA);
  tarvek_JpegEngine_stop(&engine_);
}

TEST_F(JpegHostileInput, DamagedExifEntriesAreDroppedAndTheOthersKept) {
  // IFD0 with five entries: an ASCII value that lacks its closing zero (it gets one of its own), a LONG whose size
  // wraps in 32 bits, an ASCII value past the payload, a SHORT whose count runs past it, and a good ASCII value held in
  // the entry itself.
  const Bytes tiff = {'I',  'I',  42, 0, 8,    0,    0,    0,                           //
                      5,    0,                                                          //
                      0x0E, 0x01, 2,  0, 4,    0,    0,    0,    'x',  'y',  'z', 'w',  //
                      0x0F, 0x01, 4,  0, 0x01, 0,    0,    0x40, 0,    0,    0,   0,    //
                      0x10, 0x01, 2,  0, 8,    0,    0,    0,    0xF0, 0xFF, 0,   0,    //
                      0x11, 0x01, 3,  0, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,   0,    //
                      0x31, 0x01, 2,  0, 4,    0,    0,    0,    'a',  'b',  'c', 0,    //
                      0,    0,    0,  0};
  const Bytes xmp = {0xFF, 0xE1, 0, 12, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0};
  const Bytes file = withSegment(withSegment(plainFile(), 2, xmp), 2, exifSegment(tiff));
  EXPECT_EQ(decode(file), TVK_OK);
  const char* software = nullptr;
  int32_t count = 0;
  EXPECT_EQ(tarvek_JpegEngine_getExifTagAscii(&engine_, TARVEK_EXIF_IFD_PRIMARY, 0x131, &software, &count), TVK_OK);
  EXPECT_STREQ(software, "abc");
  const char* description = nullptr;
  EXPECT_EQ(tarvek_JpegEngine_getExifTagAscii(&engine_, TARVEK_EXIF_IFD_PRIMARY, 0x10E, &description, &count), TVK_OK);
  EXPECT_STREQ(description, "xyzw");
  EXPECT_EQ(count, 5);
  for (const uint16_t tag : {0x10F, 0x110, 0x111}) {
    const uint32_t* values = nullptr;
    EXPECT_EQ(tarvek_JpegEngine_getExifTagUint32(&engine_, TARVEK_EXIF_IFD_PRIMARY, tag, &values, &count),
              TVK_NOT_FOUND)
        << tag;
  }
  tarvek_JpegEngine_stop(&engine_);

  // A segment too short for its own signature holds no EXIF data and spoils nothing.
  EXPECT_EQ(decode(withSegment(plainFile(), 2, {0xFF, 0xE1, 0, 3, 'E'})), TVK_OK);
  tarvek_JpegEngine_stop(&engine_);
}

TEST_F(JpegHostileInput, EmptyRectanglesAndOutputsAreRefused) {
  const Bytes file = plainFile();
  const tarvek_Rect empty = {10, 10, 10, 20};
  prepareSource(TARVEK_JPEG_DECODE, file);
  tarvek_JpegEngine_setTargetRect(&engine_, &empty);
  Bytes output(pixels_.size());
  const tarvek_ImageData image = {kWidth, kHeight, {output.data()}};
  tarvek_JpegEngine_setOutputImage(&engine_, &image);
  EXPECT_EQ(run(), TVK_BAD_ARGUMENT) << "an empty target rectangle";
  tarvek_JpegEngine_stop(&engine_);

  const tarvek_ImageData nothing = {0, 0, {output.data()}};
  prepareSource(TARVEK_JPEG_DECODE, file);
  tarvek_JpegEngine_setOutputImage(&engine_, &nothing);
  EXPECT_EQ(run(), TVK_BAD_ARGUMENT) << "an empty output";
  tarvek_JpegEngine_stop(&engine_);

  Bytes again(1 << 16);
  prepareSource(TARVEK_JPEG_REENCODE, file);
  tarvek_JpegEngine_setTargetRect(&engine_, &empty);
  tarvek_JpegEngine_setOutputData(&engine_, again.data(), again.size());
  EXPECT_EQ(run(), TVK_BAD_ARGUMENT) << "an empty re-encode";
  tarvek_JpegEngine_stop(&engine_);
}

TEST_F(JpegHostileInput, InputsThatTheEncoderCannotWriteAreRefused) {
  Bytes file(1 << 16);
  const auto encode = [&](const char* format, tarvek_ImageData image) {
    tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_ENCODE);
    tarvek_JpegEngine_setImageFormat(&engine_, format);
    tarvek_JpegEngine_setInputImage(&engine_, &image);
    tarvek_JpegEngine_setOutputData(&engine_, file.data(), file.size());
    const tvk_Result result = run();
    tarvek_JpegEngine_stop(&engine_);
    return result;
  };
  Bytes wide(3 * 65536);
  EXPECT_EQ(encode("INT32", {kWidth, kHeight, {pixels_.data()}}), TVK_UNSUPPORTED);
  EXPECT_EQ(encode("RGB888", {65536, 1, {wide.data()}}), TVK_BAD_ARGUMENT);
  EXPECT_EQ(encode("RGB888", {65535, 1, {wide.data()}}), TVK_OK);

  // The format is the one that the image was attached with.
  const tarvek_ImageData image = {kWidth, kHeight, {pixels_.data()}};
  tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_ENCODE);
  tarvek_JpegEngine_setImageFormat(&engine_, "RGB565");
  tarvek_JpegEngine_setInputImage(&engine_, &image);
  tarvek_JpegEngine_setImageFormat(&engine_, "RGB888");
  tarvek_JpegEngine_setOutputData(&engine_, file.data(), file.size());
  EXPECT_EQ(run(), TVK_BAD_STATE);
  tarvek_JpegEngine_stop(&engine_);
}

TEST_F(JpegHostileInput, TranscodeRefusesWhatItCannotWrite) {
  Bytes source = plainFile();
  const size_t tables = segmentOf(source, 0xDB);
  for (size_t at = tables + 5; at < tables + 5 + 64; ++at) source[at] = 0;
  Bytes unusual = judge(judge(plainFile(), "djpeg $f"), "cjpeg -sample 4x1 $f");
  for (const auto& [file, expected] : {std::pair{&source, TVK_BAD_DATA}, {&unusual, TVK_UNSUPPORTED}}) {
    Bytes output(1 << 16);
    prepareSource(TARVEK_JPEG_TRANSCODE, *file, 1);
    tarvek_JpegEngine_setOutputData(&engine_, output.data(), output.size());
    EXPECT_EQ(run(), expected) << (file == &source ? "a quantiser of 0" : "4:1:1");
    tarvek_JpegEngine_stop(&engine_);
  }
}

// Counts the files that are open, and can refuse to give a cell.
struct FileCounter {
  int32_t open = 0;
  bool givesCells = true;
  Bytes data;

  tarvek_JpegEngine_Callback callbacks() {
    tarvek_JpegEngine_Callback host = {this};
    host.create = [](void* self) { return static_cast<FileCounter*>(self)->givesCells ? self : nullptr; };
    host.open = [](void* self, const char*, const char*, void*, int32_t) {
      ++static_cast<FileCounter*>(self)->open;
      return 0;
    };
    host.close = [](void* self, void*) {
      --static_cast<FileCounter*>(self)->open;
      return 0;
    };
    host.seek = [](void*, void*, int32_t) { return 0; };
    host.read = [](void*, void*, int32_t, void*) { return 0; };
    host.write = [](void* self, const void* bytes, int32_t size, void*) {
      Bytes& written = static_cast<FileCounter*>(self)->data;
      written.insert(written.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
      return size;
    };
    return host;
  }
};

TEST_F(JpegJobs, EveryOpenedFileIsClosed) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes source = finish();
  FileCounter files;
  const tarvek_JpegEngine_Callback host = files.callbacks();
  tarvek_JpegEngine_finalize(&engine_);
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);

  // Finalized in the middle of a job.
  prepareEncode(TARVEK_JPEG_ENCODE);
  tarvek_JpegEngine_setOutputFile(&engine_, "out", 3);
  tarvek_JpegEngine_setDivisionNum(&engine_, 5);
  EXPECT_EQ(tarvek_JpegEngine_start(&engine_), TVK_OK);
  EXPECT_EQ(tarvek_JpegEngine_process(&engine_, nullptr), TVK_IN_PROGRESS);
  EXPECT_EQ(files.open, 1);
  tarvek_JpegEngine_finalize(&engine_);
  EXPECT_EQ(files.open, 0);

  // Starts that fail: a damaged source for a transcode and a re-encode, a map that is not one.
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
  const Bytes damaged(source.begin(), source.begin() + 40);
  for (const uint32_t function : {TARVEK_JPEG_TRANSCODE, TARVEK_JPEG_REENCODE}) {
    prepareSource(function, damaged);
    tarvek_JpegEngine_setOutputFile(&engine_, "out", 3);
    EXPECT_EQ(tarvek_JpegEngine_start(&engine_), TVK_BAD_DATA) << function;
    EXPECT_EQ(files.open, 0) << function;
    EXPECT_EQ(tarvek_JpegEngine_stop(&engine_), TVK_BAD_STATE) << function;
  }

  // A host that gives no cell.
  files.givesCells = false;
  prepareEncode(TARVEK_JPEG_ENCODE);
  tarvek_JpegEngine_setOutputFile(&engine_, "out", 3);
  EXPECT_EQ(run(), TVK_BAD_DATA);
  tarvek_JpegEngine_stop(&engine_);
  EXPECT_EQ(files.open, 0);
}

// A file that a job writes is whole when its last step returns, before stop: the same bytes as the job writes into
// memory, of the size that it gives, with nothing more at stop.
TEST_F(JpegJobs, AFileIsWholeWhenTheLastStepReturns) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes source = finish();
  FileCounter files;
  const tarvek_JpegEngine_Callback host = files.callbacks();
  tarvek_JpegEngine_finalize(&engine_);
  tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
  for (const uint32_t function :
       {TARVEK_JPEG_ENCODE, TARVEK_JPEG_ENCODE_EXIF, TARVEK_JPEG_REENCODE, TARVEK_JPEG_TRANSCODE}) {
    SCOPED_TRACE(function);
    const auto prepare = [&] {
      function& TARVEK_JPEG_REENCODE ? prepareSource(function, source) : prepareEncode(function);
    };
    prepare();
    const Bytes inMemory = finish();
    prepare();
    files.data.clear();
    tarvek_JpegEngine_setOutputFile(&engine_, "out", 3);
    ASSERT_EQ(run(), TVK_OK);
    int32_t size = 0;
    tarvek_JpegEngine_getOutputSize(&engine_, &size);
    EXPECT_EQ(size_t(size), inMemory.size());
    EXPECT_TRUE(files.data == inMemory);
    EXPECT_EQ(tarvek_JpegEngine_stop(&engine_), TVK_OK);
    EXPECT_EQ(files.data.size(), inMemory.size());
    EXPECT_EQ(files.open, 0);
  }
}

// An engine made without a callback table has no host to hold files: a job that writes one fails with TVK_BAD_DATA,
// one that reads one with TVK_BAD_STATE, and memory jobs go on as before.
TEST_F(JpegJobs, FilesNeedAHost) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes source = finish();
  prepareEncode(TARVEK_JPEG_ENCODE);
  tarvek_JpegEngine_setOutputFile(&engine_, "out", 3);
  EXPECT_EQ(run(), TVK_BAD_DATA);
  tarvek_JpegEngine_stop(&engine_);
  prepareSource(TARVEK_JPEG_TRANSCODE, source);
  tarvek_JpegEngine_setInputFile(&engine_, "in", 2);
  tarvek_JpegEngine_setOutputData(&engine_, decoded_.data(), 0);
  EXPECT_EQ(tarvek_JpegEngine_start(&engine_), TVK_BAD_STATE);
  tarvek_JpegEngine_stop(&engine_);
  prepareEncode(TARVEK_JPEG_ENCODE);
  EXPECT_TRUE(finish() == source);
}

TEST_F(JpegJobs, AFullOutputRangeIsAnError) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes source = finish();
  for (const uint32_t function : {TARVEK_JPEG_ENCODE, TARVEK_JPEG_REENCODE, TARVEK_JPEG_TRANSCODE}) {
    function == TARVEK_JPEG_ENCODE ? prepareEncode(function) : prepareSource(function, source);
    Bytes output(source.size() / 2);
    tarvek_JpegEngine_setOutputData(&engine_, output.data(), output.size());
    EXPECT_EQ(run(), TVK_BAD_DATA) << function;
    int32_t size = 0;
    tarvek_JpegEngine_getOutputSize(&engine_, &size);
    EXPECT_LE(size, std::ssize(output)) << function;
    tarvek_JpegEngine_stop(&engine_);
  }
}

// A file whose frame claims far more rows than its few hundred bytes of data can hold: re-encoded at its own size,
// the rows past the data come out grey, as djpeg sees them; into an output too small for them, the job fails as soon
// as the output is full, with the bytes that a large enough output begins with.
TEST_F(JpegJobs, AFrameLargerThanItsDataIsGreyAndAFullOutputEndsTheJob) {
  constexpr int32_t kClaimed = 1024, kStrips = kClaimed / 16;
  prepareEncode(TARVEK_JPEG_ENCODE, {16, 16, 3, 200, 0});
  Bytes source = finish();
  for (size_t at = 2; at + 9 < source.size(); at += 2 + source[at + 2] * 256 + source[at + 3]) {
    if (source[at + 1] != 0xC0) continue;
    for (const size_t side : {at + 5, at + 7}) source[side] = kClaimed >> 8, source[side + 1] = kClaimed & 255;
    break;
  }

  prepareSource(TARVEK_JPEG_REENCODE, source);
  const Bytes whole = finish();
  const Bytes pixels = judge(whole, "djpeg -pnm $f");
  ASSERT_EQ(pixels.size(), size_t{kClaimed} * kClaimed * 3 + 17);  // "P6\n1024 1024\n255\n"
  // The data ends within the first MCU row, and the drawer's sampling may reach one row further.
  const size_t dataRows = 2 * 16 * 3 * kClaimed;
  EXPECT_TRUE(std::all_of(pixels.end() - (pixels.size() - 17 - dataRows), pixels.end(),
                          [](uint8_t value) { return std::abs(value - 128) <= 1; }));

  Bytes output(whole.size() / 8);
  prepareSource(TARVEK_JPEG_REENCODE, source);
  tarvek_JpegEngine_setOutputData(&engine_, output.data(), output.size());
  int32_t calls = 0;
  tvk_Result result = tarvek_JpegEngine_start(&engine_);
  while (result == TVK_OK || result == TVK_IN_PROGRESS) {
    ++calls;
    result = tarvek_JpegEngine_process(&engine_, nullptr);
    if (result != TVK_IN_PROGRESS) break;
  }
  EXPECT_EQ(result, TVK_BAD_DATA);
  tarvek_JpegEngine_stop(&engine_);
  // An eighth of the bytes is written by about an eighth of the strips: a few strips more is the most that may follow.
  EXPECT_LT(calls, kStrips / 4);
  EXPECT_TRUE(std::equal(output.begin(), output.end(), whole.begin()));
}

// The quantisers scale the base tables, those of quality 128, by 2^15 / quality in 1/256 up to quality 128 and by
// 2 (256 - quality) above it, each rounded down and kept within 1 and 255.
TEST_F(JpegJobs, QuantisersScaleTheBaseTablesWithTheQuality) {
  const auto tablesAt = [this](int32_t quality) {
    prepareEncode(TARVEK_JPEG_ENCODE, {16, 16, 3, quality, 0});
    std::vector<int32_t> values;
    std::istringstream in(quantiserTables(finish()));
    for (int32_t value; in >> value;) values.push_back(value);
    return values;
  };
  const std::vector<int32_t> base = tablesAt(128);
  ASSERT_EQ(base.size(), 2u * jpeg::kBlockSize);
  for (const int32_t quality : {1, 2, 64, 100, 127, 129, 192, 250, 255, 256}) {
    const int32_t scaleQ8 = quality <= 128 ? 32768 / quality : 2 * (256 - quality);
    std::vector<int32_t> expected;
    for (const int32_t value : base) expected.push_back(std::clamp(value * scaleQ8 >> 8, 1, 255));
    EXPECT_EQ(tablesAt(quality), expected) << "quality " << quality;
  }
}

// Where a fitted decode lands: the scale that fits the nearer side, the picture centred on even positions, and a
// 4:2:x format's odd sides made even.
TEST_F(JpegJobs, FitSizeCentresThePictureOnEvenPositions) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes file = finish();
  const struct {
    const char* format;
    int32_t rotation;
    tvk_Point area;
    tvk_Rect expected;  // x, y, fitted width, fitted height
  } cases[] = {
      {"RGB888", 0, {101, 101}, {0, 12, 101, 75}},             // ceil(26 / 2) = 13 is odd
      {"RGB888", 0, {123, 75}, {10, 0, 101, 75}},              // ceil(22 / 2) = 11 is odd
      {"RGB888", 0, {101, 75}, {0, 0, 101, 75}},               //
      {"RGB888", 1, {101, 101}, {12, 0, 75, 101}},             // turned: the picture is 75 wide
      {"YUV420_SEMIPLANAR", 0, {101, 101}, {0, 12, 102, 76}},  // both sides made even
      {"YUV422_UYVY", 0, {101, 101}, {0, 12, 102, 75}},        // only the width
  };
  for (const auto& [format, rotation, area, expected] : cases) {
    SCOPED_TRACE(testing::Message() << format << " turned " << rotation << " into " << area.x << " x " << area.y);
    const tarvek_JpegEngine_DecodeParam param = {TARVEK_JPEG_SCALE_FIT, rotation};
    Bytes output(4 * area.x * area.y);
    const tarvek_ImageData image = {area.x, area.y, {output.data(), output.data() + area.x * area.y}};
    tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_DECODE);
    tarvek_JpegEngine_setImageFormat(&engine_, format);
    tarvek_JpegEngine_setDecodeParam(&engine_, &param);
    tarvek_JpegEngine_setInputData(&engine_, file.data(), file.size());
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    ASSERT_EQ(tarvek_JpegEngine_start(&engine_), TVK_OK);
    tvk_Rect fit = {};
    ASSERT_EQ(tarvek_JpegEngine_getFitSize(&engine_, area.x, area.y, &fit.right, &fit.bottom, &fit.left, &fit.top),
              TVK_OK);
    EXPECT_EQ(fit, expected);
    tarvek_JpegEngine_stop(&engine_);
  }
}

// Where a decode with a uniform fit draws the picture, at every scale that the decoder reduces to before it draws and
// in both turns: the pixels that it writes, found as those that two decodes over different backgrounds agree on, are
// the rectangle that getFitSize gives.
TEST_F(JpegJobs, FitSizeIsWhereAFitDecodeDrawsThePicture) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes file = finish();
  // The scale of 101 x 75 into each area lies in another of the decoder's steps: above 1/2, to 1/2, to 1/4 and to 1/8.
  for (const tvk_Point area : {tvk_Point{77, 77}, {45, 31}, {23, 23}, {13, 9}, {9, 13}}) {
    for (const int32_t rotation : {0, 1}) {
      SCOPED_TRACE(testing::Message() << area.x << " x " << area.y << " turned " << rotation);
      const tarvek_JpegEngine_DecodeParam param = {TARVEK_JPEG_SCALE_FIT, rotation};
      tvk_Rect fit = {};
      Bytes outputs[2];
      for (const uint8_t background : {0x00, 0xFF}) {
        Bytes& output = outputs[background & 1];
        output.assign(3 * area.x * area.y, background);
        const tarvek_ImageData image = {area.x, area.y, {output.data()}};
        tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_DECODE);
        tarvek_JpegEngine_setImageFormat(&engine_, "RGB888");
        tarvek_JpegEngine_setDecodeParam(&engine_, &param);
        tarvek_JpegEngine_setInputData(&engine_, file.data(), file.size());
        tarvek_JpegEngine_setOutputImage(&engine_, &image);
        ASSERT_EQ(run(), TVK_OK);
        ASSERT_EQ(tarvek_JpegEngine_getFitSize(&engine_, area.x, area.y, &fit.right, &fit.bottom, &fit.left, &fit.top),
                  TVK_OK);
        tarvek_JpegEngine_stop(&engine_);
      }
      tvk_Rect drawn = {area.x, area.y, 0, 0};
      for (int32_t at = 0; at < area.x * area.y; ++at) {
        if (!std::equal(&outputs[0][3 * at], &outputs[0][3 * at + 3], &outputs[1][3 * at])) continue;
        const int32_t x = at % area.x, y = at / area.x;
        drawn = {std::min(drawn.left, x), std::min(drawn.top, y), std::max(drawn.right, x + 1),
                 std::max(drawn.bottom, y + 1)};
      }
      EXPECT_EQ(fit.right, drawn.right - drawn.left);
      EXPECT_EQ(fit.bottom, drawn.bottom - drawn.top);
      // The place is the centre rounded up to an even position, where the decode rounds it down: when the side is odd
      // and the room to spare is 3 more than a multiple of 4, it lies 2 pixels further on.
      for (const auto& [given, at, side, spare] : {std::tuple(fit.left, drawn.left, area.x, area.x - fit.right),
                                                   std::tuple(fit.top, drawn.top, area.y, area.y - fit.bottom)})
        EXPECT_EQ(given, at + (side % 2 && spare % 4 == 3 ? 2 : 0));
    }
  }
}

// Blocks of 4:4:4 written into 4:2:2: a pair's chroma is the mean of its two pixels' chroma, which the same decode
// into YUV 4:4:4 shows one by one.
TEST_F(JpegJobs, ChromaPairsOfAFullChromaFileAreTheMeansOfTheirPixels) {
  // An even width, so that every pixel has its partner.
  constexpr int32_t kEvenWidth = kWidth - 1, kHalfWidth = kEvenWidth / 2;
  prepareEncode(TARVEK_JPEG_ENCODE, {8, 8, 3, 230, 0});
  const tarvek_ImageData picture = {kEvenWidth, kHeight, {pixels_.data()}};
  tarvek_JpegEngine_setInputImage(&engine_, &picture);
  const Bytes file = finish();
  const auto decodeInto = [&](const char* format, const tarvek_ImageData& image) {
    prepareSource(TARVEK_JPEG_DECODE, file);
    tarvek_JpegEngine_setImageFormat(&engine_, format);
    tarvek_JpegEngine_setOutputImage(&engine_, &image);
    EXPECT_EQ(run() | tarvek_JpegEngine_stop(&engine_), TVK_OK) << format;
  };
  Bytes full(3 * kEvenWidth * kHeight), halved(2 * kEvenWidth * kHeight);
  const size_t lumaBytes = kEvenWidth * kHeight, chromaBytes = kHalfWidth * kHeight;
  decodeInto("YUV444_YUV", {kEvenWidth, kHeight, {full.data()}});
  decodeInto("YUV422_PLANAR",
             {kEvenWidth, kHeight, {&halved[0], &halved[lumaBytes], &halved[lumaBytes + chromaBytes]}});
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t pair = 0; pair < kHalfWidth; ++pair) {
      const uint8_t* left = &full[3 * (y * kEvenWidth + 2 * pair)];
      for (const int32_t channel : {1, 2}) {
        const uint8_t actual = halved[lumaBytes + (channel - 1) * chromaBytes + y * kHalfWidth + pair];
        ASSERT_EQ(actual, (left[channel] + left[channel + 3]) / 2) << pair << ", " << y << ", channel " << channel;
      }
    }
  }
}

// A segment states its length in 16 bits, which count themselves: the host may hand over one that long, marker
// included, and not a byte more.
TEST_F(JpegJobs, AnApplicationSegmentMayBeAsLongAsItsLengthCanSay) {
  static constexpr int32_t kLongest = 2 + 65535;
  for (const int32_t size : {kLongest, kLongest + 1}) {
    int32_t wanted = size;
    tarvek_JpegEngine_Callback host = {};
    host.context = &wanted;
    host.getAppSegment = [](void* context, void* buffer, int32_t* room, int32_t) {
      auto* bytes = static_cast<uint8_t*>(buffer);
      std::memset(bytes, 'A', std::min(*room, kLongest));
      const uint8_t head[] = {0xFF, 0xE9, 0xFF, 0xFF};  // APP9, the longest length
      std::copy_n(head, sizeof head, bytes);
      *room = *static_cast<int32_t*>(context);
      return 0;
    };
    tarvek_JpegEngine_finalize(&engine_);
    tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
    prepareEncode(TARVEK_JPEG_ENCODE);
    ASSERT_EQ(tarvek_JpegEngine_setAppSegment(&engine_, 1), TVK_OK);
    if (size > kLongest) {
      Bytes output(1 << 18);
      tarvek_JpegEngine_setOutputData(&engine_, output.data(), output.size());
      EXPECT_EQ(run(), TVK_BAD_DATA);
      tarvek_JpegEngine_stop(&engine_);
      continue;
    }
    const Bytes file = finish();
    EXPECT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "");
    ASSERT_EQ(startDecode(file), TVK_OK);
    int32_t counts[TARVEK_JPEG_APP_MARKER_COUNT];
    ASSERT_EQ(tarvek_JpegEngine_getAppSegmentInfo(&engine_, counts), TVK_OK);
    EXPECT_EQ(counts[9], 1);
    tarvek_JpegEngine_stop(&engine_);
  }
}

// Blocks that leap from black to white at the finest quantiser make DC steps of the largest category, which must
// decode as djpeg decodes them.
TEST_F(JpegJobs, TheLargestDcStepsDecode) {
  constexpr int32_t kSide = 32;
  Bytes pixels(kSide * kSide * 3);
  for (size_t at = 0; at < pixels.size(); ++at) {
    const size_t x = at / 3 % kSide, y = at / 3 / kSide;
    pixels[at] = (x / 8 + y / 8) % 2 ? 255 : 0;
  }
  const tarvek_ImageData image = {kSide, kSide, {pixels.data()}};
  prepareEncode(TARVEK_JPEG_ENCODE, {8, 8, 3, 256, 0});
  tarvek_JpegEngine_setInputImage(&engine_, &image);
  const Bytes file = finish();
  Bytes decoded(pixels.size());
  const tarvek_ImageData output = {kSide, kSide, {decoded.data()}};
  prepareSource(TARVEK_JPEG_DECODE, file);
  tarvek_JpegEngine_setOutputImage(&engine_, &output);
  ASSERT_EQ(run() | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  const Bytes reference = judge(file, "djpeg -nosmooth $f");
  ASSERT_GE(reference.size(), decoded.size());
  for (size_t at = 0; at < decoded.size(); ++at) {
    ASSERT_LE(std::abs(decoded[at] - reference[reference.size() - decoded.size() + at]), 2) << at / 3;
  }
}

// A transcode writes its coefficients again with the encoder's own codes. A file of three components whose blocks hold
// every run and size of AC value, the largest sizes, sixteen zeros and more, and a last coefficient with no end of
// block after it, written here with a code of eight bits for every symbol, must decode as djpeg decodes the original.
TEST_F(JpegJobs, ATranscodeWritesEveryRunAndSizeOfValue) {
  constexpr int32_t kBlocksAcross = 8, kBlocksDown = 4, kComponents = 3;
  std::vector<uint8_t> dcSymbols, acSymbols = {0x00, 0xF0};
  for (uint8_t size = 0; size <= 11; ++size) dcSymbols.push_back(size);
  for (uint8_t run = 0; run < 16; ++run) {
    for (uint8_t size = 1; size <= 10; ++size) acSymbols.push_back(uint8_t(run << 4 | size));
  }
  // With every code eight bits long, a symbol's code is its place in the list.
  const auto codeOf = [](const std::vector<uint8_t>& symbols, int32_t symbol) {
    return int32_t(std::find(symbols.begin(), symbols.end(), symbol) - symbols.begin());
  };

  // Each component's blocks: every (run, size) once, signs taking turns, packed block by block.
  Random random;
  std::vector<std::array<int32_t, jpeg::kBlockSize>> blocks(kBlocksAcross * kBlocksDown * kComponents);
  for (int32_t component = 0; component < kComponents; ++component) {
    int32_t block = component, position = 1, sign = 1;
    for (int32_t item = 0; item < 160; ++item) {
      const int32_t symbol = acSymbols[2 + (item + 37 * component) % 160], run = symbol >> 4, size = symbol & 15;
      if (position + run > jpeg::kBlockSize - 1) block += kComponents, position = 1;
      position += run;
      blocks[block][position++] = (sign = -sign) * (size % 2 ? (1 << size) - 1 : 1 << (size - 1));
    }
    blocks[block += kComponents][40] = 5;      // two runs of sixteen zeros and seven more
    blocks[block += kComponents][63] = -1023;  // the last coefficient, and no end of block
    for (int32_t at = component; at < int32_t(blocks.size()); at += kComponents)
      blocks[at][0] = random.integer(-1000, 1000);
  }

  Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  file.insert(file.end(), jpeg::kBlockSize, 1);
  const uint8_t frame[] = {0xFF, 0xC0, 0, 17, 8,    0, 8 * kBlocksDown, 0, 8 * kBlocksAcross, kComponents, 1, 0x11, 0,
                           2,    0x11, 0, 3,  0x11, 0};
  file.insert(file.end(), std::begin(frame), std::end(frame));
  const int32_t tables = 2 + 2 * 17 + int32_t(dcSymbols.size() + acSymbols.size());
  file.insert(file.end(), {0xFF, 0xC4, uint8_t(tables >> 8), uint8_t(tables)});
  for (const auto* symbols : {&dcSymbols, &acSymbols}) {
    file.push_back(symbols == &dcSymbols ? 0x00 : 0x10);
    for (int32_t length = 1; length <= 16; ++length) file.push_back(length == 8 ? uint8_t(symbols->size()) : 0);
    file.insert(file.end(), symbols->begin(), symbols->end());
  }
  const uint8_t scan[] = {0xFF, 0xDA, 0, 12, kComponents, 1, 0, 2, 0, 3, 0, 0, 63, 0};
  file.insert(file.end(), std::begin(scan), std::end(scan));

  uint32_t pending = 0, count = 0;
  const auto put = [&](uint32_t bits, uint32_t length) {
    for (uint32_t bit = length; bit-- > 0;) {
      pending = pending << 1 | (bits >> bit & 1);
      if (++count < 8) continue;
      file.push_back(uint8_t(pending));
      if (pending == 0xFF) file.push_back(0);
      pending = count = 0;
    }
  };
  const auto sizeOf = [](int32_t value) { return int32_t(std::bit_width(uint32_t(std::abs(value)))); };
  const auto putValue = [&](int32_t code, int32_t value) {
    const int32_t size = sizeOf(value);
    put(code, 8);
    put(value < 0 ? value + (1 << size) - 1 : value, size);
  };
  int32_t previous[kComponents] = {};
  for (size_t at = 0; at < blocks.size(); ++at) {
    const auto& block = blocks[at];
    int32_t& dc = previous[at % kComponents];
    putValue(codeOf(dcSymbols, sizeOf(block[0] - dc)), block[0] - dc);
    dc = block[0];
    int32_t zeros = 0;
    for (int32_t position = 1; position < jpeg::kBlockSize; ++position) {
      if (block[position] == 0) {
        ++zeros;
        continue;
      }
      for (; zeros >= 16; zeros -= 16) put(codeOf(acSymbols, 0xF0), 8);
      putValue(codeOf(acSymbols, zeros << 4 | sizeOf(block[position])), block[position]);
      zeros = 0;
    }
    if (zeros > 0) put(codeOf(acSymbols, 0x00), 8);
  }
  if (count > 0) put(0xFF, 8 - count);
  file.insert(file.end(), {0xFF, 0xD9});

  ASSERT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "");
  prepareSource(TARVEK_JPEG_TRANSCODE, file);
  const Bytes written = finish();
  EXPECT_EQ(text(judge(written, "djpeg $f 2>&1 >/dev/null")), "");
  EXPECT_EQ(judge(written, "djpeg $f"), judge(file, "djpeg $f"));
}

// Each step of a job, and each setting that has its time in one, called when the state of the handle does not allow
// it: the code that the header promises, and a job that then goes on, or starts again, to the bytes of a decode that
// nothing disturbed.
TEST_F(JpegJobs, RefusesEveryCallThatTheStateOfTheJobDoesNotAllow) {
  constexpr int32_t kDivision = 3;    // so that a decode takes several calls
  constexpr int32_t kUnwritten = -7;  // a progress that no call reports
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes source = finish();
  prepareEncode(TARVEK_JPEG_ENCODE, {8, 8, 3, 100, 0});
  const Bytes other = finish();
  ASSERT_EQ(decode(source, TARVEK_JPEG_DECODE) | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  const Bytes expected = decoded_;

  // The steps of a decode, in order.
  enum Step { kChoose, kGiveInput, kGiveOutput, kStart, kFirstStep, kFinish, kStop };
  constexpr Step kWholeJob[] = {kChoose, kGiveInput, kGiveOutput, kStart, kFinish, kStop};
  struct State {
    const char* what;
    std::vector<Step> steps;
    uint32_t function = TARVEK_JPEG_DECODE;
  };
  const State idle = {"idle", {}}, stopped = {"stopped after a job", {std::begin(kWholeJob), std::end(kWholeJob)}},
              chosen = {"the function chosen", {kChoose}}, ready = {"ready", {kChoose, kGiveInput, kGiveOutput}},
              started = {"started", {kChoose, kGiveInput, kGiveOutput, kStart}},
              running = {"running", {kChoose, kGiveInput, kGiveOutput, kStart, kFirstStep}},
              finished = {"finished", {kChoose, kGiveInput, kGiveOutput, kStart, kFinish}},
              withoutOutput = {"started without an output", {kChoose, kGiveInput, kStart}},
              headersOnly = {"started to read the headers alone",
                             {kChoose, kGiveInput, kGiveOutput, kStart},
                             TARVEK_JPEG_DECODE_HEADERS},
              encodeWithoutOutput = {
                  "an encode started without an output", {kChoose, kGiveInput, kStart}, TARVEK_JPEG_ENCODE};

  enum Call {
    kSetFunction,
    kUnlisted,
    kStartCall,
    kProcess,
    kStopCall,
    kFormat,
    kInput,
    kOutput,
    kParam,
    kDivide,
    kRect
  };
  constexpr const char* kCallNames[] = {"setFunction",    "setFunction of no job", "start",        "process",
                                        "stop",           "setImageFormat",        "setInputData", "setOutputImage",
                                        "setDecodeParam", "setDivisionNum",        "setTargetRect"};
  struct Row {
    Call call;
    std::vector<State> states;
    tvk_Result expected = TVK_BAD_STATE;
  };
  const Row rows[] = {
      {kSetFunction, {started, running, finished, headersOnly}},
      {kUnlisted, {idle, chosen, ready}, TVK_UNSUPPORTED},
      {kStartCall, {idle, stopped, chosen, started, running, finished}},
      {kProcess, {idle, stopped, chosen, ready, finished, withoutOutput, headersOnly, encodeWithoutOutput}},
      {kStopCall, {idle, stopped, chosen, ready}},
      {kFormat, {started, running, finished}},
      {kInput, {started, running, finished}},
      {kOutput, {running, finished}},
      {kParam, {running, finished}},
      {kDivide, {running, finished}},
      {kRect, {running, finished}},
  };

  Bytes elsewhere(pixels_.size(), kUntouched);
  const tarvek_ImageData picture = {kWidth, kHeight, {pixels_.data()}}, output = {kWidth, kHeight, {decoded_.data()}},
                         otherOutput = {kWidth, kHeight, {elsewhere.data()}};
  std::set<Step> done;  // in the job that stands
  const auto take = [&](Step step, uint32_t function) {
    done.insert(step);
    switch (step) {
      case kChoose: return tarvek_JpegEngine_setFunction(&engine_, function);
      case kGiveInput:
        return function == TARVEK_JPEG_ENCODE ? tarvek_JpegEngine_setInputImage(&engine_, &picture)
                                              : tarvek_JpegEngine_setInputData(&engine_, source.data(), source.size());
      case kGiveOutput:
        return tarvek_JpegEngine_setOutputImage(&engine_, &output) |
               tarvek_JpegEngine_setDivisionNum(&engine_, kDivision);
      case kStart: return tarvek_JpegEngine_start(&engine_);
      case kFirstStep: return tarvek_JpegEngine_process(&engine_, nullptr);
      case kFinish: {
        tvk_Result result;
        do result = tarvek_JpegEngine_process(&engine_, nullptr);
        while (result == TVK_IN_PROGRESS);
        return result;
      }
      default: done.clear(); return tarvek_JpegEngine_stop(&engine_);
    }
  };

  for (const Row& row : rows) {
    const Call call = row.call;
    for (const State& state : row.states) {
      SCOPED_TRACE(std::string(kCallNames[call]) + " with the job " + state.what);
      tarvek_JpegEngine_finalize(&engine_);
      ASSERT_EQ(tarvek_JpegEngine_initialize(&engine_, nullptr, 0, nullptr), TVK_OK);
      decoded_.assign(pixels_.size(), kUntouched);
      done.clear();
      for (const Step step : state.steps)
        ASSERT_EQ(take(step, state.function), step == kFirstStep ? TVK_IN_PROGRESS : TVK_OK) << "step " << step;
      const Bytes before = decoded_;

      int32_t progress = kUnwritten;
      const tarvek_JpegEngine_DecodeParam turned = {TARVEK_JPEG_SCALE_FIT, 2};
      const tarvek_Rect corner = {0, 0, kWidth / 2, kHeight / 2};
      const tvk_Result refused = [&] {
        switch (call) {
          case kSetFunction: return tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_DECODE_EXIF);
          case kUnlisted: return tarvek_JpegEngine_setFunction(&engine_, TARVEK_JPEG_DECODE | TARVEK_JPEG_ENCODE);
          case kStartCall: return tarvek_JpegEngine_start(&engine_);
          case kProcess: return tarvek_JpegEngine_process(&engine_, &progress);
          case kStopCall: return tarvek_JpegEngine_stop(&engine_);
          case kFormat: return tarvek_JpegEngine_setImageFormat(&engine_, "RGB565");
          case kInput: return tarvek_JpegEngine_setInputData(&engine_, other.data(), other.size());
          case kOutput: return tarvek_JpegEngine_setOutputImage(&engine_, &otherOutput);
          case kParam: return tarvek_JpegEngine_setDecodeParam(&engine_, &turned);
          case kDivide: return tarvek_JpegEngine_setDivisionNum(&engine_, 0);
          default: return tarvek_JpegEngine_setTargetRect(&engine_, &corner);
        }
      }();
      EXPECT_EQ(refused, row.expected);
      EXPECT_EQ(progress, kUnwritten);
      EXPECT_TRUE(decoded_ == before);

      // A job that has ended, or that is not a decode to an image, is stopped; any other goes on.
      if (done.count(kFinish) || state.function != TARVEK_JPEG_DECODE) take(kStop, 0);
      tvk_Result result = TVK_OK;
      for (const Step step : kWholeJob) {
        if (!done.count(step)) result |= take(step, TARVEK_JPEG_DECODE);
      }
      EXPECT_EQ(result, TVK_OK);
      EXPECT_TRUE(decoded_ == expected);
      EXPECT_EQ(elsewhere, Bytes(pixels_.size(), kUntouched));
    }
  }
}

// A transcode's tables and coefficient reading, and a mapped decode's map, are gone when the next job starts.
TEST_F(JpegJobs, AJobLeavesNothingToTheNext) {
  prepareEncode(TARVEK_JPEG_ENCODE_MAP, {16, 16, 3, 100, 0});
  const auto [coarse, map] = finishWithMap();
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes fine = finish();
  EXPECT_EQ(decode(coarse, TARVEK_JPEG_DECODE) | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  const Bytes decoded = decoded_;

  prepareSource(TARVEK_JPEG_TRANSCODE, coarse, 2);
  finish();
  prepareEncode(TARVEK_JPEG_ENCODE);
  EXPECT_EQ(finish(), fine);
  prepareSource(TARVEK_JPEG_TRANSCODE, coarse, 2);
  finish();
  // A transcode leaves the format of its coefficients, "INT32", which is not one to decode into.
  EXPECT_EQ(decode(coarse, TARVEK_JPEG_DECODE) | tarvek_JpegEngine_stop(&engine_), TVK_UNSUPPORTED);
  tarvek_JpegEngine_setImageFormat(&engine_, "RGB888");
  EXPECT_EQ(decode(coarse, TARVEK_JPEG_DECODE) | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  EXPECT_EQ(decoded_, decoded) << "after a transcode";

  const tarvek_Rect corner = {0, 0, 40, 30};
  prepareSource(TARVEK_JPEG_DECODE_MAP, coarse);
  tarvek_JpegEngine_setTargetRect(&engine_, &corner);
  EXPECT_EQ(decode(coarse, TARVEK_JPEG_DECODE_MAP, map) | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  EXPECT_EQ(decode(coarse, TARVEK_JPEG_DECODE) | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  EXPECT_EQ(decoded_, decoded) << "after a mapped decode";
}

TEST_F(JpegJobs, ThumbnailsOfEveryShape) {
  for (const tvk_Point size : {tvk_Point{1000, 4}, {4, 1000}, {160, 120}, {161, 121}}) {
    // Rows with padding that holds noise.
    const int32_t pitch = 3 * size.x + 13;
    Bytes padded(pitch * size.y);
    Random random;
    for (int32_t at = 0; at < std::ssize(padded); ++at)
      padded[at] = at % pitch < 3 * size.x ? 90 + at / pitch % 60 : random.integer(0, 255);
    const tarvek_ImageDataEx image = {size.x, size.y, {padded.data()}, {pitch}};
    prepareEncode(TARVEK_JPEG_ENCODE_EXIF);
    tarvek_JpegEngine_setInputImageEx(&engine_, &image);
    tarvek_JpegEngine_setDcfThumbnail(&engine_);
    Bytes file(1 << 17);
    int32_t length = 0;
    tarvek_JpegEngine_setOutputData(&engine_, file.data(), file.size());
    ASSERT_EQ(run(), TVK_OK) << size.x << " x " << size.y;
    tarvek_JpegEngine_getOutputSize(&engine_, &length);
    tarvek_JpegEngine_stop(&engine_);
    file.resize(length);
    const std::string thumbnail = text(judge(file, "exiftool -b -ThumbnailImage $f | djpeg -pnm | head -c 15"));
    EXPECT_EQ(thumbnail.substr(0, 11), "P6\n160 120\n") << size.x << " x " << size.y;
    // The picture's rows, not the padding, are what the thumbnail shows.
    const Bytes pixels = judge(file, "exiftool -b -ThumbnailImage $f | djpeg");
    EXPECT_LE(*std::max_element(pixels.end() - 160 * 120 * 3, pixels.end()), 160) << size.x << " x " << size.y;
  }
}

// A re-encode is a decode to the new size, encoded again.
TEST_F(JpegJobs, ReencodedFilesDecodeWithoutAWarning) {
  prepareEncode(TARVEK_JPEG_ENCODE);
  const Bytes source = finish();
  Bytes reduced(57 * 43 * 3);
  const tarvek_ImageData image = {57, 43, {reduced.data()}};
  prepareSource(TARVEK_JPEG_DECODE, source);
  tarvek_JpegEngine_setOutputImage(&engine_, &image);
  ASSERT_EQ(run() | tarvek_JpegEngine_stop(&engine_), TVK_OK);
  for (const tvk_Point mcu : {tvk_Point{8, 8}, {16, 16}}) {
    tarvek_JpegEngine_EncodeParam param = {mcu.x, mcu.y, 3, 200, 0};
    prepareSource(TARVEK_JPEG_REENCODE, source);
    tarvek_JpegEngine_setEncodeParam(&engine_, &param);
    tarvek_JpegEngine_setReencodeOutputSize(&engine_, 57, 43);
    const Bytes file = finish();
    EXPECT_EQ(text(judge(file, "djpeg $f 2>&1 >/dev/null")), "") << mcu.x;
    EXPECT_GT(psnr(judge(file, "djpeg $f"), reduced, reduced.size()), 36) << mcu.x;
  }
}

// Files held by the host in memory, allocated before a job, so that the host never calls malloc while the engine
// runs. Writes and closes can be made to fail, counting down as the countdown of malloc does.
class HostFiles {
 public:
  enum Name { kSource, kSourceMap, kOutput, kOutputMap, kNameCount };
  static constexpr std::array<const char*, kNameCount> kNames = {"source", "source.map", "output", "output.map"};

  HostFiles() {
    for (Bytes& file : files_) file.reserve(1 << 18);
  }

  void put(Name name, const Bytes& bytes) { files_[name] = bytes; }
  const Bytes& get(Name name) const { return files_[name]; }

  int32_t open = 0;
  int64_t failingWrite = 0;  // counted down by each write and close; the one that reaches 0 fails
  bool writeFailed = false;

  tarvek_JpegEngine_Callback callbacks() {
    tarvek_JpegEngine_Callback host = {this};
    host.create = [](void* self) -> void* { return static_cast<HostFiles*>(self)->freeCell(); };
    host.destroy = [](void*, void* cell) {
      static_cast<Cell*>(cell)->used = false;
      return 0;
    };
    host.open = [](void* self, const char* name, const char* mode, void* cell, int32_t) {
      auto& files = *static_cast<HostFiles*>(self);
      const auto found = std::find_if(kNames.begin(), kNames.end(),
                                      [&](const char* known) { return std::string_view(known) == name; });
      if (found == kNames.end()) return -1;
      auto& opened = *static_cast<Cell*>(cell);
      opened = {true, &files.files_[found - kNames.begin()], 0, mode[0] == 'w'};
      if (mode[0] == 'w') opened.file->clear();
      ++files.open;
      return 0;
    };
    host.close = [](void* self, void* cell) {
      auto& files = *static_cast<HostFiles*>(self);
      --files.open;
      return static_cast<Cell*>(cell)->writing && files.failsNow() ? -1 : 0;
    };
    host.read = [](void*, void* buffer, int32_t size, void* cell) {
      Cell& from = *static_cast<Cell*>(cell);
      const auto count = static_cast<int32_t>(std::clamp<int64_t>(std::ssize(*from.file) - from.position, 0, size));
      std::copy_n(from.file->begin() + from.position, count, static_cast<uint8_t*>(buffer));
      from.position += count;
      return count;
    };
    host.write = [](void* self, const void* bytes, int32_t size, void* cell) {
      Cell& to = *static_cast<Cell*>(cell);
      // A full disk takes the first bytes only.
      const int32_t count = static_cast<HostFiles*>(self)->failsNow() ? size / 2 : size;
      if (to.file->size() + count > to.file->capacity()) return 0;
      to.file->insert(to.file->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
      return count;
    };
    host.seek = [](void*, void* cell, int32_t position) {
      static_cast<Cell*>(cell)->position = position;
      return 0;
    };
    return host;
  }

 private:
  struct Cell {
    bool used;
    Bytes* file;
    int64_t position;
    bool writing;
  };

  bool failsNow() {
    if (--failingWrite != 0) return false;
    writeFailed = true;
    return true;
  }

  Cell* freeCell() {
    for (Cell& cell : cells_) {
      if (!cell.used) {
        cell.used = true;
        return &cell;
      }
    }
    return nullptr;
  }

  std::array<Bytes, kNameCount> files_;
  std::array<Cell, 8> cells_ = {};
};

// Each job between files, with every malloc and then every write and close failing in turn: each failure has its
// code, each file is closed, and a run without one writes what the same job writes into memory.
TEST_F(JpegJobs, EveryFailedAllocationAndWriteOfAFileJobIsReported) {
  prepareEncode(TARVEK_JPEG_ENCODE_MAP, {16, 16, 3, 200, 0});
  Bytes map(1 << 14);
  tarvek_JpegEngine_setOutputMapData(&engine_, map.data(), map.size());
  const Bytes source = finish();
  HostFiles files;
  const tarvek_JpegEngine_Callback host = files.callbacks();
  Bytes pixels(40 * 30 * 3);
  const tarvek_ImageData image = {40, 30, {pixels.data()}};

  const struct {
    uint32_t function;
    bool writes;
  } jobs[] = {{TARVEK_JPEG_ENCODE_EXIF, true},      {TARVEK_JPEG_ENCODE_EXIF_MAP, true},
              {TARVEK_JPEG_ENCODE_THUMBNAIL, true}, {TARVEK_JPEG_DECODE_EXIF_MAP, false},
              {TARVEK_JPEG_REENCODE_MAP, true},     {TARVEK_JPEG_TRANSCODE, true}};
  for (const auto& job : jobs) {
    const uint32_t function = job.function;
    const auto runJob = [&, function](int64_t failingMalloc, int64_t failingWrite) {
      tarvek_JpegEngine_finalize(&engine_);
      files.put(HostFiles::kSource, source);
      files.put(HostFiles::kSourceMap, map);
      files.failingWrite = failingWrite;
      files.writeFailed = false;
      mallocCountdown = failingMalloc;
      tvk_Result result = tarvek_JpegEngine_initialize(&engine_, nullptr, 0, &host);
      if (result == TVK_OK) {
        prepareEncode(function);
        tarvek_JpegEngine_setFunction(&engine_, function);
        tarvek_JpegEngine_setInputFile(&engine_, "source", 6);
        tarvek_JpegEngine_setInputMapFile(&engine_, "source.map", 10);
        tarvek_JpegEngine_setOutputImage(&engine_, &image);
        tarvek_JpegEngine_setOutputFile(&engine_, "output", 6);
        tarvek_JpegEngine_setOutputMapFile(&engine_, "output.map", 10);
        tarvek_JpegEngine_setDivisionNum(&engine_, 2);
        const bool takesExif = function == TARVEK_JPEG_ENCODE_EXIF || function == TARVEK_JPEG_ENCODE_EXIF_MAP;
        if (takesExif) result = tarvek_JpegEngine_setDcfThumbnail(&engine_);
        result |= run();
        // A re-encode or transcode whose start failed has no job to stop.
        const tvk_Result stopped = tarvek_JpegEngine_stop(&engine_);
        if (stopped != TVK_BAD_STATE) result |= stopped;
      }
      const bool mallocFailed = std::exchange(mallocCountdown, 0) <= 0;
      EXPECT_EQ(files.open, 0) << "function " << function;
      return std::pair(result, mallocFailed);
    };

    SCOPED_TRACE(testing::Message() << "function " << function);
    ASSERT_EQ(runJob(0, 0).first, TVK_OK);
    const Bytes output = files.get(HostFiles::kOutput), outputMap = files.get(HostFiles::kOutputMap);
    for (int64_t failing = 1, failed = true; failed; ++failing) {
      const auto [result, mallocFailed] = runJob(failing, 0);
      failed = mallocFailed;
      ASSERT_EQ(result, failed ? TVK_OUT_OF_MEMORY : TVK_OK) << "allocation " << failing;
    }
    for (int64_t failing = 1, failed = job.writes; failed; ++failing) {
      const tvk_Result result = runJob(0, failing).first;
      failed = files.writeFailed;
      ASSERT_EQ(result, failed ? TVK_BAD_DATA : TVK_OK) << "write " << failing;
      if (!failed) {
        EXPECT_TRUE(files.get(HostFiles::kOutput) == output);
        EXPECT_TRUE(files.get(HostFiles::kOutputMap) == outputMap);
      }
    }
  }
}

// The luma DC code of the difference 0 names a difference of 17 bits, which no 8-bit picture has.
TEST_F(JpegHostileInput, ADcDifferenceBeyondSixteenBitsEndsTheScan) {
  Bytes file = plainFile();
  const size_t tables = segmentOf(file, 0xC4);
  ASSERT_EQ(file[tables + 4], 0x00) << "the luma DC table comes first";
  file[tables + 4 + 1 + 16] = 17;
  EXPECT_EQ(decode(file), TVK_OK);
  tarvek_JpegEngine_stop(&engine_);
  EXPECT_EQ(Bytes(decoded_.end() - 3 * kWidth, decoded_.end()), Bytes(3 * kWidth, 128));
}

}  // namespace
}  // namespace tvk::test
