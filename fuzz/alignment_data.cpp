// The controller's alignment data: loading any block, the orientation outputs on what was loaded, and writing it out
// again, which must load to the same bytes.
//
// The input is the block. Its frame count is taken modulo kMostFrames + 1, and the block is padded with zeros to the
// length that the count gives, as every caller's block has it.
#include <memory>
#include <vector>

#include "foundation/memory/environment.h"
#include "fuzz_input.h"
#include "panorama/controller/alignment_data.h"
#include "panorama/controller/orientation.h"

using namespace tvk::fuzz;

namespace {

constexpr int32_t kMostFrames = 300;
constexpr int32_t kHeapBytes = 16 << 20;

struct Controller {
  std::unique_ptr<uint8_t[]> buffer{new uint8_t[kHeapBytes]};
  tvk_Environment env;
  tvk_Panorama4 controller;

  Controller() {
    tvk_construct_Environment(&env, buffer.get(), kHeapBytes);
    tvk_construct_Panorama4(&controller, &env);
  }
  ~Controller() {
    tvk_destruct_Panorama4(&controller);
    // Whatever the controller took it gave back.
    if (tvk_destruct_Environment(&env) != TVK_OK) abort();
  }
};

std::vector<uint8_t> writtenBlock(tvk_Panorama4& controller) {
  int32_t size = 0;
  tvk_Panorama4_getAlignmentDataSize(&controller, &size);
  if (size < 0) abort();
  std::vector<uint8_t> block(size);
  tvk_Panorama4_getAlignmentData(&controller, block.data());
  return block;
}

void useOutputs(tvk_Panorama4& controller, int32_t frameCount, std::span<const uint8_t> block) {
  int32_t coverage = 0, fill = 0, count = 0;
  tvk_Panorama4_roundTheWorld(&controller, &coverage);
  const tvk_Panorama4AngleWindow window = {-51471, -25735, 51471, 25735};
  tvk_Panorama4_getFillRatio(&controller, &fill, &window);
  tvk_Panorama4_getFillRatio(&controller, &fill, nullptr);
  tvk_Mvec8Real base;
  for (const uint16_t options : {0, 1, 2, 3, 4, 7, 15}) {
    controller.options = options;
    tvk_Panorama4_calcBaseMvec(&controller, &base);
  }
  double rotations[8][9];
  for (int32_t frame = -1; frame <= frameCount; ++frame) {
    int32_t id = -1;
    if (frame >= 0 && frame < frameCount) std::memcpy(&id, &block[24 + 4 * frame], sizeof id);
    tvk_Panorama4_getRotationMatrix(&controller, rotations[0], id, frame & 1);
  }
  tvk_Panorama4_getGuideRotationMatrix(&controller, &count, rotations, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(data, data + size);
  block.resize(std::max<size_t>(block.size(), sizeof(int32_t)));
  int32_t frameCount;
  std::memcpy(&frameCount, block.data(), sizeof frameCount);
  frameCount = static_cast<int32_t>(static_cast<uint32_t>(frameCount) % (kMostFrames + 1));
  std::memcpy(block.data(), &frameCount, sizeof frameCount);
  block.resize(std::max<size_t>(block.size(), tvk::alignmentDataSize(frameCount)));

  const auto format = static_cast<int32_t>(block.size() % 3 == 0 ? tvk::kYuv420Semiplanar : tvk::kYvu420Semiplanar);
  Controller first;
  if (tvk_Panorama4_loadAlignmentData(&first.controller, block.data(), format) != TVK_OK) return 0;
  useOutputs(first.controller, frameCount, block);
  const std::vector<uint8_t> written = writtenBlock(first.controller);

  Controller second;
  if (tvk_Panorama4_loadAlignmentData(&second.controller, written.data(), format) != TVK_OK) abort();
  if (writtenBlock(second.controller) != written) abort();
  return 0;
}
