/*
 * Checks the finder's search plan against a second, plain implementation of its rules.
 * planAsDocumented turns image size and settings into a sorted list of steps; the test gives the
 * same settings to a finder, asks it for the number of steps, then for the steps themselves, and
 * compares the two lists whole. No pixels are involved, so every combination of settings can be
 * tried cheaply.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "faces/finder.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using Step = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;  // size, shrink, scan, rect

// Each field is passed both to a finder's setter and to planAsDocumented; -1 makes smallest
// automatic too.
struct Settings {
  int32_t accuracy;
  int32_t memory;
  tvk_Rect area;  // empty for the whole image
  int32_t smallest;
  int32_t largest;  // -1 for automatic
};

// The pyramid as documented: sizes from the shorter side down by the accuracy's factor, each tiled so that a tile's
// shrunk pixels stay within the memory's limit, then sorted by shrink, tile and size.
std::vector<Step> planAsDocumented(int32_t width, int32_t height, const Settings& settings) {
  constexpr int32_t kWindow = 19;
  const int32_t presets[6][2] = {{31208, 2587}, {29789, 3449}, {28493, 5174},
                                 {28493, 3449}, {28493, 5174}, {27307, 6036}};
  const int32_t scaleFactor = presets[settings.accuracy][0], stepFactor = presets[settings.accuracy][1];
  const auto times = [](int32_t value, int32_t factor) { return (value * factor + 16384) >> 15; };
  // The largest power of two at which the window still fits the size: for 150, 19 * 4 = 76 fits
  // and 19 * 8 = 152 does not, so 4.
  const auto shrinkOf = [](int32_t size) {
    int32_t shrink = 1;
    while (size >= 38 && kWindow * shrink * 2 <= size) shrink *= 2;
    return shrink;
  };
  const int32_t shorter = std::min(width, height);
  const int32_t maxSize = settings.largest != -1 && settings.largest < shorter ? settings.largest : shorter;
  int32_t minSize;
  if (settings.smallest != -1) {
    minSize = std::max(settings.smallest, kWindow);
  } else {
    int32_t base = kWindow;
    // The automatic minimum is the last size before one that costs too much, judged on the whole
    // image whatever the area or memory setting. For 4000 x 3000 with largest 150 and accuracy 0,
    // the next size 143 has shrink 4 and 1000 * 750 samples, so base stays 150 and the plan has
    // one size.
    for (int32_t size = maxSize; kWindow < size;) {
      const int32_t next = times(size, scaleFactor), shrink = shrinkOf(next);
      if (int64_t{width / shrink} * (height / shrink) > 131072) {
        base = size;
        break;
      }
      if (next <= kWindow) break;
      size = next;
    }
    const int32_t ratio = (base << 15) / shorter;
    minSize = std::max(times(ratio, shorter), kWindow);
  }
  const int64_t limits[] = {0, 4194304, 131072, 32768};
  const int64_t limit = settings.memory >= 1 && settings.memory <= 3 ? limits[settings.memory] : 0;
  const tvk_Rect& area = settings.area;
  const bool inForce = area.left < area.right && area.top < area.bottom;
  const int32_t areaWidth = inForce ? area.right - area.left : width,
                areaHeight = inForce ? area.bottom - area.top : height;
  const int32_t areaX = inForce ? area.left : 0, areaY = inForce ? area.top : 0;

  std::vector<Step> steps;
  // The floor of 19 also makes this loop end: 19 goes on to 18, but by rounding 10 * 31208 would
  // give 10 again.
  for (int32_t size = maxSize; size >= minSize; size = times(size, scaleFactor)) {
    const int32_t shrink = shrinkOf(size);
    int32_t split = 0;
    while (limit && int64_t{(areaHeight >> split) / shrink} * ((areaWidth >> split) / shrink) > limit) ++split;
    // Size is less than 38 * shrink, so with this margin a window that starts inside a tile fits
    // in its rectangle, unless the image ends first.
    const int32_t tileWidth = areaWidth >> split, tileHeight = areaHeight >> split, margin = 2 * kWindow * shrink;
    for (int32_t tile = 0; tile < 1 << (2 * split); ++tile) {
      const int32_t x = tile % (1 << split) * tileWidth + areaX, y = tile / (1 << split) * tileHeight + areaY;
      steps.emplace_back(size, shrink, times(size, stepFactor), std::max(x, 0), std::max(y, 0),
                         std::min(x + tileWidth + margin, width), std::min(y + tileHeight + margin, height));
    }
  }
  // Left edge is compared before top edge, so tiles are ordered column by column; shrink and size
  // run from large to small.
  std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    return std::tuple(-std::get<1>(a), std::get<3>(a), std::get<4>(a), -std::get<0>(a)) <
           std::tuple(-std::get<1>(b), std::get<3>(b), std::get<4>(b), -std::get<0>(b));
  });
  return steps;
}

TEST(FaceFinder, PlansEveryAccuracyMemoryAndAreaAsItsRulesSay) {
  TestHeap heap;
  const tvk_Point images[] = {{640, 480}, {1920, 1080}, {4000, 3000}, {300, 200}, {256, 128}, {100, 37}, {45, 60}};
  // The last area overhangs the left edge: tiles are laid from its uncut width of 90, and only the
  // resulting rectangles are clipped.
  const tvk_Rect areas[] = {{}, {100, 20, 400, 180}, {-30, 10, 60, 50}};
  for (const tvk_Point image : images) {
    for (int32_t accuracy = 0; accuracy < 6; ++accuracy) {
      for (const int32_t memory : {0, 1, 2, 3}) {
        for (const tvk_Rect& area : areas) {
          for (const auto& [smallest, largest] : {std::pair{-1, -1}, std::pair{24, -1}, std::pair{-1, 150}}) {
            const Settings settings = {accuracy, memory, area, smallest, largest};
            tvk_FaceFinder finder;
            tvk_construct_FaceFinder(&finder, heap);
            tvk_FaceFinder_setAccuracy(&finder, accuracy);
            tvk_FaceFinder_setMemoryPreference(&finder, memory);
            tvk_FaceFinder_setSearchArea(&finder, &area);
            tvk_FaceFinder_setMinDetectSize(&finder, smallest);
            tvk_FaceFinder_setMaxDetectSize(&finder, largest);
            const std::vector<Step> expected = planAsDocumented(image.x, image.y, settings);
            int32_t count = 0;
            ASSERT_EQ(tvk_FaceFinder_calcSplitNum(&finder, image.x, image.y, &count), TVK_OK);
            // The finder reports at least one step even for an empty plan, so the loop below
            // counts by expected and not by count.
            ASSERT_EQ(count, std::max<int32_t>(1, std::ssize(expected)));
            std::vector<int32_t> sizes(count), shrinks(count), scans(count);
            std::vector<tvk_Rect> rects(count);
            ASSERT_EQ(tvk_FaceFinder_calcParameters(&finder, image.x, image.y, sizes.data(), shrinks.data(),
                                                    scans.data(), rects.data()),
                      TVK_OK);
            std::vector<Step> planned;
            for (int32_t i = 0; i < std::ssize(expected); ++i) {
              planned.emplace_back(sizes[i], shrinks[i], scans[i], rects[i].left, rects[i].top, rects[i].right,
                                   rects[i].bottom);
            }
            EXPECT_EQ(planned, expected) << image.x << " x " << image.y << " accuracy " << accuracy << " memory "
                                         << memory << " area " << area.left << " sizes " << smallest << ", " << largest;
            tvk_destruct_FaceFinder(&finder);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
