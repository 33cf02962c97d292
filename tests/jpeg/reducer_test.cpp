// The reducer, judged by the area average worked out pixel by pixel.
#include "jpeg/support/reducer.h"

#include <gtest/gtest.h>

#include "support/random.h"

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

constexpr int64_t kQ12One = 1 << 12;

// The Q12 share of destination pixel `at` that source sample `index` covers; the area past the last sample is the
// last sample's.
int64_t share(int32_t at, int32_t index, int64_t step, int64_t origin, int32_t count) {
  // The pixel covers 4096 units from at * 4096, and a sample covers `step` units, `index` steps
  // after `origin`. With step 2048 and origin 0, pixel 3 spans 12288 to 16384, so samples 6 and 7
  // each give it 2048.
  const int64_t begin = at * kQ12One, end = begin + kQ12One;
  // The open end lets a pixel that the source covers only in part still collect 4096. Halving 37
  // columns ends at 75776, the middle of pixel 18; column 36 starts at 73728 and so fills that
  // pixel alone.
  const int64_t from = origin + index * step, to = index == count - 1 ? INT64_MAX : from + step;
  // Intervals that do not meet give a negative difference, which must count as 0 and not reduce
  // the sum.
  return std::max<int64_t>(std::min(end, to) - std::max(begin, from), 0);
}

TEST(JpegReducer, EachPixelIsTheMeanOfTheAreaItCovers) {
  constexpr int32_t kWidth = 37, kHeight = 23;
  Random random;
  OwnedImage source(nullptr);
  tvk_vyn_Image_init(&source, kWidth, kHeight, nullptr, kRgb888);
  for (int32_t at = 0; at < 3 * kWidth * kHeight; ++at) source.planes[0].data[at] = random.integer(0, 255);

  const struct {
    int32_t stepX, stepY, originX, originY;  // Q12
    tvk_Rect rect;
  } cases[] = {
      {2048, 2048, 0, 0, {0, 0, 19, 12}},         // two by two
      {4096, 4096, 0, 0, {0, 0, 37, 23}},         // a copy
      {2500, 1200, 3000, 700, {1, 1, 30, 20}},    // fractions, an odd left edge
      {1000, 3000, 9000, 5000, {3, 2, 12, 19}},   // the source ends inside the rectangle
      {4096, 333, 4096 * 5, 100, {5, 0, 40, 9}},  // ... and beyond it
  };
  for (const auto& [stepX, stepY, originX, originY, rect] : cases) {
    SCOPED_TRACE(testing::Message() << stepX << " x " << stepY << " from " << originX << ", " << originY);
    OwnedImage destination(nullptr);
    tvk_vyn_Image_init(&destination, 45, 25, nullptr, kRgb888);
    // The 7 marks what the reducer must leave alone: pixels outside the drawn area are expected to
    // keep it.
    std::fill_n(destination.planes[0].data, 3 * 45 * 25, 7);
    tvk_vyn_ImageSizeReducer reducer;
    tvk_vyn_construct_ImageSizeReducer(&reducer, nullptr);
    ASSERT_EQ(tvk_vyn_ImageSizeReducer_init(&reducer, kRgb888, 45, 0), TVK_OK);
    reducer.validWidth = kWidth;
    reducer.validHeight = kHeight;
    // The cases are in Q12 but reduce2 takes Q15, hence the factor 8: a copy's step of 4096 goes
    // in as 32768.
    ASSERT_EQ(tvk_vyn_ImageSizeReducer_reduce2(&reducer, &destination, &source, &rect, stepX * 8, stepY * 8,
                                               originX * 8, originY * 8, 0),
              TVK_OK);
    tvk_vyn_destruct_ImageSizeReducer(&reducer);

    // Where the source ends, rounded up, so that a last pixel covered only in part is still drawn.
    // Halving 37 columns gives (75776 + 4095) / 4096 = 19.
    const auto edge = [](int64_t origin, int64_t step, int32_t count) {
      return (origin + step * count + kQ12One - 1) / kQ12One;
    };
    // The start is rounded up too, which drops a first pixel covered only in part. In the last
    // case originY 100 makes the top 1, and 100 + 23 * 333 = 7759 makes the bottom 2, so only row
    // 1 of the rectangle's nine is drawn.
    const tvk_Rect drawn = {std::max<int32_t>(rect.left, (originX + kQ12One - 1) / kQ12One),
                            std::max<int32_t>(rect.top, (originY + kQ12One - 1) / kQ12One),
                            std::min<int32_t>(rect.right, edge(originX, stepX, kWidth)),
                            std::min<int32_t>(rect.bottom, edge(originY, stepY, kHeight))};
    for (int32_t at = 0; at < 3 * 45 * 25; ++at) {
      const int32_t x = at / 3 % 45, y = at / 3 / 45, channel = at % 3;
      int64_t expected = 7;
      if (x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom) {
        int64_t sum = 0;
        for (int32_t row = 0; row < kHeight; ++row) {
          const int64_t down = share(y, row, stepY, originY, kHeight);
          for (int32_t column = 0; down > 0 && column < kWidth; ++column) {
            sum += source.planes[0].data[3 * (row * kWidth + column) + channel] * down *
                   share(x, column, stepX, originX, kWidth);
          }
        }
        // The shares add up to 4096 each way, so the weights total 2^24; the shift divides by that
        // and rounds down.
        expected = sum >> 24;
      }
      ASSERT_EQ(destination.planes[0].data[at], expected) << x << ", " << y << ", channel " << channel;
    }
  }
}

// Odd sizes and odd left edges in every YUV layout, and a 4:2:0 destination's padding row filled from its neighbour.
TEST(JpegReducer, YuvLayoutsStayInsideTheirPlanes) {
  Random random;
  for (int32_t format = kYuv422Yuyv; format <= kYvu420Semiplanar; ++format) {
    OwnedImage source(nullptr), destination(nullptr);
    tvk_vyn_Image_init(&source, 37, 23, nullptr, format);
    tvk_vyn_Image_init(&destination, 5, 5, nullptr, format);
    const size_t sourceBytes = tvk_vyn_Image_getSize(37, 23, format, kImageBytes);
    const size_t destinationBytes = tvk_vyn_Image_getSize(5, 5, format, kImageBytes);
    // Filling all the bytes through planes[0] relies on the other planes following it in the same
    // block.
    for (size_t at = 0; at < sourceBytes; ++at) source.planes[0].data[at] = random.integer(0, 255);
    std::fill_n(destination.planes[0].data, destinationBytes, 0);
    tvk_vyn_ImageSizeReducer reducer;
    tvk_vyn_construct_ImageSizeReducer(&reducer, nullptr);
    ASSERT_EQ(tvk_vyn_ImageSizeReducer_init(&reducer, format, 6, 0), TVK_OK);
    reducer.validWidth = 37;
    reducer.validHeight = 23;
    // An odd left edge starts in the middle of a chroma pair. The origin stays 0, so only the
    // rectangle moves and not the source beneath it.
    for (const int32_t left : {0, 1, 3}) {
      const tvk_Rect rect = {left, 0, 5, 5};
      EXPECT_EQ(tvk_vyn_ImageSizeReducer_reduce2(&reducer, &destination, &source, &rect, 4096, 5000, 0, 0, 0), TVK_OK)
          << kFormatNames[format];
    }
    tvk_vyn_destruct_ImageSizeReducer(&reducer);
    if (format == kYuv420Semiplanar) {
      const YuvChannels channels = channelsOf(destination);
      for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(channels.y.at(x, 5), channels.y.at(x, 4)) << x;
    }
  }
}

// Halving in every YUV layout: each real sample is the mean of the source area under it, worked out by brute force,
// whichever side of the destination is odd. Only the padding column of an odd width repeats the column before it.
TEST(JpegReducer, YuvSamplesAreAreaMeansWhicheverSideIsOdd) {
  constexpr int64_t kHalf = kQ12One / 2;
  Random random;
  for (int32_t format = kYuv422Yuyv; format <= kYvu420Semiplanar; ++format) {
    const int32_t shiftY = traitsOf(format).chromaShiftY;
    // Odd height alone, both odd, neither, and odd width alone.
    for (const auto& [width, height] : {std::pair{6, 5}, {5, 5}, {6, 6}, {5, 6}}) {
      SCOPED_TRACE(testing::Message() << kFormatNames[format] << " " << width << " x " << height);
      const int32_t sourceWidth = 2 * width, sourceHeight = 2 * height;
      OwnedImage source(nullptr), destination(nullptr);
      tvk_vyn_Image_init(&source, sourceWidth, sourceHeight, nullptr, format);
      tvk_vyn_Image_init(&destination, width, height, nullptr, format);
      for (size_t at = 0; at < tvk_vyn_Image_getSize(sourceWidth, sourceHeight, format, kImageBytes); ++at) {
        source.planes[0].data[at] = random.integer(0, 255);
      }
      tvk_vyn_ImageSizeReducer reducer;
      tvk_vyn_construct_ImageSizeReducer(&reducer, nullptr);
      ASSERT_EQ(tvk_vyn_ImageSizeReducer_init(&reducer, format, roundUpToEven(width), 0), TVK_OK);
      reducer.validWidth = sourceWidth;
      reducer.validHeight = sourceHeight;
      const tvk_Rect rect = {0, 0, width, height};
      ASSERT_EQ(tvk_vyn_ImageSizeReducer_reduce2(&reducer, &destination, &source, &rect, 16384, 16384, 0, 0, 0),
                TVK_OK);
      tvk_vyn_destruct_ImageSizeReducer(&reducer);

      const YuvChannels in = channelsOf(source), out = channelsOf(destination);
      // Destination row y, column x of a channel whose source has `columns` samples of half a destination pixel.
      const auto mean = [&](const Channel& channel, int32_t x, int32_t y, int32_t columns, int32_t rowShift) {
        int64_t sum = 0;
        // Rows are counted in luma rows for each channel, and rowShift turns them into the
        // channel's own. At 4:2:0, source rows 2y and 2y + 1 both land on chroma row y, each with
        // half the weight.
        for (int32_t row = 0; row < sourceHeight; ++row) {
          for (int32_t column = 0; column < columns; ++column) {
            sum += channel.at(column, row >> rowShift) * share(y, row, kHalf, 0, sourceHeight) *
                   share(x, column, kHalf, 0, columns);
          }
        }
        return sum >> 24;
      };
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          ASSERT_EQ(out.y.at(x, y), mean(in.y, x, y, sourceWidth, 0)) << x << ", " << y;
        }
        // Column `width` is outside the image but inside its allocation, which is padded to an
        // even width.
        if (width % 2) {
          EXPECT_EQ(out.y.at(width, y), out.y.at(width - 1, y)) << "padding of row " << y;
        }
      }
      // A 4:2:0 chroma row is the one of the lower row of its pair; an odd width's last pair repeats the one before.
      for (int32_t row = 0; row < (height + shiftY) >> shiftY; ++row) {
        // At 4:2:0 with 5 rows, chroma rows 0, 1 and 2 are judged by luma rows 1, 3 and 4: the
        // last pair has no lower row in the image, so the last real one stands in.
        const int32_t y = shiftY ? std::min(2 * row + 1, height - 1) : row;
        // The source has `width` chroma samples across, two to a destination pair, so kHalf fits
        // here as well. At width 5, pairs 0 and 1 take samples 0 to 3, and pair 2, half outside
        // the image, is left to the check below.
        for (int32_t pair = 0; pair < width / 2; ++pair) {
          ASSERT_EQ(out.u.at(pair, row), mean(in.u, pair, y, width, shiftY)) << pair << ", " << row;
          ASSERT_EQ(out.v.at(pair, row), mean(in.v, pair, y, width, shiftY)) << pair << ", " << row;
        }
        if (width % 2) {
          EXPECT_EQ(out.u.at(width / 2, row), out.u.at(width / 2 - 1, row)) << "last pair of " << row;
        }
      }
    }
  }
}

TEST(JpegReducer, RefusesStepsOutsideItsRange) {
  OwnedImage image(nullptr);
  tvk_vyn_Image_init(&image, 8, 8, nullptr, kRgb888);
  tvk_vyn_ImageSizeReducer reducer;
  tvk_vyn_construct_ImageSizeReducer(&reducer, nullptr);
  tvk_vyn_ImageSizeReducer_init(&reducer, kRgb888, 8, 0);
  const tvk_Rect rect = {0, 0, 8, 8};
  // In Q15 32768 is one to one, so 32769 asks for the slightest enlargement; the other step is in
  // range.
  EXPECT_EQ(tvk_vyn_ImageSizeReducer_reduce2(&reducer, &image, &image, &rect, 32769, 32768, 0, 0, 0), TVK_BAD_ARGUMENT);
  // A step of 3 is less than one Q12 unit, which is 8 in Q15.
  EXPECT_EQ(tvk_vyn_ImageSizeReducer_reduce2(&reducer, &image, &image, &rect, 3, 32768, 0, 0, 0), TVK_BAD_ARGUMENT);
  tvk_vyn_destruct_ImageSizeReducer(&reducer);
}

}  // namespace
}  // namespace tvk::test
