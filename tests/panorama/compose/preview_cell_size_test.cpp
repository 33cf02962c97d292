#include "panorama/compose/fixtures.h"
#include "panorama/compose/preview_maker.h"

namespace tvk::test {
namespace {

// A cell a tenth of the shorter side at the maker's ratio, as a power of two from 8 to 32.
TEST(PreviewMaker, SizesItsCellsByATenthOfTheShorterSide) {
  TestHeap env;
  for (const int32_t ratio : {1, 2, 3, 5}) {
    for (int32_t shorter = 1; shorter <= 1200; shorter += shorter < 100 ? 1 : 37) {
      for (const bool wide : {true, false}) {
        const int32_t width = wide ? 4 * shorter : shorter, height = wide ? shorter : 3 * shorter;
        int32_t expected = 8;
        while (expected < 32 && expected < shorter / ratio / 10) expected *= 2;
        Scoped<tvk_Panorama4ImageMaker, tvk_construct_Panorama4ImageMaker, tvk_destruct_Panorama4ImageMaker> maker(env);
        maker.shrinkRatio = ratio;
        ASSERT_EQ(tvk_Panorama4ImageMaker_init(&maker, width, height, kYvu420Semiplanar, kAngleOfView,
                                               kProjectionPerspective),
                  TVK_OK);
        EXPECT_EQ(maker.cellSize, expected) << width << " x " << height << " at " << ratio;
        EXPECT_EQ(maker.canvas.cellSize, expected);
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
