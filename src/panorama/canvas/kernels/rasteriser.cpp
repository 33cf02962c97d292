/*
 * Each pixel of a cell gets a source position, and if need be a weight and colour offsets,
 * interpolated between the cell's four corners. Job holds what one call shares, and rasteriseWith
 * picks a painter that is compiled for the chroma siting and the flags. A row goes from left to
 * right: single pixels, then the stretch a span kernel can take, then single pixels again. In
 * clipped drawing that order matters, because skippedPixel_ along a row and hasChroma from row to
 * row tell which pixel still has to supply shared chroma.
 */
#include "panorama/canvas/kernels/rasteriser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/image/pixels.h"
#include "foundation/memory/scratch.h"
#include "panorama/canvas/canvas.h"
#include "panorama/canvas/kernels/semiplanar_span.h"

namespace tvk {
namespace {

using Cell = tvk_Panorama4ImageCell;
using Request = tvk_Panorama4ImageCellRenderInfo;

// This sizes the table of painters, which is indexed by the flags without a check, so they have to
// stay below it.
constexpr size_t kDrawVariantCount = kDrawNearest + kDrawCorrected;

// Which pixels share a sample of the second and third channel.
enum class Siting { kPixel, kPair, kBlock };

// A quantity that is given at the corners of a cell and interpolated between them. Its steps round down.
class CornerField {
 public:
  template <typename ValueAt>
  CornerField(int32_t cellShift, ValueAt valueAt)
      : left_(edge(valueAt(kCellTopLeft), valueAt(kCellBottomLeft), cellShift)),
        right_(edge(valueAt(kCellTopRight), valueAt(kCellBottomRight), cellShift)),
        cellShift_(cellShift) {}

  Ramp row(int32_t y) const { return edge(left_.at(y), right_.at(y), cellShift_); }

 private:
  // Over a cell of 256 pixels a rise of 1000 gives steps of 3 and a fall of 1 gives steps of -1,
  // so a value can end up below that of its corner.
  static Ramp edge(int64_t from, int64_t to, int32_t cellShift) { return {from, (to - from) >> cellShift}; }

  Ramp left_;
  Ramp right_;
  int32_t cellShift_;
};

// What stays the same throughout one call.
struct Job {
  Job(Cell& target, int32_t shift, const Request& drawn, const PixelLayout& layout, uint32_t flags)
      : cell(target),
        request(drawn),
        cellShift(shift),
        sources(layout.views(request.planes, request.pitches)),
        targets(layout.views(cell.planes, cell.strides)),
        alpha(layout.hasAlpha() ? layout.view(layout.alpha, cell.planes, cell.strides) : ChannelView<uint8_t>{}),
        lastSourceChroma(layout.chromaEnd(request.sourceRect.right, request.pitches) - 1),
        targetChromaEnd(layout.chromaEnd(cell.validRect.right, cell.strides)),
        lumaFloor(keepsLumaFloor(layout.family, flags) ? kDrawnLumaFloor : 0),
        sourceX(shift, [&](CellCorner corner) { return drawn.corners[corner].x; }),
        sourceY(shift, [&](CellCorner corner) { return drawn.corners[corner].y; }),
        weight(shift, [&](CellCorner corner) { return int64_t{drawn.weights[corner]} << (kQ15Shift + shift); }),
        offsets{offsetField(0), offsetField(1), offsetField(2)} {}

  // The first family stands for all three-byte formats, as layoutOf files them under it. The
  // remaining YUV families keep the floor only in corrected drawing, and 32-bit pixels never do.
  static bool keepsLumaFloor(Family family, uint32_t flags) {
    if (family == Family::kYuv444Interleaved || family == Family::kYuv420Semiplanar) return true;
    return family != Family::kUint8888 && (flags & kDrawCorrected);
  }

  CornerField offsetField(int32_t channel) const {
    return {cellShift, [&](CellCorner corner) { return request.colorOffsets[corner][channel]; }};
  }

  // Both are borrowed and have to outlive the job. Members are initialised in the order declared
  // here, and offsetField reads request and cellShift, so these must stay ahead of offsets.
  Cell& cell;
  const Request& request;
  int32_t cellShift;
  ChannelViews<const uint8_t> sources;
  ChannelViews<uint8_t> targets;
  ChannelView<uint8_t> alpha;  // without data if the format has none
  int32_t lastSourceChroma;    // both in pixel columns
  int32_t targetChromaEnd;
  int32_t lumaFloor;
  CornerField sourceX;
  CornerField sourceY;
  // Scaled up by kQ15Shift + cellShift bits, which claimPixel takes off again. Without them a
  // change of 100 across 256 pixels would round down to a step of 0.
  CornerField weight;
  CornerField offsets[kColorChannelCount];
  uint8_t* hasChroma = nullptr;  // clipped 4:2:0: for each valid column, whether this call has written chroma there
  SpanKernel drawSpan = nullptr;
};

// The two source pixels along one direction that a sample lies between.
struct Taps {
  int32_t first;
  int32_t second;
  int32_t fraction;  // Q15

  // A position of 3.25, which is 106496 in Q15, gives pixels 3 and 4 and a fraction of 8192.
  static Taps around(int64_t position) {
    const auto first = static_cast<int32_t>(position >> kQ15Shift);
    return {first, first + 1, static_cast<int32_t>(position & (kQ15One - 1))};
  }
  // For a channel with one sample in two pixels. The fraction stays that of the luma.
  Taps widened(int32_t last) const { return {first, std::min(first + 2, last), fraction}; }
  // Both taps become the same pixel, so sampling needs no special case, and nearest drawing, which
  // reads `first` alone, follows too.
  Taps onlyFirst() const { return {first, first, 0}; }
  Taps onlySecond() const { return {second, second, 0}; }
};

int32_t interpolate(int32_t from, int32_t to, int32_t fraction) {
  // The shift rounds down for falling values as well, and the result stays between the two: from
  // 13 to 10, half way gives 11.
  return from + (((to - from) * fraction) >> kQ15Shift);
}

// Draws one row of a cell, from left to right.
template <Siting kSiting, uint32_t kFlags>
class RowPainter {
 public:
  RowPainter(const Job& job, int32_t y) : job_(job), source_(job.request.sourceRect), y_(y) {
    ramps_.x = job.sourceX.row(y);
    ramps_.y = job.sourceY.row(y);
    if constexpr (kBlended) ramps_.weight = job.weight.row(y);
    if constexpr (kCorrected) {
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
        ramps_.offsets[channel] = job.offsets[channel].row(y);
      }
    }
  }

  // Returns the number of pixels that are newly covered.
  int32_t paint() {
    // The parts have to be drawn in this order, as skippedPixel_ tells each pixel about those to
    // its left.
    int32_t x = job_.cell.validRect.left;
    if constexpr (kSiting == Siting::kBlock && !kNearest) {
      if (const Span span = job_.drawSpan ? findSpan() : Span{}; span.begin < span.end) {
        if (x < span.begin) paintPixels(x, span.begin);
        paintSpan(span);
        x = span.end;
      }
    }
    if (x < job_.cell.validRect.right) paintPixels(x, job_.cell.validRect.right);
    return newlyCovered_;
  }

 private:
  static constexpr bool kClipped = kFlags & kDrawClipped;
  static constexpr bool kBlended = kFlags & kDrawBlended;
  static constexpr bool kCorrected = kFlags & kDrawCorrected;
  static constexpr bool kNearest = kFlags & kDrawNearest;

  struct Pixel {
    int32_t x;
    int32_t weight;
    Taps across;
    Taps down;
  };

  uint8_t* hasChroma(int32_t x) const { return job_.hasChroma + (x - job_.cell.validRect.left); }

  bool sourceIsWithin(int32_t x, int32_t right, int32_t bottom) const {
    const int64_t column = ramps_.x.at(x) >> kQ15Shift;
    const int64_t row = ramps_.y.at(x) >> kQ15Shift;
    return column >= source_.left && column < right && row >= source_.top && row < bottom;
  }

  // The groups of pixels that need none of the rules for the source's edges.
  Span findSpan() const {
    const tvk_Rect& valid = job_.cell.validRect;
    // With groups of 8, valid columns 3 to 30 leave a span from 8 to 24. The mask rounds down only
    // if kSpanGroup is a power of two.
    Span span = {y_, ceilDiv(valid.left, kSpanGroup) * kSpanGroup, valid.right & -kSpanGroup};
    const auto isInterior = [this](int32_t x) {
      // These limits leave room for the widened second tap, two pixels further on, in both
      // directions. Positions change linearly along the row, so once both ends of the span lie
      // inside, everything between them does.
      return sourceIsWithin(x, job_.lastSourceChroma - 1, source_.bottom - 2);
    };
    while (span.begin < span.end && !isInterior(span.begin)) span.begin += kSpanGroup;
    while (span.begin < span.end && !isInterior(span.end - 1)) span.end -= kSpanGroup;

    if (kClipped && (y_ & 1)) {
      // An odd row still owes their chroma to columns that have none.
      const auto owesChroma = [this](int32_t group) {
        return std::memcmp(hasChroma(group), "\1\1\1\1\1\1\1\1", kSpanGroup) != 0;
      };
      while (span.begin < span.end && owesChroma(span.begin)) span.begin += kSpanGroup;
      // A group further on that owes chroma ends the span there, and the rest of the row is drawn
      // pixel by pixel.
      for (int32_t group = span.begin; group < span.end; group += kSpanGroup) {
        if (owesChroma(group)) span.end = group;
      }
    }
    return span;
  }

  void paintSpan(const Span& span) {
    newlyCovered_ += job_.drawSpan(job_.cell, job_.cellShift, job_.request, ramps_, span);
    if (kClipped && !(y_ & 1)) {
      // The even row has written the chroma for both rows of its blocks, so the odd row below owes
      // nothing here and can use the kernel too.
      std::fill(hasChroma(span.begin), hasChroma(span.end), 1);
      skippedPixel_ = false;
    }
  }

  [[gnu::noinline]] void paintPixels(int32_t begin, int32_t end) {
    for (int32_t x = begin; x < end; ++x) {
      // Both luma taps need a source pixel, so the last column and row are no place to start from.
      // Unclipped drawing skips this test and relies on a request that covers the whole valid
      // rectangle.
      if (kClipped && !sourceIsWithin(x, source_.right - 1, source_.bottom - 1)) {
        skippedPixel_ = true;
        continue;
      }
      const Pixel pixel = claimPixel(x);
      put(0, pixel, job_.lumaFloor);
      if constexpr (kSiting == Siting::kPixel) {
        putChroma(pixel);
        if (job_.alpha.data) job_.alpha.at(x, y_) = pixel::kOpaque;
      } else if (x < job_.targetChromaEnd) {
        kSiting == Siting::kPair ? putPairChroma(pixel) : putBlockChroma(pixel);
      }
    }
  }

  // The first time a clipped pixel is drawn it replaces what is there at full weight, since
  // nothing valid lies beneath to mix with. Later drawings get the interpolated weight if blending
  // is on.
  Pixel claimPixel(int32_t x) {
    // Steps round down, so positions along the source's left or top edge may drift just beyond it.
    Pixel pixel = {x, kOpaqueWeight, Taps::around(std::max(ramps_.x.at(x), int64_t{source_.left} * kQ15One)),
                   Taps::around(std::max(ramps_.y.at(x), int64_t{source_.top} * kQ15One))};
    if constexpr (kClipped) {
      // Tested first: the mask of a full cell is shared between threads and must not be stored into.
      if (uint8_t& covered = job_.cell.coverage[(y_ << job_.cellShift) + x]; !covered) {
        covered = 1;
        ++newlyCovered_;
        return pixel;
      }
    }
    if constexpr (kBlended) {
      const int64_t weight = ramps_.weight.at(x) >> (kQ15Shift + job_.cellShift);
      pixel.weight = static_cast<int32_t>(std::clamp<int64_t>(weight, 0, kOpaqueWeight));
    }
    return pixel;
  }

  // The even pixel writes the pair. The odd one stands in if the even one had no source, with the chroma to its right.
  void putPairChroma(Pixel pixel) {
    // The flag is cleared at each pixel, so it speaks only for the one directly to the left: if
    // pixel 4 has no source, 5 writes their pair, and 6 writes its own in any case.
    const bool standsIn = std::exchange(skippedPixel_, false);
    pixel.across = pixel.across.widened(job_.lastSourceChroma);
    if (pixel.x & 1) {
      if (!standsIn) return;
      pixel.across = pixel.across.onlySecond();
    }
    putChroma(pixel);
  }

  // The top left pixel writes the block, and near the source's edges the others may stand in for it.
  void putBlockChroma(Pixel pixel) {
    const bool oddColumn = pixel.x & 1;
    const bool oddRow = y_ & 1;
    if (oddColumn && !skippedPixel_) return;
    // A valid rectangle that starts on an odd row has no chroma there.
    if (oddRow && (!kClipped || *hasChroma(pixel.x) || y_ == job_.cell.validRect.top)) return;

    pixel.across = pixel.across.widened(job_.lastSourceChroma);
    pixel.down = pixel.down.widened(source_.bottom - 1);
    if constexpr (kClipped) {
      // From here on `first + 2` lies beyond the source, so there is no second sample to mix in.
      const bool nearRight = pixel.across.first >= source_.right - 2;
      const bool nearBottom = pixel.down.first >= source_.bottom - 2;
      if (oddColumn || oddRow ? nearRight || nearBottom : nearRight && nearBottom) return;
      if (nearRight) pixel.across = pixel.across.onlyFirst();
      if (nearBottom) pixel.down = pixel.down.onlyFirst();
      if (oddColumn) pixel.across = pixel.across.onlySecond();
      if (oddRow) pixel.down = pixel.down.onlySecond();

      *hasChroma(pixel.x) = 1;
      // The right pixel is marked too, or it could write the block again a row below. Marks last
      // for the whole call, so a column that once got chroma is not filled in again on later odd
      // rows.
      if (!oddColumn && !oddRow && pixel.x + 1 < job_.cell.validRect.right) *hasChroma(pixel.x + 1) = 1;
      skippedPixel_ = false;
    }
    putChroma(pixel);
  }

  void putChroma(const Pixel& pixel) const {
    for (int32_t channel = 1; channel < kColorChannelCount; ++channel) put(channel, pixel, 0);
  }

  [[gnu::always_inline]] void put(int32_t channel, const Pixel& pixel, int32_t floor) const {
    int32_t value = sample(job_.sources[channel], pixel);
    if constexpr (kCorrected) {
      // An offset can push the value out of the byte range, so it is brought back before it is
      // mixed.
      value = clampToByte(value + static_cast<int32_t>(ramps_.offsets[channel].at(pixel.x) >> kQ15Shift));
    }
    uint8_t& target = job_.targets[channel].at(pixel.x, y_);
    if constexpr (kBlended) value = target + (((value - target) * pixel.weight) >> kWeightShift);
    // The floor comes last, so that blending with a darker target cannot pull drawn luma below it.
    target = static_cast<uint8_t>(std::max(value, floor));
  }

  [[gnu::always_inline]] static int32_t sample(const ChannelView<const uint8_t>& source, const Pixel& pixel) {
    if constexpr (kNearest) return source.at(pixel.across.first, pixel.down.first);
    const ptrdiff_t left = source.layout.byteOf(pixel.across.first);
    const ptrdiff_t right = source.layout.byteOf(pixel.across.second);
    const uint8_t* upper = source.row(pixel.down.first);
    const uint8_t* lower = source.row(pixel.down.second);
    return interpolate(interpolate(upper[left], upper[right], pixel.across.fraction),
                       interpolate(lower[left], lower[right], pixel.across.fraction), pixel.down.fraction);
  }

  const Job& job_;
  const tvk_Rect source_;
  const int32_t y_;
  RowRamps ramps_;
  int32_t newlyCovered_ = 0;
  bool skippedPixel_ = false;  // one to the left had no source, and nothing has made up for its chroma
};

template <Siting kSiting, uint32_t kFlags>
void paintCell(const Job& job) {
  int32_t newlyCovered = 0;
  for (int32_t y = job.cell.validRect.top; y < job.cell.validRect.bottom; ++y) {
    // Each row gets a new painter, so skippedPixel_ starts out false, while the marks behind
    // job.hasChroma carry over.
    newlyCovered += RowPainter<kSiting, kFlags>(job, y).paint();
  }
  job.cell.coveredCount += newlyCovered;
}

// Entry n is paintCell with flags n as a template argument, so the tests on the flags are settled
// at compile time and not for each pixel.
template <Siting kSiting>
constexpr auto kPainters = []<uint32_t... kFlags>(std::integer_sequence<uint32_t, kFlags...>) {
  return std::array{paintCell<kSiting, kFlags>...};
}
(std::make_integer_sequence<uint32_t, kDrawVariantCount>());

tvk_Result rasteriseWith(SpanKernel drawSpan, Cell& cell, const tvk_Panorama4Image& canvas, const Request& request,
                         Family family, uint32_t flags) {
  if (isEmpty(cell.validRect)) return TVK_OK;
  const PixelLayout layout = layoutOf(family, canvas.format);
  Job job(cell, canvas.cellShift, request, layout, flags);
  job.drawSpan = drawSpan;

  // The optional keeps the marks alive until the painter returns, as the job holds just a pointer.
  // Other layouts and unclipped calls leave that pointer null and do not follow it.
  std::optional<Scratch<uint8_t>> hasChroma;
  if (layout.sharesChromaInColumns() && (flags & kDrawClipped)) {
    job.hasChroma = hasChroma.emplace(canvas.env, width(cell.validRect), 0).data();
    if (!job.hasChroma) return TVK_OUT_OF_MEMORY;
  }
  // 4:2:0 shares chroma along rows as well, so sharing between rows has to be asked about first.
  const auto& painters = layout.sharesChromaInColumns() ? kPainters<Siting::kBlock>
                         : layout.sharesChromaInRows()  ? kPainters<Siting::kPair>
                                                        : kPainters<Siting::kPixel>;
  painters[flags](job);
  return TVK_OK;
}

}  // namespace

tvk_Result rasterise(Cell& cell, const tvk_Panorama4Image& canvas, const Request& request, Family family,
                     uint32_t flags) {
  // Without a kernel, findSpan is not called and each pixel goes through paintPixels.
  const SpanKernel drawSpan =
      family == Family::kYuv420Semiplanar ? semiplanarSpanKernel(request, canvas.cellShift, flags) : nullptr;
  return rasteriseWith(drawSpan, cell, canvas, request, family, flags);
}

// This takes the pixel path for every family, 4:2:0 semiplanar included.
tvk_Result rasterisePortable(Cell& cell, const tvk_Panorama4Image& canvas, const Request& request, Family family,
                             uint32_t flags) {
  return rasteriseWith(nullptr, cell, canvas, request, family, flags);
}

}  // namespace tvk
