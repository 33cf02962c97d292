// Decoding and encoding a 5 MP 4:2:0 picture on one thread, as the host does with every still and the panorama.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_scenes.h"
#include "support/guarded_image.h"
#include "support/shared_data.h"
#include "tarvek/jpeg_engine.h"

namespace tvk::bench {
namespace {

constexpr const char* kFormat = "YVU420_SEMIPLANAR";

// The 5 MP file that scripts/bench made, or nothing.
const test::Bytes& benchFile() {
  // Read once, on the first call, and shared by both benchmarks. An unset variable and a path that
  // does not exist both give empty bytes, which skipWithoutFile tests.
  static const test::Bytes bytes = [] {
    const char* path = std::getenv("VISTELO_BENCH_JPEG");
    return path && std::filesystem::exists(path) ? test::readFile(path) : test::Bytes{};
  }();
  return bytes;
}

// Expects a started job. It is stopped even when a step failed, and the OR keeps a failure of
// either.
tvk_Result runJob(tarvek_JpegEngine& engine) {
  tvk_Result result = TVK_IN_PROGRESS;
  while (result == TVK_IN_PROGRESS) result = tarvek_JpegEngine_process(&engine, nullptr);
  return result | tarvek_JpegEngine_stop(&engine);
}

// Sets function, format and data anew for each job, so one engine can serve every iteration. The
// output image follows start.
tvk_Result decode(tarvek_JpegEngine& engine, const test::Bytes& file, test::GuardedImage& image) {
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE);
  tarvek_JpegEngine_setImageFormat(&engine, kFormat);
  tarvek_JpegEngine_setInputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  tvk_Result result = tarvek_JpegEngine_start(&engine);
  const tarvek_ImageData output = image.descriptor();
  result |= tarvek_JpegEngine_setOutputImage(&engine, &output);
  return result | runJob(engine);
}

void skipWithoutFile(benchmark::State& state) {
  // SkipWithError does not leave the calling benchmark: its setup still runs, and only the loop
  // over state is passed over.
  if (benchFile().empty()) state.SkipWithError("VISTELO_BENCH_JPEG names no file (run scripts/bench)");
}

void jpegDecode5Mp(benchmark::State& state) {
  skipWithoutFile(state);
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  test::GuardedImage image(kStillWidth, kStillHeight, kYvu420Semiplanar);
  for (auto _ : state) {
    if (decode(engine, benchFile(), image) != TVK_OK) state.SkipWithError("decoding failed");
  }
  tarvek_JpegEngine_finalize(&engine);
}
// CPU time is taken for the whole process, so work on a helper thread would show as more CPU than
// real time.
BENCHMARK(jpegDecode5Mp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void jpegEncode5Mp(benchmark::State& state) {
  skipWithoutFile(state);
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  test::GuardedImage image(kStillWidth, kStillHeight, kYvu420Semiplanar);
  // The picture to encode is the decoded file, made once before the timed loop.
  decode(engine, benchFile(), image);
  // About 10 MB, against 7.6 MB of raw 4:2:0 pixels. It is reused, so allocation is not timed.
  test::Bytes file(kStillWidth * kStillHeight * 2);
  const tarvek_JpegEngine_EncodeParam param = {16, 16, 3, 242, 0};
  const tarvek_ImageData input = image.descriptor();
  for (auto _ : state) {
    tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_ENCODE);
    tarvek_JpegEngine_setImageFormat(&engine, kFormat);
    tarvek_JpegEngine_setEncodeParam(&engine, &param);
    tarvek_JpegEngine_setInputImage(&engine, &input);
    tarvek_JpegEngine_setOutputData(&engine, file.data(), static_cast<int32_t>(file.size()));
    if ((tarvek_JpegEngine_start(&engine) | runJob(engine)) != TVK_OK) state.SkipWithError("encoding failed");
  }
  tarvek_JpegEngine_finalize(&engine);
}
BENCHMARK(jpegEncode5Mp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace tvk::bench
