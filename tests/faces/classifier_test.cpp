/*
 * Runs the window classifier over seven scan set-ups on random pictures and compares its result
 * and candidates, in order, with a slow reference scan that works from the samples themselves.
 * Each round paints samples and perhaps skin cells, steers the first window onto a gate's bound,
 * and only then sums the tables that the classifier reads. The reference scan clears skin cells as
 * it finds faces, so the classifier's counts are summed before it runs. The cascades and their
 * tables are shared by all rounds, while the classifier is built anew for each.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "faces/classifier.h"
#include "faces/reference_tree.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using reference::Point;
using reference::Samples;

// Two units meet here: area, origin, size and step are in image pixels, while `samples` gives the
// width and height of the shrunk picture. A pixel position becomes a sample by subtracting the
// origin and dividing by `shrink`.
struct Scan {
  int32_t shrink;
  Point origin;   // of the integral image, in image pixels
  int32_t skin;   // shrink of the skin map, 0 for none
  Point samples;  // of the integral image
  tvk_Rect area;  // image pixels
  int32_t size;   // of the window, image pixels
  int32_t step;   // image pixels
  int32_t confirmations;
  int32_t mask;
  int32_t accuracy;  // 3 and above verify
  int32_t capacity;
};

// What the scan sets out to meet at its first window.
enum Aim { kNoAim, kVariance63, kVariance64, kVariance6399, kVariance6400, kSkinBelow, kSkinAt, kAimCount };

// Skin cells as flags, and the summed table that the classifier reads.
struct SkinCells {
  int32_t shrink;
  Samples flags;

  // The flags are 0 or 1, so differences in this table count skin cells. It is a snapshot: a later
  // clear() changes the flags but not a table already made.
  std::vector<uint32_t> counts() const {
    return flags.summed([](int32_t flag) { return flag; });
  }

  int32_t count(int32_t left, int32_t top, int32_t side) const {
    int32_t total = 0;
    // Cells of the square that lie outside the map count as no skin.
    for (int32_t y = std::max(top, 0); y < std::min(top + side, flags.height); ++y) {
      for (int32_t x = std::max(left, 0); x < std::min(left + side, flags.width); ++x) total += flags.at(x, y);
    }
    return total;
  }

  // A found face's square leaves the count, all but the cells under its far edges.
  void clear(int32_t x, int32_t y, int32_t side) {
    // Limits are one past the cell count because the summed table has one more entry than there
    // are cells. With shrink 2, x 10 and side 40 give entries 5 and 25, so columns 5 to 23 are
    // cleared and 24 stays.
    const auto entry = [this](int32_t pixel, int32_t limit) { return std::clamp(pixel / shrink, 0, limit); };
    const int32_t c0 = entry(x, flags.width + 1), c1 = entry(x + side, flags.width + 1);
    const int32_t r0 = entry(y, flags.height + 1), r1 = entry(y + side, flags.height + 1);
    for (int32_t row = r0; row < r1 - 1; ++row) {
      for (int32_t column = c0; column < c1 - 1; ++column) flags.at(column, row) = 0;
    }
  }
};

struct Contrast {
  uint32_t mean;
  int32_t variance;
};

// Mean and variance in truncating integer arithmetic, because the test compares luminance and gate
// bounds exactly. For side 20 the normaliser is 65536 / 400 = 163, so a flat window of 120 has
// mean 119. With samples up to 255 the products still fit 32 bits.
Contrast contrastOf(const Samples& samples, Point at, int32_t side) {
  uint32_t sum = 0, halfSquares = 0;
  for (int32_t y = at.y; y < at.y + side; ++y) {
    for (int32_t x = at.x; x < at.x + side; ++x) {
      sum += samples.at(x, y);
      // Each square is halved before it is added, as in the table given to the classifier, so an
      // odd square loses its last bit: 3 counts as 4, doubled to 8.
      halfSquares += samples.at(x, y) * samples.at(x, y) >> 1;
    }
  }
  const uint32_t normaliser = 65536u / (side * side);
  const uint32_t mean = sum * normaliser >> 16, meanSquare = halfSquares * 2 * normaliser >> 16;
  return {mean, static_cast<int32_t>(meanSquare - mean * mean)};
}

// The whole part of 64 times the standard deviation. Variance 64 gives 512 and 6399 gives 5119,
// the ends of what the variance gate lets through.
int32_t sigmaOf(int32_t variance) {
  // The floating-point root may land one off at a perfect square, so the integer loops settle it.
  auto root = static_cast<int32_t>(std::sqrt(4096.0 * variance));
  while (int64_t{root} * root > 4096 * int64_t{variance}) --root;
  while (int64_t{root + 1} * (root + 1) <= 4096 * int64_t{variance}) ++root;
  return root;
}

// The scan as documented: every gate in turn, from the samples themselves.
std::vector<tvk_FaceFinderFace> expectedFaces(const Scan& scan, const Samples& samples, SkinCells* skin) {
  // Samples per nineteenth of the window in Q15, with both divisions truncating in this order.
  // Size 40 at shrink 2 gives 655360 / 19 = 34492.
  const int32_t ratio = (scan.size * 32768 / scan.shrink) / 19, reach = reference::Window::reach(ratio);
  const int32_t side = scan.size / scan.shrink;
  const bool verify = scan.accuracy > 2;
  const auto fits = [&](Point at) {
    return at.x >= 0 && at.y >= 0 && at.x + reach <= samples.width && at.y + reach <= samples.height;
  };
  // The cascades loaded by the test have no stages, so every one accepts and the orientation rests
  // on the selection tree and the mask alone.
  const auto orientation = [&](Point at, int32_t sigma) {
    return reference::decide(reference::Window(samples, at, ratio, sigma), scan.mask, verify,
                             [](int32_t) { return true; })
        .orientation;
  };
  std::vector<tvk_FaceFinderFace> faces;
  // The end is exclusive, so a window flush with the far edge is not visited: height 48 and size
  // 19 give tops 0 to 28.
  for (int32_t y = scan.area.top; y < scan.area.bottom - scan.size; y += scan.step) {
    for (int32_t x = scan.area.left; x < scan.area.right - scan.size; x += scan.step) {
      // Division truncates towards zero, so a window starting just before the origin can still map
      // to sample 0: with origin 6 and shrink 2, x = 5 gives 0, but x = 2 gives -2 and is skipped.
      const Point at = {(x - scan.origin.x) / scan.shrink, (y - scan.origin.y) / scan.shrink};
      if (!fits(at)) continue;
      if (skin) {
        const int32_t cells = scan.size / skin->shrink;
        // About 70 percent of the cells must be skin, rounded down: 10 by 10 cells need 17900 >> 8
        // = 69.
        if (skin->count(x / skin->shrink, y / skin->shrink, cells) < cells * cells * 179 >> 8) continue;
      }
      const Contrast contrast = contrastOf(samples, at, side);
      if (contrast.variance < 64 || contrast.variance >= 6400) continue;
      const int32_t sigma = sigmaOf(contrast.variance), found = orientation(at, sigma);
      if (!found) continue;
      // Neighbours lie one sample away, not one step, and reuse the centre's sigma. One that does
      // not fit counts as disagreeing, so 8 confirmations rule out windows at the border.
      int32_t agreeing = 0;
      for (const Point step : {Point{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}) {
        if (agreeing >= scan.confirmations) break;
        const Point neighbour = {at.x + step.x, at.y + step.y};
        agreeing += fits(neighbour) && orientation(neighbour, sigma) == found;
      }
      // Once the list is full, further faces are dropped and leave the skin map untouched.
      if (agreeing < scan.confirmations || std::ssize(faces) == scan.capacity) continue;
      faces.push_back({x, y, scan.size, found, 0, static_cast<int32_t>(contrast.mean)});
      // Later windows of this scan see the reduced skin count, so the visiting order affects which
      // overlapping faces survive.
      if (skin) skin->clear(x, y, scan.size);
    }
  }
  return faces;
}

// The first window of the scan that the gates look at.
std::optional<Point> firstWindow(const Scan& scan, const Samples& samples) {
  // Must step and test the fit just as expectedFaces does. The first window is the one to steer
  // because no face found earlier can have cleared skin cells under it.
  const int32_t reach = reference::Window::reach((scan.size * 32768 / scan.shrink) / 19);
  for (int32_t y = scan.area.top; y < scan.area.bottom - scan.size; y += scan.step) {
    for (int32_t x = scan.area.left; x < scan.area.right - scan.size; x += scan.step) {
      const Point at = {(x - scan.origin.x) / scan.shrink, (y - scan.origin.y) / scan.shrink};
      if (at.x >= 0 && at.y >= 0 && at.x + reach <= samples.width && at.y + reach <= samples.height) {
        return Point{x, y};
      }
    }
  }
  return std::nullopt;
}

// Walks single samples of the window up and down until its variance is the one wanted.
bool reachVariance(Samples& samples, Point at, int32_t side, int32_t variance, Random& random) {
  // Starts on the near side of the goal: samples of 0 or 255 have a variance far above 6400,
  // samples within 8 of 120 a small one.
  for (int32_t y = at.y; y < at.y + side; ++y) {
    for (int32_t x = at.x; x < at.x + side; ++x) {
      samples.at(x, y) = variance > 1000 ? random.integer(0, 1) * 255 : 120 + random.integer(-8, 8);
    }
  }
  for (int32_t move = 0; move < 400000; ++move) {
    const Contrast now = contrastOf(samples, at, side);
    if (now.variance == variance) return true;
    int32_t& sample = samples.at(at.x + random.integer(0, side - 1), at.y + random.integer(0, side - 1));
    // Moving a sample away from the mean raises the variance and moving it towards the mean lowers
    // it. An overshoot turns the direction round on the next move.
    const int32_t outwards = sample >= static_cast<int32_t>(now.mean) ? 1 : -1;
    sample = std::clamp(sample + (now.variance < variance ? outwards : -outwards), 0, 255);
  }
  return false;
}

TEST(WindowClassifier, KeepsTheWindowsThatPassEveryGateAsTheScanIsDocumented) {
  // The sizes include both ends of the supported ratio: 19 at shrink 1 gives 32768 and 38 gives
  // 65536, while 39 gives 67260 and must be refused. The fifth scan has room for only 4
  // candidates.
  const Scan scans[] = {
      {1, {0, 0}, 0, {48, 40}, {0, 0, 48, 40}, 19, 1, 2, 15, 3, 1024},
      {2, {6, 4}, 2, {46, 44}, {2, 0, 96, 94}, 40, 3, 1, 15, 0, 1024},
      {1, {0, 0}, 1, {52, 46}, {0, 0, 52, 46}, 24, 2, 0, 5, 0, 1024},
      {1, {3, 2}, 0, {60, 50}, {3, 2, 63, 52}, 38, 4, 3, 15, 3, 1024},
      {2, {0, 0}, 4, {40, 36}, {0, 0, 80, 72}, 30, 1, 8, 10, 3, 4},
      {1, {0, 0}, 2, {44, 44}, {0, 1, 44, 41}, 20, 5, 2, 15, 0, 1024},
      {1, {0, 0}, 0, {44, 44}, {0, 0, 44, 44}, 39, 1, 0, 15, 0, 1024},  // more than two samples a unit
  };
  TestHeap heap;
  tvk_FaceFinderTbl tables;
  tvk_construct_FaceFinderTbl(&tables, heap);
  ASSERT_EQ(tvk_FaceFinderTbl_init(&tables, faces::kSqrtLength, faces::kReciprocalSide), TVK_OK);
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = faces::kWindowUnits}, cascades;
  for (auto& base : descriptor.bases) base.tables.windowSize = faces::kWindowUnits;  // taking every window
  tvk_construct_FaceFinderCascadeTreeSC(&cascades, heap);
  ASSERT_EQ(tvk_FaceFinderCascadeTreeSC_loadCascade2(&cascades, &descriptor), TVK_OK);
  Random random(6102);

  // Aims are counted over all scans: four variance aims three times in seven scans, and two skin
  // aims three times in the four scans with a skin map, 108 in all.
  int32_t aimsMet = 0, facesFound = 0;
  for (const Scan& scan : scans) {
    for (int32_t round = 0; round < 3 * kAimCount; ++round) {
      const auto aim = static_cast<Aim>(round % kAimCount);
      SCOPED_TRACE(testing::Message() << "scan of " << scan.size << " at shrink " << scan.shrink << ", round "
                                      << round);
      Samples samples = reference::paintSamples(random, scan.samples.x, scan.samples.y);
      std::optional<SkinCells> skin;
      if (scan.skin) {
        skin = SkinCells{scan.skin, Samples(scan.area.right / scan.skin + 2, scan.area.bottom / scan.skin + 2)};
        // The share of skin varies around the gate's 70 percent, so that windows can fall on
        // either side of it.
        const int32_t share = random.integer(60, 100);
        for (int32_t& flag : skin->flags.values) flag = random.integer(1, 100) <= share;
      }
      const std::optional<Point> first = firstWindow(scan, samples);
      if (first && aim >= kVariance63 && aim <= kVariance6400) {
        const int32_t variances[] = {63, 64, 6399, 6400};
        const Point at = {(first->x - scan.origin.x) / scan.shrink, (first->y - scan.origin.y) / scan.shrink};
        aimsMet += reachVariance(samples, at, scan.size / scan.shrink, variances[aim - kVariance63], random);
      }
      if (first && skin && aim >= kSkinBelow) {
        const int32_t cells = scan.size / skin->shrink, left = first->x / skin->shrink, top = first->y / skin->shrink;
        // For 24 by 24 cells the gate needs 103104 >> 8 = 402, so the aims place 402 or 401.
        const int32_t wanted = (cells * cells * 179 >> 8) - (aim == kSkinBelow);
        for (int32_t cell = 0; cell < cells * cells; ++cell)
          skin->flags.at(left + cell % cells, top + cell / cells) = 0;
        // Advances only when an empty cell is filled, so cells drawn twice do not spoil the count.
        for (int32_t placed = 0; placed < wanted;) {
          int32_t& flag = skin->flags.at(left + random.integer(0, cells - 1), top + random.integer(0, cells - 1));
          placed += !flag;
          flag = 1;
        }
        aimsMet += skin->count(left, top, cells) == wanted;
      }

      // Summed only after the samples have been steered; earlier tables would describe another
      // picture.
      std::vector<uint32_t> sums = samples.summed([](int32_t value) { return value; });
      std::vector<uint32_t> halfSquares = samples.summed([](int32_t value) { return value * value >> 1; });
      tvk_FaceFinderImage32 integral = {scan.samples.x + 1,
                                        scan.samples.y + 1,
                                        sums.data(),
                                        halfSquares.data(),
                                        scan.origin.x,
                                        scan.origin.y,
                                        scan.shrink,
                                        nullptr,
                                        0,
                                        heap};
      // Declared outside the branch because the map keeps a bare pointer into it, which find()
      // reads later.
      std::vector<uint32_t> counts;
      tvk_FaceFinderCmap map = {};
      if (skin) {
        counts = skin->counts();
        map = {skin->flags.width + 1, skin->flags.height + 1, skin->shrink, 0, 0, 0, counts.data(), heap};
      }

      tvk_FaceClassifier classifier;
      tvk_construct_FaceClassifier(&classifier, heap);
      ASSERT_EQ(tvk_FaceClassifier_init(&classifier, &cascades, &tables), TVK_OK);
      // The setting stays on the shared cascades, so each round has to set its own.
      tvk_FaceFinderCascadeTreeSC_setAccuracy(&cascades, scan.accuracy);
      classifier.confirmations = scan.confirmations;
      classifier.candidateCapacity = scan.capacity;
      const tvk_Result result = tvk_FaceClassifier_find(&classifier, &integral, skin ? &map : nullptr, &scan.area,
                                                        scan.size, scan.step, scan.mask);
      const bool supported = (scan.size * 32768 / scan.shrink) / 19 <= 65536;
      EXPECT_EQ(result, supported ? TVK_OK : TVK_UNSUPPORTED);

      const std::vector<tvk_FaceFinderFace> expected =
          supported ? expectedFaces(scan, samples, skin ? &*skin : nullptr) : std::vector<tvk_FaceFinderFace>{};
      // Stops here on a mismatch, since the loop below indexes the candidates by the expected
      // count.
      ASSERT_EQ(classifier.candidateCount, std::ssize(expected));
      for (size_t index = 0; index < expected.size(); ++index) {
        const tvk_FaceFinderFace& got = classifier.candidates[index];
        const tvk_FaceFinderFace& want = expected[index];
        EXPECT_EQ(std::tuple(got.x, got.y, got.size, got.orientation, got.luminance),
                  std::tuple(want.x, want.y, want.size, want.orientation, want.luminance))
            << "candidate " << index;
      }
      facesFound += classifier.candidateCount;
      tvk_destruct_FaceClassifier(&classifier);
    }
  }
  // Each variance and skin count was met exactly in every scan that has the gate.
  EXPECT_EQ(aimsMet, 7 * 3 * 4 + 4 * 3 * 2);
  // Guards against both scans agreeing merely because neither finds anything.
  EXPECT_GT(facesFound, 100);
  tvk_FaceFinderCascadeTreeSC_clear(&cascades);
  tvk_destruct_FaceFinderTbl(&tables);
}

}  // namespace
}  // namespace tvk::test
