/*
 * Counts the colours of a grid of image samples into a luma and a chroma histogram, and scores how
 * well one such pair covers another. Init sizes the bins, setA fills them, compile ranks the
 * fullest ones, and the score reads only the bins that the model ranked, so the model must be
 * compiled but the candidate need not be. Bin indices and raw counts are compared directly, so
 * both pairs need the same shifts and the same number of samples.
 */
#include "faces/tracking/histogram.h"

#include <span>

#include "faces/clamped_plane.h"

using namespace tvk;
using tvk::faces::ClampedPlane;

namespace {

using Hist = tvk_FaceTrackerLightHist;
using Pair = tvk_FaceTrackerLightYUVHist;

enum Channel : int32_t { kAbsent = -1, kY, kU, kV };
constexpr int32_t kChannelBits = 8;
constexpr int32_t kCompareShortfall = 2;
// A large product is divided in two steps, which drops this many bits of the score.
constexpr int32_t kCoarseScoreBits = 7;

struct Yuv {
  int32_t y, u, v;
};

// Q15 weights with rounding. Each chroma row sums to 0, so a grey pixel gets neutral chroma. Pure
// blue gives 16384 * 255 + 16384 = 2^22, which is 128 after the shift and before the offset, hence
// the clamp.
constexpr Yuv yuvOf(int32_t red, int32_t green, int32_t blue) {
  const auto level = [](int32_t sum, int32_t offset) { return clampToByte(((sum + kQ15Half) >> kQ15Shift) + offset); };
  return {level(9798 * red + 19235 * green + 3736 * blue, 0),
          level(-5538 * red - 10846 * green + 16384 * blue, pixel::kNeutralChroma),
          level(16384 * red - 13730 * green - 2654 * blue, pixel::kNeutralChroma)};
}

// Calls `count(read)` with the format's reader. Only like is compared with like, so RGB565 is not widened, and the
// order of a chroma pair does not matter.
template <typename Count>
void withReader(const tvk_Image& image, Count count) {
  const FormatTraits traits = traitsOf(image.format);
  // The readers capture the planes and traits by reference, so `count` must finish with its reader
  // before this function returns.
  const ClampedPlane first(image, 0);
  if (traits.family == Family::kRgb565) {
    count([&](int32_t x, int32_t y) {
      const pixel::Rgb colour = pixel::Rgb565::read(first.at(x, y), 0);
      return yuvOf(colour.red >> 3, colour.green >> 2, colour.blue >> 3);
    });
  } else if (!traits.isYuv()) {
    count([&, order = rgbOrderOf(image.format)](int32_t x, int32_t y) {
      const uint8_t* bytes = first.at(x, y);
      return yuvOf(bytes[order.red], bytes[order.green], bytes[order.blue]);
    });
  } else if (traits.isPacked()) {
    count([&, order = yuvOrderOf(image.format)](int32_t x, int32_t y) {
      // Pixels that share a chroma sample read the same bytes here, so they get the same luma too.
      const uint8_t* bytes = first.at(x >> traits.chromaShiftX, y);
      return Yuv{bytes[order.y], bytes[order.u], bytes[order.v]};
    });
  } else {
    const ClampedPlane uPlane(image, 1), vPlane(image, traits.planeCount - 1);
    count([&](int32_t x, int32_t y) {
      const int32_t column = x >> traits.chromaShiftX, row = y >> traits.chromaShiftY;
      // A semiplanar image's last plane is its plane 1, where the second chroma value is byte 1.
      // In a planar image it is a plane of its own, read at byte 0.
      return Yuv{*first.at(x, y), *uPlane.at(column, row), vPlane.at(column, row)[traits.isSemiplanar()]};
    });
  }
}

std::span<const int32_t> topOf(const Hist& hist) { return {hist.top, size_t(hist.topCount)}; }

// The indices to zero come from the other histogram's top list, so both must have the same bin
// layout. Bins outside that list keep counting up from fill to fill.
void zeroBins(Hist& hist, const Hist* clearing) {
  if (!clearing) {
    std::fill_n(hist.bins, hist.binCount, 0);
    return;
  }
  for (const int32_t bin : topOf(*clearing)) hist.bins[bin] = 0;
}

// A surplus does not make up for a lack elsewhere: a model count of 10 against 7 gives 3, against
// 12 gives 0.
int32_t shortfallAt(const Hist& model, const Hist& candidate, int32_t bin) {
  return std::max(model.bins[bin] - candidate.bins[bin], 0);
}

}  // namespace

tvk_Result tvk_construct_FaceTrackerLightHist(Hist* hist, tvk_Environment* env) {
  *hist = {.comparison = kCompareShortfall, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceTrackerLightHist(Hist* hist) { return tvk_FaceTrackerLightHist_clear(hist); }

// With both counts at 0, the loops over bins and over the top list do nothing until the next init.
tvk_Result tvk_FaceTrackerLightHist_clear(Hist* hist) {
  release(hist->env, hist->top);
  release(hist->env, hist->bins);
  hist->binCount = hist->topCount = 0;
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerLightHist_init(Hist* hist, const int32_t* channels, const int32_t* shifts,
                                         int32_t topCapacity) {
  tvk_FaceTrackerLightHist_clear(hist);
  int32_t bits = 0, position = 0;
  for (int32_t i = 0; i < std::ssize(hist->shifts); ++i) {
    // The first channel must be present; the others may be absent. A shift of 8 is allowed and
    // leaves the channel no bits, so it does not add any bins.
    if (shifts[i] < (i == 0 ? 0 : kAbsent) || shifts[i] > kChannelBits) return TVK_BAD_ARGUMENT;
    hist->channels[i] = channels[i];
    hist->shifts[i] = shifts[i];
    hist->bitPositions[i] = position;
    position += kChannelBits - shifts[i];
    if (shifts[i] == kAbsent) continue;
    hist->channelCount = i + 1;
    bits += kChannelBits - shifts[i];
  }
  // Every kept bit doubles the bins: two channels with a shift of 2 keep 6 bits each, which makes
  // 4096.
  hist->binCount = 1 << bits;
  hist->topCapacity = topCapacity > 0 ? topCapacity : hist->binCount;
  hist->bins = allocateZeroed<int32_t>(hist->env, hist->binCount);
  hist->top = allocate<int32_t>(hist->env, hist->topCapacity);
  if (hist->bins && hist->top) return TVK_OK;
  tvk_FaceTrackerLightHist_clear(hist);
  return TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_FaceTrackerLightHist_compile(Hist* hist) {
  hist->topCount = 0;
  for (int32_t bin = 0; bin < hist->binCount; ++bin) {
    if (hist->bins[bin] == 0) continue;
    int32_t place = hist->topCount;
    // An insertion sort that holds at most topCapacity entries. In a full list the first step down
    // moves nothing, which drops the last entry. With capacity 2 and counts 5, 9, 7 the list goes
    // from {0} to {1, 0} to {1, 2}. The strict comparison keeps equal counts in bin order.
    for (; place > 0 && hist->bins[hist->top[place - 1]] < hist->bins[bin]; --place) {
      if (place < hist->topCapacity) hist->top[place] = hist->top[place - 1];
    }
    if (place < hist->topCapacity) hist->top[place] = bin;
    hist->topCount = std::min(hist->topCount + 1, hist->topCapacity);
  }
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerLightHist_cor(const Hist* model, const Hist* candidate, int32_t* shortfall) {
  *shortfall = 0;
  for (int32_t bin = 0; bin < model->binCount; ++bin) *shortfall += shortfallAt(*model, *candidate, bin);
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerLightHist_cor2(const Hist* model, const Hist* candidate, int32_t* shortfall) {
  *shortfall = 0;
  for (const int32_t bin : topOf(*model)) *shortfall += shortfallAt(*model, *candidate, bin);
  return TVK_OK;
}

tvk_Result tvk_construct_FaceTrackerLightYUVHist(Pair* pair, tvk_Environment* env) {
  pair->env = env;
  // The | operator evaluates both sides, so the chroma half is constructed whatever the luma half
  // returns. The other pair functions rely on this too.
  return tvk_construct_FaceTrackerLightHist(&pair->luma, env) | tvk_construct_FaceTrackerLightHist(&pair->chroma, env);
}

tvk_Result tvk_destruct_FaceTrackerLightYUVHist(Pair* pair) {
  return tvk_destruct_FaceTrackerLightHist(&pair->luma) | tvk_destruct_FaceTrackerLightHist(&pair->chroma);
}

tvk_Result tvk_FaceTrackerLightYUVHist_init(Pair* pair, int32_t lumaShift, int32_t uShift, int32_t vShift,
                                            int32_t lumaTopCapacity, int32_t chromaTopCapacity) {
  const int32_t lumaChannels[] = {kY, kAbsent, kAbsent}, lumaShifts[] = {lumaShift, kAbsent, kAbsent};
  const int32_t chromaChannels[] = {kU, kV, kAbsent}, chromaShifts[] = {uShift, vShift, kAbsent};
  // The histogram's own init would accept -1 as an absent channel, but setA always shifts V by
  // this amount.
  if (vShift < 0) return TVK_BAD_ARGUMENT;
  return tvk_FaceTrackerLightHist_init(&pair->luma, lumaChannels, lumaShifts, lumaTopCapacity) |
         tvk_FaceTrackerLightHist_init(&pair->chroma, chromaChannels, chromaShifts, chromaTopCapacity);
}

tvk_Result tvk_FaceTrackerLightYUVHist_compile(Pair* pair) {
  return tvk_FaceTrackerLightHist_compile(&pair->luma) | tvk_FaceTrackerLightHist_compile(&pair->chroma);
}

tvk_Result tvk_FaceTrackerLightYUVHist_setA(Pair* pair, const tvk_Image* image, int32_t stepX, int32_t originX,
                                            int32_t stepY, int32_t originY, int32_t columns, int32_t rows,
                                            const Pair* clearing) {
  Hist &luma = pair->luma, &chroma = pair->chroma;
  if (!luma.bins || !chroma.bins) return TVK_BAD_STATE;
  zeroBins(luma, clearing ? &clearing->luma : nullptr);
  zeroBins(chroma, clearing ? &clearing->chroma : nullptr);
  luma.total = chroma.total = columns * rows;
  // The unsigned cast turns a negative format into a large number, so one comparison refuses both
  // ends.
  if (static_cast<uint32_t>(image->format) >= kYuv444Planar) return TVK_UNSUPPORTED;

  // The product needs 64 bits. Positions are rounded down: a step of 122880 is 3.75 pixels, so
  // index 3 lands on 11.25 and reads pixel 11.
  const auto pixelAt = [](int32_t origin, int32_t step, int32_t index) {
    return std::max(saturateToInt32((origin + int64_t{step} * index) >> kQ15Shift), 0);
  };
  withReader(*image, [&](auto read) {
    for (int32_t row = 0; row < rows; ++row) {
      for (int32_t column = 0; column < columns; ++column) {
        const Yuv sample = read(pixelAt(originX, stepX, column), pixelAt(originY, stepY, row));
        ++luma.bins[sample.y >> luma.shifts[0]];
        // U fills the low bits and V those above. With shifts of 2, u = 130 and v = 140 become 32
        // and 35, so the bin is 35 * 64 + 32 = 2272.
        ++chroma.bins[sample.v >> chroma.shifts[1] << chroma.bitPositions[1] | sample.u >> chroma.shifts[0]];
      }
    }
  });
  return TVK_OK;
}

tvk_Result tvk_FaceTrackerLightYUVHist_cor(const Pair* model, const Pair* candidate, int32_t* score) {
  int32_t lumaShortfall, chromaShortfall;
  tvk_FaceTrackerLightHist_cor2(&model->luma, &candidate->luma, &lumaShortfall);
  tvk_FaceTrackerLightHist_cor2(&model->chroma, &candidate->chroma, &chromaShortfall);
  // Model samples outside the top lists never show up in a shortfall, so they count as covered.
  // The two covered fractions are multiplied, so a poor match in either luma or chroma pulls the
  // score down.
  const int64_t covered = int64_t{model->luma.total - lumaShortfall} * (model->chroma.total - chromaShortfall);
  const int64_t whole = int64_t{model->luma.total} * model->chroma.total;
  // With 256 samples in each histogram and shortfalls of 56 and 0, covered is 51200 and whole is
  // 65536. Then (51200 << 8) / 65536 = 200, and 200 << 7 = 25600, which is 0.78 in Q15. Such
  // scores move in steps of 128.
  const int32_t dropped = covered > kQ15One ? kCoarseScoreBits : 0;
  *score = whole > 0 ? static_cast<int32_t>((covered << (kQ15Shift - dropped)) / whole << dropped) : 0;
  return TVK_OK;
}
