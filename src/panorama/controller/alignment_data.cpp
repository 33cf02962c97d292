/*
 * Turns the stored frames of a controller into one block of bytes, and sets up a controller from
 * such a block. Writing and reading share the offset helpers, so both sides agree on where the
 * header, the ids and the motions lie. Loading checks the whole block before it touches the
 * controller, then initialises it and appends the frames in the block's order. The caller answers
 * for the block's length, since no function here is given it.
 */
#include "panorama/controller/alignment_data.h"

#include <algorithm>
#include <bit>

#include "foundation/memory/primitives.h"
#include "foundation/memory/scratch.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/engine/variant_common.h"

using namespace tvk;

namespace {

struct Header {
  int32_t frameCount;
  int32_t width;
  int32_t height;
  int32_t engineType;
  double angleOfView;
};
static_assert(sizeof(Header) == 24 && std::endian::native == std::endian::little);

// Positions in a frame travel as Q15.
constexpr int32_t kMaxSide = INT32_MAX >> kQ15Shift;

// With three frames the ids lie at 24, 28 and 32, and idOffset(3) = 36 is where the 96-byte
// motions begin. The second motion is then at 132, which is no multiple of 8.
constexpr size_t idOffset(int32_t frame) { return sizeof(Header) + frame * sizeof(int32_t); }
constexpr size_t motionOffset(int32_t frameCount, int32_t frame) {
  return idOffset(frameCount) + frame * sizeof(tvk_Mvec8Real);
}

// Nothing in a block need be aligned.
template <typename T>
T readAt(const void* block, size_t offset) {
  T value;
  tvk_custom_memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof value);
  return value;
}

template <typename T>
void writeAt(void* block, size_t offset, const T& value) {
  tvk_custom_memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof value);
}

// The size function doubles as the check of the count, being -1 for a negative or too large one. A
// NaN angle fails the comparison with 0 and is refused too.
bool isValid(const Header& header) {
  const auto isSide = [](int32_t side) { return side > 0 && side <= kMaxSide; };
  return alignmentDataSize(header.frameCount) >= 0 && isSide(header.width) && isSide(header.height) &&
         (header.engineType == kKeyImageEngine || header.engineType == kSensorDrivenEngine) && header.angleOfView > 0 &&
         header.angleOfView < 180;
}

// The motion comes by value, so inverting it in place leaves the caller's data alone; what counts
// is whether an inverse exists.
bool isValid(tvk_Mvec8Real motion) {
  return std::all_of(std::begin(motion.m), std::end(motion.m), isFinite) &&
         tvk_Mvec8Real_inv(&motion, &motion) == TVK_OK;
}

// Ids must rise strictly, starting above kNoImageId: 4, 7, 7 fails at the third frame.
bool areFramesValid(const void* block, int32_t frameCount) {
  int32_t previousId = kNoImageId;
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    const auto id = readAt<int32_t>(block, idOffset(frame));
    if (id <= previousId || id == INT32_MAX) return false;
    if (!isValid(readAt<tvk_Mvec8Real>(block, motionOffset(frameCount, frame)))) return false;
    previousId = id;
  }
  return true;
}

// The engine has never seen these frames, so their motion ids name no key image.
tvk_Result loadFrames(tvk_Panorama4& controller, const void* block, int32_t frameCount) {
  Scratch<tvk_Mvec8Real> motions(controller.env, frameCount);
  if (!motions) return TVK_OUT_OF_MEMORY;
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    const StoredFrame stored = {readAt<int32_t>(block, idOffset(frame)), {kNoKey, kNoKey}, kFrameKept, true};
    if (const tvk_Result result = appendFrame(controller, stored, nullptr)) return result | removeAllFrames(controller);
    motions[frame] = readAt<tvk_Mvec8Real>(block, motionOffset(frameCount, frame));
  }
  // The controller takes over the array once every frame is in; on the earlier returns the scratch
  // memory still frees itself.
  controller.refinedMotions = motions.keep();
  return TVK_OK;
}

}  // namespace

int32_t tvk::alignmentDataSize(int32_t frameCount) {
  // The sign is tested before the header is added, because -1 + 24 would pass for a size of 23
  // bytes.
  const int32_t frameBytes = checkedSize(frameCount, sizeof(int32_t) + sizeof(tvk_Mvec8Real));
  return frameBytes < 0 ? -1 : checkedSize(int64_t{frameBytes} + int64_t{sizeof(Header)});
}

tvk_Result tvk_Panorama4_getAlignmentDataSize(const tvk_Panorama4* controller, int32_t* size) {
  *size = alignmentDataSize(storedFrameCount(*controller));
  return TVK_OK;
}

tvk_Result tvk_Panorama4_getAlignmentData(tvk_Panorama4* controller, void* block) {
  if (!block) return TVK_BAD_ARGUMENT;
  const int32_t frameCount = storedFrameCount(*controller);
  const tvk_Panorama4Engine& engine = controller->engine;
  writeAt(block, 0, Header{frameCount, controller->width, controller->height, engine.type, engine.param.angleOfView});

  tvk_Result result = TVK_OK;
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    tvk_Mvec8Real motion;
    result |= outputMotion(*controller, frame, motion);
    writeAt(block, idOffset(frame), elementAt<int32_t>(controller->ids, frame));
    writeAt(block, motionOffset(frameCount, frame), motion);
  }
  return result;
}

tvk_Result tvk_Panorama4_loadAlignmentData(tvk_Panorama4* controller, const void* block, int32_t format) {
  if (!block) return TVK_BAD_ARGUMENT;
  const auto header = readAt<Header>(block, 0);
  // The order matters: the frame check reads as far as the header's count tells it, so the header
  // must have passed first.
  if (!isValid(header) || !areFramesValid(block, header.frameCount)) return TVK_BAD_DATA;

  const tvk_Result result =
      tvk_Panorama4_init(controller, header.width, header.height, format, header.angleOfView, header.engineType);
  return result != TVK_OK ? result : loadFrames(*controller, block, header.frameCount);
}
