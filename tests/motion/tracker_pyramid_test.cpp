// The block tracker's pyramid, level by level, against the conditioning of level 0, the 2:1 reduction and the
// treatments of the coarsest level computed here from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "foundation/memory/scoped.h"
#include "motion/image/halve.h"
#include "motion/tracker/block_tracker.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedTracker = Scoped<tvk_BlockTracker, tvk_construct_BlockTracker, tvk_destruct_BlockTracker>;

struct Grid {
  int32_t width = 0, height = 0;
  std::vector<int64_t> values;

  Grid(int32_t columns, int32_t rows) : width(columns), height(rows), values(size_t(columns) * rows) {}
  explicit Grid(const tvk_Image& image) : Grid(image.width, image.height) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        at(x, y) = image.format == kInt32 ? image.planes[0].row<int32_t>(y)[x] : image.planes[0].row(y)[x];
      }
    }
  }
  int64_t& at(int32_t x, int32_t y) { return values[size_t(y) * width + x]; }
  int64_t at(int32_t x, int32_t y) const { return values[size_t(y) * width + x]; }
  template <typename Value>
  Grid map(Value value) const {
    Grid out(width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) out.at(x, y) = value(x, y);
    }
    return out;
  }
};

int64_t toByte(int64_t value) { return std::clamp<int64_t>(value, 0, 255); }

// The mean and the standard deviation of the pixels, or the means of the rows' truncated means and squares: images
// of 32768 pixels or more are measured by their rows.
std::pair<int64_t, int64_t> contrastOf(const Grid& image, bool byRows) {
  int64_t sum = 0, squares = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    int64_t rowSum = 0, rowSquares = 0;
    for (int32_t x = 0; x < image.width; ++x) {
      rowSum += image.at(x, y);
      rowSquares += image.at(x, y) * image.at(x, y);
    }
    sum += byRows ? rowSum / image.width : rowSum;
    squares += byRows ? rowSquares / image.width : rowSquares;
  }
  const int64_t count = byRows ? image.height : image.width * image.height, mean = sum / count;
  return {mean, int64_t(std::sqrt(double(squares / count - mean * mean)))};
}

// Luma v with the mean at 128 and a deviation stretched to 64 levels.
int64_t normalised(int64_t v, int64_t mean, int64_t deviation) {
  const int64_t t = (v - mean) * 128 * (32768 / (2 * deviation)) >> 15;
  return t < -128 ? 0 : t >= 128 ? 255 : t + 128;
}

// Six taps that sum to 8, mirrored between even and odd output columns.
Grid halved(const Grid& source) {
  constexpr int32_t kEven[6][3] = {{2, 0, 1}, {1, 1, 2}, {3, 1, 1}, {0, 2, 1}, {2, 2, 2}, {1, 3, 1}};
  constexpr int32_t kOdd[6][3] = {{1, 0, 1}, {0, 1, 1}, {2, 1, 2}, {1, 2, 2}, {3, 2, 1}, {2, 3, 1}};
  return Grid((source.width - 2) >> 1, (source.height - 2) >> 1).map([&](int32_t i, int32_t j) {
    int64_t sum = 0;
    for (const auto& [dx, dy, weight] : i % 2 == 0 ? kEven : kOdd) sum += weight * source.at(2 * i + dx, 2 * j + dy);
    return sum >> 3;
  });
}

// Each pixel less the mean of its 5x5 window, cut at the borders, plus 128.
Grid localContrast(const Grid& image) {
  return image.map([&](int32_t x, int32_t y) {
    int64_t sum = 0, area = 0;
    for (int32_t v = std::max(y - 2, 0); v <= std::min(y + 2, image.height - 1); ++v) {
      for (int32_t u = std::max(x - 2, 0); u <= std::min(x + 2, image.width - 1); ++u) sum += image.at(u, v), ++area;
    }
    return toByte(image.at(x, y) - (area == 25 ? sum * 2621 >> 16 : sum / area) + 128);
  });
}

// Gaussian weights of d from -radius to radius, normalised, with the centre taking what the others leave of 1.
std::vector<double> gaussian(int32_t radius, double twiceVariance) {
  std::vector<double> weights;
  double total = 0;
  for (int32_t d = -radius; d <= radius; ++d) total += weights.emplace_back(std::exp(-d * d / twiceVariance));
  double others = 0;
  for (int32_t d = -radius; d <= radius; ++d) others += d == 0 ? 0 : weights[d + radius] /= total;
  weights[radius] = 1 - others;
  return weights;
}

// The finer level smoothed (deviation 2) at every s-th pixel and scaled by 81, less its local mean (deviation 1.5)
// over the part of the window inside.
Grid bandPassed(const Grid& finer, int32_t width, int32_t height) {
  const std::vector<double> wide = gaussian(4, 8), narrow = gaussian(3, 4.5);
  const int32_t step = finer.width / width;
  const Grid smooth = Grid(width, height).map([&](int32_t x, int32_t y) {
    double sum = 0;
    for (int32_t dy = -4; dy <= 4; ++dy) {
      for (int32_t dx = -4; dx <= 4; ++dx) {
        sum += wide[dy + 4] * wide[dx + 4] *
               double(finer.at(std::clamp(x * step + dx, 0, finer.width - 1),
                               std::clamp(y * step + dy, 0, finer.height - 1)));
      }
    }
    return int64_t(81 * sum + 0.5);
  });
  return smooth.map([&](int32_t x, int32_t y) {
    double sum = 0, total = 0;
    for (int32_t dy = -3; dy <= 3; ++dy) {
      for (int32_t dx = -3; dx <= 3; ++dx) {
        if (x + dx < 0 || x + dx >= width || y + dy < 0 || y + dy >= height) continue;
        total += narrow[dy + 3] * narrow[dx + 3];
        sum += narrow[dy + 3] * narrow[dx + 3] * double(smooth.at(x + dx, y + dy));
      }
    }
    return smooth.at(x, y) - int64_t(sum / total);
  });
}

TEST(TrackerPyramid, HalvesAConditionedLevelZeroAndPreparesTheCoarsestLevelForTheSearch) {
  enum Content {
    kPainted,
    kFaint,
    kFlat,
    kStepped,  // rows whose means are just short of a whole number, which a truncated mean of each row loses
  };
  const struct {
    int32_t width, height;  // of level 0; the smaller is measured as a whole, the larger by rows
    Content content;
    bool normalizeContrast, lumaTableMode;
    int32_t coarseMode;
    bool bandPassCoarse;
  } cases[] = {
      {320, 240, kPainted, true, false, kCoarseSearched, false},
      {160, 120, kPainted, true, false, kCoarseTracked, false},
      {200, 150, kStepped, true, false, kCoarseSearched, false},  // the largest measured as a whole
      {256, 128, kStepped, false, true, kCoarseSearched, false},  // the smallest measured by rows
      {320, 240, kFaint, true, false, kCoarseSearched, false},    // a deviation raised to 16
      {320, 240, kPainted, false, false, kCoarseSkipped, false},
      {320, 240, kPainted, true, true, kCoarseSearched, false},  // the table instead of the normalisation
      {160, 120, kFaint, false, true, kCoarseSkipped, false},
      {160, 120, kFlat, false, true, kCoarseSearched, false},  // a deviation of 0 taken as 1
      {320, 240, kPainted, true, false, kCoarseSearched, true},
      {160, 120, kFaint, false, true, kCoarseTracked, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "row " << &row - cases);
    const Picture scene = crop(paintShapes(900, 700, 3), 17, 23, row.width, row.height);
    GuardedImage levelZero = toImage(expose(scene, row.content == kFaint ? 0.05 : 0.7, 2, 9), kUint8);
    for (int32_t y = 0; y < row.height && row.content >= kFlat; ++y) {
      for (int32_t x = 0; x < row.width; ++x)
        levelZero.planes[0].row(y)[x] = uint8_t(row.content == kFlat ? 100 : 10 + y % 2 + (x % 10 != 0));
    }
    TestHeap env;
    ScopedTracker tracker(env);
    tracker.shrinkRatio = 1;
    tracker.normalizeContrast = row.normalizeContrast;
    tracker.lumaTableMode = row.lumaTableMode;
    tracker.coarseMode = row.coarseMode;
    tracker.bandPassCoarse = row.bandPassCoarse;
    tracker.rebuildPyramid = true;
    ASSERT_EQ(tvk_BlockTracker_init(&tracker, row.width, row.height), TVK_OK);
    const int32_t last = tracker.levelCount - 1;
    ASSERT_GE(last, 2);
    ASSERT_EQ(tvk_Image_copy(&tracker.baseLevels[0], &levelZero), TVK_OK);
    ASSERT_EQ(tvk_BlockTracker_setBaseImage(&tracker, nullptr), TVK_OK);

    std::vector<Grid> expected = {Grid(levelZero)};
    const bool byRows = row.width * row.height >= 32768;
    const auto measured = contrastOf(expected[0], byRows);
    const int64_t mean = measured.first, spread = measured.second;
    switch (row.content) {
      case kPainted: ASSERT_GT(spread, 16); break;
      case kFaint: ASSERT_TRUE(spread > 1 && spread < 16) << spread; break;
      case kFlat: ASSERT_EQ(spread, 0); break;
      case kStepped: ASSERT_NE(contrastOf(expected[0], !byRows).first, mean); break;
    }
    std::function<int64_t(int64_t)> table;
    if (row.lumaTableMode) {
      const int64_t deviation = std::max<int64_t>(spread, 1);
      table = [=](int64_t v) { return normalised(v, mean, deviation); };
      EXPECT_EQ(tracker.lumaMean, mean);
      EXPECT_EQ(tracker.lumaDeviation, deviation);
      for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(tracker.lumaTable[v], table(v)) << v;
    } else if (row.normalizeContrast) {
      const int64_t deviation = std::max<int64_t>(spread, 16);
      expected[0] =
          expected[0].map([&](int32_t x, int32_t y) { return normalised(expected[0].at(x, y), mean, deviation); });
    }
    while (int32_t(expected.size()) < tracker.levelCount) expected.push_back(halved(expected.back()));
    Grid& coarsest = expected.back();
    if (row.bandPassCoarse) {
      coarsest = bandPassed(expected[last - 1], coarsest.width, coarsest.height);
    } else {
      if (table) coarsest = coarsest.map([&](int32_t x, int32_t y) { return table(coarsest.at(x, y)); });
      if (row.coarseMode != kCoarseSkipped) coarsest = localContrast(coarsest);
    }

    for (int32_t level = 0; level <= last; ++level) {
      const tvk_Image& built = tracker.baseLevels[level];
      EXPECT_EQ(built.format, level == last && row.bandPassCoarse ? kInt32 : kUint8) << level;
      ASSERT_EQ(built.width, expected[level].width) << level;
      ASSERT_EQ(built.height, expected[level].height) << level;
      EXPECT_EQ(Grid(built).values, expected[level].values) << "level " << level;
    }
  }
}

// A halved side is what the six taps of whole 4x4 blocks fill: nothing of a side shorter than 4 pixels.
TEST(TrackerPyramid, HalvesSmallImagesIntoWhatTheirWholeBlocksFill) {
  TestHeap heap;
  Random random;
  for (int32_t height = 1; height <= 7; ++height) {
    for (int32_t width = 1; width <= 9; ++width) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      GuardedImage source(width, height, kUint8);
      source.fill(random);
      ScopedImage half(heap);
      ASSERT_EQ(tvk_ImageUint8_shrink2ForMvecDetect(&half, &source), TVK_OK);
      EXPECT_EQ(half.width, std::max((width - 2) / 2, 0));
      EXPECT_EQ(half.height, std::max((height - 2) / 2, 0));
      if (half.width > 0 && half.height > 0) {
        EXPECT_EQ(Grid(half).values, halved(Grid(source)).values);
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
