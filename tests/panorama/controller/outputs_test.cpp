/*
 * Builds panoramas from frames photographed at known yaws and checks where the outputs put them.
 * The tests fill a controller from ready motions or through a tracked sweep, call the bounds,
 * stitch, compose or preview functions, and search the result for the middles of the frames that
 * the host kept. Frame ids count up from zero, so an id also picks the yaw that the frame was
 * taken at. The canvas previews need the background work finished and the queued cells rendered
 * first, or the picture would depend on timing.
 */
#include "panorama/controller/outputs.h"

#include <cmath>

#include "panorama/controller/background_work.h"
#include "panorama/controller/fixtures.h"

namespace tvk::test {
namespace {

// Radians, rising from zero and indexed by frame id. At a focal length of 200 pixels, for example,
// neighbouring middles lie 40 pixels apart and the last one 160 pixels from the first.
const std::vector<double> kYaws = {0, 0.2, 0.4, 0.6, 0.8};

// The place is the top left corner of the best fit, not its middle. Patches of one size shift both
// alike, so the difference of two matches is the distance between their middles.
struct Match {
  int32_t x, y;
  double error;  // mean luma difference
};

// Rows follow each other without padding, so a row starts at its number times the width. The
// conversion is done once, ahead of a search that reads the same pixel for many offsets.
std::vector<float> lumaPlane(const Picture& picture) {
  std::vector<float> luma(picture.pixels.size());
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = float(lumaOf(picture.pixels[i]));
  return luma;
}

// Where the patch fits best, by brute force over the middle third of the rows, where level frames put their middles.
Match findPatch(const Picture& picture, const Picture& patch) {
  const std::vector<float> hay = lumaPlane(picture), needle = lumaPlane(patch);
  // The start value exceeds the largest sum that a patch of 24 by 24 can reach, 576 * 255 =
  // 146880. If the patch fits nowhere it survives, and even its mean is far over the tolerances
  // used here.
  Match best = {0, 0, 1e9};
  // With 240 rows and a patch of 24, y runs from 68 to 136, and a centred middle lies at 108. For
  // such a patch the picture needs at least 36 rows, so that y does not start below zero.
  for (int32_t y = picture.height / 3 - patch.height / 2; y + patch.height <= picture.height * 2 / 3; ++y) {
    for (int32_t x = 0; x + patch.width <= picture.width; ++x) {
      double sum = 0;
      for (int32_t row = 0; row < patch.height; ++row) {
        const float* a = &hay[size_t(y + row) * picture.width + x];
        const float* b = &needle[size_t(row) * patch.width];
        for (int32_t column = 0; column < patch.width; ++column) sum += std::abs(a[column] - b[column]);
      }
      // Plain sums can be compared because the patch size is the same at every offset. Ties keep
      // the topmost, then the leftmost place.
      if (sum < best.error) best = {x, y, sum};
    }
  }
  // The sum becomes a mean per pixel, so callers give their tolerances in luma levels whatever the
  // patch size.
  best.error /= patch.width * patch.height;
  return best;
}

// The middle of each frame, where the cylinder hardly bends it, lies one focal length further along for each radian
// that the camera turned.
void expectFramesInPlace(Controller& controller, const Picture& panorama, double tolerance) {
  const double focalLength = controller.rig.camera.focalLength();
  std::optional<Match> previous;
  for (int32_t id = 0; id < std::ssize(kYaws); ++id) {
    // The patch is centred in a frame of 320 by 240: 148 + 12 = 160 and 108 + 12 = 120.
    const Picture middle = crop(toPicture(controller.kept.at(id)), 148, 108, 24, 24);
    const Match match = findPatch(panorama, middle);
    EXPECT_LT(match.error, tolerance) << id;
    // Only the distance to the frame before is checked, so the panorama may start anywhere. The
    // first frame has to match but has no distance to check.
    if (previous) {
      // The absolute value accepts a panorama that runs either way, left to right or right to
      // left.
      EXPECT_NEAR(std::abs(match.x - previous->x), (kYaws[id] - kYaws[id - 1]) * focalLength, 1.5) << id;
      EXPECT_NEAR(match.y, previous->y, 1) << id;
    }
    previous = match;
  }
}

TEST(ControllerOutputs, StitchTheFramesWhereTheyBelong) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  loadFrames(controller, kYaws);
  const double focalLength = controller.rig.camera.focalLength();

  tvk_Rect bounds, clip;
  ASSERT_EQ(tvk_Panorama4_getBoundingRect(&controller, &bounds), TVK_OK);
  ASSERT_EQ(tvk_Panorama4_getClippingRect(&controller, &clip), TVK_OK);
  // On a cylinder whose radius is the focal length.
  const double frameWidth = 2 * std::atan(160 / focalLength) * focalLength;
  // Half a frame sticks out beyond the first and the last middle. At a focal length of 200, a
  // frame is 2 * atan(0.8) * 200, about 270 pixels wide on the cylinder, and the bounds 160 + 270
  // = 430.
  EXPECT_NEAR(width(bounds), kYaws.back() * focalLength + frameWidth, 2 * controller.cellSize);
  EXPECT_NEAR(height(bounds), 240, 2 * controller.cellSize);
  EXPECT_TRUE(contains(bounds, clip));
  // The clip may lose the rims of the outer frames, but it has to stay wider than the distance
  // between their middles.
  EXPECT_GT(width(clip), kYaws.back() * focalLength);
  EXPECT_GT(height(clip), 240 - 2 * controller.cellSize);

  ScopedImage whole(heap);
  // An image without a size is given one by the call, and a null rectangle asks for the whole
  // panorama.
  ASSERT_EQ(tvk_Panorama4_outputImage(&controller, &whole, nullptr), TVK_OK);
  EXPECT_EQ(whole.width, width(bounds));
  EXPECT_EQ(whole.height, height(bounds));
  const Picture panorama = toPicture(whole);
  keepForViewing("controller-stitched", panorama);
  expectFramesInPlace(controller, panorama, 5);

  // A part whose edges cut cells is drawn up to them, as in the whole.
  const tvk_Rect part = {bounds.left + 44, bounds.top + 20, bounds.left + 44 + 302, bounds.top + 20 + 150};
  GuardedImage window(width(part), height(part), kYuv420Semiplanar);
  ASSERT_EQ(tvk_Panorama4_outputImage(&controller, &window, &part), TVK_OK);
  // The part is given in panorama coordinates and the crop in those of the output, which differ by
  // the corner of the bounds. Both offsets are even, so the chroma pairs of window and whole cover
  // the same pixels and equality can be exact.
  EXPECT_EQ(toPicture(window).pixels, crop(panorama, 44, 20, width(part), height(part)).pixels);
}

// An output with either side of no size has no size: it is given the whole panorama.
TEST(ControllerOutputs, StitchIntoAnOutputWithASideOfNoSizeTheWholePanorama) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  loadFrames(controller, kYaws);
  ScopedImage whole(heap);
  ASSERT_EQ(tvk_Panorama4_outputImage(&controller, &whole, nullptr), TVK_OK);
  for (const auto& [sideWidth, sideHeight] : {std::pair{64, 0}, {0, 48}}) {
    ScopedImage output(heap);
    // Only the sides are set and no planes, so the call has to provide the pixels as well as
    // choose the size.
    output.width = sideWidth;
    output.height = sideHeight;
    ASSERT_EQ(tvk_Panorama4_outputImage(&controller, &output, nullptr), TVK_OK);
    EXPECT_EQ(output.width, whole.width) << sideWidth;
    EXPECT_EQ(output.height, whole.height) << sideWidth;
    EXPECT_EQ(pixelsOf(output), pixelsOf(whole)) << sideWidth;
  }
}

TEST(ControllerOutputs, ComposeTheFramesAndReportWhatTheyFill) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  loadFrames(controller, kYaws);
  tvk_Rect bounds, clip;
  tvk_Panorama4_getBoundingRect(&controller, &bounds);
  tvk_Panorama4_getClippingRect(&controller, &clip);

  ScopedImage composed(heap);
  ASSERT_EQ(tvk_Panorama4_outputImage2(&controller, &composed, nullptr), TVK_OK);
  // Given no size, composing chooses its own, which may differ from the bounds by a cell at either
  // end.
  EXPECT_NEAR(composed.width, width(bounds), 2 * controller.cellSize);
  EXPECT_NEAR(composed.height, height(bounds), 2 * controller.cellSize);
  const Picture panorama = toPicture(composed);
  keepForViewing("controller-composed", panorama);
  expectFramesInPlace(controller, panorama, 6);

  GuardedImage window(width(bounds), height(bounds), kYuv420Semiplanar);
  // The rectangle goes in as the part of the panorama to draw and comes back as the part of the
  // window that the frames fill.
  tvk_Rect filled = bounds;
  ASSERT_EQ(tvk_Panorama4_outputImage2(&controller, &window, &filled), TVK_OK);
  keepForViewing("controller-composed-in-place", toPicture(window));
  expectFramesInPlace(controller, toPicture(window), 6);
  // The reported rectangle counts from the window's corner. With bounds.left at -140 and clip.left
  // at -120, filled.left should be near 20.
  const tvk_Rect expected = moved(clip, -bounds.left, -bounds.top);
  EXPECT_NEAR(filled.left, expected.left, controller.cellSize);
  EXPECT_NEAR(filled.top, expected.top, controller.cellSize);
  EXPECT_NEAR(filled.right, expected.right, controller.cellSize);
  EXPECT_NEAR(filled.bottom, expected.bottom, controller.cellSize);
}

TEST(ControllerOutputs, ComposeAFullTurnOfTheSensorDrivenTracker) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  ASSERT_EQ(tvk_Panorama4_init(&controller, 320, 240, kYuv420Semiplanar, 70, kSensorDrivenEngine), TVK_OK);
  std::vector<double> yaws;
  for (int32_t frame = 0; frame < 80; ++frame) {
    // The steps are 4.5 degrees. The last frame stops one step short of the full turn, so the
    // first view is not taken twice.
    const double yaw = kTwoPi * frame / 80;
    GuardedImage image = controller.rig.frame(yaw);
    const Rotation reading = controller.rig.sensorReading();
    // Both slots get the same reading, before the frame that it belongs to is added.
    for (const int32_t slot : {0, 1}) tvk_Panorama4_setSensorRotationMatrix(&controller, reading.data(), slot);
    int32_t use = 0;
    ASSERT_EQ(tvk_Panorama4_addImage(&controller, &image, &use), TVK_OK);
    // A frame that was not stored is dropped together with its yaw. This keeps yaws[id] the yaw of
    // kept.at(id), which the loop at the end relies on.
    if (use == kNoImageId) continue;
    controller.kept.emplace(use, std::move(image));
    yaws.push_back(yaw);
  }
  ASSERT_EQ(tvk_Panorama4_end(&controller), TVK_OK);
  // The width and the wrap-around checked below hold for a closed turn only, so the test stops
  // here without one.
  ASSERT_EQ(controller.engine.param.loopClosed, 1);

  ScopedImage composed(heap);
  ASSERT_EQ(tvk_Panorama4_outputImage2(&controller, &composed, nullptr), TVK_OK);
  const Picture panorama = toPicture(composed);
  keepForViewing("controller-full-turn", panorama);
  const double focalLength = controller.rig.camera.focalLength();
  // The cylinder is cut half a turn from the first frame, and the frames that the cut meets go to one side.
  const double frameWidth = 2 * std::atan(160 / focalLength) * focalLength;
  // At a focal length of 200 the circumference is about 1257 pixels. Frames kept whole at the cut
  // can add up to one frame width, about 270, and two cells.
  EXPECT_GE(composed.width, kTwoPi * focalLength);
  EXPECT_LE(composed.width, kTwoPi * focalLength + frameWidth + 2 * controller.cellSize);
  // Each frame's middle one focal length along for each radian that the device turned from the first frame; the scene
  // moves right as it turns.
  std::optional<Match> first;
  for (int32_t id = 0; id < std::ssize(yaws); ++id) {
    const Match match = findPatch(panorama, crop(toPicture(controller.kept.at(id)), 148, 108, 24, 24));
    EXPECT_LT(match.error, 8) << id;
    if (!first) {
      first = match;
    } else {
      const double along = first->x - match.x;
      // A frame beyond the cut is found a whole circumference away from where its yaw puts it.
      // With 1257 pixels around, a frame expected at 942 may be found at -315; the remainder of
      // -1257 is 0, so both places count as right.
      EXPECT_NEAR(std::remainder(along - yaws[id] * focalLength, kTwoPi * focalLength), 0, 4) << id;
    }
  }
}

TEST(ControllerOutputs, PreviewTheOwnCanvasAroundTheFrame) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(kOwnStitching | kIncrementalPreview), TVK_OK);
  controller.sweep(0.6);
  // The worker has to be done before the queued cells are rendered, so that the preview sees a
  // canvas at rest.
  ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
  ASSERT_EQ(renderQueuedCells(controller, kAllRequests), TVK_OK);
  // This frame is only shown over the canvas; it is not added to the panorama.
  const GuardedImage frame = controller.rig.frame(0.55);
  tvk_Rect drawn;
  tvk_Panorama4Image_getBoundingRect(&controller.canvas, &drawn);

  // A preview of no size shows all of the canvas.
  ScopedImage full(heap);
  ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &full, &frame), TVK_OK);
  // The sides are rounded down to even numbers, as 4:2:0 chroma covers two pixels each way: 417
  // becomes 416.
  EXPECT_EQ(full.width, width(drawn) & ~1);
  EXPECT_EQ(full.height, height(drawn) & ~1);
  keepForViewing("controller-preview", toPicture(full));
  const Picture firstMiddle = crop(toPicture(controller.kept.at(0)), 148, 108, 24, 24);
  // The frames were tracked, and are placed to a pixel or so.
  EXPECT_LT(findPatch(toPicture(full), firstMiddle).error, 10);

  // A smaller one, drawn again only where it has to be, the same as if it were drawn afresh.
  GuardedImage small(224, 144, kYuv420Semiplanar);
  ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &small, &frame), TVK_OK);
  const int32_t step = controller.previewStep;
  // One step less would leave the canvas too large, so it is not reduced more than needed. The
  // canvas has to be larger than the preview here, as a step of 1 would divide by zero.
  EXPECT_TRUE(width(drawn) / (step - 1) > 160 || height(drawn) / (step - 1) > 144) << step;
  EXPECT_LE(width(drawn) / step, 224);
  for (const double yaw : {0.55, 0.4}) {
    controller.turnTo(yaw, kNoImageId);
    ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
    ASSERT_EQ(renderQueuedCells(controller, kAllRequests), TVK_OK);
    const GuardedImage moving = controller.rig.frame(yaw);
    // The same image is passed in each round, because an incremental preview builds on the pixels
    // left from the call before.
    ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &small, &moving), TVK_OK);
    GuardedImage afresh(224, 144, kYuv420Semiplanar);
    // Without the option the preview is drawn in full, which gives the reference. The option is
    // set again afterwards, so the next round updates the small preview incrementally.
    controller.options &= ~kIncrementalPreview;
    ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &afresh, &moving), TVK_OK);
    controller.options |= kIncrementalPreview;
    EXPECT_EQ(pixelsOf(small), pixelsOf(afresh)) << yaw;
  }
  keepForViewing("controller-preview-small", toPicture(small));

  // Reduced by three, the cells start on odd columns, and still every chroma pair is written: a pair is (0, 0) only
  // where nothing was, as no colour converts to it.
  GuardedImage third(150, 96, kYuv420Semiplanar);
  ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &third, &frame), TVK_OK);
  ASSERT_EQ(controller.previewStep, 3);
  keepForViewing("controller-preview-third", toPicture(third));
  int32_t unwritten = 0;
  for (int32_t y = 0; y < third.height / 2; ++y) {
    const uint8_t* pairs = third.planes[1].row(y);
    // The chroma plane has half the rows, with the two values of a pair side by side, so x steps
    // over bytes in twos. The count takes in the margins around the canvas too.
    for (int32_t x = 0; x < third.width; x += 2) unwritten += pairs[x] == 0 && pairs[x + 1] == 0;
  }
  EXPECT_EQ(unwritten, 0);

  // A preview short for the canvas is reduced as far as its height asks.
  GuardedImage flat(448, 40, kYuv420Semiplanar);
  // A canvas 416 wide and 240 high would fit the width unreduced, but its height asks for a step
  // of 6.
  ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &flat, &frame), TVK_OK);
  EXPECT_LE(height(drawn) / controller.previewStep, 40);

  // The frame goes over the canvas at half weight: under two flat frames 239 levels apart the luma differs by half.
  controller.options &= ~kIncrementalPreview;
  const auto underFlatFrame = [&](uint8_t level) {
    GuardedImage flatFrame(frame.width, frame.height, kYuv420Semiplanar), preview(224, 144, kYuv420Semiplanar);
    flatFrame.fill(level);
    // A fatal assertion returns without a value, so it cannot be used in a lambda that returns a
    // preview.
    EXPECT_EQ(tvk_Panorama4_getPreviewImage(&controller, &preview, &flatFrame), TVK_OK);
    return preview;
  };
  const GuardedImage bright = underFlatFrame(255), dark = underFlatFrame(16);
  keepForViewing("controller-preview-flat-frame", toPicture(bright));
  int32_t blended = 0;
  for (int32_t y = 0; y < bright.height; ++y) {
    for (int32_t x = 0; x < bright.width; ++x) {
      const int32_t difference = bright.planes[0].row(y)[x] - dark.planes[0].row(y)[x];
      // Where the flat frame does not reach, both previews show the same canvas and are equal.
      // Where it does, half of 239 is 119.5, which rounds to 119 or 120.
      if (difference == 0) continue;
      ++blended;
      ASSERT_TRUE(difference == 119 || difference == 120) << difference << " at " << x << ", " << y;
    }
  }
  // At least a tenth of the preview has to be blended, or the loop above could pass by skipping
  // everything.
  EXPECT_GT(blended, 224 * 144 / 10);

  // With the options cleared there is no own stitching, and a preview is refused.
  controller.options = 0;
  EXPECT_EQ(tvk_Panorama4_getPreviewImage(&controller, &small, &frame), TVK_UNSUPPORTED);
}

// A preview at least as large as the window shows it at full size: unreduced, the first frame's middle is found in
// it as it was taken.
TEST(ControllerOutputs, PreviewLargeEnoughForTheWindowIsNotReduced) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(kOwnStitching | kIncrementalPreview), TVK_OK);
  controller.sweep(0.6);
  ASSERT_EQ(finishBackgroundWork(controller), TVK_OK);
  ASSERT_EQ(renderQueuedCells(controller, kAllRequests), TVK_OK);
  const GuardedImage frame = controller.rig.frame(0.55);
  ScopedImage full(heap);
  ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &full, &frame), TVK_OK);
  const Picture firstMiddle = crop(toPicture(controller.kept.at(0)), 148, 108, 24, 24);
  // The full preview may be one pixel short of the canvas after rounding to even, so two more on a
  // side cover it and keep it even. The doubled sides check that spare room in one direction does
  // not bring a reduction.
  for (const auto& [previewWidth, previewHeight] : {std::pair{full.width + 2, full.height + 2},
                                                    {full.width + 2, 2 * full.height},
                                                    {2 * full.width, full.height + 2}}) {
    SCOPED_TRACE(testing::Message() << previewWidth << "x" << previewHeight);
    GuardedImage preview(previewWidth, previewHeight, kYuv420Semiplanar);
    ASSERT_EQ(tvk_Panorama4_getPreviewImage(&controller, &preview, &frame), TVK_OK);
    EXPECT_EQ(controller.previewStep, 1);
    EXPECT_LT(findPatch(toPicture(preview), firstMiddle).error, 10);
  }
}

TEST(ControllerOutputs, ReportEachFailingAllocationAndLeakNothing) {
  forEachLoadedControllerFailingAllocation([](Controller& controller) {
    tvk_Rect bounds, clip;
    ScopedImage panorama(controller.env);
    // The single bar runs all three calls even if one fails, and the result is nonzero if any of
    // them reports an error.
    const tvk_Result result = tvk_Panorama4_getBoundingRect(&controller, &bounds) |
                              tvk_Panorama4_getClippingRect(&controller, &clip) |
                              tvk_Panorama4_outputImage(&controller, &panorama, nullptr);
    // Holds both ways: a failed allocation has to be reported, and no error may come up without
    // one.
    EXPECT_EQ(result != TVK_OK, allocationFailed()) << result;
  });
}

TEST(ControllerOutputs, OfNoFramesAreEmpty) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  ASSERT_EQ(controller.init(0), TVK_OK);
  // Filled with ones, so the zeros expected below must have been written by the call.
  tvk_Rect bounds = {1, 1, 1, 1}, clip = bounds;
  EXPECT_EQ(tvk_Panorama4_getBoundingRect(&controller, &bounds), TVK_OK);
  EXPECT_EQ(tvk_Panorama4_getClippingRect(&controller, &clip), TVK_OK);
  EXPECT_EQ(bounds, (tvk_Rect{}));
  EXPECT_TRUE(isEmpty(clip));
  ScopedImage stitched(heap), composed(heap);
  EXPECT_EQ(tvk_Panorama4_outputImage(&controller, &stitched, nullptr), TVK_OK);
  EXPECT_EQ(tvk_Panorama4_outputImage2(&controller, &composed, nullptr), TVK_OK);
  EXPECT_EQ(stitched.width * stitched.height, 0);
  EXPECT_EQ(composed.width * composed.height, 0);
}

TEST(ControllerOutputs, OutlastTheEndOfTheCapture) {
  TestHeap heap;
  Controller controller(heap);
  controller.keepFrames();
  controller.keySpacing = 0.2;
  ASSERT_EQ(controller.init(kOwnStitching), TVK_OK);
  controller.sweep(0.6);
  tvk_Rect before, after;
  ASSERT_EQ(tvk_Panorama4_getBoundingRect(&controller, &before), TVK_OK);

  ASSERT_EQ(tvk_Panorama4_end(&controller), TVK_OK);
  // Worker and canvas are gone after the end, so the bounds and the stitched picture below have to
  // come from the stored motions and the host's frames.
  EXPECT_EQ(controller.worker, nullptr);
  EXPECT_EQ(controller.canvas.rows.tree.count, 0);
  ASSERT_EQ(tvk_Panorama4_getBoundingRect(&controller, &after), TVK_OK);
  EXPECT_EQ(after, before);
  ScopedImage panorama(heap);
  EXPECT_EQ(tvk_Panorama4_outputImage(&controller, &panorama, nullptr), TVK_OK);
  EXPECT_EQ(panorama.width, width(after));
}

}  // namespace
}  // namespace tvk::test
