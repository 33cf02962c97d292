// What the fuzz targets share: a reader of the fuzz input, host images in any format, and JPEG job helpers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "foundation/image/format_table.h"
#include "jpeg/support/format.h"
#include "tarvek/jpeg_engine.h"

namespace tvk::fuzz {

// Takes values from the front of the input; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  int32_t int32() { return static_cast<int32_t>(word() | uint32_t{word()} << 16); }
  // From 0 to count - 1.
  int32_t below(int32_t count) { return word() % count; }
  bool flag() { return byte() & 1; }
  // `count` bytes, fewer at the end.
  std::span<const uint8_t> bytes(size_t count) {
    const size_t taken = std::min(count, size_ - at_);
    const std::span<const uint8_t> part(data_ + at_, taken);
    at_ += taken;
    return part;
  }
  std::span<const uint8_t> rest() { return bytes(size_ - at_); }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Reads every byte, so that the sanitizers see memory that is not there.
inline void readAll(const void* data, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += static_cast<const uint8_t*>(data)[i];
  asm volatile("" : : "r"(sum));
}

// Each EXIF type with its accessors' name and its value: X(code, name, value).
#define TVK_FUZZ_EXIF_TYPES(X)                             \
  X(TARVEK_EXIF_BYTE, Uint8, uint8_t)                      \
  X(TARVEK_EXIF_ASCII, Ascii, char)                        \
  X(TARVEK_EXIF_SHORT, Uint16, uint16_t)                   \
  X(TARVEK_EXIF_LONG, Uint32, uint32_t)                    \
  X(TARVEK_EXIF_RATIONAL, Urational, tarvek_ExifUrational) \
  X(TARVEK_EXIF_SBYTE, Int8, int8_t)                       \
  X(TARVEK_EXIF_UNDEFINED, Undefined, uint8_t)             \
  X(TARVEK_EXIF_SSHORT, Int16, int16_t)                    \
  X(TARVEK_EXIF_SLONG, Int32, int32_t)                     \
  X(TARVEK_EXIF_SRATIONAL, Rational, tarvek_ExifRational)  \
  X(TARVEK_EXIF_FLOAT, Float, float)                       \
  X(TARVEK_EXIF_DOUBLE, Double, double)

// The bytes of one value, by type code.
inline constexpr auto kExifValueBytes = [] {
  std::array<int32_t, TARVEK_EXIF_DOUBLE + 1> bytes = {};
#define TVK_VALUE_BYTES(Code, Name, Value) bytes[Code] = sizeof(Value);
  TVK_FUZZ_EXIF_TYPES(TVK_VALUE_BYTES)
#undef TVK_VALUE_BYTES
  return bytes;
}();

// Every accessor on every entry, the wrong types included. The values must lie in the engine's memory.
inline void readExif(tarvek_JpegEngine* engine) {
  int32_t order = 0;
  tarvek_JpegEngine_getTiffEndian(engine, &order);
  for (uint32_t ifd = 0; ifd <= TARVEK_EXIF_IFD_COUNT; ++ifd) {
    int32_t count = 0;
    if (tarvek_JpegEngine_getExifTagCount(engine, ifd, &count) != TVK_OK) continue;
    if (count < 0 || count > 65535) abort();
    std::vector<tarvek_JpegEngine_ExifTagInfo> infos(count + 1);
    tarvek_JpegEngine_getExifTagsInfo(engine, ifd, infos.data(), count);
    const auto touch = [](const auto* values, int32_t valueCount) { readAll(values, sizeof *values * valueCount); };
#define TVK_READ_EXIF(Code, Name, Value)                                                           \
  {                                                                                                \
    const Value* values = nullptr;                                                                 \
    int32_t valueCount = 0;                                                                        \
    if (tarvek_JpegEngine_getExifTag##Name(engine, ifd, info.tag, &values, &valueCount) == TVK_OK) \
      touch(values, valueCount);                                                                   \
  }
    for (int32_t i = 0; i < count; ++i) {
      const tarvek_JpegEngine_ExifTagInfo& info = infos[i];
      TVK_FUZZ_EXIF_TYPES(TVK_READ_EXIF)
    }
#undef TVK_READ_EXIF
  }
}

// The formats that a JPEG job takes, by name.
inline constexpr std::array kJpegFormats = {"RGB888",
                                            "BGR888",
                                            "RGB565",
                                            "RGBA8888",
                                            "ARGB8888",
                                            "BGRA8888",
                                            "YUV422_YUYV",
                                            "YUV422_UYVY",
                                            "YUV422_PLANAR",
                                            "YUV422_SEMIPLANAR",
                                            "YVU422_SEMIPLANAR",
                                            "YUV420_PLANAR",
                                            "YUV420_SEMIPLANAR",
                                            "YVU420_SEMIPLANAR",
                                            "YUV444_YUV"};

// A host image with its own planes; each row may be longer than the pixels need.
struct HostImage {
  tarvek_ImageDataEx data = {};
  std::array<std::vector<uint8_t>, 3> planes;

  HostImage(const char* format, int32_t width, int32_t height, int32_t padding = 0, uint8_t fill = 0) {
    const int32_t code = tvk_vyn_IF_getImageFormat(format);
    const FormatTraits traits = traitsOf(code);
    data.width = width;
    data.height = height;
    const int32_t evenWidth = width + (width & traits.chromaShiftX);
    const int32_t evenHeight = height + (height & traits.chromaShiftY);
    const int32_t chromaRows = evenHeight >> traits.chromaShiftY;
    const auto make = [&](int32_t plane, int32_t pitch, int32_t rows) {
      data.pitches[plane] = pitch + padding;
      planes[plane].assign(static_cast<size_t>(pitch + padding) * rows + 1, fill);
      data.planes[plane] = planes[plane].data();
    };
    if (traits.isPacked()) {
      make(0, traits.pixelBits == 16 && traits.isYuv() ? evenWidth * 2 : width * traits.pixelBytes(), height);
      return;
    }
    make(0, evenWidth, evenHeight);
    if (traits.isSemiplanar()) {
      make(1, evenWidth, chromaRows);
    } else {
      make(1, evenWidth >> traits.chromaShiftX, chromaRows);
      make(2, evenWidth >> traits.chromaShiftX, chromaRows);
    }
  }
};

// Pictures larger than this are not decoded: data that ends early decodes as grey, so a small file that claims a
// huge frame is a lot of honest work, which would only slow the search down.
inline constexpr int64_t kMostFuzzedPixels = 1 << 24;

// The largest frame that the headers of a file claim, from every start-of-frame marker in it.
inline int64_t claimedPixels(std::span<const uint8_t> file) {
  int64_t most = 0;
  for (size_t at = 0; at + 9 <= file.size(); ++at) {
    const uint8_t marker = file[at + 1];
    if (file[at] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
      continue;
    const int64_t height = file[at + 5] << 8 | file[at + 6], width = file[at + 7] << 8 | file[at + 8];
    most = std::max(most, width * height);
  }
  return most;
}

// Runs process to the end. Gives up on a job that never finishes, which is a fault itself.
inline tvk_Result processToEnd(tarvek_JpegEngine* engine) {
  constexpr int32_t kMostCalls = 1 << 20;
  // Progress may fall back when a target size makes an encode start again.
  for (int32_t call = 0; call < kMostCalls; ++call) {
    int32_t progress = 0;
    const tvk_Result result = tarvek_JpegEngine_process(engine, &progress);
    if (result != TVK_IN_PROGRESS) return result;
    if (progress < 0 || progress >= TARVEK_JPEG_PROGRESS_DONE) {
      std::fprintf(stderr, "progress %d before the end\n", progress);
      abort();
    }
  }
  abort();
}

// Runs start and process to the end.
inline tvk_Result runJob(tarvek_JpegEngine* engine) {
  const tvk_Result result = tarvek_JpegEngine_start(engine);
  return result != TVK_OK ? result : processToEnd(engine);
}

// A smooth picture in RGB888, for sources that the targets encode themselves.
inline std::vector<uint8_t> waves(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = static_cast<uint8_t>(x * 5 + y);
      pixel[1] = static_cast<uint8_t>(y * 7 - x);
      pixel[2] = static_cast<uint8_t>((x ^ y) * 3);
    }
  }
  return pixels;
}

// Encodes the picture; an empty result if that failed.
inline std::vector<uint8_t> encode(uint32_t function, const tarvek_JpegEngine_EncodeParam& param, int32_t width,
                                   int32_t height, std::vector<uint8_t>* map = nullptr) {
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return {};
  std::vector<uint8_t> pixels = waves(width, height), file(1 << 18), mapBytes(1 << 16);
  const tarvek_ImageData image = {width, height, {pixels.data()}};
  tarvek_JpegEngine_setFunction(&engine, function);
  tarvek_JpegEngine_setEncodeParam(&engine, &param);
  tarvek_JpegEngine_setInputImage(&engine, &image);
  tarvek_JpegEngine_setOutputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  if (map) tarvek_JpegEngine_setOutputMapData(&engine, mapBytes.data(), static_cast<int32_t>(mapBytes.size()));
  int32_t size = 0, mapSize = 0;
  const bool done = runJob(&engine) == TVK_OK && tarvek_JpegEngine_getOutputSize(&engine, &size) == TVK_OK &&
                    (!map || tarvek_JpegEngine_getOutputMapSize(&engine, &mapSize) == TVK_OK);
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  file.resize(done ? size : 0);
  if (map) *map = std::vector<uint8_t>(mapBytes.begin(), mapBytes.begin() + (done ? mapSize : 0));
  return file;
}

inline constexpr int32_t kMapSourceCount = 4;

struct MapSource {
  std::vector<uint8_t> file, map;
};

// Small pictures of every MCU shape, each with the map that was written with it.
inline const std::array<MapSource, kMapSourceCount>& mapSources() {
  static const std::array<MapSource, kMapSourceCount> made = [] {
    constexpr std::array<tarvek_JpegEngine_EncodeParam, kMapSourceCount> kShapes = {
        {{16, 16, 3, 90, 0}, {16, 8, 3, 90, 0}, {8, 8, 3, 90, 0}, {8, 16, 1, 90, 0}}};
    std::array<MapSource, kMapSourceCount> sources;
    for (size_t i = 0; i < kShapes.size(); ++i) {
      sources[i].file = encode(TARVEK_JPEG_ENCODE_MAP, kShapes[i], 67 + 13 * i, 45 + 7 * i, &sources[i].map);
      if (sources[i].file.empty() || sources[i].map.empty()) abort();
    }
    return sources;
  }();
  return made;
}

}  // namespace tvk::fuzz
