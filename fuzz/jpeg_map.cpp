// Maps: a decode or re-encode that starts in the middle of the picture, where the map or the file is the input and
// the other is sound, written with a few small pictures of every MCU shape.
//
// The input is a header of kSettingsBytes, then the map or the file.
#include "fuzz_input.h"

using namespace tvk::fuzz;

namespace {

constexpr size_t kSettingsBytes = 16;
constexpr std::array kFunctions = {TARVEK_JPEG_DECODE_MAP, TARVEK_JPEG_DECODE_EXIF_MAP, TARVEK_JPEG_REENCODE_MAP};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input settings(data, std::min(size, kSettingsBytes));
  const MapSource& source = mapSources()[settings.below(kMapSourceCount)];
  const bool fuzzedMap = settings.flag();
  const uint32_t function = kFunctions[settings.below(kFunctions.size())];
  const char* format = kJpegFormats[settings.below(kJpegFormats.size())];
  const tarvek_JpegEngine_DecodeParam param = {settings.byte() % 3, settings.byte() % 4, settings.byte() % 2};
  const int32_t width = settings.below(160) + 1, height = settings.below(160) + 1;
  const int32_t division = settings.byte() % 20;
  const bool hasRect = settings.flag();
  const tarvek_Rect rect = {settings.byte() - 16, settings.byte() - 16, settings.byte(), settings.byte()};

  std::vector<uint8_t> fuzzed(data + std::min(size, kSettingsBytes), data + size);
  const std::vector<uint8_t>& file = fuzzedMap ? source.file : fuzzed;
  const std::vector<uint8_t>& map = fuzzedMap ? fuzzed : source.map;

  if (claimedPixels(file) > kMostFuzzedPixels) return 0;
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return 0;
  tarvek_JpegEngine_setFunction(&engine, function);
  tarvek_JpegEngine_setImageFormat(&engine, format);
  tarvek_JpegEngine_setDecodeParam(&engine, &param);
  tarvek_JpegEngine_setDivisionNum(&engine, division);
  tarvek_JpegEngine_setInputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  tarvek_JpegEngine_setInputMapData(&engine, map.data(), static_cast<int32_t>(map.size()));
  if (hasRect) tarvek_JpegEngine_setTargetRect(&engine, &rect);
  HostImage image(format, width, height);
  std::vector<uint8_t> output(1 << 17), outputMap(1 << 14);
  if (function == TARVEK_JPEG_REENCODE_MAP) {
    tarvek_JpegEngine_setReencodeOutputSize(&engine, width, height);
    tarvek_JpegEngine_setOutputData(&engine, output.data(), static_cast<int32_t>(output.size()));
    tarvek_JpegEngine_setOutputMapData(&engine, outputMap.data(), static_cast<int32_t>(outputMap.size()));
    runJob(&engine);
  } else if (tarvek_JpegEngine_start(&engine) == TVK_OK) {
    tarvek_JpegEngine_setOutputImageEx(&engine, &image.data);
    processToEnd(&engine);
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return 0;
}
