// A cascade as the trainer holds it, and its way into the detector's tables.
#pragma once

#include <ostream>
#include <vector>

#include "faces/cascade_set.h"

namespace tvk::training {

// A stage's sum for a log odds ratio of 1 between its two classes.
inline constexpr int32_t kScoreUnit = 8192;

// The default node adds nothing.
struct Node {
  faces::Feature feature = {{0, 0, 1, 1}, {1, 0, 1, 1}};
  int32_t threshold = 0;
  int32_t high = 0;
  int32_t low = 0;
};

// What a stage's sum starts from, by the sum of the stage before.
struct Start {
  int32_t split = 0;
  int32_t above = 0;
  int32_t below = 0;

  int32_t valueFor(int32_t previousSum) const { return previousSum > split ? above : below; }
};

// A stage of default nodes never rejects.
struct Stage {
  Start start;
  std::vector<Node> nodes;
  int32_t rejectBelow = 0;
};

// The number of nodes in each stage of a built-in cascade. The last stage is stored but never run.
std::vector<int32_t> stageSizes(faces::Cascade cascade);

// The upright cascade's first rows are fixed parts of the format; training works around them.
namespace fixed {
inline constexpr Node kFirstNode = {{{9, 7, 8, 4}, {11, 4, 8, 4}}, 1735, 13500, 2632};
inline constexpr int32_t kFirstRejectBelow = 20352;  // below every sum that the first stage can reach
inline constexpr Start kSecondStart = {229726, 15272, 1710};
inline constexpr int32_t kSecondRejectBelow = 362474;
inline constexpr int32_t kThirdSplit = 377996;
}  // namespace fixed

// Adds constants to the first two stages, which changes no decision, so that their thresholds become the fixed ones.
void moveOntoFixedRows(std::vector<Stage>& stages);

struct Tables {
  // The last stage is the one that is never run.
  explicit Tables(const std::vector<Stage>& model);
  // Lives no longer than these tables.
  tvk_FaceFinderCascadeTables descriptor() const;
  // As a source file of src/faces/model/.
  void write(std::ostream& out, const std::string& name) const;

  std::vector<int32_t> stages;
  std::vector<int32_t> nodes;
  std::vector<int8_t> features;
};

}  // namespace tvk::training
