#include "panorama/controller/fixtures.h"

#include <algorithm>
#include <span>

#include "panorama/controller/background_work.h"
#include "panorama/controller/orientation.h"
#include "panorama/controller/outputs.h"
#include "panorama/controller/worker.h"
#include "panorama/projection/projector.h"

namespace tvk::test {
namespace {

TEST(Controller, StoresFramesAtTheKeySpacingOrAsTold) {
  TestHeap heap;
  Controller controller(heap);
  controller.keySpacing = 0.2;  // 64 pixels, about 0.21 radians
  ASSERT_EQ(controller.init(kWorkAtTrackingScale), TVK_OK);
  constexpr uint32_t kStored = kStatusCaptureDue | kStatusFrameStored;
  const struct {
    double yaw;
    int32_t use, id;
    uint32_t status;
  } frames[] = {{0, 0, 0, kStored},
                {0.08, 0, -1, 0},
                {0.16, 0, -1, 0},
                {0.24, 0, 1, kStored},
                {0.25, 1, 2, kStatusFrameStored},
                {0.33, -1, -1, 0},
                {0.41, -1, -1, 0},
                {0.49, -1, -1, 0},
                {0.57, -1, -1, 0},
                {0.65, -1, -1, 0},
                {0.73, 0, -1, kStatusTooFar},
                {0.63, 0, 3, kStored}};
  for (const auto& [yaw, use, id, status] : frames) {
    EXPECT_EQ(controller.turnTo(yaw, use), id) << yaw;
    EXPECT_EQ(controller.status, status) << yaw;
  }

  EXPECT_EQ(tvk_Panorama4_eraseImage(&controller, 2), TVK_UNSUPPORTED);
  tvk_Panorama4_eraseImage(&controller, 3);
  EXPECT_EQ(findMotionId(controller, 3), nullptr);
  controller.motionlessThreshold = 100;
  EXPECT_EQ(controller.turnTo(0.6), kNoImageId);
  EXPECT_EQ(controller.status, kStatusCaptureDue | kStatusTooFast);
  EXPECT_EQ(controller.turnTo(0.6, 1), 3);
}

// The host's store callbacks count when they name a user or a getter; a table with neither is no host at all.
TEST(Controller, TakesTheHostsStoreCallbacksWhenTheyNameAUserOrAGetter) {
  static int32_t gets, erases;
  const auto get = [](void*, tvk_Image**, int32_t) {
    ++gets;
    return TVK_BAD_DATA;
  };
  const auto erase = [](void*, int32_t) {
    ++erases;
    return TVK_OK;
  };
  int32_t host = 0;
  const struct {
    tvk_Panorama4ImageCallbacks callbacks;
    bool taken;
  } cases[] = {{{.user = &host, .erase = erase}, true},
               {{.get = get, .erase = erase}, true},
               {{.user = &host, .get = get, .erase = erase}, true},
               {{.erase = erase}, false}};
  for (const auto& [callbacks, taken] : cases) {
    TestHeap heap;
    Controller controller(heap);
    ASSERT_EQ(tvk_Panorama4_setCallback(&controller, &callbacks), TVK_OK);
    ASSERT_EQ(controller.init(kWorkAtTrackingScale), TVK_OK);
    gets = erases = 0;
    const int32_t id = controller.turnTo(0);
    ASSERT_EQ(id, 0);
    tvk_Panorama4_eraseImage(&controller, id);
    EXPECT_EQ(erases, taken ? 1 : 0) << callbacks.user << " " << callbacks.get;
    // A getter answers for any id, stored or not.
    tvk_Image* image = nullptr;
    const tvk_Result answer = tvk_Panorama4ImageListManager_get(&controller.frameStore, &image, 7);
    EXPECT_EQ(answer, taken && callbacks.get ? TVK_BAD_DATA : TVK_FAILURE);
    EXPECT_EQ(gets, taken && callbacks.get ? 1 : 0);
  }
}

// With speed fed to the engine it holds its key images while the frame's centre moves as fast as the motionless
// threshold or faster: the centre moves about f tan(step) pixels a frame, four frames summed in Q15 of the width.
TEST(Controller, HoldsTheEnginesKeyImagesWhileTheCameraIsNotSteady) {
  constexpr double kStep = 0.02;
  const Camera camera = Rig{}.camera;
  const double speed = 4 * camera.focalLength() * std::tan(kStep) / camera.width * kQ15One;
  const struct {
    uint16_t options;
    double threshold;
    bool held;
  } cases[] = {
      {kFeedSpeedToEngine, 0.8 * speed, true}, {kFeedSpeedToEngine, 1.2 * speed, false}, {0, 0.8 * speed, false}};
  for (const auto& [options, threshold, held] : cases) {
    TestHeap heap;
    Controller controller(heap);
    controller.keySpacing = 0.2;
    controller.motionlessThreshold = static_cast<int32_t>(threshold);
    ASSERT_EQ(controller.init(options | kWorkAtTrackingScale), TVK_OK);
    EXPECT_EQ(controller.engine.param.keyDistance == 0.2, options != 0);
    for (int32_t frame = 0; frame < 7; ++frame) controller.turnTo(kStep * frame, -1);
    EXPECT_EQ((controller.engine.param.options & kHoldKeyImages) != 0, held) << threshold << " " << options;
    // Steady again: released.
    for (int32_t frame = 0; frame < 5; ++frame) controller.turnTo(kStep * 6, -1);
    EXPECT_EQ(controller.engine.param.options & kHoldKeyImages, 0) << threshold << " " << options;
  }
}

// In shares of the frame's sides: a frame is kept when no stored frame lies within the key spacing of it but one lies
// within the spacing and two tenths more; beyond that it is too far.
TEST(Controller, KeepsAFrameBetweenTheKeySpacingAndTwoTenthsBeyondIt) {
  constexpr uint32_t kStored = kStatusCaptureDue | kStatusFrameStored;
  const struct {
    double share;
    int32_t id;
    uint32_t status;
  } cases[] = {{0.17, -1, 0}, {0.21, 1, kStored}, {0.375, 1, kStored}, {0.42, -1, kStatusTooFar}};
  for (const auto& [share, id, status] : cases) {
    TestHeap heap;
    Controller controller(heap);
    controller.keySpacing = 0.2;
    ASSERT_EQ(controller.init(kWorkAtTrackingScale), TVK_OK);
    ASSERT_EQ(controller.turnTo(0), 0);
    // Tracked on the way there, and kept by no one. The tracker places a turned frame up to 0.01 beyond its centre.
    const Camera& camera = controller.rig.camera;
    const double yaw = std::atan(share * camera.width / camera.focalLength());
    for (double passed = 0.04; passed < yaw; passed += 0.04) controller.turnTo(passed, -1);
    EXPECT_EQ(controller.turnTo(yaw), id) << share;
    EXPECT_EQ(controller.status, status) << share;
  }
}

// The key-image tracker cannot undo a frame, and says so; the frame goes all the same.
TEST(Controller, ErasesALoadedFrame) {
  using Case = std::pair<int32_t, tvk_Result>;
  for (const auto& [engineType, answer] : {Case{kSensorDrivenEngine, TVK_OK}, Case{kKeyImageEngine, TVK_BAD_STATE}}) {
    TestHeap heap;
    Controller controller(heap);
    std::vector<uint8_t> block = alignmentBlock(controller.rig.camera, {0, 0.3, 0.6});
    std::memcpy(block.data() + 3 * sizeof(int32_t), &engineType, sizeof engineType);
    ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar), TVK_OK);
    EXPECT_EQ(tvk_Panorama4_eraseImage(&controller, 2), answer) << engineType;
    EXPECT_EQ(findMotionId(controller, 2), nullptr);
    EXPECT_EQ(storedFrameCount(controller), 2);
  }
}

TEST(ControllerThread, StitchesRedrawsAndErasesOnItsOwnCanvas) {
  TestHeap heap;
  Controller controller(heap);
  controller.keySpacing = 0.2;
  controller.shrinkRatio = 2;
  ASSERT_EQ(controller.init(kOwnStitching | kWorkAtTrackingScale | kEraseRedundantFrames), TVK_OK);
  controller.sweep(0.6);
  // One frame is erased before it is stitched, the next before it is rendered.
  tvk_Panorama4_eraseImage(&controller, controller.turnTo(0.6, 1));
  const int32_t id = controller.turnTo(0.6, 1);
  controller.turnTo(0.6, -1);
  tvk_Panorama4_eraseImage(&controller, id);

  // A registration without a motion only asks for a solve.
  const tvk_Panorama4RegistrationResult nothing = {};
  for (int32_t generation = 1; generation <= 3; ++generation) {
    ASSERT_EQ(tvk_Panorama4Engine_acceptSGAddImageResult(&controller.engine, &nothing), TVK_OK);
    ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
    controller.turnTo(0.6, -1);
    EXPECT_EQ(controller.redrawGeneration, generation);
  }
  ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
  ASSERT_EQ(renderQueuedCells(controller, kAllRequests), TVK_OK);
  EXPECT_EQ(controller.lentImages.count, 0);
  tvk_Rect covered;
  tvk_Panorama4Image_getBoundingRect(&controller.canvas, &covered);
  EXPECT_NEAR(width(covered), (0.5 + 1.02) * controller.rig.camera.focalLength() / 2, 2 * controller.cellSize);
}

// A redraw follows each new solve once: frames that bring no newer solve post no job, one that does posts one.
TEST(ControllerThread, RedrawsOnlyAfterANewSolve) {
  TestHeap heap;
  Controller controller(heap);
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(kOwnStitching | kWorkAtTrackingScale | kEraseRedundantFrames), TVK_OK);
  controller.sweep(0.6);
  ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
  const tvk_Panorama4RegistrationResult nothing = {};  // asks only for a solve
  for (const bool solve : {false, true, false, false, true}) {
    SCOPED_TRACE(testing::Message() << "solve " << solve << ", generation " << controller.redrawGeneration);
    const int32_t generation = controller.engine.param.solveGeneration;
    if (solve) {
      ASSERT_EQ(tvk_Panorama4Engine_acceptSGAddImageResult(&controller.engine, &nothing), TVK_OK);
      ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
    }
    ASSERT_EQ(controller.engine.param.solveGeneration, generation + int32_t{solve});
    controller.turnTo(0.6, -1);
    EXPECT_EQ(controller.pendingJobs, int32_t{solve});
    ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
    EXPECT_EQ(controller.redrawGeneration, controller.engine.param.solveGeneration);
  }
}

// The worker may still stitch into the canvas and read the lent frames while any one job is pending.
TEST(ControllerThread, RendersItsCanvasOnlyWhenNoJobIsPending) {
  TestHeap heap;
  Controller controller(heap);
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(kOwnStitching | kWorkAtTrackingScale), TVK_OK);
  controller.sweep(0.6);
  ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
  const int32_t lent = controller.lentImages.count;
  ASSERT_GT(lent, 0);
  for (const int32_t pending : {2, 1}) {
    controller.pendingJobs = pending;
    ASSERT_EQ(renderQueuedCells(controller, kAllRequests), TVK_OK);
    EXPECT_EQ(controller.lentImages.count, lent) << pending;
    EXPECT_TRUE(controller.stitcher.pendingPartlyCovered || controller.stitcher.pendingFullyCovered) << pending;
  }
  controller.pendingJobs = 0;
  ASSERT_EQ(renderQueuedCells(controller, kAllRequests), TVK_OK);
  EXPECT_EQ(controller.lentImages.count, 0);
}

TEST(ControllerThread, StopsWithBothQueuesBusy) {
  TestHeap heap;
  Controller controller(heap);
  ASSERT_EQ(controller.init(0), TVK_OK);
  controller.turnTo(0);
  const tvk_Panorama4RegistrationResult nothing = {};
  for (int32_t i = 0; i < 150; ++i) tvk_Panorama4Engine_acceptSGAddImageResult(&controller.engine, &nothing);
  EXPECT_EQ(tvk_Panorama4_memClear(&controller), TVK_OK);
}

TEST(Controller, ScalesItsCanvasOnceHoweverOftenItIsInitialised) {
  TestHeap heap;
  Controller controller(heap);
  controller.shrinkRatio = 2;
  controller.canvas.maxWidth = 4000;
  for (int32_t run = 0; run < 2; ++run) {
    ASSERT_EQ(controller.init(kOwnStitching), TVK_OK);
    EXPECT_EQ(controller.canvas.maxWidth, 2000);
    EXPECT_EQ(controller.stitcher.shrinkRatio, 2);
    EXPECT_EQ(controller.turnTo(0), 0);
    controller.turnTo(0);
  }
}

TEST(Controller, KeepsItsListsTogetherWhenMemoryFails) {
  Rig rig = {.camera = {.width = 160, .height = 120}};
  const GuardedImage frame = rig.frame(0);
  forEachFailingAllocation([&](tvk_Environment* env) {
    Controller controller(env);
    controller.rig = rig;
    if (controller.constructed != TVK_OK || controller.init(kWorkAtTrackingScale) != TVK_OK) return;
    int32_t given = 0;
    for (int32_t i = 0; i < 2; ++i) {
      int32_t use = 1;
      const tvk_Result result = tvk_Panorama4_addImage(&controller, &frame, &use);
      EXPECT_TRUE(use == given || result == TVK_OUT_OF_MEMORY);
      given += use != kNoImageId;
    }
    for (const tvk_ArrayList& list : {controller.ids, controller.motionIds, controller.eraseFlags, controller.reported,
                                      controller.frameStore.ids, controller.stitchStore.images}) {
      EXPECT_EQ(list.count, given);
    }
  });
}

TEST(Orientation, MeasuresTheCentreAndTheCoverageOfTheFrames) {
  const double arc = 2 * std::tan(toRadians(42) / 2);
  const struct {
    std::vector<double> yaws;
    double centre, covered;
  } cases[] = {
      {{}, 0, 0}, {{0.2, 0.7, 1.2}, 0.7, 1 + arc}, {{2.9, -3.0}, 3.09, kTwoPi - 5.9 + arc}, {{-1, 1}, 0, 2 * arc}};
  for (const auto& [yaws, centre, covered] : cases) {
    TestHeap heap;
    Controller controller(heap);
    loadFrames(controller, yaws);
    int32_t coverage, fill;
    ASSERT_EQ(tvk_Panorama4_roundTheWorld(&controller, &coverage), TVK_OK);
    EXPECT_NEAR(coverage, covered / kTwoPi * kQ15One, 1);
    const tvk_Panorama4AngleWindow horizon = {-102943, -1000, 102943, 1000};
    ASSERT_EQ(tvk_Panorama4_getFillRatio(&controller, &fill, &horizon), TVK_OK);
    EXPECT_GE(fill, coverage);
    EXPECT_LE(fill, 1.5 * coverage);

    tvk_Mvec8Real base;
    controller.options = kCentreOnFrames | kLevelPitch | kLevelRoll;
    ASSERT_EQ(tvk_Panorama4_calcBaseMvec(&controller, &base), TVK_OK);
    EXPECT_NEAR(cameraOf(controller).anglesOf(base).yaw, -centre, toRadians(2.5));
  }
}

// On the maps that are not cylinders nor a fisheye, the frames are centred by the middle of the ranges of their yaws
// and pitches, not by their means: here the two differ by 0.1 and 0.05 radians.
TEST(Orientation, CentresFlatMapsOnTheMiddleOfTheRangesOfTheFramesAngles) {
  const std::vector<Angles> frames = {{0.2, 0.1, 0}, {0.4, -0.3, 0}, {1.2, 0.05, 0}};
  Angles low = {kPi, kPi, 0}, high = {-kPi, -kPi, 0};
  for (const Angles& angles : frames) {
    low = {std::min(low.yaw, angles.yaw), std::min(low.pitch, angles.pitch), 0};
    high = {std::max(high.yaw, angles.yaw), std::max(high.pitch, angles.pitch), 0};
  }
  const Angles middle = {(low.yaw + high.yaw) / 2, (low.pitch + high.pitch) / 2, 0};
  for (const int32_t projection : {kProjectionPerspective, kProjectionEquirectangular, kProjectionConical}) {
    SCOPED_TRACE(projection);
    TestHeap heap;
    Controller controller(heap);
    const std::vector<uint8_t> block = alignmentBlock(controller.rig.camera, frames);
    ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar), TVK_OK);
    controller.projectionType = projection;
    controller.options = kCentreOnFrames;
    tvk_Mvec8Real base;
    ASSERT_EQ(tvk_Panorama4_calcBaseMvec(&controller, &base), TVK_OK);
    const FrameCamera camera = cameraOf(controller);
    const Angles centred = camera.anglesOf(product(camera.motionOf(middle), base));
    EXPECT_NEAR(centred.yaw, 0, 0.01);
    EXPECT_NEAR(centred.pitch, 0, 0.01);
    EXPECT_NEAR(centred.roll, 0, 0.01);
  }
}

// Frames turned to 0.2, 0.7 and 1.2, all pitched and rolled alike: the base rotation turns the middle one to the
// front, and takes out the pitch and the roll only when asked to.
TEST(Orientation, LevelsThePitchAndTheRollOfTheFramesEachOnlyWhenAsked) {
  constexpr double kPitch = 0.15, kRoll = 0.1;
  const struct {
    uint16_t options;
    double pitch, roll;
  } cases[] = {{kCentreOnFrames, kPitch, kRoll},
               {kCentreOnFrames | kLevelPitch, 0, kRoll},
               {kCentreOnFrames | kLevelRoll, kPitch, 0},
               {kCentreOnFrames | kLevelPitch | kLevelRoll, 0, 0}};
  for (const auto& [options, pitch, roll] : cases) {
    TestHeap heap;
    Controller controller(heap);
    const Camera& camera = controller.rig.camera;
    const std::vector<uint8_t> block = alignmentBlock(camera, {0.2, 0.7, 1.2}, kPitch, kRoll);
    ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar), TVK_OK);
    controller.options = options;
    tvk_Mvec8Real base;
    ASSERT_EQ(tvk_Panorama4_calcBaseMvec(&controller, &base), TVK_OK);
    const FrameCamera frames = cameraOf(controller);
    const Angles middle = frames.anglesOf(product(frames.motionOf(Angles{0.7, kPitch, kRoll}), base));
    EXPECT_NEAR(middle.yaw, 0, toRadians(2.5)) << options;
    EXPECT_NEAR(middle.pitch, pitch, 0.01) << options;
    EXPECT_NEAR(middle.roll, roll, 0.01) << options;
  }
}

// A guided capture ends when its last target is captured, and only then; a capture without a guide never ends by
// itself. The engine captures the target straight ahead at the first frame; the others are marked as the guide would.
TEST(Controller, EndsAGuidedCaptureWithItsLastTarget) {
  for (const int32_t mode : {kGuideSphereOff, kGuideSphereDense, kGuideSphereSparse}) {
    SCOPED_TRACE(mode);
    TestHeap heap;
    Controller controller(heap);
    controller.guideSphereMode = mode;
    ASSERT_EQ(controller.init(0), TVK_OK);
    controller.turnTo(0);
    tvk_Panorama4EngineParam& param = controller.engine.param;
    const std::span statuses(param.guideStatuses, param.guideTargetCount);
    int32_t finished = -1;
    if (mode == kGuideSphereOff) {
      EXPECT_EQ(tvk_Panorama4_isEnd(&controller, &finished), TVK_OK);
      EXPECT_EQ(finished, 0);
      continue;
    }
    ASSERT_GT(statuses.size(), 1U);
    ASSERT_EQ(std::ranges::count(statuses, kTargetCaptured), 1);
    for (int32_t& status : statuses) {
      EXPECT_EQ(tvk_Panorama4_isEnd(&controller, &finished), TVK_OK);
      EXPECT_EQ(finished, 0) << std::ranges::count(statuses, kTargetCaptured);
      if (status != kTargetCaptured) status = kTargetCaptured;
    }
    EXPECT_EQ(tvk_Panorama4_isEnd(&controller, &finished), TVK_OK);
    EXPECT_EQ(finished, 1);
  }
}

// The calls that take a buffer or an image refuse a null one, and leave the frames and their alignment as they were.
TEST(Controller, RefusesNullArgumentsAndKeepsItsFrames) {
  TestHeap heap;
  Controller controller(heap);
  loadFrames(controller, {0, 0.5, 1});
  controller.options |= kOwnStitching;
  const std::vector<uint8_t> sound = controller.alignmentData();
  GuardedImage frame = controller.rig.frame(0, controller.format);
  tvk_Image preview = {};
  int32_t use = kNoImageId;
  const struct {
    const char* call;
    std::function<tvk_Result()> run;
  } cases[] = {
      {"getAlignmentData", [&] { return tvk_Panorama4_getAlignmentData(&controller, nullptr); }},
      {"loadAlignmentData", [&] { return tvk_Panorama4_loadAlignmentData(&controller, nullptr, kYuv420Semiplanar); }},
      {"addImage, image", [&] { return tvk_Panorama4_addImage(&controller, nullptr, &use); }},
      {"addImage, use", [&] { return tvk_Panorama4_addImage(&controller, &frame, nullptr); }},
      {"getPreviewImage, preview", [&] { return tvk_Panorama4_getPreviewImage(&controller, nullptr, &frame); }},
      {"getPreviewImage, frame", [&] { return tvk_Panorama4_getPreviewImage(&controller, &preview, nullptr); }},
  };
  for (const auto& [call, run] : cases) {
    EXPECT_EQ(run(), TVK_BAD_ARGUMENT) << call;
    EXPECT_EQ(storedFrameCount(controller), 3) << call;
    EXPECT_EQ(controller.alignmentData(), sound) << call;
  }
}

TEST(AlignmentData, IsRefusedWhenDamaged) {
  TestHeap heap;
  Controller controller(heap);
  loadFrames(controller, {0, 0.5, 1});
  const std::vector<uint8_t> sound = controller.alignmentData();
  // The count, width, height, type, angle of view, an id and a motion.
  for (const size_t word : {0, 4, 8, 12, 20, 28, 40}) {
    std::vector<uint8_t> block = sound;
    std::fill_n(&block[word], 4, 0xFF);
    EXPECT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar), TVK_BAD_DATA) << word;
    EXPECT_EQ(controller.alignmentData(), sound);
  }
  // A controller that cannot be initialised for the format says so, and takes no frames.
  EXPECT_NE(tvk_Panorama4_loadAlignmentData(&controller, sound.data(), kBayer8Rggb), TVK_OK);
  EXPECT_EQ(storedFrameCount(controller), 0);
}

}  // namespace
}  // namespace tvk::test
