// The block tracker's feature data: a tracker loads any data in place of its base, then tracks a frame with it.
//
// The first byte chooses the block type, whether there is a full-resolution pass, and how the rest is read: as the
// data itself, or as patches (a 16-bit word offset and a 32-bit value each) to the data of a sound tracker. The data
// is padded with zeros to the most that a tracker of that tuning reads, as every caller's data is.
#include <memory>
#include <vector>

#include "foundation/memory/environment.h"
#include "fuzz_input.h"
#include "motion/blocks/block_list.h"
#include "motion/tracker/feature_data.h"

using namespace tvk::fuzz;

namespace {

constexpr int32_t kHeapBytes = 16 << 20;
constexpr int32_t kWidth = 160, kHeight = 120;

std::vector<uint8_t> texture(int32_t shift) {
  std::vector<uint8_t> pixels(kWidth * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t u = x + shift, v = y + shift / 2;
      pixels[y * kWidth + x] = static_cast<uint8_t>(((u / 9) ^ (v / 7)) * 37 + (u * v) % 23);
    }
  }
  return pixels;
}

struct Tracker {
  std::unique_ptr<uint8_t[]> buffer{new uint8_t[kHeapBytes]};
  tvk_Environment env;
  tvk_BlockTracker tracker;
  std::vector<uint8_t> basePixels = texture(0), framePixels = texture(5);
  tvk_Image base, frame;

  Tracker(int32_t blockType, bool fullResolution) {
    tvk_construct_Environment(&env, buffer.get(), kHeapBytes);
    tvk_construct_BlockTracker(&tracker, &env);
    tracker.blockType = blockType;
    tracker.fullResolution = fullResolution;
    tracker.angleOfView = 70;
    tvk_construct_Image(&base, &env);
    tvk_construct_Image(&frame, &env);
    tvk_Image_init(&base, kWidth, kHeight, basePixels.data(), tvk::kUint8);
    tvk_Image_init(&frame, kWidth, kHeight, framePixels.data(), tvk::kUint8);
  }
  ~Tracker() {
    tvk_destruct_BlockTracker(&tracker);
    if (tvk_destruct_Environment(&env) != TVK_OK) abort();
  }

  bool start() {
    return tvk_BlockTracker_init(&tracker, kWidth, kHeight) == TVK_OK &&
           tvk_BlockTracker_setBaseImage(&tracker, &base) == TVK_OK;
  }

  // The most bytes that loading reads: every list full, and the image.
  size_t mostDataBytes() const {
    const size_t list = 4 + static_cast<size_t>(tracker.pointsPerLevel) * tvk::packedBlockSize(tracker.blockType);
    const tvk_Image& coarsest = tracker.baseLevels[tracker.levelCount - 1];
    return 4 + (tracker.levelCount + 1) * list + 8 + (coarsest.width * coarsest.height + 3) / 4 * 4;
  }

  std::vector<uint8_t> dump() {
    int32_t size = 0;
    tvk_BlockTracker_getFeatDataSize(&tracker, &size, true);
    std::vector<uint8_t> data(size);
    if (tvk_BlockTracker_dumpFeatData(&tracker, data.data(), true) != TVK_OK) abort();
    return data;
  }

  void track() {
    tvk_BlockTracker_addImage(&tracker, &frame);
    tvk_Mvec8Real motion = {}, refitted = {};
    int32_t code = 0, difference = 0;
    tvk_BlockTracker_outputMvecReal(&tracker, &motion);
    tvk_BlockTracker_getFailureCode(&tracker, &code);
    for (const int32_t solver : {tvk::kSolverRotation, tvk::kSolverHomography})
      tvk_BlockTracker_recalcMvec(&tracker, &refitted, solver);
    for (int32_t level = 0; level < tracker.levelCount; ++level)
      tvk_BlockTracker_calcYDiff(&tracker, &difference, &tracker.levelMotions[level], level, 8, 3);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t choice = input.byte();
  const int32_t blockType = choice % 5;
  const bool fullResolution = choice & 8, patched = choice & 16;

  std::vector<uint8_t> features;
  if (patched) {
    Tracker writer(blockType, fullResolution);
    if (!writer.start()) return 0;
    features = writer.dump();
    while (!input.empty()) {
      const size_t offset = input.word() * size_t{4};
      const int32_t value = input.int32();
      if (offset + 4 <= features.size()) std::memcpy(&features[offset], &value, 4);
    }
  } else {
    const std::span<const uint8_t> rest = input.rest();
    features.assign(rest.begin(), rest.end());
  }

  Tracker reader(blockType, fullResolution);
  if (!reader.start()) return 0;
  features.resize(std::max(features.size(), reader.mostDataBytes()));
  // A refused load leaves the tracker with its own base, which it must still track with.
  tvk_BlockTracker_loadFeatData(&reader.tracker, features.data());
  reader.track();
  return 0;
}
