// The panorama interface under any parameters and any order of calls. The input begins with the parameters; the rest
// is a program, one operation code and its operands at a time. Frames are cut from a textured plane along a path that
// the program moves, so that tracking finds something to follow.
//
// Whatever the calls, every accepted still is released once and in its order, and finalize hands back a buffer that
// the engine has stopped using.
#include <deque>
#include <limits>
#include <memory>

#include "foundation/math/rect.h"
#include "fuzz_input.h"
#include "tarvek/vistelo.h"

using namespace tvk::fuzz;

namespace {

// Runs the panorama engine through a program of calls decoded from the input bytes and aborts when
// a result breaks a rule. readParameters fills the parameters and the images that a Run owns, and
// initialize must accept them before any other call is tried. The loop then takes one byte per
// step to choose an operation, and the operations share the handle, the position in the plane, the
// last preview id and the still counters. Only getters and finalize check results; most other
// return codes are ignored, since a refusal is a valid answer. A last finalize must precede the
// end of Run, because the engine holds pointers into it.
constexpr std::array kFormats = {"YVU420_SEMIPLANAR", "YUV420_SEMIPLANAR", "YUV420_PLANAR", "RGB888"};
// The engine asks for at least 18 MiB; more than this is not tried.
constexpr int32_t kLargestBuffer = 96 << 20;
constexpr int32_t kMostOperations = 160;

// The loop takes an input byte modulo kOperationCount, so that entry must stay last. Inserting or
// reordering entries changes what existing inputs do.
enum Operation : uint8_t {
  kStart,
  kPreview,
  kStill,
  kMove,
  kEnd,
  kGetters,
  kSetters,
  kFinalize,
  kInitialize,
  kOperationCount
};

// Hashes each 8 x 8 cell to its own shade and adds a diagonal ramp of 0 to 60 that repeats every
// 16 pixels, all modulo 256. At (8, 0) the cell is 73856093, shifted 577000, times 29 plus 32 is
// 16733032, which leaves 104.
uint8_t textureAt(int32_t x, int32_t y) {
  const uint32_t cell = static_cast<uint32_t>(x >> 3) * 73856093u ^ static_cast<uint32_t>(y >> 3) * 19349663u;
  return static_cast<uint8_t>((cell >> 7) * 29 + ((x + y) & 15) * 4);
}

// A frame at (x, y) of the plane, `scale` plane pixels per frame pixel, in one of the formats.
HostImage frameAt(const char* format, int32_t width, int32_t height, int32_t x, int32_t y, int32_t scale) {
  HostImage image(format, width, height, 0, 128);
  const int32_t pitch = image.data.pitches[0];
  // Bytes per pixel of the first plane, taken from its pitch: 48 bytes for 16 pixels give 3. The
  // maximum keeps a width of 0 from dividing by zero.
  const int32_t bytes = pitch / std::max(width, 1);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const uint8_t value = textureAt(x + column * scale, y + row * scale);
      // All bytes of a pixel get the same value, so RGB888 comes out grey. The other planes keep
      // what the constructor put there.
      for (int32_t byte = 0; byte < bytes; ++byte) image.planes[0][row * pitch + column * bytes + byte] = value;
    }
  }
  return image;
}

// Release callbacks carry a pointer to this object, so it must not move while the engine may still
// call them.
struct Run {
  tarvek_Vistelo_InitParam param = {};
  std::unique_ptr<uint8_t[]> buffer;
  int32_t bufferSize = 0;
  std::unique_ptr<HostImage> preview, output;
  tarvek_Vistelo handle = {};
  std::deque<HostImage> stills;  // kept until the end of the run: the engine may read them until released
  // Counts only the stills accepted with a release callback. It also numbers them, and the
  // callbacks compare that number with `released`.
  int32_t accepted = 0;
  int32_t released = 0;
  bool misordered = false;
  tvk::fuzz::Input* input;
  tvk_Point at = {4000, 4000};  // of the frame, in the plane
  // Stays -1 until a preview yields an id. Neither finalize nor a new initialize resets it, so a
  // still may name an id from an earlier life of the handle.
  int32_t lastId = -1;

  // Allocates exactly the size the engine asked for, so an access past its end leaves the
  // allocation. Later initializations reuse this buffer and size.
  bool initialize() {
    const int32_t size = tarvek_Vistelo_getBufferSize(&param);
    if (size <= 0 || size > kLargestBuffer) return false;
    bufferSize = size;
    buffer.reset(new uint8_t[size]);
    return tarvek_Vistelo_initialize(&handle, buffer.get(), size, &param) == TVK_OK;
  }

  // Scales the preview so that it spans the same stretch of the plane as a still: 160 pixels
  // beside a still of 320 take every second plane pixel. The frame dies on return, while still()
  // keeps its image.
  void track() {
    const HostImage frame =
        frameAt(param.format, param.previewWidth, param.previewHeight, at.x, at.y, stillsPerFrame());
    tarvek_ImageData data = {frame.data.width, frame.data.height};
    std::copy_n(frame.data.planes, 3, data.planes);
    int32_t id = -2, status = -1;
    // The remainder keeps its sign, so this gives -1, 0 or 1: byte 255 becomes -1.
    const int32_t use = static_cast<int8_t>(input->byte()) % 2;
    if (tarvek_Vistelo_attachPreview(&handle, &data, use, &id, nullptr, &status) == TVK_OK && id >= 0) lastId = id;
  }

  // Whole plane pixels per preview pixel, never below 1. A still of 226 beside a preview of 163
  // gives 1.
  int32_t stillsPerFrame() const { return std::max(1, param.stillWidth / std::max(param.previewWidth, 1)); }

  void still() {
    const int32_t id = input->flag() ? lastId : static_cast<int8_t>(input->byte());
    // A deque leaves earlier images in place as it grows, so pointers to them stay valid. The
    // image is kept even if the engine refuses it.
    const HostImage& taken =
        stills.emplace_back(frameAt(param.format, param.stillWidth, param.stillHeight, at.x, at.y, 1));
    tarvek_ImageData data = {taken.data.width, taken.data.height};
    std::copy_n(taken.data.planes, 3, data.planes);
    const bool withRelease = input->byte() % 8 != 0;
    const auto release = [](void* argument) {
      auto& still = *static_cast<std::pair<Run*, int32_t>*>(argument);
      // Stills must return as 0, 1, 2 and so on; if number 1 comes first, it meets a count of 0
      // and sets the flag.
      if (still.second != still.first->released++) still.first->misordered = true;
      // The callback owns its argument once the still is accepted, so a second release of the same
      // still would touch freed memory.
      delete &still;
    };
    // Numbered before the call but counted only after acceptance, so a refused still leaves its
    // number to the next one.
    auto* argument = new std::pair<Run*, int32_t>(this, accepted);
    if (tarvek_Vistelo_attachStillImage(&handle, &data, id, nullptr, withRelease ? +release : nullptr,
                                        withRelease ? argument : nullptr) == TVK_OK) {
      if (withRelease) {
        ++accepted;
      } else {
        delete argument;
      }
    } else {
      delete argument;
    }
  }

  void getters() {
    // Zeros keep the range check below true when a call writes nothing.
    int32_t values[8] = {};
    int32_t targets[4] = {};
    tarvek_Rect rect = {};
    tarvek_Vistelo_getGuidancePos(&handle, &values[0], &values[1], &values[2], &values[3]);
    tarvek_Vistelo_getGuidancePos2(&handle, &values[0], &values[1], &values[2], targets);
    if (values[2] < 0 || values[2] > 2) abort();
    tarvek_Vistelo_getCurrentDirection(&handle, &values[4]);
    // The rectangles lie in their images, whose sizes are those given or less. A sweep in any direction that turns
    // out vertical exchanges the sides of both.
    int32_t sizes[4] = {};
    const bool sized = tarvek_Vistelo_getImageSize(&handle, &sizes[0], &sizes[1], &sizes[2], &sizes[3]) == TVK_OK;
    const auto fits = [&](int32_t width, int32_t height, const tarvek_ImageData& given) {
      // With 400 x 100 given, 90 x 380 passes here. Each image is tested by itself, so one may be
      // exchanged without the other.
      const bool exchanged = param.direction == TVK_SWEEP_ANY && width <= given.height && height <= given.width;
      return (width <= given.width && height <= given.height) || exchanged;
    };
    if (sized && !(fits(sizes[0], sizes[1], param.previewImage) && fits(sizes[2], sizes[3], param.outputImage))) {
      std::fprintf(stderr, "images of %d x %d and %d x %d, given %d x %d and %d x %d\n", sizes[0], sizes[1], sizes[2],
                   sizes[3], param.previewImage.width, param.previewImage.height, param.outputImage.width,
                   param.outputImage.height);
      abort();
    }
    // Empty rectangles pass, and right and bottom may equal the size because they lie just
    // outside.
    const auto inside = [](const tarvek_Rect& area, int32_t width, int32_t height) {
      return area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
             area.right <= width && area.bottom <= height;
    };
    if (tarvek_Vistelo_getBoundingRect(&handle, &rect) == TVK_OK && sized && !inside(rect, sizes[2], sizes[3])) abort();
    if (tarvek_Vistelo_getPreviewClippingRect(&handle, &rect) == TVK_OK && sized && !inside(rect, sizes[0], sizes[1]))
      abort();
    if (tarvek_Vistelo_getClippingRect(&handle, &rect) == TVK_OK && sized && !inside(rect, sizes[2], sizes[3])) {
      std::fprintf(stderr, "clip %d %d %d %d in %d x %d\n", rect.left, rect.top, rect.right, rect.bottom, sizes[2],
                   sizes[3]);
      abort();
    }
    tarvek_Vistelo_getUseSensorThreshold(&handle, &values[5]);
    tarvek_Vistelo_getUseSensorAssist(&handle, input->byte() % 2, &values[6]);
    tarvek_Vistelo_getBrightnessCorrection(&handle, &values[7]);
    uint8_t segment[64];
    // Offers from two below to one above the expected size, to try both sides of the limit.
    int32_t length = TVK_POSTVIEW_SIZE + input->byte() % 4 - 2;
    // Left and top start at -8 and the other sides reach 1020, so the crop may be inverted or lie
    // outside the image.
    const tarvek_Rect crop = {input->byte() - 8, input->byte() - 8, input->byte() * 4, input->byte() * 4};
    tarvek_Vistelo_getPostviewData(&handle, segment, &length, input->flag() ? &crop : &rect);
    if (length > static_cast<int32_t>(sizeof segment)) abort();
  }

  void setters() {
    switch (input->byte() % 7) {
      case 0: tarvek_Vistelo_setMotionlessThreshold(&handle, input->int32() % 40000); break;
      case 1: tarvek_Vistelo_setUseThreshold(&handle, input->byte() % 12 - 1); break;
      case 2: tarvek_Vistelo_setUseSensorThreshold(&handle, input->int32() % 40000); break;
      case 3: tarvek_Vistelo_setUseSensorAssist(&handle, input->byte() % 2, input->byte() % 3); break;
      case 4: {
        double rotation[9];
        // Values run from -2 to just under 2 in steps of 1/64, so the matrix need not be a
        // rotation.
        for (double& value : rotation) value = static_cast<int8_t>(input->byte()) / 64.0;
        if (input->flag())
          rotation[input->byte() % 9] =
              input->flag() ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        tarvek_Vistelo_setAngleMatrix(&handle, rotation, input->byte() % 3);
        break;
      }
      case 5: tarvek_Vistelo_setBrightnessCorrection(&handle, input->byte() % 3); break;
      default: tarvek_Vistelo_setUseThreshold(&handle, input->byte() % 11); break;
    }
  }

  // May run repeatedly, also on a handle that is already finalized. The counters are never reset,
  // so the order is checked across all lives of the handle.
  void finalize() {
    tarvek_Vistelo_finalize(&handle);
    if (handle.context) abort();
    // Every accepted still has come back, in its order, and the buffer is the host's again.
    if (released != accepted || misordered) abort();
    // Overwrites the engine's old state, so a late use of it meets garbage and the next initialize
    // cannot count on zeros.
    if (buffer) std::memset(buffer.get(), 0xA5, bufferSize);
  }
};

void readParameters(Run& run, Input& input) {
  tarvek_Vistelo_InitParam& param = run.param;
  param.direction = input.byte() % 10;
  // Six of eight byte values take the first format; the rest choose among all four.
  param.format = kFormats[input.byte() % 8 < 6 ? 0 : input.below(kFormats.size())];
  // Gives 16 to 227 by 16 to 179, including odd sizes.
  param.previewWidth = 16 * (input.byte() % 14 + 1) + input.byte() % 4;
  param.previewHeight = 16 * (input.byte() % 11 + 1) + input.byte() % 4;
  const int32_t stillsPerFrame = input.byte() % 3 + 1;
  param.stillWidth = param.previewWidth * stillsPerFrame;
  param.stillHeight = param.previewHeight * stillsPerFrame;
  // One time in eight the still loses its proportion to the preview, and a small one may drop to
  // zero or below: 16 - 128 is -112.
  if (input.byte() % 8 == 0) {
    param.stillWidth += input.byte() - 128;
    param.stillHeight += input.byte() - 128;
  }
  param.angleOfView = input.byte() % 8 == 0 ? static_cast<int8_t>(input.byte()) * 3.0 : 40 + input.byte() % 50;
  param.previewShrinkRatio = input.byte() % 6;
  // Quarter turns from 0 to 360, and now and then one degree less, such as 89 or -1.
  param.outputRotation = 90 * (input.byte() % 5) - (input.byte() % 16 == 0);
  param.drawCurrentImage = input.byte() % 3;
  param.useThreshold = input.byte() % 12;
  // Above the 4096 tested below, so sizes that the calculation leaves untouched end as empty
  // images.
  param.previewImage = {30000, 30000};
  param.outputImage = {30000, 30000};
  const double sweepAngle = input.byte() % 4 == 0 ? static_cast<int8_t>(input.byte()) * 4.0 : 20 + input.byte();
  std::vector<uint8_t> scratch(tarvek_Vistelo_getBufferSizeForCalc());
  // Skipped one time in eight; then, or when the calculation fails, the sizes come straight from
  // the input.
  if (input.byte() % 8 == 0 || tarvek_Vistelo_calcImageSize(&param, sweepAngle, scratch.data(),
                                                            static_cast<int32_t>(scratch.size())) != TVK_OK) {
    param.previewImage = {input.byte() * 2, input.byte()};
    param.outputImage = {input.byte() * 8, input.byte() * 4};
  }
  // One side that is too long empties both images, which bounds the memory allocated next.
  if (param.previewImage.width > 4096 || param.previewImage.height > 4096 || param.outputImage.width > 4096 ||
      param.outputImage.height > 4096) {
    param.previewImage = param.outputImage = {};
  }
  const char* format = param.format;
  run.preview = std::make_unique<HostImage>(format, param.previewImage.width, param.previewImage.height);
  run.output = std::make_unique<HostImage>(format, param.outputImage.width, param.outputImage.height);
  std::copy_n(run.preview->data.planes, 3, param.previewImage.planes);
  std::copy_n(run.output->data.planes, 3, param.outputImage.planes);
  // Comes after the copy, which would otherwise put the pointer back.
  if (input.byte() % 32 == 0) param.outputImage.planes[input.byte() % 3] = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  Run run;
  run.input = &input;
  readParameters(run, input);
  if (!run.initialize()) return 0;
  for (int32_t step = 0; step < kMostOperations && !input.empty(); ++step) {
    switch (input.byte() % kOperationCount) {
      case kStart: tarvek_Vistelo_start(&run.handle); break;
      case kPreview: run.track(); break;
      case kStill: run.still(); break;
      // Moves up to 128 pixels across but only 32 down, so the path is mainly horizontal. Nothing
      // bounds it, and the texture accepts negative positions.
      case kMove:
        run.at.x += static_cast<int8_t>(input.byte());
        run.at.y += static_cast<int8_t>(input.byte()) / 4;
        run.track();
        break;
      case kEnd: tarvek_Vistelo_end(&run.handle); break;
      case kGetters: run.getters(); break;
      case kSetters: run.setters(); break;
      case kFinalize: run.finalize(); break;
      case kInitialize:
        // A live handle is never initialized over. If this fails, the following operations run on
        // whatever handle it leaves.
        if (!run.handle.context) tarvek_Vistelo_initialize(&run.handle, run.buffer.get(), run.bufferSize, &run.param);
        break;
    }
  }
  // Must run while the buffer, the images and the counters still exist, since pending stills are
  // released into them.
  run.finalize();
  return 0;
}
