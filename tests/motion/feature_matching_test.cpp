#include "motion/keypoints/feature_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alignment/solver_contract.h"
#include "foundation/memory/scoped.h"
#include "support/random.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedMatcher = Scoped<tvk_KeypointMatcher, tvk_construct_KeypointMatcher, tvk_destruct_KeypointMatcher>;

void sign(tvk_FeatVector& feature) {
  for (int32_t bit = 0; bit < kSignatureBits; ++bit) {
    const ValuePair& pair = tvk_FeatVectorPairTable[bit];
    uint32_t& word = feature.signature[bit / 32];
    const uint32_t mask = 1u << (31 - bit % 32);
    word = feature.values[pair.a] <= feature.values[pair.b] ? word | mask : word & ~mask;
  }
}

tvk_FeatVector featureAt(uint64_t seed, double x, double y) {
  tvk_FeatVector feature = {};
  Random random(seed);
  for (int32_t& value : feature.values) value = random.integer(0, 255);
  feature.x = static_cast<int32_t>(x * 32768);
  feature.y = static_cast<int32_t>(y * 32768);
  sign(feature);
  return feature;
}

tvk_FeatVector movedTo(tvk_FeatVector feature, double x, double y) {
  feature.x = static_cast<int32_t>(x * 32768);
  feature.y = static_cast<int32_t>(y * 32768);
  return feature;
}

// The same feature with `count` values changed by `amount`: a sum of differences of count * amount.
tvk_FeatVector nudged(tvk_FeatVector feature, int32_t count, int32_t amount) {
  for (int32_t k = 0; k < count; ++k) {
    int32_t& value = feature.values[k * 5];
    value = value + amount <= 255 ? value + amount : value - amount;
  }
  sign(feature);
  return feature;
}

struct Expected {
  int32_t current;
  int32_t weight;
};

void expectMatches(const tvk_KeypointMatcher& matcher, const std::vector<tvk_FeatVector>& base,
                   const std::vector<tvk_FeatVector>& current, const std::vector<Expected>& expected) {
  std::vector<FeatureMatch> matches(base.size());
  ASSERT_EQ(matchFeatures(matcher, base, current, 0, matches), TVK_OK);
  for (size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(matches[i].weight, expected[i].weight) << "base " << i;
    if (expected[i].weight >= 0) {
      EXPECT_EQ(matches[i].current, expected[i].current) << "base " << i;
    }
  }
}

TEST(FeatureMatching, KeepsOnlyClearAndMutualNearestNeighbours) {
  TestHeap env;
  ScopedMatcher matcher(env);
  const tvk_FeatVector a = featureAt(1, 10, 10), b = featureAt(2, 50, 20), c = featureAt(3, 90, 30);
  const tvk_FeatVector d = featureAt(4, 130, 40), e = featureAt(5, 170, 50);
  // a: exact; b: 40 away against a runner-up 100 away; c: two copies, no clear winner; d: twice in the base, and only
  // the first keeps its partner; e: nothing near it.
  const std::vector<tvk_FeatVector> base = {a, b, c, d, movedTo(d, 10, 200), e};
  const std::vector<tvk_FeatVector> current = {movedTo(nudged(b, 4, 10), 55, 22),
                                               movedTo(a, 12, 11),
                                               movedTo(nudged(b, 4, 25), 300, 200),
                                               movedTo(c, 95, 30),
                                               movedTo(c, 30, 100),
                                               movedTo(d, 135, 41)};
  const int32_t clearWeight = static_cast<int32_t>(32768 - 32768.0 * 40 / 100);
  expectMatches(matcher, base, current,
                {{1, 32768}, {0, clearWeight}, {-1, kUnmatched}, {5, 32768}, {5, kUnmatched}, {-1, kUnmatched}});

  // By default the nearest must be nearer than 0.8 of the runner-up: 75 against 100 is clear, 85 is not.
  const std::vector<tvk_FeatVector> near = {movedTo(nudged(b, 5, 15), 55, 22), movedTo(nudged(b, 4, 25), 60, 20)};
  const std::vector<tvk_FeatVector> nearer = {movedTo(nudged(b, 5, 17), 55, 22), near[1]};
  expectMatches(matcher, {b}, near, {{0, static_cast<int32_t>(32768 - 32768.0 * 75 / 100)}});
  expectMatches(matcher, {b}, nearer, {{-1, kUnmatched}});

  // Near enough for the ratio test only when it is relaxed.
  matcher.ratioLimit = 0.3;
  expectMatches(matcher, base, current,
                {{1, 32768}, {-1, kUnmatched}, {-1, kUnmatched}, {5, 32768}, {5, kUnmatched}, {-1, kUnmatched}});
}

TEST(FeatureMatching, ComparesOnlyWithinTheGateAroundThePrediction) {
  TestHeap env;
  ScopedMatcher matcher(env);
  const tvk_FeatVector a = featureAt(1, 100, 100);
  const std::vector<tvk_FeatVector> base = {a};
  const std::vector<tvk_FeatVector> current = {movedTo(a, 160, 100)};
  matcher.gateRadius = 50;
  // A gate needs a prediction; the identity puts the partner 60 pixels out, a shift of 40 brings it within 20.
  expectMatches(matcher, base, current, {{0, 32768}});
  tvk_Mvec8Real prediction = kIdentityMotion;
  tvk_KeypointMatcher_setInitialMvec(&matcher, &prediction);
  expectMatches(matcher, base, current, {{-1, kUnmatched}});
  prediction = translationMotion(40, 0);
  tvk_KeypointMatcher_setInitialMvec(&matcher, &prediction);
  expectMatches(matcher, base, current, {{0, 32768}});
  // Even a prediction far beyond the frame is no trouble.
  prediction = translationMotion(4e9, -4e9);
  tvk_KeypointMatcher_setInitialMvec(&matcher, &prediction);
  expectMatches(matcher, base, current, {{-1, kUnmatched}});
}

TEST(FeatureMatching, SkipsCandidatesWhoseSignaturesDiffer) {
  TestHeap env;
  ScopedMatcher matcher(env);
  tvk_FeatVector a = featureAt(1, 10, 10);
  tvk_FeatVector twin = movedTo(a, 20, 10);
  // 15 differing bits in the first word are too many, whatever the values say.
  twin.signature[0] ^= 0x7FFF;
  expectMatches(matcher, {a}, {twin}, {{-1, kUnmatched}});
  twin.signature[0] ^= 0x4000;
  expectMatches(matcher, {a}, {twin}, {{0, 32768}});
}

TEST(FeatureMatching, RejectsMatchesThatMoveUnlikeTheRest) {
  TestHeap env;
  ScopedMatcher matcher(env);
  std::vector<tvk_FeatVector> base, current;
  std::vector<FeatureMatch> matches;
  // Ten move by about (12, 5), one by (80, -40), and one by (12, 45), which lies within six variances of the mean
  // displacement, but not within two; the invalid one takes no part.
  for (int32_t i = 0; i < 13; ++i) {
    const double x = 20 + 10 * i, y = 30 + 7 * i;
    const double dx = i == 4 ? 80 : 12 + i % 3, dy = i == 4 ? -40 : i == 12 ? 45 : 5 - i % 2;
    base.push_back(movedTo({}, x, y));
    current.push_back(movedTo({}, x + dx, y + dy));
    matches.push_back({i, i == 7 ? kUnmatched : 32768});
  }
  matcher.baseFeatures = base.data();
  matcher.currentFeatures = current.data();
  rejectStrays(matcher, matches);
  for (int32_t i = 0; i < 13; ++i) {
    EXPECT_EQ(matches[i].weight, i == 4 ? kRejectedAsStray : i == 7 ? kUnmatched : 32768) << i;
  }
  matcher.baseFeatures = matcher.currentFeatures = nullptr;  // they are the test's
}

// Exact pairs of a turn, and a prior 0.03 rad off on every axis: every trial of the consensus, whether it holds an
// angle or not, must leave the prior behind, and the winner must be one that fits the pairs, not merely one that
// brings them all within the wide inlier radius.
TEST(FeatureMatching, ConsensusSettlesOnTheFitThatExplainsThePairsBest) {
  const Camera from = {.width = 320, .height = 240, .angleOfView = 60};
  const Camera to = {.width = 320, .height = 240, .angleOfView = 60, .yaw = 0.1, .pitch = -0.04, .roll = 0.15};
  const Camera guessed = {.width = 320, .height = 240, .angleOfView = 60, .yaw = 0.13, .pitch = -0.01, .roll = 0.18};
  std::vector<tvk_FeatVector> base, current;
  Random random(3);
  while (base.size() < 12) {
    const double x = random.integer(0, 3190) / 10.0, y = random.integer(0, 2390) / 10.0;
    const tvk_PointReal moved = from.mapTo(to, x, y);
    if (moved.x < 0 || moved.y < 0 || moved.x >= 320 || moved.y >= 240) continue;
    base.push_back(movedTo({}, x, y));
    current.push_back(movedTo({}, moved.x, moved.y));
  }
  const auto mapped = [&](const Camera& camera, double x, double y) { return from.mapTo(camera, x, y); };
  // Only an input: how far it is off is checked below.
  tvk_Mvec8Real prior = {};
  tvk_Mvec8Real_setRotationAngle(&prior, guessed.yaw, guessed.pitch, guessed.roll, 320, 240, 60, false);
  for (int32_t corner = 0; corner < 4; ++corner) {
    const double x = corner % 2 * 319.0, y = corner / 2 * 239.0;
    const tvk_PointReal truth = mapped(to, x, y), guess = mapPoint(prior, x, y);
    const double off = std::hypot(guess.x - truth.x, guess.y - truth.y);
    ASSERT_GT(off, 5);
    ASSERT_LT(off, 25);  // about the inlier radius of 16 pixels
  }
  TestHeap env;
  ScopedMatcher matcher(env);
  matcher.width = from.width;
  matcher.height = from.height;
  matcher.angleOfView = from.angleOfView;
  matcher.baseFeatures = base.data();
  matcher.currentFeatures = current.data();
  double worst = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    matcher.randomState = seed * 2654435761u;
    tvk_KeypointMatcher_setInitialMvec(&matcher, &prior);
    std::vector<FeatureMatch> matches;
    for (int32_t i = 0; i < static_cast<int32_t>(base.size()); ++i) matches.push_back({i, 32768});
    ASSERT_EQ(fitMatches(matcher, matches), TVK_OK);
    EXPECT_EQ(matcher.inlierCount, static_cast<int32_t>(base.size()));
    for (int32_t corner = 0; corner < 4; ++corner) {
      const double x = corner % 2 * 319.0, y = corner / 2 * 239.0;
      const tvk_PointReal truth = mapped(to, x, y), found = mapPoint(matcher.resultMotion, x, y);
      worst = std::max(worst, std::hypot(found.x - truth.x, found.y - truth.y));
    }
  }
  // Exact pairs in Q15 fit to well under a pixel at the corners, which the prior misses by 5 pixels or more.
  EXPECT_LT(worst, 0.5);
  matcher.baseFeatures = matcher.currentFeatures = nullptr;
}

// The consensus steps its generator once for each valid match in each trial, and once more when a trial of a rotation
// holds an angle (one to three matches joined it); the state it leaves is where the next call goes on.
TEST(FeatureMatching, ConsensusStepsItsGeneratorOnceAMatchAndOnceAHeldAngle) {
  const Camera from = {.width = 320, .height = 240, .angleOfView = 60};
  const Camera to = {.width = 320, .height = 240, .angleOfView = 60, .yaw = 0.1, .pitch = -0.04, .roll = 0.15};
  std::vector<tvk_FeatVector> base, current;
  Random random(5);
  while (base.size() < 14) {
    const double x = random.integer(20, 300), y = random.integer(20, 220);
    const tvk_PointReal moved = from.mapTo(to, x, y);
    base.push_back(movedTo({}, x, y));
    current.push_back(movedTo({}, moved.x, moved.y));
  }
  TestHeap env;
  ScopedMatcher matcher(env);
  matcher.width = from.width;
  matcher.height = from.height;
  matcher.angleOfView = from.angleOfView;
  matcher.baseFeatures = base.data();
  matcher.currentFeatures = current.data();
  for (const int32_t solverType : {kSolverRotation, kSolverHomography}) {
    for (const int32_t valid : {9, 10, 14}) {  // the first `valid` matches but one
      for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "solver " << solverType << ", " << valid << " valid, seed " << seed);
        matcher.solverType = solverType;
        matcher.randomState = seed * 2654435761u;
        std::vector<FeatureMatch> matches;
        for (int32_t i = 0; i < 14; ++i) matches.push_back({i, i < valid && i != 3 ? 32768 : kUnmatched});
        const int32_t count = valid - 1;

        uint32_t state = matcher.randomState;
        const auto step = [&state] {
          state = state * (state + 1) + 1;
          return int32_t(state >> 16 & 255);
        };
        const int32_t threshold = (count - 5) * 256 / count;
        for (int32_t trial = 0; trial < 100; ++trial) {
          int32_t joined = 0;
          for (int32_t entry = 0; entry < count; ++entry) joined += step() > threshold;
          if (solverType == kSolverRotation && joined >= 1 && joined <= 3) step();
        }
        ASSERT_EQ(fitMatches(matcher, matches), TVK_OK);
        EXPECT_EQ(matcher.randomState, state);
      }
    }
  }
  matcher.baseFeatures = matcher.currentFeatures = nullptr;
}

}  // namespace
}  // namespace tvk::test
