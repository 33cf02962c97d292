/*
 * Spoils the motions or colours of stored frames by known amounts, runs tvk_Panorama4_perturb and
 * measures what is left of the error. An angle of view of 70 has the motions refined, while the
 * tests that pass -1.0 look at the colours alone. Colours are matched only under kMatchColours,
 * and the correction is written into the host's kept frames, so the tests measure those images
 * before and after. The blur for 32-bit images and the round trip of alignment data are tested at
 * the end.
 */
#include "panorama/controller/perturbation.h"

#include <cmath>

#include "panorama/controller/fixtures.h"
#include "panorama/controller/outputs.h"
#include "panorama/controller/stored_frames.h"

namespace tvk::test {
namespace {

// Angles are compared as plain numbers without wrapping, so they must stay clear of half a turn:
// 3.1 against -3.1 would count as 6.2. The tests here stay below 0.8 radians of yaw.
double largestAngleError(const Angles& found, const Angles& expected) {
  return std::max({std::abs(found.yaw - expected.yaw), std::abs(found.pitch - expected.pitch),
                   std::abs(found.roll - expected.roll)});
}

TEST(Perturbation, BringsWrongMotionsBackToTheScene) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(0), TVK_OK);
  std::vector<double> yaws;
  for (double yaw = 0; yaw < 0.8; yaw += 0.05) {
    // Only the yaws of stored frames are noted, so an index into yaws is also an index into the
    // controller's motions.
    if (controller.turnTo(yaw) != kNoImageId) yaws.push_back(yaw);
  }
  ASSERT_GE(yaws.size(), 3u);

  // Every stored frame is turned 0.02 radians away, about another axis each time.
  const FrameCamera camera = cameraOf(controller);
  // The last entry splits its turn over two axes: 0.014 on both makes about 0.02 together.
  const Angles turns[] = {{0.02, 0, 0}, {0, 0.02, 0}, {0, 0, -0.02}, {-0.014, 0.014, 0}};
  for (int32_t index = 0; index < std::ssize(yaws); ++index) {
    // The reference changes the controller's own entry, which outputMotion reads back just below.
    auto& motionId = elementAt<tvk_Panorama4MotionId>(controller.motionIds, index);
    motionId.relative = product(camera.motionOf(turns[index % 4]), motionId.relative);
    tvk_Mvec8Real wrong;
    outputMotion(controller, index, wrong);
    // The limit lies under 0.014, the largest single angle of the split turn. It shows that the
    // motions are wrong before they are refined.
    EXPECT_GT(largestAngleError(camera.anglesOf(wrong), {yaws[index], 0, 0}), 0.012) << index;
  }

  // The frames are registered against the key images, which the tracker chains as a flat mosaic: the last of them,
  // 0.75 radians along, it places 0.07 too short. The refined frames keep a little of that, about 0.005 radians for
  // each radian along.
  ASSERT_EQ(tvk_Panorama4_perturb(&controller, 320, 240, 70), TVK_OK);
  ASSERT_NE(controller.refinedMotions, nullptr);
  for (int32_t index = 0; index < std::ssize(yaws); ++index) {
    // The limit grows from 0.0025 at the first frame to about 0.0044 at 0.75 radians, less than a
    // quarter of the 0.02 put in.
    EXPECT_LT(largestAngleError(camera.anglesOf(controller.refinedMotions[index]), {yaws[index], 0, 0}),
              0.0025 + 0.0025 * yaws[index])
        << index;
  }
  // A frame stored afterwards has no refined motion, so none is used.
  controller.turnTo(0.8, 1);
  EXPECT_EQ(controller.refinedMotions, nullptr);
}

struct Yuv {
  double y, u, v;
};

// By floating-point BT.601, as the test pictures are made.
Yuv yuvOf(const Rgb& pixel) {
  const double luma = lumaOf(pixel);
  // The chroma is centred on zero rather than 128, which makes no difference here, as only
  // differences of these values are used.
  return {luma, 0.564 * (pixel[2] - luma), 0.713 * (pixel[0] - luma)};
}

// The mean colour difference from one frame to another where the cameras see the same, sampled on a grid.
Yuv meanDifference(const Picture& from, const Camera& fromCamera, const Picture& to, const Camera& toCamera) {
  Yuv sum = {};
  int32_t count = 0;
  for (int32_t y = 4; y < from.height - 4; y += 3) {
    for (int32_t x = 4; x < from.width - 4; x += 3) {
      const tvk_PointReal there = fromCamera.mapTo(toCamera, x, y);
      // Points that land outside the other frame or within 4 pixels of its edge are left out, so
      // only the overlap counts.
      if (there.x < 4 || there.y < 4 || there.x >= to.width - 4 || there.y >= to.height - 4) continue;
      const Yuv a = yuvOf(from.at(x, y)), b = yuvOf(to.at(int32_t(there.x), int32_t(there.y)));
      // The sign is second frame minus first: a brighter first frame gives a negative luma
      // difference.
      sum = {sum.y + b.y - a.y, sum.u + b.u - a.u, sum.v + b.v - a.v};
      ++count;
    }
  }
  // The cameras have to overlap. Without a common sample this divides zero by zero, and the
  // comparisons with the result fail.
  return {sum.y / count, sum.u / count, sum.v / count};
}

TEST(Perturbation, MatchesTheColoursOfOverlappingFramesInEveryByteOrder) {
  // The middle frame overlaps both others, so it is the one that gets the tint and is compared
  // with either side.
  const std::vector<double> yaws = {0, 0.35, 0.7};
  // The last frames' sides are not a multiple of the copies' reduction.
  const struct {
    int32_t format;
    int32_t width, height;
  } cases[] = {{kYuv420Semiplanar, 320, 240},
               {kYvu420Semiplanar, 320, 240},
               {kYuv422Planar, 320, 240},
               {kYuv444Yuv, 320, 240},
               {kYuv420Semiplanar, 326, 246}};
  for (const auto& [format, width, height] : cases) {
    TestHeap heap;
    Controller controller(heap);
    controller.rig.camera.width = width;
    controller.rig.camera.height = height;
    controller.keepFrames();
    controller.options = kMatchColours;
    loadFrames(controller, yaws, format);
    // The middle frame was taken brighter and redder.
    Camera middle = controller.rig.camera;
    middle.yaw = yaws[1];
    Picture tinted = middle.photograph(*controller.rig.scene);
    // Where nothing clips, 30 more red and 8 more green raise luma by about 0.299 * 30 + 0.587 * 8
    // = 13.7 and v by 0.713 * (30 - 13.7) = 11.6, and lower u by 7.7.
    for (Rgb& pixel : tinted.pixels) pixel = {clampToByte(pixel[0] + 30), clampToByte(pixel[1] + 8), pixel[2]};
    // The old frame has to be erased first, as emplace leaves an existing entry as it is.
    controller.kept.erase(1);
    controller.kept.emplace(1, toImage(tinted, format));

    // Converts the kept images anew at each call, so the same measurement shows the frames before
    // and after they are corrected in place.
    const auto differences = [&] {
      std::vector<Yuv> found;
      for (const int32_t side : {0, 2}) {
        Camera other = controller.rig.camera;
        other.yaw = yaws[side];
        found.push_back(
            meanDifference(toPicture(controller.kept.at(1)), middle, toPicture(controller.kept.at(side)), other));
      }
      return found;
    };
    const std::vector<Yuv> before = differences();
    ASSERT_EQ(tvk_Panorama4_perturb(&controller, width, height, -1.0), TVK_OK) << format;
    EXPECT_EQ(controller.refinedMotions != nullptr, true);  // the loaded motions stay
    const std::vector<Yuv> after = differences();
    for (size_t side = 0; side < before.size(); ++side) {
      // The tint has to be visible beforehand, or the check after matching would prove nothing.
      EXPECT_LT(before[side].y, -10) << format;
      EXPECT_LT(before[side].v, -5) << format;
      for (const auto& [was, is] : {std::pair{before[side].y, after[side].y},
                                    {before[side].u, after[side].u},
                                    {before[side].v, after[side].v}}) {
        // A quarter of the old difference may remain, but 1.5 levels are allowed in any case: 13.7
        // may leave 3.4, while 4 may leave 1.5.
        EXPECT_LT(std::abs(is), std::max(1.5, std::abs(was) / 4)) << format << " " << side << ": " << was;
      }
    }
    if (width == 320 && format == kYuv420Semiplanar) {
      ScopedImage stitched(heap);
      tvk_Panorama4_outputImage(&controller, &stitched, nullptr);
      keepForViewing("controller-matched", toPicture(stitched));
    }
  }
}

TEST(Perturbation, CorrectsAPlaceThatOneHundredAndTwentyNineFramesShare) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.options = kMatchColours;
  // With one more sample than a seven-bit count holds.
  constexpr int32_t kFrames = 129;
  const Picture view = controller.rig.camera.photograph(*controller.rig.scene);
  for (int32_t id = 0; id < kFrames; ++id) controller.kept.emplace(id, toImage(view, kYuv420Semiplanar));
  // With a yaw of zero for all of them, the frames lie exactly on each other.
  const std::vector<uint8_t> block = alignmentBlock(controller.rig.camera, std::vector<double>(kFrames, 0));
  ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar), TVK_OK);
  // The last frame is brighter on its left half only, which no single offset mends. All others come before it, so it
  // takes their full difference.
  GuardedImage& last = controller.kept.at(kFrames - 1);
  for (int32_t y = 0; y < last.height; ++y) {
    for (int32_t x = 0; x < last.width / 2; ++x) last.planes[0].row(y)[x] += 12;
  }
  // The mean is taken over columns from left up to, but without, right. The bands used below keep
  // 48 pixels away from the step at column 160 and 16 from the sides, so the transition between
  // the halves is not measured.
  const auto meanDifference = [&](int32_t left, int32_t right) {
    double sum = 0;
    for (int32_t y = 16; y < last.height - 16; ++y) {
      for (int32_t x = left; x < right; ++x)
        sum += last.planes[0].row(y)[x] - controller.kept.at(0).planes[0].row(y)[x];
    }
    return sum / ((last.height - 32) * (right - left));
  };
  // Confirms that the step is really there: bytes that wrapped past 255 would pull the mean away
  // from 12.
  ASSERT_NEAR(meanDifference(16, 112), 12, 0.5);

  ASSERT_EQ(tvk_Panorama4_perturb(&controller, 320, 240, -1.0), TVK_OK);
  // One offset for the whole frame would leave about 6 on the left and -6 on the right. Both bands
  // near zero show that the correction varies across the frame.
  EXPECT_NEAR(meanDifference(16, 112), 0, 1.5);
  EXPECT_NEAR(meanDifference(208, 304), 0, 1.5);
}

TEST(Perturbation, RunsBeforeTheStitchedOutputOfTrackedFrames) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(kMatchColours), TVK_OK);
  controller.sweep(0.5);
  ASSERT_GE(controller.kept.size(), 2u);
  GuardedImage& second = controller.kept.at(1);
  // Returns the mean, in whole levels, despite its name.
  const auto lumaSum = [](const tvk_Image& frame) {
    int64_t sum = 0;
    for (int32_t y = 0; y < frame.height; ++y) {
      for (int32_t x = 0; x < frame.width; ++x) sum += frame.planes[0].row(y)[x];
    }
    return sum / (frame.width * frame.height);
  };
  // Both levels are taken before the second frame is brightened, as the frames themselves are
  // changed from here on.
  const int64_t firstTaken = lumaSum(controller.kept.at(0)), taken = lumaSum(second);
  for (int32_t y = 0; y < second.height; ++y) {
    for (int32_t x = 0; x < second.width; ++x)
      second.planes[0].row(y)[x] = clampToByte(second.planes[0].row(y)[x] + 20);
  }

  ScopedImage panorama(heap);
  // No explicit call to tvk_Panorama4_perturb comes before this, so the stitched output has to run
  // the matching itself.
  ASSERT_EQ(tvk_Panorama4_outputImage(&controller, &panorama, nullptr), TVK_OK);
  EXPECT_EQ(controller.refinedMotions, nullptr);  // the tracked motions stay
  // The frames meet between their levels.
  EXPECT_LT(lumaSum(second), taken + 10);
  // The first frame has to rise as well; darkening only the second would leave it at its old
  // level.
  EXPECT_GT(lumaSum(controller.kept.at(0)), firstTaken + 3);
}

// Two frames of one view, the first brighter on its left half. The first takes half their difference, the second
// then meets the first as it was corrected: both end where they met, left and right.
TEST(Perturbation, MatchesEachFrameToTheOnesCorrectedBeforeIt) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.options = kMatchColours;
  const Picture view = controller.rig.camera.photograph(*controller.rig.scene);
  for (int32_t id = 0; id < 2; ++id) controller.kept.emplace(id, toImage(view, kYuv420Semiplanar));
  const std::vector<uint8_t> block = alignmentBlock(controller.rig.camera, {0, 0});
  ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&controller, block.data(), kYuv420Semiplanar), TVK_OK);
  GuardedImage &first = controller.kept.at(0), &second = controller.kept.at(1);
  // A third image of the same view stays outside the controller and gives the level that both
  // frames started from.
  const GuardedImage taken = toImage(view, kYuv420Semiplanar);
  for (int32_t y = 0; y < first.height; ++y) {
    for (int32_t x = 0; x < first.width / 2; ++x) first.planes[0].row(y)[x] += 12;
  }
  const auto meanDifference = [&](const tvk_Image& a, const tvk_Image& b, int32_t left, int32_t right) {
    double sum = 0;
    for (int32_t y = 16; y < a.height - 16; ++y) {
      for (int32_t x = left; x < right; ++x) sum += a.planes[0].row(y)[x] - b.planes[0].row(y)[x];
    }
    return sum / ((a.height - 32) * (right - left));
  };

  ASSERT_EQ(tvk_Panorama4_perturb(&controller, 320, 240, -1.0), TVK_OK);
  // On the left the first frame goes from 12 to 6 above the view, and the second then rises from 0
  // to meet it at 6. On the right nothing differs, so both stay at 0.
  for (const auto& [left, right, met] : {std::tuple{16, 112, 6.0}, {208, 304, 0.0}}) {
    EXPECT_NEAR(meanDifference(first, second, left, right), 0, 1.5) << left;
    EXPECT_NEAR(meanDifference(second, taken, left, right), met, 1.5) << left;
  }
}

TEST(Perturbation, LeavesALoneFrameAlone) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.options = kMatchColours;
  loadFrames(controller, {0.3});
  // This is a copy of the pixels, so it keeps the old state even if the frame is changed in place.
  const std::vector<uint8_t> before = pixelsOf(controller.kept.at(0));
  EXPECT_EQ(tvk_Panorama4_perturb(&controller, 320, 240, -1.0), TVK_OK);
  EXPECT_EQ(pixelsOf(controller.kept.at(0)), before);
}

// Frames that differ keep every pixel when matching is not asked for.
TEST(Perturbation, LeavesTheFramesAloneWithoutTheMatchingOption) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  loadFrames(controller, {0, 0.35});
  GuardedImage& second = controller.kept.at(1);
  for (int32_t y = 0; y < second.height; ++y) {
    for (int32_t x = 0; x < second.width; ++x)
      second.planes[0].row(y)[x] = clampToByte(second.planes[0].row(y)[x] + 20);
  }
  // Copied after the brightening, so the frames differ by up to 20 levels and matching them would
  // show.
  const std::vector<uint8_t> first = pixelsOf(controller.kept.at(0)), brighter = pixelsOf(second);
  EXPECT_EQ(tvk_Panorama4_perturb(&controller, 320, 240, -1.0), TVK_OK);
  EXPECT_EQ(pixelsOf(controller.kept.at(0)), first);
  EXPECT_EQ(pixelsOf(second), brighter);
}

TEST(Perturbation, ReportsEachFailingAllocationAndLeaksNothing) {
  forEachLoadedControllerFailingAllocation(
      [](Controller& controller) {
        const tvk_Result result = tvk_Panorama4_perturb(&controller, 320, 240, -1.0);
        // The error has to be exactly the one for memory, and only when an allocation did fail.
        // The matching option passed below brings the colour correction's allocations into the
        // test.
        EXPECT_EQ(result, allocationFailed() ? TVK_OUT_OF_MEMORY : TVK_OK);
      },
      kMatchColours);
}

struct Int32Image : ScopedImage {
  Int32Image(tvk_Environment* heap, int32_t columns, int32_t rows, int32_t value) : ScopedImage(heap) {
    EXPECT_EQ(tvk_Image_init(this, columns, rows, nullptr, kInt32), TVK_OK);
    // Filled row by row, because the rows of an image need not follow each other without a gap.
    for (int32_t y = 0; y < rows; ++y) std::fill_n(at(0, y), columns, value);
  }
  // The position is not checked, so x and y must lie inside the image.
  int32_t* at(int32_t x, int32_t y) { return planes[0].row<int32_t>(y) + x; }
};

TEST(Perturbation, BlursAsAGaussianAndHoldsTheEdges) {
  TestHeap heap;
  // An impulse spreads as the product of two sampled Gaussians of 31 taps.
  constexpr int32_t kImpulse = 1 << 24;
  // The impulse lies 30 pixels from each edge, twice the reach of the taps, so the edges play no
  // part. The peak after blurring is still about 51000, against which a tolerance of 2 is small.
  Int32Image impulse(heap, 61, 61, 0);
  *impulse.at(30, 30) = kImpulse;
  // Source and destination are the same image, so the blur has to work in place.
  ASSERT_EQ(_tvk_Panorama4_gaussianBlurInt32(&impulse, &impulse), TVK_OK);
  double sum = 0;
  // The divisor 112.5 is 2 * 7.5 * 7.5, a standard deviation of 7.5 pixels. Dividing by the sum
  // makes the taps add up to one.
  for (int32_t k = -15; k <= 15; ++k) sum += std::exp(-k * k / 112.5);
  for (int32_t dy = -20; dy <= 20; dy += 3) {
    for (int32_t dx = -20; dx <= 20; dx += 2) {
      // The grid reaches 20 pixels out, so it also checks that nothing arrives beyond the
      // fifteenth.
      const auto tap = [&](int32_t k) { return std::abs(k) <= 15 ? std::exp(-k * k / 112.5) / sum : 0; };
      EXPECT_NEAR(*impulse.at(30 + dx, 30 + dy), kImpulse * tap(dx) * tap(dy), 2) << dx << " " << dy;
    }
  }

  // Beyond the edges the taps see the centre, also in an image narrower than the taps reach.
  for (const auto& [width, height] : {std::pair{40, 36}, {9, 5}}) {
    // A flat image has to stay flat. Taking zeros from beyond the edges would instead darken a
    // corner to roughly a quarter of 5000.
    Int32Image flat(heap, width, height, 5000), blurred(heap, width, height, 0);
    ASSERT_EQ(_tvk_Panorama4_gaussianBlurInt32(&blurred, &flat), TVK_OK);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) EXPECT_NEAR(*blurred.at(x, y), 5000, 1) << x << " " << y;
    }
  }
  // Source and destination must have the same size.
  Int32Image other(heap, 9, 6, 0);
  EXPECT_EQ(_tvk_Panorama4_gaussianBlurInt32(&other, &impulse), TVK_BAD_ARGUMENT);
}

TEST(AlignmentData, RoundTripsToTheSamePicture) {
  TestHeap heap;
  Controller tracked(heap);
  tracked.keepFrames();
  tracked.keySpacing = 0.2;
  ASSERT_EQ(tracked.init(0), TVK_OK);
  tracked.sweep(0.7);
  const std::vector<uint8_t> block = tracked.alignmentData();

  Controller loaded(heap);
  // The loaded controller gets its frames through the callbacks of the tracked one, which
  // therefore has to live as long.
  loaded.storeCallbacks = tracked.storeCallbacks;  // the same host
  ASSERT_EQ(tvk_Panorama4_loadAlignmentData(&loaded, block.data(), kYuv420Semiplanar), TVK_OK);
  // Saving again must give the same bytes, so nothing is lost or rounded on the way in.
  EXPECT_EQ(loaded.alignmentData(), block);
  ScopedImage original(heap), again(heap);
  ASSERT_EQ(tvk_Panorama4_outputImage(&tracked, &original, nullptr), TVK_OK);
  ASSERT_EQ(tvk_Panorama4_outputImage(&loaded, &again, nullptr), TVK_OK);
  // Wider than a single frame, so the comparison covers a picture made of several.
  EXPECT_GT(original.width, 320);
  EXPECT_EQ(pixelsOf(again), pixelsOf(original));
  keepForViewing("controller-tracked", toPicture(original));
}

}  // namespace
}  // namespace tvk::test
