// Decodes a JPEG in every mode: any output format, size, scaling, rotation, interpolation, target rectangle, row
// padding and division; headers only; and with its EXIF data and application segments read back.
//
// The input is a header of kSettingsBytes that chooses the settings, then the file.
#include "fuzz_input.h"

using namespace tvk::fuzz;

namespace {

constexpr size_t kSettingsBytes = 24;
constexpr int32_t kLargestOutput = 300;
constexpr std::array kFunctions = {TARVEK_JPEG_DECODE, TARVEK_JPEG_DECODE_EXIF, TARVEK_JPEG_DECODE_HEADERS};

void readSegments(tarvek_JpegEngine* engine) {
  int32_t counts[TARVEK_JPEG_APP_MARKER_COUNT] = {};
  if (tarvek_JpegEngine_getAppSegmentInfo(engine, counts) != TVK_OK) return;
  std::vector<uint8_t> buffer(70000);
  for (uint32_t number = 0; number < TARVEK_JPEG_APP_MARKER_COUNT; ++number) {
    for (int32_t index = 0; index <= counts[number] && index < 4; ++index) {
      for (const uint16_t offset : {0, 3, 65535}) {
        int32_t size = static_cast<int32_t>(buffer.size());
        tarvek_JpegEngine_getAppSegmentPartial(engine, number, index, buffer.data(), &size, offset);
        if (size < 0 || size > static_cast<int32_t>(buffer.size())) abort();
      }
    }
  }
}

struct Settings {
  uint32_t function;
  const char* format;
  tarvek_JpegEngine_DecodeParam param;
  int32_t width, height, padding, division;
  bool hasRect;
  int8_t rectSteps[4];  // in 1/64 of the source, from a little outside it
  bool readAfter;
};

Settings readSettings(Input& input) {
  Settings settings;
  settings.function = kFunctions[input.below(kFunctions.size())];
  settings.format = kJpegFormats[input.below(kJpegFormats.size())];
  settings.param.scaling = input.byte() % 4;  // 3 is out of range and must be ignored
  settings.param.rotation = input.byte() % 5;
  settings.param.interpolation = input.byte() % 3;
  settings.param.dither = input.byte();
  settings.param.sharpness = input.byte();
  settings.param.curve = input.byte();
  settings.width = input.below(kLargestOutput) + 1;
  settings.height = input.below(kLargestOutput) + 1;
  settings.padding = input.byte() % 8;
  settings.division = input.word() % 40;
  settings.hasRect = input.flag();
  for (int8_t& step : settings.rectSteps) step = static_cast<int8_t>(input.byte());
  settings.readAfter = input.flag();
  return settings;
}

// The result of the whole decode, or of start if that failed.
tvk_Result decode(const Settings& settings, std::span<const uint8_t> file, int32_t division, HostImage& image) {
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return TVK_OUT_OF_MEMORY;
  tarvek_JpegEngine_setFunction(&engine, settings.function);
  tarvek_JpegEngine_setImageFormat(&engine, settings.format);
  tarvek_JpegEngine_setDecodeParam(&engine, &settings.param);
  tarvek_JpegEngine_setDivisionNum(&engine, division);
  tarvek_JpegEngine_setInputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  tvk_Result result = tarvek_JpegEngine_start(&engine);
  if (result == TVK_OK) {
    int32_t sourceWidth = 0, sourceHeight = 0;
    tarvek_JpegEngine_getImageSize(&engine, &sourceWidth, &sourceHeight);
    int32_t fitted[4];
    tarvek_JpegEngine_getFitSize(&engine, settings.width, settings.height, &fitted[0], &fitted[1], &fitted[2],
                                 &fitted[3]);
    if (settings.function == TARVEK_JPEG_DECODE_EXIF) readExif(&engine);
    readSegments(&engine);
    if (settings.hasRect) {
      const auto at = [](int8_t step, int32_t side) { return static_cast<int32_t>(int64_t{step} * side / 64); };
      const int8_t* steps = settings.rectSteps;
      const tarvek_Rect rect = {at(steps[0], sourceWidth), at(steps[1], sourceHeight), at(steps[2], sourceWidth),
                                at(steps[3], sourceHeight)};
      tarvek_JpegEngine_setTargetRect(&engine, &rect);
    }
    tarvek_JpegEngine_setOutputImageEx(&engine, &image.data);
    result = processToEnd(&engine);
    if (settings.readAfter && settings.function == TARVEK_JPEG_DECODE_EXIF) readExif(&engine);
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return result;
}

}  // namespace

// A divided decode gives the bytes of one in a single step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, std::min(size, kSettingsBytes));
  const Settings settings = readSettings(input);
  // The bytes are copied so that a read beyond them is caught.
  const std::vector<uint8_t> file(data + std::min(size, kSettingsBytes), data + size);
  if (claimedPixels(file) > kMostFuzzedPixels) return 0;

  HostImage divided(settings.format, settings.width, settings.height, settings.padding, 0x5A);
  if (decode(settings, file, settings.division, divided) != TVK_OK || settings.division == 0) return 0;
  HostImage whole(settings.format, settings.width, settings.height, settings.padding, 0x5A);
  if (decode(settings, file, 0, whole) != TVK_OK || whole.planes != divided.planes) {
    std::fprintf(stderr, "decoded in %d steps otherwise than in one\n", settings.division + 1);
    abort();
  }
  return 0;
}
