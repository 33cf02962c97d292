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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input settings(data, std::min(size, kSettingsBytes));
  const uint32_t function = kFunctions[settings.below(kFunctions.size())];
  const char* format = kJpegFormats[settings.below(kJpegFormats.size())];
  tarvek_JpegEngine_DecodeParam param;
  param.scaling = settings.byte() % 4;  // 3 is out of range and must be ignored
  param.rotation = settings.byte() % 5;
  param.interpolation = settings.byte() % 3;
  param.dither = settings.byte();
  param.sharpness = settings.byte();
  param.curve = settings.byte();
  const int32_t width = settings.below(kLargestOutput) + 1, height = settings.below(kLargestOutput) + 1;
  const int32_t padding = settings.byte() % 8;
  const int32_t division = settings.word() % 40;
  const bool hasRect = settings.flag();
  // Rectangles in 1/64 of the source, from a little outside it.
  const int8_t rectSteps[4] = {static_cast<int8_t>(settings.byte()), static_cast<int8_t>(settings.byte()),
                               static_cast<int8_t>(settings.byte()), static_cast<int8_t>(settings.byte())};
  const bool readAfter = settings.flag();
  const uint8_t* bytes = size > kSettingsBytes ? data + kSettingsBytes : data;
  const int32_t byteCount = size > kSettingsBytes ? static_cast<int32_t>(size - kSettingsBytes) : 0;

  if (claimedPixels({bytes, static_cast<size_t>(byteCount)}) > kMostFuzzedPixels) return 0;
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return 0;
  tarvek_JpegEngine_setFunction(&engine, function);
  tarvek_JpegEngine_setImageFormat(&engine, format);
  tarvek_JpegEngine_setDecodeParam(&engine, &param);
  tarvek_JpegEngine_setDivisionNum(&engine, division);
  // The bytes are copied so that a read beyond them is caught.
  std::vector<uint8_t> source(bytes, bytes + byteCount);
  tarvek_JpegEngine_setInputData(&engine, source.data(), byteCount);
  if (tarvek_JpegEngine_start(&engine) == TVK_OK) {
    int32_t sourceWidth = 0, sourceHeight = 0;
    tarvek_JpegEngine_getImageSize(&engine, &sourceWidth, &sourceHeight);
    int32_t fitted[4];
    tarvek_JpegEngine_getFitSize(&engine, width, height, &fitted[0], &fitted[1], &fitted[2], &fitted[3]);
    if (function == TARVEK_JPEG_DECODE_EXIF) readExif(&engine);
    readSegments(&engine);
    if (hasRect) {
      const auto at = [](int8_t step, int32_t side) { return static_cast<int32_t>(int64_t{step} * side / 64); };
      const tarvek_Rect rect = {at(rectSteps[0], sourceWidth), at(rectSteps[1], sourceHeight),
                                at(rectSteps[2], sourceWidth), at(rectSteps[3], sourceHeight)};
      tarvek_JpegEngine_setTargetRect(&engine, &rect);
    }
    HostImage image(format, width, height, padding, 0x5A);
    tarvek_JpegEngine_setOutputImageEx(&engine, &image.data);
    tvk_Result result;
    do result = tarvek_JpegEngine_process(&engine, nullptr);
    while (result == TVK_IN_PROGRESS);
    if (readAfter && function == TARVEK_JPEG_DECODE_EXIF) readExif(&engine);
  }
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return 0;
}
