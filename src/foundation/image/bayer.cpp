/*
 * Turns 24-bit colour into Bayer mosaics and back. One way, mosaic keeps a single channel of each
 * pixel, chosen by the site's place in the 2 x 2 cell. The other way, demosaic gathers a site with
 * its eight neighbours, interpolates the two missing colours and passes the three samples to a
 * develop step. For 8-bit sources that step only narrows to bytes; for the unpacked deeper ones it
 * looks each sample up in a level table and applies the colour matrix.
 */
#include "foundation/image/bayer.h"

#include <array>

#include "foundation/image/pixels.h"
#include "foundation/memory/scratch.h"

using namespace tvk;
using namespace tvk::pixel;

namespace {

constexpr int32_t kChannels = 3;
constexpr int32_t kByteBits = 8;
// Between the tables and the colour matrix, the full range of a sample has this many bits.
constexpr int32_t kLevelBits = 10;
// Far beyond white, and low enough for the matrix product to fit 64 bits.
constexpr int64_t kMaxLevel = 1 << 30;

using Samples = std::array<int32_t, kChannels>;  // red, green, blue

tvk_Result mosaic(tvk_Image& dst, Family family, const tvk_Image& src, Rgb888 reader, int32_t scale = 1) {
  if (familyOf(dst.format) != family) return TVK_BAD_ARGUMENT;
  // A trailing odd row or column is dropped so that every cell is whole: 5 x 7 becomes 4 x 6.
  if (const tvk_Result result = tvk_Image_init(&dst, src.width & ~1, src.height & ~1, nullptr, dst.format))
    return result;

  const BayerCell cell = bayerCellOf(dst.format);
  for (int32_t y = 0; y < dst.height; ++y) {
    uint8_t* out = dst.planes[0].row(y);
    for (int32_t x = 0; x < dst.width; ++x) {
      const Rgb colour = reader.read(src.planes[0].row(y), x);
      const uint8_t value = cell.isGreen(x, y) ? colour.green : cell.isRedRow(y) ? colour.red : colour.blue;
      if (family == Family::kBayer8) {
        out[x] = value;
      } else {
        writeWord(out, x, value * scale);
      }
    }
  }
  return TVK_OK;
}

// A site and the sums of its neighbours.
struct Neighbourhood {
  int32_t centre;
  int32_t leftAndRight;
  int32_t aboveAndBelow;
  int32_t diagonals;
};

// Mirroring at the edges keeps each neighbour's colour.
int32_t before(int32_t position) { return position > 0 ? position - 1 : 1; }
// In a side of 5, position 4 has 3 as its neighbour both ways. In a side of 1 the mirrored
// position would lie outside the image, hence hasWholeCell.
int32_t after(int32_t position, int32_t side) { return position + 1 < side ? position + 1 : side - 2; }

template <typename Read>
Neighbourhood neighbourhoodOf(const tvk_Image& image, int32_t x, int32_t y, Read read) {
  const uint8_t* above = image.planes[0].row(before(y));
  const uint8_t* row = image.planes[0].row(y);
  const uint8_t* below = image.planes[0].row(after(y, image.height));
  const auto beside = [&](const uint8_t* line) { return read(line, before(x)) + read(line, after(x, image.width)); };
  return {read(row, x), beside(row), read(above, x) + read(below, x), beside(above) + beside(below)};
}

enum class GreenSites { kAsRead, kSmoothed };

// Sums are divided with rounding: four neighbours adding up to 401 give (401 + 2) >> 2 = 100. On a
// green site of a red row, red lies left and right, blue above and below. Smoothing gives the site
// half the weight and its four green diagonals the other half, so 100 among diagonals of 110
// becomes (400 + 440 + 4) >> 3 = 105.
Samples interpolate(const Neighbourhood& site, bool isGreen, bool isRedRow, GreenSites greenSites) {
  // As for a row of red and green; in the other rows red and blue swap.
  Samples samples = {site.centre, (site.leftAndRight + site.aboveAndBelow + 2) >> 2, (site.diagonals + 2) >> 2};
  if (isGreen) {
    const int32_t green =
        greenSites == GreenSites::kSmoothed ? (4 * site.centre + site.diagonals + 4) >> 3 : site.centre;
    samples = {(site.leftAndRight + 1) >> 1, green, (site.aboveAndBelow + 1) >> 1};
  }
  if (!isRedRow) std::swap(samples.front(), samples.back());
  return samples;
}

// `develop` turns a pixel's interpolated samples into its colour.
template <typename Read, typename Develop>
void demosaic(tvk_Image& dst, const tvk_Image& src, GreenSites greenSites, Read read, Develop develop) {
  const BayerCell cell = bayerCellOf(src.format);
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) {
      const Neighbourhood site = neighbourhoodOf(src, x, y, read);
      const Samples samples = interpolate(site, cell.isGreen(x, y), cell.isRedRow(y), greenSites);
      Rgb888{}.write(dst.planes[0].row(y), x, develop(samples));
    }
  }
}

bool hasWholeCell(const tvk_Image& image) { return image.width >= 2 && image.height >= 2; }

// One table for each channel, one after the other: from a sample to its level after black level and gain.
void fillLevelTables(int32_t* tables, int32_t depth, const tvk_ImageBayer16ConvParam& param) {
  for (int32_t channel = 0; channel < kChannels; ++channel) {
    const int32_t black = param.blackLevel[channel] >> kQ15Shift;
    for (int32_t sample = 0; sample < 1 << depth; ++sample) {
      // Levels have 10 bits whatever the depth. At 12 bits, with a black level of 64 and a gain of
      // 1.5, sample 2112 gives 2048 * 1.5 = 3072, then 3072 >> 2 = 768. Samples below black end at
      // 0, while levels above 1023 are kept so that the matrix can still bring them down.
      const int64_t amplified = int64_t{param.gain[channel]} * (sample - black) >> kQ15Shift;
      *tables++ = static_cast<int32_t>(std::clamp<int64_t>(amplified >> (depth - kLevelBits), 0, kMaxLevel));
    }
  }
}

// Weights reach 2^31 in size and levels 2^30, so the three products stay within 3 * 2^61 and fit
// 64 bits. The shift of 17 takes away the Q15 fraction and two of the ten level bits: with a
// weight of one, level 512 gives 128.
uint8_t mixLevels(const int32_t (&weights)[kChannels], const Samples& levels) {
  int64_t sum = 0;
  for (int32_t channel = 0; channel < kChannels; ++channel) sum += int64_t{weights[channel]} * levels[channel];
  return clampToByte(saturateToInt32(sum >> (kQ15Shift + kLevelBits - kByteBits)));
}

}  // namespace

tvk_Result tvk_ImageRgb888_toBayer8(tvk_Image* dst, const tvk_Image* src) {
  return mosaic(*dst, Family::kBayer8, *src, rgb888Of(*src));
}

tvk_Result tvk_ImageRgb888_toBayer16(tvk_Image* dst, const tvk_Image* src) {
  return mosaic(*dst, Family::kBayer16, *src, rgb888Of(*src));
}

tvk_Result tvk_Image_conv_Rgb888ToBayer16(tvk_Image* dst, const tvk_Image* src) {
  // The factor moves a byte into the upper half of the word, so 255 becomes 65280.
  return mosaic(*dst, Family::kBayer16, *src, Rgb888{}, 1 << kByteBits);
}

tvk_Result tvk_ImageYuv444Interleaved_toBayer8(tvk_Image* dst, const tvk_Image* src) {
  return mosaic(*dst, Family::kBayer8, *src, Rgb888{});
}

tvk_Result tvk_ImageBayer8_toRgb888(tvk_Image* dst, const tvk_Image* src) {
  if (familyOf(src->format) != Family::kBayer8 || !hasWholeCell(*src)) return TVK_BAD_ARGUMENT;
  if (dst->format != kRgb888 || boundsOf(*dst) != boundsOf(*src) || !dst->planes[0].data) {
    if (const tvk_Result result = tvk_Image_init(dst, src->width, src->height, nullptr, kRgb888)) return result;
  }
  const auto read = [](const uint8_t* row, int32_t x) { return row[x]; };
  // Rounded averages of bytes cannot exceed 255, so the narrowing loses nothing.
  demosaic(*dst, *src, GreenSites::kAsRead, read, [](const Samples& samples) {
    return Rgb{static_cast<uint8_t>(samples[0]), static_cast<uint8_t>(samples[1]), static_cast<uint8_t>(samples[2])};
  });
  return TVK_OK;
}

tvk_Result tvk_ImageBayer16_toRgb888WithParam(tvk_Image* dst, const tvk_Image* src,
                                              const tvk_ImageBayer16ConvParam* param) {
  // The callee passes its own defaults back in here, so this goes round just once.
  if (!param) return tvk_ImageBayer16_toRgb888(dst, src);
  if (!tvk_Image_isBayerUnpacked(src->format) || !hasWholeCell(*src)) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = tvk_Image_init(dst, src->width, src->height, nullptr, kRgb888)) return result;

  const int32_t depth = bayerDepthOf(src->format);
  const Scratch<int32_t> tables(dst->env, kChannels << depth);
  if (!tables) return TVK_OUT_OF_MEMORY;
  fillLevelTables(tables.data(), depth, *param);

  // Masked samples, and averages of them, stay below 1 << depth, so each index falls inside its
  // channel's table. At 10 bits, sample 5 of channel 1 is at 1024 + 5 = 1029.
  const auto read = [mask = (1 << depth) - 1](const uint8_t* row, int32_t x) { return readWord(row, x) & mask; };
  demosaic(*dst, *src, GreenSites::kSmoothed, read, [&](const Samples& samples) {
    Samples levels;
    for (int32_t channel = 0; channel < kChannels; ++channel)
      levels[channel] = tables[(channel << depth) + samples[channel]];
    const auto& matrix = param->colourMatrix;
    return Rgb{mixLevels(matrix[0], levels), mixLevels(matrix[1], levels), mixLevels(matrix[2], levels)};
  });
  return TVK_OK;
}

tvk_Result tvk_ImageBayer16_toRgb888(tvk_Image* dst, const tvk_Image* src) {
  tvk_ImageBayer16ConvParam defaults;
  tvk_ImageBayer16ConvParam_init(&defaults);
  return tvk_ImageBayer16_toRgb888WithParam(dst, src, &defaults);
}

tvk_Result tvk_ImageBayer16ConvParam_init(tvk_ImageBayer16ConvParam* param) {
  *param = {};
  for (int32_t channel = 0; channel < kChannels; ++channel) {
    param->gain[channel] = param->reserved[channel] = param->colourMatrix[channel][channel] = kQ15One;
  }
  return TVK_OK;
}
