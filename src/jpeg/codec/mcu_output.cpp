/*
 * Turns the decoded samples of one MCU into pixels of an RGB or YUV image, spreading coarser
 * chroma over the pixels it serves. The functions that the macros define pack their arguments into
 * an Mcu; forEachSquare cuts it into clipped squares, and writeSquare hands each pixel with its
 * three samples to a writer for the format. Some whole MCUs bypass this and are copied row by row.
 * The environment is shared state: its curve has to be built for the kind of format before RGB or
 * curved luma is written, and dithering advances its noise.
 */
#include "jpeg/codec/mcu_output.h"

#include <math.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/math/numeric.h"
#include "jpeg/codec/block.h"
#include "jpeg/support/rgb565.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

constexpr int32_t kNeutral = 128;
constexpr uint8_t kOpaque = 255;

struct ComponentSamples {
  const uint8_t* blocks;
  int32_t blocksAcross;
  int32_t blocksDown;
};

// The rectangle may reach beyond the image and is clipped later. The clamp pointer stands at the
// entry for zero, so negative indexes are expected. Each step of scaleIndex halves the side of the
// square that a block yields.
struct Mcu {
  ComponentSamples luma, cb, cr;
  tvk_Rect rect;
  int32_t scaleIndex;
  const uint8_t* clamp;
  bool fast;
};

// The block of one component that lies under a square of pixels.
struct SampleGrid {
  const uint8_t* block;
  tvk_Point origin;  // the pixel where the block begins
  tvk_Point shift;   // a sample serves 2^shift pixels

  int32_t at(int32_t x, int32_t y) const {
    // The pixel must not lie left of or above the origin. With the origin at 16 and a shift of 1,
    // pixels 20 and 21 both read sample column 2. The stride stays kBlockSide at reduced scales
    // too.
    return block[((y - origin.y) >> shift.y) * kBlockSide + ((x - origin.x) >> shift.x)];
  }
};

// The pixels of one block of the most finely sampled component.
struct Square {
  tvk_Rect visible;
  SampleGrid luma, cb, cr;
};

template <typename Visit>
void forEachSquare(const Mcu& mcu, const tvk_vyn_Image& image, Visit visit) {
  const int32_t side = kBlockSide >> mcu.scaleIndex;
  const int32_t across = std::max({mcu.luma.blocksAcross, mcu.cb.blocksAcross, mcu.cr.blocksAcross});
  const int32_t down = std::max({mcu.luma.blocksDown, mcu.cb.blocksDown, mcu.cr.blocksDown});
  // Clipping goes by the allocated size, not the visible one, so that a right edge rounded up to
  // even keeps its extra column.
  const tvk_Rect limit = intersection(mcu.rect, allocatedBoundsOf(image));
  // The difference in bit widths is the logarithm of the sampling ratio: 2 blocks against 1 give 2
  // - 1 = 1, and 4 against 1 give 3 - 1 = 2. A component with zero blocks counts as one, or its
  // shift would come out too large.
  const auto shiftOf = [](uint32_t finest, uint32_t own) {
    return static_cast<int32_t>(std::bit_width(finest) - std::bit_width(std::max(own, 1u)));
  };

  for (int32_t row = 0; row < down; ++row) {
    for (int32_t column = 0; column < across; ++column) {
      const auto gridOf = [&](const ComponentSamples& samples) {
        const tvk_Point shift = {shiftOf(across, samples.blocksAcross), shiftOf(down, samples.blocksDown)};
        const tvk_Point block = {column >> shift.x, row >> shift.y};
        // In a 4:2:0 MCU the squares in columns 0 and 1 get the same chroma block and the same
        // origin. At full size the second one's pixels lie 8 to 15 from that origin and so read
        // sample columns 4 to 7.
        return SampleGrid{samples.blocks + (block.y * samples.blocksAcross + block.x) * kBlockSize,
                          {mcu.rect.left + (block.x << shift.x) * side, mcu.rect.top + (block.y << shift.y) * side},
                          shift};
      };
      const int32_t left = mcu.rect.left + column * side, top = mcu.rect.top + row * side;
      const tvk_Rect visible = intersection({left, top, left + side, top + side}, limit);
      if (!isEmpty(visible)) visit(Square{visible, gridOf(mcu.luma), gridOf(mcu.cb), gridOf(mcu.cr)});
    }
  }
}

// Calls write(x, y, luma, cb, cr) for each pixel, in groups of kGroup x kGroup. The copies of the arguments tell the
// compiler that no pixel that is written can change them.
template <int32_t kGroup = 1, typename Write>
void writeSquare(const Square square, const Write write) {
  // A group is written whole even where the square ends inside it, so for groups of 2 both sides
  // of the square must be even. Pixels go left to right and rows downwards, which writers that
  // treat odd pixels differently depend on.
  for (int32_t top = square.visible.top; top < square.visible.bottom; top += kGroup) {
    for (int32_t left = square.visible.left; left < square.visible.right; left += kGroup) {
      for (int32_t index = 0; index < kGroup * kGroup; ++index) {
        const int32_t x = left + index % kGroup, y = top + index / kGroup;
        write(x, y, square.luma.at(x, y), square.cb.at(x, y), square.cr.at(x, y));
      }
    }
  }
}

// Q15, neither rounded nor limited.
struct RgbSums {
  int32_t red, green, blue;
};

RgbSums toRgb(int32_t curvedLuma, int32_t cb, int32_t cr) {
  // ITU-T T.871 in Q15: 1.402, 0.714, 0.344 and 1.772.
  constexpr int32_t kRedPerCr = 45941, kGreenPerCr = 23396, kGreenPerCb = 11272, kBluePerCb = 58065;
  cb -= kNeutral;
  cr -= kNeutral;
  // The luma comes from the curve and is already in Q15. Luma 100 with Cr 228 gives red 3276800 +
  // 45941 * 100 = 7870900, which is 240 after the shift. Blue can run from -227 to 480, so callers
  // have to clamp.
  return {curvedLuma + kRedPerCr * cr, curvedLuma - kGreenPerCr * cr - kGreenPerCb * cb, curvedLuma + kBluePerCb * cb};
}

// For RGB565, RGB888 and the four-byte orders, told apart by their size.
template <int32_t kBytes>
struct RgbPixels {
  explicit RgbPixels(const tvk_vyn_Image& image) : plane(image.planes[0]), at(offsetsOf(image.format)) {}

  void store(int32_t x, int32_t y, uint8_t red, uint8_t green, uint8_t blue) const {
    uint8_t* pixel = plane.row(y) + x * kBytes;
    if constexpr (kBytes == 2) return storeRgb565(pixel, red, green, blue);
    pixel[at.red] = red;
    pixel[at.green] = green;
    pixel[at.blue] = blue;
    if constexpr (kBytes == 4) pixel[at.alpha] = kOpaque;
  }

  tvk_Plane plane;
  ChannelOffsets at;
};

// The rectangle is not clipped here; the caller has to keep it inside the image's memory.
template <int32_t kBytes>
tvk_Result clearRgb(const tvk_vyn_Image& image, const tvk_Rect rect) {
  const RgbPixels<kBytes> pixels(image);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) pixels.store(x, y, 0, 0, 0);
  }
  return TVK_OK;
}

template <int32_t kBytes>
void writeRgb(tvk_vyn_Image& image, const Mcu& mcu) {
  const auto write = [pixels = RgbPixels<kBytes>(image), curve = image.env->curve, clamp = mcu.clamp](
                         int32_t x, int32_t y, int32_t luma, int32_t cb, int32_t cr) {
    const RgbSums sums = toRgb(curve[luma], cb, cr);
    pixels.store(x, y, clamp[sums.red >> kQ15Shift], clamp[sums.green >> kQ15Shift], clamp[sums.blue >> kQ15Shift]);
  };
  forEachSquare(mcu, image, [&](const Square& square) { writeSquare(square, write); });
}

void writeDitheredRgb565(tvk_vyn_Image& image, const Mcu& mcu) {
  tvk_vyn_Environment& env = *image.env;
  // At the highest level the noise spans one step of a 5-bit channel, and half as much is one of green.
  const int32_t amplitude = 4 * env.ditherLevel;
  const auto write = [&env, amplitude, pixels = RgbPixels<2>(image)](int32_t x, int32_t y, int32_t luma, int32_t cb,
                                                                     int32_t cr) {
    const RgbSums sums = toRgb(env.curve[luma], cb, cr);
    // One draw serves all three channels of a pixel and moves the environment's noise state on,
    // which is why the environment is held by reference and not copied.
    const int32_t noise = drawNoise(env.noiseState) * amplitude;
    pixels.store(x, y, clampToByte((sums.red + noise) >> kQ15Shift), clampToByte((sums.green + noise / 2) >> kQ15Shift),
                 clampToByte((sums.blue + noise) >> kQ15Shift));
  };
  // The order of the pixels shows in the noise that each one gets.
  forEachSquare(mcu, image, [&](const Square& square) {
    // Groups of 2 would write past a square with an odd side, so such squares go pixel by pixel.
    const bool evenSides = width(square.visible) % 2 == 0 && height(square.visible) % 2 == 0;
    mcu.fast&& mcu.luma.blocksAcross == 2 && evenSides ? writeSquare<2>(square, write) : writeSquare(square, write);
  });
}

// The even pixel of a pair sets the pair's chroma. This is what the odd one then does to it.
enum class OddPixel { kNothing, kSetsU, kSetsV, kAverages };

// A writer is called once for each pixel and keeps no state between calls: an odd pixel works on
// the chroma that the even one has just stored. Pairs therefore have to arrive in order.
struct YuvWriter {
  YuvChannels channels;
  FormatTraits traits;
  const int32_t* curve = nullptr;  // null: the luma stays as it is
  OddPixel oddPixel = OddPixel::kNothing;
  bool oddRowsSetChroma = false;

  explicit YuvWriter(const tvk_vyn_Image& image) : channels(channelsOf(image)), traits(traitsOf(image.format)) {}

  void operator()(int32_t x, int32_t y, int32_t luma, int32_t cb, int32_t cr) const {
    channels.y.at(x, y) = curve ? curve[luma] : luma;
    // Where chroma is halved vertically, odd rows normally write luma alone. A shift of zero makes
    // this test and the one on x fail to match, so every pixel then sets its own chroma.
    if ((y & traits.chromaShiftY) && !oddRowsSetChroma) return;
    uint8_t& u = channels.u.at(x >> traits.chromaShiftX, y >> traits.chromaShiftY);
    uint8_t& v = channels.v.at(x >> traits.chromaShiftX, y >> traits.chromaShiftY);
    if (!(x & traits.chromaShiftX)) {
      u = cb, v = cr;
      return;
    }
    switch (oddPixel) {
      case OddPixel::kNothing: break;
      case OddPixel::kSetsU: u = cb; break;
      case OddPixel::kSetsV: v = cr; break;
      case OddPixel::kAverages: u = (u + cb) / 2, v = (v + cr) / 2; break;
    }
  }
};

bool curvesLuma(const tvk_vyn_Image& image) {
  const FormatTraits traits = traitsOf(image.format);
  return image.env->curveStrength != 0 && (traits.isSemiplanar() || traits.family == Family::kYuv444Interleaved);
}

YuvWriter yuvWriterFor(const tvk_vyn_Image& image, const Mcu& mcu) {
  YuvWriter writer(image);
  if (curvesLuma(image)) writer.curve = image.env->curve;
  // With one luma block across, the two pixels of a pair can have different chroma, so the fast
  // path averages them; with more, the even pixel's value stands. In the other branch the pair
  // takes V from its odd pixel, or U where V comes first, and outside the fast path odd rows
  // overwrite the chroma of even ones.
  if (mcu.fast && mcu.scaleIndex != kEighthScale) {
    writer.oddPixel = mcu.luma.blocksAcross == 1 ? OddPixel::kAverages : OddPixel::kNothing;
  } else if (mcu.fast || writer.traits.isSemiplanar()) {
    writer.oddPixel = isVFirst(image.format) ? OddPixel::kSetsU : OddPixel::kSetsV;
    writer.oddRowsSetChroma = !mcu.fast;
  }
  return writer;
}

// A whole MCU of a 4:2:0 or 4:2:2 frame at full size, and an image with separate planes: rows can simply be copied.
bool isPlainCopy(const tvk_vyn_Image& image, const Mcu& mcu) {
  const tvk_Rect& rect = mcu.rect;
  // The chroma is copied to half the left position, so the corner must be even, and rows are
  // copied in full, so an MCU cut by any edge has to go pixel by pixel.
  return mcu.fast && mcu.scaleIndex == 0 && mcu.luma.blocksAcross == 2 && !traitsOf(image.format).isPacked() &&
         !curvesLuma(image) && contains(allocatedBoundsOf(image), rect) && (rect.left | rect.top) % 2 == 0 &&
         width(rect) == 2 * kBlockSide && height(rect) == mcu.luma.blocksDown * kBlockSide;
}

void interleaveRow(uint8_t* __restrict pairs, const uint8_t* __restrict first, const uint8_t* __restrict second) {
  for (int32_t index = 0; index < kBlockSide; ++index) {
    pairs[2 * index] = first[index];
    pairs[2 * index + 1] = second[index];
  }
}

void copyWholeMcu(const tvk_vyn_Image& image, const Mcu& mcu) {
  const auto [luma, firstChroma, secondChroma] = std::to_array(image.planes);
  const FormatTraits traits = traitsOf(image.format);
  const int32_t left = mcu.rect.left, top = mcu.rect.top, blocksDown = mcu.luma.blocksDown;

  uint8_t* to = luma.row(top) + left;
  for (int32_t blockRow = 0; blockRow < blocksDown; ++blockRow) {
    // Block rows are two blocks apart, and the right-hand block follows the left one by kBlockSize
    // samples.
    const uint8_t* from = mcu.luma.blocks + blockRow * 2 * kBlockSize;
    for (int32_t row = 0; row < kBlockSide; ++row, from += kBlockSide) {
      memcpy(to + ptrdiff_t{row} * luma.pitch, from, kBlockSide);
      memcpy(to + ptrdiff_t{row} * luma.pitch + kBlockSide, from + kBlockSize, kBlockSide);
    }
    to += ptrdiff_t{kBlockSide} * luma.pitch;
  }

  const uint8_t *first = mcu.cb.blocks, *second = mcu.cr.blocks;
  if (isVFirst(image.format)) std::swap(first, second);
  for (int32_t row = 0; row < blocksDown * kBlockSide; row += 1 << traits.chromaShiftY) {
    // The frame and the image may halve chroma differently. For a 4:2:0 frame rows 6 and 7 both
    // come from sample row 3, so a 4:2:2 image gets each one twice; a 4:2:2 frame going to a 4:2:0
    // image gives its even rows only.
    const int32_t from = (row >> (blocksDown - 1)) * kBlockSide, y = (top + row) >> traits.chromaShiftY;
    if (traits.isSemiplanar()) {
      interleaveRow(firstChroma.row(y) + left, first + from, second + from);
    } else {
      memcpy(firstChroma.row(y) + left / 2, first + from, kBlockSide);
      memcpy(secondChroma.row(y) + left / 2, second + from, kBlockSide);
    }
  }
}

void writeYuv(tvk_vyn_Image& image, const Mcu& mcu) {
  if (isPlainCopy(image, mcu)) return copyWholeMcu(image, mcu);

  const YuvWriter writer = yuvWriterFor(image, mcu);
  // When a square ends on an odd number of rows, its last luma row is repeated in the spare row
  // below. If rows 32 to 34 are visible, row 34 is copied to row 35, provided that it is
  // allocated.
  const bool fillsSpareRow = mcu.fast && mcu.scaleIndex != kEighthScale && image.allocatedHeight > image.height;
  forEachSquare(mcu, image, [&](const Square& square) {
    writeSquare(square, writer);
    const tvk_Rect& written = square.visible;
    if (fillsSpareRow && height(written) % 2 != 0 && written.bottom < image.allocatedHeight) {
      const Channel& luma = writer.channels.y;
      for (int32_t x = written.left; x < written.right; ++x)
        luma.at(x, written.bottom) = luma.at(x, written.bottom - 1);
    }
  });
}

tvk_Result clearYuv(const tvk_vyn_Image& image, const tvk_Rect rect) {
  const YuvWriter write(image);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    // Zero luma with neutral chroma is black, and no curve is applied. A pair whose even pixel
    // lies outside the rectangle keeps the chroma it had.
    for (int32_t x = rect.left; x < rect.right; ++x) write(x, y, 0, kNeutral, kNeutral);
  }
  return TVK_OK;
}

}  // namespace

#define TVK_DEFINE_OUTPUT(name, write, isFast)                                                                  \
  tvk_Result name(tvk_vyn_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,              \
                  const tvk_Rect* rect, int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, \
                  int32_t scaleIndex, const uint8_t* clamp) {                                                   \
    write(*image, {{luma, h0, v0}, {cb, h1, v1}, {cr, h2, v2}, *rect, scaleIndex, clamp, isFast});              \
    return TVK_OK;                                                                                              \
  }

// Each use defines three functions and the constant that groups them; the two output functions
// differ just in the fast flag.
#define TVK_DEFINE_FAMILY(Name, clear, write)                                                          \
  tvk_Result tvk_vyn_JpegDecImageFunc##Name##_clearImage(tvk_vyn_Image* image, const tvk_Rect* rect) { \
    return clear(*image, *rect);                                                                       \
  }                                                                                                    \
  TVK_DEFINE_OUTPUT(tvk_vyn_JpegDecImageFunc##Name##_toImageAll, write, false)                         \
  TVK_DEFINE_OUTPUT(tvk_vyn_JpegDecImageFunc##Name##_toImageFast, write, true)                         \
  constexpr OutputFamily k##Name##Output = {tvk_vyn_JpegDecImageFunc##Name##_clearImage,               \
                                            tvk_vyn_JpegDecImageFunc##Name##_toImageAll,               \
                                            tvk_vyn_JpegDecImageFunc##Name##_toImageFast}

TVK_DEFINE_FAMILY(Rgb565, clearRgb<2>, writeRgb<2>);
TVK_DEFINE_FAMILY(Rgb565WithDither, clearRgb<2>, writeDitheredRgb565);
TVK_DEFINE_FAMILY(Rgb888, clearRgb<3>, writeRgb<3>);
TVK_DEFINE_FAMILY(Uint8888, clearRgb<4>, writeRgb<4>);
// The YUV families share one implementation, which reads the layout from the image's format at run
// time.
TVK_DEFINE_FAMILY(Yuv422Interleaved, clearYuv, writeYuv);
TVK_DEFINE_FAMILY(Yuv422Planar, clearYuv, writeYuv);
TVK_DEFINE_FAMILY(Yuv422Semiplanar, clearYuv, writeYuv);
TVK_DEFINE_FAMILY(Yuv420Planar, clearYuv, writeYuv);
TVK_DEFINE_FAMILY(Yuv420Semiplanar, clearYuv, writeYuv);
TVK_DEFINE_FAMILY(Yuv444Yuv, clearYuv, writeYuv);

OutputFamily tvk::jpeg::outputFamilyOf(int32_t format, bool dithered) {
  switch (familyOf(format)) {
    case Family::kRgb565: return dithered ? kRgb565WithDitherOutput : kRgb565Output;
    case Family::kRgb888: return kRgb888Output;
    case Family::kUint8888: return kUint8888Output;
    case Family::kYuv422Interleaved: return kYuv422InterleavedOutput;
    case Family::kYuv422Planar: return kYuv422PlanarOutput;
    case Family::kYuv422Semiplanar: return kYuv422SemiplanarOutput;
    case Family::kYuv420Planar: return kYuv420PlanarOutput;
    case Family::kYuv420Semiplanar: return kYuv420SemiplanarOutput;
    // A format without output gets an empty family, and the MCU driver tests its functions before
    // calling them.
    default: return format == kYuv444Yuv ? kYuv444YuvOutput : OutputFamily{};
  }
}

// A power law on the upper half of the range, and its mirror image through mid-grey on the lower.
void tvk::jpeg::buildOutputCurve(tvk_vyn_Environment& env, int32_t format) {
  constexpr int32_t kWhite = 255, kHalfRange = kWhite - kNeutral;
  constexpr double kExponentPerLevel = 1.0 / 512;
  // Strength 0 gives exponent 1, a straight line; 255 gives about 0.5, which pushes levels away
  // from mid-grey.
  const double exponent = 1 - kExponentPerLevel * clampToByte(env.curveStrength);
  // YUV output stores the curve's values as bytes, whereas toRgb adds chroma to them in Q15.
  const int32_t unit = traitsOf(format).isYuv() ? 1 : kQ15One;
  for (int32_t step = 0; step <= kHalfRange; ++step) {
    const double level = pow(static_cast<double>(step) / kHalfRange, exponent) * kHalfRange + kNeutral;
    env.curve[kNeutral + step] = roundToInt32(level * unit);
    // The two halves meet without a gap: step 0 fills entries 128 and 127, step 127 fills 255 and
    // 0. At strength 128 the exponent is 0.75, so for YUV step 32 sets entry 160 to 173 and entry
    // 95 to 255 - 173 = 82.
    env.curve[kHalfRange - step] = kWhite * unit - env.curve[kNeutral + step];
  }
}
