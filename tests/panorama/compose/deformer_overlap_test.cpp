#include "panorama/compose/fixtures.h"
#include "panorama/compose/scoped_objects.h"

namespace tvk::test {
namespace {

// Two stills side by side are matched when a tenth of the grid on which their overlap is counted lies on both. The
// grid of a 640 by 480 still has 21 columns, 30 pixels apart from column 15 on: three of them lie beyond 540, two
// beyond 570.
TEST(Deformer, MatchesStillsThatShareATenthOfTheirGrid) {
  constexpr int32_t kWidth = 640, kHeight = 480;
  const Picture scene = paintShapes(1300, 500);
  for (const auto& [shift, matched] : {std::pair{540, true}, std::pair{570, false}}) {
    TestHeap env;
    ScopedManager manager(env);
    Scoped<tvk_Panorama4Deformer, tvk_construct_Panorama4Deformer, tvk_destruct_Panorama4Deformer> deformer(env);
    ASSERT_EQ(placeStills(manager, kWidth, kHeight, {{0, 0}, {shift, 0}}), TVK_OK);
    ASSERT_EQ(tvk_Panorama4Deformer_init(&deformer, &manager), TVK_OK);
    for (const int32_t id : {0, 1}) {
      const GuardedImage still = toImage(crop(scene, id * (shift + 6), id * 4, kWidth, kHeight), kYvu420Semiplanar);
      ASSERT_EQ(tvk_Panorama4Deformer_addImage(&deformer, id, &still), TVK_OK);
    }
    ASSERT_EQ(tvk_Panorama4Deformer_calcDeform(&deformer), TVK_OK);
    EXPECT_EQ(manager.pairs.count > 0, matched) << shift;
  }
}

}  // namespace
}  // namespace tvk::test
