/*
 * Drives the preview maker through its whole cycle: set the output, initialise, attach a key
 * image, set the live frame, output. Flat greys make the result computable, with 60 for the key
 * image, 200 for the live frame and 0 for the empty canvas, so a pixel's luma tells which of them
 * reached it. The last test repeats the cycle with failing allocations.
 */
#include "panorama/compose/preview_maker.h"

#include <map>

#include "panorama/compose/fixtures.h"

namespace tvk::test {
namespace {

// Frames of 320 by 240 at half their size, in an image that cuts through cells on every side.
struct Preview {
  Preview(tvk_Environment* env, bool drawsCurrentFrame) : maker(env) {
    // Image pixel (0, 0) shows canvas pixel (6, 10), counted at half size; the cells are 16 pixels
    // wide, so neither edge falls on a cell border.
    const tvk_Rect onCanvas = {6, 10, 300, 100};
    image.fill(77);
    maker.shrinkRatio = 2;
    maker.outputMode = kOutputInPlace;
    maker.flags = kPreviewUsesMasks;
    maker.drawCurrentFrame = drawsCurrentFrame;
    tvk_Panorama4ImageMaker_setOutputImage(&maker, &image);
    tvk_Panorama4ImageMaker_setOutputParam(&maker, nullptr, &onCanvas);
    result = maker.constructed |
             tvk_Panorama4ImageMaker_init(&maker, 320, 240, image.format, kAngleOfView, kProjectionPerspective);
    const tvk_Mvec8Real motion = placedAt(0, 0);
    // Attaching needs an initialised maker; after a failure the first error stays in result for
    // the test to read.
    if (result == TVK_OK) result = tvk_Panorama4ImageMaker_attach(&maker, &keyImage, &motion);
  }

  tvk_Result show(const tvk_Image* frame, double x) {
    const tvk_Mvec8Real motion = placedAt(x, 0);
    tvk_Panorama4ImageMaker_setCurrentFrame(&maker, frame, &motion);
    return tvk_Panorama4ImageMaker_output(&maker);
  }

  const GuardedImage keyImage = toImage(Picture(320, 240, {60, 60, 60}), kYvu420Semiplanar);
  const GuardedImage liveFrame = toImage(Picture(320, 240, {200, 200, 200}), kYvu420Semiplanar);
  GuardedImage image{300, 90, kYvu420Semiplanar};
  // Declared after the images, so it is destroyed before the pixels it was given.
  Scoped<tvk_Panorama4ImageMaker, tvk_construct_Panorama4ImageMaker, tvk_destruct_Panorama4ImageMaker> maker;
  tvk_Result result;
};

TEST(PreviewMaker, TheLiveFrameIsBlendedOverTheCanvasAndLeavesNoTrace) {
  TestHeap env;
  Preview live(env, true), plain(env, false);
  for (const double x : {100, 150, 200}) {
    ASSERT_EQ(live.show(&live.liveFrame, x) | plain.show(&plain.liveFrame, x), TVK_OK);
  }
  const uint8_t* row = live.image.planes[0].row(40);
  // In image columns the key image ends at 160 - 6 = 154, and the live frame, last shown at 200,
  // spans 94 to 254. Column 70 has the key image alone, 120 has (60 + 200) / 2 = 130, 200 has half
  // the live frame over black, and 280 has neither. Column 70 also lay under the frame at 100 and
  // 150, so a remnant would show there.
  EXPECT_EQ((std::array<int, 4>{row[70], row[120], row[200], row[280]}), (std::array{60, 130, 100, 0}));
  EXPECT_TRUE(isBitSet(&live.maker.cellMask, 1, 2));
  // This cell lies under the live frame but beyond the key image, and the live frame does not
  // count for the mask.
  EXPECT_FALSE(isBitSet(&live.maker.cellMask, 10, 2));

  ASSERT_EQ(live.show(nullptr, 0), TVK_OK);
  EXPECT_EQ(pixelsOf(live.image), pixelsOf(plain.image));
  for (Preview* preview : {&live, &plain}) {
    tvk_Rect clip;
    ASSERT_EQ(tvk_Panorama4ImageMaker_getClippingRect(&preview->maker, &clip), TVK_OK);
    // The whole cells inside both key image and output span 16 to 160 by 16 to 96 on the canvas;
    // less (6, 10) that is 10 to 154 by 6 to 86.
    EXPECT_EQ(clip, (tvk_Rect{10, 6, 154, 86}));
  }

  int32_t x, y;
  const tvk_Mvec8Real motion = placedAt(200, 0);
  tvk_Panorama4ImageMaker_transform(&live.maker, &motion, 160 * kQ15One, 120 * kQ15One, &x, &y);
  // The frame's centre lies at (360, 120) on the full canvas, (180, 60) at half size, and (174,
  // 50) after subtracting (6, 10).
  EXPECT_EQ((tvk_Point{x, y}), (tvk_Point{174 * kQ15One, 50 * kQ15One}));
}

TEST(PreviewMaker, WithoutACanvasRectangleTheLiveFrameLiesOverTheKeyImageItMatches) {
  TestHeap env;
  Scoped<tvk_Panorama4ImageMaker, tvk_construct_Panorama4ImageMaker, tvk_destruct_Panorama4ImageMaker> maker(env);
  GuardedImage image(200, 160, kYvu420Semiplanar);
  maker.shrinkRatio = 2;
  tvk_Panorama4ImageMaker_setOutputImage(&maker, &image);
  ASSERT_EQ(tvk_Panorama4ImageMaker_init(&maker, 320, 240, image.format, kAngleOfView, kProjectionPerspective), TVK_OK);
  const GuardedImage keyImage = toImage(Picture(320, 240, {60, 60, 60}), image.format);
  const GuardedImage liveFrame = toImage(Picture(320, 240, {200, 200, 200}), image.format);
  // Far enough up and left that the canvas's first cell is not at its origin.
  const tvk_Mvec8Real motion = placedAt(-100, -70);
  ASSERT_EQ(tvk_Panorama4ImageMaker_attach(&maker, &keyImage, &motion), TVK_OK);
  ASSERT_LT(maker.canvas.cellBounds.left, 0);
  ASSERT_LT(maker.canvas.cellBounds.top, 0);
  ASSERT_EQ(tvk_Panorama4ImageMaker_setCurrentFrame(&maker, &liveFrame, &motion), TVK_OK);
  ASSERT_EQ(tvk_Panorama4ImageMaker_output(&maker), TVK_OK);
  keepForViewing("live-frame-over-key-image", toPicture(image));

  // Half of each wherever the key image was drawn, and neither of them alone anywhere.
  std::map<int32_t, int32_t> lumaCounts;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) ++lumaCounts[image.planes[0].row(y)[x]];
  }
  // At half size the key image has 160 x 120 pixels; the lower bound leaves room for its edges. A
  // luma of 60 would be key image without live frame, and 100 live frame over black.
  EXPECT_GT(lumaCounts[130], 150 * 110);
  EXPECT_EQ(lumaCounts[60], 0);
  EXPECT_EQ(lumaCounts[100], 0);
}

TEST(PreviewMaker, ReportsEveryFailedAllocation) {
  forEachFailingAllocation([](tvk_Environment* env) {
    Preview preview(env, true);
    const tvk_Result result = preview.result | preview.show(&preview.liveFrame, 100);
    // show runs even if construction failed, so it has to cope with a maker that is not set up. An
    // error must appear exactly when an allocation failed.
    EXPECT_EQ(onlyOutOfMemory(result) != TVK_OK, allocationFailed());
  });
}

}  // namespace
}  // namespace tvk::test
