/*
 * Stitches crops of a painted scene onto a canvas of cells and compares what is read back with the
 * scene, with expected counts, or with a second run. Bench sets up canvas and stitcher, stitchAt
 * puts a crop where it was cut, and view reads the canvas out. The render policy decides whether
 * cells are drawn during the stitch, are left as requests for stitchPartial or stitchAll, or have
 * their coverage recorded without drawing. The tests also cover calls without a ready canvas, wild
 * motions, a thread pool and the live frame in the preview.
 */
#include "panorama/compose/fixtures.h"
#include "panorama/compose/scoped_objects.h"
#include "panorama/compose/stitcher_view.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 160, kHeight = 128, kCell = 16;
constexpr tvk_Point kOrigin = {0, 0};

// A stitcher on a canvas of its own, and a scene from which to cut its images.
struct Bench {
  explicit Bench(RenderPolicy policy = kRenderAtOnce, int32_t shrinkRatio = 1, int32_t cellSize = kCell) {
    // The canvas comes first, since the stitcher's init fails on one that is not initialised. The
    // shrink ratio is likewise set before that init.
    tvk_Panorama4Image_init(&canvas, cellSize, kYuv444Yuv, kOutputCopied);
    stitcher.shrinkRatio = shrinkRatio;
    EXPECT_EQ(tvk_Panorama4Stitcher_init(&stitcher, kProjectionPerspective, &canvas, kWidth, kHeight, kAngleOfView,
                                         policy, kRadialWeight, kBilinearSampling),
              TVK_OK);
  }

  // The crop is placed at the x it was cut from, so a correct canvas repeats the scene. With
  // commit false the call counts the new cells and leaves the coverage as it was.
  void stitchAt(int32_t x, bool commit = true) {
    const tvk_Mvec8Real motion = placedAt(x, 0);
    images.push_back(toImage(crop(scene, x, 0, kWidth, kHeight), kYuv444Yuv));
    EXPECT_EQ(tvk_Panorama4Stitcher_stitch(&stitcher, &images.back(), &motion, commit), TVK_OK);
  }

  GuardedImage view(int32_t step = 1) {
    GuardedImage preview(scene.width / step, scene.height / step, kYuv444Yuv);
    // A value that the canvas does not hold, so pixels that getImage skips would stand out; places
    // without an image are expected to come back black.
    preview.fill(77);
    EXPECT_EQ(tvk_Panorama4Stitcher_getImage(&stitcher, &preview, nullptr, &kOrigin, step, nullptr, nullptr), TVK_OK);
    return preview;
  }

  template <typename Test>
  int32_t countCells(Test test) {
    int32_t count = 0;
    // The predicate's bool adds 0 or 1 for each cell that forEachCell visits.
    forEachCell(canvas, [&](const tvk_Panorama4ImageCell& cell) { count += test(cell); });
    return count;
  }
  int32_t cellsWithRequests() {
    return countCells([](const auto& cell) { return cell.requests != nullptr; });
  }

  const Picture scene = paintClouds(320, 192);
  std::vector<GuardedImage> images;
  TestHeap env;
  Scoped<tvk_Panorama4Image, tvk_construct_Panorama4Image, tvk_destruct_Panorama4Image> canvas{env};
  // Members are destroyed in reverse order: the stitcher goes before its canvas, both before the
  // heap, and the images last.
  Scoped<tvk_Panorama4Stitcher, tvk_construct_Panorama4Stitcher, tvk_destruct_Panorama4Stitcher> stitcher{env};
};

TEST(Stitcher, RebuildsTheSceneAtOnceOrWithinBudgets) {
  Bench atOnce, later(kRenderLater);
  for (Bench* bench : {&atOnce, &later}) {
    for (const int32_t x : {0, 70, 135}) bench->stitchAt(x);
  }
  const Picture result = toPicture(atOnce.view());
  // The crops reach to column 135 + 160 = 295 and row 128. The compared area stops a little short
  // of both, and the two pixels checked next lie beyond them.
  EXPECT_LT(meanLumaError(result, atOnce.scene, {0, 0, 290, 125}), 0.6);
  EXPECT_EQ(result.at(310, 50), Rgb{});
  EXPECT_EQ(result.at(50, 180), Rgb{});

  const int32_t waiting = later.cellsWithRequests();
  // The budget counts cells: 0 draws nothing, 1 settles a single cell, and -1 draws whatever is
  // left. The outcome must then match immediate drawing byte for byte.
  tvk_Panorama4Stitcher_stitchPartial(&later.stitcher, 0);
  EXPECT_EQ(later.cellsWithRequests(), waiting);
  tvk_Panorama4Stitcher_stitchPartial(&later.stitcher, 1);
  EXPECT_EQ(later.cellsWithRequests(), waiting - 1);
  tvk_Panorama4Stitcher_stitchPartial(&later.stitcher, -1);
  EXPECT_EQ(pixelsOf(later.view()), pixelsOf(atOnce.view()));

  tvk_Panorama4Stitcher_clearDust(&atOnce.stitcher);
  EXPECT_EQ(toPicture(atOnce.view()).at(50, 50), Rgb{});
}

TEST(Stitcher, CountsAndRecordsCoverageWithoutDrawing) {
  Bench bench(kRecordCoverageOnly);
  bench.stitchAt(0, false);
  // A frame of 160 x 128 pixels measures 10 x 8 cells. One more each way is counted as touched,
  // and one fewer each way is held whole: 99 and 63.
  EXPECT_EQ(bench.stitcher.newlyCoveredCells, 11 * 9);
  bench.stitchAt(0);
  EXPECT_EQ(bench.countCells([](const auto& cell) { return cell.coveredCount == kCell * kCell; }), 9 * 7);
  EXPECT_EQ(bench.cellsWithRequests(), 0);
  bench.stitchAt(0, false);
  // The uncommitted stitch at the start left no coverage behind; the 36 cells that remain new are
  // those not held whole.
  EXPECT_EQ(bench.stitcher.newlyCoveredCells, 11 * 9 - 9 * 7);

  // In cells, not pixels: the clip starts at pixel 50 x 16 = 800, while the image at 100 ends at
  // 260, so nothing is left to cover.
  bench.stitcher.cellClip = {50, 0, 60, 10};
  bench.stitchAt(100);
  EXPECT_EQ(bench.stitcher.newlyCoveredCells, 0);
}

TEST(Stitcher, CountsAsNewTheCellsThatNoImageHeldWholeWhateverWasDrawn) {
  for (const RenderPolicy policy : {kRenderAtOnce, kRenderLater, kRecordCoverageOnly}) {
    SCOPED_TRACE(policy);
    Bench bench(policy);
    bench.stitchAt(0, false);
    EXPECT_EQ(bench.stitcher.newlyCoveredCells, 11 * 9);
    bench.stitchAt(0);
    // Draws what kRenderLater has put off, so the count below is taken after drawing under that
    // policy too.
    EXPECT_EQ(tvk_Panorama4Stitcher_stitchAll(&bench.stitcher), TVK_OK);
    bench.stitchAt(0, false);
    // The 9 x 7 cells that the image held whole are no longer new; those on its edges are, drawn or not.
    EXPECT_EQ(bench.stitcher.newlyCoveredCells, 11 * 9 - 9 * 7);
  }
}

TEST(Stitcher, WildMotionsLeaveNoGhosts) {
  Bench bench(kRenderAtOnce, 2);
  // Bounds the canvas to 40 x 40 cells around the origin, so that a far-flung motion cannot ask
  // for an endless number of them.
  bench.stitcher.cellClip = {-20, -20, 20, 20};
  const GuardedImage image = toImage(crop(bench.scene, 0, 0, kWidth, kHeight), kYuv444Yuv);
  for (const tvk_Mvec8Real& motion :
       {placedAt(1e6, 0), placedAt(kNaN, 0), tvk_Mvec8Real{{1e6, 0, 1e5, 0, 1e6, 1e5, 0, 0, 1}}}) {
    // The result is not checked, because what matters is that no cell comes into being for a frame
    // far away, one at NaN, or one scaled by a million.
    tvk_Panorama4Stitcher_stitch(&bench.stitcher, &image, &motion, true);
    EXPECT_EQ(bench.countCells([](const auto&) { return true; }), 0);
  }
}

TEST(Stitcher, EveryOperationRefusesWithoutACanvas) {
  TestHeap env;
  Scoped<tvk_Panorama4Image, tvk_construct_Panorama4Image, tvk_destruct_Panorama4Image> unready(env);
  for (const bool triedToInit : {false, true}) {
    // A fresh stitcher for each round, so the failed init cannot affect the round without one.
    Scoped<tvk_Panorama4Stitcher, tvk_construct_Panorama4Stitcher, tvk_destruct_Panorama4Stitcher> stitcher(env);
    if (triedToInit) {
      // The canvas has no kernels yet: init fails after it has taken the sizes.
      ASSERT_NE(tvk_Panorama4Stitcher_init(&stitcher, kProjectionPerspective, &unready, kWidth, kHeight, kAngleOfView,
                                           kRenderAtOnce, kRadialWeight, kBilinearSampling),
                TVK_OK);
    }
    SCOPED_TRACE(triedToInit ? "after a failed init" : "never initialised");
    GuardedImage image(kWidth, kHeight, kYuv444Yuv), preview(80, 64, kYuv444Yuv);
    preview.fill(77);
    const std::vector<uint8_t> before = pixelsOf(preview);
    const tvk_Mvec8Real motion = placedAt(10, 10);
    ScopedMesh mesh(env);
    const tvk_Rect area = {0, 0, 64, 64};
    ASSERT_EQ(tvk_Panorama4WarpMesh_init(&mesh, &area, 16), TVK_OK);
    // Distinct values, like the 77 in the preview, so that a refused call that still writes to its
    // outputs is noticed below.
    tvk_Rect boundary = {1, 2, 3, 4};
    int32_t x = 5, y = 6;
    EXPECT_EQ(tvk_Panorama4Stitcher_stitch(&stitcher, &image, &motion, true), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_stitch2(&stitcher, &mesh, &image, nullptr, nullptr, true, nullptr), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_stitchAll(&stitcher), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_stitchPartial(&stitcher, -1), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_clearDust(&stitcher), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_getImage(&stitcher, &preview, nullptr, &kOrigin, 2, nullptr, nullptr),
              TVK_BAD_STATE);
    EXPECT_EQ(
        tvk_Panorama4Stitcher_getImagePartial(&stitcher, &preview, nullptr, &kOrigin, 2, nullptr, nullptr, -1, -1, -1),
        TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_drawImage(&stitcher, &preview, &kOrigin, &image, &motion, 128, 2, nullptr, 1,
                                              nullptr, nullptr),
              TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_drawFrame(&stitcher, &preview, &kOrigin, &motion, 2, nullptr, nullptr, nullptr),
              TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_transform(&stitcher, &x, &y, nullptr, nullptr, &kOrigin, &motion, 8, 8, 2),
              TVK_BAD_STATE);
    EXPECT_EQ(tvk_Panorama4Stitcher_getBoundaryRect(&stitcher, &boundary, &motion, &area), TVK_BAD_STATE);
    EXPECT_EQ((tvk_Rect{boundary}), (tvk_Rect{1, 2, 3, 4}));
    EXPECT_EQ((tvk_Point{x, y}), (tvk_Point{5, 6}));
    EXPECT_EQ(pixelsOf(preview), before);
  }
}

TEST(Stitcher, AMeshPlacesAnImageToASixtyFourthOfAPixel) {
  Bench bench;
  // Columns that alternate between two levels, so that every fraction of a pixel shows.
  GuardedImage image(kWidth, kHeight, kYuv444Yuv);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) std::fill_n(image.planes[0].row(y) + 3 * x, 3, x % 2 ? 240 : 40);
  }
  for (const int32_t sixtyFourths : {1, 3, 13, 32, 63}) {
    ScopedMesh mesh(bench.env);
    const tvk_Rect area = {0, 0, 128, 96};
    ASSERT_EQ(tvk_Panorama4WarpMesh_init(&mesh, &area, 16), TVK_OK);
    // Moves the image left by the fraction, so canvas column x falls between image columns x and x
    // + 1.
    const tvk_Mvec8Real motion = placedAt(-sixtyFourths / 64.0, 0);
    ASSERT_EQ(tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, kMeshShift), TVK_OK);
    // Without this the next shift would meet the pixels and coverage of the previous one.
    tvk_Panorama4Image_clear(&bench.canvas);
    ASSERT_EQ(tvk_Panorama4Stitcher_stitch2(&bench.stitcher, &mesh, &image, nullptr, nullptr, true, nullptr), TVK_OK);
    const GuardedImage view = bench.view();
    const int32_t fraction = sixtyFourths * kQ15One / 64;
    for (int32_t x = 0; x < 96; ++x) {
      const int32_t left = x % 2 ? 240 : 40, right = x % 2 ? 40 : 240;
      // The fraction is exact, because one in Q15 divides by 64. For 13/64 and an even column this
      // is 40 x 51/64 + 240 x 13/64 = 80.625, cut down to 80; rounding to nearest would give 81
      // and fail.
      const int32_t expected = (left * (kQ15One - fraction) + right * fraction) >> kQ15Shift;
      ASSERT_EQ(view.planes[0].row(40)[3 * x], expected) << sixtyFourths << "/64 at " << x;
    }
  }
}

TEST(StitcherThreads, APoolDrawsTheSameBytes) {
  std::vector<uint8_t> results[2];
  for (const bool usesPool : {false, true}) {
    Bench bench(kRenderAtOnce, 1, 8);  // more cells than may be outstanding at once
    Scoped<tvk_ParallelExecutor, tvk_construct_ParallelExecutor, tvk_destruct_ParallelExecutor> pool(bench.env);
    ASSERT_EQ(tvk_ParallelExecutor_init(&pool, 4, 1024), TVK_OK);
    ScopedMesh mesh(bench.env);
    const tvk_Rect area = {0, 0, 320, 256};
    tvk_Panorama4WarpMesh_init(&mesh, &area, 32);
    GuardedImage mask(9, 7, kUint8), image(kWidth, kHeight, kYuv444Yuv);
    // Created anew in both runs, so that the mask and image bytes do not depend on which run comes
    // first.
    Random random;
    for (const double shear : {0.0, 0.05}) {
      mask.fill(random);
      image.fill(random);
      // Canvas to image at half scale, so the 160 x 128 image spreads over the mesh area of 320 x
      // 256. The shear then makes the second pass cross the cells at a slant.
      const tvk_Mvec8Real motion = {{0.5, shear, 0, -shear, 0.5, 0, 0, 0, 1}};
      tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, kMeshShift);
      EXPECT_EQ(tvk_Panorama4Stitcher_stitch2(&bench.stitcher, &mesh, &image, &mask, nullptr, true,
                                              usesPool ? &pool : nullptr),
                TVK_OK);
      // Has to come before the next round refills mask and image, which queued work could still be
      // reading. Without the pool in use there is nothing to wait for.
      EXPECT_EQ(tvk_ParallelExecutor_join(&pool), TVK_OK);
    }
    results[usesPool] = pixelsOf(bench.view());
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(StitcherView, ReadsOutInStepsAndResumesWhereItsBudgetEnded) {
  Bench bench;
  bench.stitchAt(0);
  GuardedImage preview(160, 96, kYuv444Yuv), counts(10, 6, kUint8);
  using Mask = Scoped<tvk_Panorama4BinaryImage, tvk_construct_Panorama4BinaryImage, tvk_destruct_Panorama4BinaryImage>;
  // These two carry the progress from call to call, so the same pair has to be passed each time.
  Mask cells(bench.env), rows(bench.env);
  tvk_Panorama4BinaryImage_init(&cells, 22, 14, false);
  tvk_Panorama4BinaryImage_init(&rows, 1, 14, false);

  tvk_Panorama4Stitcher_getImagePartial(&bench.stitcher, &preview, &counts, &kOrigin, 2, &cells, &rows, 0, 0, 3);
  EXPECT_EQ(cells.words[0], 0b111u);
  // One count stands for 16 x 16 preview pixels, or 32 x 32 on the canvas at step 2. That is 2 x 2
  // cells, and the image holds all four whole.
  EXPECT_EQ(counts.bytes()[0], 4);
  for (int32_t call = 0; call < 40; ++call) {
    tvk_Panorama4Stitcher_getImagePartial(&bench.stitcher, &preview, nullptr, &kOrigin, 2, &cells, &rows, 1, 3, 3);
  }
  EXPECT_EQ(pixelsOf(preview), pixelsOf(bench.view(2)));
  // Steps pick pixels and do not average them: (21, 33) in the preview is (42, 66) on the canvas.
  EXPECT_EQ(toPicture(preview).at(21, 33), toPicture(bench.view()).at(42, 66));
}

TEST(StitcherView, DrawsTheLiveFrameAndItsOutlineOverWhatIsNotYetFull) {
  Bench bench;
  bench.stitchAt(0);
  GuardedImage preview(160, 96, kYuv444Yuv), counts(10, 6, kUint8);
  // Fills the counts that drawImage reads afterwards to tell full places from those still open, so
  // it has to run first.
  tvk_Panorama4Stitcher_getImage(&bench.stitcher, &preview, &counts, &kOrigin, 2, nullptr, nullptr);
  const Picture before = toPicture(preview);

  const GuardedImage frame = toImage(Picture(2 * kWidth, 2 * kHeight, {200, 200, 200}), kYuv444Yuv);
  const tvk_Mvec8Real motion = placedAt(80, 20);
  ASSERT_EQ(tvk_Panorama4Stitcher_drawImage(&bench.stitcher, &preview, &kOrigin, &frame, &motion, 128, 2, &counts, 2,
                                            nullptr, nullptr),
            TVK_OK);
  ASSERT_EQ(tvk_Panorama4Stitcher_drawFrame(&bench.stitcher, &preview, &kOrigin, &motion, 2, nullptr, nullptr, nullptr),
            TVK_OK);
  const Picture after = toPicture(preview);
  keepForViewing("live-frame", after);
  // The live frame covers canvas 80 to 240 by 20 to 148, or 40 to 120 by 10 to 74 in the preview.
  // The first pixel is inside it, but the stitched image is already full there and stays.
  EXPECT_EQ(after.at(50, 30), before.at(50, 30));
  // Beyond the stitched image, which ends at preview column 80, the weight of 128 in 256 puts half
  // of 200 over black. Column 130 lies outside the frame as well.
  EXPECT_EQ(after.at(110, 60), (Rgb{100, 100, 100}));
  EXPECT_EQ(after.at(130, 60), Rgb{});

  int32_t x, y;
  tvk_Panorama4Stitcher_transform(&bench.stitcher, &x, &y, nullptr, nullptr, &kOrigin, &motion, kWidth / 2, kHeight / 2,
                                  2);
  // The frame's centre is (80 + 80, 20 + 64) on the canvas, halved by the step to (80, 42).
  EXPECT_EQ((tvk_Point{x, y}), (tvk_Point{80, 42}));
  // Two points on the marks around the centre, then one on each side of the outline: top, left,
  // right and bottom. The right and bottom sides lie on the last pixels inside the frame, 119 and
  // 73.
  for (const tvk_Point white : {tvk_Point{x + 3, y}, {x, y - 3}, {100, 10}, {40, 50}, {119, 50}, {100, 73}}) {
    EXPECT_EQ(after.at(white.x, white.y), (Rgb{255, 255, 255})) << white.x << ", " << white.y;
  }
}

}  // namespace
}  // namespace tvk::test
