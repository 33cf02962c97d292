#include "panorama/engine/key_image_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/memory/scoped.h"
#include "panorama/engine/bounds.h"
#include "panorama/engine/key_images.h"
#include "panorama/engine/worker_task.h"
#include "panorama/projection/frame_camera.h"
#include "support/rig.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

struct Engine : Scoped<tvk_Panorama4Engine, tvk_construct_Panorama4Engine, tvk_destruct_Panorama4Engine> {
  Rig rig;

  using Scoped::Scoped;
  tvk_Result init() {
    return tvk_Panorama4Engine_init(this, rig.camera.width, rig.camera.height, rig.camera.angleOfView, kKeyImageEngine);
  }
  tvk_Result track(const GuardedImage& image) { return tvk_Panorama4Engine_detectMotion(this, &image); }
  tvk_Result turnTo(double yaw) { return track(rig.frame(yaw)); }
  void deliverSensor(int32_t slot) {
    tvk_Panorama4Engine_setSensorRotationMatrix(this, rig.sensorReading().data(), slot);
  }

  const tvk_Panorama4EngineV1& tracker() const { return *static_cast<tvk_Panorama4EngineV1*>(variant); }
  int32_t keyCount() const { return tracker().keyMotions.count; }
  double shift() {
    tvk_Mvec8Real motion;
    tvk_Panorama4Engine_outputMvec(this, &motion);
    return motion.m[2] / motion.m[8];
  }
  double chainedYawError() {
    tvk_Panorama4MotionId id;
    EXPECT_EQ(tvk_Panorama4Engine_getCurMotionId(this, &id), TVK_OK);
    const double yaw = cameraOf(param).anglesOf(product(id.chained, *keyRecord(*this, id.reference))).yaw;
    return std::remainder(yaw - rig.camera.yaw, kTwoPi);
  }
};

TEST(Engine, RefusesWhatItsVariantCannotDo) {
  TestHeap heap;
  Engine engine(heap);
  EXPECT_EQ(engine.turnTo(0), TVK_BAD_STATE);
  ASSERT_EQ(engine.init(), TVK_OK);
  ASSERT_EQ(engine.turnTo(0), TVK_OK);

  tvk_Mvec8Real motion;
  tvk_Panorama4MotionId id;
  EXPECT_EQ(tvk_Panorama4Engine_eraseImage(&engine, 0), TVK_BAD_STATE);
  EXPECT_EQ(tvk_Panorama4Engine_setSensorRotationMatrix(&engine, kNoRotation.data(), 5), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_Panorama4Engine_outputSensorMvec(&engine, &motion, 0, kSinceFirstFrame), TVK_UNSUPPORTED);
  EXPECT_EQ(
      tvk_Panorama4Engine_perturbAddImage(&engine, &engine.tracker().previewTracker.coarseImage, &kIdentityMotion, 9),
      TVK_BAD_ARGUMENT);
  EXPECT_EQ(keyRecord(engine, 1), nullptr);

  ASSERT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_OK);
  ASSERT_EQ(tvk_Panorama4Engine_end(&engine), TVK_OK);
  EXPECT_EQ(engine.turnTo(0), TVK_BAD_STATE);
  EXPECT_EQ(tvk_Panorama4Engine_getMotion(&engine, &motion, &id), TVK_OK);
  id.reference = 1;
  EXPECT_EQ(tvk_Panorama4Engine_getMotion(&engine, &motion, &id), TVK_FAILURE);

  EXPECT_EQ(tvk_Panorama4Engine_init(&engine, 320, 240, 70, 3), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_Panorama4Engine_getMotion(&engine, &motion, &id), TVK_BAD_STATE);
}

TEST(Engine, TakesEveryIndexWithinItsBoundsAndRefusesOneBeyondEitherEnd) {
  TestHeap heap;
  Engine engine(heap);
  ASSERT_EQ(engine.init(), TVK_OK);
  for (double yaw = 0; yaw < 0.45; yaw += 0.05) ASSERT_EQ(engine.turnTo(yaw), TVK_OK);
  const int32_t keys = engine.keyCount();
  ASSERT_GE(keys, 2);
  auto& tracker = *static_cast<tvk_Panorama4EngineV1*>(engine.variant);
  tvk_Panorama4MotionId id;
  ASSERT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_OK);
  const Rotation reading = engine.rig.sensorReading();
  tvk_Mvec8Real motion;
  // With what the registration tracker last found, which a refused image must not reach.
  const auto solverState = [&tracker] {
    tvk_Mvec8Real registered;
    tvk_BlockTracker_outputMvecReal(&tracker.registrationTracker, &registered);
    std::vector<double> state = {double(tracker.pairs.count), double(tracker.keySolver.imageNum),
                                 double(tracker.keyMotions.count)};
    for (const double entry : registered.m) state.push_back(std::isnan(entry) ? -1e300 : entry);  // none yet
    return state;
  };

  constexpr int32_t kFurther = 2;  // images of a re-registration
  const GuardedImage further = engine.rig.frame(0.1);
  const tvk_Mvec8Real furtherMotion = FrameCamera{320, 240, engine.rig.camera.angleOfView}.motionOf(Angles{0.1, 0, 0});
  expectBounds(sensorBounds(engine, reading, motion));
  expectBounds({
      {"key of getMotion", 0, keys - 1, TVK_FAILURE,
       [&](int32_t key) {
         motion = translationMotion(7, 7);
         tvk_Panorama4MotionId other = id;
         other.reference = key;
         const tvk_Result result = tvk_Panorama4Engine_getMotion(&engine, &motion, &other);
         if (result != TVK_OK) {
           EXPECT_EQ(motionState(motion), std::vector<double>({1, 0, 0, 0, 1, 0, 0, 0, 1})) << key;
           EXPECT_EQ(std::vector(motion.angles, motion.angles + 3), std::vector<double>(3)) << key;
         }
         return result;
       },
       [] { return std::vector<double>(); }},
      {"second key of a pair", 1, keys - 1, TVK_BAD_ARGUMENT,
       [&](int32_t key) {
         return addPairConstraint(tracker, {0, key, kIdentityMotion});
       },
       solverState},
      {"first key of a pair", 0, keys - 2, TVK_BAD_ARGUMENT,
       [&](int32_t key) {
         return addPairConstraint(tracker, {key, keys - 1, kIdentityMotion});
       },
       solverState},
  });
  ASSERT_EQ(tvk_Panorama4Engine_perturbStart(&engine, 320, 240, engine.rig.camera.angleOfView, kFurther), TVK_OK);
  expectBounds({
      {"image of perturbAddImage", 0, kFurther - 1, TVK_BAD_ARGUMENT,
       [&](int32_t image) { return tvk_Panorama4Engine_perturbAddImage(&engine, &further, &furtherMotion, image); },
       solverState},
      {"image of a pair after perturbStart", 1, keys + kFurther - 1, TVK_BAD_ARGUMENT,
       [&](int32_t image) {
         return addPairConstraint(tracker, {0, image, kIdentityMotion});
       },
       solverState},
  });
  // A count of further images from none up to what the solver's image count can hold, which no heap can.
  for (const auto& [count, answer] : {std::pair{-1, TVK_BAD_ARGUMENT},
                                      {0, TVK_OK},
                                      {INT32_MAX - keys, TVK_OUT_OF_MEMORY},
                                      {INT32_MAX - keys + 1, TVK_BAD_ARGUMENT}}) {
    const std::vector<double> before = solverState();
    EXPECT_EQ(tvk_Panorama4Engine_perturbStart(&engine, 320, 240, engine.rig.camera.angleOfView, count), answer)
        << count;
    if (answer != TVK_OK) {
      EXPECT_EQ(solverState(), before) << count;
    }
  }
  EXPECT_EQ(tracker.keySolver.imageNum, keys);
}

// Follows the camera to each yaw in turn. A frame placed by its image, against the key image it was tracked against,
// must be shifted by the mean of the true displacements, from that key image's camera into the frame's, of the blocks
// that the fit kept; the worst difference of all such frames, in pixels, goes into `worstShiftError`.
void followTurn(Engine& engine, std::vector<double>& keyYaws, const std::vector<double>& yaws, double& worstShiftError,
                int32_t& framesChecked) {
  for (const double yaw : yaws) {
    const int32_t keysBefore = engine.keyCount();
    ASSERT_EQ(engine.turnTo(yaw), TVK_OK) << yaw;
    if (engine.keyCount() > keysBefore) keyYaws.push_back(yaw);
    const tvk_Panorama4EngineV1& tracker = engine.tracker();
    // Skips the frames that changed the reference, or took a key, after their tracking.
    const tvk_Mvec8Real& f = tracker.fromReference;
    const bool translation = f.m[0] == 1 && f.m[1] == 0 && f.m[3] == 0 && f.m[4] == 1 && f.m[6] == 0 && f.m[7] == 0;
    if (keysBefore == 0 || engine.keyCount() != keysBefore || engine.param.status != 0 || !translation) continue;

    Camera key = engine.rig.camera;
    key.yaw = keyYaws[tracker.reference];
    const tvk_BlockTracker& blocks = tracker.previewTracker;
    const tvk_BlockTrackerFPList& list = blocks.levelLists[0];
    const double ratio = blocks.shrinkRatio;
    double sumX = 0, sumY = 0;
    int32_t inliers = 0;
    for (int32_t block = 0; block < list.count; ++block) {
      if (!list.inlier[block]) continue;
      const double x = (list.baseX[block] + 0.5) * ratio - 0.5, y = (list.baseY[block] + 0.5) * ratio - 0.5;
      const tvk_PointReal seen = key.mapTo(engine.rig.camera, x, y);
      sumX += seen.x - x;
      sumY += seen.y - y;
      ++inliers;
    }
    ASSERT_GT(inliers, 0);
    const double error = std::hypot(f.m[2] - sumX / inliers, f.m[5] - sumY / inliers);
    worstShiftError = std::max(worstShiftError, error);
    ++framesChecked;
  }
}

// `shiftTolerance` in pixels: blocks track a photograph less precisely than the painted scene.
void expectPanOutAndBack(Engine& engine, double angle, int32_t steps, double shiftTolerance) {
  ASSERT_EQ(engine.init(), TVK_OK);
  std::vector<double> keyYaws, out;
  for (int32_t step = 0; step <= steps; ++step) out.push_back(angle * step / steps);
  double worstShiftError = 0;
  int32_t framesChecked = 0;
  followTurn(engine, keyYaws, out, worstShiftError, framesChecked);
  const int32_t keys = engine.keyCount();
  const double overRead = engine.shift() / (engine.rig.camera.focalLength() * angle);
  std::printf("%d keys, chained rotation off by %.4f, shift %.3f of focal length times angle\n", keys,
              engine.chainedYawError(), overRead);
  EXPECT_NEAR(keys, 1 + angle / 0.2, 1.5);
  EXPECT_NEAR(engine.chainedYawError(), 0, 0.01);
  EXPECT_NEAR(overRead, 1.07, 0.03);

  for (int32_t step = steps - 1; step >= 0; --step) {
    followTurn(engine, keyYaws, {angle * step / steps}, worstShiftError, framesChecked);
    ASSERT_EQ(engine.param.status, 0u) << step;
  }
  std::printf("%d frames shifted within %.3f pixels of their inliers' true mean displacement\n", framesChecked,
              worstShiftError);
  EXPECT_GT(framesChecked, steps);
  EXPECT_LT(worstShiftError, shiftTolerance);
  EXPECT_EQ(engine.keyCount(), keys);
  EXPECT_EQ(engine.tracker().reference, 0);
  EXPECT_NEAR(engine.shift(), 0, 0.5);
}

TEST(KeyImageTracker, FollowsALongPanOutAndBack) {
  TestHeap heap;
  Engine engine(heap);
  engine.rig.noise = 2;
  expectPanOutAndBack(engine, 5.25, 105, 0.15);
}

TEST(KeyImageTracker, FollowsAPanThroughAPhotographedScene) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  const Picture scene = loadScene(kSceneNames[0]);
  TestHeap heap;
  Engine engine(heap);
  engine.rig = {.camera = {}, .scene = &scene, .noise = 2};
  expectPanOutAndBack(engine, 1, 20, 0.25);
}

// Coming back, a frame is tracked against an earlier key image once the frame before it lies nearer to that key, by
// the squared distance between the optical axes, than 0.81 of its distance to the current one.
TEST(KeyImageTracker, SwitchesBackToAKeyWhenItIsNearerByTheSwitchRatio) {
  TestHeap heap;
  Engine engine(heap);
  ASSERT_EQ(engine.init(), TVK_OK);
  for (int32_t step = 0; step <= 50; ++step) ASSERT_EQ(engine.turnTo(0.01 * step), TVK_OK);
  const int32_t keys = engine.keyCount();
  ASSERT_GE(keys, 3);
  const auto axisDistance = [&](const tvk_Mvec8Real& from, int32_t key) {
    const tvk_Mvec8Real& keyMotion = elementAt<tvk_Mvec8Real>(engine.tracker().keyMotions, key);
    return 2 - 2 * cameraOf(engine.param).rotationOf(product(from, inverse(keyMotion)))[8];
  };
  int32_t switches = 0;
  // Back in fine steps, so that the ratio changes little from frame to frame.
  for (int32_t step = 249; step >= 0; --step) {
    const int32_t reference = engine.tracker().reference;
    tvk_Mvec8Real previous;
    tvk_Panorama4Engine_outputMvec(&engine, &previous);
    ASSERT_EQ(engine.turnTo(0.002 * step), TVK_OK);
    ASSERT_EQ(engine.keyCount(), keys);
    if (reference == 0) continue;
    const double ratio = axisDistance(previous, reference - 1) / axisDistance(previous, reference);
    if (std::abs(ratio - 0.81) < 1e-3) continue;  // too near to call
    EXPECT_EQ(engine.tracker().reference, ratio < 0.81 ? reference - 1 : reference) << step << " " << ratio;
    switches += engine.tracker().reference != reference;
  }
  EXPECT_EQ(switches, keys - 1);
}

// The velocity is how far the frame's centre moved over the last four frames, in Q15 of the longer side.
TEST(KeyImageTracker, MeasuresItsVelocityInTheLongerSideOfTheFrame) {
  constexpr double kStep = 0.02;
  for (const auto& [width, height] : {std::pair{320, 240}, {240, 320}}) {
    SCOPED_TRACE(width);
    TestHeap heap;
    Engine engine(heap);
    engine.rig.camera.width = width;
    engine.rig.camera.height = height;
    ASSERT_EQ(engine.init(), TVK_OK);
    for (int32_t frame = 0; frame < 8; ++frame) ASSERT_EQ(engine.turnTo(kStep * frame), TVK_OK);
    Camera before = engine.rig.camera;
    before.yaw -= kStep;
    const tvk_PointReal centre = before.mapTo(engine.rig.camera, width / 2.0, height / 2.0);
    const double perFrame = std::abs(centre.x - width / 2.0) + std::abs(centre.y - height / 2.0);
    int32_t velocity = -1;
    ASSERT_EQ(tvk_Panorama4Engine_getVelocity(&engine, &velocity), TVK_OK);
    // Frames are placed by the mean displacement of their blocks, which runs a few percent ahead of the centre's.
    EXPECT_NEAR(velocity, 4 * perFrame * kQ15One / std::max(width, height), 0.1 * velocity);
  }
}

TEST(KeyImageTracker, BridgesBlackFramesWithASensorIfThereIsOne) {
  constexpr int32_t kNever = 99;
  for (const int32_t firstReading : {0, 1, kNever}) {
    SCOPED_TRACE(firstReading);
    TestHeap heap;
    Engine engine(heap);
    ASSERT_EQ(engine.init(), TVK_OK);
    engine.param.minTrackingScore = 0;
    for (int32_t frame = 0; frame < 6; ++frame) {
      const bool black = frame == 2 || frame == 3;
      const GuardedImage image = engine.rig.frame(0.02 * frame);
      if (frame >= firstReading) engine.deliverSensor(0);
      if (black) engine.param.minTrackingScore = 3000;
      ASSERT_EQ(black ? engine.track(engine.rig.blackFrame()) : engine.track(image), TVK_OK);
      engine.param.minTrackingScore = 0;

      const bool lost = black && firstReading == kNever;
      const uint32_t failure = kStatusTrackingFailed | (lost ? kStatusFrameSkipped : kStatusPlacedBySensor);
      // The first frame with light has its coarse search run against a black one, and may still need the sensor.
      if (frame != 4) {
        EXPECT_EQ(engine.param.status, black ? failure : 0) << frame;
      }
      EXPECT_NEAR(engine.shift(), engine.rig.camera.focalLength() * 0.02 * (lost ? 1 : frame), 2.5) << frame;
    }
    for (int32_t frame = 0; frame < 3; ++frame) engine.track(engine.rig.blackFrame());
    EXPECT_TRUE(std::isfinite(engine.shift()));
  }
}

// A frame so small that its pyramid has a single level is still tracked, and placed by the sensor where the blocks
// find too little.
TEST(KeyImageTracker, TracksFramesWhosePyramidHasOneLevel) {
  TestHeap heap;
  Engine engine(heap);
  engine.rig.camera = {.width = 48, .height = 36};
  ASSERT_EQ(engine.init(), TVK_OK);
  ASSERT_EQ(engine.tracker().previewTracker.levelCount, 1);
  for (int32_t frame = 0; frame < 4; ++frame) {
    const double yaw = 0.02 * frame;
    const GuardedImage image = engine.rig.frame(yaw);
    engine.deliverSensor(0);
    ASSERT_EQ(engine.track(image), TVK_OK) << frame;
    EXPECT_NEAR(engine.shift(), engine.rig.camera.focalLength() * std::tan(yaw), 0.5) << frame;
  }
}

TEST(KeyImageTracker, TakesItsFirstKeyWhenNoLongerHeld) {
  TestHeap heap;
  Engine engine(heap);
  ASSERT_EQ(engine.init(), TVK_OK);
  setOption(engine.param, kHoldKeyImages, true);
  EXPECT_EQ(engine.turnTo(0), TVK_OK);
  EXPECT_EQ(engine.keyCount(), 0);
  setOption(engine.param, kHoldKeyImages, false);
  EXPECT_EQ(engine.turnTo(0.5) | engine.turnTo(0.55), TVK_OK);
  EXPECT_EQ(engine.keyCount(), 1);
  EXPECT_NEAR(engine.shift(), engine.rig.camera.focalLength() * 0.05, 2);
}

// An init that runs out of memory leaves an engine that takes no frame, no registration and no perturbation, however
// far it got: also with its preview tracker set up and its key solver not.
TEST(KeyImageTracker, RefusesEveryFrameAfterAnInitThatFailed) {
  Rig rig = {.camera = {.width = 160, .height = 120}};
  const GuardedImage frame = rig.frame(0);
  int32_t halfSetUp = 0;
  forEachFailingAllocation([&](tvk_Environment* env) {
    Engine engine(env);
    engine.rig = rig;
    if (engine.init() == TVK_OK || !engine.variant) return;
    const tvk_Panorama4EngineV1& tracker = engine.tracker();
    halfSetUp += tracker.previewTracker.levelCount > 0 && !tracker.keySolver.variant;
    const tvk_Panorama4RegistrationResult nothing = {};
    EXPECT_EQ(engine.track(frame), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Engine_acceptSGAddImageResult(&engine, &nothing), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Engine_perturbAddImage(&engine, &frame, &kIdentityMotion, 0), TVK_BAD_STATE);
  });
  EXPECT_GT(halfSetUp, 0);
}

TEST(KeyImageTracker, KeepsItsKeysTogetherWhenMemoryFails) {
  Rig rig = {.camera = {.width = 160, .height = 120}};
  const GuardedImage frames[] = {rig.frame(0), rig.frame(0.11), rig.frame(0.22), rig.frame(0.05)};
  forEachFailingAllocation([&](tvk_Environment* env) {
    Engine engine(env);
    engine.rig = rig;
    tvk_Result result = engine.init();
    for (const GuardedImage& frame : frames) result |= engine.track(frame);
    if (!allocationFailed()) {
      EXPECT_EQ(result, TVK_OK);
      EXPECT_EQ(engine.keyCount(), 2);
    }
    if (!engine.variant) return;
    EXPECT_EQ(engine.tracker().keyFeatures.count, engine.keyCount());
    EXPECT_EQ(engine.tracker().keyRecords.count, engine.keyCount());
    EXPECT_TRUE(std::isfinite(engine.shift()));
  });
}

TEST(GuideSphere, FitsTheWayTheDeviceIsHeldAndCapturesAtTheNextTarget) {
  const struct {
    int32_t mode;
    double roll, pitch;
    int32_t targets, onHorizon;
  } cases[] = {{kGuideSphereDense, 0, 0, 68, 12},
               {kGuideSphereSparse, kPi, 0, 45, 11},
               {kGuideSphereSparse, kHalfPi, 0, 48, 14},
               {kGuideSphereDense, 0, 0.04, 68, 12}};
  for (const auto& [mode, roll, pitch, targets, onHorizon] : cases) {
    SCOPED_TRACE(testing::Message() << "roll " << roll << " pitch " << pitch);
    TestHeap heap;
    Engine engine(heap);
    engine.param.guideSphereMode = mode;
    engine.rig.camera.roll = roll;
    engine.rig.camera.pitch = pitch;
    ASSERT_EQ(engine.init(), TVK_OK);
    engine.deliverSensor(1);
    ASSERT_EQ(engine.turnTo(0), TVK_OK);
    EXPECT_EQ(engine.param.guideTargetCount, targets);

    while (engine.param.frameResult != kFrameCaptured && engine.rig.camera.yaw < 1) {
      ASSERT_EQ(engine.turnTo(engine.rig.camera.yaw + 0.03), TVK_OK);
    }
    EXPECT_NEAR(engine.rig.camera.yaw, kTwoPi / onHorizon, 0.08);
    engine.param.minTrackingScore = 3000;
    engine.track(engine.rig.blackFrame());
    EXPECT_EQ(engine.param.frameResult, kFrameNotToKeep);
  }
}

// A guided capture stores the turn that the images measured since the first frame in slot 2, the guide's own, and
// leaves the host's slots alone; unless the device turns faster than the motionless limit, which holds it back. Here
// the device turns 0.03 radians a frame, a velocity known from the frame's centre.
TEST(GuideSphere, StoresTheTurnOfACaptureInItsSlotWhileTheDeviceIsSlowEnough) {
  constexpr double kStep = 0.03;
  Camera before = Rig().camera, after = before;
  after.yaw = kStep;
  const double shift = before.mapTo(after, 160, 120).x - 160;
  // The velocity adds up four such moves of the centre, each in Q15 of the longer side: mapped in Q15, rounded (not
  // near a half, so safely), and divided.
  const int64_t moved = std::llround(shift * kQ15One);
  ASSERT_GT(std::abs(std::abs(shift * kQ15One - moved) - 0.5), 0.01);
  const int32_t velocity = 4 * static_cast<int32_t>(moved / 320);
  for (const auto& [limit, captured] : {std::pair{velocity + 1, true}, {velocity, true}, {velocity - 1, false}}) {
    SCOPED_TRACE(limit);
    TestHeap heap;
    Engine engine(heap);
    engine.param.guideSphereMode = kGuideSphereDense;
    ASSERT_EQ(engine.init(), TVK_OK);
    setOption(engine.param, kSensorVelocity, true);
    engine.param.motionlessLimit = limit;
    for (double yaw = 0;; yaw += kStep) {
      engine.rig.camera.yaw = yaw;
      engine.deliverSensor(1);
      ASSERT_EQ(engine.turnTo(yaw), TVK_OK);
      if (engine.param.frameResult == kFrameCaptured || (engine.param.status & kStatusCaptureDue) || yaw > 1) break;
    }
    EXPECT_EQ(engine.param.frameResult == kFrameCaptured, captured);
    EXPECT_EQ((engine.param.status & kStatusCaptureDue) != 0, !captured);
    // On the ring of twelve, the next target is 30 degrees on.
    EXPECT_NEAR(engine.rig.camera.yaw, kTwoPi / 12, 0.08);

    const tvk_Panorama4EngineParam& param = engine.param;
    for (int32_t slot = 0; slot < kSensorSlotCount; ++slot)
      EXPECT_EQ(param.sensorValid[slot], slot == 1 || (slot == 2 && captured)) << slot;
    EXPECT_EQ(param.sensorRotations[1], engine.rig.sensorReading());
    if (!captured) continue;
    // A frame is placed by a translation, so the slot holds no rotation; but its third column, the one that distances
    // read, is the frame's optical axis in the first frame's coordinates: the third row of the camera's rotation.
    const auto rotation = engine.rig.camera.rotation();
    double axisDistance = 0;
    for (int32_t row = 0; row < 3; ++row)
      axisDistance += square(param.sensorRotations[2][3 * row + 2] - rotation[6 + row]);
    EXPECT_LT(axisDistance, 1e-4);
  }
}

}  // namespace
}  // namespace tvk::test
