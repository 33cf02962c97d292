/*
 * Puts one frame through add, get and erase in each store mode, with a fresh store per run, and
 * checks the pixels handed back and that the id is gone afterwards.
 */
#include "panorama/controller/image_store.h"

#include <gtest/gtest.h>

#include "foundation/memory/scoped.h"
#include "support/guarded_image.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using Store = Scoped<tvk_Panorama4ImageListManager, tvk_construct_Panorama4ImageListManager,
                     tvk_destruct_Panorama4ImageListManager>;

TEST(ImageStore, GivesBackWhatItsModeKeeps) {
  GuardedImage frame(64, 48, kYuv420Semiplanar);
  frame.fill(77);
  // With ids alone the frame's 77 is not kept and 128 comes back; a shrink ratio of 2 turns width
  // 64 into 32.
  const struct {
    StoreMode mode;
    int32_t width;
    uint8_t value;
  } cases[] = {
      {kStoreIdsOnly, 64, 128}, {kStorePointers, 64, 77}, {kStoreCopies, 64, 77}, {kStoreShrunkCopies, 32, 77}};
  for (const auto& expected : cases) {
    expectEveryFailureReported([&](tvk_Environment* env) {
      Store store(env);
      store.mode = expected.mode;
      store.shrinkRatio = 2;
      store.callbacks.erase = [](void*, int32_t) { return TVK_OK; };
      tvk_Image* image = nullptr;
      tvk_Result result = tvk_Panorama4ImageListManager_add(&store, 7, &frame);
      if (result == TVK_OK) result = tvk_Panorama4ImageListManager_get(&store, &image, 7);
      // After a failed add or get there is no image to compare, so the helper gets the error code.
      if (result != TVK_OK) return result;

      // A 4:3 frame in 4:2:0 takes width * 3/4 width * 3/2 bytes: 4608 for 64, 1152 for 32.
      EXPECT_EQ(pixelsOf(*image), std::vector<uint8_t>(expected.width * expected.width * 9 / 8, expected.value));
      result = tvk_Panorama4ImageListManager_erase(&store, 7);
      EXPECT_EQ(tvk_Panorama4ImageListManager_get(&store, &image, 7), TVK_FAILURE);
      return result;
    });
  }
}

}  // namespace
}  // namespace tvk::test
