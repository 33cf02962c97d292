/*
 * Checks the image kernels one by one against slow models written out in the tests, and then the
 * function table that hands them out. Each test asks kernelsFor for the table of a format, runs a
 * kernel on noise or on a plain fill, and compares the samples or raw bytes with what the model
 * computes. Copy tests point a cell straight at a source image with pointCellAt, so nothing is
 * rendered first. Many checks take a zero byte for an untouched one, which works because noise has
 * no sample below 16.
 */
#include <numeric>

#include "fixtures.h"

namespace tvk::test {
namespace {

// A failure to get the table is only recorded, since a function with a return value cannot use
// ASSERT; the caller goes on with whatever the table holds.
tvk_Panorama4ImageFunc kernelsFor(int32_t format) {
  tvk_Panorama4ImageFunc kernels;
  EXPECT_EQ(tvk_Panorama4ImageFunc_getFuncTable(&kernels, format, kDefaultSampling), TVK_OK);
  return kernels;
}

TEST(ImageKernels, BoxMeansAgreeWithBruteForce) {
  // The tall source's column sums no longer fit in 16 bits.
  const struct {
    // 640 rows of 255 add up to 163200, while 16 bits end at 65535.
    int32_t height;
    std::vector<int32_t> factors;
  } sources[] = {{16, {1, 3, 8}}, {640, {640}}};
  for (const int32_t format : kOneFormatOfEachSet) {
    // sampleOf gives blue, green and red for this format, while the kernel writes YUV, so the
    // means could not be compared channel by channel.
    if (format == kArgb8888) continue;
    for (const auto& [height, factors] : sources) {
      const GuardedImage source = noise(1100, height, format);
      for (const int32_t factor : factors) {
        // Columns and rows that do not fill a box are dropped: 1100 columns by 3 give 366 means,
        // by 640 just one. Two rows of means at most keep the brute force short.
        GuardedImage means(source.width / factor, std::min(2, height / factor), kYuv444Yuv);
        ASSERT_EQ(kernelsFor(format).shrinkToYuv444(&means, &source, factor), TVK_OK);
        forEachSample(means, [&](int32_t channel, int32_t x, int32_t y) {
          int64_t sum = 0;
          for (int32_t i = 0; i < factor * factor; ++i) {
            // Shared chroma counts once for each pixel, not once for each stored sample. With
            // factor 3 the box at x = 1 covers columns 3, 4 and 5, so pair 1 weighs one and pair 2
            // weighs two.
            sum += sampleOf(source, channel, x * factor + i % factor, y * factor + i / factor);
          }
          // A mean is the sum times the area's reciprocal in 22 fractional bits, which for large areas falls short.
          const int64_t mean = (sum * ((1 << 22) / (factor * factor)) + (1 << 21)) >> 22;
          ASSERT_EQ(sampleOf(means, channel, x, y), mean) << kFormatNames[format] << " by " << factor;
          // For factor 640 the reciprocal is 4194304 / 409600 = 10.24, cut to 10, so a box full of
          // 255 gives 249. For the small factors the cut hardly matters, and the mean must be the
          // true one rounded: half a level, plus a little for the cut.
          if (factor < 16) {
            ASSERT_NEAR(double(mean), double(sum) / (factor * factor), 0.501);
          }
        });
      }
    }
  }
}

TEST(ImageKernels, ShrinkingAndCopyingPickTheirSamples) {
  for (const int32_t format : kOneFormatOfEachSet) {
    const GuardedImage source = noise(16, 16, format);
    GuardedImage shrunk(8, 8, format), copied(8, 8, format);
    const auto kernels = kernelsFor(format);
    Cell cell{};
    // The cell borrows the source's pixels, so copying it reads the noise directly.
    pointCellAt(cell, kernels, source, boundsOf(source));
    const tvk_Rect area = boundsOf(copied);
    ASSERT_EQ(kernels.shrinkImage(&shrunk, &source, 2) | kernels.copyCellToImage(&copied, &area, &cell, 2), TVK_OK);
    const auto at = [&](int32_t channel, int32_t x, int32_t y) { return sampleOf(source, channel, x, y); };
    // Step 2 takes pixel (6, 2) of the copy from (12, 4) of the source, with no averaging.
    for (int32_t channel = 0; channel < 3; ++channel) EXPECT_EQ(sampleOf(copied, channel, 6, 2), at(channel, 12, 4));
    const int32_t mean = (at(0, 12, 4) + at(0, 13, 4) + at(0, 12, 5) + at(0, 13, 5) + 2) / 4;
    // Only kYvu420Semiplanar of these formats averages luma, rounding by the 2 added before the
    // division; the others keep the upper left sample of the block.
    EXPECT_EQ(sampleOf(shrunk, 0, 6, 2), format == kYvu420Semiplanar ? mean : at(0, 12, 4));
    // Shrunk pixel row 2 lies in chroma row 1 when rows share chroma. kYuv420Planar fills that
    // from source chroma row 3, reached through pixel row 6, and kYvu420Semiplanar from chroma row
    // 2, through pixel row 4.
    EXPECT_EQ(sampleOf(shrunk, 2, 6, 2), at(2, 12, format == kYuv420Planar ? 6 : 4));
  }
}

// Areas as the read-outs of a reduced canvas cut them: from odd and even columns, of odd and even widths.
constexpr tvk_Rect kCutAreas[] = {{1, 1, 4, 4}, {3, 0, 14, 5},  {2, 2, 7, 7},
                                  {1, 3, 7, 6}, {0, 0, 16, 16}, {5, 4, 6, 5}};

// Shared chroma is written for the area that holds the pair's odd column and, where rows share it too, the block's
// odd row.
bool ownsChroma(int32_t format, const tvk_Rect& area, int32_t x, int32_t y) {
  // x | 1 is the odd column of the pair. In the area with columns 1 to 6, x = 6 has its partner 7
  // outside and does not own its chroma, while x = 1 does although column 0 is outside.
  return contains(area, x, y) && contains(area, x | 1, traitsOf(format).chromaShiftY ? y | 1 : y);
}

// What a pixel outside it may share with one inside.
tvk_Rect reachOf(const tvk_Rect& area) {
  // The one-pixel area {5, 4, 6, 5} reaches over {4, 4, 6, 6}, the whole block of two by two that
  // can share a chroma sample.
  return {area.left & ~1, area.top & ~1, roundUpToEven(area.right), roundUpToEven(area.bottom)};
}

TEST(ImageKernels, CopiesFillTheirWholeAreaAndNothingBeyondItsPairs) {
  for (const int32_t format : kOneFormatOfEachSet) {
    // Interleaved pairs are matched pair for pair, luma included.
    if (format == kYuv422Uvyy) continue;
    // Large enough for the longest reach of the copies: from column 3, 15 steps of 3 end at 48.
    const GuardedImage source = noise(64, 64, format);
    const auto kernels = kernelsFor(format);
    Cell cell{};
    ASSERT_EQ(pointCellAt(cell, kernels, source, boundsOf(source)), TVK_OK);
    for (const tvk_Rect& area : kCutAreas) {
      for (const int32_t step : {1, 2, 3}) {
        for (const bool region : {false, true}) {
          GuardedImage copied(16, 16, format);
          // The region copy starts inside the cell and takes its step in Q15, while the plain copy
          // starts at the cell's corner and takes a whole number.
          const tvk_Point position = region ? tvk_Point{3, 1} : tvk_Point{};
          ASSERT_EQ(region ? kernels.copyCellRegionToImage(&copied, &area, &cell, &position, step * kQ15One)
                           : kernels.copyCellToImage(&copied, &area, &cell, step),
                    TVK_OK);
          forEachSample(copied, [&](int32_t channel, int32_t x, int32_t y) {
            const uint8_t sample = sampleOf(copied, channel, x, y);
            const auto where = [&] {
              return testing::Message() << kFormatNames[format] << (region ? " region" : "") << " step " << step
                                        << " area " << area.left << ", " << area.right << " channel " << channel
                                        << " at " << x << ", " << y;
            };
            // Chroma is only required to have been written; which sample it takes is checked byte
            // by byte in CopiesEveryByteOfTheCellThatEachLayoutNames. Chroma in reach of the area
            // but not owned by it may be written or not, so it meets none of the three checks.
            if (channel && ownsChroma(format, area, x, y)) {
              ASSERT_NE(sample, 0) << where();
            } else if (!channel && contains(area, x, y)) {
              ASSERT_EQ(sample,
                        sampleOf(source, 0, position.x + (x - area.left) * step, position.y + (y - area.top) * step))
                  << where();
            } else if (!contains(reachOf(area), x, y)) {
              ASSERT_EQ(sample, 0) << where();
            }
          });
        }
      }
    }
  }
}

// The planes as each set lays them out, told apart by format code alone.
enum class Layout { kThreeBytes, kFourBytes, kPairs, kSemiplanar420, kSemiplanar422, kPlanar420, kPlanar422 };

// The comparisons rely on the order of the format codes: each takes the range that the lines
// before it left, and the last line takes whatever remains. A code added between others falls into
// the layout of its range.
Layout layoutOf(int32_t format) {
  if (format <= kBgr888 || format == kYuv444Yuv) return Layout::kThreeBytes;
  if (format <= kArgb8888) return Layout::kFourBytes;
  if (format <= kYuv422Uvyy) return Layout::kPairs;
  if (format == kYuv422Planar) return Layout::kPlanar422;
  if (format == kYuv420Planar) return Layout::kPlanar420;
  return format == kYuv422Semiplanar || format == kYvu422Semiplanar ? Layout::kSemiplanar422 : Layout::kSemiplanar420;
}

uint8_t& byteAt(const tvk_Image& image, int32_t plane, int32_t x, int32_t y) {
  // x counts bytes, not pixels, and rows are a pitch apart, so padding is stepped over. The
  // product is taken in ptrdiff_t to keep it from overflowing 32 bits.
  return image.planes[plane].data[ptrdiff_t{y} * image.planes[plane].pitch + x];
}

// What copying the cell that starts at the source's first pixel writes. Luma (x, y) takes the cell's luma at
// ((x - x0) step, (y - y0) step); chroma takes every step-th sample or pair of every step-th chroma row. Shared chroma
// runs from the sample or pair that holds x0 and covers each sample whose odd column lies in the area.
void copyAsDocumented(tvk_Image& dst, const tvk_Image& src, const tvk_Rect& area, int32_t step) {
  const int32_t x0 = area.left, y0 = area.top, x1 = area.right, y1 = area.bottom;
  // Takes the bytes of one pixel in plane 0: 3 or 4 for packed pixels, 1 where chroma has planes
  // of its own.
  const auto copyLuma = [&](int32_t bytes) {
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        for (int32_t b = 0; b < bytes; ++b)
          byteAt(dst, 0, bytes * x + b, y) = byteAt(src, 0, bytes * (x - x0) * step + b, (y - y0) * step);
      }
    }
  };
  switch (layoutOf(dst.format)) {
    case Layout::kThreeBytes: return copyLuma(3);
    case Layout::kFourBytes: return copyLuma(4);
    case Layout::kPairs:
      for (int32_t y = y0; y < y1; ++y) {
        // Without a step the row is one run of two bytes for each pixel, so an odd width ends in
        // half a pair. Columns 1 to 3 give 6 bytes, written from byte 0, where the pair that holds
        // column 1 starts.
        if (step == 1) {
          for (int32_t k = 0; k < 2 * (x1 - x0); ++k) byteAt(dst, 0, (x0 >> 1) * 4 + k, y) = byteAt(src, 0, k, y - y0);
          continue;
        }
        // With a step whole pairs are copied and an odd width is rounded up: columns 1 to 3 give
        // two pairs, 8 bytes, where step 1 writes 6.
        for (int32_t pair = 0; pair < (x1 - x0 + 1) >> 1; ++pair) {
          for (int32_t b = 0; b < 4; ++b)
            byteAt(dst, 0, (x0 >> 1) * 4 + 4 * pair + b, y) = byteAt(src, 0, 4 * pair * step + b, (y - y0) * step);
        }
      }
      return;
    case Layout::kSemiplanar420:
      copyLuma(1);
      // The number of chroma rows comes from the area's height alone, rounded up: rows 3 to 5 give
      // two, written to chroma rows 1 and 2.
      for (int32_t row = 0; row < (y1 - y0 + 1) >> 1; ++row) {
        // The end is rounded down to whole pairs, so with x1 = 7 the bytes 0 to 5 are written. Run
        // 3 at step 2 reads byte 1 * 2 * 2 + 1 = 5, the second byte of source pair 2.
        for (int32_t k = x0 & ~1; k < 2 * (x1 >> 1); ++k) {
          const int32_t run = k - (x0 & ~1);
          byteAt(dst, 1, k, (y0 >> 1) + row) = byteAt(src, 1, (run >> 1) * 2 * step + (run & 1), row * step);
        }
      }
      return;
    case Layout::kSemiplanar422:
      copyLuma(1);
      for (int32_t y = y0; y < y1; ++y) {
        // The end is x1 itself here. With x1 = 7 byte 6 is written too, the first of a pair whose
        // second byte stays as it was, unlike in the 4:2:0 loop above.
        for (int32_t k = x0 & ~1; k < x1; ++k) {
          const int32_t run = k - (x0 & ~1);
          byteAt(dst, 1, k, y) = byteAt(src, 1, (run >> 1) * 2 * step + (run & 1), (y - y0) * step);
        }
      }
      return;
    case Layout::kPlanar420:
    case Layout::kPlanar422: {
      copyLuma(1);
      // One where two pixel rows share a chroma row, zero where each has its own.
      const int32_t shift = layoutOf(dst.format) == Layout::kPlanar420;
      for (const int32_t plane : {1, 2}) {
        // For rows 3 to 5 of 4:2:0, chroma row 2 is written at y = 4 from source row 0 and again
        // at y = 5 from source row step, which stays. Running the rows in another order would
        // change the outcome.
        for (int32_t y = y0; y < y1; ++y) {  // the last of a chroma row's pixel rows decides it
          for (int32_t c = x0 >> 1; c < x1 >> 1; ++c) {
            byteAt(dst, plane, c, y >> shift) = byteAt(src, plane, (c - (x0 >> 1)) * step, ((y - y0) >> shift) * step);
          }
        }
      }
      return;
    }
  }
}

TEST(ImageKernels, CopiesEveryByteOfTheCellThatEachLayoutNames) {
  const tvk_Rect areas[] = {{0, 0, 16, 16}, {1, 1, 4, 4},   {3, 0, 14, 5},  {2, 2, 7, 7},  {1, 3, 7, 6},
                            {5, 4, 6, 5},   {0, 1, 15, 13}, {4, 3, 12, 12}, {1, 0, 15, 3}, {2, 5, 3, 13}};
  for (int32_t format = kRgb888; format <= kYuv444Yuv; ++format) {
    // The format code is also the seed, so each format gets noise of its own.
    const GuardedImage source = noise(64, 64, format, 3, format);
    const auto kernels = kernelsFor(format);
    Cell cell{};
    ASSERT_EQ(pointCellAt(cell, kernels, source, boundsOf(source)), TVK_OK);
    // The odd size lets areas end at the last column and row of an image whose chroma pairs are
    // not all complete.
    for (const tvk_Point size : {tvk_Point{16, 16}, tvk_Point{15, 13}}) {
      for (const tvk_Rect& area : areas) {
        // The areas are shared by both sizes; the full 16 by 16 one, for instance, does not fit
        // into 15 by 13.
        if (area.right > size.x || area.bottom > size.y) continue;
        for (const int32_t step : {1, 2, 3}) {
          GuardedImage copied(size.x, size.y, format, 2), expected(size.x, size.y, format, 2);
          // Two generators with one seed give both images the same bytes to start with. A byte
          // that the kernel writes and the model does not then shows up as a difference, just like
          // a wrong or missing one.
          Random fill(7), same(7);
          copied.fill(fill);
          expected.fill(same);
          ASSERT_EQ(kernels.copyCellToImage(&copied, &area, &cell, step), TVK_OK);
          copyAsDocumented(expected, source, area, step);
          for (int32_t plane = 0; plane < 3; ++plane) {
            const std::span<uint8_t> got = copied.bytes(plane), want = expected.bytes(plane);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
                << kFormatNames[format] << " plane " << plane << " step " << step << " area " << area.left << ", "
                << area.top << ", " << area.right << ", " << area.bottom << " into " << size.x << " x " << size.y
                << ": first difference at byte "
                << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
          }
        }
      }
    }
  }
}

TEST(ImageKernels, ClearingBlackensTheWholeAreaAndNothingBeyondItsPairs) {
  for (const int32_t format : kOneFormatOfEachSet) {
    if (format == kYuv422Uvyy) continue;
    const auto kernels = kernelsFor(format);
    GuardedImage black(16, 16, format);
    // A wholly cleared image is the reference, so the test need not know which values stand for
    // black in each format.
    ASSERT_EQ(clearImageArea(kernels, black, boundsOf(black)), TVK_OK);
    // Made with the same arguments as the image cleared below, so it holds what that image held
    // before.
    const GuardedImage before = noise(16, 16, format);
    for (const tvk_Rect& area : kCutAreas) {
      GuardedImage cleared = noise(16, 16, format);
      ASSERT_EQ(clearImageArea(kernels, cleared, area), TVK_OK);
      forEachSample(cleared, [&](int32_t channel, int32_t x, int32_t y) {
        const uint8_t sample = sampleOf(cleared, channel, x, y);
        const auto where = [&] {
          return testing::Message() << kFormatNames[format] << " area " << area.left << ", " << area.right
                                    << " channel " << channel << " at " << x << ", " << y;
        };
        // As with copies, chroma that the area reaches but does not own may have either value and
        // is not checked.
        if (channel ? ownsChroma(format, area, x, y) : contains(area, x, y)) {
          ASSERT_EQ(sample, sampleOf(black, channel, x, y)) << where();
        } else if (!contains(reachOf(area), x, y)) {
          ASSERT_EQ(sample, sampleOf(before, channel, x, y)) << where();
        }
      });
    }
  }
}

TEST(ImageKernels, LinesLeaveOutTheirEndAndWhatIsOutside) {
  // The rectangles are used as start and end points, and the numbers are offsets into a luma plane
  // 10 wide. From (0, 0) to (4, 2) the line plots (0, 0), (1, 0), (2, 1) and (3, 1), so 0, 1, 12
  // and 13. The third line runs off the left edge, and the last one has no length and plots
  // nothing.
  const std::pair<tvk_Rect, std::vector<int32_t>> rows[] = {
      {{0, 0, 4, 2}, {0, 1, 12, 13}}, {{0, 0, 2, 3}, {0, 11, 21}}, {{1, 0, -2, 0}, {0, 1}}, {{2, 2, 2, 2}, {}}};
  for (const auto& [line, expected] : rows) {
    GuardedImage image(10, 4, kYuv420Planar);
    kernelsFor(image.format).drawLine(&image, line.left, line.top, line.right, line.bottom, 1, 2, 3);
    std::vector<int32_t> plotted;
    // Looks at the 10 by 4 luma samples only, which relies on rows without padding. Offsets come
    // out in rising order, whichever way the line was drawn.
    for (int32_t i = 0; i < 40; ++i) {
      if (image.bytes()[i]) plotted.push_back(i);
    }
    EXPECT_EQ(plotted, expected);
  }
}

TEST(ImageKernels, LinesStepAlongTheirLongerAxisAndStayWithinAPixelOfTheTrueLine) {
  // The image is 24 wide and high and the ends lie between 3 and 21, so no line is clipped.
  constexpr int32_t kCentre = 12, kReach = 9;
  for (int32_t dy = -kReach; dy <= kReach; ++dy) {
    for (int32_t dx = -kReach; dx <= kReach; ++dx) {
      GuardedImage image(2 * kCentre, 2 * kCentre, kYuv444Yuv);
      image.fill(0);
      kernelsFor(image.format).drawLine(&image, kCentre, kCentre, kCentre + dx, kCentre + dy, 200, 1, 2);
      // Lines at exactly 45 degrees count as running along x.
      const bool steep = std::abs(dy) > std::abs(dx);
      const int32_t length = std::max(std::abs(dx), std::abs(dy));
      std::vector<int32_t> alongMajor;
      forEachSample(image, [&](int32_t channel, int32_t x, int32_t y) {
        if (channel != 0 || sampleOf(image, 0, x, y) == 0) return;
        const int32_t major = steep ? y - kCentre : x - kCentre, minor = steep ? x - kCentre : y - kCentre;
        // A line without length would divide zero by zero.
        const double ideal = length ? major * double(steep ? dx : dy) / (steep ? dy : dx) : 0;
        EXPECT_LT(std::abs(minor - ideal), 1.0) << "to " << dx << ", " << dy << ": " << x << ", " << y;
        // The sign of the direction turns positions into distances from the start: to (-3, 1) the
        // columns 12, 11 and 10 become 0, 1 and 2.
        alongMajor.push_back(major * (steep ? (dy < 0 ? -1 : 1) : (dx < 0 ? -1 : 1)));
      });
      std::ranges::sort(alongMajor);
      // Exactly one pixel for each step from 0 to length - 1: a gap, a doubled pixel or a plotted
      // end would all break the equality. Sorting comes first because the image is searched by
      // rows, not along the line.
      std::vector<int32_t> steps(length);
      std::iota(steps.begin(), steps.end(), 0);
      EXPECT_EQ(alongMajor, steps) << "to " << dx << ", " << dy;
    }
  }
}

// Rows of shared chroma as the public layouts give them, w bytes of pairs or w / 2 samples, hold no chroma for the last
// column of an odd width w, and rows that round w up to even do. A line over every row writes the chroma that is
// there and no byte besides; the box means read it, and the column without it takes its neighbour's.
TEST(ImageKernels, TheLastOfAnOddWidthHasChromaWhereItsRowsHoldIt) {
  // Three different values, none of them zero, so that swapped channels and untouched bytes can be
  // told apart.
  constexpr uint8_t kLine[] = {50, 100, 150};
  Random random;
  for (const int32_t format :
       {kYuv422Planar, kYuv420Planar, kYuv422Semiplanar, kYvu422Semiplanar, kYuv420Semiplanar, kYvu420Semiplanar}) {
    const bool planar = traitsOf(format).isPlanar();
    const int32_t rowsPerChromaRow = 1 << traitsOf(format).chromaShiftY;
    for (int32_t width = 1; width <= 7; ++width) {
      for (const bool roundedUp : {false, true}) {
        SCOPED_TRACE(testing::Message() << kFormatNames[format] << ", " << width << (roundedUp ? " rounded up" : ""));
        // Width 5 has 2 pairs, or 3 when rounded up. Width 1 not rounded up has none at all.
        const int32_t pairs = roundedUp ? (width + 1) / 2 : width / 2;  // that have chroma
        // For width 5 a planar chroma row is 2 or 3 bytes long, and a semiplanar one 5 or 6. In
        // the row of 5 the last byte belongs to no whole pair, and the line must leave it alone.
        const int32_t chromaPitch = planar ? pairs : roundedUp ? 2 * pairs : width;
        // Room for the longer rows; whatever the pitches leave over must stay as it is.
        GuardedImage image(width, 3, format, 1);
        // Set by hand to the tightest layout, so that a byte written past a row lands in the next
        // row or in the spare room, where the comparison finds it.
        image.planes[0].pitch = width;
        for (int32_t plane = 1; plane < traitsOf(format).planeCount; ++plane) image.planes[plane].pitch = chromaPitch;
        const int32_t chromaRows = ceilDiv(image.height, rowsPerChromaRow);
        // The plane and the byte within its row for a chroma channel of a pair; semiplanar
        // channels lie side by side in plane 1.
        const auto chromaByte = [&](int32_t channel, int32_t pair) {
          return planar ? std::pair{channel, pair} : std::pair{1, 2 * pair + channel - 1};
        };

        for (int32_t y = 0; y < image.height; ++y) {
          // The end is left out, so a line to x = width covers the row up to its last pixel.
          kernelsFor(format).drawLine(&image, 0, y, width, y, kLine[0], kLine[1], kLine[2]);
        }
        std::array<std::vector<uint8_t>, 3> expected;
        for (int32_t plane = 0; plane < traitsOf(format).planeCount; ++plane) {
          // Starts from zero for every byte of the plane, spare room included, so only the bytes
          // filled in below may have changed.
          expected[plane].assign(image.bytes(plane).size(), 0);
        }
        std::fill_n(expected[0].begin(), width * image.height, kLine[0]);
        for (int32_t row = 0; row < chromaRows; ++row) {
          for (int32_t pair = 0; pair < pairs; ++pair) {
            for (int32_t channel = 1; channel < 3; ++channel) {
              const auto [plane, at] = chromaByte(channel, pair);
              expected[plane][row * chromaPitch + at] = kLine[channel];
            }
          }
        }
        for (int32_t plane = 0; plane < traitsOf(format).planeCount; ++plane) {
          EXPECT_TRUE(std::ranges::equal(image.bytes(plane), expected[plane])) << "plane " << plane;
        }

        for (int32_t plane = 0; plane < 3; ++plane) {
          // Spare bytes get noise as well, so a mean that reads one of them instead of real chroma
          // is likely to differ.
          for (uint8_t& byte : image.bytes(plane)) byte = uint8_t(random.integer(0, 255));
        }
        GuardedImage means(width, image.height, kYuv444Yuv);
        // With factor 1 every box is a single pixel, so the means must equal the samples
        // themselves.
        ASSERT_EQ(kernelsFor(format).shrinkToYuv444(&means, &image, 1), TVK_OK);
        for (int32_t y = 0; y < image.height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(means.planes[0].row(y)[3 * x], image.planes[0].row(y)[x]) << x << ", " << y;
            // For width 5 not rounded up, x = 4 would want pair 2 but takes pair 1, the last there
            // is. Width 1 gives -1, and without any chroma the expected value is the neutral 128.
            const int32_t pair = std::min(x / 2, pairs - 1);
            for (int32_t channel = 1; channel < 3; ++channel) {
              const auto [plane, at] = chromaByte(channel, pair);
              const int32_t value = pair < 0 ? 128 : image.bytes(plane)[y / rowsPerChromaRow * chromaPitch + at];
              ASSERT_EQ(means.planes[0].row(y)[3 * x + channel], value) << x << ", " << y << " channel " << channel;
            }
          }
        }
      }
    }
  }
}

TEST(ImageKernels, ColourOffsetsMapsAndShifts) {
  using Bytes = std::vector<uint8_t>;
  GuardedImage rgba(1, 1, kRgba8888), yuv(1, 1, kYuv444Yuv), semiplanar(2, 2, kYuv420Semiplanar);
  std::copy_n(Bytes{200, 100, 50, 9}.begin(), 4, rgba.bytes().begin());
  kernelsFor(rgba.format).shrinkToYuv444(&yuv, &rgba, 1);
  // Luma is 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2. Blue lies below it and red above,
  // which puts U under 128 and V over it.
  EXPECT_EQ(pixelsOf(yuv), (Bytes{124, 86, 182}));
  // An offset of zero does not leave RGB quite as it was: 200 and 50 come back one lower. The
  // fourth byte is kept.
  kernelsFor(rgba.format).addColorOffset(&rgba, std::array{0, 0, 0}.data());
  EXPECT_EQ(pixelsOf(rgba), (Bytes{199, 100, 49, 9}));
  semiplanar.fill(12);
  // Luma 12 - 10 = 2 is raised to the floor of 7, chroma 12 + 5 is 17, and 12 + 300 is held at
  // 255.
  kernelsFor(semiplanar.format).addColorOffset(&semiplanar, std::array{-10, 5, 300}.data());
  EXPECT_EQ(pixelsOf(semiplanar), (Bytes{7, 7, 7, 7, 17, 255}));

  GuardedImage image(8, 1, kYuv444Yuv), map(4, 1, kInt32);
  // The map is half as wide as the image and holds the levels 0, 10, 20 and 30 in Q15. The 5 and
  // 15 expected below lie halfway between two of its entries.
  for (int32_t x = 0; x < 4; ++x) map.planes[0].row<int32_t>(0)[x] = 10 * x * kQ15One;
  const tvk_Image maps[] = {map, map, map};
  kernelsFor(image.format).applyColorCorrectMap(&image, maps);
  kernelsFor(image.format).shiftImage(&image, -1, 0);
  Bytes levels;
  for (int32_t x = 0; x < image.width; ++x) levels.push_back(sampleOf(image, 2, x, 0));
  EXPECT_EQ(levels, (Bytes{0, 0, 5, 10, 15, 20, 20, 30}));
}

// Which of the twenty slots each kernel set fills, and whether it has nearest variants of the four drawing slots that
// depend on the sampling mode.
struct KernelSet {
  std::vector<int32_t> formats;
  std::vector<int32_t> slots;
  // When false, every sampling mode is accepted and gives the same slots.
  bool hasNearest;
};

// Both ends are included. Passing one range as the start of another leaves a gap: 0 to 15 with 17
// to 19 is everything but slot 16, shiftImage.
std::vector<int32_t> slotRange(int32_t first, int32_t last, std::vector<int32_t> more = {}) {
  std::vector<int32_t> slots(more);
  for (int32_t slot = first; slot <= last; ++slot) slots.push_back(slot);
  return slots;
}

std::array<bool, 20> filledSlots(const tvk_Panorama4ImageFunc& table) {
  const auto is = [](auto slot) { return slot != nullptr; };
  // The order here defines the slot numbers used by the sets and by kModeSlots, so an entry moved
  // or inserted shifts them all.
  return {is(table.getPlaneInfo),
          is(table.getCellLayout),
          is(table.getPixelAddress),
          is(table.clearCell),
          is(table.renderOpaque),
          is(table.renderOpaqueClipped),
          is(table.renderBlend),
          is(table.renderBlendClipped),
          is(table.renderOpaqueCorrected),
          is(table.renderOpaqueClippedCorrected),
          is(table.renderBlendCorrected),
          is(table.renderBlendClippedCorrected),
          is(table.copyCellToImage),
          is(table.copyCellRegionToImage),
          is(table.drawLine),
          is(table.shrinkImage),
          is(table.shiftImage),
          is(table.shrinkToYuv444),
          is(table.addColorOffset),
          is(table.applyColorCorrectMap)};
}

TEST(KernelTable, EachFormatGetsTheSlotsOfItsSetAndOnlyTheModesItKnows) {
  const KernelSet sets[] = {
      {{kRgb888, kBgr888, kYuv444Yuv}, slotRange(0, 19), true},
      {{kBgra8888, kBrga8888, kGbra8888, kGrba8888, kRbga8888, kRgba8888, kAbgr8888, kAbrg8888, kAgbr8888, kAgrb8888,
        kArbg8888, kArgb8888},
       slotRange(0, 18),
       false},
      {{kYuv420Semiplanar, kYvu420Semiplanar}, slotRange(17, 19, slotRange(0, 15)), true},
      {{kYuv422Yuyv, kYuv422Yvyu, kYuv422Yyuv, kYuv422Yyvu, kYuv422Vyuy, kYuv422Uyvy, kYuv422Vuyy, kYuv422Uvyy,
        kYuv422Planar, kYuv422Semiplanar, kYvu422Semiplanar, kYuv420Planar},
       slotRange(17, 17, slotRange(0, 15)),
       true},
  };
  // The four drawing slots without colour correction; the corrected ones, 8 to 11, are filled
  // whatever the mode.
  constexpr int32_t kModeSlots[] = {4, 5, 6, 7};
  for (int32_t format = 0; format < kFormatCount; ++format) {
    const auto set = std::find_if(std::begin(sets), std::end(sets), [&](const KernelSet& candidate) {
      return std::ranges::count(candidate.formats, format) > 0;
    });
    // Reaches past both ends of the known modes: negative ones are taken as 0, and 2 and 9 are
    // unknown to the sets with nearest variants.
    for (const int32_t mode : std::array<int32_t, 6>{-5, kDefaultSampling, kBilinearSampling, kNearestSampling, 2, 9}) {
      tvk_Panorama4ImageFunc table;
      // A slot that the call does not set to null itself would keep this pattern and count as
      // filled.
      std::memset(&table, 0xa5, sizeof table);  // nothing from before may stay
      const tvk_Result result = tvk_Panorama4ImageFunc_getFuncTable(&table, format, mode);
      SCOPED_TRACE(std::string(kFormatNames[format]) + ", mode " + std::to_string(mode));
      EXPECT_EQ(table.format, format);
      EXPECT_EQ(table.samplingMode, std::max(mode, 0));
      std::array<bool, 20> expected{};
      if (set == std::end(sets)) {
        // A format in none of the sets must leave all twenty slots null, as expected starts out
        // false throughout.
        EXPECT_EQ(result, TVK_UNSUPPORTED);
      } else {
        const bool knownMode = !set->hasNearest || mode <= kNearestSampling;
        EXPECT_EQ(result, knownMode ? TVK_OK : TVK_BAD_ARGUMENT);
        for (const int32_t slot : set->slots) expected[slot] = true;
        // An unknown mode is an error, yet only these four slots stay empty; the rest of the set
        // is filled all the same.
        for (const int32_t slot : kModeSlots) expected[slot] = knownMode;
      }
      EXPECT_EQ(filledSlots(table), expected);
    }
  }
}

// Each plane's address for a pixel leads to the samples of that pixel which the plane holds, and the slots past the
// format's planes, and what lies after the three, stay as they were.
TEST(KernelTable, PixelAddressesLeadToThePixelsSamples) {
  for (int32_t format = 0; format < kFormatCount; ++format) {
    tvk_Panorama4ImageFunc table;
    if (tvk_Panorama4ImageFunc_getFuncTable(&table, format, kDefaultSampling) != TVK_OK) continue;
    SCOPED_TRACE(kFormatNames[format]);
    const GuardedImage image = noise(10, 6, format, /*padding=*/3);
    const int32_t planeCount = traitsOf(format).planeCount;
    uint8_t sentinel = 0;
    // Every x is even, so the pixel is the first of its pair; y = 5 also tries an odd row, which
    // 4:2:0 formats share with row 4.
    for (const auto& [x, y] : {std::pair{0, 0}, {4, 2}, {8, 4}, {6, 5}}) {
      struct {
        uint8_t* planes[3];
        // Lies right behind the three plane pointers, so a fourth one written by the kernel would
        // land here.
        uint8_t* after;
      } out = {{&sentinel, &sentinel, &sentinel}, &sentinel};
      EXPECT_EQ(table.getPixelAddress(out.planes, &image, x, y), TVK_OK);
      EXPECT_EQ(out.after, &sentinel);
      for (int32_t plane = planeCount; plane < 3; ++plane) EXPECT_EQ(out.planes[plane], &sentinel) << plane;
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
        // A pixel, a pair of pixels or a pair of chroma samples: never more than four bytes.
        const uint8_t* sample = &sampleOf(image, channel, x, y);
        // The address may be that of the whole unit and need not be the sample's own, so the
        // sample only has to lie within four bytes from it. Pointers still at the sentinel do not
        // count.
        const auto holds = [&](uint8_t* unit) { return unit != &sentinel && sample >= unit && sample < unit + 4; };
        EXPECT_TRUE(std::any_of(out.planes, out.planes + planeCount, holds)) << channel << " at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
