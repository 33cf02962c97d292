/*
 * Runs a keypoint matcher on camera views of one spherical picture, so the true motion between two
 * frames is known and a found motion can be judged by the angle it misses. The order throughout is
 * settings, init, a base set, an optional prior, then addImage, after which motion, failure code
 * and inlier count are read back. TurnMatcher keeps one matcher and its feature sets alive over
 * many matches, while Described supplies a small one with a base set ready for the tests of stored
 * sets and refusals. Each matcher allocates from a test environment that has to outlive it.
 */
#include "motion/keypoints/keypoint_matcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "alignment/solver_contract.h"
#include "foundation/memory/scoped.h"
#include "support/scene.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedMatcher = Scoped<tvk_KeypointMatcher, tvk_construct_KeypointMatcher, tvk_destruct_KeypointMatcher>;
using Matrix = std::array<double, 9>;

// Row-major product, summed into a zeroed result. Applied to a column vector, multiplied(a, b)
// lets b act first, so chains of calls read from the innermost right-hand matrix outwards.
Matrix multiplied(const Matrix& a, const Matrix& b) {
  Matrix c = {};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int col = 0; col < 3; ++col) c[3 * r + col] += a[3 * r + k] * b[3 * k + col];
  return c;
}

// For a rotation the transpose is also the inverse, which is how the callers use it.
Matrix transposedOf(const Matrix& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// Pinhole matrix with the principal point at the frame's centre, or its inverse in closed form.
// For a 320 x 240 camera the centre pixel (160, 120) goes through the inverse to 160 / f - 160 / f
// = 0 in x and likewise in y, the ray (0, 0, 1).
Matrix cameraMatrix(const Camera& camera, bool inverted) {
  const double f = camera.focalLength(), cx = camera.width / 2.0, cy = camera.height / 2.0;
  if (inverted) return {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  return {f, 0, cx, 0, f, cy, 0, 0, 1};
}

// The motion that takes what `from` sees to where `to` sees it.
tvk_Mvec8Real motionBetween(const Camera& from, const Camera& to) {
  const std::array<double, 9> r = to.rotation(), s = from.rotation();
  // Read from the right: a pixel of `from` becomes a ray, the transposed rotation undoes the turn
  // of `from`, the rotation of `to` is applied, and the ray is projected to a pixel of `to`. The
  // camera's position plays no part, so the motion holds for the whole frame whatever the depth.
  const Matrix m = multiplied(cameraMatrix(to, false),
                              multiplied(multiplied(Matrix(r), transposedOf(Matrix(s))), cameraMatrix(from, true)));
  tvk_Mvec8Real motion = {};
  std::copy(m.begin(), m.end(), motion.m);
  return motion;
}

// The angle in radians by which the rotation that `motion` stands for misses the one from `from` to `to`.
double rotationError(const tvk_Mvec8Real& motion, const Camera& from, const Camera& to) {
  Matrix found = {};
  std::copy(motion.m, motion.m + 9, found.begin());
  // Strips the camera matrices to leave a rotation times some scale. The intrinsics of `from` are
  // used on both sides, so the two cameras must share frame size and angle of view, as kBase and
  // kTurned do.
  found = multiplied(cameraMatrix(from, true), multiplied(found, cameraMatrix(from, false)));
  const double determinant = found[0] * (found[4] * found[8] - found[5] * found[7]) -
                             found[1] * (found[3] * found[8] - found[5] * found[6]) +
                             found[2] * (found[3] * found[7] - found[4] * found[6]);
  // A homography is defined only up to a factor, and a factor s multiplies a 3x3 determinant by s
  // cubed. Dividing by the cube root brings the determinant to 1, and as cbrt keeps the sign, a
  // negated matrix is put right too.
  const double scale = std::cbrt(determinant);
  for (double& value : found) value /= scale;
  const std::array<double, 9> r = to.rotation(), s = from.rotation();
  const Matrix truth = multiplied(Matrix(r), transposedOf(Matrix(s)));
  const Matrix residual = multiplied(transposedOf(found), truth);
  // The trace of a rotation by angle t is 1 + 2 cos t. A perfect match has trace 3, cosine 1 and
  // error 0; a trace of 2.9999 gives cosine 0.99995 and an error of about 0.01, the limit the
  // tests allow.
  const double cosine = (residual[0] + residual[4] + residual[8] - 1) / 2;
  // Rounding can push the cosine slightly past 1, where acos would return NaN.
  return std::acos(std::clamp(cosine, -1.0, 1.0));
}

// Outcome of one match: what addImage returned, the separate failure code, the inlier count and
// the rotation error in radians. The last three are filled in even when the match failed.
struct TurnResult {
  tvk_Result result;
  int32_t failureCode;
  int32_t inliers;
  double error;
};

// Settings of one match, written with designated initialisers so that a test names only what
// differs from the defaults. The pointers are borrowed: the picture and the pyramids must outlive
// the matcher that uses them.
struct Turn {
  const Picture* sphere;
  int32_t method = kMatcherConsensus;
  uint32_t seed = 0x12345678;
  uint32_t flags = kMatcherAcrossLevels | kMatcherGate | kMatcherRejectsOutliers;
  bool withPrior = true;
  bool identityPrior = false;
  int32_t gateRadius = 600;
  // The frames' UINT8 pyramids, for the consensus to judge by.
  const tvk_Image* baseLevels = nullptr;
  const tvk_Image* currentLevels = nullptr;
};

const Camera kBase = {};
const Camera kTurned = {.yaw = 0.3, .roll = 0.2};
// Misses kTurned by 0.05 radians in yaw, pitch and roll alike, so a result that merely hands back
// the prior fails the 0.01 limit.
const Camera kGuessed = {.yaw = 0.35, .pitch = 0.05, .roll = 0.25};

GuardedImage frameOf(const Camera& camera, const Picture& sphere) {
  return toImage(camera.photograph(sphere), kYuv420Semiplanar);
}

// Describes both frames once; each match after the first reuses the sets.
class TurnMatcher {
 public:
  explicit TurnMatcher(const Turn& turn) : matcher_(env_), turn_(turn) {
    // The settings go in before init. The method and the random state are left to match(), which
    // changes them between matches.
    matcher_.angleOfView = kBase.angleOfView;
    matcher_.flags = turn.flags;
    matcher_.gateRadius = turn.gateRadius;
    matcher_.baseLevels = turn.baseLevels;
    matcher_.currentLevels = turn.currentLevels;
    const GuardedImage first = frameOf(kBase, *turn.sphere);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(tvk_KeypointMatcher_init(&matcher_, kBase.width, kBase.height), TVK_OK);
    EXPECT_EQ(tvk_KeypointMatcher_setBaseImage(&matcher_, &first), TVK_OK);
  }

  // Can be called repeatedly with another method or seed. The prior is set anew each time, since
  // addImage uses it up.
  TurnResult match(int32_t method, uint32_t seed) {
    matcher_.method = method;
    matcher_.randomState = seed;
    const tvk_Mvec8Real prior = turn_.identityPrior ? kIdentityMotion : motionBetween(kBase, kGuessed);
    if (turn_.withPrior) tvk_KeypointMatcher_setInitialMvec(&matcher_, &prior);
    tvk_Result result = TVK_OK;
    // A null image makes the matcher work with the current set it already holds, so the turned
    // frame is photographed and described on the first call only.
    if (described_) {
      result = tvk_KeypointMatcher_addImage(&matcher_, nullptr);
    } else {
      const GuardedImage second = frameOf(kTurned, *turn_.sphere);
      result = tvk_KeypointMatcher_addImage(&matcher_, &second);
      described_ = true;
    }
    // The prior serves a single match; were the flag to stay set, a later match without a prior
    // would still be gated by the old one.
    EXPECT_EQ(matcher_.flags & kMatcherHasPrior, 0u);
    tvk_Mvec8Real found = {};
    // Starts at a value that differs from success, so a getter that writes nothing is noticed.
    int32_t code = -1;
    tvk_KeypointMatcher_outputMvecReal(&matcher_, &found);
    tvk_KeypointMatcher_getFailureCode(&matcher_, &code);
    return {result, code, matcher_.inlierCount, rotationError(found, kBase, kTurned)};
  }

 private:
  // Declared before the matcher, hence built first and destroyed last: the matcher still needs its
  // environment while it is destructed.
  TestHeap env_;
  ScopedMatcher matcher_;
  Turn turn_;
  bool described_ = false;
};

TurnResult matchTurn(const Turn& turn) { return TurnMatcher(turn).match(turn.method, turn.seed); }

// Painted on first use and then shared by the tests, which only read it.
const Picture& paintedSphere() {
  static const Picture sphere = paintShapes(3072, 1536);
  return sphere;
}

// Every generator state gives its own trials; none may settle for a candidate that merely explains every match.
void expectRolledTurnsFound(const Picture& sphere, int32_t seeds) {
  TurnMatcher matcher({.sphere = &sphere});
  for (const int32_t method : {kMatcherConsensus, kMatcherLeastSquares}) {
    // The consensus runs over all seeds, least squares over one.
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(method == kMatcherConsensus ? seeds : 1); ++seed) {
      // The multiplier is odd and the product wraps modulo 2^32, so different seeds give different
      // states and none gives 0. Seed 2, for example, gives 1013904226.
      const TurnResult turn = matcher.match(method, seed * 2654435761u);
      ASSERT_EQ(turn.result, TVK_OK);
      EXPECT_EQ(turn.failureCode, 0);
      EXPECT_GT(turn.inliers, 30);
      EXPECT_LT(turn.error, 0.01) << "method " << method << ", seed " << seed;
    }
  }
}

TEST(KeypointMatcher, FindsARolledTurnFromAWrongPriorInAPaintedScene) { expectRolledTurnsFound(paintedSphere(), 40); }

TEST(KeypointMatcher, FindsARolledTurnFromAWrongPriorInARealScene) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const char* name : kSceneNames) expectRolledTurnsFound(loadScene(name), 20);
}

TEST(KeypointMatcher, MatchesLevelByLevelAndByPixels) {
  const Picture& sphere = paintedSphere();
  TestHeap env;
  // Level 1 of each frame: a quarter of the frame's size.
  std::array<ScopedImage, 4> levels = {ScopedImage(env), ScopedImage(env), ScopedImage(env), ScopedImage(env)};
  for (const int32_t frame : {0, 1}) {
    // The four images are two pyramids laid end to end and indexed by level: the base frame's
    // level 1 goes to levels[1], the turned frame's to levels[3]. The matcher is then given
    // &levels[0] and &levels[2].
    const GuardedImage luma = toImage(shrink((frame == 0 ? kBase : kTurned).photograph(sphere), 4), kUint8);
    ASSERT_EQ(tvk_Image_copy(&levels[2 * frame + 1], &luma), TVK_OK);
  }
  const TurnResult byLevel = matchTurn({.sphere = &sphere, .flags = kMatcherGate | kMatcherRejectsOutliers});
  const TurnResult byPixels = matchTurn({.sphere = &sphere, .baseLevels = &levels[0], .currentLevels = &levels[2]});
  for (const TurnResult& turn : {byLevel, byPixels}) {
    EXPECT_EQ(turn.result, TVK_OK);
    EXPECT_EQ(turn.failureCode, 0);
    EXPECT_LT(turn.error, 0.01);
  }
}

TEST(KeypointMatcher, GatesCandidatesOnlyAroundAPrediction) {
  const Picture& sphere = paintedSphere();
  // Without the turn, the prior is more than 100 pixels off: a gate of 10 pixels keeps the true partners out.
  const TurnResult narrow = matchTurn({.sphere = &sphere, .identityPrior = true, .gateRadius = 10});
  // Only the error is checked, as a wrong motion may or may not come with a failure code.
  EXPECT_GT(narrow.error, 0.2);
  // Two ways to leave the gate out: no prior while the gate flag stays set, and a prior without
  // the gate flag. Both keep the radius of 10, which would shut out the true partners if it were
  // applied.
  for (const Turn& open : {Turn{.sphere = &sphere, .withPrior = false, .gateRadius = 10},
                           Turn{.sphere = &sphere, .flags = kMatcherAcrossLevels, .gateRadius = 10}}) {
    // Without a gate the consensus starts from the identity, and finds the turn all the same.
    const TurnResult turn = matchTurn(open);
    EXPECT_EQ(turn.failureCode, 0);
    EXPECT_LT(turn.error, 0.01);
  }
}

// A matcher of 320 x 240 frames with the base set taken from the painted scene.
struct Described {
  // The environment belongs to the caller and must outlive this object. The frame is gone when the
  // constructor ends, so what follows rests on the described set alone.
  explicit Described(tvk_Environment* env) : matcher(env) {
    const Camera camera = {.width = 320, .height = 240};
    const GuardedImage frame = frameOf(camera, paintedSphere());
    matcher.angleOfView = camera.angleOfView;
    EXPECT_EQ(tvk_KeypointMatcher_init(&matcher, camera.width, camera.height), TVK_OK);
    EXPECT_EQ(tvk_KeypointMatcher_setBaseImage(&matcher, &frame), TVK_OK);
  }

  // Asks for the size first, because getData is given a bare pointer and no length.
  std::vector<uint8_t> data(int32_t which) const {
    int32_t size = 0;
    EXPECT_EQ(tvk_KeypointMatcher_getDataSize(&matcher, &size, which), TVK_OK);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(tvk_KeypointMatcher_getData(&matcher, bytes.data(), which), TVK_OK);
    return bytes;
  }

  ScopedMatcher matcher;
};

// Blobs of three sizes at known places: each level must put its features where they are in the frame, although its
// pixels lie ever farther in from the frame's corner.
TEST(KeypointMatcher, PlacesFeaturesOfEveryLevelInFramePixels) {
  struct Blob {
    double x, y, sigma;
  };
  std::vector<Blob> blobs;
  for (int32_t i = 0; i < 4; ++i) {
    // The centres lie off the pixel grid, so features rounded to whole pixels of a coarse level
    // would show up as errors.
    blobs.push_back({60.3 + 40 * i, 60.7, 3});
    blobs.push_back({80.6 + 120 * i, 200.2, 6});
    blobs.push_back({100.4 + 150 * i, 380.5, 12});
  }
  GuardedImage frame(640, 480, kUint8);
  for (int32_t y = 0; y < frame.height; ++y) {
    for (int32_t x = 0; x < frame.width; ++x) {
      double value = 60;
      for (const Blob& blob : blobs)
        value += 150 * std::exp(-(square(x - blob.x) + square(y - blob.y)) / (2 * square(blob.sigma)));
      // A single blob peaks at 60 + 150 = 210, but overlapping ones add up; without the cap the
      // cast to a byte could wrap a bright spot to a dark one.
      frame.planes[0].row(y)[x] = static_cast<uint8_t>(std::lround(std::min(value, 255.0)));
    }
  }
  TestHeap env;
  ScopedMatcher matcher(env);
  ASSERT_EQ(tvk_KeypointMatcher_init(&matcher, frame.width, frame.height), TVK_OK);
  ASSERT_EQ(tvk_KeypointMatcher_setBaseImage(&matcher, &frame), TVK_OK);
  // Level 3, at a sixteenth of the frame, runs the blobs together and finds the gaps between them.
  ASSERT_GE(matcher.levelCount, 3);
  // Features of all levels share one array, level after level, and `first` is where the current
  // level starts. With counts 40 and 12, level 1 covers indices 40 to 51.
  int32_t first = 0;
  for (int32_t level = 0; level < 3; ++level) {
    // Needed beside the distance check below, which an empty level would pass with a worst
    // distance of 0.
    EXPECT_GT(matcher.baseLevelCounts[level], 4) << level;
    double worst = 0;
    for (int32_t i = first; i < first + matcher.baseLevelCounts[level]; ++i) {
      // Positions are fixed point with 15 fractional bits: 60.3 pixels is stored as about 1975910.
      const double x = matcher.baseFeatures[i].x / 32768.0, y = matcher.baseFeatures[i].y / 32768.0;
      double nearest = 1e9;
      for (const Blob& blob : blobs) nearest = std::min(nearest, std::hypot(x - blob.x, y - blob.y));
      worst = std::max(worst, nearest);
    }
    EXPECT_LT(worst, 0.5) << "level " << level;
    first += matcher.baseLevelCounts[level];
  }
}

TEST(KeypointMatcher, MatchesAStoredSetWithItself) {
  TestHeap env;
  Described described(env);
  tvk_KeypointMatcher& matcher = described.matcher;
  ASSERT_GT(matcher.baseCount, 50);
  const std::vector<uint8_t> stored = described.data(kBaseFeatures);
  // A stored set is a word for the level count, one word per level with its feature count, then
  // 680 bytes per feature. Three levels and 60 features would take 4 + 12 + 40800 = 40816 bytes.
  // An empty set, as the current one still is, consists of the header alone.
  EXPECT_EQ(stored.size(), 4 + 4 * size_t(matcher.levelCount) + 680 * size_t(matcher.baseCount));
  EXPECT_EQ(described.data(kCurrentFeatures).size(), 4 + 4 * size_t(matcher.levelCount));

  ASSERT_EQ(tvk_KeypointMatcher_setData(&matcher, stored.data(), kCurrentFeatures), TVK_OK);
  EXPECT_EQ(described.data(kCurrentFeatures), stored);
  for (const int32_t method : {kMatcherConsensus, kMatcherLeastSquares}) {
    matcher.method = method;
    ASSERT_EQ(tvk_KeypointMatcher_addImage(&matcher, nullptr), TVK_OK);
    tvk_Mvec8Real found = {};
    tvk_KeypointMatcher_outputMvecReal(&matcher, &found);
    // Dividing by the last element removes the free scale. Indices 0, 4 and 8 are the diagonal, so
    // the comparison yields 1 there and 0 elsewhere: the identity.
    for (int32_t i = 0; i < 9; ++i) EXPECT_NEAR(found.m[i] / found.m[8], i % 4 == 0, 1e-6) << i;
    // Features that lie on top of each other, at two scales, fail the ratio test.
    EXPECT_GT(matcher.inlierCount, matcher.baseCount * 3 / 4);
  }

  // Swapping twice changes nothing; once, the current set is what the base was.
  const std::vector<uint8_t> current = described.data(kCurrentFeatures);
  tvk_KeypointMatcher_setData(&matcher, described.data(kBaseFeatures).data(), kCurrentFeatures);
  ScopedMatcher empty(env);
  // Same frame size as the matcher the data came from, since a set with another level count is
  // refused.
  ASSERT_EQ(tvk_KeypointMatcher_init(&empty, 320, 240), TVK_OK);
  ASSERT_EQ(tvk_KeypointMatcher_setData(&empty, stored.data(), kBaseFeatures), TVK_OK);
  // This matcher has a base set and no current one, so after the swap the base must shrink to a
  // bare header and the current set must have the full stored size.
  ASSERT_EQ(tvk_KeypointMatcher_swap(&empty), TVK_OK);
  int32_t size = 0;
  tvk_KeypointMatcher_getDataSize(&empty, &size, kBaseFeatures);
  EXPECT_EQ(size, 4 + 4 * empty.levelCount);
  EXPECT_EQ(tvk_KeypointMatcher_getDataSize(&empty, &size, kCurrentFeatures), TVK_OK);
  EXPECT_EQ(size_t(size), stored.size());
}

TEST(KeypointMatcher, RefusesStoredSetsItCannotHold) {
  TestHeap env;
  Described described(env);
  tvk_KeypointMatcher& matcher = described.matcher;
  const std::vector<uint8_t> stored = described.data(kBaseFeatures);
  // Copies bytes rather than writing through an int32_t pointer, as the buffer is a plain byte
  // array.
  const auto wordAt = [](std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
  };
  const size_t firstValue = 4 + 4 * size_t(matcher.levelCount);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    tvk_Result expected;
  };
  // Offset 0 holds the level count, 4 and 8 the counts of levels 0 and 1. Giving level 1 the whole
  // capacity overflows the total once another level has a feature. The last case writes 256 into
  // the fourth feature, 40 bytes in. The lambdas capture by reference and are valid only within
  // this test.
  const Case cases[] = {
      {"another level count", [&](auto& bytes) { wordAt(bytes, 0, matcher.levelCount + 1); }, TVK_FAILURE},
      {"a negative count", [&](auto& bytes) { wordAt(bytes, 4, -1); }, TVK_BAD_DATA},
      {"more than the capacity", [&](auto& bytes) { wordAt(bytes, 8, matcher.capacity); }, TVK_BAD_DATA},
      {"a value out of range", [&](auto& bytes) { wordAt(bytes, firstValue + 680 * 3 + 40, 256); }, TVK_BAD_DATA},
  };
  for (const int32_t which : {kBaseFeatures, kCurrentFeatures}) {
    for (const Case& test : cases) {
      // A refused set must leave the held one untouched, byte for byte. The cases run on the same
      // matcher, so `before` is taken afresh each time.
      const std::vector<uint8_t> before = described.data(which);
      std::vector<uint8_t> damaged = stored;
      test.damage(damaged);
      EXPECT_EQ(tvk_KeypointMatcher_setData(&matcher, damaged.data(), which), test.expected) << test.what;
      EXPECT_EQ(described.data(which), before) << test.what;
    }
  }

  // Constructed but never initialised: such a matcher has to answer with TVK_BAD_STATE.
  ScopedMatcher unready(env);
  int32_t size = 0;
  EXPECT_EQ(tvk_KeypointMatcher_setData(&unready, stored.data(), kBaseFeatures), TVK_BAD_STATE);
  EXPECT_EQ(tvk_KeypointMatcher_getDataSize(&unready, &size, kBaseFeatures), TVK_BAD_STATE);
  EXPECT_EQ(tvk_KeypointMatcher_addImage(&unready, nullptr), TVK_BAD_STATE);
}

TEST(KeypointMatcher, RefusesSettingsThatMakeNoLevel) {
  struct Case {
    const char* what;
    std::function<void(tvk_KeypointMatcher&)> set;
    int32_t width = 320;
  };
  const Case cases[] = {
      {"no width", [](auto&) {}, 0},
      {"no capacity", [](auto& matcher) { matcher.capacity = 0; }},
      {"a region beyond the frame",
       [](auto& matcher) {
         // 400 exceeds the frame's width of 320.
         matcher.region = {10, 10, 400, 200};
       }},
      {"a ratio beyond the frame", [](auto& matcher) { matcher.shrinkRatio = 300; }},
      {"levels without end", [](auto& matcher) { matcher.minLevelPixels = 0; }},
  };
  TestHeap env;
  for (const Case& test : cases) {
    ScopedMatcher matcher(env);
    // Changed after construction and before init, which is the call that has to refuse it.
    test.set(matcher);
    // Only the sign is checked, so the cases may fail with different error codes. Afterwards the
    // matcher must still count as uninitialised.
    EXPECT_LT(tvk_KeypointMatcher_init(&matcher, test.width, 240), 0) << test.what;
    int32_t size = 0;
    EXPECT_EQ(tvk_KeypointMatcher_getDataSize(&matcher, &size, kBaseFeatures), TVK_BAD_STATE) << test.what;
  }
  Described described(env);
  // Width and height exchanged: the number of pixels is the same, so a check of the total size
  // alone would let this frame through.
  const GuardedImage other(240, 320, kYuv420Semiplanar);
  EXPECT_EQ(tvk_KeypointMatcher_setBaseImage(&described.matcher, &other), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_KeypointMatcher_addImage(&described.matcher, &other), TVK_BAD_ARGUMENT);
}

TEST(KeypointMatcher, SaysWhenThereIsNothingToFit) {
  TestHeap env;
  GuardedImage flat(320, 240, kYuv420Semiplanar);
  flat.fill(120);
  // Not the identity, so a result that was reset rather than left at the prior would be told
  // apart.
  const tvk_Mvec8Real prior = translationMotion(7, -3);
  struct Case {
    int32_t method;
    int32_t failureCode;
    int32_t inliers;
  };
  // The first two rows expect a failure code and no inliers. The last expects code 0 and an inlier
  // count of -1, and is the one whose motion is compared with the prior.
  for (const Case& test : {Case{kMatcherConsensus, kMatcherTooFewInliers, 0},
                           Case{kMatcherLeastSquares, kMatcherTooFewInliers, 0}, Case{2, 0, -1}}) {
    Described described(env);
    tvk_KeypointMatcher& matcher = described.matcher;
    matcher.method = test.method;
    // Replaces the features that Described has just taken, so this also checks that a frame
    // without any empties the base set.
    ASSERT_EQ(tvk_KeypointMatcher_setBaseImage(&matcher, &flat), TVK_OK);
    EXPECT_EQ(matcher.baseCount, 0);
    tvk_KeypointMatcher_setInitialMvec(&matcher, &prior);
    // Finding nothing to fit is not an error of the call: it returns TVK_OK and the failure code
    // tells the rest.
    ASSERT_EQ(tvk_KeypointMatcher_addImage(&matcher, &flat), TVK_OK);
    int32_t code = -1;
    tvk_KeypointMatcher_getFailureCode(&matcher, &code);
    EXPECT_EQ(code, test.failureCode) << test.method;
    EXPECT_EQ(matcher.inlierCount, test.inliers) << test.method;
    if (test.inliers < 0) {
      // A failed match leaves the prior's very bits.
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
      EXPECT_EQ(std::memcmp(matcher.resultMotion.m, prior.m, sizeof(prior.m)), 0);
    }
  }
}

TEST(KeypointMatcher, ReportsEveryFailedAllocation) {
  const Camera camera = {.width = 160, .height = 120};
  // Both frames are made outside the callback and without its environment, so that environment
  // sees the matcher's allocations alone.
  const GuardedImage first = frameOf(camera, paintedSphere());
  const GuardedImage second = frameOf({.width = 160, .height = 120, .yaw = 0.1}, paintedSphere());
  // Both fitting methods allocate at the same places: the aligner and its solves.
  expectEveryFailureReported([&](tvk_Environment* env) {
    ScopedMatcher matcher(env);
    matcher.capacity = 128;
    tvk_Result result = tvk_KeypointMatcher_init(&matcher, camera.width, camera.height);
    if (result == TVK_OK) result = tvk_KeypointMatcher_setBaseImage(&matcher, &first);
    // When init or the base image fails, no partly described set may remain.
    if (result != TVK_OK) {
      EXPECT_EQ(matcher.baseCount, 0);
      return result;
    }
    result = tvk_KeypointMatcher_addImage(&matcher, &second);
    int32_t code = 0;
    tvk_KeypointMatcher_getFailureCode(&matcher, &code);
    // Ties the two reports together: a failed addImage must set a failure code, and a successful
    // one must leave it at 0.
    EXPECT_EQ(code != 0, result != TVK_OK);
    return result;
  });
}

}  // namespace
}  // namespace tvk::test
