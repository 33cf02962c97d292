// The quality choice for a target size, judged by a plain walk over the table it fills.
#include "jpeg/codec/size_table.h"

#include <gtest/gtest.h>

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

// The best quality whose successor's size stays below the target, which leaves a step in hand; 1 if there is none,
// and the best quality itself where the next to best is found.
int32_t walkedQuality(const SizeTable& table, int32_t targetSize) {
  int32_t chosen = 1;
  for (int32_t quality = 1; quality < kBestQuality; ++quality) {
    if (table.sizes[quality + 1] < targetSize) chosen = quality;
  }
  return chosen == kBestQuality - 1 ? kBestQuality : chosen;
}

TEST(JpegSizeTable, ChoosesTheQualityThatAWalkOverItsSizesFinds) {
  const TrialSizes trials[] = {{4000, 12000, 20000, 40000}, {900, 1500, 2600, 9000}, {30000, 90000, 160000, 400000}};
  for (const TrialSizes& measured : trials) {
    SizeTable table = {};
    table.chooseQuality(measured, 1);
    ASSERT_TRUE(std::is_sorted(table.sizes.begin() + 1, table.sizes.end())) << measured[0];
    // Every size in the table as a target, and one byte to either side of it.
    for (int32_t quality = 1; quality <= kBestQuality; ++quality) {
      for (const int32_t offset : {-1, 0, 1}) {
        const int32_t target = table.sizes[quality] + offset;
        SizeTable chosen = {};
        EXPECT_EQ(chosen.chooseQuality(measured, target), walkedQuality(table, target))
            << "target " << target << " from " << measured[0];
      }
    }
  }
}

}  // namespace
}  // namespace tvk::test
