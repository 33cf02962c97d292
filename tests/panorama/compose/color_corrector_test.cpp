/*
 * Cuts two overlapping stills from one scene, brightens the second, and checks how closely the
 * corrector brings their shared area together. Both stills are added before the first is marked
 * free or fixed and calc runs. The pixels are read back from the same images once both are marked
 * fixed.
 */
#include "panorama/compose/fixtures.h"

namespace tvk::test {
namespace {

using ScopedCorrector =
    Scoped<tvk_Panorama4ColorCorrector, tvk_construct_Panorama4ColorCorrector, tvk_destruct_Panorama4ColorCorrector>;

TEST(ColorCorrector, FreeStillsMeetHalfwayAndAFixedOneStays) {
  constexpr int32_t kWidth = 424, kHeight = 320, kShift = 160;
  const Picture scene = expose(paintClouds(kWidth + kShift, kHeight), 0.7);
  for (const auto& [offset, firstIsFixed] : {std::pair{20, false}, {60, false}, {20, true}, {60, true}}) {
    SCOPED_TRACE(testing::Message() << offset << (firstIsFixed ? ", fixed" : ", free"));
    TestHeap env;
    ScopedManager manager(env);
    placeStills(manager, kWidth, kHeight, {{0, 0}, {kShift, 0}});
    const GuardedImage stills[] = {toImage(crop(scene, 0, 0, kWidth, kHeight), kYuv444Yuv),
                                   toImage(brightened(crop(scene, kShift, 0, kWidth, kHeight), offset), kYuv444Yuv)};
    ScopedCorrector corrector(env);
    corrector.blockSize = 4;
    tvk_Panorama4ColorCorrector_init(&corrector, &manager, 1);
    for (const int32_t id : {0, 1})
      ASSERT_EQ(tvk_Panorama4ColorCorrector_addImage(&corrector, id, &stills[id]), TVK_OK);
    tvk_Panorama4ColorCorrector_setStatus(&corrector, 0, firstIsFixed);
    ASSERT_EQ(tvk_Panorama4ColorCorrector_calc(&corrector), TVK_OK);
    for (const int32_t index : {0, 1}) tvk_Panorama4ColorCorrector_setStatus(&corrector, index, true);

    // The overlap is 424 - 160 = 264 pixels wide. The shifted crop below has nothing of the first
    // still beyond that, so both measurements stop there.
    const tvk_Rect overlap = {0, 0, kWidth - kShift, kHeight};
    const Picture first = crop(toPicture(stills[0]), kShift, 0, kWidth, kHeight);
    const double difference = meanLumaError(first, toPicture(stills[1]), overlap);
    RecordProperty("offset" + std::to_string(offset) + (firstIsFixed ? "Fixed" : "Free"), std::to_string(difference));
    // Ten rounds leave about 3% of the offset when only one still may move: 1.6 levels of 60.
    EXPECT_LE(difference, firstIsFixed ? std::max(1.0, 0.03 * offset) : 1);
    // A free first still should rise by half the offset, 30 levels of 60, while a fixed one should
    // still match the scene it was cut from.
    EXPECT_NEAR(meanLumaError(first, crop(scene, kShift, 0, kWidth, kHeight), overlap), firstIsFixed ? 0 : offset / 2,
                1.5);
    // Only stills 0 and 1 were added, so index 2 has to be refused.
    EXPECT_EQ(tvk_Panorama4ColorCorrector_setStatus(&corrector, 2, true), TVK_FAILURE);
  }
}

}  // namespace
}  // namespace tvk::test
