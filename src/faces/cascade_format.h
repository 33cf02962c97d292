// The layout of a trained cascade: three plain tables.
//
// A node compares the difference of two rectangle sums with a threshold and adds one of two values to its stage's sum.
// A stage rejects the window if that sum ends up too low.
#pragma once

#include <cstdint>

// The tables stay their owner's.
struct tvk_FaceFinderCascadeTables {
  int32_t windowSize;
  int32_t stageCount;
  int32_t nodeWordCount;
  int32_t featureByteCount;
  const int32_t* stages;   // one record for each stage, then the first word of one more
  const int32_t* nodes;    // for each stage: the offset of its features, its nodes, its trailing words
  const int8_t* features;  // for each node: two rectangles
};

namespace tvk::faces {

enum CascadeFormat : int32_t {
  // Each stage starts from 0. Its record is its first node word; its threshold trails its nodes.
  kIndependentStages = 3,
  // A stage's sum also picks the value that the next stage starts from; the two choices trail its nodes.
  kChainedStages = 4,
};

// The words of a chained stage's record.
enum StageWord : int32_t { kFirstNodeWord, kRejectThreshold, kSplitThreshold, kStageWords };
enum NodeWord : int32_t { kNodeThreshold, kNodeHigh, kNodeLow, kNodeWords };
enum TrailingWord : int32_t { kStartAboveSplit, kStartBelowSplit, kTrailingWords };
inline constexpr int32_t kStageHeaderWords = 1;

// In window units.
struct UnitRect {
  int8_t x;
  int8_t y;
  int8_t width;
  int8_t height;

  friend constexpr bool operator==(const UnitRect&, const UnitRect&) = default;
};

// Responds with the sum over `plus` less the sum over `minus`. Both have the same area.
struct Feature {
  UnitRect plus;
  UnitRect minus;

  friend constexpr bool operator==(const Feature&, const Feature&) = default;
};
inline constexpr int32_t kFeatureBytes = 8;
static_assert(sizeof(Feature) == kFeatureBytes);

}  // namespace tvk::faces
