/*
 * Tracks synthetic camera views and compares the resulting motion with the one known from the
 * cameras or crops. In the accuracy tests a rendered base frame goes through Tracker::start, a
 * second view through track, and worstError turns the returned motion into a distance in pixels.
 * Settings are changed on the tracker between its construction and start. Other tests call the
 * coarse search and the image shrinker directly and check them against an exhaustive search or a
 * written-out pixel list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "motion/image/shrink.h"
#include "motion/tracker/feature_data.h"
#include "motion/tracker/pyramid.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// The sphere is painted once, on the first call, and then shared, so two frames differ only
// through the camera and the seed.
GuardedImage frameOf(const Camera& camera, uint64_t seed = 1) {
  static const Picture sphere = paintShapes(3072, 1536);
  return toImage(expose(camera.photograph(sphere), 1, 2, seed), kUint8);
}

// Tuned as for preview frames.
struct Tracker : tvk_BlockTracker {
  explicit Tracker(tvk_Environment* environment) {
    tvk_construct_BlockTracker(this, environment);
    solverType = kSolverRotation;
    fitMethod = kFitTwoPass;
    angleOfView = Camera().angleOfView;
  }
  ~Tracker() { tvk_destruct_BlockTracker(this); }

  // A nonzero result of init ends the start early, so the base image is set only on a tracker that
  // was given its size.
  tvk_Result start(const tvk_Image& base) {
    if (const tvk_Result result = tvk_BlockTracker_init(this, base.width, base.height)) return result;
    return tvk_BlockTracker_setBaseImage(this, &base);
  }

  // Each call hands in the seed through setState before adding the frame, so tracking starts from
  // the identity unless the caller passes another motion, not from the previous call's result. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  tvk_Mvec8Real track(const tvk_Image& frame, const tvk_Mvec8Real& seed = kIdentityMotion) {
    tvk_Mvec8Real motion = {};
    EXPECT_EQ(tvk_BlockTracker_setState(this, nullptr, &seed), TVK_OK);
    EXPECT_EQ(tvk_BlockTracker_addImage(this, &frame), TVK_OK);
    EXPECT_EQ(tvk_BlockTracker_outputMvecReal(this, &motion), TVK_OK);
    return motion;
  }
};

// Nine points of the base view are mapped by the motion and by the true cameras; the largest
// distance between the two positions is the result.
double worstError(const tvk_Mvec8Real& motion, const Camera& turned) {
  double worst = 0;
  for (const double y : {120, 240, 360}) {
    for (const double x : {160, 320, 480}) {
      const tvk_PointReal found = mapPoint(motion, x, y), truth = Camera().mapTo(turned, x, y);
      const double error = std::hypot(found.x - truth.x, found.y - truth.y);
      if (!(error <= worst)) worst = error;
    }
  }
  return worst;
}

}  // namespace

TEST(BlockTracking, FollowsOneJumpToAPixel) {
  TestHeap heap;
  const GuardedImage base = frameOf({});
  for (const Camera& turned : {Camera{.yaw = 0.18}, Camera{.yaw = -0.05, .pitch = 0.1, .roll = 0.02}}) {
    Tracker tracker(heap);
    ASSERT_EQ(tracker.start(base), TVK_OK);
    const double error = worstError(tracker.track(frameOf(turned, 2)), turned);
    // The yaw is part of the key because a repeated key would keep only the last value.
    RecordProperty("error" + std::to_string(turned.yaw), std::to_string(error));
    EXPECT_LT(error, 1.0);
    EXPECT_EQ(tracker.failureBits, 0u);
  }
}

// The turn is small because no shift search brings the motion closer first.
TEST(BlockTracking, FitsAHomographyWithoutTheShiftSearch) {
  TestHeap heap;
  const Camera turned = {.yaw = 0.015, .pitch = -0.01, .roll = 0.01};
  const GuardedImage base = frameOf({}), frame = frameOf(turned, 2);
  for (const bool forStills : {true, false}) {
    Tracker tracker(heap);
    tracker.solverType = kSolverRestrainedHomography;
    tracker.coarseMode = kCoarseSkipped;
    tracker.coarseReference = 0;
    tracker.normalizeContrast = !forStills;
    tracker.minLevelPixels = forStills ? 600 : 2400;
    ASSERT_EQ(tracker.start(base), TVK_OK);
    const double error = worstError(tracker.track(frame), turned);
    RecordProperty(forStills ? "stillError" : "deformerError", std::to_string(error));
    EXPECT_LT(error, 1.5);
  }
}

TEST(BlockTracking, FollowsATurnUnderEveryTuning) {
  const struct {
    const char* name;
    // A pointer to member lets each row change one int32_t setting and keep the others as the
    // constructor left them.
    int32_t tvk_BlockTracker::*field;
    int32_t value;
  } cases[] = {{"plain fit", &Tracker::fitMethod, kFitPlain},
               {"fit by score", &Tracker::fitMethod, kFitByScore},
               {"fit by history", &Tracker::fitMethod, kFitByHistory},
               {"fit over all levels", &Tracker::fitMethod, kFitAllLevels},
               {"gradient blocks", &Tracker::blockType, kGradientBlock},
               {"scored matched blocks", &Tracker::blockType, kScoredMatchedBlock},
               {"hybrid blocks", &Tracker::blockType, kHybridBlock},
               {"coarsest level tracked", &Tracker::coarseMode, kCoarseTracked},
               {"band-pass", &Tracker::bandPassCoarse, true},
               {"luma table", &Tracker::lumaTableMode, true},
               {"full resolution", &Tracker::fullResolution, true}};
  TestHeap heap;
  const Camera turned = {.yaw = 0.04, .pitch = 0.02};
  const GuardedImage base = frameOf({}), frame = frameOf(turned, 2);
  for (const auto& [name, field, value] : cases) {
    Tracker tracker(heap);
    tracker.*field = value;
    ASSERT_EQ(tracker.start(base), TVK_OK) << name;
    // The plain fit cuts positions to whole tracker pixels, which are two frame pixels wide.
    EXPECT_LT(worstError(tracker.track(frame), turned), 2.0) << name;
  }
}

// The second crop starts 8 pixels further left, so the scene moves right by 8: picture column 100
// is at 80 in the base and at 88 in the frame. The scored motion counts tracker pixels two frame
// pixels wide, so the truth is 4. A shift of 500 exceeds the frame's width and leaves no overlap.
TEST(BlockTracking, ScoresTheTrueMotionBestByItsPixels) {
  TestHeap heap;
  Tracker tracker(heap);
  const Picture scene = paintShapes(400, 300);
  ASSERT_EQ(tracker.start(toImage(crop(scene, 20, 20, 320, 240), kUint8)), TVK_OK);
  tracker.track(toImage(crop(scene, 12, 20, 320, 240), kUint8));
  const auto scoreOf = [&](double dx) {
    const tvk_Mvec8Real motion = translationMotion(dx, 0);
    int32_t score = -1;
    EXPECT_EQ(tvk_BlockTracker_calcYDiff(&tracker, &score, &motion, 1, 8, 3), TVK_OK);
    return score;
  };
  EXPECT_LT(scoreOf(4), scoreOf(3.5));
  EXPECT_LT(scoreOf(4), scoreOf(4.5));
  EXPECT_EQ(scoreOf(500), kNoOverlapScore);
}

TEST(CoarseSearch, FindsTheLeastMeanDifference) {
  Random random;
  GuardedImage reference(38, 28, kUint8), current(38, 28, kUint8, 3);
  // Mean absolute difference in Q15 over the pixels that overlap at this shift. The area cannot be
  // zero here: shifts reach at most 5 + 4 = 9 per axis, which leaves at least 29 by 19 pixels.
  const auto meanAt = [&](tvk_Point shift) {
    int64_t sum = 0, area = 0;
    for (int32_t y = 0; y < reference.height; ++y) {
      for (int32_t x = 0; x < reference.width; ++x) {
        if (!contains(boundsOf(current), x + shift.x, y + shift.y)) continue;
        sum += std::abs(reference.planes[0].row(y)[x] - current.planes[0].row(y + shift.y)[x + shift.x]);
        ++area;
      }
    }
    return sum * kQ15One / area;
  };
  for (int32_t trial = 0; trial < 10; ++trial) {
    reference.fill(random);
    current.fill(random);
    tvk_Point shift = {random.integer(-5, 5), random.integer(-5, 5)};
    int64_t least = INT64_MAX;
    // Counts through the 9 by 9 square around the start: i = 0 gives (-4, -4), 40 the start itself
    // and 80 gives (4, 4). This must run before the search, which overwrites shift with what it
    // finds.
    for (int32_t i = 0; i < 81; ++i) least = std::min(least, meanAt({shift.x + i % 9 - 4, shift.y + i / 9 - 4}));
    int32_t score = 0;
    ASSERT_EQ(_tvk_BlockTracker_searchCoarse(shift, reference, current, 4, score), TVK_OK);
    EXPECT_EQ(score, least);
    // Compares the mean at the found shift, not the shift itself, so another shift with an equal
    // mean would pass too.
    EXPECT_EQ(meanAt(shift), least);
  }
}

TEST(BlockTracking, ReportsBlackFramesAndStaysFinite) {
  TestHeap heap;
  Tracker tracker(heap);
  const GuardedImage black(640, 480, kUint8);
  ASSERT_EQ(tracker.start(black), TVK_OK);
  for (const double entry : tracker.track(black).m) EXPECT_TRUE(std::isfinite(entry));
  // Tests a single bit, so other failures may be reported beside it.
  EXPECT_TRUE(tracker.failureBits & kTooFewBlocks);
}

TEST(BlockTracking, GivesTheSameBitsFromLoadedFeatureData) {
  TestHeap heap;
  Tracker writer(heap), reader(heap);
  // With 0 both trackers search against the base, not the previous frame.
  writer.coarseReference = reader.coarseReference = 0;
  ASSERT_EQ(writer.start(frameOf({})), TVK_OK);
  int32_t size = 0;
  ASSERT_EQ(tvk_BlockTracker_getFeatDataSize(&writer, &size, 1), TVK_OK);
  std::vector<uint8_t> data(size);
  ASSERT_EQ(tvk_BlockTracker_dumpFeatData(&writer, data.data(), 1), TVK_OK);
  // The reader never gets the base frame: init gives it the size, and the loaded data takes the
  // place of setBaseImage.
  ASSERT_EQ(tvk_BlockTracker_init(&reader, 640, 480), TVK_OK);
  ASSERT_EQ(tvk_BlockTracker_loadFeatData(&reader, data.data()), TVK_OK);

  const GuardedImage frame = frameOf({.yaw = 0.1}, 2);
  const tvk_Mvec8Real expected = writer.track(frame), loaded = reader.track(frame);
  EXPECT_EQ(std::memcmp(&expected, &loaded, sizeof loaded), 0);

  // Changing the first byte must make the load fail. This comes last, after the reader has tracked
  // with the intact data.
  ++data[0];
  EXPECT_EQ(tvk_BlockTracker_loadFeatData(&reader, data.data()), TVK_FAILURE);
}

TEST(BlockTracking, ReportsEveryFailedAllocation) {
  const GuardedImage frame = toImage(paintShapes(96, 72), kUint8);
  forEachFailingAllocation([&](tvk_Environment* env) {
    Tracker tracker(env);
    const tvk_Result started = tracker.start(frame);
    // Adds the frame even when start failed. The bitwise or is nonzero if either step failed, and
    // the comparison below works both ways: a failed allocation must give an error, and a run
    // without one must succeed.
    const tvk_Result result = started | tvk_BlockTracker_addImage(&tracker, &frame);
    EXPECT_EQ(result != TVK_OK, allocationFailed());
  });
}

TEST(ShrinkImage, StaysInsideASourceOfAnotherShape) {
  GuardedImage source(6, 3, kUint8), shrunk(5, 4, kUint8);
  uint8_t next = 0;
  for (uint8_t& byte : source.bytes()) byte = next++;
  const tvk_Rect whole = boundsOf(source), tooHigh = {0, 0, 6, 4};
  ASSERT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &whole, kQ15One * 3 / 2, nullptr), TVK_OK);
  // Steps of 1.5 cut to whole pixels read columns 0, 1, 3, 4 and 6, the last held at 5, and rows
  // 0, 1, 3 and 4, the last two held at 2. The final pixel is therefore 2 * 6 + 5 = 17, and the
  // last two rows are equal.
  const std::vector<uint8_t> expected = {0, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 12, 13, 15, 16, 17};
  EXPECT_EQ(pixelsOf(shrunk), expected);
  // The rectangle is four rows high on a source of three, so it is rejected instead of being held
  // at the edge.
  EXPECT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &tooHigh, 2 * kQ15One, nullptr), TVK_BAD_ARGUMENT);
}

}  // namespace tvk::test
