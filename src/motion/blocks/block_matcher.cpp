/*
 * Finds a block's 7x7 pixels in an image by walking a spiral of whole-pixel offsets and keeping
 * the one of lowest cost. The cost is the sum of absolute differences with both means removed, so
 * an even change of brightness hardly matters. Both alignment operations go through align, which
 * checks the room and calls matchBlock; that uses vectors under TVK_SIMD and the portable loop
 * otherwise. search also keeps the second-best cost, which bounds the work on later candidates and
 * yields the score.
 */
#include "motion/blocks/block_matcher.h"

#include <numeric>
#include <optional>

#include "foundation/memory/primitives.h"
#include "motion/blocks/spiral.h"

#if TVK_SIMD
#include <tmmintrin.h>
#endif

using namespace tvk;

namespace {

constexpr int32_t kMeanShift = 16;
constexpr int32_t kMeanOne = 1 << kMeanShift;
constexpr int32_t kLargestMean = 255 * kMeanOne;
// 49 * 256 * 65536 = 822083584 still fits an int32_t, and lies above the cost of any candidate as
// long as the block's mean is that of its pixels.
constexpr int32_t kNoMatchCost = kBlockPixels * 256 * kMeanOne;

// 65536 / 49 = 1337 + 15381 / 32768
constexpr int32_t meanOf(int32_t sum) { return sum * 1337 + (sum * 15381 >> kQ15Shift); }

int32_t sumOf(const uint8_t* window, ptrdiff_t pitch) {
  int32_t sum = 0;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    sum = std::accumulate(window + row * pitch, window + row * pitch + kBlockSide, sum);
  }
  return sum;
}

// costOf(window, bound) may give up with any value from `bound` on.
template <typename CostOf>
BlockMatch search(const uint8_t* window, ptrdiff_t pitch, int32_t range, const CostOf& costOf) {
  BlockMatch match = {{0, 0}, kNoMatchCost, kNoMatchCost};
  // The bound is the second cost, not the best, because a candidate between them still changes the
  // result. Costs of 50, 30 and 40 end as best 30 and second 40. At equal cost the offset visited
  // earlier stays.
  forEachSpiralOffset(range, [&](int32_t dx, int32_t dy) {
    const int32_t cost = costOf(window + dy * pitch + dx, match.secondCost);
    if (cost < match.cost) {
      match = {{dx, dy}, cost, match.cost};
    } else if (cost < match.secondCost) {
      match.secondCost = cost;
    }
  });
  return match;
}

#if TVK_SIMD

// 7x7 pixels, two rows to a vector, the spare lanes 0. The last row is read from one pixel earlier, so that no load
// ends behind the image.
struct Window {
  __m128i rows[4];

  static __m128i lanes(int32_t index) {
    // Most rows have their spare byte last, so bytes 0 to 6 count; the row loaded one pixel early
    // has it first, so bytes 1 to 7 count.
    return index < 3 ? _mm_set_epi32(0x00FFFFFF, -1, 0x00FFFFFF, -1) : _mm_set_epi32(0, 0, -1, ~0xFF);
  }

  Window(const uint8_t* pixels, ptrdiff_t pitch) {
    const auto load = [](const uint8_t* row) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)); };
    for (int32_t i = 0; i < 3; ++i) {
      rows[i] = _mm_unpacklo_epi64(load(pixels + 2 * i * pitch), load(pixels + (2 * i + 1) * pitch));
    }
    rows[3] = load(pixels + 6 * pitch - 1);
    for (int32_t i = 0; i < 4; ++i) rows[i] = _mm_and_si128(rows[i], lanes(i));
  }

  // Brighter by `offset` grey levels, saturating.
  Window plus(int32_t offset) const {
    const auto spread = [](int32_t value) { return _mm_shuffle_epi8(_mm_cvtsi32_si128(value), _mm_setzero_si128()); };
    const __m128i up = spread(clampToByte(offset));
    const __m128i down = spread(clampToByte(-offset));
    Window result = *this;
    for (int32_t i = 0; i < 4; ++i) {
      // `down` needs no mask, since a saturating subtraction leaves the spare zeros at 0.
      result.rows[i] = _mm_subs_epu8(_mm_adds_epu8(rows[i], _mm_and_si128(up, lanes(i))), down);
    }
    return result;
  }

  template <typename Other>
  int32_t distanceTo(Other other) const {
    __m128i halves = _mm_sad_epu8(rows[0], other(0));
    for (int32_t i = 1; i < 4; ++i) halves = _mm_add_epi32(halves, _mm_sad_epu8(rows[i], other(i)));
    return _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_unpackhi_epi64(halves, halves)));
  }
  int32_t distance(const Window& other) const {
    return distanceTo([&other](int32_t i) { return other.rows[i]; });
  }
  int32_t sum() const {
    return distanceTo([](int32_t) { return _mm_setzero_si128(); });
  }
};

#endif

std::optional<BlockMatch> align(const void* record, const tvk_Image& image, int32_t& x, int32_t& y, int32_t range) {
  const tvk_Point corner = {(x >> kQ15Shift) - kBlockRadius, (y >> kQ15Shift) - kBlockRadius};
  const int32_t room =
      std::min({corner.x, corner.y, image.width - kBlockSide - corner.x, image.height - kBlockSide - corner.y});
  // `room` is the smallest distance from the window to a border. A prediction at x = 5 puts the
  // corner at 2, so a range of 3 is refused, and x and y keep the prediction.
  if (range < 0 || range > room) return std::nullopt;

  const tvk_Plane& plane = image.planes[0];
  const BlockMatch match = matchBlock(*static_cast<const tvk_TrackerBlockBM7x7*>(record),
                                      plane.row(corner.y) + corner.x, plane.pitch, range);
  x = (corner.x + kBlockRadius + match.offset.x) << kQ15Shift;
  y = (corner.y + kBlockRadius + match.offset.y) << kQ15Shift;
  return match;
}

}  // namespace

BlockMatch tvk::matchBlockPortable(const tvk_TrackerBlockBM7x7& block, const uint8_t* window, ptrdiff_t pitch,
                                   int32_t range) {
  return search(window, pitch, range, [&](const uint8_t* candidate, int32_t bound) {
    // Added to each pixel difference, this takes out both means: a candidate 10 levels brighter
    // has differences of -10 and an offset of 10 levels, and costs 0 but for rounding.
    const int32_t offset = meanOf(sumOf(candidate, pitch)) - block.mean;
    int32_t cost = 0;
    // The cost only grows, so a partial sum that reaches the bound is enough to reject the
    // candidate.
    for (int32_t row = 0; row < kBlockSide && cost < bound; ++row) {
      for (int32_t column = 0; column < kBlockSide; ++column) {
        const int32_t difference = block.pixels[row * kBlockSide + column] - candidate[row * pitch + column];
        cost += std::abs(difference * kMeanOne + offset);
      }
    }
    return cost;
  });
}

#if TVK_SIMD

// As a function of the offset between the means, the cost is linear between whole grey levels. It is therefore the
// blend of two plain sums of byte differences, taken with the block brightened by those two levels.
BlockMatch tvk::matchBlock(const tvk_TrackerBlockBM7x7& block, const uint8_t* window, ptrdiff_t pitch, int32_t range) {
  const Window pattern(block.pixels, kBlockSide);
  const int32_t patternSum = pattern.sum();
  return search(window, pitch, range, [&](const uint8_t* pixels, int32_t bound) {
    const Window candidate(pixels, pitch);
    const int32_t offset = meanOf(candidate.sum()) - block.mean;
    // The shift rounds down, so the fraction is never negative: an offset of -0.25 level becomes
    // level -1 and fraction 49152, which is 0.75.
    const int32_t levels = offset >> kMeanShift;
    const int32_t fraction = offset & (kMeanOne - 1);

    const Window darker = pattern.plus(levels);
    const int32_t darkerDistance = darker.distance(candidate);
    // Going from `levels` to the true offset can bring each of the 49 pixels nearer by at most the
    // fraction, and what saturation cut off can only add. This is thus a lower bound, tested
    // before the second distance is taken.
    if (darkerDistance * kMeanOne - kBlockPixels * fraction >= bound) return bound;

    // What saturation cut off lies beyond every pixel of the candidate, so it adds to the distance in full.
    const auto cutOff = [&](const Window& shifted, int32_t by) {
      // With every pixel at 250 and 10 levels added, the sum would be 12740 but saturates at
      // 12495, so 245 was cut off.
      return std::abs(patternSum + kBlockPixels * by - shifted.sum());
    };
    const Window brighter = pattern.plus(levels + 1);
    return (darkerDistance + cutOff(darker, levels)) * (kMeanOne - fraction) +
           (brighter.distance(candidate) + cutOff(brighter, levels + 1)) * fraction;
  });
}

#else

BlockMatch tvk::matchBlock(const tvk_TrackerBlockBM7x7& block, const uint8_t* window, ptrdiff_t pitch, int32_t range) {
  return matchBlockPortable(block, window, pitch, range);
}

#endif

tvk_Result tvk_TrackerBlockBM7x7_init(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t) {
  if (!contains({kBlockRadius, kBlockRadius, image->width - kBlockRadius, image->height - kBlockRadius}, x, y)) {
    return TVK_FAILURE;
  }
  auto& block = *static_cast<tvk_TrackerBlockBM7x7*>(record);
  for (int32_t row = 0; row < kBlockSide; ++row) {
    const uint8_t* pixels = image->planes[0].row(y - kBlockRadius + row) + x - kBlockRadius;
    std::copy_n(pixels, kBlockSide, block.pixels + row * kBlockSide);
  }
  // pack copies the whole record, so these bytes need a fixed value too.
  std::fill(std::begin(block.reserved), std::end(block.reserved), 0);
  block.mean = meanOf(sumOf(block.pixels, kBlockSide));
  return TVK_OK;
}

tvk_Result tvk_TrackerBlockBM7x7_alignment(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                           const int32_t* range, int32_t*) {
  // Where the range does not fit, the position stays as predicted and the result is still TVK_OK.
  // Only the first entry of `range` is read.
  align(record, *image, *x, *y, *range);
  return TVK_OK;
}

tvk_Result tvk_TrackerBlockBM7x7_alignmentWithRel(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                                  const int32_t* range, int32_t* score) {
  // The lead counts grey levels summed over the block, rounded up: 200000 / 65536 gives 4, and
  // equal costs give 0. When the range does not fit, the score is left alone.
  if (const std::optional<BlockMatch> match = align(record, *image, *x, *y, *range)) {
    *score = clampToByte(ceilDiv(match->secondCost - match->cost, kMeanOne));
  }
  return TVK_OK;
}

int32_t tvk_TrackerBlockBM7x7_getPackedSize(const void*) { return sizeof(tvk_TrackerBlockBM7x7); }

tvk_Result tvk_TrackerBlockBM7x7_pack(void* record, void* out, int32_t x, int32_t y, int32_t score) {
  auto& block = *static_cast<tvk_TrackerBlockBM7x7*>(record);
  block.x = x;
  block.y = y;
  block.score = score;
  tvk_custom_memcpy(out, &block, sizeof block);
  return TVK_OK;
}

tvk_Result tvk_TrackerBlockBM7x7_unpack(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in) {
  tvk_TrackerBlockBM7x7 block;
  // Goes through a local, because the packed bytes may be unaligned and a bad block must leave the
  // record and the outputs untouched.
  tvk_custom_memcpy(&block, in, sizeof block);
  // With the mean in this range, each pixel's term stays within 510 levels, so the cost is at most
  // 49 * 510 * 65536 = 1637744640 and fits an int32_t.
  if (block.mean < 0 || block.mean > kLargestMean) return TVK_BAD_DATA;
  *static_cast<tvk_TrackerBlockBM7x7*>(record) = block;
  *x = block.x;
  *y = block.y;
  *score = block.score;
  return TVK_OK;
}
