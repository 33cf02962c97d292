/*
 * Draws requests into canvas cells found by column and row, reads the cells back with getImage and
 * compares the samples with the noise source or with a brute-force answer. Some canvases draw into
 * an output image set beforehand, the others do not, and both ways are read out. Results are or-ed
 * into `canvas.result`, so an early failure survives later successes until the check. The block
 * pool and the bit image are tested on their own at the end, with explicit construct and destruct
 * calls around their use.
 */
#include <cmath>
#include <thread>

#include "fixtures.h"

namespace tvk::test {
namespace {

constexpr int32_t kSize = 8;

// `origin` is the canvas pixel that lands on the image's pixel (0, 0), so canvas pixel (-8, 0)
// read from (-12, -10) ends up at (4, 10).
tvk_Result readOut(Canvas& canvas, tvk_Image& image, tvk_Point origin, const tvk_Panorama4BinaryImage* mask = nullptr) {
  return tvk_Panorama4Image_getImage(&canvas, &image, nullptr, &origin, kQ15One, nullptr, mask, nullptr);
}

TEST(Canvas, RefusesBadSizesFormatsAndCellsBeyondItsLimits) {
  TestHeap heap(1 << 20);
  // 12 and 24 are positive, and 24 is even a multiple of 8, but neither is a power of two.
  for (const int32_t size : {-8, 0, 12, 24}) EXPECT_EQ(Canvas(heap, size, kRgb888).result, TVK_BAD_ARGUMENT);
  EXPECT_EQ(Canvas(heap, kSize, kRgb565).result, TVK_UNSUPPORTED);

  Canvas canvas(heap, kSize, kRgb888);
  // The limit is 64 pixels, or 8 columns. Columns 2 to 9 just fit, in whatever order they are
  // asked for, while column 10 would make it 9 columns and 72 pixels.
  canvas.maxWidth = 8 * kSize;
  for (const int32_t column : {5, 2, 9, 3, 5}) EXPECT_NE(canvas.cellAt(column, 0), nullptr);
  EXPECT_EQ(canvas.cellAt(10, 0), nullptr);
  EXPECT_EQ(canvas.cellAt(5, 32768 / kSize), nullptr);
  std::vector<int32_t> columns;
  // The cells were made in the order 5, 2, 9, 3, with 5 asked for twice, but the walk has to go by
  // rising column and meet each once. The refused cells must not turn up here, nor in
  // `canvas.result`.
  forEachCell(canvas, [&](Cell& cell) { columns.push_back(cell.column); });
  EXPECT_EQ(columns, (std::vector{2, 3, 5, 9}));
  EXPECT_EQ(canvas.result, TVK_OK);
}

TEST(Canvas, ReadsOutWhatWasDrawnWithBlackAroundIt) {
  TestHeap heap(1 << 20);
  for (const int32_t format : kOneFormatOfEachSet) {
    for (const bool inOutputImage : {false, true}) {
      const GuardedImage source = noise(48, 48, format);
      GuardedImage output(20, 14, format), copy = noise(40, 40, format);
      Canvas canvas(heap, kSize, format, inOutputImage);
      if (inOutputImage) canvas.result |= tvk_Panorama4Image_setOutputImage(&canvas, &output, -6, 2, true);
      for (int32_t i = 0; i < 6; ++i) {
        // Columns -1 to 1 and rows 0 to 1 show the source from its pixel (0, 0) on, so negative
        // columns are covered too.
        canvas.draw(i % 3 - 1, i / 3, shiftedRequest(source, kSize, i % 3 * kSize, i / 3 * kSize));
      }
      // Reads the canvas back into its own output image at the place where that image lies. The
      // next readout must still find the source's pixels there.
      if (inOutputImage) canvas.result |= readOut(canvas, output, {-6, 2});
      ASSERT_EQ(canvas.result | readOut(canvas, copy, {-12, -10}), TVK_OK);
      // With an output image the canvas holds no more than the 20 x 14 window at (-6, 2), cut off
      // at the drawn bottom, 16. Seen from (-12, -10) that is 6 to 26 across and 12 to 26 down.
      const tvk_Rect drawn = inOutputImage ? tvk_Rect{6, 12, 26, 26} : tvk_Rect{4, 10, 28, 26};
      forEachSample(copy, [&](int32_t channel, int32_t x, int32_t y) {
        // Black in a YUV format is zero luma with chroma at its midpoint, 128.
        const int32_t black = channel > 0 && traitsOf(format).isYuv() ? 128 : 0;
        ASSERT_EQ(sampleOf(copy, channel, x, y),
                  contains(drawn, x, y) ? sampleOf(source, channel, x - 4, y - 10) : black)
            << kFormatNames[format] << " " << x << " " << y;
      });
    }
  }
}

TEST(Canvas, ReadsOutTheCellsThatMeetTheRectangleWholeAndNothingElse) {
  TestHeap heap(1 << 20);
  // A 4 x 3 block of cells from the canvas pixel (-8, -8) on, showing the source from its pixel (0, 0); the rows
  // above and below it have no cells.
  const tvk_Rect drawn = {-kSize, -kSize, 3 * kSize, 2 * kSize};
  // Origins up to a cell from 0, where the first cell read is the one under the origin; ends on a cell's first and
  // last pixel.
  const struct {
    tvk_Point origin;
    tvk_Rect area;
  } cases[] = {
      {{-12, -10}, {3, 2, 24, 20}}, {{5, 3}, {0, 0, 19, 12}},   {{-3, -8}, {10, 5, 23, 21}},
      {{0, 0}, {4, 4, 20, 20}},     {{7, 7}, {20, 20, 21, 21}}, {{-9, 1}, {6, 9, 14, 16}},
  };
  for (const int32_t format : {kYuv444Yuv, kArgb8888}) {
    const GuardedImage source = noise(width(drawn) + kSize, height(drawn) + kSize, format);  // no edge in reach
    Canvas canvas(heap, kSize, format);
    for (int32_t row = drawn.top / kSize; row < drawn.bottom / kSize; ++row) {
      for (int32_t column = drawn.left / kSize; column < drawn.right / kSize; ++column) {
        canvas.draw(column, row, shiftedRequest(source, kSize, column * kSize - drawn.left, row * kSize - drawn.top));
      }
    }
    ASSERT_EQ(canvas.result, TVK_OK);
    for (const auto& testCase : cases) {
      const tvk_Point origin = testCase.origin;
      const tvk_Rect area = testCase.area;
      // The same seed gives the same noise twice, so `before` still shows what `copy` held ahead
      // of the readout.
      GuardedImage copy = noise(40, 32, format, 0, 7);
      const GuardedImage before = noise(40, 32, format, 0, 7);
      ASSERT_EQ(tvk_Panorama4Image_getImage(&canvas, &copy, &area, &origin, kQ15One, nullptr, nullptr, nullptr),
                TVK_OK);
      // Division of integers would round towards zero and put canvas pixel -3 into cell 0, though
      // it lies in cell -1.
      const auto cellOf = [](int32_t x) { return static_cast<int32_t>(std::floor(x / double{kSize})); };
      // The right and bottom ends are exclusive, hence the last pixel's cell plus one. In the
      // first case the area is 21 x 18 from (-12, -10), so the last pixel is (8, 7) and the cells
      // met are columns -2 to 1 and rows -2 to 0.
      const tvk_Rect cellsMet = {cellOf(origin.x), cellOf(origin.y), cellOf(origin.x + width(area) - 1) + 1,
                                 cellOf(origin.y + height(area) - 1) + 1};
      forEachSample(copy, [&](int32_t channel, int32_t x, int32_t y) {
        const int32_t canvasX = origin.x + x - area.left, canvasY = origin.y + y - area.top;
        const int32_t column = cellOf(canvasX), row = cellOf(canvasY);
        // A row without cells is blackened up to the right edge of the image.
        const bool rowIsMissing = row < drawn.top / kSize || row >= drawn.bottom / kSize;
        // Samples outside the cells met must keep their noise. Inside them whole cells are
        // expected, even past the area: in the first case cell column 1 reaches x = 30 in the
        // copy, though the area ends at 24.
        int32_t expected = sampleOf(before, channel, x, y);
        if (contains(cellsMet, column, row) ||
            (rowIsMissing && row >= cellsMet.top && row < cellsMet.bottom && column >= cellsMet.left)) {
          expected = contains(drawn, canvasX, canvasY)
                         ? sampleOf(source, channel, canvasX - drawn.left, canvasY - drawn.top)
                         : (channel > 0 && traitsOf(format).isYuv() ? 128 : 0);
        }
        ASSERT_EQ(sampleOf(copy, channel, x, y), expected)
            << kFormatNames[format] << " from " << origin.x << ", " << origin.y << " at " << x << ", " << y;
      });
    }
  }
}

TEST(Canvas, AMaskSparesACellOnlyOnceItHasBeenCopied) {
  TestHeap heap(1 << 20);
  const GuardedImage source = noise(16, 16, kRgb888);
  Canvas canvas(heap, kSize, kRgb888);
  canvas.draw(0, 0, shiftedRequest(source, kSize, 0, 0));
  uint32_t word = 1;
  const tvk_Panorama4BinaryImage mask = {.width = 1, .height = 1, .wordsPerRow = 1, .words = &word};
  // Both passes use the same mask and cell, and nothing here resets either. The set bit does not
  // keep the first pass from copying, but the second pass must leave its fresh image at 0.
  for (const bool first : {true, false}) {
    GuardedImage copy(24, 24, kRgb888);
    ASSERT_EQ(readOut(canvas, copy, {0, 0}, &mask), TVK_OK);
    EXPECT_EQ(sampleOf(copy, 1, 2, 2), first ? sampleOf(source, 1, 2, 2) : 0);
  }
}

TEST(Canvas, RectanglesAgreeWithBruteForce) {
  TestHeap heap(1 << 20);
  Random random;
  constexpr int32_t kSide = 6;
  for (int32_t trial = 0; trial < 100; ++trial) {
    Canvas canvas(heap, kSize, kRgb888, true);
    bool full[kSide][kSide] = {};
    tvk_Rect drawn = {999, 999, -999, -999};
    // Later trials touch more cells, which takes the grid from nearly empty to mostly filled. A
    // cell picked twice keeps the values of its last pick.
    for (int32_t i = 0; i < trial + 1; ++i) {
      const int32_t x = random.integer(0, kSide - 1), y = random.integer(0, kSide - 1);
      full[y][x] = random.integer(0, 5);
      // The grid's 0 to 5 become cells -2 to 3, so that both signs occur. A single covered pixel
      // is enough for the bounding rectangle but not for the clipping one.
      canvas.cellAt(x - 2, y - 2)->coveredCount = full[y][x] ? kSize * kSize : 1;
      drawn = {std::min(drawn.left, (x - 2) * kSize), std::min(drawn.top, (y - 2) * kSize),
               std::max(drawn.right, (x - 1) * kSize), std::max(drawn.bottom, (y - 1) * kSize)};
    }
    // A cell that exists but has nothing covered must not widen the bounding rectangle.
    canvas.cellAt(9, 9);
    // Counts in cells, not pixels, and gives 0 as soon as one cell in the rectangle is not full.
    const auto fullArea = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
      int32_t area = 0;
      for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x, ++area) {
          if (!full[y][x]) return 0;
        }
      }
      return area;
    };
    int32_t largest = 0;
    // `from` and `to` are opposite corners, both included. Where `to` lies left of `from` the
    // inner loop never runs and the area is 0, so such pairs do no harm.
    for (int32_t from = 0; from < kSide * kSide; ++from) {
      for (int32_t to = from; to < kSide * kSide; ++to) {
        largest = std::max(largest, fullArea(from % kSide, from / kSide, to % kSide + 1, to / kSide + 1));
      }
    }
    tvk_Rect rect;
    ASSERT_EQ(tvk_Panorama4Image_getBoundingRect(&canvas, &rect), TVK_OK);
    EXPECT_EQ(rect, drawn);
    ASSERT_EQ(tvk_Panorama4Image_getClippingRect(&canvas, &rect), TVK_OK);
    // Areas are compared instead of rectangles, since several full rectangles can share the
    // largest area.
    EXPECT_EQ(fullArea(rect.left / kSize + 2, rect.top / kSize + 2, rect.right / kSize + 2, rect.bottom / kSize + 2),
              largest);
  }
}

TEST(Canvas, FourThreadsDrawWhatOneDraws) {
  const GuardedImage source = noise(40, 40, kYvu420Semiplanar);
  const auto drawn = [&](size_t threadCount) {
    TestHeap heap(4 << 20);
    GuardedImage output(150, 100, source.format);
    Canvas canvas(heap, 16, source.format, true);
    EXPECT_EQ(tvk_Panorama4Image_setOutputImage(&canvas, &output, 2, 2, true), TVK_OK);
    // Seeded alike in both calls, so that one and four threads get the same requests in the same
    // cells.
    Random random;
    std::vector<tvk_Panorama4RendererRenderAllArg> tasks;
    forEachCell(canvas, [&](Cell& cell) {
      for (const double centre : {20, 8, 30, 20}) {
        const Request request = randomRequest(random, source, canvas.cellSize, centre, centre);
        tvk_Panorama4ImageCell_pushRenderInfo(&cell, &canvas, &request);
      }
      // All tasks are in place before a thread starts, as growing the vector would move the
      // elements the threads point to.
      tasks.push_back({&cell, nullptr, &canvas, canvas.kernels});
    });
    std::vector<std::thread> threads;
    for (size_t first = 0; first < threadCount; ++first) {
      // `first` is captured by value because the loop goes on changing it. With four threads,
      // thread 1 runs tasks 1, 5, 9 and so on, so no task, and with it no cell, is run by two
      // threads.
      threads.emplace_back([&, first] {
        for (size_t i = first; i < tasks.size(); i += threadCount) tvk_Panorama4RendererRenderAllArg_run(&tasks[i]);
      });
    }
    for (std::thread& thread : threads) thread.join();
    return pixelsOf(output);
  };
  EXPECT_EQ(drawn(4), drawn(1));
}

TEST(Canvas, ReportsEveryFailedAllocationAndHoldsNoLock) {
  const GuardedImage source = noise(16, 16, kYuv420Semiplanar), output(20, 20, kYuv420Semiplanar);
  for (const bool inOutputImage : {false, true}) {
    expectEveryFailureReported(
        [&](tvk_Environment* env) {
          Canvas canvas(env, kSize, source.format, inOutputImage);
          // A canvas that failed to construct is not used any further; its error is the outcome of
          // this run.
          if (canvas.result != TVK_OK) return canvas.result;
          if (inOutputImage) canvas.result |= tvk_Panorama4Image_setOutputImage(&canvas, &output, 0, 0, true);
          // The shift leaves the first two rows and columns of these cells uncovered, so they are
          // only partly covered.
          for (int32_t i = 0; i < 3; ++i) canvas.draw(i, i, shiftedRequest(source, kSize, -2, -2));
          tvk_Rect rect;
          canvas.result |= tvk_Panorama4Image_getClippingRect(&canvas, &rect);
          canvas.result |= tvk_Panorama4Image_clear(&canvas);
          // Drawing again after clear() brings allocations on an emptied canvas into the test as
          // well.
          canvas.draw(1, 1, shiftedRequest(source, kSize, -2, -2));
          return canvas.result;
        },
        1 << 18);
  }
}

TEST(BlockPool, KeepsItsLimitAndReusesTheLatestBlock) {
  TestHeap heap(1 << 16);
  tvk_Panorama4BlockAllocator pool;
  tvk_construct_Panorama4BlockAllocator(&pool, heap);
  tvk_Panorama4BlockAllocator_init(&pool, 2, 3, 2);
  std::vector<void*> blocks;
  while (void* block = tvk_Panorama4BlockAllocator_alloc(&pool)) blocks.push_back(block);
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(pool.state, BlockPoolState::kChunkLimitReached);
  // Block 1 is freed before block 0, so block 0 has to come back first. This must work even though
  // the pool has already reached its limit.
  for (const int32_t i : {1, 0}) tvk_Panorama4BlockAllocator_free(&pool, blocks[i]);
  for (const int32_t i : {0, 1}) EXPECT_EQ(tvk_Panorama4BlockAllocator_alloc(&pool), blocks[i]);
  tvk_destruct_Panorama4BlockAllocator(&pool);
}

TEST(BinaryImage, ShiftsMoveEveryBitAndBringInTheFill) {
  TestHeap heap(1 << 16);
  const auto pattern = [](int32_t x, int32_t y) { return (x * x + y) % 7 < 3; };
  tvk_Panorama4BinaryImage image;
  tvk_construct_Panorama4BinaryImage(&image, heap);
  // Besides single bits, the shifts move by one whole 32-bit word, by a word and 5 bits, by two
  // words and 6 bits, and by more than the 96 columns or the 3 rows.
  for (const auto [dx, dy] : {tvk_Point{1, 0}, {-1, -1}, {32, 1}, {-32, 0}, {37, 2}, {-70, -2}, {200, 0}, {0, 5}}) {
    const bool fill = dy & 1;
    ASSERT_EQ(tvk_Panorama4BinaryImage_init(&image, 96, 3, fill), TVK_OK);
    for (int32_t i = 0; i < 96 * 3; ++i) setBit(image, i % 96, i / 96, pattern(i % 96, i / 96));
    tvk_Panorama4BinaryImage_shiftX(&image, dx);
    tvk_Panorama4BinaryImage_shiftY(&image, dy);
    for (int32_t i = 0; i < 96 * 3; ++i) {
      // A positive shift moves bits towards lower positions: with dx = 37, bit 0 takes the old bit
      // 37, and bits 59 to 95 get the fill because their origin would be 96 or more.
      const int32_t x = i % 96 + dx, y = i / 96 + dy;
      EXPECT_EQ(isBitSet(&image, i % 96, i / 96), hasBit(image, x, y) ? pattern(x, y) : fill);
    }
  }
  tvk_destruct_Panorama4BinaryImage(&image);
}

}  // namespace
}  // namespace tvk::test
