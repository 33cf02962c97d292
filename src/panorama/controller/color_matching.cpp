// Colour matching of the stored frames. Each frame gets a reduced copy in YUV 4:4:4, whose bytes keep the frame's own
// order of channels; the comparisons are made between copies, and the corrections go into the copies and the frames.
//
// First one offset per frame and channel brings the mean colours of all overlaps together. Then, frame by frame, the
// differences to the other frames at each pixel of the copy are averaged, blurred into a smooth map and added; a frame
// corrected so is seen corrected by the frames after it.
#include <algorithm>

#include "foundation/image/fill.h"
#include "foundation/math/raw_double.h"
#include "foundation/memory/primitives.h"
#include "foundation/memory/scope_exit.h"
#include "foundation/memory/scratch.h"
#include "motion/motion_conversion.h"
#include "panorama/canvas/kernel_table.h"
#include "panorama/canvas/kernels/pixel_layout.h"
#include "panorama/controller/perturbation.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

using Channels = std::array<double, kColorChannelCount>;

// Two frames are compared only where they share this much.
constexpr double kLeastOverlap = 0.1;
constexpr int32_t kOffsetRounds = 1000;
constexpr double kOffsetGain = 0.1;
constexpr int32_t kMostOffsetDamping = 30;
// A difference beyond it is taken for a different object, not a different exposure.
constexpr int32_t kLargestMatchedDifference = 32;
constexpr int32_t kBlurRadius = 15;
constexpr double kBlurVariance = 7.5 * 7.5;
constexpr int32_t kBlurRounds = 3;  // of two passes each

// The copies are a quarter of the frame's size, or about 120 pixels on their shorter side for a large frame.
int32_t reductionOf(int32_t width, int32_t height) {
  constexpr int32_t kLargeFrameSide = 600, kCopySide = 120, kSmallFrameReduction = 4;
  const int32_t shorter = std::min(width, height);
  return shorter >= kLargeFrameSide ? shorter / kCopySide : kSmallFrameReduction;
}

uint8_t* pixelAt(const tvk_Image& copy, int32_t x, int32_t y) {
  return copy.planes[0].row(y) + ptrdiff_t{x} * kColorChannelCount;
}

struct PairMeans {
  Channels first;  // of the earlier frame, over the overlap
  Channels second;

  bool overlaps() const { return first[0] > 0; }
};

// The copies of all stored frames, with their motions into the copies' pixels.
struct Copies {
  explicit Copies(tvk_Panorama4& owner)
      : controller(owner),
        count(storedFrameCount(owner)),
        reduction(reductionOf(owner.width, owner.height)),
        images(owner.env, count),
        motions(owner.env, count),
        present(owner.env, count, false) {
    if (!images) return;
    for (tvk_Image& image : images) tvk_construct_Image(&image, owner.env);
  }
  ~Copies() {
    for (tvk_Image& image : images) releaseImage(image);
  }

  tvk_Result make(const tvk_Panorama4ImageFunc& kernels) {
    if (!images || !motions || !present) return TVK_OUT_OF_MEMORY;
    for (tvk_Image& image : images) {
      const tvk_Result result =
          tvk_Image_init(&image, controller.width / reduction, controller.height / reduction, nullptr, kYuv444Yuv);
      if (result != TVK_OK) return result;
    }
    tvk_Result result = TVK_OK;
    for (int32_t index = 0; index < count; ++index) result |= reduce(kernels, index);
    return result;
  }

  // From the pixels of copy `from` into those of copy `to`, if the two share enough to be compared.
  std::optional<tvk_Mvec8Real> overlapBetween(int32_t from, int32_t to) const {
    if (!present[from] || !present[to]) return std::nullopt;
    const tvk_Mvec8Real motion = motionBetween(motions[from], motions[to]);
    double ratio = 0;
    tvk_Panorama4Util_calcOverlapRatio(&ratio, &motion, images[0].width, images[0].height);
    return ratio >= kLeastOverlap ? std::optional(motion) : std::nullopt;
  }

  // Visits each pixel of copy `from` whose place in copy `to` lies inside it.
  template <typename Visit>
  void forEachShared(const tvk_Mvec8Real& motion, int32_t from, int32_t to, Visit visit) const {
    const tvk_Image& source = images[from];
    const tvk_Image& target = images[to];
    for (int32_t y = 0; y < source.height; ++y) {
      for (int32_t x = 0; x < source.width; ++x) {
        const tvk_Point there = mapPixel(motion, {x, y});
        if (contains(boundsOf(target), there.x, there.y))
          visit(x, y, pixelAt(source, x, y), pixelAt(target, there.x, there.y));
      }
    }
  }

  tvk_Panorama4& controller;
  int32_t count;
  int32_t reduction;
  Scratch<tvk_Image> images;
  Scratch<tvk_Mvec8Real> motions;
  Scratch<bool> present;  // a frame that the store cannot hand out takes no part

 private:
  tvk_Result reduce(const tvk_Panorama4ImageFunc& kernels, int32_t index) {
    tvk_Mvec8Real motion;
    tvk_Result result = outputMotion(controller, index, motion);
    result |= tvk_MotionUtil_similarTransform(&motions[index], &motion, nullptr, reduction, true);
    const int32_t id = elementAt<int32_t>(controller.ids, index);
    tvk_Image* frame = nullptr;
    if (const tvk_Result got = tvk_Panorama4ImageListManager_get(&controller.frameStore, &frame, id))
      return result | got;
    const tvk_Result shrunk = kernels.shrinkToYuv444(&images[index], frame, reduction);
    present[index] = shrunk == TVK_OK;
    return result | shrunk | tvk_Panorama4ImageListManager_release(&controller.frameStore, frame, id);
  }
};

// The records of all pairs i < j, in the order (0, 1), (0, 2) .. (1, 2) ..
int32_t pairCount(int32_t frames) { return frames * (frames - 1) / 2; }

void measurePairs(const Copies& copies, PairMeans* pairs) {
  for (int32_t first = 0; first < copies.count; ++first) {
    for (int32_t second = first + 1; second < copies.count; ++second, ++pairs) {
      *pairs = {};
      const std::optional<tvk_Mvec8Real> motion = copies.overlapBetween(first, second);
      if (!motion) continue;
      int64_t sums[2][kColorChannelCount] = {};
      int64_t samples = 0;
      copies.forEachShared(*motion, first, second, [&](int32_t, int32_t, const uint8_t* a, const uint8_t* b) {
        for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
          sums[0][channel] += a[channel];
          sums[1][channel] += b[channel];
        }
        ++samples;
      });
      if (samples == 0) continue;
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
        pairs->first[channel] = static_cast<double>(sums[0][channel]) / samples;
        pairs->second[channel] = static_cast<double>(sums[1][channel]) / samples;
      }
    }
  }
}

// Moves each frame's offsets toward the middle of every overlap, a little less each round.
void findOffsets(int32_t frames, const PairMeans* pairs, Channels* offsets, Channels* updates) {
  std::fill_n(offsets, frames, Channels{});
  for (int32_t round = 0; round < kOffsetRounds; ++round) {
    std::fill_n(updates, frames, Channels{});
    const PairMeans* pair = pairs;
    for (int32_t first = 0; first < frames; ++first) {
      for (int32_t second = first + 1; second < frames; ++second, ++pair) {
        if (!pair->overlaps()) continue;
        for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
          const double a = pair->first[channel] + offsets[first][channel];
          const double b = pair->second[channel] + offsets[second][channel];
          const double middle = (a + b) * 0.5;
          updates[first][channel] += middle - a;
          updates[second][channel] += middle - b;
        }
      }
    }
    const int32_t damping = round == 0 ? 1 : std::min(tvk_isqrt(round), kMostOffsetDamping);
    for (int32_t frame = 0; frame < frames; ++frame) {
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
        offsets[frame][channel] += kOffsetGain * updates[frame][channel] / damping;
      }
    }
  }
}

// The formats whose every sample a correction can reach: YUV with the chroma of a pixel group at its first pixel.
bool takesMaps(int32_t format) { return format >= kYuv422Planar && format <= kYuv444Yuv; }

// Adds offset(channel, x, y) to every sample of the image, where (x, y) is the first pixel of the group that shares
// the sample's chroma, and clamps.
template <typename Offset>
void addToSamples(tvk_Image& image, Offset offset) {
  const PixelLayout layout = layoutOf(familyOf(image.format), image.format);
  const FormatTraits traits = traitsOf(image.format);
  const ImagePlanes planes(image);
  const auto channels = layout.views(planes.data, planes.pitches);
  const int32_t chromaColumns = layout.chromaEnd(image.width, planes.pitches);
  const int32_t groupWidth = 1 << traits.chromaShiftX, groupHeight = 1 << traits.chromaShiftY;
  for (int32_t y = 0; y < image.height; ++y) {
    const int32_t groupY = y & ~(groupHeight - 1);
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t& luma = channels[0].at(x, y);
      luma = clampToByte(luma + offset(0, x & ~(groupWidth - 1), groupY));
    }
    if (y != groupY) continue;
    for (int32_t x = 0; x < chromaColumns; x += groupWidth) {
      for (int32_t channel = 1; channel < kColorChannelCount; ++channel) {
        uint8_t& chroma = channels[channel].at(x, y);
        chroma = clampToByte(chroma + offset(channel, x, y));
      }
    }
  }
}

template <typename Visit>
tvk_Result forEachFrame(Copies& copies, Visit visit) {
  tvk_Panorama4& controller = copies.controller;
  tvk_Result result = TVK_OK;
  for (int32_t index = 0; index < copies.count; ++index) {
    if (!copies.present[index]) continue;
    const int32_t id = elementAt<int32_t>(controller.ids, index);
    tvk_Image* frame = nullptr;
    if (const tvk_Result got = tvk_Panorama4ImageListManager_get(&controller.frameStore, &frame, id)) {
      result |= got;
      continue;
    }
    result |= visit(index, *frame);
    result |= tvk_Panorama4ImageListManager_release(&controller.frameStore, frame, id);
  }
  return result;
}

tvk_Result applyOffsets(Copies& copies, const tvk_Panorama4ImageFunc& kernels, const Channels* offsets) {
  return forEachFrame(copies, [&](int32_t index, tvk_Image& frame) {
    int32_t levels[kColorChannelCount];
    for (int32_t channel = 0; channel < kColorChannelCount; ++channel)
      levels[channel] = roundToInt32(offsets[index][channel]);
    const tvk_Image& copy = copies.images[index];
    for (int32_t y = 0; y < copy.height; ++y) {
      for (uint8_t* sample = copy.planes[0].row(y); sample < pixelAt(copy, copy.width, y);
           sample += kColorChannelCount) {
        for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
          sample[channel] = clampToByte(sample[channel] + levels[channel]);
        }
      }
    }
    // The kernels lack this for 4:2:2 and planar 4:2:0, whose samples are reached here all the same.
    if (kernels.addColorOffset) return kernels.addColorOffset(&frame, levels);
    if (takesMaps(frame.format))
      addToSamples(frame, [&](int32_t channel, int32_t, int32_t) { return levels[channel]; });
    return TVK_OK;
  });
}

// The three maps of one frame, in Q15 levels at the pixels of its copy, and the samples behind each pixel.
struct Corrections {
  Corrections(tvk_Environment* env, int32_t width, int32_t height)
      : maps{ScopedImage(env), ScopedImage(env), ScopedImage(env)},
        blurred(env),
        samples(env, int64_t{width} * height) {
    result = samples ? TVK_OK : TVK_OUT_OF_MEMORY;
    for (ScopedImage* map : {&maps[0], &maps[1], &maps[2], &blurred}) {
      if (result == TVK_OK) result = tvk_Image_init(map, width, height, nullptr, kInt32);
    }
  }

  ScopedImage maps[kColorChannelCount];
  ScopedImage blurred;
  Scratch<int32_t> samples;
  tvk_Result result;
};

// Twice the differences that the other frames see at each pixel: a later frame counts half, since it will be
// corrected toward this one in turn.
void gatherDifferences(const Copies& copies, int32_t index, Corrections& corrections) {
  for (ScopedImage& map : corrections.maps) tvk_ImageInt32_clear(&map, 0);
  std::fill(corrections.samples.begin(), corrections.samples.end(), 0);
  const int32_t width = copies.images[index].width;
  for (int32_t other = 0; other < copies.count; ++other) {
    if (other == index) continue;
    const std::optional<tvk_Mvec8Real> motion = copies.overlapBetween(index, other);
    if (!motion) continue;
    const int32_t weight = other > index ? 1 : 2;
    copies.forEachShared(*motion, index, other, [&](int32_t x, int32_t y, const uint8_t* own, const uint8_t* seen) {
      ++corrections.samples[ptrdiff_t{y} * width + x];
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
        const int32_t difference = seen[channel] - own[channel];
        if (std::abs(difference) <= kLargestMatchedDifference) {
          corrections.maps[channel].planes[0].row<int32_t>(y)[x] += weight * difference;
        }
      }
    });
  }
}

// From sums of doubled differences to their mean in Q15, plus a half for the rounding at the end; then smoothed.
tvk_Result smoothDifferences(Corrections& corrections) {
  tvk_Result result = TVK_OK;
  for (ScopedImage& map : corrections.maps) {
    for (int32_t y = 0; y < map.height; ++y) {
      int32_t* values = map.planes[0].row<int32_t>(y);
      const int32_t* samples = &corrections.samples[ptrdiff_t{y} * map.width];
      for (int32_t x = 0; x < map.width; ++x) {
        values[x] = samples[x] == 0 ? 0 : static_cast<int32_t>(int64_t{values[x]} * kQ15Half / samples[x]) + kQ15Half;
      }
    }
    for (int32_t round = 0; round < kBlurRounds; ++round) {
      result |= _tvk_Panorama4_gaussianBlurInt32(&corrections.blurred, &map);
      result |= _tvk_Panorama4_gaussianBlurInt32(&map, &corrections.blurred);
    }
    for (int32_t y = 0; y < map.height; ++y) {
      int32_t* values = map.planes[0].row<int32_t>(y);
      for (int32_t x = 0; x < map.width; ++x) values[x] >>= kQ15Shift;
    }
  }
  return result;
}

// Each pixel of the frame takes the correction at its place in the copy.
void correctFrame(tvk_Image& frame, const tvk_Image& copy, int32_t reduction, const Corrections& corrections) {
  for (int32_t y = 0; y < copy.height; ++y) {
    uint8_t* sample = copy.planes[0].row(y);
    for (int32_t x = 0; x < copy.width; ++x) {
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel, ++sample) {
        *sample = clampToByte(*sample + corrections.maps[channel].planes[0].row<int32_t>(y)[x]);
      }
    }
  }
  if (!takesMaps(frame.format)) return;
  // A frame whose sides the reduction does not divide reaches a pixel beyond its copy.
  const int32_t step = kQ15One / reduction;
  addToSamples(frame, [&](int32_t channel, int32_t x, int32_t y) {
    const int32_t mapX = std::min(x * step >> kQ15Shift, copy.width - 1);
    const int32_t mapY = std::min(y * step >> kQ15Shift, copy.height - 1);
    return corrections.maps[channel].planes[0].row<int32_t>(mapY)[mapX];
  });
}

tvk_Result applyLocalMaps(Copies& copies, Corrections& corrections) {
  return forEachFrame(copies, [&](int32_t index, tvk_Image& frame) {
    gatherDifferences(copies, index, corrections);
    const tvk_Result result = smoothDifferences(corrections);
    correctFrame(frame, copies.images[index], copies.reduction, corrections);
    return result;
  });
}

struct BlurTaps {
  BlurTaps() {
    double sum = 0;
    for (int32_t k = -kBlurRadius; k <= kBlurRadius; ++k)
      sum += weights[k + kBlurRadius] = tvk_RawDouble_exp(-k * k / (2 * kBlurVariance));
    double total = 0;
    for (double& weight : weights) total += weight /= sum;
    weights[kBlurRadius] += 1.0 - total;
  }
  double weights[2 * kBlurRadius + 1];
};

struct Line {
  int32_t* start;
  ptrdiff_t along;  // from one value to the next, in values
};

// Blurs the values of a line of `length` values into another.
void blurLine(Line dst, const Line& src, int32_t length, const BlurTaps& taps) {
  for (int32_t at = 0; at < length; ++at) {
    double sum = 0;
    for (int32_t k = -kBlurRadius; k <= kBlurRadius; ++k) {
      const int32_t tap = at + k;
      sum += taps.weights[k + kBlurRadius] * src.start[(tap >= 0 && tap < length ? tap : at) * src.along];
    }
    dst.start[at * dst.along] = static_cast<int32_t>(sum);
  }
}

ptrdiff_t pitchInValues(const tvk_Image& image) { return image.planes[0].pitch / ptrdiff_t{sizeof(int32_t)}; }

}  // namespace

tvk_Result tvk::_tvk_Panorama4_gaussianBlurInt32(tvk_Image* dst, const tvk_Image* src) {
  if (src->format != kInt32 || dst->format != kInt32 || src->width != dst->width || src->height != dst->height) {
    return TVK_BAD_ARGUMENT;
  }
  ScopedImage across(src->env);
  if (const tvk_Result result = tvk_Image_init(&across, src->width, src->height, nullptr, kInt32)) return result;
  const BlurTaps taps;
  for (int32_t y = 0; y < src->height; ++y) {
    blurLine({across.planes[0].row<int32_t>(y), 1}, {src->planes[0].row<int32_t>(y), 1}, src->width, taps);
  }
  // The source is not read again, so it may be the destination.
  for (int32_t x = 0; x < src->width; ++x) {
    blurLine({dst->planes[0].row<int32_t>(0) + x, pitchInValues(*dst)},
             {across.planes[0].row<int32_t>(0) + x, pitchInValues(across)}, src->height, taps);
  }
  return TVK_OK;
}

tvk_Result tvk::matchStoredColours(tvk_Panorama4& controller) {
  tvk_Panorama4ImageFunc kernels;
  tvk_Panorama4ImageFunc_getFuncTable(&kernels, controller.format, kDefaultSampling);
  if (!kernels.shrinkToYuv444) return TVK_UNSUPPORTED;

  Copies copies(controller);
  const int32_t frames = copies.count;
  Scratch<PairMeans> pairs(controller.env, pairCount(frames));
  Scratch<Channels> offsets(controller.env, frames);
  Scratch<Channels> updates(controller.env, frames);
  if (!pairs || !offsets || !updates) return TVK_OUT_OF_MEMORY;
  tvk_Result result = copies.make(kernels);
  if (result == TVK_OUT_OF_MEMORY) return result;
  Corrections corrections(controller.env, copies.images[0].width, copies.images[0].height);
  if (corrections.result != TVK_OK) return result | corrections.result;

  measurePairs(copies, pairs.data());
  findOffsets(frames, pairs.data(), offsets.data(), updates.data());
  result |= applyOffsets(copies, kernels, offsets.data());
  return result | applyLocalMaps(copies, corrections);
}
