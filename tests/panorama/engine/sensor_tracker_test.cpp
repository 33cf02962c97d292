#include "panorama/engine/sensor_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/memory/scoped.h"
#include "panorama/engine/bounds.h"
#include "panorama/engine/worker_task.h"
#include "support/rig.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// The squared distance between the optical axes of two views a yaw apart.
double axisDistance(double yaw) { return 4 * std::pow(std::sin(yaw / 2), 2); }

struct Engine : Scoped<tvk_Panorama4Engine, tvk_construct_Panorama4Engine, tvk_destruct_Panorama4Engine> {
  Rig rig;
  std::vector<int32_t> sensorSlots = {0, 1};
  double speedLimit = 32768, motionlessLimit = 32768;  // the controller's defaults

  using Scoped::Scoped;
  tvk_Result init() {
    param.speedLimit = speedLimit;
    param.motionlessLimit = motionlessLimit;
    return tvk_Panorama4Engine_init(this, rig.camera.width, rig.camera.height, rig.camera.angleOfView,
                                    kSensorDrivenEngine);
  }
  // The sensors read the camera as it stands for this frame.
  tvk_Result turnTo(double yaw, bool requested = false) {
    const GuardedImage image = rig.frame(yaw);
    for (const int32_t slot : sensorSlots) {
      tvk_Panorama4Engine_setSensorRotationMatrix(this, rig.sensorReading().data(), slot);
    }
    param.captureRequest = requested;
    return tvk_Panorama4Engine_detectMotion(this, &image);
  }

  const tvk_Panorama4EngineV2& tracker() const { return *static_cast<tvk_Panorama4EngineV2*>(variant); }
  int32_t keyCount() const { return tracker().keyMotions.count; }
  bool captured() const { return param.frameResult == kFrameCaptured; }
  Angles angles() {
    tvk_Mvec8Real motion;
    EXPECT_EQ(tvk_Panorama4Engine_outputMvec(this, &motion), TVK_OK);
    return cameraOf(param).anglesOf(motion);
  }
  std::vector<int32_t> statuses() const {
    std::vector<int32_t> statuses(param.guideStatuses, param.guideStatuses + param.guideTargetCount);
    for (int32_t& status : statuses) status = status == kTargetAligned ? kTargetSeen : status;  // set every frame
    return statuses;
  }
};

TEST(SensorTracker, StartsFromItsDefaultsAndRefusesWhatItCannotAnswer) {
  TestHeap heap;
  Engine engine(heap);
  ASSERT_EQ(engine.init(), TVK_OK);
  const tvk_Panorama4EngineParam& param = engine.param;
  EXPECT_EQ(param.keyDistance, 0.09);
  EXPECT_EQ(param.minTrackingScore, 1310);
  EXPECT_EQ(param.lostDistance, 0.9);
  EXPECT_EQ(param.frameResult, kFrameTracked);
  EXPECT_EQ(param.options & (kReservedEngineOption | kSensorAssist | kSensorVelocity), kSensorAssist | kSensorVelocity);
  EXPECT_EQ(param.assistSlot, 0);
  EXPECT_EQ(param.velocitySlot, 1);
  EXPECT_EQ(std::vector(param.initialMotion.m, param.initialMotion.m + 9),
            std::vector(kIdentityMotion.m, kIdentityMotion.m + 9));

  int32_t velocity = -1;
  tvk_Mvec8Real motion;
  tvk_Panorama4MotionId id = {.reference = 7, .newestKey = 7};
  EXPECT_EQ(tvk_Panorama4Engine_getVelocity(&engine, &velocity), TVK_OK);
  EXPECT_EQ(velocity, 0);
  EXPECT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_UNSUPPORTED);
  EXPECT_EQ(id.reference, 7);
  EXPECT_EQ(tvk_Panorama4Engine_outputSensorMvec(&engine, &motion, 0, kSinceFirstFrame), TVK_UNSUPPORTED);
  EXPECT_EQ(tvk_Panorama4Engine_setSensorRotationMatrix(&engine, kNoRotation.data(), 5), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_Panorama4Engine_eraseImage(&engine, 0), TVK_BAD_ARGUMENT);
  const tvk_Panorama4RegistrationResult registration = {};
  EXPECT_EQ(tvk_Panorama4Engine_acceptSGAddImageResult(&engine, &registration), TVK_OK);
  EXPECT_EQ(tvk_Panorama4Engine_perturbStart(&engine, 320, 240, 70, 1), TVK_OK);
  EXPECT_EQ(tvk_Panorama4Engine_perturbEnd(&engine, &motion), TVK_OK);

  // The first frame is key image 0; a second one from the same place is nothing to keep.
  ASSERT_EQ(engine.turnTo(0), TVK_OK);
  EXPECT_TRUE(engine.captured());
  EXPECT_EQ(engine.keyCount(), 1);
  ASSERT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_OK);
  EXPECT_EQ(id.reference, 0);
  EXPECT_EQ(id.newestKey, 0);
  ASSERT_EQ(tvk_Panorama4Engine_outputSensorMvec(&engine, &motion, 0, kSinceFirstFrame), TVK_OK);
  EXPECT_NEAR(motion.m[0] / motion.m[8], 1, 1e-12);
  EXPECT_NEAR(motion.m[2] / motion.m[8], 0, 1e-9);
  EXPECT_EQ(tvk_Panorama4Engine_outputSensorMvec(&engine, &motion, 0, 2), TVK_BAD_ARGUMENT);
  id.reference = 1;
  EXPECT_EQ(tvk_Panorama4Engine_getMotion(&engine, &motion, &id), TVK_FAILURE);
  EXPECT_EQ(motion.m[2], 0);

  ASSERT_EQ(engine.turnTo(0), TVK_OK);
  EXPECT_EQ(param.frameResult, kFrameNotToKeep);
  EXPECT_EQ(param.status, 0u);
  EXPECT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_UNSUPPORTED);
  EXPECT_EQ(tvk_Panorama4Engine_eraseImage(&engine, 1), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_Panorama4Engine_end(&engine), TVK_OK);

  // A second init starts a capture afresh, with a new refiner.
  ASSERT_EQ(engine.init(), TVK_OK);
  EXPECT_EQ(engine.keyCount(), 0);
  EXPECT_EQ(engine.tracker().refiner->imageCounter, -1);
  ASSERT_EQ(engine.turnTo(0.5), TVK_OK);
  EXPECT_TRUE(engine.captured());
  EXPECT_NEAR(engine.angles().yaw, 0, 1e-9);
}

TEST(SensorTrackerThread, TakesEveryIndexWithinItsBoundsAndRefusesOneBeyondEitherEnd) {
  TestHeap heap;
  Engine engine(heap);
  ASSERT_EQ(engine.init(), TVK_OK);
  for (int32_t frame = 0; frame <= 14; ++frame) ASSERT_EQ(engine.turnTo(0.05 * frame), TVK_OK);
  const int32_t keys = engine.keyCount();
  ASSERT_EQ(keys, 3);
  tvk_Panorama4MotionId id;
  ASSERT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_OK);
  const Rotation reading = engine.rig.sensorReading();
  tvk_Mvec8Real motion;
  // A refused motion is the identity.
  const auto motionOfKey = [&](int32_t key, int32_t tvk_Panorama4MotionId::*field) {
    motion = translationMotion(7, 7);
    tvk_Panorama4MotionId other = id;
    other.*field = key;
    const tvk_Result result = tvk_Panorama4Engine_getMotion(&engine, &motion, &other);
    if (result != TVK_OK) {
      EXPECT_EQ(motionState(motion), std::vector<double>({1, 0, 0, 0, 1, 0, 0, 0, 1})) << key;
    }
    return result;
  };
  const auto noState = [] { return std::vector<double>(); };
  expectBounds(sensorBounds(engine, reading, motion));
  expectBounds({
      {"reference key of getMotion", 0, keys - 1, TVK_FAILURE,
       [&](int32_t key) { return motionOfKey(key, &tvk_Panorama4MotionId::reference); }, noState},
      {"newest key of getMotion", 0, keys - 1, TVK_FAILURE,
       [&](int32_t key) { return motionOfKey(key, &tvk_Panorama4MotionId::newestKey); }, noState},
      // Only the newest key image can be undone.
      {"key of eraseImage", keys - 1, keys - 1, TVK_BAD_ARGUMENT,
       [&](int32_t key) { return tvk_Panorama4Engine_eraseImage(&engine, key); },
       [&] {
         return std::vector<double>{double(engine.keyCount()), double(engine.tracker().refiner->imageCounter)};
       }},
  });
  EXPECT_EQ(engine.keyCount(), keys - 1);
}

TEST(SensorTracker, TakesAKeyImageWheneverTheViewLeavesTheOthers) {
  TestHeap heap;
  Engine engine(heap);
  engine.sensorSlots = {0, 1, 4};
  ASSERT_EQ(engine.init(), TVK_OK);
  std::vector<int32_t> keyFrames;
  for (int32_t frame = 0; frame <= 24; ++frame) {
    const double yaw = 0.05 * frame;
    ASSERT_EQ(engine.turnTo(yaw), TVK_OK) << yaw;
    EXPECT_EQ(engine.param.status, 0u) << yaw;
    EXPECT_NEAR(engine.angles().yaw, yaw, 1e-9);
    const bool due = keyFrames.empty() || axisDistance(yaw - 0.05 * keyFrames.back()) > 0.09;
    ASSERT_EQ(engine.captured(), due) << yaw;
    if (!due) continue;
    keyFrames.push_back(frame);

    // Until the end, the refiner places a key image by its device rotation.
    tvk_Panorama4MotionId id;
    tvk_Mvec8Real motion;
    ASSERT_EQ(tvk_Panorama4Engine_getCurMotionId(&engine, &id), TVK_OK);
    EXPECT_EQ(id.newestKey, std::ssize(keyFrames) - 1);
    ASSERT_EQ(tvk_Panorama4Engine_getMotion(&engine, &motion, &id), TVK_OK);
    EXPECT_NEAR(cameraOf(engine.param).anglesOf(motion).yaw, yaw, 1e-6);
  }
  EXPECT_EQ(keyFrames, (std::vector{0, 7, 14, 21}));
  // Where the levelling sensor turns with the camera, the sweep stays level.
  for (int32_t entry = 0; entry < 9; ++entry) {
    EXPECT_NEAR(engine.param.initialMotion.m[entry] / engine.param.initialMotion.m[8], kIdentityMotion.m[entry], 1e-9);
  }
  EXPECT_EQ(engine.tracker().refiner->imageCounter, 3);
}

TEST(SensorTracker, HandsTheRefinerTheTurnThatTheImagesMeasured) {
  TestHeap heap;
  Engine engine(heap);
  engine.sensorSlots = {};
  ASSERT_EQ(engine.init(), TVK_OK);
  // The sensor reads nine tenths of each turn. The tracker takes a new base image on the second frame, and again on
  // the third, which becomes a key image.
  for (const double yaw : {0.0, 0.21, 0.42}) {
    Rig sensor = engine.rig;
    sensor.camera.yaw = 0.9 * yaw;
    tvk_Panorama4Engine_setSensorRotationMatrix(&engine, sensor.sensorReading().data(), 0);
    ASSERT_EQ(engine.turnTo(yaw), TVK_OK);
  }
  ASSERT_TRUE(engine.captured());
  EXPECT_NEAR(engine.angles().yaw, 0.9 * 0.42, 1e-9);
  const tvk_Panorama4Engine2& refiner = *engine.tracker().refiner;
  const FrameCamera camera = cameraOf(engine.param);
  EXPECT_NEAR(camera.anglesOf(refiner.slotMotions[2]).yaw, 0.42, 0.01);
}

// At a key image the refiner is given every slot that the host has delivered, and in slot 2 the turn that the images
// measured unless the host delivers that slot too. The parameter block keeps the host's readings and nothing else.
TEST(SensorTracker, HandsTheRefinerTheSlotsOfEachKeyImage) {
  const struct {
    std::vector<int32_t> delivered;
    std::vector<int32_t> given;  // to the refiner with key image 1
  } cases[] = {
      {{}, {2}},
      {{0}, {0, 2}},
      {{1, 4}, {1, 2, 4}},
      {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
  };
  for (const auto& [delivered, given] : cases) {
    SCOPED_TRACE(testing::PrintToString(delivered));
    TestHeap heap;
    Engine engine(heap);
    engine.sensorSlots = {};
    ASSERT_EQ(engine.init(), TVK_OK);
    // The sensors read nine tenths of each turn; the third frame is asked for.
    Rig sensor = engine.rig;
    for (const double yaw : {0.0, 0.21, 0.42}) {
      sensor.camera.yaw = 0.9 * yaw;
      for (const int32_t slot : delivered) {
        ASSERT_EQ(tvk_Panorama4Engine_setSensorRotationMatrix(&engine, sensor.sensorReading().data(), slot), TVK_OK);
      }
      ASSERT_EQ(engine.turnTo(yaw, yaw > 0.4), TVK_OK);
    }
    ASSERT_TRUE(engine.captured());

    const tvk_Panorama4Engine2& refiner = *engine.tracker().refiner;
    const tvk_Panorama4EngineParam& param = engine.param;
    for (int32_t slot = 0; slot < kSensorSlotCount; ++slot) {
      const bool isDelivered = std::ranges::count(delivered, slot) > 0;
      EXPECT_EQ(param.sensorValid[slot], isDelivered) << slot;
      if (isDelivered) {
        EXPECT_EQ(param.sensorRotations[slot], sensor.sensorReading()) << slot;
      }
      EXPECT_EQ(refiner.slotStamps[slot], std::ranges::count(given, slot) ? 1 : -1) << slot;
    }
    // The host's slots all read alike, the images see the whole turn.
    if (std::ranges::count(delivered, 2)) {
      EXPECT_EQ(motionState(refiner.slotMotions[2]), motionState(refiner.slotMotions[0]));
    } else {
      EXPECT_NEAR(cameraOf(param).anglesOf(refiner.slotMotions[2]).yaw, 0.42, 0.01);
    }
  }
}

// Slot 0 turns with the camera, slot 4 is held level: the panorama is levelled by the tilt between them. The up
// direction of a camera tilted by a pitch p is (0, cos p, sin p), so the levelling rotation has that pitch.
TEST(SensorTracker, LevelsThePanoramaByTheTiltOfSlotZeroAgainstSlotFour) {
  constexpr double kPitch = 0.1;
  const struct {
    const char* slot4;
    bool delivered, turnsWithCamera;
    double levelled;
  } cases[] = {{"held level", true, false, kPitch},
               {"turning with the camera", true, true, 0},
               {"not delivered", false, false, 0}};
  for (const auto& [slot4, delivered, turnsWithCamera, levelled] : cases) {
    TestHeap heap;
    Engine engine(heap);
    engine.sensorSlots = {0};
    ASSERT_EQ(engine.init(), TVK_OK);
    Rig level = engine.rig;
    for (const double tilt : {0.0, kPitch}) {
      engine.rig.camera.pitch = tilt;
      level.camera.pitch = turnsWithCamera ? tilt : 0;
      if (delivered) tvk_Panorama4Engine_setSensorRotationMatrix(&engine, level.sensorReading().data(), 4);
      ASSERT_EQ(engine.turnTo(0), TVK_OK);
    }
    const Angles angles = cameraOf(engine.param).anglesOf(engine.param.initialMotion);
    EXPECT_NEAR(angles.pitch, levelled, 1e-9) << slot4;
    EXPECT_NEAR(angles.yaw, 0, 1e-9) << slot4;
    EXPECT_NEAR(angles.roll, 0, 1e-9) << slot4;
  }
}

TEST(SensorTracker, FlagsAFastRolledOrLostView) {
  constexpr double kNoLimit = 1e9;
  // A turn that moves the frame's centre by 120.005 pixels, 12288.5 in Q15 of the longer side: a velocity of 12288,
  // which at a limit is slow enough.
  const double turn = std::atan(120.005 / Rig().camera.focalLength());
  constexpr double kVelocity = 12288;
  const struct {
    double yaw, roll, speedLimit, motionlessLimit;
    bool requested;
    uint32_t status;
    bool captured;
  } cases[] = {
      {0.1, 0.05, kNoLimit, kNoLimit, false, 0, false},
      {0.4, 0.2, kNoLimit, kNoLimit, false, kStatusRolled, true},
      {0.4, 0, kNoLimit, 1, false, kStatusCaptureDue, false},
      {0.4, 0, kNoLimit, 1, true, kStatusCaptureDue, true},
      {0.4, 0.2, 1, kNoLimit, false, kStatusTooFast, false},
      {1.0, 0, kNoLimit, kNoLimit, false, kStatusTooFar, false},
      {1.0, 0, kNoLimit, kNoLimit, true, kStatusTooFar, true},
      {turn, 0, kNoLimit, kVelocity + 1, false, 0, true},
      {turn, 0, kNoLimit, kVelocity, false, 0, true},
      {turn, 0, kNoLimit, kVelocity - 1, false, kStatusCaptureDue, false},
      {turn, 0, kVelocity + 1, kNoLimit, false, 0, true},
      {turn, 0, kVelocity, kNoLimit, false, 0, true},
      {turn, 0, kVelocity - 1, kNoLimit, false, kStatusTooFast, false},
  };
  for (const auto& [yaw, roll, speedLimit, motionlessLimit, requested, status, captured] : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << yaw << " roll " << roll << " limits " << speedLimit << ", "
                                    << motionlessLimit << (requested ? ", requested" : ""));
    TestHeap heap;
    Engine engine(heap);
    engine.speedLimit = speedLimit;
    engine.motionlessLimit = motionlessLimit;
    ASSERT_EQ(engine.init(), TVK_OK);
    // Velocities are measured from the third frame on.
    ASSERT_EQ(engine.turnTo(0) | engine.turnTo(0), TVK_OK);
    engine.rig.camera.roll = roll;
    const Camera before = engine.rig.camera;
    ASSERT_EQ(engine.turnTo(yaw, requested), TVK_OK);
    if (yaw == turn) {
      ASSERT_NEAR(before.mapTo(engine.rig.camera, 160, 120).x - 160, 120.005, 1e-9);
    }
    EXPECT_EQ(engine.param.status, status);
    EXPECT_EQ(engine.captured(), captured);
    EXPECT_EQ(engine.keyCount(), captured ? 2 : 1);
  }
}

TEST(SensorTracker, StartsALateSensorFromRest) {
  TestHeap heap;
  Engine engine(heap);
  engine.sensorSlots = {};
  ASSERT_EQ(engine.init(), TVK_OK);
  for (int32_t frame = 0; frame < 6; ++frame) {
    if (frame == 3) engine.sensorSlots = {0};
    ASSERT_EQ(engine.turnTo(0.02 * frame), TVK_OK);
    EXPECT_NEAR(engine.angles().yaw, frame < 3 ? 0 : 0.02 * (frame - 3), 1e-9) << frame;
  }
}

TEST(SensorTrackerThread, ErasesItsNewestKeyImageWithTheGuideChangesItMade) {
  TestHeap heap;
  Engine engine(heap);
  engine.param.guideSphereMode = kGuideSphereDense;
  ASSERT_EQ(engine.init(), TVK_OK);
  ASSERT_EQ(engine.turnTo(0), TVK_OK);
  int32_t rings = 0, elevations[9], counts[9];
  ASSERT_EQ(tvk_Panorama4EngineV2_getGuideInfo(&engine.tracker(), &rings, elevations, counts), TVK_OK);
  EXPECT_EQ(std::vector(elevations, elevations + rings), (std::vector{-90, -60, -40, -20, 0, 20, 40, 60, 90}));
  EXPECT_EQ(std::vector(counts, counts + rings), (std::vector{1, 5, 9, 11, 12, 11, 9, 5, 1}));

  std::vector<int32_t> before;
  do {
    before = engine.statuses();
    ASSERT_EQ(engine.turnTo(engine.rig.camera.yaw + 0.01), TVK_OK);
  } while (!engine.captured() && engine.rig.camera.yaw < 1);
  // On the ring of twelve, the next target is 30 degrees on.
  EXPECT_NEAR(engine.rig.camera.yaw, kTwoPi / 12, 0.06);
  ASSERT_EQ(engine.keyCount(), 2);
  EXPECT_NE(engine.statuses(), before);

  EXPECT_EQ(tvk_Panorama4Engine_eraseImage(&engine, 0), TVK_BAD_ARGUMENT);
  ASSERT_EQ(tvk_Panorama4Engine_eraseImage(&engine, 1), TVK_OK);
  EXPECT_EQ(engine.keyCount(), 1);
  EXPECT_EQ(engine.statuses(), before);
  EXPECT_EQ(engine.tracker().refiner->imageCounter, 0);

  // On the target, fifteen frames pass without a capture, and the sixteenth is taken.
  const double onTarget = engine.rig.camera.yaw;
  for (int32_t frame = 1; frame <= 16; ++frame) {
    ASSERT_EQ(engine.turnTo(onTarget), TVK_OK);
    EXPECT_EQ(engine.captured(), frame == 16) << frame;
  }
  ASSERT_EQ(tvk_Panorama4Engine_eraseImage(&engine, 1), TVK_OK);
  ASSERT_EQ(engine.turnTo(onTarget, true), TVK_OK);
  EXPECT_TRUE(engine.captured());
}

TEST(SensorTracker, KeepsItsKeysWithTheRefinersImagesWhenMemoryFails) {
  Rig rig = {.camera = {.width = 160, .height = 120}};
  const double yaws[] = {0, 0.35, 0.7};
  forEachFailingAllocation([&](tvk_Environment* env) {
    Engine engine(env);
    engine.rig = rig;
    engine.sensorSlots = {0};  // without slot 1 the refiner keeps its images and registers none
    engine.param.guideSphereMode = kGuideSphereSparse;
    tvk_Result result = engine.init();
    tvk_Result last = TVK_OK;
    for (const double yaw : yaws) result |= last = engine.turnTo(yaw, true);
    // A key image that found no memory is not offered to the controller.
    if (last == TVK_OUT_OF_MEMORY) {
      EXPECT_FALSE(engine.captured());
    }
    if (engine.variant && engine.tracker().refiner && engine.keyCount() > 0) {
      result |= tvk_Panorama4Engine_eraseImage(&engine, engine.keyCount() - 1);
      EXPECT_EQ(engine.tracker().refiner->imageCounter, engine.keyCount() - 1);
    }
    if (!allocationFailed()) {
      EXPECT_EQ(result, TVK_OK);
      EXPECT_EQ(engine.keyCount(), 2);
    } else if (result != TVK_OK) {
      // Failures on the refiner's worker, and in the block tracker after the first frame, are not the host's.
      EXPECT_EQ(result & TVK_OUT_OF_MEMORY, TVK_OUT_OF_MEMORY);
    }
    if (engine.variant) {
      EXPECT_EQ(tvk_Panorama4Engine_end(&engine), TVK_OK);
    }
  });
}

}  // namespace
}  // namespace tvk::test
