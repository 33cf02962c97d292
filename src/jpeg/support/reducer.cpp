/*
 * Shrinks an image by area averaging: a destination pixel becomes the mean of the source samples
 * under it, each weighted by the share of the pixel that it covers. init picks a kernel for the
 * format and allocates the sums, so it has to come before reduce or reduce2. Those check the
 * arguments, turn Q15 steps and origins into Q12, clip the rectangle and call the kernel. A kernel
 * works in the frame before rotation, gathers the source rows under one destination row in sums,
 * and turns a pixel only when storing it.
 */
#include "jpeg/support/reducer.h"

#include "foundation/image/pixels.h"
#include "jpeg/support/expander.h"
#include "jpeg/support/rgb565.h"
#include "jpeg/support/runtime.h"
#include "jpeg/support/turned_frame.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

constexpr int32_t kQ12One = 1 << 12;
// The weights of a pixel add up to 2^24, and 255 * 2^24 = 4278190080 still fits in an unsigned
// 32-bit sum.
constexpr int32_t kSumShift = 24;  // a pixel's weights are products of two Q12 shares
constexpr int32_t kMaxChannels = 4;

// The source sample under a destination pixel's leading edge, and how much of it lies beyond that edge.
struct Cursor {
  int32_t index;
  int32_t remainder;
};

// One direction of the mapping, in Q12 destination pixels: step is the width of a source sample,
// origin the place where sample 0 begins. step must lie in 1 to 4096, since a sample wider than a
// pixel could leave addRow a negative rest.
struct Axis {
  int32_t step;
  int32_t origin;
  int32_t last;  // the last source sample that may be read

  // With step 3000 and origin 0, position 1 gives distance 4096, so index 1 and remainder 3000 -
  // 1096 = 1904. A pixel that begins before the origin is treated as if it began there.
  Cursor at(int32_t position) const {
    const int64_t distance = std::max<int64_t>(int64_t{position} * kQ12One - origin, 0);
    return {static_cast<int32_t>(std::min<int64_t>(distance / step, last)),
            static_cast<int32_t>(step - distance % step)};
  }
};

struct Reduction {
  tvk_vyn_Image& dst;
  const tvk_vyn_Image& src;
  tvk_Rect rect;
  Axis across;
  Axis down;
  int32_t rotation;
  uint32_t* sums;

  // Calls visit(source row, Q12 weight) for every row under a destination row.
  template <typename Visit>
  void forEachRowUnder(int32_t y, Visit visit) const {
    // With step 3000 and origin 0, destination row 1 visits source row 1 with weight 1904 and row
    // 2 with 2192, together 4096. Rows past the last count as the last, so the weights keep their
    // total at the border.
    Cursor row = down.at(y);
    for (int32_t rest = kQ12One; rest > 0; rest -= row.remainder, row = {row.index + 1, down.step}) {
      visit(std::min(row.index, down.last), std::min(rest, row.remainder));
    }
  }
};

// Adds one channel of one source row to `count` sums.
template <typename Read>
void addRow(uint32_t* sums, int32_t count, Cursor column, const Axis& axis, uint32_t weight, Read read) {
  // A pixel takes what is left of the current sample, then whole samples, then part of the next.
  // With step 1000 and an untouched sample that is 1000 + 3 * 1000 + 96 = 4096, and the next pixel
  // starts with the 904 left over.
  for (int32_t x = 0; x < count; ++x) {
    uint32_t sum = read(column.index) * column.remainder;
    const int32_t rest = kQ12One - column.remainder;
    const int32_t whole = rest / axis.step, part = rest % axis.step;
    // Samples past the last are never read; the last one stands in for them.
    const int32_t inside = std::min(whole, axis.last - column.index);
    uint32_t run = (whole - inside) * read(axis.last);
    for (int32_t i = 1; i <= inside; ++i) run += read(column.index + i);
    // The cursor moves on first because the part belongs to the next sample. The clamp keeps that
    // read inside the row even when part is 0.
    column = {std::min(column.index + whole + 1, axis.last), axis.step - part};
    sum += run * axis.step + read(column.index) * part;
    sums[x] += sum * weight;
  }
}

// read(row, x, channel) gives a sample; write(row, x, sums) stores a pixel.
template <int32_t kChannels, typename Read, typename Write>
void reducePacked(const Reduction& job, Read read, Write write) {
  const int32_t count = width(job.rect);
  for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
    std::fill_n(job.sums, count * kChannels, 0);
    job.forEachRowUnder(y, [&](int32_t row, uint32_t weight) {
      for (int32_t channel = 0; channel < kChannels; ++channel) {
        addRow(job.sums + channel * count, count, job.across.at(job.rect.left), job.across, weight,
               [=, bytes = job.src.planes[0].row(row)](int32_t x) -> uint32_t { return read(bytes, x, channel); });
      }
    });
    for (int32_t x = 0; x < count; ++x) {
      uint32_t pixel[kChannels];
      for (int32_t channel = 0; channel < kChannels; ++channel) pixel[channel] = job.sums[channel * count + x];
      const tvk_Point to = turnedPixel(job.rect.left + x, y, job.dst.width, job.dst.height, job.rotation);
      write(job.dst.planes[0].row(to.y), to.x, pixel);
    }
  }
}

template <int32_t kBytes>
constexpr auto readByte = [](const uint8_t* row, int32_t x, int32_t channel) { return row[x * kBytes + channel]; };

template <int32_t kBytes>
void reduceBytes(const Reduction& job) {
  reducePacked<kBytes>(job, readByte<kBytes>, [](uint8_t* row, int32_t x, const uint32_t* sums) {
    for (int32_t channel = 0; channel < kBytes; ++channel) row[x * kBytes + channel] = sums[channel] >> kSumShift;
  });
}

// Averaging the widened fields and dropping their low bits again equals averaging the fields.
void reduceRgb565(const Reduction& job) {
  const auto read = [](const uint8_t* row, int32_t x, int32_t channel) {
    const pixel::Rgb colour = pixel::Rgb565::read(row, x);
    return channel == 0 ? colour.red : channel == 1 ? colour.green : colour.blue;
  };
  reducePacked<3>(job, read, [](uint8_t* row, int32_t x, const uint32_t* sums) {
    storeRgb565(row + 2 * x, sums[0] >> kSumShift, sums[1] >> kSumShift, sums[2] >> kSumShift);
  });
}

void reduceDithered(const Reduction& job) {
  constexpr uint32_t kNoisePerLevel = 1024;
  tvk_vyn_Environment& env = *job.dst.env;
  reducePacked<3>(job, readByte<3>, [&env](uint8_t* row, int32_t x, const uint32_t* sums) {
    // One draw serves all three channels. Green gets half, because six bits make its RGB565 step
    // half as large as that of red and blue.
    const uint32_t noise = drawNoise(env.noiseState) * env.ditherLevel * kNoisePerLevel;
    // Halving the sum leaves its top bit free for the noise, and the shift is one less to match.
    // Noise can lift a bright pixel past 255, hence the cap.
    const auto mix = [](uint32_t sum, uint32_t added) { return std::min((sum / 2 + added) >> (kSumShift - 1), 255u); };
    storeRgb565(row + 2 * x, mix(sums[0], noise), mix(sums[1], noise / 2), mix(sums[2], noise));
  });
}

void reduceSubsampled(const Reduction& job) {
  const tvk_vyn_Image& dst = job.dst;
  const tvk_Rect& rect = job.rect;
  const YuvChannels in = channelsOf(job.src), out = channelsOf(dst);
  const int32_t shiftY = traitsOf(dst.format).chromaShiftY;
  const tvk_Point frame = turnedExtent(dst.allocatedWidth, dst.allocatedHeight, job.rotation);
  // Rows are widened to whole pairs when x runs along a subsampled axis of the destination. It
  // does not in 4:2:2 with swapped axes, where x runs down the columns.
  const int32_t count = shiftY || !swapsAxes(job.rotation) ? roundUpToEven(width(rect)) : width(rect);
  // An odd left starts in the middle of a pair: left 1 with 5 columns touches pairs 0, 1 and 2,
  // and (1 + 5 + 1) / 2 = 3.
  const int32_t chromaCount = (rect.left % 2 + count + 1) / 2;
  uint32_t* const luma = job.sums;
  uint32_t* const u = luma + count;
  uint32_t* const v = u + chromaCount;

  // Rows widened to whole pairs end in the padding column of an odd width, which repeats the column before it.
  const bool coversPadding = rect.left + count > turnedExtent(dst.width, dst.height, job.rotation).x;
  // Source and destination chroma are halved alike, so chroma keeps the step of luma and only the
  // indices are halved. The first chroma sample takes over the luma remainder.
  const Cursor column = job.across.at(rect.left), chromaColumn = {column.index / 2, column.remainder};
  const Axis chromaAxis = {job.across.step, job.across.origin, job.across.last / 2};
  const auto reader = [](Channel channel, int32_t row) {
    return [=](int32_t x) -> uint32_t { return channel.at(x, row); };
  };
  const auto repeatLast = [](uint32_t* sums, int32_t size) {
    if (size > 1) sums[size - 1] = sums[size - 2];
  };
  const auto writeRow = [&](int32_t y) {
    for (int32_t x = rect.left; x < std::min(rect.left + count, frame.x); ++x) {
      const tvk_Point to = turnedPixel(x, y, dst.allocatedWidth, dst.allocatedHeight, job.rotation);
      out.y.at(to.x, to.y) = luma[x - rect.left] >> kSumShift;
      // Pixels that share a chroma sample write it repeatedly, and the last write stays. In 4:2:0
      // without rotation that is the one from the lower row of the pair.
      out.u.at(to.x / 2, to.y >> shiftY) = u[x / 2 - rect.left / 2] >> kSumShift;
      out.v.at(to.x / 2, to.y >> shiftY) = v[x / 2 - rect.left / 2] >> kSumShift;
    }
  };

  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    std::fill(luma, v + chromaCount, 0);
    job.forEachRowUnder(y, [&](int32_t row, uint32_t weight) {
      addRow(luma, count, column, job.across, weight, reader(in.y, row));
      addRow(u, chromaCount, chromaColumn, chromaAxis, weight, reader(in.u, row >> shiftY));
      addRow(v, chromaCount, chromaColumn, chromaAxis, weight, reader(in.v, row >> shiftY));
    });
    if (coversPadding) {
      repeatLast(luma, count);
      repeatLast(u, chromaCount);
      repeatLast(v, chromaCount);
    }
    writeRow(y);
  }
  // The sums still hold the last row, so the spare row repeats it: without rotation, at height 5
  // with 6 rows allocated, row 5 gets the values of row 4.
  if (shiftY && rect.bottom % 2 && rect.bottom < frame.y) writeRow(rect.bottom);
}

tvk_vyn_ReduceKernel* kernelFor(int32_t format, bool dithers) {
  // This has to precede the switch, whose RGB888 case would pick the plain kernel.
  if (format == kRgb888 && dithers) return tvk_vyn_ImageSizeReducer_reduceUint888WithDither;
  switch (familyOf(format)) {
    case Family::kRgb565: return tvk_vyn_ImageSizeReducer_reduceRgb565;
    case Family::kRgb888:
    case Family::kYuv444Interleaved: return tvk_vyn_ImageSizeReducer_reduceUint888;
    case Family::kUint8888: return tvk_vyn_ImageSizeReducer_reduceUint8888;
    case Family::kYuv422Interleaved: return tvk_vyn_ImageSizeReducer_reduceYuv422Interleaved;
    case Family::kYuv422Planar: return tvk_vyn_ImageSizeReducer_reduceYuv422Planar;
    case Family::kYuv422Semiplanar: return tvk_vyn_ImageSizeReducer_reduceYuv422Semiplanar;
    case Family::kYuv420Planar: return tvk_vyn_ImageSizeReducer_reduceYuv420Planar;
    case Family::kYuv420Semiplanar: return tvk_vyn_ImageSizeReducer_reduceYuv420Semiplanar;
    default: return nullptr;
  }
}

constexpr int32_t toQ12(int64_t q15) { return static_cast<int32_t>((q15 + 4) >> 3); }
// The first pixel whose leading edge is at or past the position: 4096 gives 1, 5000 gives 2.
constexpr int32_t firstPixelFrom(int64_t q12) { return saturateToInt32(ceilDiv<int64_t>(q12, kQ12One)); }

}  // namespace

// The kernels share one signature, so the reducer can hold any of them in one pointer. A valid
// size below 1 counts as 1, and one above the source size as the source size. The source must not
// be empty, since clamp needs an upper bound of at least 1; reduce2 returns early in that case.
#define TVK_REDUCE_KERNEL(name, reduce)                                                                              \
  tvk_Result tvk_vyn_ImageSizeReducer_##name(                                                                        \
      tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t stepX, int32_t stepY,              \
      int32_t rotation, int32_t originX, int32_t originY, uint32_t* sums, int32_t validWidth, int32_t validHeight) { \
    reduce({*dst,                                                                                                    \
            *src,                                                                                                    \
            *rect,                                                                                                   \
            {stepX, originX, std::clamp(validWidth, 1, src->width) - 1},                                             \
            {stepY, originY, std::clamp(validHeight, 1, src->height) - 1},                                           \
            rotation,                                                                                                \
            sums});                                                                                                  \
    return TVK_OK;                                                                                                   \
  }

TVK_REDUCE_KERNEL(reduceRgb565, reduceRgb565)
TVK_REDUCE_KERNEL(reduceUint888, reduceBytes<3>)
TVK_REDUCE_KERNEL(reduceUint888WithDither, reduceDithered)
TVK_REDUCE_KERNEL(reduceUint8888, reduceBytes<4>)
TVK_REDUCE_KERNEL(reduceYuv422Interleaved, reduceSubsampled)
TVK_REDUCE_KERNEL(reduceYuv422Planar, reduceSubsampled)
TVK_REDUCE_KERNEL(reduceYuv422Semiplanar, reduceSubsampled)
TVK_REDUCE_KERNEL(reduceYuv420Planar, reduceSubsampled)
TVK_REDUCE_KERNEL(reduceYuv420Semiplanar, reduceSubsampled)

tvk_Result tvk_vyn_construct_ImageSizeReducer(tvk_vyn_ImageSizeReducer* reducer, tvk_vyn_Environment* env) {
  *reducer = {.format = kNoFormat, .env = env};
  return TVK_OK;
}

// No format and width 0 make init free the sums; a second call finds nothing left to free.
tvk_Result tvk_vyn_destruct_ImageSizeReducer(tvk_vyn_ImageSizeReducer* reducer) {
  return tvk_vyn_ImageSizeReducer_init(reducer, kNoFormat, 0, 0);
}

tvk_Result tvk_vyn_ImageSizeReducer_init(tvk_vyn_ImageSizeReducer* reducer, int32_t format, int32_t width,
                                         int32_t pairConstraint) {
  // Chosen anew even when the buffer is kept, because ditherLevel may have changed. A change after
  // init does not reach the kernel.
  reducer->kernel = kernelFor(format, reducer->ditherLevel > 0);
  reducer->pairConstraint = pairConstraint;
  if (format == reducer->format && width == reducer->sumsWidth) return TVK_OK;

  free(reducer->sums);
  reducer->sums = nullptr;
  // Width 0 marks the buffer as absent, so after a failure a retry with the same arguments does
  // not take the early return above.
  reducer->sumsWidth = 0;
  reducer->format = format;
  if (width < 1 || format == kNoFormat) return TVK_OK;
  if (!reducer->kernel) return TVK_UNSUPPORTED;
  // The spare pixel is for subsampled rows, which are widened to whole pairs.
  reducer->sums = allocateArray<uint32_t>((int64_t{width} + 1) * kMaxChannels);
  if (!reducer->sums) return TVK_OUT_OF_MEMORY;
  reducer->sumsWidth = width;
  return TVK_OK;
}

tvk_Result tvk_vyn_ImageSizeReducer_adjustDrawRect(tvk_Rect* rect, const tvk_vyn_Image* dst, int32_t rotation,
                                                   int32_t pairConstraint) {
  return tvk_vyn_ImageSizeExpander_adjustDrawRect(rect, dst, rotation, pairConstraint);
}

tvk_Result tvk_vyn_ImageSizeReducer_reduce2(tvk_vyn_ImageSizeReducer* reducer, tvk_vyn_Image* dst,
                                            const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t stepX,
                                            int32_t stepY, int32_t originX, int32_t originY, int32_t) {
  const bool dithers = reducer->kernel == tvk_vyn_ImageSizeReducer_reduceUint888WithDither;
  const bool formatsFit =
      src->format == reducer->format && (dst->format == src->format || (dithers && dst->format == kRgb565));
  if (std::min(stepX, stepY) < kSmallestReducerStep || std::max(stepX, stepY) > kQ15One || !formatsFit ||
      !isRotation(reducer->rotation))
    return TVK_BAD_ARGUMENT;

  const tvk_Point step = {toQ12(stepX), toQ12(stepY)}, origin = {toQ12(originX), toQ12(originY)};
  const tvk_Point frame = turnedExtent(dst->width, dst->height, reducer->rotation);
  // The end is rounded up as well: with origin 0, step 3000 and 3 source columns it is 9000, so
  // pixels 0 to 2 are covered and pixel 2 fills its missing share from the last column.
  const tvk_Rect covered = {firstPixelFrom(origin.x), firstPixelFrom(origin.y),
                            firstPixelFrom(origin.x + int64_t{step.x} * src->width),
                            firstPixelFrom(origin.y + int64_t{step.y} * src->height)};
  tvk_Rect drawn = intersection(intersection(*rect, covered), {0, 0, frame.x, frame.y});
  // This comes before the tests below because they must judge the rectangle that the kernel will
  // really draw.
  tvk_vyn_ImageSizeReducer_adjustDrawRect(&drawn, dst, reducer->rotation, reducer->pairConstraint);
  if (isEmpty(drawn) || isEmpty(boundsOf(*src))) return TVK_OK;
  // The sums have room for rows of sumsWidth pixels; a wider rectangle needs another init first.
  if (width(drawn) > reducer->sumsWidth) return TVK_BAD_ARGUMENT;
  return reducer->kernel(dst, src, &drawn, step.x, step.y, reducer->rotation, origin.x, origin.y, reducer->sums,
                         reducer->validWidth, reducer->validHeight);
}

tvk_Result tvk_vyn_ImageSizeReducer_reduce(tvk_vyn_ImageSizeReducer* reducer, tvk_vyn_Image* dst,
                                           const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t step,
                                           int32_t originX, int32_t originY, int32_t mode) {
  // Stricter than reduce2, which also accepts an RGB565 destination when the reducer dithers.
  if (dst->format != reducer->format) return TVK_BAD_ARGUMENT;
  return tvk_vyn_ImageSizeReducer_reduce2(reducer, dst, src, rect, step, step, originX, originY, mode);
}
