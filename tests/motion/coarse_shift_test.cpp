// The block tracker's coarse stage: the shift search between the coarsest levels, and the correction it makes to the
// motion that the finer levels start from. It only matters when that motion is far from the truth, so every view
// here jumps further than the blocks of the finer levels could follow on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "foundation/memory/scoped.h"
#include "motion/tracker/block_tracker.h"
#include "motion/tracker/pyramid.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedTracker = Scoped<tvk_BlockTracker, tvk_construct_BlockTracker, tvk_destruct_BlockTracker>;

constexpr double kAngleOfView = 70;
constexpr int32_t kAllSolvers[] = {kSolverRigid,      kSolverSimilarity,
                                   kSolverHomography, kSolverRestrainedHomography,
                                   kSolverRotation,   kSolverIntegerRotation};

bool modelsRotation(int32_t solverType) {
  return solverType == kSolverRotation || solverType == kSolverIntegerRotation;
}

// A view moved by about (x, y) frame pixels at its centre from the base view. For the rotation models the camera
// turns in a painted sphere; for the others a flat picture slides under it, which they can follow exactly.
struct View {
  bool turns;
  double x, y;
  int32_t width = 640, height = 480;

  Camera base() const { return {.width = width, .height = height, .angleOfView = kAngleOfView}; }
  Camera camera() const {
    Camera moved = base();
    moved.yaw = std::atan(x / moved.focalLength());
    moved.pitch = std::atan(-y / moved.focalLength());
    return moved;
  }
  // The same view is photographed once.
  const GuardedImage& frame() const {
    static const Picture sphere = paintShapes(3072, 1536, 7), flat = paintShapes(1800, 1400, 11);
    static std::map<std::tuple<bool, double, double, int32_t, int32_t>, GuardedImage> taken;
    const auto key = std::tuple(turns, x, y, width, height);
    if (const auto found = taken.find(key); found != taken.end()) return found->second;
    const Picture picture = turns ? camera().photograph(sphere) : crop(flat, 500 - x, 400 - y, width, height);
    return taken.emplace(key, toImage(expose(picture, 1, 1.5, std::lround(100 * x + y) + 5), kUint8)).first->second;
  }
  // Where this view shows what the base view shows at (px, py).
  tvk_PointReal map(double px, double py) const {
    return turns ? base().mapTo(camera(), px, py) : tvk_PointReal{px + x, py + y};
  }
  // The motion of this view, as a caller hands it to setState.
  tvk_Mvec8Real motion() const {
    tvk_Mvec8Real motion = {{1, 0, x, 0, 1, y, 0, 0, 1}, {}};
    if (turns) {
      const Camera moved = camera();
      tvk_Mvec8Real_setRotationAngle(&motion, moved.yaw, moved.pitch, 0, width, height, kAngleOfView, false);
    }
    return motion;
  }
};

View viewFor(int32_t solverType, double x, double y) { return {modelsRotation(solverType), x, y}; }

// The worst error of the tracker's motion over a grid of the points that both views show, in frame pixels.
double errorOf(const tvk_BlockTracker& tracker, const View& view) {
  tvk_Mvec8Real motion = {};
  tvk_BlockTracker_outputMvecReal(&tracker, &motion);
  double worst = 0;
  for (int32_t y = view.height / 12; y < view.height; y += view.height / 6) {
    for (int32_t x = view.width / 16; x < view.width; x += view.width / 8) {
      const tvk_PointReal truth = view.map(x, y), found = mapPoint(motion, x, y);
      if (!contains({0, 0, view.width, view.height}, truncateToInt32(truth.x), truncateToInt32(truth.y))) continue;
      const double error = std::hypot(found.x - truth.x, found.y - truth.y);
      if (!(error <= worst)) worst = error;
    }
  }
  return worst;
}

tvk_Result startTracking(tvk_BlockTracker& tracker, int32_t solverType, const View& base) {
  tracker.solverType = solverType;
  tracker.fitMethod = kFitTwoPass;
  tracker.angleOfView = kAngleOfView;
  const GuardedImage& frame = base.frame();
  const tvk_Result result = tvk_BlockTracker_init(&tracker, frame.width, frame.height);
  return result != TVK_OK ? result : tvk_BlockTracker_setBaseImage(&tracker, &frame);
}

// The shift within `range` of `start` whose overlap has the least mean absolute difference, found by trying every
// one, and that mean in Q15.
struct Shift {
  tvk_Point offset;
  int64_t scoreQ15;
};
Shift cheapestShift(const tvk_Image& reference, const tvk_Image& current, tvk_Point start, int32_t range) {
  int64_t bestSum = 1, bestArea = 0;  // worse than any mean
  Shift best = {};
  for (int32_t sy = start.y - range; sy <= start.y + range; ++sy) {
    for (int32_t sx = start.x - range; sx <= start.x + range; ++sx) {
      int64_t sum = 0, area = 0;
      for (int32_t y = std::max(0, -sy); y < std::min(reference.height, current.height - sy); ++y) {
        for (int32_t x = std::max(0, -sx); x < std::min(reference.width, current.width - sx); ++x) {
          sum += std::abs(reference.planes[0].row(y)[x] - current.planes[0].row(y + sy)[x + sx]);
          ++area;
        }
      }
      if (area > 0 && sum * bestArea < bestSum * area) {
        bestSum = sum, bestArea = area;
        best = {{sx, sy}, (sum << 15) / area};
      }
    }
  }
  return best;
}

int32_t rangeOf(const tvk_BlockTracker& tracker, const tvk_Image& coarsest) {
  return std::min(coarsest.width, coarsest.height) * tracker.coarseRange / 32768;
}

tvk_PointReal centreOf(const tvk_Image& image) { return {double(image.width / 2), double(image.height / 2)}; }

// The coarsest level's motion after the search against the one predicted before it. The rotation model turns the
// camera by the shift found; the others add it to the translation of the matrix as it stands, or, for a search
// against the previous frame, to the identity that is then applied before the prediction.
void expectCorrectedBy(const tvk_BlockTracker& tracker, tvk_PointReal shift) {
  const int32_t last = tracker.levelCount - 1;
  const tvk_Mvec8Real &predicted = tracker.predictedMotions[last], &corrected = tracker.levelMotions[last];
  if (tracker.solverType != kSolverRotation) {
    const double translation[9] = {1, 0, shift.x, 0, 1, shift.y, 0, 0, 1};
    double expected[9];
    for (int32_t i = 0; i < 9; ++i) {
      const int32_t row = i / 3, column = i % 3;
      expected[i] = predicted.m[i];
      if (!tracker.coarseReference) {
        expected[i] += i == 2 ? shift.x : i == 5 ? shift.y : 0;
      } else {
        expected[i] = 0;
        for (int32_t k = 0; k < 3; ++k) expected[i] += predicted.m[3 * row + k] * translation[3 * k + column];
      }
      EXPECT_NEAR(corrected.m[i], expected[i], 1e-9 * (1 + std::abs(expected[i]))) << i;
    }
    return;
  }
  const tvk_PointReal centre = centreOf(tracker.baseLevels[last]);
  tvk_PointReal expected = mapPoint(predicted, centre.x + shift.x, centre.y + shift.y);
  if (!tracker.coarseReference) {
    expected = mapPoint(predicted, centre.x, centre.y);
    expected = {expected.x + shift.x, expected.y + shift.y};
  }
  const tvk_PointReal found = mapPoint(corrected, centre.x, centre.y);
  // To within the curvature of the tangent over the shift.
  const double tolerance = 1e-9 + 0.02 * std::hypot(shift.x, shift.y);
  EXPECT_NEAR(found.x, expected.x, tolerance);
  EXPECT_NEAR(found.y, expected.y, tolerance);
}

// From the identity, a first frame that jumped far is followed only thanks to the search; and so is a second jump,
// searched against the first frame.
TEST(CoarseShift, BringsAFarJumpWithinReachOfTheBlocks) {
  // In frame pixels at the centre; a pixel of the coarsest level is about 17.
  const std::array<tvk_PointReal, 2> jumps[] = {
      {{{100, -35}, {-60, 20}}}, {{{-85, -50}, {45, 70}}}, {{{25, 70}, {-70, -20}}}, {{{-50, 18}, {25, -60}}}};
  for (const int32_t solverType : kAllSolvers) {
    for (const auto& [first, second] : jumps) {
      SCOPED_TRACE(testing::Message() << "solver " << solverType << ", jump " << first.x << " " << first.y);
      TestHeap env;
      ScopedTracker tracker(env), unsearched(env);
      unsearched.coarseMode = kCoarseSkipped;
      ASSERT_EQ(startTracking(tracker, solverType, viewFor(solverType, 0, 0)), TVK_OK);
      ASSERT_EQ(startTracking(unsearched, solverType, viewFor(solverType, 0, 0)), TVK_OK);
      const int32_t last = tracker.levelCount - 1;
      ASSERT_GE(last, 2);

      const View views[] = {viewFor(solverType, first.x, first.y),
                            viewFor(solverType, first.x + second.x, first.y + second.y)};
      for (const View& view : views) {
        SCOPED_TRACE(&view == views ? "first frame" : "second frame");
        const GuardedImage& frame = view.frame();
        // The copy that the search compares with: the base's coarsest level, then the first frame's.
        const GuardedImage reference = [&] {
          GuardedImage copy(tracker.coarseImage.width, tracker.coarseImage.height, kUint8);
          tvk_Image_copy(&copy, &tracker.coarseImage);
          return copy;
        }();
        ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
        const tvk_Image& current = tracker.currentLevels[last];
        const Shift best = cheapestShift(reference, current, {0, 0}, rangeOf(tracker, current));
        EXPECT_EQ(tracker.coarseShift.x, best.offset.x);
        EXPECT_EQ(tracker.coarseShift.y, best.offset.y);
        EXPECT_EQ(tracker.failureBits & kCoarseShiftRefused, 0u);
        expectCorrectedBy(tracker, tracker.coarseShift);
        EXPECT_EQ(pixelsOf(tracker.coarseImage), pixelsOf(current));  // the next frame's reference
        EXPECT_LT(errorOf(tracker, view), 1);
      }

      // Without the search the same first frame is lost.
      const GuardedImage& frame = views[0].frame();
      ASSERT_EQ(tvk_BlockTracker_addImage(&unsearched, &frame), TVK_OK);
      EXPECT_GT(errorOf(unsearched, views[0]), 20);
    }
  }
}

// Against the base, the search starts where the estimate of the last frame puts the centre, and adds only what that
// estimate lacks.
TEST(CoarseShift, AgainstTheBaseStartsFromTheLastEstimate) {
  const struct {
    tvk_PointReal last, now;  // frame pixels
  } cases[] = {
      {{20, 15}, {90, -40}},     // the camera goes on
      {{-95, 0}, {-30, 55}},     // and turns back
      {{-50, 65}, {0, 0}},       // to where it started
      {{-60, -70}, {-60, -70}},  // and stays
  };
  for (const int32_t solverType : kAllSolvers) {
    for (const auto& [last, now] : cases) {
      SCOPED_TRACE(testing::Message() << "solver " << solverType << ", from " << last.x << " " << last.y << " to "
                                      << now.x << " " << now.y);
      TestHeap env;
      ScopedTracker tracker(env);
      tracker.coarseReference = false;
      ASSERT_EQ(startTracking(tracker, solverType, viewFor(solverType, 0, 0)), TVK_OK);
      const GuardedImage& lastFrame = viewFor(solverType, last.x, last.y).frame();
      ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &lastFrame), TVK_OK);
      const View view = viewFor(solverType, now.x, now.y);
      const GuardedImage& frame = view.frame();
      ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);

      const int32_t coarsest = tracker.levelCount - 1;
      const tvk_Image &reference = tracker.baseLevels[coarsest], &current = tracker.currentLevels[coarsest];
      const tvk_PointReal centre = centreOf(reference);
      const tvk_PointReal predicted = mapPoint(tracker.predictedMotions[coarsest], centre.x, centre.y);
      const tvk_Point start = {int32_t(std::round(predicted.x) - centre.x),
                               int32_t(std::round(predicted.y) - centre.y)};
      const Shift best = cheapestShift(reference, current, start, rangeOf(tracker, current));
      EXPECT_EQ(tracker.coarseShift.x, best.offset.x - start.x);
      EXPECT_EQ(tracker.coarseShift.y, best.offset.y - start.y);
      expectCorrectedBy(tracker, tracker.coarseShift);
      // The integer rotation model leaves its motion scaled to a diagonal of unit length, and the shift added to that
      // matrix's translation as it stands moves the prediction further than the shift.
      if (solverType != kSolverIntegerRotation) {
        EXPECT_LT(errorOf(tracker, view), 1);
      }
    }
  }
}

// A shift whose mean difference reaches the limit is refused: it is still reported, but the motion is left as it was.
TEST(CoarseShift, IsRefusedFromItsScoreLimitOn) {
  const tvk_PointReal jump = {100, -35};
  for (const int32_t solverType : {kSolverRestrainedHomography, kSolverRotation}) {
    for (const bool againstPrevious : {true, false}) {
      SCOPED_TRACE(testing::Message() << "solver " << solverType << ", against the previous frame " << againstPrevious);
      const View view = viewFor(solverType, jump.x, jump.y);
      const GuardedImage& frame = view.frame();
      int64_t score = -1;
      for (const int32_t above : {-1, 0, 1}) {
        TestHeap env;
        ScopedTracker tracker(env);
        tracker.coarseReference = againstPrevious;
        ASSERT_EQ(startTracking(tracker, solverType, viewFor(solverType, 0, 0)), TVK_OK);
        const int32_t last = tracker.levelCount - 1;
        if (above >= 0) tracker.coarseScoreLimit = int32_t(score + above);
        ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
        const tvk_Image& current = tracker.currentLevels[last];
        const Shift found = cheapestShift(tracker.baseLevels[last], current, {0, 0}, rangeOf(tracker, current));
        if (above < 0) {  // the default limit, which no mean reaches
          score = found.scoreQ15;
          ASSERT_GT(score, 0);
        }
        SCOPED_TRACE(testing::Message() << "limit " << tracker.coarseScoreLimit << " for a score of " << score);
        const bool refused = above == 0;
        EXPECT_EQ(tracker.failureBits & kCoarseShiftRefused, refused ? kCoarseShiftRefused : 0u);
        EXPECT_EQ(tracker.coarseShift.x, found.offset.x);
        EXPECT_EQ(tracker.coarseShift.y, found.offset.y);
        if (againstPrevious) {
          EXPECT_EQ(pixelsOf(tracker.coarseImage), pixelsOf(current));
        }
        if (refused) {
          const tvk_Mvec8Real &predicted = tracker.predictedMotions[last], &corrected = tracker.levelMotions[last];
          EXPECT_TRUE(std::equal(predicted.m, predicted.m + 9, corrected.m));
          EXPECT_GT(errorOf(tracker, view), 20);
        } else {
          expectCorrectedBy(tracker, tracker.coarseShift);
          EXPECT_LT(errorOf(tracker, view), 1);
        }
      }
    }
  }
}

// The search reaches a fraction of the coarsest level's shorter side, in a landscape and in a portrait frame. Each
// jump is a whole number of coarsest pixels (16 frame pixels): on the last ring within reach, where a search one ring
// shorter would end elsewhere, or on the first ring beyond it, which a search one ring longer would find.
TEST(CoarseShift, SearchesAsFarAsItsRangeAndNoFurther) {
  const struct {
    int32_t width, height, coarseRange;
    tvk_PointReal jump;
    bool beyond;
  } cases[] = {
      {640, 480, 4096, {64, -16}, true},     {640, 480, 4096, {48, -32}, false},  {480, 640, 4096, {16, 64}, true},
      {480, 640, 4096, {-32, -48}, false},   {640, 480, 8192, {128, 32}, true},   {640, 480, 8192, {-112, 16}, false},
      {480, 640, 8192, {-32, 128}, true},    {480, 640, 8192, {16, -112}, false}, {640, 480, 12288, {176, 0}, true},
      {640, 480, 12288, {-160, -16}, false},
  };
  for (const auto& [width, height, coarseRange, jump, beyond] : cases) {
    SCOPED_TRACE(testing::Message() << width << "x" << height << ", range " << coarseRange << ", jump " << jump.x << " "
                                    << jump.y);
    TestHeap env;
    ScopedTracker tracker(env);
    tracker.coarseRange = coarseRange;
    const View base = {false, 0, 0, width, height}, view = {false, jump.x, jump.y, width, height};
    ASSERT_EQ(startTracking(tracker, kSolverRestrainedHomography, base), TVK_OK);
    const GuardedImage& frame = view.frame();
    ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
    const int32_t last = tracker.levelCount - 1;
    const tvk_Image &reference = tracker.baseLevels[last], &current = tracker.currentLevels[last];
    const int32_t range = rangeOf(tracker, current);
    const Shift best = cheapestShift(reference, current, {0, 0}, range);
    EXPECT_EQ(tracker.coarseShift.x, best.offset.x);
    EXPECT_EQ(tracker.coarseShift.y, best.offset.y);
    const int32_t other = beyond ? range + 1 : range - 1;
    EXPECT_NE(cheapestShift(reference, current, {0, 0}, other).offset, best.offset) << "the row misses the edge";
  }
}

// Against the base, the search runs only when the estimate maps the centre of the coarsest level inside it.
TEST(CoarseShift, IsLeftOutWhenTheEstimateMapsTheCentreOutside) {
  const struct {
    double x, y;  // the estimate's translation, in frame pixels
    bool searched;
  } cases[] = {{290, 0, true}, {300, 0, false}, {-300, 0, true}, {-320, 0, false},
               {0, 200, true}, {0, 220, false}, {0, -220, true}, {0, -240, false}};
  for (const auto& [x, y, searched] : cases) {
    SCOPED_TRACE(testing::Message() << x << " " << y);
    TestHeap env;
    ScopedTracker tracker(env);
    tracker.coarseReference = false;
    ASSERT_EQ(startTracking(tracker, kSolverRestrainedHomography, viewFor(kSolverRestrainedHomography, 0, 0)), TVK_OK);
    // The image that setState takes is for searches against the previous frame: this one must not look at it.
    const tvk_Image& coarsest = tracker.baseLevels[tracker.levelCount - 1];
    GuardedImage decoy(coarsest.width, coarsest.height, kUint8);
    Random random;
    decoy.fill(random);
    const tvk_Mvec8Real seed = viewFor(kSolverRestrainedHomography, x, y).motion();
    ASSERT_EQ(tvk_BlockTracker_setState(&tracker, &decoy, &seed), TVK_OK);
    constexpr tvk_PointReal kUnwritten = {1e9, -1e9};
    tracker.coarseShift = kUnwritten;
    const GuardedImage& frame = viewFor(kSolverRestrainedHomography, 20, -20).frame();
    ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);

    const int32_t last = tracker.levelCount - 1;
    const tvk_Image &reference = tracker.baseLevels[last], &current = tracker.currentLevels[last];
    const tvk_PointReal centre = centreOf(reference);
    const tvk_PointReal predicted = mapPoint(tracker.predictedMotions[last], centre.x, centre.y);
    const tvk_Point start = {int32_t(std::round(predicted.x)), int32_t(std::round(predicted.y))};
    ASSERT_EQ(contains(boundsOf(reference), start.x, start.y), searched) << "the row misses the edge";
    EXPECT_EQ(tracker.failureBits & kCoarseShiftRefused, 0u);
    if (searched) {
      const tvk_Point from = {start.x - int32_t(centre.x), start.y - int32_t(centre.y)};
      const Shift best = cheapestShift(reference, current, from, rangeOf(tracker, current));
      EXPECT_EQ(tracker.coarseShift.x, best.offset.x - from.x);
      EXPECT_EQ(tracker.coarseShift.y, best.offset.y - from.y);
      expectCorrectedBy(tracker, tracker.coarseShift);
    } else {
      EXPECT_EQ(tracker.coarseShift.x, kUnwritten.x);
      EXPECT_EQ(tracker.coarseShift.y, kUnwritten.y);
      const tvk_Mvec8Real &predictedMotion = tracker.predictedMotions[last], &corrected = tracker.levelMotions[last];
      EXPECT_TRUE(std::equal(predictedMotion.m, predictedMotion.m + 9, corrected.m));
    }
  }
}

// Only the sign of the coarse mode counts: a positive one searches the coarsest level, a negative one tracks its
// blocks like the finer levels', and 0 leaves it alone.
TEST(CoarseShift, IsSearchedOnlyInAPositiveCoarseMode) {
  const struct {
    int32_t coarseMode;
    bool searched, tracked;
  } cases[] = {{kCoarseSearched, true, false},
               {3, true, false},
               {kCoarseSkipped, false, false},
               {kCoarseTracked, false, true},
               {-2, false, true}};
  const View base = viewFor(kSolverRestrainedHomography, 0, 0), view = viewFor(kSolverRestrainedHomography, 40, -30);
  const GuardedImage& frame = view.frame();
  for (const auto& [coarseMode, searched, tracked] : cases) {
    SCOPED_TRACE(coarseMode);
    TestHeap env;
    ScopedTracker tracker(env);
    tracker.coarseMode = coarseMode;
    ASSERT_EQ(startTracking(tracker, kSolverRestrainedHomography, base), TVK_OK);
    constexpr tvk_PointReal kUnwritten = {1e9, -1e9};
    tracker.coarseShift = kUnwritten;
    ASSERT_EQ(tvk_BlockTracker_addImage(&tracker, &frame), TVK_OK);
    const int32_t last = tracker.levelCount - 1;
    EXPECT_EQ(tracker.coarseShift.x != kUnwritten.x, searched);
    EXPECT_EQ(tracker.levelStats[last].trackedRatio > 0, tracked);
    const tvk_Mvec8Real &predicted = tracker.predictedMotions[last], &after = tracker.levelMotions[last];
    EXPECT_EQ(std::equal(predicted.m, predicted.m + 9, after.m), !searched && !tracked);
    if (coarseMode != kCoarseSkipped) {
      EXPECT_LT(errorOf(tracker, view), 1);
    }
  }
}

// Among shifts of equal mean the search keeps the first that it tries: the start, then ring after ring, each clockwise
// from the middle of its right side. A mean that no shift improves on is reported as the highest possible.
TEST(CoarseShift, KeepsTheFirstOfEqualMeansInItsOrder) {
  using Pattern = int32_t (*)(int32_t x, int32_t y);
  constexpr Pattern kColumns = [](int32_t x, int32_t) { return x % 2 * 200; };
  constexpr Pattern kOtherColumns = [](int32_t x, int32_t) { return (x + 1) % 2 * 200; };
  constexpr Pattern kRows = [](int32_t, int32_t y) { return y % 2 * 200; };
  constexpr Pattern kOtherRows = [](int32_t, int32_t y) { return (y + 1) % 2 * 200; };
  constexpr Pattern kBlack = [](int32_t, int32_t) { return 0; };
  constexpr Pattern kWhite = [](int32_t, int32_t) { return 255; };
  constexpr Pattern kHigh = [](int32_t, int32_t) { return 70000; };
  constexpr Pattern kLow = [](int32_t, int32_t) { return 1000; };
  const struct {
    int32_t format;
    Pattern reference, current;
    tvk_Point start;
    tvk_Point shift;
    int64_t score;
    tvk_Result result;
  } cases[] = {
      {kUint8, kBlack, kBlack, {0, 0}, {0, 0}, 0, TVK_OK},           // every shift ties
      {kUint8, kRows, kRows, {-2, 2}, {-2, 2}, 0, TVK_OK},           // and so does every second row
      {kUint8, kColumns, kOtherColumns, {0, 0}, {1, 0}, 0, TVK_OK},  // the middle of the right side
      {kUint8, kRows, kOtherRows, {0, 0}, {1, 1}, 0, TVK_OK},        // its lower end
      {kUint8, kColumns, kOtherColumns, {2, -1}, {3, -1}, 0, TVK_OK},
      {kUint8, kBlack, kWhite, {1, 2}, {1, 2}, 255 << 15, TVK_OK},
      {kInt32, kLow, kLow, {0, 0}, {0, 0}, 0, TVK_OK},
      {kInt32, kBlack, kLow, {-1, 0}, {-1, 0}, 1000 << 8, TVK_OK},
      {kInt32, kBlack, kHigh, {0, 1}, {0, 1}, int64_t{65536} << 8, TVK_OK},  // above any mean of 16 bits
      {kRgb888, kBlack, kBlack, {3, 3}, {3, 3}, -1, TVK_UNSUPPORTED},        // nothing written
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "row " << &row - cases);
    GuardedImage reference(12, 10, row.format), current(12, 10, row.format);
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        if (row.format == kInt32) {
          reference.planes[0].row<int32_t>(y)[x] = row.reference(x, y);
          current.planes[0].row<int32_t>(y)[x] = row.current(x, y);
        } else if (row.format == kUint8) {
          reference.planes[0].row(y)[x] = uint8_t(row.reference(x, y));
          current.planes[0].row(y)[x] = uint8_t(row.current(x, y));
        }
      }
    }
    tvk_Point shift = row.start;
    int32_t score = -1;
    EXPECT_EQ(_tvk_BlockTracker_searchCoarse(shift, reference, current, 2, score), row.result);
    EXPECT_EQ(shift, row.shift);
    EXPECT_EQ(score, row.score);
  }
}

}  // namespace
}  // namespace tvk::test
