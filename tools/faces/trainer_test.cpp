/*
 * Trains one small stage of the side-lit cascade with one worker and again with three, and expects
 * identical node tables, so the order in which threads finish must not reach the result.
 */
#include "trainer.h"

#include <gtest/gtest.h>

#include "support/shared_data.h"

namespace tvk::training {

TEST(Trainer, GivesTheSameTablesWithAnyNumberOfWorkers) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  const Material material(loadFaceTiles(test::dataPath(""), Share::kHeldOut),
                          loadBackgrounds(test::dataPath(""), Share::kHeldOut));
  const auto train = [&](int32_t workerCount) {
    Workers workers(workerCount);
    std::vector<int32_t> nodes;
    trainCascade(faces::kSideLitCascade, material,
                 {.samples = 300, .searchSamples = 200, .searchBreadth = 16, .stageLimit = 1}, workers,
                 [&](const std::vector<Stage>& stages, size_t) { nodes = Tables(stages).nodes; });
    return nodes;
  };
  const std::vector<int32_t> nodes = train(1);
  ASSERT_EQ(nodes.size(), 7530u);
  // Equal values would mean a node that adds the same either way; this shows that the tables
  // compared below hold something learned.
  EXPECT_NE(nodes[faces::kStageHeaderWords + faces::kNodeHigh], nodes[faces::kStageHeaderWords + faces::kNodeLow]);
  EXPECT_EQ(train(3), nodes);
}

}  // namespace tvk::training
