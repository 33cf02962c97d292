#include <memory>

#include "panorama/compose/fixtures.h"
#include "support/shared_data.h"

namespace tvk::test {
namespace {

constexpr uint32_t kCaptureFlags = kComposeDeferred | kComposeProgressive;

// Stills of one size, side by side, and the composer that draws them into one image.
struct Mosaic {
  Mosaic(tvk_Environment* env, tvk_Point stillSize, const std::vector<tvk_Point>& corners, uint32_t flags,
         OutputMode mode = kOutputInPlace)
      : output(corners.back().x + stillSize.x, stillSize.y, kYvu420Semiplanar), manager(env), composer(env) {
    const tvk_Rect onCanvas = boundsOf(output);
    composer.flags |= flags;
    composer.outputMode = mode;
    composer.progressUser = &progress;
    composer.progress = [](void* user, int32_t value) { static_cast<std::vector<int32_t>*>(user)->push_back(value); };
    tvk_Panorama4ImageMaker2_setOutputImage(&composer, &output);
    tvk_Panorama4ImageMaker2_setOutputParam(&composer, nullptr, &onCanvas);
    result = composer.constructed | placeStills(manager, stillSize.x, stillSize.y, corners);
    if (result == TVK_OK)
      result = tvk_Panorama4ImageMaker2_init(&composer, &manager, stillSize.x, stillSize.y, output.format, kAngleOfView,
                                             kProjectionPerspective);
  }

  // As in a capture, a still is freed as soon as the composer can do without it.
  void attach(const Picture& picture) {
    stills.push_back(std::make_unique<GuardedImage>(toImage(picture, output.format)));
    result |= tvk_Panorama4ImageMaker2_attach(&composer, static_cast<int32_t>(stills.size()) - 1, stills.back().get());
    if (stills.size() < 2 || !(composer.flags & kComposeProgressive)) return;
    auto& previous = stills[stills.size() - 2];
    if (awaitsDrawing(composer, previous.get())) result |= tvk_Panorama4ImageMaker2_output(&composer);
    previous.reset();
  }

  Picture finish() {
    result |= tvk_Panorama4ImageMaker2_output(&composer);
    return toPicture(output);
  }

  GuardedImage output;
  std::vector<std::unique_ptr<GuardedImage>> stills;
  std::vector<int32_t> progress;
  ScopedManager manager;
  Scoped<tvk_Panorama4ImageMaker2, tvk_construct_Panorama4ImageMaker2, tvk_destruct_Panorama4ImageMaker2> composer;
  tvk_Result result;
};

TEST(ComposerThreads, RebuildsTheSceneInEveryMode) {
  const struct {
    uint32_t flags;
    OutputMode mode;
    std::vector<int32_t> progress;
  } cases[] = {
      {0, kOutputCopied, {}},
      {0, kOutputInPlace, {}},
      {kComposeDeferred, kOutputInPlace, {6552, 13104, 19656, 24024, 28392, 32760}},
      {kCaptureFlags,
       kOutputInPlace,
       {6552, 13104, 19656, 26208, 6552, 13104, 19656, 28392, 6552, 13104, 19656, 32760}},
  };
  const Picture scene = paintClouds(640, 240, 6);
  for (const auto& [flags, mode, progress] : cases) {
    SCOPED_TRACE(flags);
    TestHeap env;
    Mosaic mosaic(env, {320, 240}, {{0, 0}, {150, 0}, {320, 0}}, flags, mode);
    for (const int32_t x : {0, 150, 320}) mosaic.attach(crop(scene, x, 0, 320, 240));
    const Picture panorama = mosaic.finish();
    ASSERT_EQ(mosaic.result, TVK_OK);
    EXPECT_EQ(mosaic.progress, progress);

    tvk_Rect clip;
    ASSERT_EQ(tvk_Panorama4ImageMaker2_getClippingRect(&mosaic.composer, &clip), TVK_OK);
    EXPECT_TRUE(contains(clip, tvk_Rect{32, 32, 608, 224}));
    EXPECT_LT(meanLumaError(panorama, scene, clip), 2.5);
    if (flags & kComposeProgressive) {
      EXPECT_EQ(mosaic.finish().pixels, panorama.pixels);
    }
  }
}

TEST(Composer, FixesTheRightStillsColoursAfterCorrectionWasSwitched) {
  TestHeap env;
  const Picture scene = paintClouds(640, 240);
  Mosaic mosaic(env, {320, 240}, {{0, 0}, {100, 0}, {200, 0}}, kCaptureFlags);
  const auto fixedStills = [&] {
    std::vector<int32_t> ids;
    for (const ColorEntry& entry : elements<ColorEntry>(mosaic.composer.colorCorrector.entries)) {
      if (entry.fixed) ids.push_back(entry.id);
    }
    return ids;
  };
  mosaic.composer.flags &= ~kComposeColorCorrected;
  mosaic.attach(crop(scene, 0, 0, 320, 240));
  mosaic.composer.flags |= kComposeColorCorrected;
  mosaic.attach(crop(scene, 100, 0, 320, 240));
  EXPECT_EQ(fixedStills(), std::vector<int32_t>{});
  mosaic.attach(crop(scene, 200, 0, 320, 240));
  EXPECT_EQ(fixedStills(), std::vector{1});
}

TEST(Composer, ProtectsTheFaceThatItFinds) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  const Picture sheet = loadJpeg(dataPath("faces/train/frontal_0.jpg"));
  Picture still = paintClouds(320, 240, 40);
  for (int32_t y = 0; y < 64; ++y) std::copy_n(&sheet.at(0, y), 64, &still.at(100, 80 + y));
  // When memory runs out, the face is protected all the same or the composer says so.
  forEachFailingAllocation([&](tvk_Environment* env) {
    Mosaic mosaic(env, {320, 240}, {{0, 0}}, kCaptureFlags);
    if (mosaic.result != TVK_OK) return;
    mosaic.attach(still);
    if (mosaic.result != TVK_OK) {
      EXPECT_EQ(mosaic.result, TVK_OUT_OF_MEMORY);
      return;
    }
    const auto rects =
        elements<tvk_Rect>(elementAt<BlendMaskEntry>(mosaic.composer.blendMaskMaker.entries, 0).solidRects);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(contains(rects[0], moved({20, 20, 44, 44}, 100, 80)));  // eyes and mouth
  });
}

TEST(Composer, GivesTheWholePictureOrSaysThatMemoryRanOut) {
  const Picture scene = paintShapes(128, 64);
  const Picture stills[] = {crop(scene, 0, 0, 96, 64), crop(scene, 32, 0, 96, 64)};
  const auto compose = [&](tvk_Environment* env) {
    Mosaic mosaic(env, {96, 64}, {{0, 0}, {32, 0}}, kCaptureFlags);
    if (mosaic.result != TVK_OK) return std::pair{mosaic.result, Picture()};
    for (const Picture& still : stills) mosaic.attach(still);
    Picture panorama = mosaic.finish();
    return std::pair{mosaic.result, std::move(panorama)};
  };
  TestHeap heap;
  const Picture expected = compose(heap).second;
  forEachFailingAllocation([&](tvk_Environment* env) {
    const auto [result, panorama] = compose(env);
    EXPECT_TRUE(result == TVK_OK ? panorama.pixels == expected.pixels : result == TVK_OUT_OF_MEMORY) << result;
  });
}

}  // namespace
}  // namespace tvk::test
