// Whole captures through the public interface: the cost of a preview frame early and late in a long sweep, and of five
// 5 MP stills from their JPEG data to the saved panorama.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_scenes.h"
#include "foundation/memory/scope_exit.h"
#include "support/guarded_image.h"
#include "support/shared_data.h"
#include "tarvek/jpeg_engine.h"
#include "tarvek/vistelo.h"

namespace tvk::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::GuardedImage;

// The images are allocated by the id and the engine is told the name, so the two must change
// together.
constexpr int32_t kFormat = kYvu420Semiplanar;
constexpr const char* kFormatName = "YVU420_SEMIPLANAR";
constexpr int32_t kPreviewShrink = 4;  // still pixels to a preview pixel
constexpr double kDegree = std::numbers::pi / 180;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: index 10 of 20. The values must not be empty.
double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The peak resident set of this process since the last reset, in MiB.
double peakResidentMib() {
  // The line gives kibibytes, hence the division by 1024; stod skips the blanks before the number
  // and stops at the unit. Without such a line the result is 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}
// Linux takes a 5 here as the order to lower the peak to the present resident set. The temporary
// stream flushes as it is destroyed, so the reset is done when the function returns.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The camera turned `degrees` to the right.
GuardedImage photograph(int32_t width, int32_t height, double degrees) {
  const test::Camera camera{.width = width, .height = height, .angleOfView = kAngleOfView, .yaw = -degrees * kDegree};
  return test::toImage(camera.photograph(sphere()), kFormat);
}

// One capture through the public interface, with host images as the engine asks for them.
class Host {
 public:
  // The order matters: calcImageSize is given kNoLimit for both images, the sizes read back from
  // param_ afterwards allocate them, and their descriptors replace the limits before the work
  // buffer is sized and the engine initialized.
  Host(tvk_Point still, double sweepDegrees) {
    constexpr int32_t kNoLimit = 30000;
    param_ = {.direction = TVK_SWEEP_RIGHT,
              .format = kFormatName,
              .previewWidth = still.x / kPreviewShrink,
              .previewHeight = still.y / kPreviewShrink,
              .stillWidth = still.x,
              .stillHeight = still.y,
              .angleOfView = kAngleOfView,
              .previewShrinkRatio = 4,
              .previewImage = {kNoLimit, kNoLimit},
              .outputImage = {kNoLimit, kNoLimit},
              .drawCurrentImage = true,
              .useThreshold = 6};
    std::vector<uint8_t> scratch(tarvek_Vistelo_getBufferSizeForCalc());
    // Later statuses are OR-ed into result instead of replacing it, so one check at the end of a
    // capture covers every call.
    result = tarvek_Vistelo_calcImageSize(&param_, sweepDegrees, scratch.data(), int32_t(scratch.size()));
    preview_.emplace(param_.previewImage.width, param_.previewImage.height, kFormat);
    output_.emplace(param_.outputImage.width, param_.outputImage.height, kFormat);
    param_.previewImage = preview_->descriptor();
    param_.outputImage = output_->descriptor();
    const int32_t size = tarvek_Vistelo_getBufferSize(&param_);
    // Plain new leaves the bytes unset. make_unique would zero the whole buffer, and pages that
    // the engine never touches would then count in the resident peak.
    buffer_.reset(new uint8_t[size]);
    result |= tarvek_Vistelo_initialize(&handle, buffer_.get(), size, &param_);
    result |= tarvek_Vistelo_start(&handle);
  }
  // The body of the destructor runs before the members are destroyed, so the engine is finalized
  // while its buffer and both images still exist.
  ~Host() { tarvek_Vistelo_finalize(&handle); }

  // The id that the engine gave the frame, or -1.
  int32_t attachPreview(const GuardedImage& frame) {
    const tarvek_ImageData data = frame.descriptor();
    // Starting at -1 makes a frame for which the engine writes no id read as one that it did not
    // keep.
    int32_t id = -1, status = 0;
    result |= tarvek_Vistelo_attachPreview(&handle, &data, 0, &id, nullptr, &status);
    return id;
  }

  // The crop of the output image, as the host saves it.
  tarvek_ImageDataEx clippedOutput() {
    tarvek_Rect clip = {};
    result |= tarvek_Vistelo_getClippingRect(&handle, &clip);
    // A chroma pair serves two columns and two rows, so the corner is rounded down to even; an odd
    // left would begin in the middle of a pair. With left 7 and right 104 the crop starts at 6 and
    // is 98 wide.
    const int32_t left = clip.left & ~1, top = clip.top & ~1;
    const std::span<uint8_t> luma = output_->bytes(0), chroma = output_->bytes(1);
    const int32_t pitch = output_->planes[0].pitch;
    tarvek_ImageDataEx data = {(clip.right - left) & ~1, (clip.bottom - top) & ~1, {}, {}};
    data.planes[0] = luma.data() + size_t(top) * pitch + left;
    // Chroma has half the rows but as many bytes across, two for every two pixels: top 4 and left
    // 6 give chroma row 2, byte 6. The pointers lead into output_, so the descriptor must not
    // outlive the host.
    data.planes[1] = chroma.data() + size_t(top / 2) * output_->planes[1].pitch + left;
    data.pitches[0] = pitch;
    data.pitches[1] = output_->planes[1].pitch;
    return data;
  }

  tarvek_ImageDataEx wholeOutput() { return output_->pitchedDescriptor(); }

  tarvek_Vistelo handle = {};
  tvk_Result result = TVK_OK;

 private:
  tarvek_Vistelo_InitParam param_ = {};
  std::optional<GuardedImage> preview_, output_;
  std::unique_ptr<uint8_t[]> buffer_;
};

// Frames 640x480, 0.15 degrees apart, with the live frame drawn over the preview. The frames are made in advance.
void previewFrames(benchmark::State& state) {
  // The last frame lies at 1009 * 0.15 = 151.35 degrees, inside the 170 that the host is set up
  // for. More frames or a larger step would need a longer sweep.
  constexpr int32_t kFrames = 1010;
  constexpr double kStep = 0.15;  // degrees
  // Holding every frame keeps the rendering out of the times, at the price of memory: 460,800
  // bytes of pixels each, about 465 MB for all.
  std::vector<GuardedImage> frames;
  for (int32_t i = 0; i < kFrames; ++i) frames.push_back(photograph(640, 480, i * kStep));
  for (auto _ : state) {
    // Host takes the still size and divides it by kPreviewShrink, so multiplying here brings the
    // preview back to 640x480.
    Host host({640 * kPreviewShrink, 480 * kPreviewShrink}, 170);
    std::vector<double> times;
    for (const GuardedImage& frame : frames) {
      const auto start = Clock::now();
      host.attachPreview(frame);
      times.push_back(millisecondsSince(start));
    }
    if (host.result != TVK_OK) state.SkipWithError("the capture failed");
    state.counters["median_ms"] = median(times);
    // The median of frames 40 to 60, so that one slow frame does not decide the figure; the next
    // counter does the same with 990 to 1009. Both ranges rely on kFrames being at least 1010.
    state.counters["frame50_ms"] = median({times.begin() + 40, times.begin() + 61});
    state.counters["frame1000_ms"] = median({times.begin() + 990, times.end()});
  }
}
BENCHMARK(previewFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// At the quality that the host saves with; empty if that fails.
std::vector<uint8_t> encode(const tarvek_ImageDataEx& image) {
  constexpr int32_t kQuality = 242;
  // Two bytes a pixel, against the 1.5 of the raw picture.
  std::vector<uint8_t> file(size_t(image.width) * image.height * 2);
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  const tarvek_JpegEngine_EncodeParam param = {16, 16, 3, kQuality, 0};
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_ENCODE);
  tarvek_JpegEngine_setImageFormat(&engine, kFormatName);
  tarvek_JpegEngine_setEncodeParam(&engine, &param);
  tarvek_JpegEngine_setInputImageEx(&engine, &image);
  tarvek_JpegEngine_setOutputData(&engine, file.data(), int32_t(file.size()));
  tvk_Result result = tarvek_JpegEngine_start(&engine);
  // If start failed, the loop is not entered and step stays TVK_IN_PROGRESS; result already holds
  // the failure, and the file comes back empty.
  tvk_Result step = TVK_IN_PROGRESS;
  while (result == TVK_OK && step == TVK_IN_PROGRESS) step = tarvek_JpegEngine_process(&engine, nullptr);
  int32_t size = 0;
  tarvek_JpegEngine_getOutputSize(&engine, &size);
  result |= step | tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  file.resize(result == TVK_OK ? size_t(size) : 0);
  return file;
}

// The image must already have the size of the picture in the file. Unlike the input of encode, it
// is handed to the engine after start.
tvk_Result decode(const std::vector<uint8_t>& file, GuardedImage& image) {
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE);
  tarvek_JpegEngine_setImageFormat(&engine, kFormatName);
  tarvek_JpegEngine_setInputData(&engine, file.data(), int32_t(file.size()));
  tvk_Result result = tarvek_JpegEngine_start(&engine);
  const tarvek_ImageData output = image.descriptor();
  result |= tarvek_JpegEngine_setOutputImage(&engine, &output);
  tvk_Result step = TVK_IN_PROGRESS;
  while (step == TVK_IN_PROGRESS) step = tarvek_JpegEngine_process(&engine, nullptr);
  result |= step | tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  return result;
}

// A sweep to the right, and the camera JPEG of each frame that the engine keeps.
struct Sweep {
  // Holds each preview frame that was fed, kept or not, because the replay must show the engine
  // the same sequence. The keys of stillFiles are indices into it.
  std::vector<GuardedImage> frames;
  std::map<int32_t, std::vector<uint8_t>> stillFiles;  // by frame index
};

constexpr int32_t kStills = 5;
constexpr double kSweepStep = 2;  // degrees a frame

Sweep recordSweep() {
  Sweep sweep;
  Host host({kStillWidth, kStillHeight}, 120);
  // Ends at five stills or at 120 degrees, thus after 60 frames at most, the last at 118. The host
  // gets the same size and sweep as in fiveStills5Mp, which expects the same frames to be kept.
  for (int32_t i = 0; int32_t(sweep.stillFiles.size()) < kStills && i * kSweepStep < 120; ++i) {
    // The reference holds only until the next emplace_back, which may move the frames.
    GuardedImage& frame = sweep.frames.emplace_back(
        photograph(kStillWidth / kPreviewShrink, kStillHeight / kPreviewShrink, i * kSweepStep));
    if (host.attachPreview(frame) < 0) continue;
    // Taken at the same angle as the preview frame that was kept. Only its JPEG data outlives the
    // iteration, not the 7.5 MB of pixels.
    const GuardedImage still = photograph(kStillWidth, kStillHeight, i * kSweepStep);
    sweep.stillFiles[i] = encode(still.pitchedDescriptor());
  }
  return sweep;
}

// The host's side of one still: decoded from its JPEG data, freed when the engine hands it back.
struct Still {
  explicit Still(const std::vector<uint8_t>& file) : image(std::in_place, kStillWidth, kStillHeight, kFormat) {
    decoded = decode(file, *image);
  }
  // Frees the pixels only. The Still itself belongs to the vector in fiveStills5Mp, so deleting it
  // here would free it twice.
  static void release(void* still) { static_cast<Still*>(still)->image.reset(); }

  std::optional<GuardedImage> image;
  tvk_Result decoded;
};

// The argument is the time from one preview frame to the next in milliseconds: 0 feeds them back to back, which leaves
// the still-image thread behind; 33 is a camera's 30 frames a second. Neither the frames' own time nor the waiting
// counts in stills_ms.
void fiveStills5Mp(benchmark::State& state) {
  const auto frameInterval = std::chrono::milliseconds(state.range(0));
  const Sweep sweep = recordSweep();
  // An error set before the loop makes it run no iteration, so the map is not empty where its last
  // key is read below.
  if (int32_t(sweep.stillFiles.size()) < kStills) state.SkipWithError("the sweep kept too few frames");
  const std::string path = (std::filesystem::temp_directory_path() / "vistelo_bench.jpg").string();
  for (auto _ : state) {
    resetPeakResident();
    // Straight after the reset the peak equals the present resident set, so the difference taken
    // at the end is what the capture added.
    const double residentBefore = peakResidentMib();
    double previewMs = 0, endMs = 0;
    const auto start = Clock::now();
    {
      Host host({kStillWidth, kStillHeight}, 120);
      // The engine gets the address of each Still for release. Behind unique_ptr that address
      // stays the same when the vector grows.
      std::vector<std::unique_ptr<Still>> stills;
      for (size_t i = 0; i < sweep.frames.size(); ++i) {
        const auto frameStart = Clock::now();
        const int32_t id = host.attachPreview(sweep.frames[i]);
        previewMs += millisecondsSince(frameStart);
        // Runs however the iteration ends, also by continue or break. The deadline counts from the
        // frame's start: at 33 ms, a frame whose attaching and decoding took 20 waits 13, and one
        // that overran does not wait. The wait goes into previewMs and so drops out of stills_ms.
        const ScopeExit waitForTheNextFrame([&] {
          const auto waitStart = Clock::now();
          std::this_thread::sleep_until(frameStart + frameInterval);
          previewMs += millisecondsSince(waitStart);
        });
        if (id < 0) continue;
        const auto file = sweep.stillFiles.find(int32_t(i));
        if (file == sweep.stillFiles.end()) {
          state.SkipWithError("the engine kept another frame than before");
          break;
        }
        // The constructor decodes on this thread, outside the preview timing, so decoding counts
        // in stills_ms.
        Still& still = *stills.emplace_back(std::make_unique<Still>(file->second));
        const tarvek_ImageData data = still.image->descriptor();
        host.result |= still.decoded;
        host.result |= tarvek_Vistelo_attachStillImage(&host.handle, &data, id, nullptr, Still::release, &still);
      }
      const auto endStart = Clock::now();
      host.result |= tarvek_Vistelo_end(&host.handle);
      endMs = millisecondsSince(endStart);
      const std::vector<uint8_t> panorama = encode(host.clippedOutput());
      // This extra encoding lies inside the timed span, so setting VISTELO_BENCH_KEEP raises
      // stills_ms.
      if (std::getenv("VISTELO_BENCH_KEEP")) test::writeFile(path + ".whole.jpg", encode(host.wholeOutput()));
      if (!panorama.empty()) test::writeFile(path, panorama);
      if (panorama.empty()) host.result |= TVK_FAILURE;
      if (host.result != TVK_OK) state.SkipWithError("the capture failed");
    }
    state.counters["stills"] = double(sweep.stillFiles.size());
    // The map is ordered, so its last key is the latest frame kept: index 12 would give 24
    // degrees.
    state.counters["last_still_degrees"] = kSweepStep * sweep.stillFiles.rbegin()->first;
    // Besides the stills this covers end, encoding and saving the panorama, and finalizing the
    // host, whose scope has closed by now.
    state.counters["stills_ms"] = millisecondsSince(start) - previewMs;
    state.counters["end_ms"] = endMs;
    state.counters["resident_MiB"] = peakResidentMib() - residentBefore;
  }
  if (!std::getenv("VISTELO_BENCH_KEEP")) std::remove(path.c_str());
}
BENCHMARK(fiveStills5Mp)->Arg(0)->Arg(33)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tvk::bench
