/*
 * Checks the block tracker against motions that are known beforehand: views of one sphere by two
 * cameras, pictures shifted by a known amount, or block lists made up by hand. A tracker usually
 * gets its options first, then startTracking, which initialises it and sets the base image, then a
 * frame; the outcome is read through errorOf, the level lists or failureBits. Statistics,
 * photometric scores, contrast, shrinking and searches are recomputed in plain, slow code that the
 * library must match exactly. Positions and ratios are mostly Q15 integers, in which 32768 stands
 * for one.
 */
#include "motion/tracker/block_tracker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/memory/scoped.h"
#include "foundation/threads/parallel_executor.h"
#include "motion/blocks/block_matcher.h"
#include "motion/image/contrast.h"
#include "motion/image/shrink.h"
#include "motion/tracker/feature_data.h"
#include "motion/tracker/fit.h"
#include "motion/tracker/pyramid.h"
#include "support/scene.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedTracker = Scoped<tvk_BlockTracker, tvk_construct_BlockTracker, tvk_destruct_BlockTracker>;

const Picture& paintedSphere() {
  static const Picture sphere = paintShapes(3072, 1536);
  return sphere;
}

GuardedImage frameOf(const Camera& camera, const Picture& sphere = paintedSphere()) {
  return toImage(expose(camera.photograph(sphere), 1, 2, std::lround(1000 * std::abs(camera.yaw)) + 1),
                 kYvu420Semiplanar);
}

// The caller's own options must be set before this call, because init already uses some of them;
// the three set here replace the caller's. If init fails, its result is returned and no base image
// is set.
tvk_Result startTracking(tvk_BlockTracker& tracker, const tvk_Image& base, int32_t solverType = kSolverRotation,
                         int32_t fitMethod = kFitTwoPass) {
  tracker.solverType = solverType;
  tracker.fitMethod = fitMethod;
  tracker.angleOfView = 70;
  const tvk_Result result = tvk_BlockTracker_init(&tracker, base.width, base.height);
  return result != TVK_OK ? result : tvk_BlockTracker_setBaseImage(&tracker, &base);
}

// The worst over a grid of the points that both frames show.
double errorOf(const tvk_BlockTracker& tracker, const Camera& turned) {
  tvk_Mvec8Real motion = {};
  tvk_BlockTracker_outputMvecReal(&tracker, &motion);
  double worst = 0;
  for (int32_t y = 40; y < 480; y += 80) {
    for (int32_t x = 40; x < 640; x += 80) {
      const tvk_PointReal truth = Camera().mapTo(turned, x, y), found = mapPoint(motion, x, y);
      if (!contains({0, 0, 640, 480}, truncateToInt32(truth.x), truncateToInt32(truth.y))) continue;
      const double error = std::hypot(found.x - truth.x, found.y - truth.y);
      // The negated comparison also lets a NaN in, which error > worst would pass over. A motion
      // that maps the whole grid to NaN thus returns NaN and not a perfect 0.
      if (!(error <= worst)) worst = error;
    }
  }
  return worst;
}

// A turn is tracked first from nothing, where the coarse search must find the start, and then from
// a seed with that search skipped. The base frame is shared, but new trackers are made for each
// turn, so no estimate carries over. The helper returns void because ASSERT needs that.
void expectJumpsFollowed(const Picture& sphere) {
  const GuardedImage base = frameOf({}, sphere);
  double worstJump = 0, worstSeeded = 0;
  for (const Camera& turned :
       {Camera{.yaw = 0.02, .roll = 0.01}, Camera{.yaw = -0.1, .pitch = 0.05}, Camera{.yaw = 0.18}}) {
    const GuardedImage frame = frameOf(turned, sphere);
    TestHeap env;
    ScopedTracker tracker(env);
    ASSERT_EQ(startTracking(tracker, base) | tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
    EXPECT_EQ(tracker.failureBits, 0u);
    worstJump = std::max(worstJump, errorOf(tracker, turned));

    // As the still aligner and the deformer use it: no shift search, and a start that is a few pixels off.
    for (const bool asDeformer : {false, true}) {
      ScopedTracker refiner(env);
      refiner.coarseMode = kCoarseSkipped;
      refiner.normalizeContrast = asDeformer;
      refiner.minLevelPixels = asDeformer ? 2400 : 600;
      tvk_Mvec8Real seed = {};
      // The seed is the true turn with 0.008 added to the yaw and 0.005 taken from the pitch: yaw
      // 0.02 and pitch 0 become 0.028 and -0.005. The roll is exact.
      tvk_Mvec8Real_setRotationAngle(&seed, turned.yaw + 0.008, turned.pitch - 0.005, turned.roll, 640, 480, 70, false);
      ASSERT_EQ(startTracking(refiner, base, kSolverRestrainedHomography), TVK_OK);
      // Without the coarse search the seed is what brings the tracker near enough, so it is set
      // after the base image and before the frame is added.
      tvk_BlockTracker_setState(&refiner, nullptr, &seed);
      ASSERT_EQ(tvk_BlockTracker_addImage(&refiner, &frame), TVK_OK);
      worstSeeded = std::max(worstSeeded, errorOf(refiner, turned));
    }
  }
  testing::Test::RecordProperty("pixels", std::to_string(worstJump) + " " + std::to_string(worstSeeded));
  EXPECT_LT(worstJump, 1);
  EXPECT_LT(worstSeeded, 1.5);
}

TEST(BlockTracker, FollowsAJumpInAPaintedScene) { expectJumpsFollowed(paintedSphere()); }

TEST(BlockTracker, FollowsAJumpInARealScene) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  expectJumpsFollowed(loadScene("town-campus"));
}

TEST(BlockTracker, EveryFitMethodAndOptionFindsASmallTurn) {
  const Camera turned = {.yaw = 0.03, .pitch = -0.02};
  const GuardedImage base = frameOf({}), frame = frameOf(turned);
  // The larger frame shows the same view with 1.5 times as many pixels a side. The motion must
  // still come out in base pixels, since errorOf measures both frames alike.
  const GuardedImage larger = frameOf({.width = 960, .height = 720, .yaw = turned.yaw, .pitch = turned.pitch});
  const std::pair<int32_t, void (*)(tvk_BlockTracker&)> cases[] = {
      {kFitPlain, nullptr},
      {kFitByScore, nullptr},
      {kFitByConsensus, nullptr},
      {kFitByHistory, nullptr},
      {kFitAllLevels, nullptr},
      {kFitTwoPass, [](tvk_BlockTracker& tracker) { tracker.lumaTableMode = true; }},
      {kFitTwoPass, [](tvk_BlockTracker& tracker) { tracker.bandPassCoarse = true; }},
      {kFitTwoPass, [](tvk_BlockTracker& tracker) { tracker.coarseMode = kCoarseTracked; }},
      {kFitTwoPass, [](tvk_BlockTracker& tracker) { tracker.blockType = kGradientBlock; }},
      {kFitTwoPass, [](tvk_BlockTracker& tracker) { tracker.blockType = kScoredMatchedBlock; }},
      {kFitTwoPass, [](tvk_BlockTracker& tracker) { tracker.blockType = kHybridBlock; }},
      {kFitTwoPass,
       [](tvk_BlockTracker& tracker) {
         tracker.fullResolution = true;
         tracker.region = {40, 30, 600, 450};
       }},
  };
  for (const auto& row : cases) {
    for (const GuardedImage* image : {&frame, &larger}) {
      SCOPED_TRACE(testing::Message() << "row " << &row - cases << ", width " << image->width);
      TestHeap env;
      ScopedTracker tracker(env);
      if (row.second) row.second(tracker);
      ASSERT_EQ(startTracking(tracker, base, kSolverRotation, row.first), TVK_OK);
      // The consensus fit is refused with TVK_UNSUPPORTED, yet the motion left in the tracker must
      // meet the same limit of 2.5 pixels as the others.
      EXPECT_EQ(tvk_BlockTracker_addImage(&tracker, image), row.first == kFitByConsensus ? TVK_UNSUPPORTED : TVK_OK);
      EXPECT_LT(errorOf(tracker, turned), 2.5);
      // Refining at full resolution needs a frame of the base's size, so the 960 pixel wide one
      // leaves fullResValid unset even with the option on.
      EXPECT_EQ(tracker.fullResValid, tracker.fullResolution && image == &frame);
    }
  }
}

TEST(BlockTracker, LoadedFeatureDataGivesTheSameBits) {
  const Camera turned = {.yaw = 0.05};
  const GuardedImage base = frameOf({}), frame = frameOf(turned);
  TestHeap env;
  ScopedTracker writer(env), reader(env);
  writer.coarseReference = reader.coarseReference = false;
  // The reader starts from the other image, so it can match the writer only if loading replaces
  // what it had made from that image.
  ASSERT_EQ(startTracking(writer, base) | startTracking(reader, frame), TVK_OK);
  int32_t size = 0;
  tvk_BlockTracker_getFeatDataSize(&writer, &size, true);
  std::vector<uint8_t> data(size);
  ASSERT_EQ(tvk_BlockTracker_dumpFeatData(&writer, data.data(), true), TVK_OK);
  ASSERT_EQ(tvk_BlockTracker_loadFeatData(&reader, data.data()), TVK_OK);
  ASSERT_EQ(tvk_BlockTracker_addImage(&writer, &frame) | tvk_BlockTracker_addImage(&reader, &frame), TVK_OK);
  EXPECT_TRUE(std::equal(writer.estimate.m, writer.estimate.m + 9, reader.estimate.m));

  tvk_Mvec8Real refitted = {};
  // No image is passed: the homography is fitted to what the writer still holds from addImage, so
  // this has to follow that call.
  ASSERT_EQ(tvk_BlockTracker_recalcMvec(&writer, &refitted, kSolverHomography), TVK_OK);
  EXPECT_NEAR(mapPoint(refitted, 320, 240).x, Camera().mapTo(turned, 320, 240).x, 0.5);
  int32_t aligned, unaligned;
  // The same level is scored with its fitted motion and with none; the fit must leave less than a
  // tenth of the difference.
  tvk_BlockTracker_calcYDiff(&writer, &aligned, &writer.levelMotions[1], 1, 8, 3);
  tvk_BlockTracker_calcYDiff(&writer, &unaligned, &kIdentityMotion, 1, 8, 3);
  EXPECT_LT(10 * aligned, unaligned);

  data[7] = 0x40;  // the first block count
  EXPECT_EQ(tvk_BlockTracker_loadFeatData(&reader, data.data()), TVK_BAD_DATA);
}

// What a level's statistics must be, counted from its blocks as addImage left them.
tvk_BlockTrackerLevelStats countedStats(const tvk_BlockTrackerFPList& list) {
  int64_t tracked = 0, inside = 0, inliers = 0, scores = 0;
  for (int32_t block = 0; block < list.count; ++block) {
    // A negative position marks a block that was not found. Blocks predicted outside the frame are
    // left out of the inlier ratio's divisor, while lost ones still count there.
    const bool found = list.trackedX[block] >= 0;
    tracked += found;
    inside += list.trackedX[block] != kBlockOutside;
    inliers += list.inlier[block] != 0;
    if (found) scores += list.score[block];
  }
  // The shares are in Q15: 12 of 16 blocks give 24576. An empty list gives 0, as the divisor is
  // kept at 1 or more.
  const auto share = [](int64_t part, int64_t whole) { return int32_t(part * 32768 / std::max<int64_t>(whole, 1)); };
  // The mean score is in units of 1/128: 20 blocks with 600 together give 3840, which is 30. The
  // sum is capped at 0x400000, and 128 times that is 2^29, still within an int32_t.
  return {share(tracked, list.count), share(inliers, inside),
          int32_t(std::min<int64_t>(scores, 0x400000) * 128 / std::max<int64_t>(tracked, 1))};
}

// The mean absolute difference in Q15 of the two images where they overlap, the second shifted by (dx, dy).
int32_t meanDifferenceQ15(const tvk_Image& reference, const tvk_Image& current, int32_t dx, int32_t dy) {
  int64_t sum = 0, area = 0;
  // The bounds keep both pixels inside: with widths of 20 and dx = 3, x runs from 0 to 16 and
  // reads columns 3 to 19 of the second image. The shift must leave some overlap, as its area is
  // the divisor.
  for (int32_t y = std::max(0, -dy); y < std::min(reference.height, current.height - dy); ++y) {
    for (int32_t x = std::max(0, -dx); x < std::min(reference.width, current.width - dx); ++x) {
      sum += std::abs(reference.planes[0].data[y * reference.planes[0].pitch + x] -
                      current.planes[0].data[(y + dy) * current.planes[0].pitch + x + dx]);
      ++area;
    }
  }
  return int32_t((sum << 15) / area);
}

TEST(BlockTracker, ReportsLevelStatisticsAndFailureBitsAsItsBlocksAndItsSearchSay) {
  const GuardedImage base = frameOf({}), frame = frameOf({.yaw = 0.03, .pitch = -0.015});
  TestHeap env;
  ScopedTracker tracker(env);
  tracker.coarseReference = false;  // every frame is searched against the base, from the identity
  // The same frame is added again for each case below. Starting afresh makes its scores come out
  // the same, so that limits taken from the first run stay exact.
  tracker.resetEstimate = true;
  ASSERT_EQ(startTracking(tracker, base), TVK_OK);
  const int32_t coarsest = tracker.levelCount - 1;
  ASSERT_GE(coarsest, 2);

  ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
  ASSERT_EQ(tracker.failureBits, 0u);
  int32_t lowestMeanScore = INT32_MAX;
  for (int32_t level = 0; level < coarsest; ++level) {
    const tvk_BlockTrackerLevelStats expected = countedStats(tracker.levelLists[level]);
    const tvk_BlockTrackerLevelStats& stats = tracker.levelStats[level];
    EXPECT_EQ(stats.trackedRatio, expected.trackedRatio) << level;
    EXPECT_EQ(stats.inlierRatio, expected.inlierRatio) << level;
    EXPECT_EQ(stats.meanScore, expected.meanScore) << level;
    lowestMeanScore = std::min(lowestMeanScore, stats.meanScore);
  }
  // The searched level is not tracked.
  EXPECT_EQ(tracker.levelStats[coarsest].meanScore, 0);
  EXPECT_EQ(tracker.levelStats[coarsest].trackedRatio, 0);
  const int32_t searchScore = meanDifferenceQ15(tracker.baseLevels[coarsest], tracker.currentLevels[coarsest],
                                                int32_t(tracker.coarseShift.x), int32_t(tracker.coarseShift.y));
  ASSERT_GT(searchScore, 0);

  constexpr uint32_t kLimited = kBlockScoreTooLow | kCoarseShiftRefused;
  const struct {
    // The two limits treat equality differently. A mean score equal to scoreLimit passes and one
    // below it fails, while a search score equal to coarseScoreLimit is already refused. The cases
    // therefore sit right at the measured values and one above them.
    int32_t scoreLimit, coarseScoreLimit, reportFailure;
    uint32_t bits, reported;
  } cases[] = {
      {lowestMeanScore, searchScore + 1, 1, 0, 0},
      {lowestMeanScore + 1, searchScore + 1, 1, kBlockScoreTooLow, kBlockScoreTooLow},
      {0, searchScore, 1, kCoarseShiftRefused, kCoarseShiftRefused},
      {lowestMeanScore + 1, searchScore, 0, kLimited, 0},
  };
  for (const auto& [scoreLimit, coarseScoreLimit, reportFailure, bits, reported] : cases) {
    SCOPED_TRACE(testing::Message() << scoreLimit << " " << coarseScoreLimit << " " << reportFailure);
    tracker.scoreLimit = scoreLimit;
    tracker.coarseScoreLimit = coarseScoreLimit;
    tracker.reportFailure = reportFailure;
    ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
    EXPECT_EQ(tracker.failureBits & kLimited, bits);
    // The -1 makes an output that was not written show. With reportFailure at 0 the code must be
    // 0, though failureBits keep what was found.
    int32_t code = -1;
    ASSERT_EQ(tvk_BlockTracker_getFailureCode(&tracker, &code), TVK_OK);
    EXPECT_EQ(uint32_t(code) & kLimited, reported);
    EXPECT_EQ(code == 0, !reportFailure || tracker.failureBits == 0);
  }
}

// A level is fitted only with 16 tracked blocks or more; one with fewer, too low a mean score or too few inliers
// reports too few blocks.
TEST(BlockTracker, FitsOnlyLevelsOfSixteenTrackedBlocksAndReportsPoorOnes) {
  static const Picture clouds = paintClouds(3072, 1536, 40);
  int32_t fitted = 0, unfitted = 0;
  // The point counts lie close around 16, where a few lost blocks decide whether a level is
  // fitted. Points asked for are not yet blocks tracked, so the levels are judged below by what
  // was really found.
  for (const auto& [sphere, points] : {std::pair{&paintedSphere(), 12},
                                       {&paintedSphere(), 15},
                                       {&paintedSphere(), 16},
                                       {&paintedSphere(), 17},
                                       {&paintedSphere(), 24},
                                       {&clouds, 256}}) {
    SCOPED_TRACE(points);
    const GuardedImage base = frameOf({}, *sphere), frame = frameOf({.yaw = 0.02}, *sphere);
    TestHeap env;
    ScopedTracker tracker(env);
    tracker.pointsPerLevel = points;
    ASSERT_EQ(startTracking(tracker, base), TVK_OK);
    ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
    bool tooFew = false;
    for (int32_t level = 0; level < tracker.levelCount - 1; ++level) {
      const tvk_BlockTrackerFPList& list = tracker.levelLists[level];
      int32_t tracked = 0, inside = 0, inliers = 0, scores = 0;
      for (int32_t block = 0; block < list.count; ++block) {
        tracked += list.trackedX[block] >= 0;
        inside += list.trackedX[block] != kBlockOutside;
        inliers += list.inlier[block] != 0;
        scores += list.trackedX[block] >= 0 ? list.score[block] : 0;
      }
      const bool fit = tracked >= 16;
      const tvk_Mvec8Real &before = tracker.predictedMotions[level], &after = tracker.levelMotions[level];
      // An unfitted level keeps its predicted motion to the last bit, so an unchanged matrix is
      // the sign that no fit took place.
      EXPECT_EQ(!std::equal(before.m, before.m + 9, after.m), fit) << level << ": " << tracked;
      // A level is poor with a mean score under 3 or with inliers under a fifth of the blocks
      // inside: 20 tracked blocks with 59 points together are poor, and so are 4 inliers of 25.
      // One poor level is enough to set the tracker's bit.
      tooFew |= !fit || scores < 3 * tracked || 5 * inliers < inside;
      (fit ? fitted : unfitted) += 1;
    }
    EXPECT_EQ((tracker.failureBits & kTooFewBlocks) != 0, tooFew);
  }
  EXPECT_GT(fitted, 0);
  EXPECT_GT(unfitted, 0);
}

TEST(BlockTracker, CallsItsMotionFullResolutionOnlyWhenItWasRefinedThere) {
  const Camera turned = {.yaw = 0.03, .pitch = -0.01};
  const GuardedImage base = frameOf({}), frame = frameOf(turned);
  TestHeap env;
  ScopedTracker writer(env);
  writer.fullResolution = true;
  ASSERT_EQ(startTracking(writer, base), TVK_OK);
  int32_t size = 0;
  ASSERT_EQ(tvk_BlockTracker_getFeatDataSize(&writer, &size, true), TVK_OK);
  std::vector<uint8_t> data(size);
  ASSERT_EQ(tvk_BlockTracker_dumpFeatData(&writer, data.data(), true), TVK_OK);

  // The data switches full resolution on, but only a tracker initialised with it has a solver for it.
  for (const bool fullResolutionAtInit : {true, false}) {
    SCOPED_TRACE(fullResolutionAtInit);
    // startTracking is not used because it would set a base image; here the reader must have
    // nothing but the loaded data to compare the frame with.
    ScopedTracker reader(env);
    reader.solverType = kSolverRotation;
    reader.fitMethod = kFitTwoPass;
    reader.angleOfView = 70;
    reader.fullResolution = fullResolutionAtInit;
    reader.coarseReference = false;  // the loaded coarsest level is the reference
    ASSERT_EQ(tvk_BlockTracker_init(&reader, base.width, base.height), TVK_OK);
    ASSERT_EQ(tvk_BlockTracker_loadFeatData(&reader, data.data()), TVK_OK);
    ASSERT_EQ(tvk_BlockTracker_setState(&reader, nullptr, &kIdentityMotion), TVK_OK);
    // Without a solver the last refinement fails and sets kBlockFitFailed, but the motion found by
    // the other levels must still hold to 2.5 pixels. The result code is left open in that case.
    const tvk_Result result = tvk_BlockTracker_addImage(&reader, &frame);
    EXPECT_EQ(reader.fullResValid, fullResolutionAtInit);
    EXPECT_EQ(reader.failureBits & kBlockFitFailed, fullResolutionAtInit ? 0u : kBlockFitFailed);
    if (fullResolutionAtInit) {
      EXPECT_EQ(result, TVK_OK);
    }
    EXPECT_LT(errorOf(reader, turned), 2.5);
  }
}

// Blocks that a translation explains, and pairs around it whose weighted offsets cancel, so that the fits must give
// the translation exactly and keep exactly the blocks within their limit.
TEST(BlockFits, KeepTheBlocksWithinTheirLimitAndWeighByTheirScores) {
  constexpr int32_t kUnit = kQ15One / 32;  // the residuals' unit
  const struct {
    int32_t fitMethod;
    // The two-pass limit lies between 55 and 56 units, about 1.72 and 1.75 pixels, whose squares
    // are 3025 and 3136. The limit of the fit over all levels lies between 45 and 46 units, with
    // squares 2025 and 2116.
    int32_t within, beyond;  // in kUnit; the squares lie either side of the method's limit
    // The pair's weighted offsets cancel, as 120 * 127 = 127 * 120, though the offsets themselves
    // differ. With steps of 8 both are under one unit and stay in; with steps of kUnit they are
    // 3.75 and 3.97 pixels and must be dropped.
    int32_t pairStep;        // Q15 of the pair whose offsets are 120 and -127 steps, with scores 127 and 120
    // A score of 300 has to weigh as 127 to balance its twin, so the first row fails if the weight
    // is not capped.
    int32_t strongScore;     // of a block whose twin opposite scores 127
    bool pairKept;
  } cases[] = {{kFitTwoPass, 55, 56, 8, 300, true}, {kFitAllLevels, 45, 46, kUnit, 127, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.fitMethod);
    struct Block {
      int32_t x, y, dx, dy, score;  // the offset from the translation in Q15
      bool kept;
    };
    std::vector<Block> blocks;
    for (int32_t j = 0; j < 6; ++j) {
      for (int32_t i = 0; i < 8; ++i) blocks.push_back({10 + 20 * i, 10 + 20 * j, 0, 0, 60, true});
    }
    for (const int32_t sign : {1, -1}) {
      // These blocks come in twins at the same place with opposite offsets, so that neither the
      // shift nor the turn is pulled either way.
      blocks.push_back({40, 40, sign * row.within * kUnit, 0, 60, true});
      blocks.push_back({60, 40, 0, sign * row.beyond * kUnit, 60, false});
      blocks.push_back({100, 80, sign * 10 * kUnit, 0, sign > 0 ? row.strongScore : 127, true});
    }
    blocks.push_back({80, 60, 120 * row.pairStep, 0, 127, row.pairKept});
    blocks.push_back({80, 60, -127 * row.pairStep, 0, 120, row.pairKept});

    // Both numbers are whole in Q15, 106496 and -49152, so no rounding blurs the expected motion
    // or the residuals next to the limits.
    const tvk_PointReal shift = {3.25, -1.5};
    std::vector<int32_t> baseX, baseY, trackedX, trackedY, scores, inliers(blocks.size() + 1, -1);
    for (const Block& block : blocks) {
      baseX.push_back(block.x);
      baseY.push_back(block.y);
      trackedX.push_back(int32_t((block.x + shift.x) * kQ15One) + block.dx);
      trackedY.push_back(int32_t((block.y + shift.y) * kQ15One) + block.dy);
      scores.push_back(block.score);
    }
    // And one that was not found.
    baseX.push_back(70), baseY.push_back(70), trackedX.push_back(kBlockLost), trackedY.push_back(kBlockLost);
    scores.push_back(127);
    // The list borrows the vectors' arrays and so must not be destructed.
    tvk_BlockTrackerFPList list = {.count = int32_t(baseX.size()),
                                   .baseX = baseX.data(),
                                   .baseY = baseY.data(),
                                   .trackedX = trackedX.data(),
                                   .trackedY = trackedY.data(),
                                   .score = scores.data(),
                                   .inlier = inliers.data()};

    TestHeap env;
    Scoped<tvk_MILsm, tvk_construct_MILsm, tvk_destruct_MILsm> solver(env);
    ASSERT_EQ(tvk_MILsm_init(&solver, kSolverRigid, 2), TVK_OK);  // a turn moves an offset at right angles to it
    tvk_BlockTracker tracker = {.fitMethod = row.fitMethod};
    tvk_Mvec8Real motion = kIdentityMotion;
    ASSERT_EQ(fitMotion(tracker, motion, {&list, 1}, solver), TVK_OK);
    EXPECT_EQ(tracker.failureBits, 0u);
    // Two points far apart are checked, because a motion with a slight turn could still map one of
    // them rightly.
    EXPECT_LT(std::hypot(mapPoint(motion, 0, 0).x - shift.x, mapPoint(motion, 0, 0).y - shift.y), 1e-6);
    EXPECT_LT(std::hypot(mapPoint(motion, 160, 120).x - 160 - shift.x, mapPoint(motion, 160, 120).y - 120 - shift.y),
              1e-6);
    for (size_t block = 0; block < blocks.size(); ++block) EXPECT_EQ(inliers[block], blocks[block].kept) << block;
    EXPECT_EQ(inliers.back(), -1);  // not looked at
  }
}

// The brightness-compensated mean squared difference, computed cell by cell as the photometric score is defined.
int32_t cellwiseDifference(const tvk_Image& base, const tvk_Image& current, const tvk_Mvec8Real& motion,
                           int32_t shift) {
  const int32_t step = 1 << shift;
  const auto pixel = [&](int32_t x, int32_t y) { return int64_t{current.planes[0].row(y)[x]}; };
  // Only the corners of the cells go through the motion; the pixels between them are interpolated.
  // Under a perspective motion that differs from mapping each pixel, so the check has to go the
  // same way.
  const auto node = [&](int32_t i, int32_t j) {
    tvk_Point q;
    tvk_Mvec8Real_trans2DF32(&motion, &q.x, &q.y, i * step * kQ15One, j * step * kQ15One);
    return q;
  };
  // C++ division cuts towards zero, while this one goes down: -5 over 4 gives -2 and not -1.
  // Positions just left of or above the image thus do not slip onto pixel 0.
  const auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const auto lerp = [&](int64_t a, int64_t b, int64_t t) { return floorDiv(a * (step - t) + b * t, step); };
  int64_t score = 0, counted = 0;
  for (int32_t j = 0; j < base.height >> shift; ++j) {
    for (int32_t i = 0; i < base.width >> shift; ++i) {
      // A cell that reaches the last column or row is one pixel smaller: with a width of 48 and
      // cells of 8, the sixth is 7 wide.
      const int32_t cw = (i + 1) * step >= base.width - 1 ? base.width - i * step - 1 : step;
      const int32_t ch = (j + 1) * step >= base.height - 1 ? base.height - j * step - 1 : step;
      const tvk_Point corners[] = {node(i, j), node(i + 1, j), node(i, j + 1), node(i + 1, j + 1)};
      // If the four corners lie inside with room for the right and lower neighbours, so do the
      // pixels between them, and no pixel needs a check of its own. Both paths are repeated here
      // because they round differently.
      bool fast = true;
      for (const tvk_Point& c : corners) {
        fast &= c.x >= 0 && c.x < (current.width - 2) * kQ15One && c.y >= 0 && c.y < (current.height - 2) * kQ15One;
      }
      int64_t sum = 0, squares = 0, m = 0;
      for (int32_t v = 0; v < ch; ++v) {
        const int64_t leftX = lerp(corners[0].x, corners[2].x, v), leftY = lerp(corners[0].y, corners[2].y, v);
        const int64_t rightX = lerp(corners[1].x, corners[3].x, v), rightY = lerp(corners[1].y, corners[3].y, v);
        for (int32_t u = 0; u < cw; ++u) {
          const int64_t x = lerp(leftX, rightX, u), y = lerp(leftY, rightY, u);
          const int64_t px = floorDiv(x, kQ15One), py = floorDiv(y, kQ15One);
          int64_t c;
          if (fast) {
            // Fractions are cut to 8 bits, half a pixel being 128, and the result is cut once at
            // the end. The other path keeps 15 bits and cuts after each interpolation.
            const int64_t fx = (x & 0x7FFF) >> 7, fy = (y & 0x7FFF) >> 7;
            c = ((pixel(px, py) * (256 - fx) + pixel(px + 1, py) * fx) * (256 - fy) +
                 (pixel(px, py + 1) * (256 - fx) + pixel(px + 1, py + 1) * fx) * fy) >>
                16;
          } else {
            if (px < 0 || px >= current.width - 1 || py < 0 || py >= current.height - 1) continue;
            const int64_t fx = x & 0x7FFF, fy = y & 0x7FFF;
            const int64_t a = (pixel(px, py) * (32768 - fx) + pixel(px + 1, py) * fx) >> 15;
            const int64_t b = (pixel(px, py + 1) * (32768 - fx) + pixel(px + 1, py + 1) * fx) >> 15;
            c = (a * (32768 - fy) + b * fy) >> 15;
          }
          const int64_t d = base.planes[0].row(j * step + v)[i * step + u] - c;
          sum += d, squares += d * d, ++m;
        }
      }
      if (fast) {
        // Taking off the squared sum over the count removes the cell's mean difference, so a mere
        // change of brightness costs nothing. This path divides by and counts the full step * step
        // even for the smaller cells at the edge: 7 x 8 = 56 pixels count as 64.
        score += squares - (sum * sum >> 2 * shift);
        counted += int64_t{step} * step;
      } else if (m > 0) {
        score += squares - sum * sum / m;
        counted += m;
      }
    }
  }
  // Images without a pixel in common score 0x40000000, far above 65025, the largest mean square
  // that 8-bit pixels can give.
  return counted == 0 ? 0x40000000 : int32_t(score / counted);
}

TEST(BlockTracker, ScoresAMotionByTheDifferenceThatRemainsInEachCell) {
  Random random;
  // Sides of whole cells, whose last column and row are left out.
  GuardedImage base(48, 40, kUint8), current(48, 40, kUint8);
  base.fill(random);
  current.fill(random);
  // Filled in by hand with one level that points at the local images, so the tracker is neither
  // constructed nor destructed.
  tvk_BlockTracker tracker = {.levelCount = 1, .baseLevels = &base, .currentLevels = &current};
  const tvk_Mvec8Real motions[] = {kIdentityMotion,
                                   {{1, 0, 2.3, 0, 1, -1.7, 0, 0, 1}, {}},
                                   {{0.97, -0.1, 9, 0.1, 0.97, -6, 1e-4, 0, 1}, {}},
                                   {{1, 0, 30.5, 0, 1, 20.25, 0, 0, 1}, {}},  // partly outside
                                   {{1, 0, 6.5, 0, 1, 2.5, 0, 0, 1}, {}},     // corners just short of the edges
                                   {{0.9, 0, 2, 0, 0.9, 1.5, 0, 0, 1}, {}},   // every cell inside
                                   {{1, 0, -100, 0, 1, 0, 0, 0, 1}, {}}};     // wholly outside
  for (const int32_t shift : {2, 3}) {
    for (const tvk_Mvec8Real& motion : motions) {
      int32_t found = -1;
      ASSERT_EQ(tvk_BlockTracker_calcYDiff(&tracker, &found, &motion, 0, 1 << shift, shift), TVK_OK);
      EXPECT_EQ(found, cellwiseDifference(base, current, motion, shift)) << shift << " " << &motion - motions;
    }
  }
}

TEST(BlockTracker, ReportsEveryFailedAllocation) {
  const GuardedImage image = toImage(paintShapes(160, 120), kUint8);
  forEachFailingAllocation([&](tvk_Environment* env) {
    ScopedTracker tracker(env);
    tvk_Result result = startTracking(tracker, image);
    if (result == TVK_OK) result = tvk_BlockTracker_addImage(&tracker, &image);
    // A failed allocation must show in a result or in kBlockFitFailed, and neither may show when
    // the allocations succeeded.
    EXPECT_EQ(result != TVK_OK || tracker.failureBits & kBlockFitFailed, allocationFailed());
  });
}

TEST(BlockTracker, ReportsBlackFramesAndStaysFinite) {
  TestHeap env;
  ScopedTracker tracker(env);
  // A picture without features is no error: the calls return TVK_OK, and the lack of blocks is
  // told by failureBits while the estimate stays free of NaN and infinity.
  const GuardedImage black(640, 480, kUint8);
  ASSERT_EQ(startTracking(tracker, black) | tvk_BlockTracker_addImage(&tracker, &black), TVK_OK);
  for (const double entry : tracker.estimate.m) EXPECT_TRUE(std::isfinite(entry));
  EXPECT_TRUE(tracker.failureBits & kTooFewBlocks);
}

// The mean goes to 128 and a standard deviation to 64 grey levels; a large image is measured by its rows' means.
TEST(NormalizeImage, MapsTheMeanTo128AndADeviationTo64Levels) {
  Random random;
  // 37x23 is measured pixel by pixel, while 256x160 = 40960 passes the limit of 32768 and goes by
  // rows. A spread of 0 gives a flat image, whose deviation of 0 is raised to 16.
  for (const auto& [width, height, spread] : {std::tuple{37, 23, 60}, {256, 160, 90}, {30, 20, 0}}) {
    SCOPED_TRACE(width);
    GuardedImage image(width, height, kUint8), normalised(width, height, kUint8);
    for (uint8_t& byte : image.bytes()) byte = uint8_t(120 + random.integer(-spread, spread / 2));
    const bool byRows = width * height >= 32768;
    int64_t sum = 0, squares = 0;
    for (int32_t y = 0; y < height; ++y) {
      int64_t rowSum = 0, rowSquares = 0;
      for (int32_t x = 0; x < width; ++x) {
        const int64_t value = image.planes[0].row(y)[x];
        rowSum += value;
        rowSquares += value * value;
      }
      // A row's mean is cut to a whole number before the rows are averaged, so the result can
      // differ from the mean over the pixels and has to be worked out in this order.
      sum += byRows ? rowSum / width : rowSum;
      squares += byRows ? rowSquares / width : rowSquares;
    }
    const int64_t count = byRows ? height : width * height, mean = sum / count;
    const int32_t deviation = std::max({int32_t(std::sqrt(double(squares / count - mean * mean))), 1, 16});

    int32_t foundMean = -1, foundDeviation = -1;
    std::copy(image.bytes().begin(), image.bytes().end(), normalised.bytes().begin());
    ASSERT_EQ(tvk_MotionUtil_normalizeImage(&normalised, &normalised, &foundMean, &foundDeviation, 16), TVK_OK);
    EXPECT_EQ(foundMean, mean);
    EXPECT_EQ(foundDeviation, deviation);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // With a deviation of 16 the Q15 factor is 1024, and a pixel 16 above the mean goes up by
        // 64, to 192. With 30 the factor 546.13 is cut to 546, and a pixel 30 above goes up by 63.
        // What leaves the byte's range is clamped to 0 or 255.
        const int64_t t = (image.planes[0].row(y)[x] - mean) * 128 * (32768 / (2 * deviation)) >> 15;
        ASSERT_EQ(normalised.planes[0].row(y)[x], t < -128 ? 0 : t >= 128 ? 255 : t + 128) << x << " " << y;
      }
    }
  }
}

TEST(ShrinkImage, StaysInsideASourceOfAnotherShape) {
  GuardedImage source(6, 3, kUint8), shrunk(5, 4, kUint8);
  uint8_t next = 0;
  for (uint8_t& byte : source.bytes()) byte = next++;
  const tvk_Rect whole = boundsOf(source), tooHigh = {0, 0, 6, 4};
  // Columns 0, 1.5, 3, 4.5 and 6 are read at 0, 1, 3, 4 and 5, the last one held at the edge. Rows
  // 0, 1.5, 3 and 4.5 are read at 0, 1, 2 and 2, which is why the third row comes twice.
  ASSERT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &whole, kQ15One * 3 / 2, nullptr), TVK_OK);
  const std::vector<uint8_t> expected = {0, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 12, 13, 15, 16, 17};
  EXPECT_EQ(pixelsOf(shrunk), expected);
  EXPECT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &tooHigh, 2 * kQ15One, nullptr), TVK_BAD_ARGUMENT);
}

// A fractional ratio reads the luminance that a whole one reads: the luma plane, the Y of an interleaved pixel, the
// green of an RGB one. The byte is found from the format's name, and the sample from the ratio's multiples.
TEST(ShrinkImage, TakesTheNearestLumaOfEveryFormatThatAWholeRatioReads) {
  const auto lumaOf = [](int32_t format) -> std::pair<int32_t, int32_t> {  // bytes a pixel, place of the sample
    const std::string name = kFormatNames[format];
    // The prefix is seven characters long, so in YUV444_UYV the Y is found at 8 and is byte 1 of
    // the pixel. Planar formats fall through to the last line, one byte a pixel in the first
    // plane.
    if (name.starts_with("YUV444_") && !name.ends_with("PLANAR")) return {3, int32_t(name.find('Y', 7) - 7)};
    if (name.ends_with("8888")) return {4, int32_t(name.find('G'))};
    if (name == "RGB888") return {3, 1};
    return {1, 0};
  };
  const int32_t formats[] = {kUint8,     kYvu420Semiplanar, kYuv422Planar, kYuv444Planar, kYuv444Yuv, kYuv444Uyv,
                             kYuv444Vuy, kRgb888,           kRgba8888,     kArgb8888,     kGbra8888,  kAbgr8888};
  const tvk_Rect rect = {2, 1, 9, 5};
  Random random;
  for (const int32_t format : formats) {
    // None of the ratios is whole. One just over 2 must not be taken for 2, and one half enlarges,
    // so that two columns and two rows of the output read the same source pixel.
    for (const int32_t ratio : {kQ15One * 3 / 2, kQ15One * 5 / 4, kQ15One * 2 + 1, kQ15One / 2}) {
      SCOPED_TRACE(testing::Message() << kFormatNames[format] << " at " << ratio);
      GuardedImage source(9, 5, format, 3), shrunk(5, 4, kUint8);
      source.fill(random);
      ASSERT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &rect, ratio, nullptr), TVK_OK);
      const auto [pixelBytes, place] = lumaOf(format);
      for (int32_t y = 0; y < shrunk.height; ++y) {
        for (int32_t x = 0; x < shrunk.width; ++x) {
          const int32_t column = std::min(rect.left + int32_t(int64_t{x} * ratio >> 15), source.width - 1);
          const int32_t row = std::min(rect.top + int32_t(int64_t{y} * ratio >> 15), source.height - 1);
          ASSERT_EQ(shrunk.planes[0].row(y)[x], source.planes[0].row(row)[column * pixelBytes + place])
              << x << ", " << y;
        }
      }
    }
  }
  for (const int32_t format : {kBgr888, kRgb565, kBayer8Rggb, kInt32}) {
    GuardedImage source(9, 5, format), shrunk(5, 4, kUint8);
    EXPECT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &rect, kQ15One * 3 / 2, nullptr), TVK_UNSUPPORTED);
  }
}

// With a pool, factors 2 to 4 are cut into row bands; a band may hold no rows when the output is lower than the
// bands are many. Each output is checked against the samples the factor names: the diagonal pair for 2, the corners
// two apart for 3 and 4.
TEST(ShrinkImage, ABandedWholeRatioTakesTheSamplesOfItsFactor) {
  TestHeap heap;
  Scoped<tvk_ParallelExecutor, tvk_construct_ParallelExecutor, tvk_destruct_ParallelExecutor> pool(heap);
  ASSERT_EQ(tvk_ParallelExecutor_init(&pool, 4, 64), TVK_OK);
  Random random;
  for (const int32_t format : {kUint8, kYvu420Semiplanar}) {
    for (int32_t factor = 2; factor <= 4; ++factor) {
      for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 5}, {4, 11}}) {
        SCOPED_TRACE(testing::Message() << kFormatNames[format] << " by " << factor << ": " << width << " x "
                                        << height);
        const tvk_Rect rect = {3, 1, 3 + width * factor, 1 + height * factor};
        GuardedImage source(rect.right + 2, rect.bottom + 2, format, 3), shrunk(width, height, kUint8);
        shrunk.env = heap;
        source.fill(random);
        ASSERT_EQ(tvk_MotionUtil_shrinkImage(&shrunk, &source, &rect, factor * kQ15One, &pool), TVK_OK);
        const auto at = [&](int32_t x, int32_t y) { return int32_t{source.planes[0].row(y)[x]}; };
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            const int32_t left = rect.left + x * factor, top = rect.top + y * factor;
            const int32_t expected =
                factor == 2 ? (at(left, top) + at(left + 1, top + 1)) >> 1
                            : (at(left, top) + at(left + 2, top) + at(left, top + 2) + at(left + 2, top + 2)) >> 2;
            ASSERT_EQ(shrunk.planes[0].row(y)[x], expected) << x << ", " << y;
          }
        }
      }
    }
  }
}

TEST(GradientAligner, FindsShiftsOfAFractionOfAPixel) {
  const Picture scene = paintShapes(1400, 1000);
  const auto view = [&](int32_t x, int32_t y) {
    return toImage(expose(shrink(crop(scene, x, y, 1280, 960), 4), 1, 1, x), kUint8);
  };
  TestHeap env;
  ScopedTracker tracker(env);
  tracker.blockType = kGradientBlock;
  // The base image is a temporary that is gone after this line, so the tracker must have taken
  // from it by then what addImage will need.
  ASSERT_EQ(startTracking(tracker, view(8, 8)), TVK_OK);
  // Moving the crop 1 pixel left and 2 up moves the shrunk picture right by 0.25 and down by 0.5.
  const GuardedImage frame = view(8 - 1, 8 - 2);
  ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);

  const tvk_BlockTrackerFPList& list = tracker.levelLists[0];
  std::vector<double> errors;
  for (int32_t i = 0; i < list.count; ++i) {
    if (isTracked(list, i))
      errors.push_back(std::hypot(list.trackedX[i] / 32768.0 - list.baseX[i] - 0.25,
                                  list.trackedY[i] / 32768.0 - list.baseY[i] - 0.5));
  }
  ASSERT_GT(errors.size(), 100u);
  std::sort(errors.begin(), errors.end());
  RecordProperty("pixels", std::to_string(errors[errors.size() / 2]));
  EXPECT_LT(errors[errors.size() / 2], 0.08);
}

// Starts from no shift and replaces it only by something strictly cheaper, so a tie goes to (0, 0)
// or else to the first offset in row order. The cost must be defined over the whole square of
// offsets.
template <typename Cost>
tvk_Point cheapestOffset(int32_t range, Cost cost) {
  tvk_Point best = {};
  for (int32_t y = -range; y <= range; ++y) {
    for (int32_t x = -range; x <= range; ++x) {
      if (cost(x, y) < cost(best.x, best.y)) best = {x, y};
    }
  }
  return best;
}

TEST(BlockSearches, EqualBruteForce) {
  Random random;
  GuardedImage first(20, 16, kUint8), second(20, 16, kUint8);
  const auto difference = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
    return first.planes[0].row(y)[x] - second.planes[0].row(y + dy)[x + dx];
  };
  // A mean is taken and not a sum, because larger shifts leave a smaller overlap, down to 16x12 of
  // 20x16 pixels for a shift of (4, 4), and would look cheaper by a sum.
  const auto meanOver = [](const tvk_Rect& area, auto value) {
    double sum = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
      for (int32_t x = area.left; x < area.right; ++x) sum += value(x, y);
    }
    return sum / (width(area) * height(area));
  };
  for (int32_t round = 0; round < 50; ++round) {
    first.fill(random);
    second.fill(random);
    tvk_Point shift = {};
    int32_t score;
    _tvk_BlockTracker_searchCoarse(shift, first, second, 4, score);
    EXPECT_EQ(shift, cheapestOffset(4, [&](int32_t dx, int32_t dy) {
                return meanOver(intersection(boundsOf(first), moved(boundsOf(second), -dx, -dy)),
                                [&](int32_t x, int32_t y) { return std::abs(difference(x, y, dx, dy)); });
              }));

    tvk_TrackerBlockBM7x7 block;
    tvk_TrackerBlockBM7x7_init(&block, &first, 9, 8, 0);
    // The block around (9, 8) covers columns 6 to 12 and rows 5 to 11, and the pointer names that
    // same top left corner in the second image. A range of 3 reaches columns 3 to 15 and rows 2 to
    // 14, still within 20x16 pixels.
    EXPECT_EQ(
        matchBlock(block, second.planes[0].row(5) + 6, second.planes[0].pitch, 3).offset,
        cheapestOffset(3, [&](int32_t dx, int32_t dy) {
          // The mean is taken anew for each offset, since the block search ignores a difference in
          // brightness that the coarse search above does count.
          const double mean = meanOver({6, 5, 13, 12}, [&](int32_t x, int32_t y) { return difference(x, y, dx, dy); });
          return meanOver({6, 5, 13, 12},
                          [&](int32_t x, int32_t y) { return std::abs(difference(x, y, dx, dy) - mean); });
        }));
  }
}

}  // namespace
}  // namespace tvk::test
