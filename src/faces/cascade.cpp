/*
 * Decides whether a window of an integral image passes a chain of stages, rejecting it at the
 * first stage whose node values add up too low. Loading stores the tables and plans how many
 * leading stages fit the prepared buffer. evalStart binds the entry to one orientation and scale,
 * filling the offset tables and writing the planned stages into the buffer. eval runs those from
 * the buffer and the rest straight from the tables, with the starting sum carried across. New
 * tables or a new buffer length therefore call for another evalStart before eval.
 */
#include "faces/cascade.h"

#include <bit>
#include <span>

#include "faces/face.h"
#include "faces/oriented_grid.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

using Entry = tvk_FaceFinderCascadeData;

constexpr int32_t kDefaultFastMaxLength = 2048;

// The prepared buffer holds each stage's nodes, then a 0 and the stage's end.
struct PreparedNode {
  // Is 1 in each written node and must stay the first member: sumPreparedNodes tells a node from
  // the 0 that closes the stage by this word.
  int32_t present;
  FeatureCorners corners;
  int32_t threshold;
  int32_t high;
  int32_t low;
};
constexpr int32_t kPreparedNodeWords = sizeof(PreparedNode) / sizeof(int32_t);

// Independent stages use the first word only.
enum EndWord : int32_t { kEndReject, kEndSplit, kEndStartAbove, kEndStartBelow, kEndWords };

enum BlockWord : int32_t { kBlockWindowSize, kBlockStageWords, kBlockNodeWords, kBlockFeatureBytes, kBlockHeaderWords };

bool hasKnownFormat(const Entry& entry) { return entry.format == kChainedStages || entry.format == kIndependentStages; }
bool isChained(const Entry& entry) { return entry.format == kChainedStages; }
int32_t endWordCount(const Entry& entry) { return isChained(entry) ? kEndWords : 1; }

// One stage of either format.
struct Stage {
  const int32_t* nodes;
  int32_t nodeCount;
  const Feature* features;
  int32_t end[kEndWords];
};

// Finds a stage's end from the next record, which is why the stage table holds one extra first
// word. If a chained stage starts at node word 100 and the next at 133, word 100 is the feature
// offset, words 101 to 130 are 10 nodes of three words, and 131 and 132 are the trailing pair.
Stage stageOf(const Entry& entry, int32_t index) {
  const int32_t recordWords = isChained(entry) ? kStageWords : 1, trailingWords = isChained(entry) ? kTrailingWords : 1;
  const int32_t* record = entry.tables.stages + index * recordWords;
  const int32_t* header = entry.tables.nodes + record[kFirstNodeWord];
  const int32_t* trailing = entry.tables.nodes + record[recordWords + kFirstNodeWord] - trailingWords;
  const int32_t* nodes = header + kStageHeaderWords;
  const auto nodeCount = static_cast<int32_t>(trailing - nodes) / kNodeWords;
  const auto* features = reinterpret_cast<const Feature*>(entry.tables.features + *header);
  // The other three end words become 0 and are not read, because nextStart returns 0 for this
  // format.
  if (!isChained(entry)) return {nodes, nodeCount, features, {*trailing}};
  return {nodes,
          nodeCount,
          features,
          {record[kRejectThreshold], record[kSplitThreshold], trailing[kStartAboveSplit], trailing[kStartBelowSplit]}};
}

// `end` follows EndWord's order, in the buffer as in Stage. With end words -50, 20, 5 and -5, a
// sum of 21 starts the next stage at 5 and a sum of 20 starts it at -5.
int32_t nextStart(const Entry& entry, const int32_t* end, int32_t sum) {
  return isChained(entry) ? end[sum > end[kEndSplit] ? kEndStartAbove : kEndStartBelow] : 0;
}

// A node's outcome is as good as random, so it must not become a branch.
constexpr int32_t choose(bool passed, int32_t high, int32_t low) { return low ^ ((high ^ low) & -int32_t{passed}); }

// As many leading stages as fit, but never the last.
void planPreparedStages(Entry& entry) {
  entry.preparedStageCount = entry.preparedWordCount = 0;
  for (int32_t index = 0; index < entry.tables.stageCount - 1; ++index) {
    const int32_t words = stageOf(entry, index).nodeCount * kPreparedNodeWords + 1 + endWordCount(entry);
    // Stops at the first stage that does not fit, even if a later one would, since the prepared
    // stages must be an unbroken run from stage 0 for runCascade to switch over at one index.
    if (entry.preparedWordCount + words > entry.fastMaxLength) return;
    entry.preparedWordCount += words;
    ++entry.preparedStageCount;
  }
}

void prepareStages(Entry& entry, const OrientedGrid& grid) {
  int32_t* word = entry.prepared;
  for (int32_t index = 0; index < entry.preparedStageCount; ++index) {
    const Stage stage = stageOf(entry, index);
    const int32_t* node = stage.nodes;
    for (const Feature& feature : std::span(stage.features, stage.nodeCount)) {
      // The table must already hold the areas for this scale.
      const int32_t area = entry.areas[feature.plus.height][feature.plus.width];
      *reinterpret_cast<PreparedNode*>(word) = {1, grid.corners(feature), scaledThreshold(node[kNodeThreshold], area),
                                                node[kNodeHigh], node[kNodeLow]};
      word += kPreparedNodeWords;
      node += kNodeWords;
    }
    *word++ = 0;
    word = std::copy_n(stage.end, endWordCount(entry), word);
  }
}

// Leaves `word` at the stage's end.
int32_t sumPreparedNodes(const int32_t*& word, Window window) {
  int32_t sum = 0;
  for (; *word; word += kPreparedNodeWords) {
    const auto& node = *reinterpret_cast<const PreparedNode*>(word);
    const int32_t response = node.corners.response(window.sums) << kResponseShift;
    sum += choose(response >= wrappingMul(window.sigma, node.threshold), node.high, node.low);
  }
  ++word;
  return sum;
}

int32_t sumDirectNodes(const Entry& entry, const Stage& stage, Window window, const int32_t* const* grid,
                       const int32_t* reciprocals) {
  const auto fourTerms = [&](UnitRect rect) {
    const uint32_t* origin = window.sums + grid[rect.y][rect.x];
    const int32_t across = entry.columnOffsets[rect.width], down = entry.rowOffsets[rect.height];
    return origin[0] + origin[across + down] - origin[across] - origin[down];
  };
  // With one axis running backwards, the origin lies at the rectangle's other side and the four
  // terms give the negated sum. For `across` of -3 the true sum is origin[down] + origin[-3] -
  // origin[0] - origin[down - 3], the opposite of what fourTerms returns.
  const int32_t gain = entry.negated ? -kDirectGain : kDirectGain;
  const int32_t* node = stage.nodes;
  int32_t sum = 0;
  for (const Feature& feature : std::span(stage.features, stage.nodeCount)) {
    const auto response = static_cast<int32_t>(fourTerms(feature.plus) - fourTerms(feature.minus));
    const int32_t perSample = response * gain * reciprocals[entry.areas[feature.plus.height][feature.plus.width]];
    sum += choose(perSample > window.sigma * node[kNodeThreshold], node[kNodeHigh], node[kNodeLow]);
    node += kNodeWords;
  }
  return sum;
}

template <typename T>
const T* copyOf(tvk_Environment* env, const T* table, int32_t count) {
  T* copy = allocate<T>(env, count);
  if (copy) std::copy_n(table, count, copy);
  return copy;
}

}  // namespace

// `word` walks the buffer from stage to stage: sumPreparedNodes leaves it at the end words, which
// are read for the rejection and the next start before it moves on. A sum equal to the reject
// threshold passes.
Verdict tvk::faces::runCascade(const Entry& entry, Window window, const int32_t* const* grid,
                               const int32_t* reciprocals) {
  int32_t start = 0, sum = 0;
  const int32_t* word = entry.prepared;
  for (int32_t index = 0; index < entry.preparedStageCount; ++index) {
    sum = start + sumPreparedNodes(word, window);
    if (sum < word[kEndReject]) return {false, sum};
    start = nextStart(entry, word, sum);
    word += endWordCount(entry);
  }
  // Goes on with the `start` left by the last prepared stage. The last stage runs here, because
  // planPreparedStages stops short of it.
  for (int32_t index = entry.preparedStageCount; index < entry.tables.stageCount; ++index) {
    const Stage stage = stageOf(entry, index);
    sum = start + sumDirectNodes(entry, stage, window, grid, reciprocals);
    if (sum < stage.end[kEndReject]) return {false, sum};
    start = nextStart(entry, stage.end, sum);
  }
  return {true, sum};
}

tvk_Result tvk_construct_FaceFinderCascadeData(Entry* entry, tvk_Environment* env) {
  *entry = {.fastMaxLength = kDefaultFastMaxLength, .format = kChainedStages, .env = env};
  return TVK_OK;
}

tvk_Result tvk_FaceFinderCascadeData_clearTmpBuffer(Entry* entry) {
  release(entry->env, entry->prepared);
  return TVK_OK;
}

tvk_Result tvk_FaceFinderCascadeData_clear(Entry* entry) {
  if (!entry->referenced) {
    release(entry->env, entry->tables.stages);
    release(entry->env, entry->tables.nodes);
    release(entry->env, entry->tables.features);
  }
  entry->tables = {};
  entry->preparedStageCount = entry->preparedWordCount = 0;
  release(entry->env, entry->columnOffsets);
  release(entry->env, entry->rowOffsets);
  return tvk_FaceFinderCascadeData_clearTmpBuffer(entry);
}

// `tables` must not point into this entry, because clear empties its tables before they are
// copied.
tvk_Result tvk_FaceFinderCascadeData_loadCascade2(Entry* entry, const tvk_FaceFinderCascadeTables* tables) {
  tvk_FaceFinderCascadeData_clear(entry);
  if (!hasKnownFormat(*entry)) return TVK_FAILURE;
  entry->tables = *tables;
  entry->referenced = 1;
  planPreparedStages(*entry);
  entry->columnOffsets = allocate<int32_t>(entry->env, tables->windowSize + 1);
  entry->rowOffsets = allocate<int32_t>(entry->env, tables->windowSize + 1);
  return entry->columnOffsets && entry->rowOffsets ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_FaceFinderCascadeData_loadCascade(Entry* entry, const int32_t* block, int32_t referenced) {
  // With 23 stage words and 500 node words, the nodes begin at word 27, the features at word 527,
  // and there are 22 stages.
  const int32_t stageWords = block[kBlockStageWords];
  const int32_t* stages = block + kBlockHeaderWords;
  const int32_t* nodes = stages + stageWords;
  const auto* features = reinterpret_cast<const int8_t*>(nodes + block[kBlockNodeWords]);
  // The stage table's last word only ends the last stage.
  const tvk_FaceFinderCascadeTables tables = {block[kBlockWindowSize],
                                              stageWords - 1,
                                              block[kBlockNodeWords],
                                              block[kBlockFeatureBytes],
                                              stages,
                                              nodes,
                                              features};
  // Must come before loadCascade2, which checks the format and plans by it.
  entry->format = kIndependentStages;
  const tvk_Result result = tvk_FaceFinderCascadeData_loadCascade2(entry, &tables);
  if (result != TVK_OK || referenced) return result;

  // From here on clear releases the tables. All three pointers are replaced before any is checked,
  // so after a failed copy clear meets copies or nulls and not the caller's block.
  entry->referenced = 0;
  entry->tables.stages = copyOf(entry->env, stages, stageWords);
  entry->tables.nodes = copyOf(entry->env, nodes, tables.nodeWordCount);
  entry->tables.features = copyOf(entry->env, features, tables.featureByteCount);
  if (entry->tables.stages && entry->tables.nodes && entry->tables.features) return TVK_OK;
  tvk_FaceFinderCascadeData_clear(entry);
  return TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_FaceFinderCascadeData_setFastMaxLength(Entry* entry, int32_t words) {
  entry->fastMaxLength = words;
  // The buffer was sized for the old plan, so it goes, and evalStart must run before the next
  // eval.
  tvk_FaceFinderCascadeData_clearTmpBuffer(entry);
  if (!hasKnownFormat(*entry)) return TVK_FAILURE;
  planPreparedStages(*entry);
  return TVK_OK;
}

tvk_Result tvk_FaceFinderCascadeData_setAccuracy(Entry*, int32_t) { return TVK_OK; }

tvk_Result tvk_FaceFinderCascadeData_evalStart(Entry* entry, const int32_t* const* grid, const int32_t*, int32_t value,
                                               int32_t resultCode) {
  entry->value = value;
  entry->resultCode = resultCode;
  const auto code = static_cast<uint32_t>(resultCode);
  // One bit names one rotation by its position, so code 2 means rotation 1. Zero and combined
  // codes fail here.
  if (!std::has_single_bit(code) || code > kThreeQuarterTurn) return TVK_FAILURE;
  if (!entry->columnOffsets || !entry->rowOffsets) return TVK_OUT_OF_MEMORY;

  const Axes axes = Axes::of(std::countr_zero(code), entry->mirrored);
  const OrientedGrid oriented(grid, axes, entry->tables.windowSize);
  for (int32_t units = 0; units <= entry->tables.windowSize; ++units) {
    entry->columnOffsets[units] = oriented.columnOffset(units);
    entry->rowOffsets[units] = oriented.rowOffset(units);
  }
  entry->negated = axes.negates();

  // The word count depends on the stages and not on the scale, so one buffer serves later calls
  // until it is released.
  if (!entry->prepared) entry->prepared = allocate<int32_t>(entry->env, entry->preparedWordCount);
  if (!entry->prepared) return TVK_OUT_OF_MEMORY;
  prepareStages(*entry, oriented);
  return TVK_OK;
}

int32_t tvk_FaceFinderCascadeData_eval(const Entry* entry, const uint32_t* window, int32_t sigma,
                                       const int32_t* const* grid, const int32_t* reciprocals) {
  return hasKnownFormat(*entry) && runCascade(*entry, {window, sigma}, grid, reciprocals).accepted ? entry->resultCode
                                                                                                   : 0;
}

tvk_Result tvk_FaceFinderCascadeData_clearCalcCost(Entry* entry) {
  entry->cost = 0;
  return TVK_OK;
}

tvk_Result tvk_FaceFinderCascadeData_getCalcCost(const Entry* entry, int32_t* cost) {
  *cost = entry->cost;
  return TVK_OK;
}
