#include "panorama/compose/preview_maker.h"

#include "panorama/compose/fixtures.h"

namespace tvk::test {
namespace {

// Frames of 320 by 240 at half their size, in an image that cuts through cells on every side.
struct Preview {
  Preview(tvk_Environment* env, bool drawsCurrentFrame) : maker(env) {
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
  EXPECT_EQ((std::array<int, 4>{row[70], row[120], row[200], row[280]}), (std::array{60, 130, 100, 0}));
  EXPECT_TRUE(isBitSet(&live.maker.cellMask, 1, 2));
  EXPECT_FALSE(isBitSet(&live.maker.cellMask, 10, 2));

  ASSERT_EQ(live.show(nullptr, 0), TVK_OK);
  EXPECT_EQ(pixelsOf(live.image), pixelsOf(plain.image));
  for (Preview* preview : {&live, &plain}) {
    tvk_Rect clip;
    ASSERT_EQ(tvk_Panorama4ImageMaker_getClippingRect(&preview->maker, &clip), TVK_OK);
    EXPECT_EQ(clip, (tvk_Rect{10, 6, 154, 86}));
  }

  int32_t x, y;
  const tvk_Mvec8Real motion = placedAt(200, 0);
  tvk_Panorama4ImageMaker_transform(&live.maker, &motion, 160 * kQ15One, 120 * kQ15One, &x, &y);
  EXPECT_EQ((tvk_Point{x, y}), (tvk_Point{174 * kQ15One, 50 * kQ15One}));
}

TEST(PreviewMaker, ReportsEveryFailedAllocation) {
  forEachFailingAllocation([](tvk_Environment* env) {
    Preview preview(env, true);
    const tvk_Result result = preview.result | preview.show(&preview.liveFrame, 100);
    EXPECT_EQ(onlyOutOfMemory(result) != TVK_OK, allocationFailed());
  });
}

}  // namespace
}  // namespace tvk::test
