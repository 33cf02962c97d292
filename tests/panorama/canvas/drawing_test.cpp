/*
 * Checks what the kernels write into a cell, byte by byte or within a narrow error band, against
 * models written out in plain arithmetic. Most tests set up one cell over a noise image, draw
 * requests into it through the canvas or by calling a kernel from its table directly, and compare
 * the image with the source's samples. Corner positions are fixed-point with 15 fractional bits,
 * and a weight of 64 replaces the pixel below. The renderer tests at the end check how a request
 * and the state of a cell are turned into the number of a render type.
 */
#include "fixtures.h"

namespace tvk::test {
namespace {

constexpr int32_t kSize = 16;

// A canvas of one cell, which is a window onto `image`.
struct OneCell {
  // The noise uses the fixed seed 2 and stays in place as the background, so a test can build the
  // same starting image again for its own model.
  explicit OneCell(int32_t format, int32_t padding = 0)
      : image(noise(kSize, kSize, format, padding, 2)), canvas(heap, kSize, format, true) {
    EXPECT_EQ(tvk_Panorama4Image_setOutputImage(&canvas, &image, 0, 0, false), TVK_OK);
  }

  // Members are constructed in this order and destroyed in reverse: the canvas needs the heap from
  // its construction on and is gone before the image and the heap are.
  TestHeap heap{1 << 18};
  GuardedImage image;
  Canvas canvas;
};

// The four values are top left, top right, bottom left and bottom right, the order of a request's
// corners. With the values 0, 100, 200, 300, `across` 0.25 and `down` 0.5 the result is 125.
template <typename ValueAt>
double between(double across, double down, ValueAt valueAt) {
  return (valueAt(0) * (1 - across) + valueAt(1) * across) * (1 - down) +
         (valueAt(2) * (1 - across) + valueAt(3) * across) * down;
}

TEST(Drawing, FollowsABilinearWarpInDoubles) {
  for (const int32_t format : kOneFormatOfEachSet) {
    const GuardedImage source = noise(64, 64, format);
    const FormatTraits traits = traitsOf(format);
    Random random(format);
    for (int32_t trial = 0; trial < 30; ++trial) {
      OneCell target(format);
      const Request request = randomRequest(random, source, kSize, 30, 30);
      target.canvas.draw(0, 0, request);
      forEachSample(target.image, [&](int32_t channel, int32_t x, int32_t y) {
        const int32_t stepX = channel ? 1 << traits.chromaShiftX : 1, stepY = channel ? 1 << traits.chromaShiftY : 1;
        // Pixels that share a chroma sample would repeat the check, so only the first of each
        // group is compared.
        if (x % stepX || y % stepY) return;
        // Dividing by kSize places the right and bottom corners one pixel past the cell: column 15
        // lies at 15/16 of the way, not at the corner.
        const double u = double(x) / kSize, v = double(y) / kSize;
        const double sourceX = between(u, v, [&](int i) { return request.corners[i].x; }) / kQ15One;
        const double sourceY = between(u, v, [&](int i) { return request.corners[i].y; }) / kQ15One;
        const double across = std::fmod(sourceX, 1), down = std::fmod(sourceY, 1);
        // Shared chroma takes the luma's fractions, so it jumps at whole positions.
        if (stepX > 1 && std::min(across, down) < 0.002) return;
        const double error =
            sampleOf(target.image, channel, x, y) - between(across, down, [&](int i) {
              // The neighbour of a shared chroma sample is one whole group away, two pixels where
              // the shift is 1.
              return sampleOf(source, channel, int(sourceX) + i % 2 * stepX, int(sourceY) + i / 2 * stepY);
            });
        // The band reaches further down than up, since fixed-point steps that drop their low bits
        // can only lose.
        ASSERT_TRUE(error >= -3 && error <= 1) << kFormatNames[format] << " channel " << channel << ": " << error;
      });
    }
  }
}

TEST(Drawing, WholePixelShiftsWeightsAndOffsetsAreExact) {
  for (const int32_t format : kOneFormatOfEachSet) {
    const GuardedImage source = noise(32, 32, format);
    // The shift (4, 6) is even both ways, so groups of shared chroma in the cell line up with
    // those in the source.
    const auto shifted = samplesOf(source, 4, 6, kSize, kSize);
    // Weight 0 has to keep the background, and 5000 has to act like 64.
    for (const int32_t weight : {0, 20, 32, 64, 5000}) {
      // Variant 0 is plain bilinear, 1 adds colour offsets and 2 samples the nearest pixel. At
      // whole-pixel positions 0 and 2 must agree.
      for (const int32_t variant : {0, 1, 2}) {
        const bool corrected = variant == 1;
        OneCell target(format);
        tvk_Panorama4ImageFunc_getFuncTable(target.canvas.kernels, format,
                                            variant == 2 ? kNearestSampling : kBilinearSampling);
        Request request = shiftedRequest(source, kSize, 4, 6, weight);
        request.hasColorOffsets = corrected;
        const int32_t offsets[] = {-5, 30, -40};
        for (auto& corner : request.colorOffsets) {
          for (int32_t channel = 0; channel < 3; ++channel) corner[channel] = offsets[channel] * kQ15One;
        }
        auto expected = samplesOf(target.image);
        const int32_t share = std::min(weight, 64);
        for (size_t i = 0; i < expected.size(); ++i) {
          // The offset is added and clamped to a byte before weighting. With source 100, offset
          // 30, weight 20 and background 50 this is (130 * 20 + 50 * 44) / 64 = 75.
          expected[i] =
              (clampToByte(shifted[i] + corrected * offsets[i % 3]) * share + expected[i] * (64 - share)) / 64;
        }
        // Called directly because the renderer draws opaquely into a cell with nothing covered
        // yet, which would ignore the weight.
        const auto& kernels = *target.canvas.kernels;
        (corrected ? kernels.renderBlendCorrected : kernels.renderBlend)(target.canvas.cellAt(0, 0), &target.canvas,
                                                                         &request);
        EXPECT_EQ(samplesOf(target.image), expected) << kFormatNames[format] << " " << weight << " " << variant;
      }
    }
  }
}

TEST(Drawing, TheLumaFloorDependsOnTheFormat) {
  // Each row holds a format, then the smallest channel 0 value expected without and with colour
  // offsets. A black source shows the floor itself.
  const int32_t rows[][3] = {{kRgb888, 7, 7},          {kRgba8888, 0, 0},     {kYuv420Semiplanar, 7, 7},
                             {kYuv420Planar, 0, 7},    {kYuv422Planar, 0, 7}, {kYuv422Yuyv, 0, 7},
                             {kYuv422Semiplanar, 0, 7}};
  for (const auto& row : rows) {
    const GuardedImage black(32, 32, row[0]);
    for (const int32_t corrected : {0, 1}) {
      OneCell target(row[0]);
      Request request = shiftedRequest(black, kSize, 0, 0);
      request.hasColorOffsets = corrected;
      target.canvas.draw(0, 0, request);
      EXPECT_EQ(sampleOf(target.image, 0, 3, 3), row[1 + corrected]) << kFormatNames[row[0]];
    }
  }
}

TEST(Drawing, EveryLayoutOfAFamilyGivesTheSameSamples) {
  const auto drawn = [](int32_t format, int32_t padding) {
    const GuardedImage source = noise(30, 26, format, padding);
    Random random(5);
    OneCell target(format, padding);
    for (int32_t i = 0; i < 12; ++i) {
      // Drawn in statements of their own, which fixes their order in the random sequence; C++
      // leaves the order open between the arguments of one call.
      const double x = random.real(0, 30), y = random.real(0, 26);
      Request request = randomRequest(random, source, kSize, x, y);
      request.hasColorOffsets = true;
      target.canvas.draw(0, 0, request);
    }
    return samplesOf(target.image);
  };
  const std::vector<std::vector<int32_t>> families = {
      {kYuv444Yuv, kRgb888, kBgr888},
      {kBgra8888, kGrba8888, kRgba8888, kAbrg8888, kArgb8888},
      {kYuv422Planar, kYuv422Semiplanar, kYvu422Semiplanar, kYuv422Yuyv, kYuv422Yyvu, kYuv422Vyuy, kYuv422Uvyy},
      {kYuv420Planar, kYuv420Semiplanar, kYvu420Semiplanar}};
  for (const auto& family : families) {
    // The family's first layout without padding is the reference. It is drawn again in the loop,
    // so its padded form is checked too.
    const auto expected = drawn(family[0], 0);
    for (const int32_t format : family) {
      for (const int32_t padding : {0, 5}) EXPECT_EQ(drawn(format, padding), expected) << kFormatNames[format];
    }
  }
}

TEST(Drawing, ClippingDropsTheLastSourceColumnAndRowAndMakesUpForLostChroma) {
  for (const int32_t format : {kYuv422Planar, kYuv420Semiplanar}) {
    const GuardedImage source = noise(10, 8, format);
    OneCell target(format);
    const uint8_t untouched = sampleOf(target.image, 0, 12, 2);
    // Cell pixel (x, y) shows source pixel (x - 3, y - 1). The weight of 1 does not show, as
    // pixels covered for the first time are drawn opaquely.
    target.canvas.draw(0, 0, shiftedRequest(source, kSize, -3, -1, 1));
    // Source columns 0 to 8 of 10 and rows 0 to 6 of 8 are drawn, because a pixel needs a
    // neighbour to its right and below.
    EXPECT_EQ(target.canvas.cellAt(0, 0)->coveredCount, 9 * 7);
    EXPECT_EQ(sampleOf(target.image, 0, 11, 7), sampleOf(source, 0, 8, 6));
    EXPECT_EQ(sampleOf(target.image, 0, 12, 2), untouched);
    // Column 2, which would normally set this chroma pair, lies outside the source. Column 3 shows
    // source column 0 and steps in with the next pair, the one of columns 2 and 3.
    EXPECT_EQ(sampleOf(target.image, 1, 3, 2), sampleOf(source, 1, 2, 1));
    // Row 0 of the cell lies outside the source, so with 4:2:0 the odd row 1 supplies the chroma.
    // It shows source row 0 but takes the lower chroma row, that of source rows 2 and 3. With
    // 4:2:2 each row has chroma of its own.
    EXPECT_EQ(sampleOf(target.image, 2, 4, 1), sampleOf(source, 2, 1, format == kYuv422Planar ? 0 : 2));
  }
}

// What a clipped kernel of the 4:2:0 semi-planar set draws into a whole cell of `kSize`, by the rules for its pixels
// and for the chroma of each 2 x 2 block near the source's right and bottom edges.
struct ClippedFourTwoZero {
  // Both are held by reference and have to outlive the model.
  const tvk_Image& source;
  const Request& request;
  bool nearest;
  bool blended;

  static constexpr int32_t kShift = 4;  // of kSize
  static constexpr int32_t kOne = 32768;

  // Down the cell's left and right edges, then across the row.
  static int64_t along(const int32_t* corners, int32_t x, int32_t y) {
    // The step per row is cut to an integer before it is multiplied, and the order matters for
    // exact bytes: a difference of 40 gives a step of 2, so row 8 is at 16 and not at 20. 64 bits
    // keep far-off corners from overflowing.
    const int64_t left = corners[0] + y * ((int64_t{corners[2]} - corners[0]) >> kShift);
    const int64_t right = corners[1] + y * ((int64_t{corners[3]} - corners[1]) >> kShift);
    return left + x * ((right - left) >> kShift);
  }

  int32_t weightAt(int32_t x, int32_t y) const {
    const int32_t* w = request.weights;
    // Keeps 19 fractional bits, so dividing by the cell size loses nothing down the edges. With 0
    // on the left and 64 on the right, column 4 gets 16.
    const int64_t left = (int64_t{w[0]} << (15 + kShift)) + y * ((int64_t{w[2]} - w[0]) << 15);
    const int64_t right = (int64_t{w[1]} << (15 + kShift)) + y * ((int64_t{w[3]} - w[1]) << 15);
    const int64_t step = (right - left) >> kShift;
    return static_cast<int32_t>(std::clamp<int64_t>((left + x * step) >> (15 + kShift), 0, 64));
  }

  // Rounds down: halfway between 10 and 13 gives 11. Two mixes in a row therefore round twice, and
  // swapping their order can change the result.
  static int32_t mix(int32_t a, int32_t b, int32_t fraction) { return (a * (kOne - fraction) + b * fraction) >> 15; }

  // Returns how many pixels it newly covered.
  int32_t draw(tvk_Image& cell, std::vector<uint8_t>& mask) const {
    // Visits the cell row by row, marks pixels in `mask` as it covers them, and decides for each
    // pixel whether it also writes the chroma of its 2 x 2 block.
    const tvk_Rect& area = request.sourceRect;
    const auto luma = [&](int32_t x, int32_t y) { return int32_t{source.planes[0].row(y)[x]}; };
    const auto chroma = [&](int32_t row, int32_t byte) { return int32_t{source.planes[1].row(row)[byte]}; };
    int32_t corners[2][4];
    for (int32_t corner = 0; corner < 4; ++corner) {
      corners[0][corner] = request.corners[corner].x;
      corners[1][corner] = request.corners[corner].y;
    }
    // Kept for the whole cell and not reset per row: once a column has supplied chroma in some
    // row, its odd rows no longer step in for a missing even one.
    std::vector<uint8_t> written(kSize, 0);
    int32_t covered = 0;
    for (int32_t y = 0; y < kSize; ++y) {
      // Set when a pixel of this row fell outside the source, and cleared once chroma has been
      // written after it. While it is set, odd columns may write chroma too.
      bool failed = false;
      for (int32_t x = 0; x < kSize; ++x) {
        const int64_t X = along(corners[0], x, y), Y = along(corners[1], x, y);
        const auto ix = static_cast<int32_t>(X >> 15), iy = static_cast<int32_t>(Y >> 15);
        const auto fx = static_cast<int32_t>(X & (kOne - 1)), fy = static_cast<int32_t>(Y & (kOne - 1));
        // The last column and row are left out because bilinear sampling reads ix + 1 and iy + 1.
        // Nearest sampling keeps the same limits.
        if (ix < area.left || ix >= area.right - 1 || iy < area.top || iy >= area.bottom - 1) {
          failed = true;
          continue;
        }
        int32_t weight = 64;
        // A pixel not covered before has nothing valid to blend with, so it gets the full weight
        // of 64 even in a blended kernel.
        if (!mask[y * kSize + x]) {
          mask[y * kSize + x] = 1;
          ++covered;
        } else if (blended) {
          weight = weightAt(x, y);
        }
        // The floor is applied after blending, so a dark background can't pull luma below 7
        // either.
        const auto put = [&](uint8_t& target, int32_t value, int32_t floor) {
          target = static_cast<uint8_t>(std::max((value * weight + target * (64 - weight)) >> 6, floor));
        };
        const int32_t sampled =
            nearest ? luma(ix, iy)
                    : mix(mix(luma(ix, iy), luma(ix + 1, iy), fx), mix(luma(ix, iy + 1), luma(ix + 1, iy + 1), fx), fy);
        put(cell.planes[0].row(y)[x], sampled, 7);

        // Tells whether a further chroma pair exists. In a source 10 wide, ix = 7 has the pair at
        // 8 as its neighbour, while for ix = 8 the next would start at 10, outside.
        const bool right = ix < area.right - 2, below = iy < area.bottom - 2, evenX = !(x & 1), evenY = !(y & 1);
        if (!right && !below) continue;
        // An odd column normally leaves chroma to the even column before it.
        if (!evenX && !failed) continue;
        // `k` is the byte offset of the pair as well as its even pixel column, since two
        // interleaved bytes stand for two pixels. For ix = 7 the pair is bytes 6 and 7.
        const int32_t k = ix & ~1, upper = iy >> 1, lower = upper + 1;
        int32_t values[2];
        // An even column that writes in an even row speaks for the odd column next to it as well.
        bool marksNext = false;
        for (int32_t b = 0; b < 2; ++b) {
          const auto h = [&](int32_t row) { return mix(chroma(row, k + b), chroma(row, k + 2 + b), fx); };
          const auto v = [&](int32_t byte) { return mix(chroma(upper, byte), chroma(lower, byte), fy); };
          // An even pixel in an even row mixes both ways. An even column in an odd row uses the
          // lower chroma row and mixes only across, an odd column in an even row uses the next
          // pair and mixes only down, and an odd column in an odd row copies the next pair's lower
          // sample. Near an edge, the direction without a neighbour is dropped.
          if (right && below && evenX && evenY) {
            values[b] = nearest ? chroma(upper, k + b) : mix(h(upper), h(lower), fy);
            marksNext = true;
          } else if (right && below && evenX && !written[x]) {
            values[b] = nearest ? chroma(lower, k + b) : h(lower);
          } else if (right && below && !evenX && evenY) {
            values[b] = nearest ? chroma(upper, k + 2 + b) : v(k + 2 + b);
          } else if (right && below && !evenX && !written[x]) {
            values[b] = chroma(lower, k + 2 + b);
          } else if (right && !below && evenX && evenY) {
            values[b] = nearest ? chroma(upper, k + b) : h(upper);
            marksNext = true;
          } else if (below && !right && evenX && evenY) {
            values[b] = nearest ? chroma(upper, k + b) : v(k + b);
            marksNext = true;
          } else {
            // No chroma byte is negative, so -1 can stand for a pixel that no rule lets write.
            // Both bytes take the same branch, and checking the first is enough.
            values[b] = -1;
          }
        }
        if (values[0] < 0) continue;
        // Chroma takes the weight of the pixel that writes it, not a mean over its block.
        for (int32_t b = 0; b < 2; ++b) put(cell.planes[1].row(y >> 1)[(x & ~1) + b], values[b], 0);
        written[x] = 1;
        if (marksNext && x + 1 < kSize) written[x + 1] = 1;
        failed = false;
      }
    }
    return covered;
  }
};

TEST(Drawing, ClippedFourTwoZeroChromaFollowsTheRulesNearTheSourceEdges) {
  Random random(5106);
  for (int32_t trial = 0; trial < 400; ++trial) {
    const int32_t format = trial % 2 ? kYuv420Semiplanar : kYvu420Semiplanar;
    // Of even width, as noise() writes whole chroma pairs.
    const GuardedImage source = noise(2 * random.integer(4, 12), random.integer(8, 24), format, 0, trial);
    OneCell target(format);
    // Together with the format these give eight combinations in eight trials, so 400 trials run
    // each one 50 times.
    const bool nearest = trial % 4 >= 2, blended = trial % 8 >= 4;
    tvk_Panorama4ImageFunc_getFuncTable(target.canvas.kernels, format, nearest ? kNearestSampling : kBilinearSampling);
    Request request =
        randomRequest(random, source, kSize, random.real(0, source.width + 4), random.real(0, source.height + 4));
    // The model knows nothing of colour offsets, so they are switched off whatever the random
    // request says.
    request.hasColorOffsets = false;
    std::vector<uint8_t> mask(kSize * kSize), expectedMask(kSize * kSize);
    for (uint8_t& covered : mask) covered = random.integer(0, 3) == 0;
    expectedMask = mask;

    // Seed 2 again, to start from the same pixels as the image in `target`.
    GuardedImage expected = noise(kSize, kSize, format, 0, 2);
    const int32_t newlyCovered = ClippedFourTwoZero{source, request, nearest, blended}.draw(expected, expectedMask);
    Cell* cell = target.canvas.cellAt(0, 0);
    // The cell borrows the vector's memory for this one call. The count starts at 0 so that it
    // ends as the number of newly covered pixels.
    cell->coverage = mask.data();
    cell->coveredCount = 0;
    const auto& kernels = *target.canvas.kernels;
    const tvk_Result result =
        (blended ? kernels.renderBlendClipped : kernels.renderOpaqueClipped)(cell, &target.canvas, &request);
    // Taken back ahead of the first ASSERT, which may leave the test early, so the canvas is never
    // destroyed while pointing to memory it does not own.
    cell->coverage = nullptr;
    ASSERT_EQ(result, TVK_OK);
    EXPECT_EQ(cell->coveredCount, newlyCovered);
    EXPECT_EQ(mask, expectedMask);
    for (int32_t plane = 0; plane < 2; ++plane) {
      const std::span<uint8_t> got = target.image.bytes(plane), want = expected.bytes(plane);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
          << "trial " << trial << (nearest ? " nearest" : " bilinear") << (blended ? " blended" : " opaque")
          << " plane " << plane << ": first difference at byte "
          << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
  }
}

// The guards around the planes are the check.
TEST(Drawing, OddSizesPlacementsAndWildCornersStayInsideThePlanes) {
  TestHeap heap(1 << 20);
  Random random;
  for (const int32_t format : kOneFormatOfEachSet) {
    for (int32_t trial = 0; trial < 60; ++trial) {
      const auto image = [&] { return GuardedImage(random.integer(1, 40), random.integer(1, 40), format); };
      GuardedImage source = image(), output = image(), copy = image();
      Canvas canvas(heap, kSize, format, true);
      ASSERT_EQ(tvk_Panorama4Image_setOutputImage(&canvas, &output, random.integer(-9, 9), random.integer(-9, 9), true),
                TVK_OK);
      for (int32_t i = 0; i < 20; ++i) {
        Request request = randomRequest(random, source, kSize, random.real(0, 40), random.real(0, 40));
        request.hasColorOffsets = i & 1;
        // Hits i = 0, 5, 10 and 15, and thereby corners 0, 1, 2 and 3 in turn, with INT32_MAX for
        // x on the odd ones.
        if (i % 5 == 0) request.corners[i % 4] = {i & 1 ? INT32_MAX : kNoCornerPosition, kNoCornerPosition};
        if (i % 5 == 1) {
          request = shiftedRequest(source, kSize, 0, 0);
          // One unit is 1/32768 of a pixel, so this request is almost, but not exactly, a
          // whole-pixel shift. Replacing the request also drops the offsets set above.
          request.corners[kCellTopLeft] = {1, 1};
        }
        canvas.draw(random.integer(-1, 2), random.integer(-1, 2), request);
      }
      const tvk_Point origin = {random.integer(-20, 9), random.integer(-20, 9)};
      canvas.result |= tvk_Panorama4Image_getImage(&canvas, &copy, nullptr, &origin, random.integer(1, 3) * kQ15One,
                                                   nullptr, nullptr, nullptr);
      const int32_t factor = random.integer(1, 3);
      // The division may give 0: a source 2 pixels wide shrunk by 3 leaves an image without
      // columns, which must still be accepted.
      GuardedImage small(source.width / factor, source.height / factor, format),
          means(small.width, small.height, kYuv444Yuv);
      canvas.result |= canvas.kernels->shrinkImage(&small, &source, factor);
      canvas.result |= canvas.kernels->shrinkToYuv444(&means, &source, factor);
      // The line starts left of the image, ends right of it and runs along its last row, so both
      // ends need clipping.
      canvas.result |= canvas.kernels->drawLine(&copy, -3, copy.height - 1, 50, copy.height - 1, 1, 2, 3);
      EXPECT_EQ(canvas.result, TVK_OK);
    }
  }
}

TEST(Renderer, SkipsHiddenRequestsAndKeepsMasksOnlyForPartlyCoveredCells) {
  const GuardedImage source = noise(64, 64, kYuv420Semiplanar);
  OneCell target(kYuv420Semiplanar);
  Canvas& canvas = target.canvas;
  canvas.draw(5, 5, shiftedRequest(source, kSize, 0, 0));
  // The first request fills this cell completely, so no mask is needed to tell its pixels apart.
  EXPECT_EQ(canvas.cellAt(5, 5)->coverage, nullptr);

  Cell* cell = canvas.cellAt(0, 0);
  const auto typeOf = [&](const Request& request) {
    int32_t type;
    tvk_Panorama4Renderer_getRenderType(&type, cell, &canvas, &request);
    return type;
  };
  // The right corners lie at source column 61, three short of the edge, and the cell's top four
  // rows are above the source.
  const Request atTheMargin = shiftedRequest(source, kSize, 64 - kSize - 3, -4, 20);
  EXPECT_EQ(typeOf(atTheMargin), 8);
  ASSERT_EQ(tvk_Panorama4Renderer_blend(cell, &canvas, &atTheMargin, canvas.kernels), TVK_OK);
  EXPECT_EQ(cell->coveredCount, kSize * (kSize - 4));
  // 14 is 2 for equal weights, 4 for the cell's own mask and 8 for the source margin. One pixel
  // further left the 8 disappears, and a weight of 32 gives 1 instead of 2.
  EXPECT_EQ(typeOf(shiftedRequest(source, kSize, 64 - kSize - 3, 0, 20)), 14);
  EXPECT_EQ(typeOf(shiftedRequest(source, kSize, 64 - kSize - 4, 0, 32)), 5);

  for (const int32_t weight : {20, 64, 0}) {
    // The weights also pick the shift: 20 gives 2, 64 gives 8 and 0 gives 0, so the final pixels
    // tell which request is on top.
    const Request request = shiftedRequest(source, kSize, weight / 8, 2, weight);
    tvk_Panorama4ImageCell_pushRenderInfo(cell, &canvas, &request);
  }
  int32_t count;
  ASSERT_EQ(tvk_Panorama4Renderer_renderAll(cell, &count, &canvas, canvas.kernels), TVK_OK);
  // Three requests are queued but two counted. The one of weight 64 covers the whole cell and
  // hides all that the one of weight 20 would draw, and weight 0 over it changes nothing.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(cell->renderState, CellRenderState::kFullyCovered);
  // Once full, the cell points to the canvas's shared mask instead of one of its own.
  EXPECT_EQ(cell->coverage, canvas.fullCoverage);
  EXPECT_EQ(samplesOf(target.image), samplesOf(source, 8, 2, kSize, kSize));
}

TEST(Renderer, ATypeIsOneWeightingPlusFlagsThatDoNotMix) {
  constexpr int32_t kArea = kSize * kSize, kPartly = 10;
  // The values are the indices of the pointer array in the loop below, so the two orders must
  // match.
  enum Mask { kNoMask, kOwnMask, kSharedMask };
  // A type is 0 for opaque, 1 for a weight of 32 throughout, 2 for other equal weights or 3 for
  // differing ones, plus 4 for an own mask, 8 for the source margin, 16 for a partly valid cell
  // and 32 for colour offsets. The last case adds up to 58.
  const struct {
    int32_t coveredCount;
    Mask mask;
    std::array<int32_t, 4> weights;
    int32_t shiftX;  // of the source under the cell: 64 - kSize - 3 brings the right corners to its margin
    bool partial;
    bool colored;
    int32_t type;
  } cases[] = {
      {0, kNoMask, {20, 20, 20, 20}, 0, false, false, 0},             // nothing yet: opaque whatever the weights
      {kPartly, kNoMask, {64, 64, 64, 63}, 0, false, false, 3},       // weights that differ
      {kPartly, kOwnMask, {64, 64, 64, 63}, 0, false, false, 3 + 4},  // and a coverage that matters
      {kArea, kSharedMask, {0, 0, 0, 0}, 0, false, false, 2},         // equal weights, zero included
      {kArea, kSharedMask, {0, 0, 0, -1}, 0, false, false, -2},       // invisible over a full cell
      {kArea, kNoMask, {32, 32, 32, 32}, 0, true, false, 1 + 16},     // half weight in part of a cell
      {0, kNoMask, {64, 64, 64, 64}, 0, true, true, 0 + 16 + 32},     // opaque, partial and coloured
      {kArea, kNoMask, {70, 80, 90, 99}, 0, false, true, 0 + 32},     // opaque by its weights, coloured
      {kPartly, kOwnMask, {32, 32, 32, 32}, 64 - kSize - 3, false, false, 1 + 12},
      {kPartly, kNoMask, {5, 5, 5, 5}, 64 - kSize - 3, true, true, 2 + 8 + 16 + 32},
  };
  const GuardedImage source = noise(64, 64, kYuv444Yuv);
  OneCell target(kYuv444Yuv);
  std::vector<uint8_t> ownMask(kArea, 1);
  for (const auto& [coveredCount, mask, weights, shiftX, partial, colored, type] : cases) {
    // A copy, so that no case changes the canvas's cell or leaves it pointing into `ownMask`.
    Cell cell = *target.canvas.cellAt(0, 0);
    cell.coveredCount = coveredCount;
    cell.coverage = std::array<uint8_t*, 3>{nullptr, ownMask.data(), target.canvas.fullCoverage}[mask];
    if (partial) cell.validRect = {0, 3, kSize, kSize - 2};
    Request request = shiftedRequest(source, kSize, shiftX, 4);
    std::copy(weights.begin(), weights.end(), request.weights);
    request.hasColorOffsets = colored;
    // 99 is no type in the table, so a call that stores nothing fails the comparison.
    int32_t found = 99;
    EXPECT_EQ(tvk_Panorama4Renderer_getRenderType(&found, &cell, &target.canvas, &request), TVK_OK);
    EXPECT_EQ(found, type) << "covered " << coveredCount << ", weights " << weights[0] << " " << weights[3];
  }
  Cell cell = *target.canvas.cellAt(0, 0);
  int32_t found = 99;
  tvk_Panorama4Renderer_getRenderType(&found, &cell, &target.canvas, nullptr);
  // Without a request the type is -1, distinct from the -2 of a request that would be invisible.
  EXPECT_EQ(found, -1);
}

}  // namespace
}  // namespace tvk::test
