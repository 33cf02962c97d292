// One walk along a source row serves every format; formats differ in how they make a pixel from its four neighbours.
#include "foundation/math/numeric.h"
#include "jpeg/support/expander.h"
#include "jpeg/support/rgb565.h"
#include "jpeg/support/turned_frame.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// An 8-bit sample times the full weight stays below 2^30, which leaves room in 32 bits for
// rounding and dither noise.
constexpr int32_t kWeightShift = 22;
constexpr uint32_t kWeightOne = 1 << kWeightShift;
constexpr int32_t kFractionMask = kQ15One - 1;

// Holds references to both images, so it must not outlive the kernel call. TVK_DEFINE_KERNEL fills
// it by position, so its member order has to match the braces there.
struct Job {
  tvk_vyn_Image& dst;
  const tvk_vyn_Image& src;
  tvk_Rect rect;
  tvk_Point step, valid, span;
  int32_t rotation;
  int64_t originX, originY;

  tvk_Point target(int32_t x, int32_t y) const {
    return turnedPixel(x, y, dst.allocatedWidth, dst.allocatedHeight, rotation);
  }
};

// Where both rows are the same, at an edge or in nearest sampling, the fraction has no effect on
// the result.
struct SourceRows {
  int32_t upper, lower;
  int32_t fraction;  // Q15 weight of the lower
};

// Columns are stepped by adding advance, in Q15 source pixels per step. neighbour is 1 for whole
// pixels, but drawChroma may set it to 0 so that both samples come from one chroma column.
struct SourceColumns {
  int64_t position;  // Q15
  int32_t advance;
  int32_t last;
  int32_t neighbour;  // from the left sample to the right one
};

// The four samples around a source position and their Q22 weights. Nearest sampling uses only the upper left one.
struct Taps {
  int32_t left, right;
  uint32_t upperLeft, upperRight, lowerLeft, lowerRight;

  uint32_t blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
    return a * upperLeft + b * upperRight + c * lowerLeft + d * lowerRight;
  }
};

// A valid size of 0 or less means the whole image: size 16 with valid 10 gives 9, with valid 0 it
// gives 15. The result is -1 for an empty image, which run keeps out.
int32_t lastIndex(int32_t size, int32_t valid) { return (valid > 0 ? std::min(size, valid) : size) - 1; }

int64_t offsetFrom(int64_t origin, int32_t pixel) { return int64_t{pixel} * kQ15One - origin; }

// The step is destination pixels per source pixel, hence the division. At step 65536 frame pixel 3
// has offset 98304 and position 49152, that is 1.5, so column 1 is used. Pixels before the origin
// take column 0.
int64_t cornerPosition(int64_t offset, int32_t step) { return std::max<int64_t>(offset * kQ15One / step, 0); }

template <bool kBilinear>
SourceColumns columnsOf(const Job& job) {
  const int64_t offset = offsetFrom(job.originX, job.rect.left);
  int32_t centred = 0;
  tvk_vyn_ImageSizeExpander_calcSrcXBeg(&centred, offset, job.span.x, job.span.y, job.dst.width, job.dst.height,
                                        job.rotation);
  // Nearest sampling of other formats may read up to the full image width, even past the valid
  // part.
  const bool heedsValidWidth = kBilinear || job.src.format == kRgb565;
  // The advance is the inverse of the step in Q15: step 65536 gives 16384, half a source pixel.
  // The product is 2^30, so even a step of 1 fits into 32 bits.
  return {kBilinear ? centred : cornerPosition(offset, job.step.x), kQ15One * kQ15One / job.step.x,
          lastIndex(job.src.width, heedsValidWidth ? job.valid.x : 0), 1};
}

template <bool kBilinear>
SourceRows rowsOf(const Job& job, int32_t y) {
  const int64_t offset = offsetFrom(job.originY, y);
  // Nearest rows are limited by the image height, not by the valid height.
  if constexpr (!kBilinear) {
    const int32_t row = std::min<int64_t>(cornerPosition(offset, job.step.y) >> kQ15Shift, job.src.height - 1);
    return {row, row, 0};
  }
  int32_t position = 0;
  tvk_vyn_ImageSizeExpander_calcSrcYBeg(&position, offset, job.span.x, job.span.y, job.dst.width, job.dst.height,
                                        job.rotation);
  // calcSrcYBeg answers one row too far, so the whole part is the lower row and the one before it
  // the upper. Position 1.25 blends rows 0 and 1 with a quarter of the lower; 0.75 takes row 0
  // twice. Past the end both rows become the last one.
  const int32_t lower = position >> kQ15Shift, last = lastIndex(job.src.height, job.valid.y);
  return {std::clamp(lower - 1, 0, last), std::min(lower, last), position & kFractionMask};
}

// Calls put(index, taps) for `count` steps along a source row.
template <typename Put>
void walkRow(SourceColumns columns, uint32_t lowerShare, int32_t count, Put put) {
  // Two Q15 shares multiply to at most 2^30, which fits into 32 bits unsigned; shifting by 30 - 22
  // = 8 brings the product down to Q22.
  constexpr int32_t kShift = 2 * kQ15Shift - kWeightShift;
  const uint32_t upperShare = kQ15One - lowerShare;
  for (int32_t index = 0; index < count; ++index, columns.position += columns.advance) {
    // Once left is held at the last column, right is held there too, so the running fraction only
    // blends that sample with itself.
    const int32_t left = std::min<int64_t>(columns.position >> kQ15Shift, columns.last);
    const uint32_t rightShare = columns.position & kFractionMask, leftShare = kQ15One - rightShare;
    put(index,
        Taps{left, std::min(left + columns.neighbour, columns.last), upperShare * leftShare >> kShift,
             upperShare * rightShare >> kShift, lowerShare * leftShare >> kShift, lowerShare * rightShare >> kShift});
  }
}

// The four neighbours of a packed pixel.
template <bool kBilinear>
struct Neighbours {
  // These point at whole pixels, already offset by column. In nearest mode only upperLeft is read.
  const uint8_t *upperLeft, *upperRight, *lowerLeft, *lowerRight;
  Taps taps;

  // Q22.
  template <typename Read>
  uint32_t mix(Read read) const {
    // Shifted up to Q22 so that callers scale nearest and blended values back in the same way.
    if constexpr (!kBilinear) return read(upperLeft) << kWeightShift;
    return taps.blend(read(upperLeft), read(upperRight), read(lowerLeft), read(lowerRight));
  }
  uint32_t mixByte(int32_t offset) const {
    return mix([=](const uint8_t* pixel) { return pixel[offset]; });
  }
};

// Finds the rows once per frame row, then lets walkRow call makePixel for each pixel. The caller's
// byte counts must fit the two images, as nothing here checks them against the formats.
template <bool kBilinear, typename MakePixel>
tvk_Result expandPacked(const Job& job, int32_t srcBytes, int32_t dstBytes, MakePixel makePixel) {
  const SourceColumns columns = columnsOf<kBilinear>(job);
  const tvk_Plane dst = job.dst.planes[0];
  // The turned (1, 0) serves as the direction in which one step along a frame row moves through
  // the destination. Direction (0, 1) gives a stride of one pitch and (1, 0) one of dstBytes, so
  // the inner loop needs no further turning.
  const tvk_Point direction = turnedPixel(1, 0, 1, 1, job.rotation);
  const ptrdiff_t stride = ptrdiff_t{direction.y} * dst.pitch + direction.x * dstBytes;
  for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
    const SourceRows rows = rowsOf<kBilinear>(job, y);
    const uint8_t *upper = job.src.planes[0].row(rows.upper), *lower = job.src.planes[0].row(rows.lower);
    const tvk_Point first = job.target(job.rect.left, y);
    uint8_t* out = dst.row(first.y) + first.x * dstBytes;
    walkRow(columns, rows.fraction, width(job.rect), [=](int32_t index, const Taps& taps) {
      const int32_t left = taps.left * srcBytes, right = taps.right * srcBytes;
      makePixel(out + index * stride,
                Neighbours<kBilinear>{upper + left, upper + right, lower + left, lower + right, taps});
    });
  }
  return TVK_OK;
}

template <bool kBilinear>
tvk_Result expandRgb565(const Job& job) {
  // Each field is cut out before mixing; blending the packed 16 bits would let one colour carry
  // into the next.
  return expandPacked<kBilinear>(job, 2, 2, [](uint8_t* out, const Neighbours<kBilinear>& around) {
    // The field of that many bits at that place, rounded, as the high bits of a byte.
    const auto field = [&](int32_t place, int32_t bits) {
      const uint32_t sum =
          around.mix([=](const uint8_t* pixel) { return (pixel[0] | pixel[1] << 8) >> place & ((1 << bits) - 1); });
      // Adding half a unit rounds to the nearest field value. A 5-bit 31 stays 31 and is passed on
      // as 248.
      return (sum + kWeightOne / 2) >> kWeightShift << (8 - bits);
    };
    storeRgb565(out, field(11, 5), field(5, 6), field(0, 5));
  });
}

template <bool kBilinear>
tvk_Result expandThreeBytes(const Job& job) {
  return expandPacked<kBilinear>(job, 3, 3, [](uint8_t* out, const Neighbours<kBilinear>& around) {
    // Bytes keep their places, so the channel order of the source carries over. The fraction is
    // cut off here, not rounded as in expandRgb565.
    for (int32_t byte = 0; byte < 3; ++byte) out[byte] = around.mixByte(byte) >> kWeightShift;
  });
}

template <bool kBilinear>
tvk_Result expandFourBytes(const Job& job) {
  // Bytes are written to the position they were read from, so the two formats must agree.
  if (job.src.format != job.dst.format) return TVK_BAD_ARGUMENT;
  if (kBilinear && familyOf(job.src.format) != Family::kUint8888) return TVK_BAD_ARGUMENT;
  const int32_t alpha = offsetsOf(job.src.format).alpha;
  return expandPacked<kBilinear>(job, 4, 4, [=](uint8_t* out, const Neighbours<kBilinear>& around) {
    for (int32_t byte = 0; byte < 4; ++byte) out[byte] = around.mixByte(byte) >> kWeightShift;
    // Has to follow the loop, which has just stored a blended alpha; the upper left sample's alpha
    // replaces it unmixed.
    out[alpha] = around.upperLeft[alpha];
  });
}

template <bool kBilinear>
tvk_Result expandDithered(const Job& job) {
  // At the highest level the noise spans one step of a 5-bit channel.
  constexpr int32_t kAmplitudeShift = 9;
  // The noise state comes from the destination image's environment and moves on with each pixel
  // drawn, so the pattern depends on drawing order.
  tvk_vyn_Environment* env = job.dst.env;
  const uint32_t amplitude = env->ditherLevel << kAmplitudeShift;
  return expandPacked<kBilinear>(job, 3, 2, [=](uint8_t* out, const Neighbours<kBilinear>& around) {
    // One draw serves all three channels. Green gets half of it, because a step of its 6 bits is
    // half as large as a step of 5 bits.
    const uint32_t noise = drawNoise(env->noiseState) * amplitude;
    const auto channel = [&](int32_t byte, uint32_t added) {
      // Noise can lift a bright channel above 255, so the sum is clamped before packing.
      return clampToByte((around.mixByte(byte) + added) >> kWeightShift);
    };
    storeRgb565(out, channel(0, noise), channel(1, noise / 2), channel(2, noise));
  });
}

// Rounded, with weights that add up to exactly one.
template <bool kBilinear>
uint8_t sampleOf(const Channel& channel, const SourceRows& rows, Taps taps) {
  if constexpr (!kBilinear) return channel.at(taps.left, rows.upper);
  // The four shares were each cut off in walkRow and may together fall up to 3 short of
  // kWeightOne. Giving the rest to the last weight keeps an even area exactly even.
  taps.lowerRight = kWeightOne - taps.upperLeft - taps.upperRight - taps.lowerLeft;
  const uint32_t sum = taps.blend(channel.at(taps.left, rows.upper), channel.at(taps.right, rows.upper),
                                  channel.at(taps.left, rows.lower), channel.at(taps.right, rows.lower));
  return (sum + kWeightOne / 2) >> kWeightShift;
}

// Draws whole pairs along every axis of the frame whose pixels share their chroma.
template <bool kBilinear>
class YuvExpansion {
 public:
  // Members are initialised in the order of their declaration: shared_ needs traits_ and right_
  // needs shared_, so that order must stay. An odd right edge of 7 becomes 8 where pixels share
  // chroma across, and stays 7 elsewhere. The job is kept by reference.
  explicit YuvExpansion(const Job& job)
      : job_(job),
        from_(channelsOf(job.src)),
        to_(channelsOf(job.dst)),
        traits_(traitsOf(job.dst.format)),
        shared_(turnedExtent(traits_.chromaShiftX, traits_.chromaShiftY, job.rotation)),
        right_(job.rect.right + (job.rect.right & shared_.x)),
        columns_(columnsOf<kBilinear>(job)) {}

  void draw() const {
    const tvk_Rect& rect = job_.rect;
    // Nearest drawing to semiplanar 4:2:0 sets chroma on every second row, counted from the top of
    // the rectangle. In the other cases each row of the rectangle draws chroma, and the later row
    // of a pair overwrites the earlier.
    const bool skipsRows = !kBilinear && traits_.family == Family::kYuv420Semiplanar;
    const int32_t bottom = rect.bottom + (rect.bottom & shared_.y);
    for (int32_t y = rect.top; y < bottom; ++y) {
      // A row that only completes a pair repeats the one before it.
      const int32_t sampled = std::min(y, rect.bottom - 1);
      drawLuma(y, rowsOf<kBilinear>(job_, sampled));
      if (!skipsRows) {
        if (y == sampled) drawChroma(y, rowsOf<kBilinear>(job_, y));
      } else if ((y - rect.top) % 2 == 0) {
        // With top 1 and bottom 5, row 5 only completes a pair yet falls on the count, so its
        // chroma is sampled as for row 3, the row drawn two before.
        drawChroma(y, rowsOf<kBilinear>(job_, y == sampled ? y : y - 2));
      }
    }
  }

 private:
  // Runs to right_, so a column added to complete a pair is sampled onward from the source,
  // whereas an added row repeats the one before.
  void drawLuma(int32_t y, const SourceRows& rows) const {
    walkRow(columns_, rows.fraction, right_ - job_.rect.left, [&](int32_t index, const Taps& taps) {
      const tvk_Point at = job_.target(job_.rect.left + index, y);
      to_.y.at(at.x, at.y) = sampleOf<kBilinear>(from_.y, rows, taps);
    });
  }

  // One step covers two pixels of the frame.
  void drawChroma(int32_t y, SourceRows rows) const {
    // Luma rows 1 and 2 become chroma rows 0 and 1, while 2 and 3 both become 1; the luma fraction
    // is kept. The shift is the destination's but is applied to source rows, so both images must
    // share chroma alike down the image.
    rows.upper >>= traits_.chromaShiftY;
    rows.lower >>= traits_.chromaShiftY;
    const int64_t firstColumn = columns_.position >> kQ15Shift;
    // A step of two frame pixels is 2 * advance in luma columns, hence advance in chroma columns.
    // From luma column 5 the chroma column is 2 and the right neighbour, luma 6, lies in 3; from
    // column 4 both lie in 2, so the neighbour is 0. This is settled once, by the first column of
    // the row.
    const SourceColumns columns = {firstColumn / 2 * kQ15One + (columns_.position & kFractionMask), columns_.advance,
                                   columns_.last / 2, static_cast<int32_t>(firstColumn % 2)};
    // Applies when pixels along a frame row do not share chroma, as after a quarter turn. A single
    // pixel left over at the end then takes the chroma of the step before, which is why u and v
    // live outside the lambda; the first step must sample, having none before it.
    const bool repeatsLast = !kBilinear && traits_.family == Family::kYuv422Semiplanar && !shared_.x;
    uint8_t u = 0, v = 0;
    walkRow(columns, rows.fraction, ceilDiv(right_ - job_.rect.left, 2), [&](int32_t index, const Taps& taps) {
      const int32_t first = job_.rect.left + 2 * index;
      // Where two pixels share a chroma sample one write is enough; otherwise both pixels of the
      // step are written, the second only if it lies before right_.
      const int32_t end = std::min(first + 2 - shared_.x, right_);
      if (!repeatsLast || index == 0 || first + 1 < right_) {
        u = sampleOf<kBilinear>(from_.u, rows, taps);
        v = sampleOf<kBilinear>(from_.v, rows, taps);
      }
      for (int32_t x = first; x < end; ++x) {
        const tvk_Point at = job_.target(x, y);
        to_.u.at(at.x >> traits_.chromaShiftX, at.y >> traits_.chromaShiftY) = u;
        to_.v.at(at.x >> traits_.chromaShiftX, at.y >> traits_.chromaShiftY) = v;
      }
    });
  }

  const Job& job_;
  YuvChannels from_, to_;
  FormatTraits traits_;
  tvk_Point shared_;  // 1 along an axis of the frame where two pixels share their chroma
  int32_t right_;
  SourceColumns columns_;
};

template <bool kBilinear>
tvk_Result expandYuv(const Job& job) {
  YuvExpansion<kBilinear>(job).draw();
  return TVK_OK;
}

// Kernels can be called directly, so the arguments are checked again; columnsOf and cornerPosition
// divide by the steps. An empty rectangle or source counts as success and skips the format checks
// of the kernels.
tvk_Result run(tvk_Result (*expand)(const Job&), const Job& job) {
  if (!isRotation(job.rotation) || job.step.x < 1 || job.step.y < 1) return TVK_BAD_ARGUMENT;
  return isEmpty(job.rect) || isEmpty(boundsOf(job.src)) ? TVK_OK : expand(job);
}

}  // namespace

// Gives every kernel the signature of tvk_vyn_ExpandKernel and drops the mode. Name must match a
// declaration in expander.h, from which the function gets its C linkage.
#define TVK_DEFINE_KERNEL(Name, expand)                                                                 \
  tvk_Result tvk_vyn_ImageSizeExpander_expand##Name(                                                    \
      tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t stepX, int32_t stepY, \
      int32_t validWidth, int32_t validHeight, int32_t spanWidth, int32_t spanHeight, int32_t rotation, \
      int64_t originX, int64_t originY, int32_t) {                                                      \
    return run(expand, {*dst,                                                                           \
                        *src,                                                                           \
                        *rect,                                                                          \
                        {stepX, stepY},                                                                 \
                        {validWidth, validHeight},                                                      \
                        {spanWidth, spanHeight},                                                        \
                        rotation,                                                                       \
                        originX,                                                                        \
                        originY});                                                                      \
  }

// All the YUV names lead to the two versions of expandYuv, because YuvExpansion takes the layout
// from the images and not from the kernel's name.
TVK_DEFINE_KERNEL(Uint888WithDither, expandDithered<false>)
TVK_DEFINE_KERNEL(Uint888_BilinearWithDither, expandDithered<true>)
TVK_DEFINE_KERNEL(Rgb565, expandRgb565<false>)
TVK_DEFINE_KERNEL(Rgb565_Bilinear, expandRgb565<true>)
TVK_DEFINE_KERNEL(Uint888, expandThreeBytes<false>)
TVK_DEFINE_KERNEL(Uint888_Bilinear, expandThreeBytes<true>)
TVK_DEFINE_KERNEL(Uint8888, expandFourBytes<false>)
TVK_DEFINE_KERNEL(Uint8888_Bilinear, expandFourBytes<true>)
TVK_DEFINE_KERNEL(Yuv422Interleaved, expandYuv<false>)
TVK_DEFINE_KERNEL(Yuv422Interleaved_Bilinear, expandYuv<true>)
TVK_DEFINE_KERNEL(Yuv422Planar, expandYuv<false>)
TVK_DEFINE_KERNEL(Yuv422Planar_Bilinear, expandYuv<true>)
TVK_DEFINE_KERNEL(Yuv422Semiplanar, expandYuv<false>)
TVK_DEFINE_KERNEL(Yuv422Semiplanar_Bilinear, expandYuv<true>)
TVK_DEFINE_KERNEL(Yuv420Planar, expandYuv<false>)
TVK_DEFINE_KERNEL(Yuv420Planar_Bilinear, expandYuv<true>)
TVK_DEFINE_KERNEL(Yuv420Semiplanar, expandYuv<false>)
TVK_DEFINE_KERNEL(Yuv420Semiplanar_Bilinear, expandYuv<true>)
