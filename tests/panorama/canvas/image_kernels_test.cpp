#include "fixtures.h"

namespace tvk::test {
namespace {

tvk_Panorama4ImageFunc kernelsFor(int32_t format) {
  tvk_Panorama4ImageFunc kernels;
  EXPECT_EQ(tvk_Panorama4ImageFunc_getFuncTable(&kernels, format, kDefaultSampling), TVK_OK);
  return kernels;
}

TEST(ImageKernels, BoxMeansAgreeWithBruteForce) {
  for (const int32_t format : kOneFormatOfEachSet) {
    if (format == kArgb8888) continue;
    const GuardedImage source = noise(1100, 16, format);
    for (const int32_t factor : {1, 3, 8}) {
      GuardedImage means(source.width / factor, 2, kYuv444Yuv);
      ASSERT_EQ(kernelsFor(format).shrinkToYuv444(&means, &source, factor), TVK_OK);
      forEachSample(means, [&](int32_t channel, int32_t x, int32_t y) {
        double sum = 0;
        for (int32_t i = 0; i < factor * factor; ++i) {
          sum += sampleOf(source, channel, x * factor + i % factor, y * factor + i / factor);
        }
        ASSERT_NEAR(sampleOf(means, channel, x, y), sum / (factor * factor), 0.501) << kFormatNames[format];
      });
    }
  }
}

TEST(ImageKernels, ShrinkingAndCopyingPickTheirSamples) {
  for (const int32_t format : kOneFormatOfEachSet) {
    const GuardedImage source = noise(16, 16, format);
    GuardedImage shrunk(8, 8, format), copied(8, 8, format);
    const auto kernels = kernelsFor(format);
    Cell cell{};
    pointCellAt(cell, kernels, source, boundsOf(source));
    const tvk_Rect area = boundsOf(copied);
    ASSERT_EQ(kernels.shrinkImage(&shrunk, &source, 2) | kernels.copyCellToImage(&copied, &area, &cell, 2), TVK_OK);
    const auto at = [&](int32_t channel, int32_t x, int32_t y) { return sampleOf(source, channel, x, y); };
    for (int32_t channel = 0; channel < 3; ++channel) EXPECT_EQ(sampleOf(copied, channel, 6, 2), at(channel, 12, 4));
    const int32_t mean = (at(0, 12, 4) + at(0, 13, 4) + at(0, 12, 5) + at(0, 13, 5) + 2) / 4;
    EXPECT_EQ(sampleOf(shrunk, 0, 6, 2), format == kYvu420Semiplanar ? mean : at(0, 12, 4));
    EXPECT_EQ(sampleOf(shrunk, 2, 6, 2), at(2, 12, format == kYuv420Planar ? 6 : 4));
  }
}

// Areas as the read-outs of a reduced canvas cut them: from odd and even columns, of odd and even widths.
constexpr tvk_Rect kCutAreas[] = {{1, 1, 4, 4}, {3, 0, 14, 5},  {2, 2, 7, 7},
                                  {1, 3, 7, 6}, {0, 0, 16, 16}, {5, 4, 6, 5}};

// Shared chroma is written for the area that holds the pair's odd column and, where rows share it too, the block's
// odd row.
bool ownsChroma(int32_t format, const tvk_Rect& area, int32_t x, int32_t y) {
  return contains(area, x, y) && contains(area, x | 1, traitsOf(format).chromaShiftY ? y | 1 : y);
}

// What a pixel outside it may share with one inside.
tvk_Rect reachOf(const tvk_Rect& area) {
  return {area.left & ~1, area.top & ~1, roundUpToEven(area.right), roundUpToEven(area.bottom)};
}

TEST(ImageKernels, CopiesFillTheirWholeAreaAndNothingBeyondItsPairs) {
  for (const int32_t format : kOneFormatOfEachSet) {
    // Interleaved pairs are matched pair for pair, luma included.
    if (format == kYuv422Uvyy) continue;
    const GuardedImage source = noise(64, 64, format);
    const auto kernels = kernelsFor(format);
    Cell cell{};
    ASSERT_EQ(pointCellAt(cell, kernels, source, boundsOf(source)), TVK_OK);
    for (const tvk_Rect& area : kCutAreas) {
      for (const int32_t step : {1, 2, 3}) {
        for (const bool region : {false, true}) {
          GuardedImage copied(16, 16, format);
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

TEST(ImageKernels, ClearingBlackensTheWholeAreaAndNothingBeyondItsPairs) {
  for (const int32_t format : kOneFormatOfEachSet) {
    if (format == kYuv422Uvyy) continue;
    const auto kernels = kernelsFor(format);
    GuardedImage black(16, 16, format);
    ASSERT_EQ(clearImageArea(kernels, black, boundsOf(black)), TVK_OK);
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
  const std::pair<tvk_Rect, std::vector<int32_t>> rows[] = {
      {{0, 0, 4, 2}, {0, 1, 12, 13}}, {{0, 0, 2, 3}, {0, 11, 21}}, {{1, 0, -2, 0}, {0, 1}}, {{2, 2, 2, 2}, {}}};
  for (const auto& [line, expected] : rows) {
    GuardedImage image(10, 4, kYuv420Planar);
    kernelsFor(image.format).drawLine(&image, line.left, line.top, line.right, line.bottom, 1, 2, 3);
    std::vector<int32_t> plotted;
    for (int32_t i = 0; i < 40; ++i) {
      if (image.bytes()[i]) plotted.push_back(i);
    }
    EXPECT_EQ(plotted, expected);
  }
}

TEST(ImageKernels, ColourOffsetsMapsAndShifts) {
  using Bytes = std::vector<uint8_t>;
  GuardedImage rgba(1, 1, kRgba8888), yuv(1, 1, kYuv444Yuv), semiplanar(2, 2, kYuv420Semiplanar);
  std::copy_n(Bytes{200, 100, 50, 9}.begin(), 4, rgba.bytes().begin());
  kernelsFor(rgba.format).shrinkToYuv444(&yuv, &rgba, 1);
  EXPECT_EQ(pixelsOf(yuv), (Bytes{124, 86, 182}));
  kernelsFor(rgba.format).addColorOffset(&rgba, std::array{0, 0, 0}.data());
  EXPECT_EQ(pixelsOf(rgba), (Bytes{199, 100, 49, 9}));
  semiplanar.fill(12);
  kernelsFor(semiplanar.format).addColorOffset(&semiplanar, std::array{-10, 5, 300}.data());
  EXPECT_EQ(pixelsOf(semiplanar), (Bytes{7, 7, 7, 7, 17, 255}));

  GuardedImage image(8, 1, kYuv444Yuv), map(4, 1, kInt32);
  for (int32_t x = 0; x < 4; ++x) map.planes[0].row<int32_t>(0)[x] = 10 * x * kQ15One;
  const tvk_Image maps[] = {map, map, map};
  kernelsFor(image.format).applyColorCorrectMap(&image, maps);
  kernelsFor(image.format).shiftImage(&image, -1, 0);
  Bytes levels;
  for (int32_t x = 0; x < image.width; ++x) levels.push_back(sampleOf(image, 2, x, 0));
  EXPECT_EQ(levels, (Bytes{0, 0, 5, 10, 15, 20, 20, 30}));
}

}  // namespace
}  // namespace tvk::test
