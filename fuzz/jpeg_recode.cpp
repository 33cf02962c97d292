// Re-encode and transcode of any file, with any output size, turn, rectangle, encode settings, division and room for
// the output. Whatever they call a success must decode again.
//
// The input is a header of kSettingsBytes, then the file.
#include "fuzz_input.h"

using namespace tvk::fuzz;

namespace {

constexpr size_t kSettingsBytes = 32;

// Decodes the headers and a small picture of a file that the engine wrote.
bool decodes(const uint8_t* file, int32_t size) {
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return true;
  HostImage image("RGB888", 32, 32);
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE_EXIF);
  tarvek_JpegEngine_setInputData(&engine, file, size);
  tarvek_JpegEngine_setOutputImageEx(&engine, &image.data);
  const tvk_Result result = runJob(&engine);
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return result == TVK_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input settings(data, std::min(size, kSettingsBytes));
  const bool transcode = settings.flag();
  const tarvek_JpegEngine_DecodeParam decodeParam = {settings.byte() % 3, settings.byte() % 5, settings.byte() % 2};
  // The shapes, components and qualities that the engine takes, and a few that it must refuse.
  const tarvek_JpegEngine_EncodeParam encodeParam = {8 << settings.below(3), 8 << settings.below(3), settings.below(5),
                                                     settings.below(300) - 10,
                                                     settings.flag() ? settings.below(20000) : 0};
  const int32_t width = settings.below(400) - 8, height = settings.below(400) - 8;
  const int32_t division = settings.byte() % 24;
  const int32_t room = settings.flag() ? settings.below(4000) : 1 << 19;
  const bool hasRect = settings.flag();
  const tarvek_Rect rect = {settings.byte() - 32, settings.byte() - 32, settings.byte() * 2, settings.byte() * 2};

  const std::vector<uint8_t> source(data + std::min(size, kSettingsBytes), data + size);
  if (claimedPixels(source) > kMostFuzzedPixels) return 0;
  std::vector<uint8_t> output(room);
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr) != TVK_OK) return 0;
  tarvek_JpegEngine_setFunction(&engine, transcode ? TARVEK_JPEG_TRANSCODE : TARVEK_JPEG_REENCODE);
  tarvek_JpegEngine_setDecodeParam(&engine, &decodeParam);
  tarvek_JpegEngine_setEncodeParam(&engine, &encodeParam);
  tarvek_JpegEngine_setDivisionNum(&engine, division);
  tarvek_JpegEngine_setInputData(&engine, source.data(), static_cast<int32_t>(source.size()));
  tarvek_JpegEngine_setOutputData(&engine, output.data(), room);
  if (!transcode && width >= 0 && height >= 0) tarvek_JpegEngine_setReencodeOutputSize(&engine, width, height);
  if (hasRect) tarvek_JpegEngine_setTargetRect(&engine, &rect);
  int32_t written = 0;
  const bool done = runJob(&engine) == TVK_OK && tarvek_JpegEngine_getOutputSize(&engine, &written) == TVK_OK;
  const tvk_Result stopped = tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  if (done && (stopped != TVK_OK || written <= 0 || written >= room || !decodes(output.data(), written))) abort();
  return 0;
}
