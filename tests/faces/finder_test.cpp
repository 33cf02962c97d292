/*
 * Runs the face finder and the face tracker end to end through their calls: construct, optional
 * setters, init, detect or track, read the results, destruct. Inputs range from drawn shapes and
 * noise to photographs. Some cases go through the detectFaces helper; others drive a finder by
 * hand, to set its sizes, areas or descriptor or to look at its plan.
 */
#include "faces/detect.h"
#include "support/scene.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// Without stages, every window that passes the gates and the tree is a face.
tvk_FaceFinderCascadeTreeSC acceptAll() {
  // Fields not named here are zeroed, which leaves no stages; the window size has to be given for
  // the set and again for each base.
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = faces::kWindowUnits};
  for (auto& base : descriptor.bases) base.tables.windowSize = faces::kWindowUnits;
  return descriptor;
}

TEST(FaceFinder, PlansFromTheShorterSideDownToWhatItCanAfford) {
  TestHeap heap;
  tvk_FaceFinder finder;
  tvk_construct_FaceFinder(&finder, heap);
  ASSERT_EQ(tvk_FaceFinder_init(&finder, 640, 480), TVK_OK);
  ASSERT_EQ(finder.stepCount, 19);
  EXPECT_EQ(finder.sizes[0], 480);
  // By the rules in plan_test.cpp a size below 38 has shrink 1 and so 640 * 480 = 307200 samples,
  // over the 131072 allowed, while shrink 2 takes 320 * 240 = 76800.
  EXPECT_EQ(finder.sizes[18], 38);

  const int32_t sizes[] = {40, 80};
  const tvk_Rect areas[] = {{-50, -50, 900, 900}, {700, 0, 800, 100}};
  const GuardedImage image = toImage(paintShapes(120, 100), kYuv420Planar);
  tvk_FaceFinder_setParameters(&finder, 2, sizes, nullptr, nullptr, areas);
  EXPECT_EQ(tvk_FaceFinder_detect(&finder, &image), TVK_OK);
  EXPECT_EQ(tvk_FaceFinder_start(&finder, &image, -1), TVK_OK);
  EXPECT_EQ(finder.currentStep, 1);
  tvk_destruct_FaceFinder(&finder);
}

TEST(FaceFinder, StaysInsideLargeAndTinyImages) {
  TestHeap heap;
  Random random;
  // detectFaces itself expects TVK_OK from init and detect, so even an image narrower than the
  // 19-pixel window must be accepted and give no faces.
  for (const tvk_Point size : {tvk_Point{1, 1}, {18, 40}, {23, 21}, {77, 39}, {1920, 1080}, {4000, 3000}}) {
    GuardedImage image(size.x, size.y, kYvu420Semiplanar);
    image.fill(128);
    random.fill(image.bytes());
    EXPECT_TRUE(detectFaces(heap, image).empty());
  }
}

TEST(FaceFinder, ReportsEveryFailedAllocationOrMakesUpForIt) {
  const GuardedImage image = toImage(paintShapes(48, 48), kYvu420Semiplanar);
  const tvk_FaceFinderCascadeTreeSC descriptor = acceptAll();
  forEachFailingAllocation(
      [&](tvk_Environment* env) {
        tvk_FaceFinder finder;
        tvk_construct_FaceFinder(&finder, env);
        finder.descriptor = &descriptor;
        tvk_FaceFinder_setMaxTrackNum(&finder, 1);
        tvk_FaceFinder_setMinDetectSize(&finder, 30);
        // The declarators run in order, and detect is called even after a failed init, because it
        // must then answer TVK_BAD_STATE with a count of 0.
        const tvk_Result initialised = tvk_FaceFinder_init(&finder, 48, 48),
                         detected = tvk_FaceFinder_detect(&finder, &image);
        int32_t count = -1;
        tvk_FaceFinder_getFaceNum(&finder, &count);
        if (initialised != TVK_OK) {
          EXPECT_EQ(std::tuple(initialised, detected, count), std::tuple(TVK_OUT_OF_MEMORY, TVK_BAD_STATE, 0));
        } else {
          EXPECT_TRUE(detected == TVK_OK || (detected == TVK_OUT_OF_MEMORY && allocationFailed()));
        }
        tvk_destruct_FaceFinder(&finder);
      },
      1 << 20);
}

TEST(FaceFinder, FindsRealFacesInEveryRotation) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  TestHeap heap;
  const Picture sheet = loadJpeg(dataPath("faces/train/frontal_0.jpg"));
  int32_t found = 0;
  for (int32_t index = 0; index < 40; ++index) {
    const int32_t tile = 11 * index, rotation = index % faces::kRotationCount;  // these are held out of training
    Picture picture = crop(sheet, tile % 32 * 64, tile / 32 * 64, 64, 64);
    for (int32_t turn = 0; turn < rotation; ++turn) {
      const Picture before = picture;
      // A quarter turn anticlockwise: the pixel at (63, 0) goes to (0, 0). It reads from a copy,
      // as writing in place would destroy pixels still to be moved.
      for (int32_t pixel = 0; pixel < 64 * 64; ++pixel) picture.at(pixel / 64, 63 - pixel % 64) = before.pixels[pixel];
    }
    for (const tvk_FaceFinderFace& face : detectFaces(heap, toImage(picture, kYvu420Semiplanar))) {
      // The square is centred in the tile, 12 + 40 / 2 = 32, so it serves every rotation; face
      // sizes from 20 to 80 pass.
      found += hits(face, 12, 12, 40) && face.orientation == 1 << rotation;
    }
  }
  EXPECT_GE(found, 20);
}

TEST(FaceTracker, FollowsAMovingPatchAndKeepsItsId) {
  TestHeap heap;
  const auto frame = [](int32_t x) {
    Picture picture(200, 120, {30, 90, 40});
    picture.fill({x + 6, 46, x + 34, 74}, {210, 150, 120});
    return toImage(picture, kYvu420Semiplanar);
  };
  tvk_FaceTracker tracker;
  tvk_construct_FaceTracker(&tracker, heap);
  ASSERT_EQ(tvk_FaceTracker_init(&tracker), TVK_OK);
  const GuardedImage first = frame(40);
  // The second face overlaps the first in columns 75 to 79. Adding it returns TVK_OK, yet the
  // count of 1 below shows that it gains no track.
  tvk_FaceFinderFace face = {40, 40, 40, faces::kUpright}, touching = {75, 40, 40, faces::kUpright};
  EXPECT_EQ(tvk_FaceTracker_addFace(&tracker, &first, nullptr, nullptr, &face), TVK_OK);
  EXPECT_EQ(tvk_FaceTracker_addFace(&tracker, &first, nullptr, nullptr, &touching), TVK_OK);
  int32_t count;
  for (int32_t x = 44; x <= 100; x += 4) {
    const GuardedImage image = frame(x);
    EXPECT_EQ(tvk_FaceTracker_track(&tracker, &image, nullptr, nullptr), TVK_OK);
    tvk_FaceTracker_getFaceNum(&tracker, &count);
    tvk_FaceTracker_getFace(&tracker, 0, &face);
    EXPECT_EQ(std::pair(count, face.id), std::pair(1, 1));
    EXPECT_NEAR(face.x, x, 6);
    EXPECT_NEAR(face.y, 40, 3);
  }
  // The patch would span x from -94 to -66, so this frame is plain background.
  const GuardedImage gone = frame(-100);
  tvk_FaceTracker_track(&tracker, &gone, nullptr, nullptr);
  tvk_FaceTracker_getFaceNum(&tracker, &count);
  EXPECT_EQ(count, 0);
  tvk_destruct_FaceTracker(&tracker);
}

}  // namespace
}  // namespace tvk::test
