// EXIF data, both ways. The first byte chooses:
//   even: reading. The rest is one segment, markers and length included, put between the start of a small JPEG and
//         its tables; every entry is read back with every accessor.
//   odd:  writing. The rest chooses an encode (format, size, settings, target size, division), its byte order, maker
//         note and thumbnail, then a program of tags; what the engine accepted must read back with the same type and
//         values.
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "fuzz_input.h"

using namespace tvk::fuzz;

namespace {

std::vector<uint8_t> smallFile() {
  static const std::vector<uint8_t> file = encode(TARVEK_JPEG_ENCODE, {16, 16, 3, 90, 0}, 24, 16);
  return file;
}

void readSegment(std::span<const uint8_t> segment) {
  const std::vector<uint8_t> tail = smallFile();
  if (tail.size() < 2) abort();
  std::vector<uint8_t> file = {tail[0], tail[1]};
  file.insert(file.end(), segment.begin(), segment.end());
  file.insert(file.end(), tail.begin() + 2, tail.end());

  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return;
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE_EXIF);
  tarvek_JpegEngine_setInputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  if (tarvek_JpegEngine_start(&engine) == TVK_OK) {
    readExif(&engine);
    HostImage image("RGB888", 24, 16);
    tarvek_JpegEngine_setOutputImageEx(&engine, &image.data);
    processToEnd(&engine);
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
}

struct Entry {
  int32_t type;
  int32_t count;
  std::vector<uint8_t> bytes;
};
using Key = std::pair<uint32_t, uint16_t>;

// Sets one tag of the given type from the input's bytes, and keeps it if it was accepted.
void setTag(tarvek_JpegEngine* engine, Input& input, std::map<Key, Entry>& accepted) {
  const uint32_t ifd = input.below(TARVEK_EXIF_IFD_COUNT + 1);
  // Mostly tags near the ones with a meaning, so that those are met.
  constexpr std::array<uint16_t, 8> kNear = {0x0100, 0x0200, 0x8769, 0x8825, 0x9200, 0xA000, 0xC4A5, 0};
  const uint16_t tag = static_cast<uint16_t>(kNear[input.below(kNear.size())] + input.byte());
  const int32_t type = input.below(TARVEK_EXIF_DOUBLE) + 1;
  // A few values, or now and then a count far larger than the values given.
  const int32_t count = input.flag() ? input.int32() : input.byte() % 24;
  std::vector<uint8_t> values(std::clamp<int64_t>(int64_t{count} * kExifValueBytes[type], 0, 1 << 17) + 8);
  const std::span<const uint8_t> given = input.bytes(values.size() - 8);
  std::copy(given.begin(), given.end(), values.begin());
  const void* pointer = input.flag() ? nullptr : values.data();

  tvk_Result result = TVK_UNSUPPORTED;
#define TVK_SET_EXIF(Code, Name, Value)                                                                       \
  case Code:                                                                                                  \
    result = tarvek_JpegEngine_setExifTag##Name(engine, ifd, tag, static_cast<const Value*>(pointer), count); \
    break;
  switch (type) { TVK_FUZZ_EXIF_TYPES(TVK_SET_EXIF) }
#undef TVK_SET_EXIF
  if (result == TVK_OK && count >= 0) {
    values.resize(static_cast<size_t>(count) * kExifValueBytes[type]);
    // A text that lacks its terminator is read back with one of its own after its last character.
    const bool unterminated = type == TARVEK_EXIF_ASCII && count > 0 && values.back() != 0;
    if (unterminated) values.push_back(0);
    accepted.try_emplace({ifd, tag}, Entry{type, count + unterminated, std::move(values)});
  }
}

// Whether the entry reads back as it was given.
bool readsBack(tarvek_JpegEngine* engine, const Key& key, const Entry& entry) {
  const void* values = nullptr;
  int32_t count = -1;
  tvk_Result result = TVK_UNSUPPORTED;
  const auto [ifd, tag] = key;
#define TVK_GET_EXIF(Code, Name, Value)                                                                              \
  case Code:                                                                                                         \
    result = tarvek_JpegEngine_getExifTag##Name(engine, ifd, tag, reinterpret_cast<const Value**>(&values), &count); \
    break;
  switch (entry.type) { TVK_FUZZ_EXIF_TYPES(TVK_GET_EXIF) }
#undef TVK_GET_EXIF
  if (result != TVK_OK || count != entry.count) return false;
  if (count == 0) return !values;
  const auto* bytes = static_cast<const uint8_t*>(values);
  return std::equal(entry.bytes.begin(), entry.bytes.end(), bytes, bytes + entry.bytes.size());
}

struct MakerNote {
  std::vector<uint8_t> bytes;
  int32_t reportedSize;
};

void writeAndReadBack(Input& input) {
  MakerNote note;
  tarvek_JpegEngine_Callback host = {&note};
  host.getMakerNote = [](void* context, int32_t, void* buffer, int32_t* size) {
    const auto& maker = *static_cast<MakerNote*>(context);
    const size_t room = std::min<size_t>(maker.bytes.size(), std::max(*size, 0));
    if (room > 0) std::memcpy(buffer, maker.bytes.data(), room);
    *size = maker.reportedSize;
    return 0;
  };
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, &host) != TVK_OK) return;

  const char* format = kJpegFormats[input.below(kJpegFormats.size())];
  const int32_t width = input.below(200) + 1, height = input.below(200) + 1;
  tarvek_JpegEngine_EncodeParam param = {input.flag() ? 16 : 8, input.flag() ? 16 : 8, input.flag() ? 1 : 3,
                                         input.below(300), input.flag() ? input.below(30000) : 0};
  tarvek_JpegEngine_setFunction(&engine, input.flag() ? TARVEK_JPEG_ENCODE_EXIF_MAP : TARVEK_JPEG_ENCODE_EXIF);
  tarvek_JpegEngine_setImageFormat(&engine, format);
  tarvek_JpegEngine_setEncodeParam(&engine, &param);
  tarvek_JpegEngine_setDivisionNum(&engine, input.byte() % 16);
  tarvek_JpegEngine_setTiffEndian(&engine, input.below(3));
  switch (input.byte() % 4) {
    case 1: tarvek_JpegEngine_setDcfThumbnail(&engine); break;
    case 2: tarvek_JpegEngine_setExifThumbnail(&engine, input.word() % 400, input.word() % 400); break;
    default: break;
  }
  if (input.byte() % 4 == 0) {
    note.bytes.assign(input.word(), 0x4D);
    note.reportedSize = static_cast<int32_t>(note.bytes.size()) + input.byte() % 3 - 1;
    tarvek_JpegEngine_setExifMakernote(&engine);
  }

  std::map<Key, Entry> accepted;
  for (int32_t calls = input.byte() % 48; calls > 0 && !input.empty(); --calls) setTag(&engine, input, accepted);

  HostImage image(format, width, height, input.byte() % 4, 0x80);
  tarvek_JpegEngine_setInputImageEx(&engine, &image.data);
  std::vector<uint8_t> file(1 << 19), map(1 << 16);
  tarvek_JpegEngine_setOutputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  tarvek_JpegEngine_setOutputMapData(&engine, map.data(), static_cast<int32_t>(map.size()));
  int32_t size = 0;
  const bool written = runJob(&engine) == TVK_OK && tarvek_JpegEngine_getOutputSize(&engine, &size) == TVK_OK;
  tarvek_JpegEngine_stop(&engine);
  if (!written) {
    tarvek_JpegEngine_finalize(&engine);
    return;
  }

  // What was written reads back. The thumbnail's IFD is the engine's own, and not compared.
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE_EXIF);
  tarvek_JpegEngine_setInputData(&engine, file.data(), size);
  if (tarvek_JpegEngine_start(&engine) != TVK_OK) abort();
  readExif(&engine);
  for (const auto& [key, entry] : accepted) {
    // An entry without values may be left out, and then a later one with its tag comes first.
    const bool compared = key.first != TARVEK_EXIF_IFD_THUMBNAIL && entry.count > 0;
    if (compared && !readsBack(&engine, key, entry)) {
      std::fprintf(stderr, "IFD %u, tag %u, type %d, count %d reads back otherwise\n", key.first, key.second,
                   entry.type, entry.count);
      abort();
    }
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  if (input.byte() % 2 == 0) {
    readSegment(input.rest());
  } else {
    writeAndReadBack(input);
  }
  return 0;
}
