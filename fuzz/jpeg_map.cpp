// Maps: a decode or re-encode that starts in the middle of the picture, where the map or the file is the input and
// the other is sound, written with a few small pictures of every MCU shape. When both are sound, the map may change
// nothing but where decoding starts: the job gives the bytes of the same job without a map.
//
// The input is a header of kSettingsBytes, then the map or the file.
#include "fuzz_input.h"

using namespace tvk::fuzz;

namespace {

constexpr size_t kSettingsBytes = 24;
constexpr std::array kFunctions = {TARVEK_JPEG_DECODE_MAP, TARVEK_JPEG_DECODE_EXIF_MAP, TARVEK_JPEG_REENCODE_MAP};

struct Settings {
  uint32_t function;
  const char* format;
  tarvek_JpegEngine_DecodeParam param;
  int32_t width, height, division;
  bool hasRect;
  tarvek_Rect rect;
};

// The job's result; what it wrote is in `image` for a decode and in `output` for a re-encode.
tvk_Result runJob(const Settings& settings, uint32_t function, std::span<const uint8_t> file,
                  std::span<const uint8_t> map, HostImage& image, std::vector<uint8_t>& output) {
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return TVK_OUT_OF_MEMORY;
  tarvek_JpegEngine_setFunction(&engine, function);
  tarvek_JpegEngine_setImageFormat(&engine, settings.format);
  tarvek_JpegEngine_setDecodeParam(&engine, &settings.param);
  tarvek_JpegEngine_setDivisionNum(&engine, settings.division);
  tarvek_JpegEngine_setInputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  tarvek_JpegEngine_setInputMapData(&engine, map.data(), static_cast<int32_t>(map.size()));
  if (settings.hasRect) tarvek_JpegEngine_setTargetRect(&engine, &settings.rect);
  std::vector<uint8_t> outputMap(1 << 14);
  tvk_Result result;
  if (function == TARVEK_JPEG_REENCODE_MAP || function == TARVEK_JPEG_REENCODE) {
    tarvek_JpegEngine_setReencodeOutputSize(&engine, settings.width, settings.height);
    tarvek_JpegEngine_setOutputData(&engine, output.data(), static_cast<int32_t>(output.size()));
    tarvek_JpegEngine_setOutputMapData(&engine, outputMap.data(), static_cast<int32_t>(outputMap.size()));
    result = tvk::fuzz::runJob(&engine);
    int32_t written = 0;
    tarvek_JpegEngine_getOutputSize(&engine, &written);
    output.resize(result == TVK_OK ? written : 0);
  } else {
    result = tarvek_JpegEngine_start(&engine);
    if (result == TVK_OK) {
      tarvek_JpegEngine_setOutputImageEx(&engine, &image.data);
      result = processToEnd(&engine);
    }
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return result;
}

uint32_t withoutMap(uint32_t function) {
  switch (function) {
    case TARVEK_JPEG_DECODE_MAP: return TARVEK_JPEG_DECODE;
    case TARVEK_JPEG_DECODE_EXIF_MAP: return TARVEK_JPEG_DECODE_EXIF;
    default: return TARVEK_JPEG_REENCODE;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, std::min(size, kSettingsBytes));
  const MapSource& source = mapSources()[input.below(kMapSourceCount)];
  const bool fuzzedMap = input.flag();
  Settings settings;
  settings.function = kFunctions[input.below(kFunctions.size())];
  settings.format = kJpegFormats[input.below(kJpegFormats.size())];
  settings.param = {input.byte() % 3, input.byte() % 4, input.byte() % 2};
  settings.width = input.below(160) + 1;
  settings.height = input.below(160) + 1;
  settings.division = input.byte() % 20;
  settings.hasRect = input.flag();
  settings.rect = {input.byte() - 16, input.byte() - 16, input.byte(), input.byte()};
  const bool bothSound = input.byte() % 4 == 0;

  const std::vector<uint8_t> fuzzed(data + std::min(size, kSettingsBytes), data + size);
  const std::vector<uint8_t>& file = fuzzedMap || bothSound ? source.file : fuzzed;
  const std::vector<uint8_t>& map = fuzzedMap && !bothSound ? fuzzed : source.map;
  if (claimedPixels(file) > kMostFuzzedPixels) return 0;

  HostImage mapped(settings.format, settings.width, settings.height);
  std::vector<uint8_t> mappedOutput(1 << 17);
  const tvk_Result result = runJob(settings, settings.function, file, map, mapped, mappedOutput);
  if (!bothSound) return 0;
  HostImage plain(settings.format, settings.width, settings.height);
  std::vector<uint8_t> plainOutput(1 << 17);
  if (runJob(settings, withoutMap(settings.function), file, {}, plain, plainOutput) != result ||
      plain.planes != mapped.planes || plainOutput != mappedOutput) {
    std::fprintf(stderr,
                 "function %u gives other bytes with its map: source %d, %s, scaling %d, rotation %d, "
                 "interpolation %d, %d x %d, division %d, rectangle %d: %d %d %d %d\n",
                 settings.function, static_cast<int32_t>(&source - mapSources().data()), settings.format,
                 settings.param.scaling, settings.param.rotation, settings.param.interpolation, settings.width,
                 settings.height, settings.division, settings.hasRect, settings.rect.left, settings.rect.top,
                 settings.rect.right, settings.rect.bottom);
    abort();
  }
  return 0;
}
