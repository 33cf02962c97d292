/*
 * Tests the detector's building blocks from the bottom up: integral image, skin map, cascade
 * evaluation and the built-in model's tables. The first two are filled from small pictures and
 * queried by rectangle in source pixels. The cascade tests share a strip of random luminance, load
 * tiny handmade cascades, start them against the strip's grid and compare each window's verdict
 * with sums counted pixel by pixel. The model test pins counts and leading values, so that a
 * change in the data shows up.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "faces/classifier.h"
#include "faces/model/model.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
using namespace faces;

TEST(IntegralImage, SumsTheLuminanceOfEveryFormat) {
  TestHeap heap;
  const Picture picture = paintClouds(38, 26);
  for (int32_t format = kRgb888; format <= kYuv444Planar; ++format) {
    const GuardedImage image = toImage(picture, format, 3);
    tvk_FaceFinderImage32 integral;
    tvk_construct_FaceFinderImage32(&integral, heap);
    tvk_FaceFinderImage32_init(&integral, 30, 20);
    const tvk_Result result = tvk_FaceFinderImage32_set(&integral, &image, 4, 3, 1);
    // kBgr888 is the one format that must be refused; result is kept so that the shrunk calls
    // below expect the same answer.
    EXPECT_EQ(result, format == kBgr888 ? TVK_UNSUPPORTED : TVK_OK);
    // The table covers 30 by 20 pixels from (4, 3), and getSum takes source coordinates, hence x
    // from 4 to 33 and y from 3 to 22.
    for (int32_t y = 3; y < 23 && result == TVK_OK; ++y) {
      for (int32_t x = 4; x < 34; ++x) {
        EXPECT_NEAR(tvk_FaceFinderImage32_getSum(&integral, x, y, 1, 1), lumaOf(picture.at(x, y)), 0.6) << format;
      }
    }
    // From (0, 0) the picture has just 19 by 13 cells at shrink 2 and 4 by 3 at shrink 8, fewer
    // than the table was made for, and set must cope with that.
    for (const int32_t shrink : {2, 4, 8})
      EXPECT_EQ(tvk_FaceFinderImage32_set(&integral, &image, 0, 0, shrink), result);
    tvk_destruct_FaceFinderImage32(&integral);
  }
}

// A shrunk luma plane is sampled at four taps of each s by s block: a 2 by 2 square, a rotated square at s = 4,
// and at s = 8 and beyond points a quarter and a half of the block apart. The sample is their truncated mean.
TEST(IntegralImage, SamplesAShrunkLumaPlaneAtItsFourTaps) {
  // At 4 the taps touch each row and each column of the block once; at 16 they are (0, 0), (4, 0),
  // (8, 8) and (12, 8).
  const auto tapsOf = [](int32_t s) -> std::array<tvk_Point, 4> {
    if (s == 2) return {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    if (s == 4) return {{{1, 0}, {3, 1}, {0, 2}, {2, 3}}};
    return {{{0, 0}, {s / 4, 0}, {s / 2, s / 2}, {3 * s / 4, s / 2}}};
  };
  TestHeap heap;
  Random random;
  const tvk_Point origin = {3, 2};
  for (const int32_t format : {kUint8, kYvu420Semiplanar}) {
    GuardedImage image(70, 52, format, 5);
    image.fill(random);
    for (const int32_t shrink : {2, 4, 8, 16}) {
      SCOPED_TRACE(testing::Message() << kFormatNames[format] << " at " << shrink);
      // Division drops partial blocks, so no tap leaves the image: at shrink 16, 67 / 16 = 4
      // columns and 50 / 16 = 3 rows.
      const int32_t columns = (image.width - origin.x) / shrink, rows = (image.height - origin.y) / shrink;
      tvk_FaceFinderImage32 integral;
      tvk_construct_FaceFinderImage32(&integral, heap);
      ASSERT_EQ(tvk_FaceFinderImage32_init(&integral, columns, rows), TVK_OK);
      ASSERT_EQ(tvk_FaceFinderImage32_set(&integral, &image, origin.x, origin.y, shrink), TVK_OK);
      for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
          const tvk_Point corner = {origin.x + j * shrink, origin.y + i * shrink};
          int32_t sum = 0;
          for (const tvk_Point tap : tapsOf(shrink)) sum += image.planes[0].row(corner.y + tap.y)[corner.x + tap.x];
          // A shrink by shrink rectangle in source pixels covers exactly one sample. The match is
          // exact, so rounding counts: taps 10, 10, 10 and 13 add up to 43 and must give 10, not
          // 11.
          ASSERT_EQ(tvk_FaceFinderImage32_getSum(&integral, corner.x, corner.y, shrink, shrink), uint32_t(sum >> 2))
              << "sample " << j << ", " << i;
        }
      }
      tvk_destruct_FaceFinderImage32(&integral);
    }
  }
}

TEST(SkinMap, CountsSkinInEveryFormatAndForgetsAClearedSquare) {
  TestHeap heap;
  Picture picture(41, 41, {40, 80, 200});
  picture.fill({0, 20, 41, 41}, {200, 150, 120});
  for (int32_t format = kRgb888; format < kYuv444Planar; ++format) {
    for (const int32_t shrink : {1, 2, 4}) {
      if (format == kBgr888) continue;
      SCOPED_TRACE(testing::Message() << format << " at " << shrink);
      const GuardedImage image = toImage(picture, format, 2 * (shrink - 1));
      tvk_FaceFinderCmap map;
      tvk_construct_FaceFinderCmap(&map, heap);
      tvk_FaceFinderCmap_init(&map, 41 / shrink, 41 / shrink);
      EXPECT_EQ(tvk_FaceFinderCmap_set(&map, &image, 0, 0, shrink), TVK_OK);
      // Rows 16 to 19 stay unchecked, since a cell next to the border at row 20 can mix both
      // colours.
      EXPECT_EQ(tvk_FaceFinderCmap_getSum(&map, 0, 0, 40, 16), 0);
      // The 40 by 20 pixels of skin make 800, 200 or 50 cells at shrink 1, 2 or 4.
      const int32_t cells = 800 / square(shrink);
      EXPECT_EQ(tvk_FaceFinderCmap_getSum(&map, 0, 20, 40, 20), cells);
      tvk_FaceFinderCmap_clearRect(&map, 8, 24, 12, 12);
      // Clearing takes one cell less per side than 12 / shrink: 11 by 11, 5 by 5 or 2 by 2 cells,
      // which leaves 679, 175 or 46.
      EXPECT_EQ(tvk_FaceFinderCmap_getSum(&map, 0, 20, 40, 20), cells - square(12 / shrink - 1));
      EXPECT_EQ(tvk_FaceFinderCmap_getSum(&map, 8, 24, 12 - shrink, 12 - shrink), 0);
      tvk_destruct_FaceFinderCmap(&map);
    }
  }
}

// A strip of random luminance one window high, with its integral image and the detector's tables at the plain scale:
// what the cascade tests evaluate, window by window.
struct WindowStrip {
  static constexpr int32_t kWidth = 60;

  // The order matters: the image is filled before it is summed, and the scale grid is built last
  // because it needs the integral's column count to turn grid points into table offsets.
  WindowStrip() : image(kWidth, kWindowUnits, kUint8) {
    Random random;
    image.fill(random);
    tvk_construct_FaceFinderImage32(&integral, heap);
    tvk_FaceFinderImage32_init(&integral, kWidth, kWindowUnits);
    tvk_FaceFinderImage32_set(&integral, &image, 0, 0, 1);
    tvk_construct_FaceFinderTbl(&tables, heap);
    tvk_FaceFinderTbl_init(&tables, kSqrtLength, kReciprocalSide);
    tvk_construct_FaceFinderScTbl(&scale, heap);
    tvk_FaceFinderScTbl_init(&scale, kGridPoints);
    tvk_FaceFinderScTbl_setScale(&scale, integral.columns, kQ15One, kScalePlain);
  }
  ~WindowStrip() {
    tvk_destruct_FaceFinderScTbl(&scale);
    tvk_destruct_FaceFinderTbl(&tables);
    tvk_destruct_FaceFinderImage32(&integral);
  }
  // A copy would release the same tables a second time in its destructor.
  WindowStrip(const WindowStrip&) = delete;
  WindowStrip& operator=(const WindowStrip&) = delete;

  // Declared first so that it is destroyed last, after everything that allocates from it.
  TestHeap heap;
  GuardedImage image;
  tvk_FaceFinderImage32 integral;
  tvk_FaceFinderTbl tables;
  tvk_FaceFinderScTbl scale;
};

TEST(Cascade, AToyEqualsPixelSumsInAllEightOrientations) {
  // Two stages that both accept if the first rectangle is the brighter: one prepared, one direct.
  const int32_t stages[] = {0, 1, 0, 6, 1, 0, 12}, nodes[] = {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  // One feature is two rectangles of x, y, width and height. Both cover 20 pixels, so their plain
  // sums can be compared without weights.
  const int8_t features[] = {2, 3, 5, 4, 11, 9, 4, 5};
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = kWindowUnits}, set;
  for (auto& base : descriptor.bases) base.tables = {kWindowUnits, 2, 12, 8, stages, nodes, features};
  WindowStrip strip;
  EXPECT_EQ(strip.tables.sqrt[6399], 5119);
  tvk_construct_FaceFinderCascadeTreeSC(&set, strip.heap);
  tvk_FaceFinderCascadeTreeSC_loadCascade2(&set, &descriptor);
  // The 1 is the number of stages to prepare; the second stage is left to direct evaluation. This
  // has to come after loading and before any eval.
  ASSERT_EQ(tvk_FaceFinderCascadeTreeSC_evalStart(&set, strip.scale.rows, strip.tables.reciprocal, 1, kAnyOrientation),
            TVK_OK);

  for (int32_t index = entryIndex(kRolledLeft, 0); index < entryIndex(kLitFromLeft, 0); ++index) {
    for (int32_t left = 0; left <= WindowStrip::kWidth - kWindowUnits; ++left) {
      const auto sum = [&](const int8_t* rect) {
        int32_t total = 0;
        for (int32_t cell = 0; cell < rect[2] * rect[3]; ++cell) {
          tvk_Point at = {rect[0] + cell % rect[2], rect[1] + cell / rect[2]};
          // The mirror comes before the turns, and 18 is the window's last pixel. With one turn
          // (2, 3) goes to (3, 16); mirrored first it becomes (16, 3) and ends at (3, 2).
          if (index >= entryIndex(kRolledRight, 0)) at.x = 18 - at.x;
          for (int32_t turn = 0; turn < index % kRotationCount; ++turn) at = {at.y, 18 - at.x};
          total += strip.image.planes[0].row(at.y)[left + at.x];
        }
        return total;
      };
      // Moving the sums pointer by left moves the window, while the entry's grid supplies its
      // orientation. The result is the rotation's bit, or 0 for a refusal.
      EXPECT_EQ(tvk_FaceFinderCascadeData_eval(&set.entries[index], strip.integral.sums + left, 1000,
                                               set.entryGrids[index], strip.tables.reciprocal),
                sum(features) > sum(features + 4) ? 1 << index % kRotationCount : 0);
    }
  }
  // Called by hand while strip.heap, from which the set was constructed, still exists; strip is
  // destroyed before set.
  tvk_FaceFinderCascadeTreeSC_clear(&set);
}

TEST(Cascade, OfIndependentStagesFromOneBlockStartsEveryStageFromZero) {
  // Stage 0 (prepared) passes if rectangle a is at least as bright as b, stage 1 has no nodes and only its threshold,
  // stage 2 (direct) passes if c is brighter than d. Carried over, stage 0's sum would let stage 2 pass on its own.
  const int8_t features[] = {2, 3, 5, 4, 11, 9, 4, 5, 12, 2, 4, 5, 3, 12, 5, 4};
  const auto blockOf = [&](int32_t emptyStageThreshold) {
    const int32_t stages[] = {0, 5, 7, 12};
    // A stage here ends with its threshold, and the stages start at words 0, 5 and 7. Stage 0
    // gives 3 or -3 against 1, stage 2 gives 1 or -4 against -2. With stage 0's 3 carried over, a
    // failing stage 2 would reach 3 - 4 = -1 and pass.
    const int32_t nodes[] = {0, 0, 3, -3, 1, 8, emptyStageThreshold, 8, 0, 1, -4, -2};
    // The header counts 4 stage words, the last being the end offset, yet the entry must report 3
    // stages.
    std::vector<int32_t> block = {kWindowUnits, std::size(stages), std::size(nodes), sizeof features};
    block.insert(block.end(), std::begin(stages), std::end(stages));
    block.insert(block.end(), std::begin(nodes), std::end(nodes));
    // The feature bytes are packed into whole words, which works because 16 is a multiple of 4.
    block.resize(block.size() + sizeof features / sizeof(int32_t));
    std::memcpy(block.data() + block.size() - sizeof features / sizeof(int32_t), features, sizeof features);
    return block;
  };
  const int32_t chainedStages[] = {0, 1, 0, 6, 1, 0, 12}, chainedNodes[] = {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = kWindowUnits}, set;
  for (auto& base : descriptor.bases) base.tables = {kWindowUnits, 2, 12, 8, chainedStages, chainedNodes, features};
  WindowStrip strip;
  tvk_construct_FaceFinderCascadeTreeSC(&set, strip.heap);
  tvk_FaceFinderCascadeTreeSC_loadCascade2(&set, &descriptor);
  ASSERT_EQ(tvk_FaceFinderCascadeTreeSC_evalStart(&set, strip.scale.rows, strip.tables.reciprocal, 1, kUpright),
            TVK_OK);
  // The set's upright entry, whose area table and grid stay the set's, takes the block.
  tvk_FaceFinderCascadeData& entry = set.entries[entryIndex(kFrontal, 0)];
  const int32_t* const* grid = set.entryGrids[entryIndex(kFrontal, 0)];

  const struct {
    int32_t emptyStageThreshold;
    int32_t referenced;
  } cases[] = {{0, 1}, {0, 0}, {1, 1}, {-1, 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "empty stage's threshold " << row.emptyStageThreshold << ", referenced "
                                    << row.referenced);
    std::vector<int32_t> block = blockOf(row.emptyStageThreshold);
    ASSERT_EQ(tvk_FaceFinderCascadeData_loadCascade(&entry, block.data(), row.referenced), TVK_OK);
    EXPECT_EQ(entry.tables.stageCount, 3);
    if (!row.referenced) std::fill(block.begin(), block.end(), 0);  // the entry has its own copy
    // Every load replaces the stages, so the preparation has to be done again before the windows
    // are evaluated.
    ASSERT_EQ(tvk_FaceFinderCascadeData_evalStart(&entry, grid, strip.tables.reciprocal, 1, kUpright), TVK_OK);
    for (int32_t left = 0; left <= WindowStrip::kWidth - kWindowUnits; ++left) {
      const auto sum = [&](const int8_t* rect) {
        int32_t total = 0;
        for (int32_t cell = 0; cell < rect[2] * rect[3]; ++cell)
          total += strip.image.planes[0].row(rect[1] + cell / rect[2])[left + rect[0] + cell % rect[2]];
        return total;
      };
      // The prepared stage passes on a tie, the direct one does not. The empty stage compares a
      // sum of 0 with its threshold, so 0 and -1 let windows through and 1 refuses them all.
      const bool accepted =
          sum(features) >= sum(features + 4) && row.emptyStageThreshold <= 0 && sum(features + 8) > sum(features + 12);
      EXPECT_EQ(tvk_FaceFinderCascadeData_eval(&entry, strip.integral.sums + left, 1000, grid, strip.tables.reciprocal),
                accepted ? kUpright : 0)
          << "at " << left;
    }
  }
  tvk_FaceFinderCascadeTreeSC_clear(&set);
}

TEST(Model, HasTheFixedCountsAndRows) {
  const auto counts = [](const tvk_FaceFinderCascadeTables& tables) {
    const auto nodesOf = [&](int32_t stage) {
      // A stage has three words in the table, the first being where its nodes start. The first
      // upright stage spans 84 node words, and 84 / 3 - 1 = 27.
      return (tables.stages[3 * stage + 3] - tables.stages[3 * stage]) / 3 - 1;
    };
    return std::array{tables.stageCount, tables.nodeWordCount, tables.featureByteCount, nodesOf(0),
                      nodesOf(tables.stageCount - 1)};
  };
  EXPECT_EQ(counts(kUprightTables), (std::array{38, 27303, 72496, 27, 1351}));
  EXPECT_EQ(counts(kRolledTables), (std::array{28, 15930, 42248, 19, 791}));
  EXPECT_EQ(counts(kSideLitTables), (std::array{26, 7530, 19864, 9, 554}));
  // Widens the values to int32_t, so that the feature bytes compare and print as numbers.
  const auto first = [](const auto* values, int32_t count) { return std::vector<int32_t>(values, values + count); };
  EXPECT_EQ(first(kUprightTables.stages, 6), (std::vector{0, 20352, 229726, 84, 362474, 377996}));
  EXPECT_EQ(first(kUprightTables.nodes, 4), (std::vector{0, 1735, 13500, 2632}));
  EXPECT_EQ(first(kUprightTables.nodes + 82, 2), (std::vector{15272, 1710}));
  EXPECT_EQ(first(kUprightTables.features, 8), (std::vector{9, 7, 8, 4, 11, 4, 8, 4}));
  EXPECT_EQ(kUprightTables.stages[3 * 38], 24639);
  int32_t lowestSum = 0;
  for (int32_t node = 0; node < 27; ++node)
    lowestSum += std::min(kUprightTables.nodes[3 * node + 2], kUprightTables.nodes[3 * node + 3]);
  // Even if each of the 27 nodes gives the smaller of its two values, the total stays above 20352,
  // the second word of the first stage.
  EXPECT_GT(lowestSum, 20352);
}

}  // namespace tvk::test
