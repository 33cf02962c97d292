// Which window sizes the finder scans, and over which tiles.
#include "faces/finder.h"
#include "faces/util.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

// Both members are Q15 fractions of a window size: the first leads to the next smaller size, the
// second gives the scan step. With the first row below, a size of 400 is followed by about 381 and
// scanned in steps of about 32.
struct Preset {
  int32_t scaleFactor;
  int32_t stepFactor;
};
constexpr Preset kPresets[] = {{31208, 2587}, {29789, 3449}, {28493, 5174},
                               {28493, 3449}, {28493, 5174}, {27307, 6036}};

// The automatic smallest size keeps the whole shrunk image within this many samples.
constexpr int64_t kAffordableSamples = 131072;
// What the other memory preferences allow.
constexpr int64_t kLargeTileSamples = 4194304;
constexpr int64_t kSmallTileSamples = 32768;

// For the buffer estimate.
constexpr int32_t kFixedBytes = 274908 + 173728;
constexpr int32_t kEstimatedSlots = 20;

// A positive stored value wins over the preset. The factor is written even on failure, as 0; a
// walk with that factor ends after its first size.
tvk_Result factorOf(const tvk_FaceFinder& finder, int32_t stored, int32_t Preset::*preset, int32_t* factor) {
  const bool known = static_cast<uint32_t>(finder.accuracy) < std::size(kPresets);
  *factor = stored > 0 ? stored : known ? kPresets[finder.accuracy].*preset : 0;
  return *factor > 0 ? TVK_OK : TVK_BAD_STATE;
}

int64_t sampleLimit(int32_t memoryPreference) {
  switch (memoryPreference) {
    case kLargeTiles: return kLargeTileSamples;
    case kMediumTiles: return kAffordableSamples;
    case kSmallTiles: return kSmallTileSamples;
    default: return INT64_MAX;
  }
}

int64_t samplesIn(int32_t width, int32_t height, int32_t shrink) { return int64_t{width / shrink} * (height / shrink); }

// The window sizes for one image size.
class Pyramid {
 public:
  Pyramid(const tvk_FaceFinder& finder, int32_t width, int32_t height)
      : result(tvk_FaceFinder_getScaleFactor(&finder, &factor_)), finder_(finder), width_(width), height_(height) {}

  int32_t largest() const {
    return finder_.maxDetectSize == kAutomatic ? shorterSide() : std::min(shorterSide(), finder_.maxDetectSize);
  }

  int32_t smallestRatio() const {
    if (finder_.minDetectRatio > 0) return finder_.minDetectRatio;
    if (shorterSide() < 1) return 0;
    int32_t size = largest();
    // The next size is tested before it is taken, so the loop stops at the last affordable one.
    // The largest size is taken without a test.
    while (size > kWindowUnits && samplesIn(width_, height_, shrinkFor(after(size))) <= kAffordableSamples)
      size = after(size);
    // If 60 is reached on a shorter side of 480, the ratio is 60 * 32768 / 480 = 4096, which
    // smallest() turns back into 60.
    return saturateToInt32(int64_t{std::max(size, kWindowUnits)} * kQ15One / shorterSide());
  }

  int32_t smallest() const {
    // The ratio has a say only while the minimum size is automatic; either way the result is
    // raised to at least one pixel per window unit.
    const bool automatic = finder_.minDetectSize == kAutomatic;
    return std::max(automatic ? scaleQ15(shorterSide(), smallestRatio()) : finder_.minDetectSize, kWindowUnits);
  }

  // Calls `visit(size, shrink, tile)` for every step.
  template <typename Visit>
  void walk(Visit visit) const {
    const tvk_Rect area = isEmpty(finder_.searchArea) ? tvk_Rect{0, 0, width_, height_} : finder_.searchArea;
    const int32_t areaWidth = saturateToInt32(int64_t{area.right} - area.left);
    const int32_t areaHeight = saturateToInt32(int64_t{area.bottom} - area.top);
    // Nothing is visited when the smallest size exceeds the largest.
    for (int32_t size = largest(), last = smallest(); size >= last; size = after(size)) {
      const int32_t shrink = shrinkFor(size);
      int32_t halvings = 0;
      // Each halving quarters a tile and quadruples their number. With small tiles, an area of
      // 1024 by 768 at shrink 1 falls from 786432 samples to 12288 after three halvings, giving 64
      // tiles.
      while (samplesIn(areaWidth >> halvings, areaHeight >> halvings, shrink) > sampleLimit(finder_.memoryPreference))
        ++halvings;
      // Tiles overlap by more than any window of this shrink.
      const int64_t tileWidth = areaWidth >> halvings, tileHeight = areaHeight >> halvings;
      const int64_t margin = int64_t{2} * kWindowUnits * shrink;
      for (int32_t row = 0; row < 1 << halvings; ++row) {
        for (int32_t column = 0; column < 1 << halvings; ++column) {
          const int64_t x = area.left + column * tileWidth, y = area.top + row * tileHeight;
          // The last row and column of tiles get the margin as well, so a tile may reach past the
          // search area; only the image bounds it.
          const tvk_Rect tile = {saturateToInt32(x), saturateToInt32(y), saturateToInt32(x + tileWidth + margin),
                                 saturateToInt32(y + tileHeight + margin)};
          visit(size, shrink, intersection(tile, {0, 0, width_, height_}));
        }
      }
    }
  }

 private:
  // Stands before `result`, because members are initialised in order of declaration and the
  // initialiser of `result` writes it.
  int32_t factor_;

 public:
  const tvk_Result result;

 private:
  int32_t shorterSide() const { return std::min(width_, height_); }
  // Smaller by at least a pixel, whatever the factor, so that every walk ends.
  int32_t after(int32_t size) const { return std::min(scaleQ15(size, factor_), size - 1); }

  const tvk_FaceFinder& finder_;
  int32_t width_;
  int32_t height_;
};

}  // namespace

tvk_Result tvk_FaceFinder_getScaleFactor(const tvk_FaceFinder* finder, int32_t* factor) {
  return factorOf(*finder, finder->scaleFactor, &Preset::scaleFactor, factor);
}

tvk_Result tvk_FaceFinder_getStepFactor(const tvk_FaceFinder* finder, int32_t* factor) {
  return factorOf(*finder, finder->stepFactor, &Preset::stepFactor, factor);
}

tvk_Result tvk_FaceFinder_getMaxDetectSize(const tvk_FaceFinder* finder, int32_t* size) {
  *size = Pyramid(*finder, finder->width, finder->height).largest();
  return TVK_OK;
}

tvk_Result tvk_FaceFinder_getMinDetectSize(const tvk_FaceFinder* finder, int32_t* size) {
  *size = Pyramid(*finder, finder->width, finder->height).smallest();
  return TVK_OK;
}

tvk_Result tvk_FaceFinder_getMinDetectRatio(const tvk_FaceFinder* finder, int32_t* ratio) {
  const Pyramid pyramid(*finder, finder->width, finder->height);
  *ratio = pyramid.smallestRatio();
  return pyramid.result;
}

// Makes the same walk as tvk_FaceFinder_calcParameters, so for the same finder and image size the
// count is enough room for each of its arrays.
tvk_Result tvk_FaceFinder_calcSplitNum(const tvk_FaceFinder* finder, int32_t width, int32_t height,
                                       int32_t* stepCount) {
  const Pyramid pyramid(*finder, width, height);
  int64_t count = 0;
  pyramid.walk([&count](int32_t, int32_t, const tvk_Rect&) { ++count; });
  *stepCount = std::max(saturateToInt32(count), 1);
  return pyramid.result;
}

tvk_Result tvk_FaceFinder_calcParameters(const tvk_FaceFinder* finder, int32_t width, int32_t height, int32_t* sizes,
                                         int32_t* shrinks, int32_t* scanSteps, tvk_Rect* areas) {
  const Pyramid pyramid(*finder, width, height);
  int32_t stepFactor, count = 0;
  // With a single bar the second operand is evaluated even after a failure, so stepFactor is set
  // before the walk reads it.
  const tvk_Result result = pyramid.result | tvk_FaceFinder_getStepFactor(finder, &stepFactor);
  pyramid.walk([&](int32_t size, int32_t shrink, const tvk_Rect& tile) {
    if (sizes) sizes[count] = size;
    if (shrinks) shrinks[count] = shrink;
    if (scanSteps) scanSteps[count] = scaleQ15(size, stepFactor);
    if (areas) areas[count] = tile;
    ++count;
  });
  return result | tvk_FaceFinderUtil_sortParameters(count, sizes, shrinks, scanSteps, areas);
}

// No finder is at hand, so sizes are tried as the shorter side over 2, 3, 4 and so on: 480 gives
// 240, 160, 120. The first that goes over the affordable samples, or falls below the window's
// units, sets the estimate.
int32_t tvk_FaceFinder_getBufferSize(int32_t width, int32_t height) {
  const int32_t shorterSide = std::min(width, height);
  int32_t size = shorterSide;
  for (int32_t divisor = 2; size >= kWindowUnits; ++divisor) {
    size = shorterSide / divisor;
    if (samplesIn(width, height, shrinkFor(size)) > kAffordableSamples) break;
  }
  const auto samples = [size](int32_t side) {
    // At this size a window unit is one sample, so a width of 640 and a size of 40 need 16 times
    // kWindowUnits. The test avoids a division by zero for an empty image.
    return size > 0 ? saturateToInt32(int64_t{kWindowUnits} * side / size) : 0;
  };
  const int64_t integralBytes = int64_t{saturateToInt32(int64_t{samples(width)} * samples(height))} * 2 * 4;
  return saturateToInt32(integralBytes + kFixedBytes +
                         tvk_FaceTracker_getBufferSize(samples(width), samples(height), kEstimatedSlots));
}
