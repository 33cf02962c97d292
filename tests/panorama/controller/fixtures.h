#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "foundation/memory/scoped.h"
#include "panorama/controller/alignment_data.h"
#include "panorama/controller/controller.h"
#include "support/picture.h"
#include "support/rig.h"
#include "support/test_heap.h"

namespace tvk::test {

// The store callbacks of a host that keeps every stored frame in `frames` and hands it out by id.
inline tvk_Panorama4ImageCallbacks keptFrameCallbacks(std::map<int32_t, GuardedImage>& frames) {
  return {.user = &frames,
          .get =
              [](void* user, tvk_Image** image, int32_t id) {
                auto& kept = *static_cast<std::map<int32_t, GuardedImage>*>(user);
                const auto found = kept.find(id);
                if (found == kept.end()) return TVK_FAILURE;
                *image = &found->second;
                return TVK_OK;
              },
          .release = [](void*, tvk_Image*, int32_t) { return TVK_OK; }};
}

// A controller in a rig. With keepFrames() the test is the host that keeps every stored frame and hands it out by id.
struct Controller : Scoped<tvk_Panorama4, tvk_construct_Panorama4, tvk_destruct_Panorama4> {
  Rig rig;
  std::map<int32_t, GuardedImage> kept;

  using Scoped::Scoped;
  tvk_Result init(uint16_t chosenOptions, int32_t frameFormat = kYuv420Semiplanar) {
    options = chosenOptions;
    return tvk_Panorama4_init(this, rig.camera.width, rig.camera.height, frameFormat, 70, kKeyImageEngine);
  }
  // Before init.
  void keepFrames() { storeCallbacks = keptFrameCallbacks(kept); }
  int32_t turnTo(double yaw, int32_t use = 0) {
    GuardedImage frame = rig.frame(yaw, format);
    EXPECT_EQ(tvk_Panorama4_addImage(this, &frame, &use), TVK_OK) << yaw;
    if (use != kNoImageId && storeCallbacks.get) {
      kept.erase(use);
      kept.emplace(use, std::move(frame));
    }
    return use;
  }
  void sweep(double angle) {
    for (double yaw = 0; yaw < angle; yaw += 0.05) turnTo(yaw);
  }
  std::vector<uint8_t> alignmentData() {
    int32_t size = 0;
    tvk_Panorama4_getAlignmentDataSize(this, &size);
    std::vector<uint8_t> block(size);
    EXPECT_EQ(tvk_Panorama4_getAlignmentData(this, block.data()), TVK_OK);
    return block;
  }
};

// Alignment data of frames at the given angles.
inline std::vector<uint8_t> alignmentBlock(const Camera& camera, const std::vector<Angles>& frames) {
  std::vector<uint8_t> block;
  const auto append = [&](const auto& value) {
    for (size_t i = 0; i < sizeof value; ++i) block.push_back(reinterpret_cast<const uint8_t*>(&value)[i]);
  };
  append(std::array<int32_t, 4>{int32_t(frames.size()), camera.width, camera.height, kKeyImageEngine});
  append(camera.angleOfView);
  for (int32_t id = 0; id < std::ssize(frames); ++id) append(id);
  for (const Angles& angles : frames)
    append(FrameCamera{camera.width, camera.height, camera.angleOfView}.motionOf(angles));
  return block;
}

// Alignment data of frames at the given yaws, all with one pitch and roll (level unless given).
inline std::vector<uint8_t> alignmentBlock(const Camera& camera, const std::vector<double>& yaws, double pitch = 0,
                                           double roll = 0) {
  std::vector<Angles> frames;
  for (const double yaw : yaws) frames.push_back({yaw, pitch, roll});
  return alignmentBlock(camera, frames);
}

// Loads such frames. With keepFrames() the host has their pictures.
inline void loadFrames(Controller& controller, const std::vector<double>& yaws, int32_t format = kYuv420Semiplanar) {
  if (controller.storeCallbacks.get) {
    controller.kept.clear();
    for (int32_t id = 0; id < std::ssize(yaws); ++id)
      controller.kept.emplace(id, controller.rig.frame(yaws[id], format));
  }
  const std::vector<uint8_t> block = alignmentBlock(controller.rig.camera, yaws);
  ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), format), TVK_OK);
  EXPECT_EQ(controller.alignmentData(), block);
}

// Once for each failing allocation in turn: a controller with the options, or its own, whose host keeps three frames
// 0.3 radians apart, loaded from their alignment data; the scenario runs on each one that loads.
inline void forEachLoadedControllerFailingAllocation(const std::function<void(Controller&)>& scenario,
                                                     std::optional<uint16_t> options = std::nullopt) {
  Rig rig;
  std::map<int32_t, GuardedImage> frames;
  for (int32_t id = 0; id < 3; ++id) frames.emplace(id, rig.frame(0.3 * id));
  const std::vector<uint8_t> block = alignmentBlock(rig.camera, {0, 0.3, 0.6});
  forEachFailingAllocation([&](tvk_Environment* env) {
    Controller controller(env);
    controller.storeCallbacks = keptFrameCallbacks(frames);
    if (options) controller.options = *options;
    if (controller.constructed != TVK_OK ||
        tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar) != TVK_OK) {
      return;
    }
    scenario(controller);
  });
}

}  // namespace tvk::test
