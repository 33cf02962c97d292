#include "panorama/engine/refiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "foundation/memory/scoped.h"
#include "panorama/engine/refiner_internal.h"
#include "support/rig.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedRefiner = Scoped<tvk_Panorama4Engine2, tvk_construct_Panorama4Engine2, tvk_destruct_Panorama4Engine2>;

// A refiner fed by a camera turning in a scene, with device readings that may be off by up to `noise` on each axis.
struct Refiner : ScopedRefiner {
  Rig rig;
  tvk_Panorama4EngineParam param = {};
  std::mt19937 random{7};
  double noise = 0;
  std::vector<Camera> posted;
  std::vector<Camera> sensed;  // as the device read each posted camera
  Camera lastSensed;

  using ScopedRefiner::ScopedRefiner;

  tvk_Result init(double startingAngleOfView) {
    const tvk_Result result = tvk_Panorama4Engine2_init(this, rig.camera.width, rig.camera.height, startingAngleOfView);
    provisionalSlot = 0;
    ScopedRefiner::param = &param;
    param.angleOfView = startingAngleOfView;
    posted.clear();
    sensed.clear();
    return result;
  }

  Rotation reading(const Camera& camera) {
    std::uniform_real_distribution<double> error(-noise, noise);
    lastSensed = camera;
    lastSensed.yaw += error(random), lastSensed.pitch += error(random), lastSensed.roll += error(random);
    Rig sensor = rig;
    sensor.camera = lastSensed;
    return sensor.sensorReading();
  }

  void deliver(const Camera& camera, std::initializer_list<int32_t> slots = {0, 1}) {
    const Rotation rotation = reading(camera);
    for (int32_t slot : slots) tvk_Panorama4Engine2_setSensorRotationMatrix(this, slot, rotation.data());
    // What the owner does at the first frame: level the rotations by the first reading.
    constexpr Rotation kWorldFromScene = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    if (imageCounter == -1) referenceRotation = product(transposed(rotation), kWorldFromScene);
  }

  tvk_Result post(double yaw, double pitch = 0) {
    rig.camera.pitch = pitch;
    const GuardedImage frame = rig.frame(yaw);
    deliver(rig.camera);
    posted.push_back(rig.camera);
    sensed.push_back(lastSensed);
    return tvk_Panorama4Engine2_detectMotion(this, &frame);
  }

  int32_t newest() const {
    tvk_Panorama4MotionId id;
    tvk_Panorama4Engine2_getCurMotionId(this, &id);
    return id.newestKey;
  }

  tvk_Mvec8Real motionOf(int32_t image) const {
    tvk_Panorama4MotionId id = {};
    id.newestKey = image;
    tvk_Mvec8Real motion;
    EXPECT_EQ(tvk_Panorama4Engine2_getMotion(this, &motion, &id), TVK_OK);
    return motion;
  }

  double angleOfViewNow() const {
    double angle = 0;
    tvk_Panorama4Engine2_getAOV(this, &angle);
    return angle;
  }

  // The angle between the rotation that a motion stands for at the refiner's angle of view, and the true rotation
  // from the first posted camera into that of the image.
  double rotationError(int32_t image) const {
    const FrameCamera camera = {rig.camera.width, rig.camera.height, angleOfViewNow()};
    return angleBetween(camera.rotationOf(motionOf(image)), relativeRotation(posted, image));
  }

  // The same for the device's readings.
  double deviceError(int32_t image) const {
    return angleBetween(relativeRotation(sensed, image), relativeRotation(posted, image));
  }

  static Rotation relativeRotation(const std::vector<Camera>& cameras, int32_t image) {
    return product(cameras[image].rotation(), transposed(cameras[0].rotation()));
  }

  static double angleBetween(const Rotation& a, const Rotation& b) {
    const Rotation difference = product(transposed(b), a);
    const double cosine = (difference[0] + difference[4] + difference[8] - 1) / 2;
    return std::acos(std::clamp(cosine, -1.0, 1.0));
  }
};

double yawError(double found, double truth) { return std::remainder(found - truth, 2 * M_PI); }

// The rotations that the two motions stand for at 70 degrees, entry by entry.
void expectSameMotion(const tvk_Mvec8Real& found, const tvk_Mvec8Real& truth, double tolerance) {
  const FrameCamera camera = {320, 240, 70};
  const Rotation a = camera.rotationOf(found), b = camera.rotationOf(truth);
  for (int32_t k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << k;
}

// A refiner given its images and pairs directly, as the worker would have left them, for a camera of 320 x 240 at 70
// degrees. Each image is a camera orientation: the device reads it exactly, and pairs measure it exactly.
struct Captured : ScopedRefiner {
  static constexpr double kAngleOfView = 70;
  std::vector<Camera> cameras;
  tvk_Panorama4EngineParam param = {};

  tvk_Result setUp;  // of everything the fixture did

  explicit Captured(tvk_Environment* heap)
      : ScopedRefiner(heap), setUp(constructed | tvk_Panorama4Engine2_init(this, 320, 240, kAngleOfView)) {
    ScopedRefiner::param = &param;
  }

  FrameCamera camera() const { return {320, 240, kAngleOfView}; }

  void addImage(double yaw, double pitch = 0, double roll = 0) {
    cameras.push_back(
        {.width = 320, .height = 240, .angleOfView = kAngleOfView, .yaw = yaw, .pitch = pitch, .roll = roll});
    tvk_Panorama4Engine2Image record = {};
    // The inverse of the motion of the device's rotation from the camera into the world.
    record.slotMotions.fill(normalized(camera().motionOf(cameras.back().rotation())));
    setUp |= tvk_ArrayList_add(&images, &record);
  }

  tvk_Mvec8Real trueMotion(int32_t from, int32_t to) const {
    return normalized(camera().motionOf(product(cameras[to].rotation(), transposed(cameras[from].rotation()))));
  }

  void addPair(int32_t newer, int32_t older, PairSource source = kPairMeasured) {
    addPair(newer, older, trueMotion(newer, older), source);
  }
  void addPair(int32_t newer, int32_t older, const tvk_Mvec8Real& motion, PairSource source = kPairMeasured) {
    const tvk_Panorama4Engine2Pair pair = {.newer = newer, .older = older, .motion = motion, .source = source};
    setUp |= tvk_ArrayList_add(&pairs, &pair);
  }

  bool loopFound() {
    bool found = false;
    EXPECT_EQ(detectLoop(*this, images.count, found), TVK_OK);
    return found;
  }
};

// Images `step` apart in yaw (or in pitch), each paired with the one before, and the last with the first.
void addRing(Captured& captured, int32_t count, double step, bool vertical = false, bool closed = true) {
  for (int32_t image = 0; image < count; ++image) {
    vertical ? captured.addImage(0, step * image) : captured.addImage(step * image);
    if (image > 0) captured.addPair(image, image - 1);
  }
  if (closed) captured.addPair(0, count - 1);
}

TEST(Refiner, FindsALoopOnlyWhereEveryStepTurnsTheSameWay) {
  struct Case {
    const char* name;
    int32_t count;
    bool vertical;
    bool closed;
    bool found;
    int32_t stepsPerTurn = 12;
  };
  const Case cases[] = {
      {"a full turn", 12, false, true, true},
      {"an open turn", 12, false, false, false},
      {"a full turn about the image's horizontal axis", 12, true, true, true},
      {"a turn there and back", 2, false, true, false},
      {"a full turn in steps of 0.16 radians", 40, false, true, true, 40},
  };
  for (const Case& c : cases) {
    TestHeap heap;
    Captured captured(heap);
    addRing(captured, c.count, 2 * M_PI / c.stepsPerTurn, c.vertical, c.closed);
    EXPECT_EQ(captured.loopFound(), c.found) << c.name;
  }

  // A step that turns too little to have a direction breaks the ring.
  TestHeap heap;
  Captured captured(heap);
  for (int32_t image = 0; image < 12; ++image) captured.addImage(image == 6 ? 2.65 : 2 * M_PI / 12 * image);
  for (int32_t image = 1; image < 12; ++image) captured.addPair(image, image - 1);
  captured.addPair(0, 11);
  EXPECT_FALSE(captured.loopFound());
  captured.addPair(7, 5);
  EXPECT_TRUE(captured.loopFound());
}

TEST(Refiner, SolvesExactPairsExactlyAndOnlyAtTheirAngleOfView) {
  TestHeap heap;
  Captured captured(heap);
  addRing(captured, 6, 0.3, false, false);
  captured.addPair(2, 0);
  std::vector<uint8_t> joined(6, 1);
  const auto residualAt = [&](double angleOfView) {
    double residual = -1;
    const SystemInputs inputs = {.joined = joined, .angleOfView = angleOfView, .priorAngleOfView = 70};
    EXPECT_EQ(solveAtAngleOfView(captured, inputs, residual), TVK_OK);
    return residual;
  };
  EXPECT_LT(residualAt(70), 1e-6);
  const auto solved = elements<tvk_Mvec8Real>(captured.lastSolveMotions);
  ASSERT_EQ(solved.size(), 6u);
  for (int32_t image = 0; image < 6; ++image) expectSameMotion(solved[image], captured.trueMotion(0, image), 1e-6);
  // Measured pairs that disagree with the device cost more the more they disagree.
  const double exact = residualAt(66);
  EXPECT_GT(exact, 1);
  EXPECT_GT(residualAt(62), exact);
}

// In a line of images paired with their neighbours, the end joins each image to those two and three steps on by the
// product of the pairs between them, and to no other.
TEST(Refiner, ChainsEachImageToThoseTwoAndThreePairsAway) {
  TestHeap heap;
  Captured captured(heap);
  constexpr int32_t kImages = 7;
  addRing(captured, kImages, 0.12, false, false);
  ASSERT_EQ(captured.setUp, TVK_OK);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
  std::set<std::pair<int32_t, int32_t>> chained;
  for (const tvk_Panorama4Engine2Pair& pair : pairsOf(captured)) {
    if (pair.source != kPairChained) continue;
    chained.insert({pair.newer, pair.older});
    expectSameMotion(pair.motion, captured.trueMotion(pair.newer, pair.older), 1e-6);
  }
  std::set<std::pair<int32_t, int32_t>> expected;
  for (int32_t image = 0; image < kImages; ++image) {
    for (const int32_t hops : {2, 3}) {
      if (image + hops < kImages) expected.insert({image, image + hops});
    }
  }
  EXPECT_EQ(chained, expected);
}

// A prediction from the device counts for little against the images: one that disagrees with the measured pairs
// moves no image, where the same pair measured pulls the images its way.
TEST(Refiner, LetsMeasuredPairsOutweighAPredictionThatDisagrees) {
  for (const auto& [source, moved] : {std::pair{kPairPredicted, false}, {kPairMeasured, true}}) {
    TestHeap heap;
    Captured captured(heap);
    addRing(captured, 4, 0.3, false, false);
    const FrameCamera camera = captured.camera();
    const tvk_Mvec8Real wrong = normalized(product(captured.trueMotion(2, 0), camera.motionOf(Angles{0.05, 0, 0})));
    captured.addPair(2, 0, wrong, source);
    ASSERT_EQ(captured.setUp, TVK_OK);
    std::vector<uint8_t> joined(4, 1);
    double residual = -1;
    const SystemInputs inputs = {.joined = joined, .angleOfView = 70, .priorAngleOfView = 70};
    ASSERT_EQ(solveAtAngleOfView(captured, inputs, residual), TVK_OK);
    const auto solved = elements<tvk_Mvec8Real>(captured.lastSolveMotions);
    ASSERT_EQ(solved.size(), 4u);
    const double yawOff = camera.anglesOf(product(solved[2], inverse(captured.trueMotion(0, 2)))).yaw;
    if (moved) {
      EXPECT_GT(std::abs(yawOff), 0.005) << source;
    } else {
      EXPECT_LT(std::abs(yawOff), 0.0005) << source;
    }
  }
}

// Pairs that agree with the device in everything leave the angle of view where it was. The trials of the search must
// all be judged by the same constraints for that, wherever the previous trial left the images.
TEST(Refiner, KeepsTheAngleOfViewThatEverythingAgreesWith) {
  TestHeap heap;
  Captured captured(heap);
  // Only the neighbours were measured, and the turn closes by predictions alone.
  addRing(captured, 20, 2 * M_PI / 20, false, false);
  for (int32_t image = 2; image < 20; ++image) captured.addPair(image, image - 2, kPairPredicted);
  for (const auto& [newer, older] : {std::pair{19, 0}, {19, 1}, {18, 0}})
    captured.addPair(newer, older, kPairPredicted);
  ASSERT_EQ(captured.setUp, TVK_OK);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
  EXPECT_TRUE(captured.loopClosed);
  EXPECT_NEAR(captured.angleOfView, Captured::kAngleOfView, 0.01);
  for (int32_t image = 0; image < 20; ++image) {
    expectSameMotion(elementAt<tvk_Mvec8Real>(captured.refinedMotions, image), captured.trueMotion(0, image), 1e-4);
  }
}

TEST(Refiner, StartsEachCaptureAfresh) {
  TestHeap heap;
  Captured captured(heap);
  addRing(captured, 12, 2 * M_PI / 12);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
  ASSERT_TRUE(captured.loopClosed);

  // The next capture is too short to be refined, and closes no turn of its own.
  ASSERT_EQ(tvk_Panorama4Engine2_init(&captured, 320, 240, Captured::kAngleOfView), TVK_OK);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
  EXPECT_FALSE(captured.loopClosed);
  EXPECT_FALSE(captured.refined);
  EXPECT_EQ(captured.refinedMotions.count, 0);
  EXPECT_EQ(captured.pairs.count, 0);
}

TEST(Refiner, JudgesTheAngleOfViewBySingleEstimatesWithoutALoop) {
  struct Case {
    double estimateSum;
    double estimateCount;
    double angleOfView;
  };
  for (const Case& c : {Case{90, 2, 50}, Case{180, 2, 85}, Case{0, 0, 60}, Case{130, 2, 65}}) {
    TestHeap heap;
    Captured captured(heap);
    addRing(captured, 4, 0.3, false, false);
    captured.estimateSum = c.estimateSum;
    captured.estimateCount = c.estimateCount;
    ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
    double angleOfView = 0;
    tvk_Panorama4Engine2_getAOV(&captured, &angleOfView);
    EXPECT_EQ(angleOfView, c.angleOfView) << c.estimateSum;
    EXPECT_EQ(captured.param.angleOfView, c.angleOfView);
    EXPECT_FALSE(captured.loopClosed);
    EXPECT_TRUE(captured.refined);
  }
}

// A confirmed pair that turns far enough says at what angle of view the device's turn moves the image as far as the
// pixels do. Each estimate comes nearer the truth than the capture's angle of view was; one that would change it by
// 25 degrees or more is not taken.
TEST(Refiner, EstimatesTheAngleOfViewFromConfirmedPairsThatTurnFar) {
  for (const auto& [startingAngleOfView, taken] : {std::pair{60.0, true}, {80.0, true}, {100.0, false}}) {
    SCOPED_TRACE(startingAngleOfView);
    TestHeap heap;
    Refiner refiner(heap);
    ASSERT_EQ(refiner.init(startingAngleOfView), TVK_OK);
    ASSERT_EQ(refiner.post(0), TVK_OK);
    ASSERT_EQ(refiner.post(0.45), TVK_OK);       // far enough horizontally
    ASSERT_EQ(refiner.post(0.45, 0.3), TVK_OK);  // and vertically
    ASSERT_EQ(tvk_Panorama4Engine2_end(&refiner), TVK_OK);
    const double truth = refiner.rig.camera.angleOfView;
    ASSERT_EQ(refiner.estimateCount > 0, taken);
    if (taken) {
      EXPECT_LT(std::abs(refiner.estimateSum / refiner.estimateCount - truth),
                std::abs(startingAngleOfView - truth) / 2);
    }
  }
}

TEST(Refiner, RefinesWithoutPairsAndLeavesTooShortACapture) {
  TestHeap heap;
  Captured captured(heap);
  addRing(captured, 2, 0.3, false, false);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
  EXPECT_FALSE(captured.refined);
  EXPECT_EQ(captured.refinedMotions.count, 0);

  // Three images without a pair keep the angle of view, and are placed by the device alone.
  TestHeap otherHeap;
  Captured unpaired(otherHeap);
  for (double yaw : {0.0, 0.3, 0.6}) unpaired.addImage(yaw);
  unpaired.loopClosed = true;
  ASSERT_EQ(tvk_Panorama4Engine2_end(&unpaired), TVK_OK);
  EXPECT_TRUE(unpaired.refined);
  EXPECT_TRUE(unpaired.loopClosed);
  EXPECT_EQ(unpaired.angleOfView, Captured::kAngleOfView);
  ASSERT_EQ(unpaired.refinedMotions.count, 3);
  expectSameMotion(elementAt<tvk_Mvec8Real>(unpaired.refinedMotions, 2), unpaired.trueMotion(0, 2), 1e-6);
}

// A list that gives back room it no longer needs keeps the old array when that fails, and rightly reports nothing: so
// a run may succeed in spite of the failure, but then with all its results.
template <typename Scenario>
void expectShortagesReported(Scenario scenario) {
  int32_t reported = 0, harmless = 0;
  forEachFailingAllocation([&](tvk_Environment* env) {
    const tvk_Result result = scenario(env);
    if (!allocationFailed()) {
      EXPECT_EQ(result, TVK_OK);
    } else if (result == TVK_OK) {
      ++harmless;
    } else {
      ++reported;
      EXPECT_EQ(result, TVK_OUT_OF_MEMORY);
    }
  });
  std::printf("%d failures reported, %d harmless\n", reported, harmless);
}

TEST(Refiner, ReportsEveryShortageOfMemoryInRegistration) {
  Rig rig = {.camera = {.width = 96, .height = 72}};
  constexpr double kYaws[] = {0, 0.2, 0.4};
  const GuardedImage frames[] = {rig.frame(kYaws[0]), rig.frame(kYaws[1]), rig.frame(kYaws[2])};
  expectShortagesReported([&](tvk_Environment* env) {
    Refiner refiner(env);
    refiner.rig = rig;
    tvk_Result result = refiner.constructed | refiner.init(70);
    if (result != TVK_OK) return result;
    for (int32_t frame = 0; frame < 3; ++frame) {
      refiner.rig.camera.yaw = kYaws[frame];
      refiner.deliver(refiner.rig.camera);
      result |= tvk_Panorama4Engine2_detectMotion(&refiner, &frames[frame]);
    }
    result |= tvk_Panorama4Engine2_undo(&refiner);
    result |= tvk_Panorama4Engine2_end(&refiner);
    if (result == TVK_OK) {
      EXPECT_EQ(refiner.images.count, 2);
      EXPECT_NE(imagesOf(refiner)[1].features, nullptr);
    }
    return result;
  });
}

TEST(Refiner, PlacesAnImageThatRanShortOfMemoryByItsOwnReading) {
  constexpr int32_t kImages = 7;
  constexpr double kStep = 0.1;
  const FrameCamera camera = {320, 240, 70};
  const auto readingAt = [&](int32_t image) {
    SlotMotions motions;
    motions.fill(normalized(camera.motionOf(Camera{.yaw = kStep * image}.rotation())));
    return motions;
  };
  int32_t lost = 0;
  for (int32_t failing = 1; failing < kImages - 1; ++failing) {
    SCOPED_TRACE(failing);
    TestHeap heap;
    ScopedRefiner refiner(heap);
    for (int32_t image = 0; image < kImages; ++image) {
      // As the owner posts it; without a reading of the registration slot, the worker only keeps its record.
      tvk_Panorama4Engine2Job job = {.kind = kRegisterJob, .number = image, .slotMotions = readingAt(image)};
      std::fill(std::begin(job.slotStamps), std::end(job.slotStamps), -1);
      ASSERT_EQ(tvk_ArrayList_add(&refiner.snapshots, &job.slotMotions), TVK_OK);
      if (image != failing) {
        EXPECT_EQ(registerImage(refiner, job), TVK_UNSUPPORTED);
        continue;
      }
      const FailingAllocation failure(1);
      const tvk_Result result = registerImage(refiner, job);
      EXPECT_EQ(result, allocationFailed() ? TVK_OUT_OF_MEMORY : TVK_UNSUPPORTED);
      lost += refiner.images.count == image;
    }
    ASSERT_EQ(refiner.images.count, kImages);
    const auto images = imagesOf(refiner);
    for (int32_t image = 1; image < kImages; ++image) {
      const tvk_Mvec8Real fromFirst = product(sensorMotion(images[image]), inverse(sensorMotion(images[0])));
      EXPECT_NEAR(yawError(camera.anglesOf(fromFirst).yaw, kStep * image), 0, 1e-9) << image;
    }
  }
  EXPECT_GT(lost, 0);
}

TEST(Refiner, ReportsEveryShortageOfMemoryAtTheEnd) {
  expectShortagesReported([](tvk_Environment* env) {
    Captured captured(env);
    addRing(captured, 8, 2 * M_PI / 8);
    captured.addImage(0.4);  // joined to no other
    captured.estimateSum = 70, captured.estimateCount = 1;
    if (captured.setUp != TVK_OK) return captured.setUp;
    const tvk_Result result = tvk_Panorama4Engine2_end(&captured);
    if (result == TVK_OK) {
      EXPECT_TRUE(captured.loopClosed);
      EXPECT_EQ(captured.refinedMotions.count, 9);
    }
    return result;
  });
}

TEST(Refiner, UndoForgetsTheNewestImageInEveryPair) {
  TestHeap heap;
  Captured captured(heap);
  for (double yaw : {0.0, 0.2, 0.4}) captured.addImage(yaw);
  captured.addPair(1, 0);
  captured.addPair(2, 1);
  captured.addPair(0, 2);  // as end chains them: the newer image first in the motion's direction
  captured.addPair(1, 0, kPairPredicted);
  ASSERT_EQ(captured.setUp, TVK_OK);
  ASSERT_EQ(undoImage(captured, 2), TVK_OK);
  EXPECT_EQ(captured.images.count, 2);
  ASSERT_EQ(captured.pairs.count, 2);
  EXPECT_EQ(pairsOf(captured)[0].source, kPairMeasured);
  EXPECT_EQ(pairsOf(captured)[1].source, kPairPredicted);
}

TEST(Refiner, SolvesTheOtherWayWhenThePicturesDisagreeWithTheDevice) {
  TestHeap heap;
  Captured captured(heap);
  // The device reads a level turn, but the pictures roll further at every step.
  for (int32_t image = 0; image < 6; ++image) captured.addImage(0.3 * image);
  const auto rolled = [](int32_t image) { return Camera{.yaw = 0.3 * image, .roll = 0.4 * image}; };
  for (int32_t image = 1; image < 6; ++image) {
    const Rotation motion = product(rolled(image - 1).rotation(), transposed(rolled(image).rotation()));
    captured.addPair(image, image - 1, normalized(captured.camera().motionOf(motion)));
  }
  ASSERT_EQ(captured.setUp, TVK_OK);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&captured), TVK_OK);
  EXPECT_TRUE(captured.refined);
  EXPECT_EQ(captured.refinedMotions.count, 6);
  // The other way keeps no last solve, and gives the word back as it found it.
  EXPECT_EQ(captured.lastSolveMotions.count, 0);
  EXPECT_EQ(captured.param.alternativeSolve, 0);
}

TEST(Refiner, NumbersThePostedImagesAndUndoesTheNewest) {
  TestHeap heap;
  Refiner refiner(heap);
  ASSERT_EQ(refiner.init(70), TVK_OK);
  EXPECT_EQ(refiner.newest(), -1);
  EXPECT_EQ(tvk_Panorama4Engine2_undo(&refiner), TVK_BAD_STATE);

  for (double yaw : {0.0, 0.2, 0.4}) ASSERT_EQ(refiner.post(yaw), TVK_OK);
  EXPECT_EQ(refiner.newest(), 2);
  ASSERT_EQ(tvk_Panorama4Engine2_undo(&refiner), TVK_OK);
  EXPECT_EQ(refiner.newest(), 1);
  ASSERT_EQ(refiner.post(0.3), TVK_OK);
  EXPECT_EQ(refiner.newest(), 2);

  // Before end every motion comes from the device, and the one posted after the undo has its own rotation.
  for (const auto& [image, yaw] : {std::pair{0, 0.0}, {1, 0.2}, {2, 0.3}}) {
    EXPECT_NEAR(yawError(cameraOf(refiner).anglesOf(refiner.motionOf(image)).yaw, yaw), 0, 1e-9) << image;
  }
  tvk_Mvec8Real motion;
  const tvk_Panorama4MotionId beyond = {.newestKey = 3};
  EXPECT_EQ(tvk_Panorama4Engine2_getMotion(&refiner, &motion, &beyond), TVK_FAILURE);
  EXPECT_EQ(tvk_Panorama4Engine2_setSensorRotationMatrix(&refiner, 5, kNoRotation.data()), TVK_BAD_ARGUMENT);

  ASSERT_EQ(tvk_Panorama4Engine2_end(&refiner), TVK_OK);
  EXPECT_EQ(refiner.images.count, 3);
  EXPECT_EQ(refiner.refinedMotions.count, 3);
  EXPECT_TRUE(std::none_of(pairsOf(refiner).begin(), pairsOf(refiner).end(),
                           [](const tvk_Panorama4Engine2Pair& pair) { return pair.newer > 2 || pair.older > 2; }));
  EXPECT_EQ(refiner.post(0.4), TVK_BAD_STATE);
  EXPECT_EQ(tvk_Panorama4Engine2_undo(&refiner), TVK_BAD_STATE);

  // A new capture answers from the device again.
  ASSERT_EQ(refiner.init(70), TVK_OK);
  ASSERT_EQ(refiner.post(0), TVK_OK);
  EXPECT_EQ(refiner.newest(), 0);
  EXPECT_EQ(refiner.refinedMotions.count, 0);
}

TEST(Refiner, RegistersOnlyImagesWithTheirOwnReading) {
  TestHeap heap;
  Refiner refiner(heap);
  ASSERT_EQ(refiner.init(70), TVK_OK);
  ASSERT_EQ(refiner.post(0), TVK_OK);
  // The second frame comes without a reading of the registration slot.
  refiner.rig.camera.yaw = 0.2;
  refiner.deliver(refiner.rig.camera, {0});
  refiner.posted.push_back(refiner.rig.camera);
  const GuardedImage frame = refiner.rig.frame(0.2);
  ASSERT_EQ(tvk_Panorama4Engine2_detectMotion(&refiner, &frame), TVK_OK);
  ASSERT_EQ(refiner.post(0.4), TVK_OK);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&refiner), TVK_OK);

  const auto images = imagesOf(refiner);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_NE(images[0].levels, nullptr);
  EXPECT_EQ(images[1].levels, nullptr);
  EXPECT_NE(images[2].levels, nullptr);
  for (const tvk_Panorama4Engine2Pair& pair : pairsOf(refiner)) {
    if (pair.source != kPairChained) {
      EXPECT_TRUE(pair.newer != 1 && pair.older != 1);
    }
  }
  // The image without pairs is still placed, by the device.
  ASSERT_EQ(refiner.refinedMotions.count, 3);
  EXPECT_LT(refiner.rotationError(1), 0.01);
}

TEST(Refiner, InitAndImmediateDestructJoinTheThread) {
  for (int32_t round = 0; round < 20; ++round) {
    TestHeap heap;
    Refiner refiner(heap);
    ASSERT_EQ(refiner.init(70), TVK_OK);
  }
}

TEST(Refiner, UndoThenPostKeepsTheOrderOnTheThread) {
  TestHeap heap;
  Refiner refiner(heap);
  ASSERT_EQ(refiner.init(70), TVK_OK);
  for (int32_t step = 0; step < 4; ++step) {
    ASSERT_EQ(refiner.post(0.25 * step), TVK_OK);
    ASSERT_EQ(tvk_Panorama4Engine2_undo(&refiner), TVK_OK);
    ASSERT_EQ(refiner.post(0.25 * step + 0.05), TVK_OK);
  }
  EXPECT_EQ(refiner.newest(), 3);
  ASSERT_EQ(tvk_Panorama4Engine2_end(&refiner), TVK_OK);
  ASSERT_EQ(refiner.images.count, 4);
  // The undone frames left nothing: every image keeps the reading of the frame that replaced it.
  const FrameCamera camera = {refiner.width, refiner.height, 70};
  for (int32_t image = 0; image < 4; ++image) {
    const double yaw =
        camera.anglesOf(product(sensorMotion(imagesOf(refiner)[image]), inverse(sensorMotion(imagesOf(refiner)[0]))))
            .yaw;
    EXPECT_NEAR(yawError(yaw, 0.25 * image), 0, 1e-9) << image;
  }
}

// A strip of the whole turn, each direction taken from the image that sees it nearest its centre, placed by the
// refined motions from where the first camera truly looked: for people to look at.
void keepMosaic(const std::string& name, const Refiner& refiner) {
  if (!std::getenv("VISTELO_TEST_PICTURES")) return;
  const FrameCamera camera = {refiner.width, refiner.height, refiner.angleOfViewNow()};
  const double focal = focalLength(refiner.width, refiner.height, camera.angleOfView);
  std::vector<Picture> frames;
  std::vector<Rotation> fromFirst;
  for (int32_t image = 0; image < refiner.refinedMotions.count; ++image) {
    frames.push_back(refiner.posted[image].photograph(*refiner.rig.scene));
    fromFirst.push_back(product(camera.rotationOf(refiner.motionOf(image)), refiner.posted[0].rotation()));
  }
  constexpr int32_t kWidth = 1440, kHeight = 240;
  constexpr double kPitchRange = 0.9;
  Picture mosaic(kWidth, kHeight);
  for (int32_t v = 0; v < kHeight; ++v) {
    for (int32_t u = 0; u < kWidth; ++u) {
      const double yaw = 2 * M_PI * u / kWidth - M_PI, pitch = kPitchRange * (double(v) / kHeight - 0.5);
      const std::array<double, 3> d = {-std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                       std::cos(pitch) * std::cos(yaw)};
      double nearest = 1e9;
      for (size_t image = 0; image < frames.size(); ++image) {
        const Rotation& r = fromFirst[image];
        const double x = r[0] * d[0] + r[1] * d[1] + r[2] * d[2], y = r[3] * d[0] + r[4] * d[1] + r[5] * d[2];
        const double z = r[6] * d[0] + r[7] * d[1] + r[8] * d[2];
        if (z <= 0) continue;
        const double px = focal * x / z + refiner.width / 2.0, py = focal * y / z + refiner.height / 2.0;
        const double offCentre = std::hypot(px - refiner.width / 2.0, py - refiner.height / 2.0);
        if (px < 0 || py < 0 || px > refiner.width - 1 || py > refiner.height - 1 || offCentre >= nearest) continue;
        nearest = offCentre;
        const std::array<float, 3> colour = frames[image].sample(float(px), float(py));
        for (int32_t c = 0; c < 3; ++c) mosaic.at(u, v)[c] = uint8_t(colour[c] + 0.5f);
      }
    }
  }
  keepForViewing(name, mosaic);
}

struct Sweep {
  double turn;  // radians
  int32_t frames;
  double noise;
  double angleOfViewError;  // degrees
  double roll = 0;
};

struct SweepResult {
  bool loopClosed;
  double angleOfView;
  double worstRotationError;
  double worstYawError;
  double worstDeviceError;  // of the readings, also relative to the first image
};

SweepResult sweep(Refiner& refiner, const Sweep& sweep, const std::string& name = "") {
  refiner.noise = sweep.noise;
  refiner.rig.camera.roll = sweep.roll;
  EXPECT_EQ(refiner.init(refiner.rig.camera.angleOfView + sweep.angleOfViewError), TVK_OK);
  for (int32_t frame = 0; frame < sweep.frames; ++frame) {
    EXPECT_EQ(refiner.post(sweep.turn * frame / sweep.frames), TVK_OK);
  }
  EXPECT_EQ(tvk_Panorama4Engine2_end(&refiner), TVK_OK);
  EXPECT_EQ(refiner.refinedMotions.count, sweep.frames);
  SweepResult result = {refiner.loopClosed != 0, refiner.angleOfViewNow(), 0, 0, 0};
  const FrameCamera camera = {refiner.width, refiner.height, refiner.angleOfViewNow()};
  for (int32_t image = 0; image < refiner.refinedMotions.count; ++image) {
    result.worstRotationError = std::max(result.worstRotationError, refiner.rotationError(image));
    result.worstDeviceError = std::max(result.worstDeviceError, refiner.deviceError(image));
    const Rotation truth = product(refiner.posted[image].rotation(), transposed(refiner.posted[0].rotation()));
    const double yaw = camera.anglesOf(refiner.motionOf(image)).yaw;
    const double trueYaw = camera.anglesOf(camera.motionOf(truth)).yaw;
    result.worstYawError = std::max(result.worstYawError, std::abs(yawError(yaw, trueYaw)));
  }
  if (!name.empty()) keepMosaic(name, refiner);
  int32_t bySource[4] = {};
  for (const tvk_Panorama4Engine2Pair& pair : pairsOf(refiner)) ++bySource[pair.source];
  std::printf(
      "%d frames over %.2f rad: %d measured, %d predicted and %d chained pairs; loop %d, angle of view %.3f, "
      "worst rotation error %.4f rad (of the device %.4f), of the turn %.4f rad\n",
      sweep.frames, sweep.turn, bySource[kPairMeasured], bySource[kPairPredicted], bySource[kPairChained],
      result.loopClosed, result.angleOfView, result.worstRotationError, result.worstDeviceError, result.worstYawError);
  return result;
}

// The turn comes from the pictures. But the solve holds the pitch of each image near the horizon where the device puts
// it, and the first image where the device puts it in every axis: the pairs then spread the device's error of these
// into the roll, and the refined rotations can be off by as much again as the device's.
void expectRotationsFound(const SweepResult& result) {
  constexpr double kTrackingError = 0.005;
  EXPECT_LT(result.worstYawError, 0.01);
  EXPECT_LT(result.worstRotationError, 2 * result.worstDeviceError + kTrackingError);
}

TEST(Refiner, ClosesAFullTurnAndFindsTheAngleOfView) {
  TestHeap heap;
  Refiner refiner(heap);
  for (const double error : {-4.0, 4.0}) {
    const SweepResult result =
        sweep(refiner, {.turn = 2 * M_PI, .frames = 20, .noise = 0.01, .angleOfViewError = error});
    EXPECT_TRUE(result.loopClosed);
    EXPECT_NEAR(result.angleOfView, refiner.rig.camera.angleOfView, 1) << error;
    expectRotationsFound(result);
  }
  // An exact device leaves the pairs little to correct.
  const SweepResult exact = sweep(refiner, {.turn = 2 * M_PI, .frames = 20, .noise = 0, .angleOfViewError = 0});
  EXPECT_TRUE(exact.loopClosed);
  EXPECT_NEAR(exact.angleOfView, refiner.rig.camera.angleOfView, 0.5);
  expectRotationsFound(exact);
}

TEST(Refiner, ClosesAFullTurnInPhotographedScenes) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const char* name : kSceneNames) {
    const Picture scene = loadScene(name);
    TestHeap heap;
    Refiner refiner(heap);
    refiner.rig.scene = &scene;
    const SweepResult result = sweep(refiner, {.turn = 2 * M_PI, .frames = 20, .noise = 0.01, .angleOfViewError = -4},
                                     std::string("refined-") + name);
    EXPECT_TRUE(result.loopClosed) << name;
    EXPECT_NEAR(result.angleOfView, refiner.rig.camera.angleOfView, 1) << name;
    expectRotationsFound(result);
  }
}

TEST(Refiner, FindsNoLoopInAHalfTurn) {
  TestHeap heap;
  Refiner refiner(heap);
  const SweepResult result = sweep(refiner, {.turn = M_PI, .frames = 10, .noise = 0.01, .angleOfViewError = -4});
  EXPECT_FALSE(result.loopClosed);
  // Without a full turn only the single estimates of registration judge the angle of view.
  EXPECT_NEAR(result.angleOfView, refiner.rig.camera.angleOfView, 2);
}

TEST(Refiner, TakesAnUpsideDownDeviceAsItIs) {
  TestHeap heap;
  Refiner refiner(heap);
  const SweepResult result =
      sweep(refiner, {.turn = M_PI, .frames = 10, .noise = 0.002, .angleOfViewError = 0, .roll = M_PI});
  // The solved rolls lie near the device's, across the seam at a half turn: no solve the other way.
  EXPECT_EQ(refiner.lastSolveMotions.count, 10);
  EXPECT_LT(result.worstRotationError, 0.01);
}

}  // namespace
}  // namespace tvk::test
