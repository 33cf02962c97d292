/*
 * Checks that stages written as tables make the detector decide as the stages themselves say.
 * Random stages go through Tables into Detector, which runs the real cascade over a summed image,
 * while runAsDocumented works out the same verdict and sum from the stages in plain arithmetic.
 * The second half of the test moves the stages onto the fixed rows and compares the detector with
 * itself, before and after the move.
 */
#include <gtest/gtest.h>

#include "faces/cascade.h"
#include "faces/reference_tree.h"
#include "faces/tables.h"
#include "model.h"
#include "support/test_heap.h"

namespace tvk::training {
namespace {

using test::reference::Rect;

// The narrowing loses nothing here, as corners and sides stay within the window's few units.
faces::UnitRect unitRect(const Rect& rect) {
  return {static_cast<int8_t>(rect.x), static_cast<int8_t>(rect.y), static_cast<int8_t>(rect.w),
          static_cast<int8_t>(rect.h)};
}

// The corner goes no further than the window's side less the rectangle's own, so the rectangle
// cannot reach outside the window.
Rect anyRect(test::Random& random, int32_t width, int32_t height) {
  return {random.integer(0, faces::kWindowUnits - width), random.integer(0, faces::kWindowUnits - height), width,
          height};
}

// Both rectangles of a node share one width and height. Their areas are therefore equal, and
// runAsDocumented can scale the difference of the sums by the area of `plus` alone.
std::vector<Stage> anyStages(test::Random& random, int32_t count) {
  std::vector<Stage> stages(count);
  for (Stage& stage : stages) {
    stage.start = {random.integer(-3000, 3000), random.integer(-2000, 2000), random.integer(-2000, 2000)};
    stage.rejectBelow = random.integer(-4000, 1000);
    for (int32_t nodes = random.integer(1, 6); nodes > 0; --nodes) {
      const int32_t width = random.integer(1, 9), height = random.integer(1, 9);
      stage.nodes.push_back({{unitRect(anyRect(random, width, height)), unitRect(anyRect(random, width, height))},
                             random.integer(-3000, 3000),
                             random.integer(-1500, 1500),
                             random.integer(-1500, 1500)});
    }
  }
  return stages;
}

// One cascade entry of the detector over the tables, upright at one sample per unit, every stage read directly.
class Detector {
 public:
  Detector(tvk_Environment* env, const Tables& tables, int32_t rowLength) {
    tvk_construct_FaceFinderTbl(&reciprocals_, env);
    EXPECT_EQ(tvk_FaceFinderTbl_init(&reciprocals_, faces::kSqrtLength, faces::kReciprocalSide), TVK_OK);
    for (int32_t y = 0; y < faces::kGridPoints; ++y) {
      rows_[y] = grid_[y];
      areaRows_[y] = areas_[y];
      for (int32_t x = 0; x < faces::kGridPoints; ++x) {
        // An offset from the window's top left entry in the summed image: with rows of 31 entries,
        // the point x = 2, y = 3 is at 3 * 31 + 2 = 95.
        grid_[y][x] = y * rowLength + x;
        // Indexed by height, then width: at one sample per unit, a rectangle of x by y units
        // covers x * y samples.
        areas_[y][x] = x * y;
      }
    }
    const tvk_FaceFinderCascadeTables descriptor = tables.descriptor();
    tvk_construct_FaceFinderCascadeData(&entry_, env);
    EXPECT_EQ(tvk_FaceFinderCascadeData_loadCascade2(&entry_, &descriptor), TVK_OK);
    EXPECT_EQ(tvk_FaceFinderCascadeData_setFastMaxLength(&entry_, 0), TVK_OK);
    entry_.areas = areaRows_;
    EXPECT_EQ(tvk_FaceFinderCascadeData_evalStart(&entry_, rows_, reciprocals_.reciprocal, 1, faces::kUpright), TVK_OK);
  }
  ~Detector() {
    tvk_FaceFinderCascadeData_clear(&entry_);
    tvk_destruct_FaceFinderTbl(&reciprocals_);
  }
  // The row pointers lead into the object's own arrays, so a copy would read the grid of the
  // original, and both destructors would release the same entry.
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  faces::Verdict judge(const uint32_t* window, int32_t sigma) const {
    return faces::runCascade(entry_, {window, sigma}, rows_, reciprocals_.reciprocal);
  }

 private:
  tvk_FaceFinderTbl reciprocals_;
  int32_t grid_[faces::kGridPoints][faces::kGridPoints];
  int32_t* rows_[faces::kGridPoints];
  int32_t areas_[faces::kGridPoints][faces::kGridPoints];
  int32_t* areaRows_[faces::kGridPoints];
  tvk_FaceFinderCascadeData entry_;
};

// The stages as the detector runs them: every stage but the last, each from the start that the sum before it picks.
faces::Verdict runAsDocumented(const std::vector<Stage>& stages, const test::reference::Window& window, int32_t sigma) {
  // The first stage starts from 0; its own `start` is not read.
  int32_t start = 0, sum = 0;
  for (size_t index = 0; index + 1 < stages.size(); ++index) {
    sum = start;
    for (const Node& node : stages[index].nodes) {
      const auto rectOf = [](const faces::UnitRect& rect) { return Rect{rect.x, rect.y, rect.width, rect.height}; };
      const auto response =
          static_cast<int32_t>(window.sum(0, rectOf(node.feature.plus)) - window.sum(0, rectOf(node.feature.minus)));
      const int32_t area = node.feature.plus.width * node.feature.plus.height;
      // The division comes first and drops its remainder, and equality picks `low`. For an area of
      // 6, 32768 / 6 is 5461, so a response of 10 gives 436880; with a sigma of 1000 and a
      // threshold of 400 that exceeds 400000 and adds `high`.
      sum += response * 8 * (32768 / area) > sigma * node.threshold ? node.high : node.low;
    }
    // A sum equal to the threshold passes.
    if (sum < stages[index].rejectBelow) return {false, sum};
    const Start& next = stages[index + 1].start;
    // Sums are not carried over as they are: the next stage begins at one of two values, chosen by
    // the side of the split this sum is on.
    start = sum > next.split ? next.above : next.below;
  }
  return {true, sum};
}

TEST(Tables, GiveTheDetectorTheStagesThatWereTrained) {
  test::TestHeap heap;
  test::Random random(6103);
  for (int32_t trial = 0; trial < 300; ++trial) {
    // At least two stages, because the last one is not run and a single stage would test nothing.
    std::vector<Stage> stages = anyStages(random, random.integer(2, 6));
    test::reference::Samples samples = test::reference::paintSamples(random, 30, 30);
    const std::vector<uint32_t> sums = samples.summed([](int32_t value) { return value; });
    const auto windowAt = [&](int32_t x, int32_t y) { return sums.data() + y * (samples.width + 1) + x; };

    const Tables tables(stages);  // the detector reads them in place
    // Declared after the tables it reads, so it is destroyed before them.
    const Detector detector(heap, tables, samples.width + 1);
    for (int32_t y = 0; y + faces::kWindowUnits <= samples.height; y += 3) {
      for (int32_t x = 0; x + faces::kWindowUnits <= samples.width; x += 2) {
        const int32_t sigma = random.integer(300, 5000);
        const faces::Verdict got = detector.judge(windowAt(x, y), sigma);
        const faces::Verdict expected = runAsDocumented(stages, {samples, {x, y}, 32768, sigma}, sigma);
        ASSERT_EQ(std::pair(got.accepted, got.sum), std::pair(expected.accepted, expected.sum))
            << "trial " << trial << " at " << x << ", " << y;
      }
    }

    // Moved onto the fixed rows, a model that never rejects in its first stage decides as before.
    if (stages.size() < 3) continue;
    // With a start of 0 and at most six nodes of no less than -1500 each, the first sum cannot
    // fall below -9000, so this threshold rejects nothing.
    stages[0].rejectBelow = -100000;
    // Built before the move, which changes `stages` in place.
    const Tables unmoved(stages);
    const Detector before(heap, unmoved, samples.width + 1);
    moveOntoFixedRows(stages);
    const Tables moved(stages);
    // The fourth word is compared with itself, which leaves it free: it depends on the stages that
    // were moved.
    EXPECT_EQ(std::vector(moved.stages.begin(), moved.stages.begin() + 5),
              (std::vector{0, fixed::kFirstRejectBelow, fixed::kSecondStart.split, moved.stages[3],
                           fixed::kSecondRejectBelow}));
    const Detector after(heap, moved, samples.width + 1);
    for (int32_t y = 0; y + faces::kWindowUnits <= samples.height; y += 3) {
      for (int32_t x = 0; x + faces::kWindowUnits <= samples.width; x += 2) {
        // Only acceptance has to survive the move. The thresholds have changed, so the sums behind
        // the verdicts may differ.
        EXPECT_EQ(after.judge(windowAt(x, y), 2000).accepted, before.judge(windowAt(x, y), 2000).accepted);
      }
    }
  }
}

}  // namespace
}  // namespace tvk::training
