/*
 * Evens out the colours of overlapping stills by giving each one a map of Q15 offsets per channel,
 * built up over at most ten rounds. addImage reduces a copy to block means; calc measures each
 * free still against the present means of its neighbours, and moves them all only after the last
 * is measured. On the way a step is first a sum of packed samples, then their mean, then a
 * smoothed offset that is added to the map. Fixed stills stay put and draw the others towards
 * them. Init comes before addImage, whose pixels must outlive the entry that views them.
 */
#include "panorama/compose/color_corrector.h"

#include <array>

#include "foundation/math/raw_double.h"
#include "foundation/memory/scratch.h"
#include "foundation/threads/spin.h"
#include "motion/motion_conversion.h"
#include "panorama/canvas/kernel_table.h"
#include "panorama/compose/stage.h"

using namespace tvk;

namespace {

using Corrector = tvk_Panorama4ColorCorrector;

constexpr int32_t kChannels = kColorChannelCount;
constexpr int32_t kRounds = 10;
constexpr double kMinOverlap = 0.01;
constexpr int32_t kMinSharedBlocks = 3;
// Q15. Far beyond any useful offset; only keeps a map that never settles from overflowing.
constexpr int32_t kMapLimit = 1 << 28;

// An accumulator holds, from the top, the Q8 sum of its samples, each raised by 256 levels, and their count.
constexpr int32_t kFullWeight = 256;
// A weight has to be a multiple of 128, which leaves the low 7 bits of each product clear for the
// count.
constexpr int32_t kHalfOfFullWeight = kFullWeight / 2;
constexpr int32_t kMaxSamples = 127;
constexpr int32_t kSampleBias = 256;

// A byte difference is at least -255, so the bias keeps the sample positive, and the 1 counts it.
// A difference of -10 at half weight becomes -1280 + 65536 + 1 = 64257.
constexpr int32_t sampleOf(int32_t levels, int32_t weight) { return levels * weight + kSampleBias * kFullWeight + 1; }

// Q15
int32_t meanOf(int32_t accumulator) {
  static constexpr auto kReciprocals = [] {
    std::array<int32_t, kMaxSamples + 1> table = {};
    for (int32_t count = 1; count <= kMaxSamples; ++count) table[count] = kQ15One / count;
    return table;
  }();
  // The low 7 bits are the count, and the sum above them is rounded to whole levels. The single
  // sample 64257 gives 251, and taking off the bias of 256 leaves -5 levels in Q15. A block
  // without samples doesn't move.
  const int32_t count = accumulator & kMaxSamples;
  return count == 0 ? 0 : ((accumulator + kHalfOfFullWeight) >> 8) * kReciprocals[count] - kSampleBias * kQ15One;
}

int32_t blockCount(const ColorEntry& entry) { return entry.correctedMeans.width * entry.correctedMeans.height; }

// The entry's own images are unpadded.
std::span<int32_t> valuesOf(const tvk_Image& map) {
  return {map.planes[0].row<int32_t>(0), size_t(map.width * map.height)};
}

tvk_Result initZeroedMaps(tvk_Image (&maps)[kChannels], const tvk_Image& means) {
  for (tvk_Image& map : maps) {
    if (const tvk_Result result = tvk_Image_init(&map, means.width, means.height, nullptr, kInt32)) return result;
    std::fill_n(valuesOf(map).data(), valuesOf(map).size(), 0);
  }
  return TVK_OK;
}

template <typename Visit>
void forEachImage(ColorEntry& entry, Visit visit) {
  for (tvk_Image* image : {&entry.correctedMeans, &entry.initialMeans, &entry.reducedStill}) visit(*image);
  for (tvk_Image& image : entry.accumulators) visit(image);
  for (tvk_Image& image : entry.maps) visit(image);
}

// The means are cut down, not rounded. Pixels left over at the right and bottom go unused: a width
// of 100 in blocks of 16 gives 6 means and leaves out 4 columns.
void averageBlocks(tvk_Image& means, const tvk_Image& source, int32_t size) {
  for (int32_t y = 0; y < means.height; ++y) {
    uint8_t* mean = means.planes[0].row(y);
    for (int32_t x = 0; x < means.width; ++x) {
      int32_t sums[kChannels] = {};
      for (int32_t row = y * size; row < (y + 1) * size; ++row) {
        const uint8_t* pixel = source.planes[0].row(row) + x * size * kChannels;
        for (int32_t column = 0; column < size; ++column) {
          for (int32_t& sum : sums) sum += *pixel++;
        }
      }
      for (const int32_t sum : sums) *mean++ = static_cast<uint8_t>(sum / (size * size));
    }
  }
}

tvk_Result prepare(ColorEntry& entry, const tvk_Image& reduced) {
  const int32_t size = std::max(entry.blockSize, 1);
  if (const tvk_Result result =
          tvk_Image_init(&entry.initialMeans, reduced.width / size, reduced.height / size, nullptr, kYuv444Yuv))
    return result;
  // A copy smaller than one block leaves correctedMeans empty, so its blockCount is 0 and the
  // still never moves.
  if (isEmpty(boundsOf(entry.initialMeans))) return TVK_OK;
  averageBlocks(entry.initialMeans, reduced, size);

  // Without blocks the copy itself is corrected, round by round.
  entry.reducedStill = viewOf(reduced);
  if (entry.blockSize == 0) {
    entry.correctedMeans = viewOf(reduced);
  } else if (const tvk_Result result = tvk_Image_copy(&entry.correctedMeans, &entry.initialMeans)) {
    return result;
  }
  return initZeroedMaps(entry.maps, entry.correctedMeans);
}

// For each block of one still, what another still has more at the same place.
class Differences {
 public:
  Differences(tvk_Environment* env, int32_t blocks) : blocks_(blocks), values_(env, int64_t{blocks} * kChannels) {}
  explicit operator bool() const { return static_cast<bool>(values_); }

  // The motion is followed exactly at the corners of each tile, and bilinearly between them.
  void measure(const tvk_Image& own, const tvk_Image& other, const tvk_Mvec8Real& motion) {
    std::fill(values_.begin(), values_.end(), kMissing);
    for (int32_t top = 0; top < own.height; top += kTile) {
      for (int32_t left = 0; left < own.width; left += kTile) measureTile(own, other, motion, left, top);
    }
  }

  std::span<const int16_t> channel(int32_t index) const { return values_.span().subspan(index * blocks_, blocks_); }

  static constexpr int16_t kMissing = INT16_MIN;

 private:
  static constexpr int32_t kTile = 16;
  // Corners beyond this would overflow the interpolation, and lie nowhere near the other still.
  static constexpr int32_t kReach = 1 << 20;

  void measureTile(const tvk_Image& own, const tvk_Image& other, const tvk_Mvec8Real& motion, int32_t left,
                   int32_t top) {
    tvk_Point corners[kCellCornerCount];
    for (int32_t corner = 0; corner < kCellCornerCount; ++corner) {
      corners[corner] = mapPixel(motion, {left + corner % 2 * kTile, top + corner / 2 * kTile});
      if (!contains(grown({}, kReach), corners[corner].x, corners[corner].y)) return;
    }
    // The two shares add up to 16, so blending down and then across gives Q8. kReach times 256 is
    // 2^28, which still fits 32 bits.
    const auto between = [](tvk_Point from, tvk_Point to, int32_t share) {
      return tvk_Point{from.x * (kTile - share) + to.x * share, from.y * (kTile - share) + to.y * share};
    };
    for (int32_t y = top; y < std::min(top + kTile, own.height); ++y) {
      const tvk_Point first = between(corners[kCellTopLeft], corners[kCellBottomLeft], y - top);
      const tvk_Point last = between(corners[kCellTopRight], corners[kCellBottomRight], y - top);
      for (int32_t x = left; x < std::min(left + kTile, own.width); ++x) {
        const tvk_Point q8 = between(first, last, x - left);
        const int32_t otherX = (q8.x + kTile) >> 8, otherY = (q8.y + kTile) >> 8;
        if (!contains(boundsOf(other), otherX, otherY)) continue;
        const uint8_t* here = own.planes[0].row(y) + x * kChannels;
        const uint8_t* there = other.planes[0].row(otherY) + otherX * kChannels;
        for (int32_t index = 0; index < kChannels; ++index) {
          // Positive where the other still has the higher value, so adding the difference moves
          // this one towards the other.
          values_[index * blocks_ + y * own.width + x] = static_cast<int16_t>(there[index] - here[index]);
        }
      }
    }
  }

  int32_t blocks_;
  Scratch<int16_t> values_;
};

// Where nothing trustworthy was measured, a still moves by half of what a large mean difference exceeds the limit.
int32_t fillValue(double mean, bool overlapIsTiny) {
  const double limit = overlapIsTiny ? 128 : 32;
  if (absolute(mean) <= limit) return 0;
  // A mean of 52 with a limit of 32 gives 20.5, which is cut to 20 and halved to 10.
  return truncateToInt32(mean > 0 ? mean - limit + 0.5 : mean + limit - 0.5) / 2;
}

// Adds one sample to every accumulator, or none at all when too few blocks are shared, so all
// blocks of a channel have the same count.
void accumulateChannel(std::span<int32_t> accumulators, std::span<const int16_t> differences, int32_t weight) {
  int32_t shared = 0;
  int64_t sum = 0, sumOfSquares = 0;
  for (const int32_t difference : differences) {
    const int32_t counted = difference == Differences::kMissing ? 0 : difference;
    shared += difference != Differences::kMissing;
    sum += counted;
    sumOfSquares += counted * counted;
  }
  if (shared < kMinSharedBlocks) return;

  const double mean = static_cast<double>(sum) / shared;
  const double variance = std::max(static_cast<double>(sumOfSquares) / shared - square(mean), 0.0);
  const int32_t tolerance = truncateToInt32(2 * tvk_RawDouble_sqrt(variance));
  // The fill is halved already, hence the full weight whether the neighbour is fixed or free. An
  // overlap of less than a hundredth of the blocks counts as tiny.
  const int32_t fill = sampleOf(fillValue(mean, shared < 0.01 * static_cast<double>(differences.size())), kFullWeight);

  // The inliers are the differences whose distance from the mean, cut to whole levels, is within the tolerance.
  const int32_t lowest = truncateToInt32(tvk_RawDouble_floor(mean)) - tolerance;
  // With a mean of 4.4 and a tolerance of 6, the inliers run from -2 to 11.
  const int32_t highest = truncateToInt32(tvk_RawDouble_ceil(mean)) + tolerance;
  for (size_t i = 0; i < differences.size(); ++i) {
    const int32_t difference = differences[i];
    // kMissing lies below any possible lowest, so a block outside the overlap takes the fill just
    // as an outlier does.
    accumulators[i] += difference >= lowest && difference <= highest ? sampleOf(difference, weight) : fill;
  }
}

tvk_Result _tvk_Panorama4ColorCorrector_accumulateDifference(const Corrector& corrector, ColorEntry& still,
                                                             const ColorEntry& other) {
  Differences differences(corrector.env, blockCount(still));
  if (!differences) return TVK_OUT_OF_MEMORY;

  tvk_Mvec8Real motion;
  {
    // The entries share the corrector's one lock, so workers ask the manager for motions one at a
    // time. The long measuring runs outside it.
    const SpinGuard guard(*still.lock);
    motion = reducedMotion(*corrector.manager, still.id, other.id, corrector.scale);
  }
  // The means are compared block by block, so the motion is brought from pixels to blocks. Without
  // blocks a mean is a pixel, and the motion fits as it is.
  if (still.blockSize != 0) tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, still.blockSize, true);
  differences.measure(still.correctedMeans, other.correctedMeans, motion);
  // A free neighbour comes halfway to meet this still, so its differences count half; a fixed one
  // doesn't move, and this side has to close the whole gap. A difference of 20 thus asks for 10
  // levels or for 20.
  for (int32_t channel = 0; channel < kChannels; ++channel) {
    accumulateChannel(valuesOf(still.accumulators[channel]), differences.channel(channel),
                      other.fixed ? kFullWeight : kHalfOfFullWeight);
  }
  return TVK_OK;
}

// The mean of 32 samples along each row, with the ends repeated. The result is transposed, so that a second call does
// the columns and turns it back.
void _tvk_Panorama4ColorCorrector_boxFilter(int32_t* transposed, const int32_t* values, int32_t width, int32_t height) {
  constexpr int32_t kShift = 5, kRadius = 1 << (kShift - 1);
  const int32_t last = width - 1;
  // Up to the middle the first value leaves the window, and from there on the last one comes in.
  const int32_t middleBegin = std::min(kRadius, width), middleEnd = std::max(width - kRadius, middleBegin);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t* row = values + y * width;
    int32_t* out = transposed + y;
    // The window of x runs from x - 16 to x + 15, so at 0 its first half is the repeated first
    // value. The lone kRadius is half the divisor, for rounding.
    int32_t sum = kRadius + kRadius * row[0];
    for (int32_t x = 0; x < kRadius; ++x) sum += row[std::min(x, last)];
    int32_t x = 0;
    for (; x < middleBegin; ++x) {
      out[x * height] = sum >> kShift;
      sum += row[std::min(x + kRadius, last)] - row[0];
    }
    for (; x < middleEnd; ++x) {
      out[x * height] = sum >> kShift;
      sum += row[x + kRadius] - row[x - kRadius];
    }
    for (; x < width; ++x) {
      out[x * height] = sum >> kShift;
      sum += row[last] - row[x - kRadius];
    }
  }
}

tvk_Result _tvk_Panorama4ColorCorrector_finishMaps(ColorEntry& still) {
  constexpr int32_t kSmoothingPasses = 3;
  const Scratch<int32_t> transposed(still.env, blockCount(still));
  if (!transposed) return TVK_OUT_OF_MEMORY;
  for (const tvk_Image& map : still.accumulators) {
    const std::span values = valuesOf(map);
    // Has to come before the smoothing, which would otherwise mix the packed counts and biases
    // into the offsets.
    for (int32_t& value : values) value = meanOf(value);
    for (int32_t pass = 0; pass < kSmoothingPasses; ++pass) {
      _tvk_Panorama4ColorCorrector_boxFilter(transposed.data(), values.data(), map.width, map.height);
      _tvk_Panorama4ColorCorrector_boxFilter(values.data(), transposed.data(), map.height, map.width);
    }
  }
  return TVK_OK;
}

// Leaves in the accumulators how far the still's maps should move.
tvk_Result measureStep(const Corrector& corrector, ColorEntry& still) {
  // The round before left smoothed offsets here, and packed samples can only be added to zeros.
  if (const tvk_Result result = initZeroedMaps(still.accumulators, still.correctedMeans)) return result;
  int32_t samples = 0;
  for (const ColorEntry& other : elements<ColorEntry>(corrector.entries)) {
    if (&other == &still || !overlapsAtLeast(*corrector.manager, still.id, other.id, kMinOverlap)) continue;
    if (const tvk_Result result = _tvk_Panorama4ColorCorrector_accumulateDifference(corrector, still, other))
      return result;
    // The count has 7 bits, so a 128th sample would carry into the sum.
    if (++samples == kMaxSamples) break;
  }
  return _tvk_Panorama4ColorCorrector_finishMaps(still);
}

// Works out each corrected value from the initial one and the total offset, so neither rounding
// nor clamping to a byte piles up over the rounds. An initial 100 with a total of -5 levels gives
// 95, whatever the round before had made of it.
void takeStep(ColorEntry& still) {
  const int32_t width = still.correctedMeans.width;
  for (int32_t channel = 0; channel < kChannels; ++channel) {
    for (int32_t y = 0; y < still.correctedMeans.height; ++y) {
      const int32_t* step = still.accumulators[channel].planes[0].row<int32_t>(y);
      int32_t* offset = still.maps[channel].planes[0].row<int32_t>(y);
      const uint8_t* initial = still.initialMeans.planes[0].row(y) + channel;
      uint8_t* corrected = still.correctedMeans.planes[0].row(y) + channel;
      for (int32_t x = 0; x < width; ++x) {
        offset[x] = std::clamp(offset[x] + step[x], -kMapLimit, kMapLimit);
        corrected[x * kChannels] = clampToByte(initial[x * kChannels] + ((offset[x] + kQ15Half) >> kQ15Shift));
      }
    }
  }
}

bool isFree(const ColorEntry& still) { return !still.fixed && blockCount(still) > 0; }

// All stills measure against the means of the round before, so each is measured on its own, on the pool's workers
// where there is a pool. A round that runs out of memory changes nothing.
tvk_Result relaxOnce(const Corrector& corrector) {
  const auto stills = elements<ColorEntry>(corrector.entries);
  const auto measure = [&](int32_t index) {
    ColorEntry& still = stills[index];
    return isFree(still) ? measureStep(corrector, still) : TVK_OK;
  };
  const auto count = static_cast<int32_t>(stills.size());
  tvk_Result result = TVK_OK;
  if (corrector.pool) {
    result = parallelFor(corrector.pool, count, measure);
  } else {
    for (int32_t index = 0; index < count && result == TVK_OK; ++index) result = measure(index);
  }
  if (result != TVK_OK) return result;
  for (ColorEntry& still : stills) {
    if (isFree(still)) takeStep(still);
  }
  return TVK_OK;
}

}  // namespace

// The block size starts at 0, so stills are corrected pixel by pixel unless it is set before they
// are added.
tvk_Result tvk_construct_Panorama4ColorCorrector(Corrector* corrector, tvk_Environment* env) {
  *corrector = {.env = env};
  return tvk_construct_ArrayList(&corrector->entries, env, sizeof(ColorEntry));
}

tvk_Result tvk_destruct_Panorama4ColorCorrector(Corrector* corrector) {
  const tvk_Result result = tvk_Panorama4ColorCorrector_memClear(corrector);
  *corrector = {};
  return result;
}

tvk_Result tvk_Panorama4ColorCorrector_init(Corrector* corrector, const tvk_Panorama4CorrespondenceManager* manager,
                                            double scale) {
  corrector->manager = manager;
  corrector->scale = scale;
  corrector->lock = kSpinFree;
  return tvk_Panorama4ColorCorrector_memClear(corrector);
}

tvk_Result tvk_Panorama4ColorCorrector_memClear(Corrector* corrector) {
  // The images go first, since nothing leads to them once the list is cleared.
  for (ColorEntry& entry : elements<ColorEntry>(corrector->entries)) forEachImage(entry, releaseImage);
  return tvk_ArrayList_clear(&corrector->entries);
}

tvk_Result tvk_Panorama4ColorCorrector_addImage(Corrector* corrector, int32_t id, const tvk_Image* reduced) {
  // The entry keeps the block size of this moment and points to the corrector's own lock, so the
  // corrector must stay where it is while it holds entries.
  ColorEntry entry = {
      .env = corrector->env, .blockSize = std::max(corrector->blockSize, 0), .id = id, .lock = &corrector->lock};
  // All images are constructed before anything can fail, so the release below meets none that
  // isn't.
  forEachImage(entry, [&](tvk_Image& image) { tvk_construct_Image(&image, entry.env); });
  // A copy in another format still gets an entry, without blocks, so the indices that setStatus
  // takes keep to the order of adding.
  tvk_Result result = reduced->format == kYuv444Yuv ? prepare(entry, *reduced) : TVK_OK;
  if (result == TVK_OK) result = tvk_ArrayList_add(&corrector->entries, &entry);
  if (result != TVK_OK) forEachImage(entry, releaseImage);
  return result;
}

tvk_Result tvk_Panorama4ColorCorrector_calc(Corrector* corrector) {
  tvk_Result result = TVK_OK;
  // A failed round ends the loop but leaves the maps as the earlier rounds made them. Calling calc
  // again goes on from the present maps.
  for (int32_t round = 0; round < kRounds && result == TVK_OK; ++round) result = relaxOnce(*corrector);
  for (ColorEntry& entry : elements<ColorEntry>(corrector->entries)) {
    for (tvk_Image& accumulator : entry.accumulators) releaseImage(accumulator);
  }
  return result;
}

tvk_Result tvk_Panorama4ColorCorrector_getColorCorrectMap(const Corrector* corrector, const tvk_Image** maps,
                                                          int32_t id) {
  const ColorEntry* entry = findStill<ColorEntry>(corrector->entries, id);
  *maps = entry ? entry->maps : nullptr;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ColorCorrector_setStatus(Corrector* corrector, int32_t index, int32_t fixed) {
  if (index < 0 || index >= corrector->entries.count) return TVK_FAILURE;
  ColorEntry& entry = elementAt<ColorEntry>(corrector->entries, index);
  // Worked out before fixed is overwritten, because isFree reads the old value: a still that is
  // fixed already doesn't get its maps applied again. With a block size of 0, takeStep has
  // corrected the copy itself.
  const bool correctsCopy = fixed && isFree(entry) && entry.blockSize != 0;
  entry.fixed = fixed;
  if (!correctsCopy) return TVK_OK;

  tvk_Panorama4ImageFunc kernels = {};
  tvk_Panorama4ImageFuncYuv444Interleaved_getFuncTable(&kernels, kBilinearSampling);
  return kernels.applyColorCorrectMap(&entry.reducedStill, entry.maps);
}
