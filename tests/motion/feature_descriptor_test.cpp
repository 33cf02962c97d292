/*
 * Tests the keypoint descriptor mostly against references computed here on their own: atan2 for
 * the direction table, closed forms for normalisation and brute-force loops for the summed images.
 * describe() takes one position through the whole chain, from construction through init, setImage
 * and getFeat6 to normalisation, and the tests on turned and flat images judge its result.
 * directionBin() serves both the table test and the gradient sums, so those two share one notion
 * of direction. The remaining tests call single steps or check that failures are returned.
 */
#include "motion/keypoints/feature_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>

#include "foundation/memory/scoped.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedDescriptor = Scoped<tvk_FeatDescriptor, tvk_construct_FeatDescriptor, tvk_destruct_FeatDescriptor>;

// Radii go in as Q10, so 6 * kQ10 stands for 6, whereas positions go in as Q15.
constexpr int32_t kQ10 = 1024;

// The 24 directions of 15 degrees, from that of -x through that of -y.
int32_t directionBin(int32_t dx, int32_t dy) {
  // atan2(0, 0) gives 0 and would land in bin 0, but the table files a zero difference under 12,
  // the bin of +x.
  if (dx == 0 && dy == 0) return 12;
  double degrees = std::atan2(-dy, -dx) * 180 / M_PI;
  if (degrees < 0) degrees += 360;
  // The 0.44 puts each direction slightly off the middle of its bin: bin 0 runs from -6.6 to 8.4
  // degrees. At 355 degrees the sum is 24.1, which the remainder wraps to bin 0.
  return static_cast<int32_t>(std::floor(degrees / 15 + 0.44)) % 24;
}

tvk_FeatVector describe(const tvk_Image& image, double x, double y, int32_t radius, tvk_Environment* env) {
  ScopedDescriptor descriptor(env);
  EXPECT_EQ(descriptor.constructed | tvk_FeatDescriptor_init(&descriptor, &image), TVK_OK);
  descriptor.buildsMap = 1;
  EXPECT_EQ(tvk_FeatDescriptor_setImage(&descriptor, &image), TVK_OK);
  tvk_FeatVector feature = {};
  // Rounding to the nearest Q15 step keeps fractional positions: 40.25 becomes 1318912.
  EXPECT_EQ(tvk_FeatDescriptor_getFeat6(&descriptor, &feature, std::lround(x * 32768), std::lround(y * 32768), radius),
            TVK_OK);
  // Normalising also fills in the signature, which the flat image test reads.
  tvk_FeatVector_normalize(&feature);
  return feature;
}

// Sum of absolute differences over the values alone; orientation and signature take no part.
int32_t distance(const tvk_FeatVector& a, const tvk_FeatVector& b) {
  int32_t sum = 0;
  for (int32_t i = 0; i < kFeatureValues; ++i) sum += std::abs(a.values[i] - b.values[i]);
  return sum;
}

// Turned a quarter clockwise on the screen: what lay at (x, y) lies at (h - 1 - y, x).
GuardedImage quarterTurned(const tvk_Image& image) {
  // The sides swap: a 120 by 100 image becomes 100 by 120, and its pixel (60, 50) moves to (49,
  // 60).
  GuardedImage turned(image.height, image.width, kUint8);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) turned.planes[0].row(x)[image.height - 1 - y] = image.planes[0].row(y)[x];
  }
  return turned;
}

TEST(FeatOrientationTable, HoldsTheDirectionOfEachDifference) {
  for (int32_t dy = -16; dy <= 16; ++dy) {
    for (int32_t dx = -16; dx <= 16; ++dx) {
      EXPECT_EQ(tvk_FeatOrientationTable[(dy + 16) * 33 + dx + 16], directionBin(dx, dy)) << dx << ", " << dy;
    }
  }
}

TEST(FeatVectorPairTable, HoldsDistinctOrderedPairsAroundTheGivenOnes) {
  std::set<std::pair<int32_t, int32_t>> seen;
  for (const ValuePair& pair : tvk_FeatVectorPairTable) {
    // With a always the larger, a pair cannot hide as its own mirror image from the duplicate
    // check below, and the bound on a covers b too.
    EXPECT_GT(pair.a, pair.b);
    EXPECT_LT(pair.a, kFeatureValues);
    EXPECT_TRUE(seen.insert({pair.a, pair.b}).second) << int(pair.a) << ", " << int(pair.b);
  }
  // The position of a pair decides which signature bit it sets, so a reordered table would pass
  // the loop above and still be wrong.
  const std::pair<int32_t, ValuePair> placed[] = {{0, {124, 61}}, {7, {92, 45}}, {32, {71, 19}}, {1023, {111, 88}}};
  for (const auto& [bit, pair] : placed) {
    EXPECT_EQ(tvk_FeatVectorPairTable[bit].a, pair.a) << bit;
    EXPECT_EQ(tvk_FeatVectorPairTable[bit].b, pair.b) << bit;
  }
}

std::vector<std::pair<int32_t, int32_t>> equalValues(int32_t count, int32_t value) {
  std::vector<std::pair<int32_t, int32_t>> values;
  for (int32_t i = 0; i < count; ++i) values.emplace_back(i, value);
  return values;
}

TEST(FeatVector, NormalisesWithoutLettingOneValueDominate) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> values;  // index, value; the others are 0
    std::vector<std::pair<int32_t, int32_t>> expected;
  };
  // Closed forms: each value over the norm in Q15, clipped to 6553, then scaled by 255 over the new norm.
  const Case cases[] = {
      {{}, {{0, 0}, {127, 0}}},
      {{{5, 77}}, {{5, 254}}},
      {{{3, 1000}, {90, 10}}, {{3, 254}, {90, 12}}},
      {{{0, 30}, {1, 40}}, {{0, 180}, {1, 180}}},
      {equalValues(26, 10), {{0, 50}, {25, 50}, {26, 0}}},  // none clipped
  };
  // For 30 and 40 the norm is 50, giving 19660 and 26214 in Q15; both are clipped to 6553, the new
  // norm is about 9267, and each ends as 180. The 26 equal values come to about 6426 each, just
  // under the clip.
  for (const Case& test : cases) {
    tvk_FeatVector feature = {};
    for (const auto& [index, value] : test.values) feature.values[index] = value;
    ASSERT_EQ(tvk_FeatVector_normalize(&feature), TVK_OK);
    EXPECT_EQ(feature.state, kFeatureNormalised);
    for (const auto& [index, value] : test.expected) EXPECT_EQ(feature.values[index], value) << index;
    for (int32_t bit = 0; bit < kSignatureBits; ++bit) {
      const ValuePair& pair = tvk_FeatVectorPairTable[bit];
      // Bits count from the top of each word: bit 0 is the highest of word 0, and bit 33 is bit 30
      // of word 1.
      const bool set = feature.signature[bit / 32] >> (31 - bit % 32) & 1;
      // A tie sets the bit, so an all-zero vector has every bit set.
      EXPECT_EQ(set, feature.values[pair.a] <= feature.values[pair.b]) << bit;
    }
  }
}

TEST(FeatDescriptor, TurnsWithTheImage) {
  TestHeap env;
  const GuardedImage image = toImage(paintClouds(120, 100, 6, 4), kUint8);
  const GuardedImage turned = quarterTurned(image);
  const std::pair<double, double> places[] = {{60, 50}, {40.25, 30.5}, {85, 62}};
  for (const auto& [x, y] : places) {
    const tvk_FeatVector original = describe(image, x, y, 6 * kQ10, env);
    // The centre follows the same mapping as the pixels, fractions included: (40.25, 30.5) goes to
    // (68.5, 40.25).
    const tvk_FeatVector moved = describe(turned, image.height - 1 - y, x, 6 * kQ10, env);
    // A different place in the same image gives the scale for judging how small the distance after
    // the turn is.
    const tvk_FeatVector elsewhere = describe(image, x + 15, y - 12, 6 * kQ10, env);
    // Brings the difference into 0 to 359, so that going from 300 to 30 counts as 90 rather than
    // -270.
    const int32_t turn = ((moved.orientation - original.orientation) % 360 + 360) % 360;
    EXPECT_NEAR(turn, 90, 8) << x << ", " << y;
    EXPECT_LT(distance(original, moved), distance(original, elsewhere) / 3) << x << ", " << y;
  }
}

TEST(FeatDescriptor, DescribesNothingWhereThereIsNothing) {
  TestHeap env;
  GuardedImage flat(40, 30, kUint8);
  flat.fill(100);
  const GuardedImage shapes = toImage(paintShapes(40, 30), kUint8);
  // At the centre and reaching past every edge; outside the image there is nothing to read.
  for (const auto& [x, y] : {std::pair{20.0, 15.0}, {0.0, 0.0}, {39.0, 29.0}, {-50.0, 10.0}, {30.0, 400.0}}) {
    const tvk_FeatVector feature = describe(flat, x, y, 8 * kQ10, env);
    EXPECT_TRUE(std::all_of(feature.values, feature.values + kFeatureValues, [](int32_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(feature.signature, feature.signature + kSignatureWords,
                            [](uint32_t word) { return word == 0xFFFFFFFF; }));
    const tvk_FeatVector edge = describe(shapes, x, y, 8 * kQ10, env);
    EXPECT_GE(edge.orientation, 0);
    EXPECT_LE(edge.orientation, 360);
  }

  ScopedDescriptor descriptor(env);
  ASSERT_EQ(tvk_FeatDescriptor_init(&descriptor, &shapes), TVK_OK);
  tvk_FeatVector feature = {};
  EXPECT_EQ(tvk_FeatDescriptor_getFeat6(&descriptor, &feature, 20 << 15, 15 << 15, 0), TVK_BAD_ARGUMENT);
}

TEST(FeatDescriptor, SumsPixelsAndGradientsByDirection) {
  TestHeap env;
  // Unequal sides make a mix-up of width and height show.
  GuardedImage image(13, 9, kUint8);
  Random random(7);
  image.fill(random);
  ScopedDescriptor descriptor(env);
  ASSERT_EQ(tvk_FeatDescriptor_init(&descriptor, &image), TVK_OK);
  ASSERT_EQ(tvk_FeatDescriptor_calSumEdgImage(&descriptor, nullptr, &image), TVK_OK);
  ASSERT_EQ(tvk_FeatDescriptor_setImage(&descriptor, &image), TVK_OK);
  const auto pixel = [&](int32_t x, int32_t y) { return int32_t{image.planes[0].row(y)[x]}; };

  // The integral has one row and column more than the image. Entry (x, y) sums the pixels strictly
  // left of x and above y, so the first row and column are 0 and entry (13, 9) covers the whole
  // image.
  for (int32_t y = 0; y <= image.height; ++y) {
    for (int32_t x = 0; x <= image.width; ++x) {
      int32_t sum = 0;
      for (int32_t v = 0; v < y; ++v)
        for (int32_t u = 0; u < x; ++u) sum += pixel(u, v);
      EXPECT_EQ(descriptor.integral.planes[0].row<int32_t>(y)[x], sum) << x << ", " << y;
    }
  }
  // Brute force over the pixels that have both neighbours, the direction found by atan2 and the differences shrunk
  // by quarters until they fit the table.
  for (int32_t y = 0; y < image.height - 1; ++y) {
    for (int32_t x = 0; x < image.width - 1; ++x) {
      std::array<int32_t, 24> sums = {};
      // Unlike the integral, these sums include row y and column x themselves. Border pixels lack
      // a neighbour and add nothing, so row 0 and column 0 stay 0.
      for (int32_t v = 1; v <= std::min(y, image.height - 2); ++v) {
        for (int32_t u = 1; u <= std::min(x, image.width - 2); ++u) {
          int32_t dx = pixel(u + 1, v) - pixel(u - 1, v), dy = pixel(u, v + 1) - pixel(u, v - 1);
          // Approximates 123 times the Euclidean length, without a root: (100, 0) gives 12300 and
          // (100, 100) gives 17400, a ratio of 1.415. It must be taken before the differences are
          // shrunk.
          const int32_t length = 51 * (std::abs(dx) + std::abs(dy)) + 72 * std::max(std::abs(dx), std::abs(dy));
          while (dx < -16 || dx > 15 || dy < -16 || dy > 15) dx >>= 2, dy >>= 2;
          // Shrinking can change the bin, so the reference has to shrink too: (100, -3) becomes
          // (25, -1), then (6, -1), which falls in bin 11, while the full difference would fall in
          // 12.
          sums[directionBin(dx, dy)] += length;
        }
      }
      // The 24 direction sums of a pixel lie side by side, hence the step of 24 for each x.
      const int32_t* stored = descriptor.edgeImage->planes[0].row<int32_t>(y) + 24 * x;
      for (int32_t c = 0; c < 24; ++c) EXPECT_EQ(stored[c], sums[c]) << x << ", " << y << " direction " << c;
    }
  }
}

TEST(FeatDescriptor, ReportsEveryFailedAllocation) {
  const GuardedImage image = toImage(paintShapes(48, 40), kUint8);
  expectEveryFailureReported([&](tvk_Environment* env) {
    ScopedDescriptor descriptor(env);
    if (descriptor.constructed != TVK_OK) return descriptor.constructed;
    descriptor.buildsMap = 1;
    tvk_Result result = tvk_FeatDescriptor_init(&descriptor, &image);
    // Each step runs only if the one before succeeded, so the code returned is that of the first
    // failure.
    if (result == TVK_OK) result = tvk_FeatDescriptor_setImage(&descriptor, &image);
    if (result == TVK_OK) result = tvk_FeatDescriptor_calSumEdgImage(&descriptor, nullptr, &image);
    return result;
  });
}

}  // namespace
}  // namespace tvk::test
