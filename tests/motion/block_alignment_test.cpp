/*
 * Checks the 7x7 blocks that follow image points, from the search order up to whole lists of
 * blocks, against results worked out in the tests themselves. A single block is made at a point of
 * a base image, in one test packed and unpacked, and then aligned in a second image whose shift or
 * best match is known. Lists are constructed, set from points and moved by a motion matrix, and
 * have to be destructed by hand. Positions go into a block's init in whole pixels but into its
 * alignment in Q15, where kQ15One is one pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "motion/blocks/block_list.h"
#include "motion/blocks/hybrid_block.h"
#include "motion/blocks/spiral.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {

// Radius 2 covers 5 by 5 offsets, hence 25. With y growing downwards the walk goes right, down,
// left and up, so ring 1 ends at (1, -1) and ring 2 starts beside it at (2, -1).
TEST(Spiral, GoesClockwiseAndEndsEachRingAtItsTopRight) {
  std::vector<tvk_Point> offsets;
  forEachSpiralOffset(2, [&](int32_t dx, int32_t dy) { offsets.push_back({dx, dy}); });
  ASSERT_EQ(offsets.size(), 25u);
  EXPECT_EQ(offsets.back(), (tvk_Point{2, -2}));
  offsets.resize(10);
  const std::vector<tvk_Point> expected = {{0, 0},  {1, 0},   {1, 1},  {0, 1},  {-1, 1},
                                           {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}};
  EXPECT_EQ(offsets, expected);
}

TEST(HybridBlocks, MatchWeakPointsAndAlignStrongOnesByGradients) {
  Random random;
  GuardedImage image(24, 24, kUint8);
  image.fill(random);
  const struct {
    tvk_Result (*init)(void*, const tvk_Image*, int32_t, int32_t, int32_t);
    int32_t strongest, matchedType;  // the strongest point that is still matched
  } cases[] = {{tvk_TrackerBlockHybrid_init, 30, kMatchedBlock},
               {tvk_TrackerBlockHybrid_init2, 50, kScoredMatchedBlock}};
  for (const auto& [init, strongest, matchedType] : cases) {
    // The limit itself belongs to the matched side: with init2 a strength of 50 is matched and 51
    // goes to gradients. Negative and zero strengths count as weak.
    for (const int32_t strength : {-1, 0, strongest, strongest + 1, 255}) {
      tvk_TrackerBlockHybrid block = {};
      ASSERT_EQ(init(&block, &image, 12, 12, strength), TVK_OK);
      EXPECT_EQ(block.innerType, strength <= strongest ? matchedType : kGradientBlock) << strongest << " " << strength;
    }
  }
}

TEST(BlockMatching, FindsTheLeastZeroMeanDifference) {
  Random random;
  // A 7x7 block fits into 13x13 pixels at 7 by 7 places, which is what a range of 3 around the
  // centre (6, 6) reaches.
  GuardedImage base(7, 7, kUint8), image(13, 13, kUint8, 2);
  const auto costAt = [&](int32_t left, int32_t top) {
    std::vector<double> differences;
    for (int32_t y = 0; y < 7; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        differences.push_back(base.planes[0].row(y)[x] - image.planes[0].row(top + y)[left + x]);
      }
    }
    double mean = 0, cost = 0;
    for (const double difference : differences) mean += difference / 49;
    for (const double difference : differences) cost += std::abs(difference - mean);
    return cost;
  };
  for (int32_t trial = 0; trial < 50; ++trial) {
    base.fill(random);
    image.fill(random);
    std::vector<double> costs;
    for (int32_t i = 0; i < 49; ++i) costs.push_back(costAt(i % 7, i / 7));
    std::sort(costs.begin(), costs.end());

    tvk_TrackerBlockBM7x7 block = {};
    ASSERT_EQ(tvk_TrackerBlockBM7x7_init(&block, &base, 3, 3, 0), TVK_OK);
    // x starts 99/32768 of a pixel off the centre, yet whole-pixel places must be judged; the
    // division by kQ15One below drops such a fraction.
    int32_t x = 6 * kQ15One + 99, y = 6 * kQ15One, range = 3, score = -1;
    tvk_TrackerBlockBM7x7_alignmentWithRel(&block, &image, &x, &y, &range, &score);
    // Costs are compared and not places, so two places of nearly equal cost may stand in for one
    // another. The score is how far the runner-up lies behind the best, capped at 255: costs of
    // 900 and 960 give about 60, 900 and 1300 give about 255.
    EXPECT_NEAR(costAt(x / kQ15One - 3, y / kQ15One - 3), costs[0], 0.002);
    EXPECT_NEAR(score, std::min(costs[1] - costs[0], 255.0), 1.002);
  }
}

TEST(GradientAligner, FindsSubpixelShiftsAlsoAfterPacking) {
  const Picture scene = paintShapes(480, 360);
  // A view is 400x320 scene pixels shrunk by 4 to 100x80. Moving the crop 3 pixels left shifts the
  // picture right by 3/4, and moving it 1 pixel down shifts the picture up by 1/4.
  const auto view = [&](int32_t x, int32_t y) { return toImage(shrink(crop(scene, x, y, 400, 320), 4), kUint8); };
  const GuardedImage base = view(20, 20), moved = view(17, 21);  // by (0.75, -0.25)

  std::vector<double> errors;
  for (int32_t row = 8; row < 72; row += 3) {
    for (int32_t column = 8; column < 92; column += 3) {
      tvk_TrackerBlockHybrid block = {}, loaded = {};
      if (tvk_TrackerBlockHybrid_init2(&block, &base, column, row, 200) != TVK_OK) continue;
      uint8_t packed[140] = {};
      int32_t x, y, score;
      tvk_TrackerBlockHybrid_pack(&block, packed, column, row, 200);
      ASSERT_EQ(tvk_TrackerBlockHybrid_unpack(&loaded, &x, &y, &score, packed), TVK_OK);
      // The packed form must give back the very bytes.
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
      ASSERT_EQ(std::memcmp(&block.inner, &loaded.inner, sizeof block.inner), 0);

      const int32_t range[] = {3, 3};
      x *= kQ15One;
      y *= kQ15One;
      tvk_TrackerBlockHybrid_alignment(&loaded, &moved, &x, &y, range, &score);
      if (x == kBlockLost) continue;
      errors.push_back(std::hypot(double(x) / kQ15One - column - 0.75, double(y) / kQ15One - row + 0.25));
    }
  }
  ASSERT_GT(errors.size(), 50u);
  std::sort(errors.begin(), errors.end());
  RecordProperty("medianError", std::to_string(errors[errors.size() / 2]));
  EXPECT_LT(errors[errors.size() / 2], 0.08);
}

TEST(PackedBlock, RefusesNoEnergyAndNestedHybrids) {
  tvk_TrackerBlockHybrid block = {};
  uint8_t packed[140] = {};
  int32_t x, y, score;
  EXPECT_EQ(tvk_TrackerBlockHybrid_unpack(&block, &x, &y, &score, packed), TVK_BAD_DATA);
  // Only the type byte changes, and the error changes with it: a hybrid type is refused as such,
  // before the empty contents can give TVK_BAD_DATA.
  packed[0] = kHybridBlock;
  EXPECT_EQ(tvk_TrackerBlockHybrid_unpack(&block, &x, &y, &score, packed), TVK_BAD_ARGUMENT);
}

// A block needs its 7x7 pixels and the gradients one pixel beyond them, so it is made only 4 pixels or more inside
// the base image; it is looked for only where it is predicted 3 pixels or more inside the frame.
TEST(BlockList, MakesAndSearchesOnlyBlocksThatFitInside) {
  constexpr int32_t kWidth = 40, kHeight = 30;
  Random random;
  GuardedImage image(kWidth, kHeight, kUint8);
  image.fill(random);
  std::vector<tvk_FeatPnt> points;
  // For a width of 40 the columns 4 and 35 are the outermost that fit, and 3 and 36 the first that
  // do not; for the height of 30 the outermost rows are 4 and 25. Four blocks are thus expected,
  // in the order of the points.
  for (const int32_t edge : {3, 4, kWidth - 5, kWidth - 4}) points.push_back({.x = edge, .y = 15, .strength = 10});
  for (const int32_t edge : {3, 4, kHeight - 5, kHeight - 4}) points.push_back({.x = 20, .y = edge, .strength = 10});
  const auto fits = [](int32_t at, int32_t side, int32_t margin) { return at >= margin && at < side - margin; };
  TestHeap heap;
  for (const int32_t blockType : {kGradientBlock, kMatchedBlock}) {
    SCOPED_TRACE(testing::Message() << "block type " << blockType);
    // The list borrows the vector's array, so it is not destructed and the vector must outlive it.
    const tvk_FeatPntList list = {points.data(), int32_t(points.size()), int32_t(points.size()), heap};
    tvk_BlockTrackerFPList blocks;
    tvk_construct_BlockTrackerFPList(&blocks, heap);
    ASSERT_EQ(tvk_BlockTrackerFPList_set(&blocks, &list, &image, blockType), TVK_OK);
    std::vector<tvk_Point> made, expected;
    for (int32_t block = 0; block < blocks.count; ++block) made.push_back({blocks.baseX[block], blocks.baseY[block]});
    for (const tvk_FeatPnt& point : points) {
      if (fits(point.x, kWidth, 4) && fits(point.y, kHeight, 4)) expected.push_back({point.x, point.y});
    }
    EXPECT_EQ(made, expected);

    // A shift by 1 takes a block at 4 to 3, still within the margin of 3, and a shift by 2 takes
    // it to 2, outside. On the right, 35 goes to 36, inside, or to 37, outside.
    for (const tvk_Point shift : {tvk_Point{-1, 0}, {-2, 0}, {1, 0}, {2, 0}, {0, -1}, {0, -2}, {0, 1}, {0, 2}}) {
      tvk_Mvec8Real motion;
      tvk_Mvec8Real_setIdentity(&motion);
      motion.m[2] = shift.x;
      motion.m[5] = shift.y;
      const int32_t range[2] = {1, 1};
      ASSERT_EQ(tvk_BlockTrackerFPList_updatePos(&blocks, &image, &motion, range, nullptr), TVK_OK);
      for (int32_t block = 0; block < blocks.count; ++block) {
        const bool inside =
            fits(blocks.baseX[block] + shift.x, kWidth, 3) && fits(blocks.baseY[block] + shift.y, kHeight, 3);
        EXPECT_EQ(blocks.trackedX[block] != kBlockOutside, inside)
            << "block at " << blocks.baseX[block] << ", " << blocks.baseY[block] << " moved by " << shift.x << ", "
            << shift.y;
        EXPECT_EQ(blocks.trackedY[block] != kBlockOutside, inside);
      }
    }
    tvk_destruct_BlockTrackerFPList(&blocks);
  }
}

// A copy holds the source's blocks, positions and histories, and so finds the blocks where the source finds them.
TEST(BlockList, ACopyFindsItsBlocksWhereTheSourceDoes) {
  Random random;
  GuardedImage image(48, 48, kUint8);
  image.fill(random);
  std::vector<tvk_FeatPnt> points;
  // The strengths run from 0 to 55, on both sides of the limits 30 and 50 of the hybrid
  // initialisers, so both kinds of inner block occur.
  for (int32_t k = 0; k < 12; ++k) points.push_back({.x = 8 + k % 4 * 10, .y = 8 + k / 4 * 12, .strength = 5 * k});
  TestHeap heap;
  // The returned struct carries the list's arrays to the caller, who must destruct it. EXPECT is
  // used because an ASSERT cannot return from a lambda that gives back a value.
  const auto listOf = [&](int32_t count) {
    const tvk_FeatPntList list = {points.data(), count, count, heap};
    tvk_BlockTrackerFPList blocks;
    tvk_construct_BlockTrackerFPList(&blocks, heap);
    EXPECT_EQ(tvk_BlockTrackerFPList_set(&blocks, &list, &image, kHybridBlock), TVK_OK);
    return blocks;
  };
  const auto track = [&](tvk_BlockTrackerFPList& blocks, double shift) {
    tvk_Mvec8Real motion;
    tvk_Mvec8Real_setIdentity(&motion);
    motion.m[2] = motion.m[5] = shift;
    const int32_t range[2] = {2, 2};
    EXPECT_EQ(tvk_BlockTrackerFPList_updatePos(&blocks, &image, &motion, range, nullptr), TVK_OK);
    EXPECT_EQ(tvk_BlockTrackerFPList_updateSt(&blocks, &motion), TVK_OK);
  };
  const auto state = [](const tvk_BlockTrackerFPList& blocks) {
    std::vector<int32_t> words;
    for (int32_t block = 0; block < blocks.count; ++block) {
      words.insert(words.end(), {blocks.baseX[block], blocks.baseY[block], blocks.trackedX[block],
                                 blocks.trackedY[block], blocks.score[block], blocks.inlier[block],
                                 blocks.errorHistory[block].sum, blocks.errorHistory[block].count});
    }
    return words;
  };
  tvk_BlockTrackerFPList source = listOf(12);
  track(source, 0.4);

  for (const int32_t before : {0, 4, 12}) {  // blocks that the copy held before
    SCOPED_TRACE(testing::Message() << before << " blocks before");
    tvk_BlockTrackerFPList copy;
    tvk_construct_BlockTrackerFPList(&copy, heap);
    if (before) {
      // The fresh list is destructed first because the assignment overwrites it without releasing
      // anything.
      tvk_destruct_BlockTrackerFPList(&copy);
      copy = listOf(before);
      // The old positions and histories differ from the source's, so any that outlived the copying
      // would show.
      track(copy, -0.7);
    }
    ASSERT_EQ(tvk_BlockTrackerFPList_copy(&copy, &source), TVK_OK);
    EXPECT_EQ(copy.count, source.count);
    EXPECT_EQ(state(copy), state(source));
    track(copy, 1.3);
    track(source, 1.3);
    EXPECT_EQ(state(copy), state(source));
    tvk_destruct_BlockTrackerFPList(&copy);
  }
  const std::vector<int32_t> kept = state(source);
  EXPECT_EQ(tvk_BlockTrackerFPList_copy(&source, &source), TVK_OK);
  EXPECT_EQ(state(source), kept);
  {
    tvk_BlockTrackerFPList copy = listOf(4);
    // Armed after listOf, so that the failure hits the copying and not the making of the list. The
    // list must end up empty and still fit to be destructed.
    const FailingAllocation failure(1);
    EXPECT_EQ(tvk_BlockTrackerFPList_copy(&copy, &source), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(copy.count, 0);
    tvk_destruct_BlockTrackerFPList(&copy);
  }
  tvk_destruct_BlockTrackerFPList(&source);
}

}  // namespace tvk::test
