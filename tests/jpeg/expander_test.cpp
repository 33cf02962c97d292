// The expander's RGB kernels, judged by the sampling rule worked out pixel by pixel.
#include "jpeg/support/expander.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "support/random.h"
#include "tarvek/jpeg_engine.h"

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

// Q15 source position whose pixel centre lies under the centre of frame pixel `at` when `extent` frame pixels show
// `span` source pixels.
int64_t centred(int64_t at, int64_t span, int64_t extent) {
  return ((span - extent) * 32768 + at * 32768 * 2 * span) / (2 * extent);
}

struct Sample {
  int32_t left, right, upper, lower;
  uint32_t weights[4];  // Q22: upper left, upper right, lower left, lower right
};

// Where frame pixel (x, y) samples, for a whole frame of `frame` pixels drawn from source (0, 0) on.
Sample sampleAt(int32_t x, int32_t y, tvk_Point frame, tvk_Point step, tvk_Point valid, bool bilinear) {
  const int64_t inverse = (int64_t{1} << 30) / step.x;
  if (!bilinear) {
    const int64_t column = (int64_t{x} * inverse) >> 15, row = ((int64_t{y} << 30) / step.y) >> 15;
    return {int32_t(column), int32_t(column), int32_t(row), int32_t(row), {1u << 22, 0, 0, 0}};
  }
  // A row starts at a position not below 0 and steps on from it; a position down names the lower of two rows.
  const int64_t across = std::max<int64_t>(centred(0, valid.x, frame.x), 0) + x * inverse;
  const int64_t down = std::max<int64_t>(centred(y, valid.y, frame.y) + 32768, 0);
  const int32_t column = across >> 15, row = down >> 15;
  const uint32_t right = across & 32767, left = 32768 - right, lower = down & 32767, upper = 32768 - lower;
  return {std::min(column, valid.x - 1),
          std::min(column + 1, valid.x - 1),
          std::clamp(row - 1, 0, valid.y - 1),
          std::min(row, valid.y - 1),
          {upper * left >> 8, upper * right >> 8, lower * left >> 8, lower * right >> 8}};
}

// Weighted sum of the value that `read` takes from each of the four source pixels.
template <typename Read>
uint64_t blend(const Sample& sample, Read read) {
  return uint64_t(read(sample.left, sample.upper)) * sample.weights[0] +
         uint64_t(read(sample.right, sample.upper)) * sample.weights[1] +
         uint64_t(read(sample.left, sample.lower)) * sample.weights[2] +
         uint64_t(read(sample.right, sample.lower)) * sample.weights[3];
}

// Values of four pixels, if any, whose sum under these Q22 weights is one short of a whole: the sum that shows whether
// a blend is truncated.
std::optional<std::array<uint8_t, 4>> oneShortOfWhole(const uint32_t* weights) {
  constexpr uint32_t kMask = (1u << 22) - 1;
  std::vector<int32_t> firstPair(kMask + 1, -1);
  for (int32_t pair = 0; pair < 1 << 16; ++pair)
    firstPair[((pair & 255) * weights[0] + (pair >> 8) * weights[1]) & kMask] = pair;
  for (int32_t pair = 0; pair < 1 << 16; ++pair) {
    const int32_t first = firstPair[(kMask - (pair & 255) * weights[2] - (pair >> 8) * weights[3]) & kMask];
    if (first >= 0)
      return std::array<uint8_t, 4>{uint8_t(first), uint8_t(first >> 8), uint8_t(pair), uint8_t(pair >> 8)};
  }
  return std::nullopt;
}

// Every byte of the destination, for enlargements and reductions with odd sides, each turn and both samplings: RGB888
// channels are truncated, RGB565 fields rounded to nearest. For bilinear RGB888 the source holds four pixels whose sum
// for one destination pixel is one short of a whole.
TEST(JpegExpander, RgbPixelsFollowTheSamplingRule) {
  const struct {
    tvk_Point source, valid, destination;
    int32_t rotation;
  } cases[] = {
      {{7, 5}, {7, 5}, {19, 13}, 0},    // up
      {{13, 11}, {13, 11}, {6, 5}, 0},  // down
      {{9, 4}, {9, 4}, {5, 15}, 0},     // down across, up along the columns
      {{8, 6}, {5, 4}, {17, 11}, 0},    // the picture ends before the source does
      {{7, 5}, {7, 5}, {13, 19}, 1},   {{7, 5}, {7, 5}, {19, 13}, 2}, {{6, 9}, {6, 9}, {11, 7}, 3},
  };
  Random random;
  for (const int32_t format : {kRgb888, kRgb565}) {
    const int32_t bytes = format == kRgb888 ? 3 : 2;
    for (const int32_t algorithm : {TARVEK_JPEG_BILINEAR, TARVEK_JPEG_NEAREST}) {
      for (const auto& [size, valid, destinationSize, rotation] : cases) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", algorithm " << algorithm << ", " << size.x << " x "
                                        << size.y << " to " << destinationSize.x << " x " << destinationSize.y
                                        << ", turn " << rotation);
        OwnedImage source(nullptr), destination(nullptr);
        tvk_vyn_Image_init(&source, size.x, size.y, nullptr, format);
        tvk_vyn_Image_init(&destination, destinationSize.x, destinationSize.y, nullptr, format);
        const auto sourceByte = [&](int32_t x, int32_t y, int32_t byte) -> uint8_t& {
          return source.planes[0].row(y)[x * bytes + byte];
        };
        for (int32_t y = 0; y < size.y; ++y) {
          for (int32_t x = 0; x < size.x; ++x) {
            for (int32_t byte = 0; byte < bytes; ++byte) sourceByte(x, y, byte) = random.integer(0, 255);
          }
        }
        for (int32_t y = 0; y < destinationSize.y; ++y)
          std::fill_n(destination.planes[0].row(y), destinationSize.x * bytes, 0xA5);

        const bool turned = rotation % 2 == 1;
        const tvk_Point frame = turned ? tvk_Point{destinationSize.y, destinationSize.x} : destinationSize;
        const tvk_Point step = {frame.x * 32768 / valid.x, frame.y * 32768 / valid.y};
        bool shortOfWhole = false;
        for (int32_t at = 0; format == kRgb888 && algorithm == TARVEK_JPEG_BILINEAR && !shortOfWhole; ++at) {
          ASSERT_LT(at, frame.x * frame.y);
          const Sample sample = sampleAt(at % frame.x, at / frame.x, frame, step, valid, true);
          if (sample.left == sample.right || sample.upper == sample.lower) continue;
          if (const auto values = oneShortOfWhole(sample.weights)) {
            sourceByte(sample.left, sample.upper, 1) = (*values)[0];
            sourceByte(sample.right, sample.upper, 1) = (*values)[1];
            sourceByte(sample.left, sample.lower, 1) = (*values)[2];
            sourceByte(sample.right, sample.lower, 1) = (*values)[3];
            shortOfWhole = true;
          }
        }
        tvk_vyn_ImageSizeExpander expander;
        tvk_vyn_construct_ImageSizeExpander(&expander, nullptr);
        ASSERT_EQ(tvk_vyn_ImageSizeExpander_init(&expander, format, algorithm, 0), TVK_OK);
        expander.validWidth = valid.x;
        expander.validHeight = valid.y;
        expander.rotation = rotation;
        const tvk_Rect whole = {0, 0, frame.x, frame.y};
        ASSERT_EQ(tvk_vyn_ImageSizeExpander_expand2(&expander, &destination, &source, &whole, turned ? step.y : step.x,
                                                    turned ? step.x : step.y, 0, 0, 0),
                  TVK_OK);

        for (int32_t y = 0; y < frame.y; ++y) {
          for (int32_t x = 0; x < frame.x; ++x) {
            const tvk_Point at = rotation == 0   ? tvk_Point{x, y}
                                 : rotation == 1 ? tvk_Point{y, destinationSize.y - 1 - x}
                                 : rotation == 2 ? tvk_Point{destinationSize.x - 1 - x, destinationSize.y - 1 - y}
                                                 : tvk_Point{destinationSize.x - 1 - y, x};
            const uint8_t* pixel = destination.planes[0].row(at.y) + at.x * bytes;
            const Sample sample = sampleAt(x, y, frame, step, valid, algorithm == TARVEK_JPEG_BILINEAR);
            if (format == kRgb888) {
              for (int32_t byte = 0; byte < 3; ++byte) {
                const uint64_t sum =
                    blend(sample, [&](int32_t column, int32_t row) { return sourceByte(column, row, byte); });
                ASSERT_EQ(pixel[byte], sum >> 22) << "at " << x << ", " << y << ", byte " << byte;
              }
              continue;
            }
            uint32_t expected = 0;
            for (const auto& field : {std::pair{11, 5}, std::pair{5, 6}, std::pair{0, 5}}) {
              const int32_t place = field.first, bits = field.second;
              const uint64_t sum = blend(sample, [&](int32_t column, int32_t row) {
                return (sourceByte(column, row, 0) | sourceByte(column, row, 1) << 8) >> place & ((1 << bits) - 1);
              });
              expected |= uint32_t((sum + (1 << 21)) >> 22) << place;
            }
            ASSERT_EQ(pixel[0] | pixel[1] << 8, expected) << "at " << x << ", " << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
