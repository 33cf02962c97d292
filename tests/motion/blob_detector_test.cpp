/*
 * Tests the blob detector on painted images whose blobs or corners are known beforehand. Most
 * tests go through detect(), which builds a detector on a heap of its own, runs either the blob or
 * the corner search and copies the points out. The checks cover position, size, order of strength,
 * the limits on the count, and images with nothing to find. The last test drives the detector
 * directly, so that failed allocations can be seen at each stage.
 */
#include "motion/keypoints/blob_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "foundation/memory/scoped.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedDetector = Scoped<tvk_BlobDetector, tvk_construct_BlobDetector, tvk_destruct_BlobDetector>;

struct Blob {
  double x, y, sigma, height;
};

// Adds Gaussians to a background of 40. Blobs that overlap can pass 255, so the sum is capped
// before it is narrowed to a byte, where it would wrap to a dark value.
GuardedImage paintBlobs(int32_t width, int32_t height, const std::vector<Blob>& blobs) {
  GuardedImage image(width, height, kUint8);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double value = 40;
      for (const Blob& blob : blobs) {
        value += blob.height * std::exp(-(square(x - blob.x) + square(y - blob.y)) / (2 * square(blob.sigma)));
      }
      image.planes[0].row(y)[x] = static_cast<uint8_t>(std::lround(std::min(value, 255.0)));
    }
  }
  return image;
}

// Without a count, the detector keeps the one it was constructed with.
std::vector<tvk_BlobKeyPoint> detect(const tvk_Image& image, std::optional<int32_t> maxKeyPoints = std::nullopt,
                                     bool corners = false) {
  // Declared first so that it outlives the detector and the list, which use it; the points are
  // copied out before all three go.
  TestHeap env;
  ScopedDetector detector(env);
  if (maxKeyPoints) detector.maxKeyPoints = *maxKeyPoints;
  KeyPointList list(env);
  // The OR is TVK_OK, which is 0, only if neither the constructor nor init failed.
  EXPECT_EQ(detector.constructed | tvk_BlobDetector_init(&detector, &image), TVK_OK);
  EXPECT_EQ(
      corners ? tvk_BlobDetector_getKeyPoints(&detector, &list) : tvk_BlobDetector_getKeyPointList(&detector, &list),
      TVK_OK);
  const std::span<const tvk_BlobKeyPoint> found = elements<const tvk_BlobKeyPoint>(list);
  return {found.begin(), found.end()};
}

TEST(BlobDetector, FindsABlobWhereItIsAndSizesItByItsScale) {
  int32_t previousSize = 0;
  // The sigmas must grow from blob to blob, since each size is compared with the one before. The
  // centres lie between pixels to test the subpixel position.
  for (const Blob& blob : {Blob{30.3, 27.6, 1.5, 120}, Blob{31.8, 33.25, 2.5, 120}, Blob{32.2, 30.7, 3, 120}}) {
    const std::vector<tvk_BlobKeyPoint> found = detect(paintBlobs(64, 64, {blob}));
    ASSERT_FALSE(found.empty()) << "sigma " << blob.sigma;
    // Positions are pixels in Q15: 30.3 is stored as about 992870.
    EXPECT_NEAR(found[0].x / 32768.0, blob.x, 0.25) << "sigma " << blob.sigma;
    EXPECT_NEAR(found[0].y / 32768.0, blob.y, 0.25) << "sigma " << blob.sigma;
    EXPECT_GT(found[0].size, previousSize) << "sigma " << blob.sigma;
    EXPECT_GE(found[0].size, 1024);
    EXPECT_LE(found[0].size, 32768);
    previousSize = found[0].size;
  }
}

TEST(BlobDetector, ReturnsTheStrongestUpToItsLimit) {
  std::vector<Blob> blobs;
  // Four columns by three rows, 14 pixels apart. The heights run from 30 to 195, so the brightest
  // peak is 235 and none is capped, which keeps the strengths distinct.
  for (int32_t i = 0; i < 12; ++i) blobs.push_back({10.0 + 14 * (i % 4), 10.0 + 14 * (i / 4), 2, 30.0 + 15 * i});
  const GuardedImage image = paintBlobs(64, 52, blobs);
  const std::vector<tvk_BlobKeyPoint> all = detect(image);
  ASSERT_GE(all.size(), 12u);
  // Responses above 32768 count as equal here, so their order among themselves is left open.
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_GE(std::min(all[i - 1].response, 32768), std::min(all[i].response, 32768));

  const std::vector<tvk_BlobKeyPoint> three = detect(image, 3);
  ASSERT_EQ(three.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    const Blob& brightest = blobs[11 - i];
    EXPECT_NEAR(three[i].x / 32768.0, brightest.x, 0.5) << i;
    EXPECT_NEAR(three[i].y / 32768.0, brightest.y, 0.5) << i;
  }
  EXPECT_TRUE(detect(image, 0).empty());
}

// A grid of 320 blobs, each brighter than the last, holds more than a detector keeps unless told otherwise: it keeps
// 256, and they are the strongest of those it finds when allowed many more.
TEST(BlobDetector, KeepsTwoHundredAndFiftySixByDefault) {
  constexpr int32_t kColumns = 20, kRows = 16, kSpacing = 12, kReach = 8;
  GuardedImage image(kColumns * kSpacing + kSpacing, kRows * kSpacing + kSpacing, kUint8);
  image.fill(40);
  for (int32_t i = 0; i < kColumns * kRows; ++i) {
    const int32_t cx = kSpacing + kSpacing * (i % kColumns), cy = kSpacing + kSpacing * (i / kColumns);
    // Patches 17 pixels wide at a spacing of 12 overlap, so a later blob overwrites the rim of
    // earlier ones, but with a reach of 8 never their centres.
    for (int32_t y = cy - kReach; y <= cy + kReach; ++y) {
      for (int32_t x = cx - kReach; x <= cx + kReach; ++x) {
        const double value = 40 + (60 + 0.5 * i) * std::exp(-(square(x - cx) + square(y - cy)) / 8.0);
        image.planes[0].row(y)[x] = static_cast<uint8_t>(std::lround(value));
      }
    }
  }
  const std::vector<tvk_BlobKeyPoint> many = detect(image, 4 * kColumns * kRows);
  // Unless more than 256 can be found, the count below would say nothing about the default limit.
  ASSERT_GT(many.size(), 257u);
  const std::vector<tvk_BlobKeyPoint> kept = detect(image);
  ASSERT_EQ(kept.size(), 256u);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(std::tie(kept[i].x, kept[i].y, kept[i].size, kept[i].response),
              std::tie(many[i].x, many[i].y, many[i].size, many[i].response))
        << i;
  }
}

TEST(BlobDetector, FindsNothingWithoutStructure) {
  GuardedImage flat(48, 40, kUint8);
  flat.fill(90);
  EXPECT_TRUE(detect(flat).empty());
  EXPECT_TRUE(detect(flat, kDefaultMaxKeyPoints, true).empty());
  // Too small for the windows, even with a blob in it.
  EXPECT_TRUE(detect(paintBlobs(8, 8, {{4, 4, 1.5, 150}})).empty());
}

TEST(BlobDetector, SpreadsCornersOverItsGrid) {
  // Flat but for four cells of the grid, crowded with speckles.
  GuardedImage shapes(768, 768, kUint8);
  shapes.fill(128);
  Random random(5);
  // A cell is 768 / 16 = 48 pixels wide, so 240 to 336 covers cells 5 and 6 on both axes. Speckles
  // of 3 pixels put 16 by 16 of them in each cell.
  for (int32_t y = 240; y < 336; y += 3) {
    for (int32_t x = 240; x < 336; x += 3) {
      const uint8_t value = random.integer(0, 1) ? 230 : 20;
      for (int32_t dy = 0; dy < 3; ++dy) std::fill_n(shapes.planes[0].row(y + dy) + x, 3, value);
    }
  }
  // The limit of 0 does not apply to the corner search, which must still return points.
  const std::vector<tvk_BlobKeyPoint> corners = detect(shapes, 0, true);
  ASSERT_FALSE(corners.empty());
  EXPECT_LE(corners.size(), 1024u);
  std::vector<int32_t> perCell(256);
  for (const tvk_BlobKeyPoint& corner : corners) {
    // From Q15 to whole pixels to a cell: a corner at (300, 300) is in cell 6 both ways, index 6 *
    // 16 + 6 = 102.
    ++perCell[((corner.y >> 15) * 16 / shapes.height) * 16 + (corner.x >> 15) * 16 / shapes.width];
  }
  // An exact match: the fullest cell must reach 31 corners and none may pass it.
  EXPECT_EQ(*std::max_element(perCell.begin(), perCell.end()), 31);
}

TEST(BlobDetector, ReportsEveryFailedAllocation) {
  const GuardedImage image = paintBlobs(40, 32, {{12, 12, 2, 100}, {28, 20, 3, 120}});
  for (const bool corners : {false, true}) {
    // Each call builds its own detector and list on the environment it is handed, and returns the
    // first result that is not TVK_OK. The constructor's result is looked at before init, as a
    // detector that was not constructed must not be used.
    expectEveryFailureReported([&](tvk_Environment* env) {
      ScopedDetector detector(env);
      KeyPointList list(env);
      if (detector.constructed != TVK_OK) return detector.constructed;
      if (const tvk_Result result = tvk_BlobDetector_init(&detector, &image)) return result;
      return corners ? tvk_BlobDetector_getKeyPoints(&detector, &list)
                     : tvk_BlobDetector_getKeyPointList(&detector, &list);
    });
  }
}

}  // namespace
}  // namespace tvk::test
