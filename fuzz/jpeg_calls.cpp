// The JPEG interface under any order of calls: each input byte picks a call, and the next ones its operands. Sources
// are small sound files and maps; images and outputs are buffers of a chosen format and size, so a call made out of
// turn meets real data. Every call must give a known code, and finalize must close whatever is open.
#include "fuzz_input.h"

using namespace tvk::fuzz;

namespace {

// Runs one engine through a series of calls, with a host that serves a sound file from memory. One
// value picks the source, then a loop reads a byte for each call and the chosen case reads its
// operands from the same input. The engine, the images and the output buffers carry over from call
// to call, so a pointer given in one call may be used much later by process. An unknown result,
// progress out of range, an oversized map or an unbalanced host file ends in abort.
constexpr int32_t kMostCalls = 200;
// Chosen by index, so reordering or inserting entries changes what saved inputs do.
constexpr std::array kFunctions = {TARVEK_JPEG_DECODE,          TARVEK_JPEG_DECODE_MAP,
                                   TARVEK_JPEG_DECODE_EXIF,     TARVEK_JPEG_DECODE_EXIF_MAP,
                                   TARVEK_JPEG_DECODE_HEADERS,  TARVEK_JPEG_ENCODE,
                                   TARVEK_JPEG_ENCODE_MAP,      TARVEK_JPEG_ENCODE_EXIF,
                                   TARVEK_JPEG_ENCODE_EXIF_MAP, TARVEK_JPEG_ENCODE_THUMBNAIL,
                                   TARVEK_JPEG_REENCODE,        TARVEK_JPEG_REENCODE_MAP,
                                   TARVEK_JPEG_TRANSCODE,       0x12345u};
// Those the engine takes, one it knows but refuses, and one it does not know.
constexpr std::array kFormats = {
    "RGB888",     "RGB565", "ABGR8888",    "YUV422_VYUY", "YUV420_PLANAR", "YVU420_SEMIPLANAR",
    "YUV444_YUV", "INT32",  "BAYER8_RGGB", "NV21"};

// A new result code must be added here, or check aborts on it. Failures pass, since calls out of
// turn are expected to be refused.
bool isKnownCode(tvk_Result result) {
  switch (result) {
    case TVK_OK:
    case TVK_IN_PROGRESS:
    case TVK_FAILURE:
    case TVK_BAD_ARGUMENT:
    case TVK_BAD_STATE:
    case TVK_OUT_OF_MEMORY:
    case TVK_BAD_DATA:
    case TVK_UNSUPPORTED:
    case TVK_NOT_FOUND: return true;
    default: return false;
  }
}

// Files that a host keeps open count here.
struct Host {
  // Must be 0 after finalize. A file left open gives 1 and one closed twice gives -1, so both are
  // caught.
  int32_t open = 0;
  std::vector<uint8_t> file;

  // The callbacks hold a bare pointer to this host, which must therefore stay in place and outlive
  // the engine.
  tarvek_JpegEngine_Callback callbacks() {
    tarvek_JpegEngine_Callback host = {this};
    host.create = [](void* self) { return self; };
    host.destroy = [](void*, void*) { return 0; };
    host.open = [](void* self, const char*, const char*, void*, int32_t) {
      ++static_cast<Host*>(self)->open;
      return 0;
    };
    host.close = [](void* self, void*) {
      --static_cast<Host*>(self)->open;
      return 0;
    };
    host.read = [](void* self, void* buffer, int32_t size, void*) {
      const std::vector<uint8_t>& bytes = static_cast<Host*>(self)->file;
      // A request for 4096 bytes of a 900-byte file returns 900. Reads keep no position, so each
      // starts at the first byte, whatever seek was asked for.
      const int32_t count = std::min(size, static_cast<int32_t>(bytes.size()));
      if (count > 0) std::memcpy(buffer, bytes.data(), count);
      return count;
    };
    // Reports all bytes as written but stores none, so only outputs in memory hold data.
    host.write = [](void*, const void*, int32_t size, void*) { return size; };
    host.seek = [](void*, void*, int32_t) { return 0; };
    return host;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const MapSource& source = mapSources()[input.below(kMapSourceCount)];
  Host host;
  host.file = source.file;
  const tarvek_JpegEngine_Callback callbacks = host.callbacks();
  tarvek_JpegEngine engine = nullptr;
  if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, &callbacks) != TVK_OK) return 0;

  std::vector<HostImage> images;
  // Declared outside the loop because the engine is given their addresses and may write to them in
  // later calls.
  std::vector<uint8_t> output(1 << 17), outputMap(1 << 14);
  const auto check = [](tvk_Result result) {
    if (!isKnownCode(result)) abort();
  };
  // Limits the time for one input: with at most 8 process steps in a call, 200 calls make at most
  // 1600 steps.
  for (int32_t call = 0; call < kMostCalls && !input.empty(); ++call) {
    switch (input.byte() % 20) {
      case 0: check(tarvek_JpegEngine_setFunction(&engine, kFunctions[input.below(kFunctions.size())])); break;
      case 1: check(tarvek_JpegEngine_setImageFormat(&engine, kFormats[input.below(kFormats.size())])); break;
      case 2: {
        // An image of any size in the engine's format, which the image descriptor does not carry.
        char format[32] = "RGB888";
        // The result is not checked; the name set above serves if the call writes nothing.
        tarvek_JpegEngine_getImageFormat(&engine, format, sizeof format);
        const HostImage& image =
            images.emplace_back(format, input.below(120) + 1, input.below(120) + 1, input.byte() % 3, input.byte());
        check(input.flag() ? tarvek_JpegEngine_setInputImageEx(&engine, &image.data)
                           : tarvek_JpegEngine_setOutputImageEx(&engine, &image.data));
        break;
      }
      case 3:
        // An odd byte cuts the last 100 bytes off, which gives a truncated file.
        check(tarvek_JpegEngine_setInputData(&engine, source.file.data(),
                                             static_cast<int32_t>(source.file.size()) - input.byte() % 2 * 100));
        break;
      case 4:
        check(tarvek_JpegEngine_setInputMapData(&engine, source.map.data(), static_cast<int32_t>(source.map.size())));
        break;
      case 5: {
        const int32_t room = input.flag() ? input.below(3000) : static_cast<int32_t>(output.size());
        check(tarvek_JpegEngine_setOutputData(&engine, output.data(), room));
        // The room runs from 0 to the full 16384 bytes; the + 1 makes the full size possible.
        check(tarvek_JpegEngine_setOutputMapData(&engine, outputMap.data(), input.below(outputMap.size() + 1)));
        break;
      }
      case 6:
        check(input.flag() ? tarvek_JpegEngine_setInputFile(&engine, "in", 2)
                           : tarvek_JpegEngine_setOutputFile(&engine, "out", 3));
        break;
      case 7: {
        // The first two values run from -20 to 235 and the last two from 0 to 255, so the
        // rectangle may start outside the picture or have its ends reversed. Its bytes are read
        // even when null is passed.
        const tarvek_Rect rect = {input.byte() - 20, input.byte() - 20, input.byte(), input.byte()};
        check(tarvek_JpegEngine_setTargetRect(&engine, input.flag() ? &rect : nullptr));
        break;
      }
      case 8: {
        // Subtracting 1 adds a negative value to each of the first three ranges, such as -1 to 2
        // for the first.
        const tarvek_JpegEngine_DecodeParam param = {input.byte() % 4 - 1, input.byte() % 6 - 1, input.byte() % 3 - 1,
                                                     input.byte(),         input.byte(),         input.byte()};
        check(tarvek_JpegEngine_setDecodeParam(&engine, &param));
        break;
      }
      case 9: {
        const tarvek_JpegEngine_EncodeParam param = {input.byte() % 20, input.byte() % 20, input.byte() % 5,
                                                     input.int32() % 400, input.flag() ? input.int32() : 0};
        check(tarvek_JpegEngine_setEncodeParam(&engine, &param));
        break;
      }
      case 10: check(tarvek_JpegEngine_setDivisionNum(&engine, input.int32())); break;
      case 11:
        check(tarvek_JpegEngine_setReencodeOutputSize(&engine, input.word() % 300 - 4, input.word() % 300 - 4));
        break;
      case 12: check(tarvek_JpegEngine_start(&engine)); break;
      case 13:
        // One to eight steps, so a divided job may be left unfinished and meet other calls before
        // it goes on.
        for (int32_t steps = input.byte() % 8 + 1; steps > 0; --steps) {
          int32_t progress = 0;
          const tvk_Result result = tarvek_JpegEngine_process(&engine, &progress);
          check(result);
          // Checked after failures too, which is why progress starts at 0.
          if (progress < 0 || progress > TARVEK_JPEG_PROGRESS_DONE) abort();
          if (result != TVK_IN_PROGRESS) break;
        }
        break;
      case 14: check(tarvek_JpegEngine_stop(&engine)); break;
      case 15: {
        int32_t values[6] = {};
        tarvek_JpegEngine_getImageSize(&engine, &values[0], &values[1]);
        tarvek_JpegEngine_getFitSize(&engine, input.word() % 500, input.word() % 500, &values[2], &values[3],
                                     &values[4], &values[5]);
        tarvek_JpegEngine_getExpectedOutputSize(&engine, &values[0]);
        tarvek_JpegEngine_getOutputSize(&engine, &values[1]);
        // Compared with the whole buffer, the most that any call offers, not with the room last
        // set.
        if (tarvek_JpegEngine_getOutputMapSize(&engine, &values[2]) == TVK_OK &&
            values[2] > static_cast<int32_t>(outputMap.size()))
          abort();
        char name[16];
        // The size runs from 0 to 16, so it covers an empty buffer and never exceeds the array.
        tarvek_JpegEngine_getImageFormat(&engine, name, input.byte() % 17);
        break;
      }
      case 16: readExif(&engine); break;
      case 17: {
        const uint16_t values[4] = {1, 2, 3, 4};
        // The count is 0 to 4, so it stays within the four values.
        check(tarvek_JpegEngine_setExifTagUint16(&engine, input.below(6), input.word(), values, input.byte() % 5));
        check(tarvek_JpegEngine_setTiffEndian(&engine, input.byte() % 3));
        break;
      }
      case 18:
        check(input.flag() ? tarvek_JpegEngine_setDcfThumbnail(&engine)
                           : tarvek_JpegEngine_setExifThumbnail(&engine, input.word() % 300, input.word() % 300));
        break;
      // Reached by a remainder of 19 alone.
      default:
        // Closes whatever a job left open and starts again.
        tarvek_JpegEngine_finalize(&engine);
        if (host.open != 0) abort();
        // The same callbacks serve the new engine, so the count of open files goes on from 0.
        if (tarvek_JpegEngine_initialize(&engine, nullptr, 0, &callbacks) != TVK_OK) return 0;
        break;
    }
  }
  // The input can end between start and stop, so a job may still be running here.
  tarvek_JpegEngine_finalize(&engine);
  if (host.open != 0) abort();
  return 0;
}
