/*
 * Records where an entropy decoder stands at the start of each group of MCUs, and later puts a
 * decoder back there. After the frame, the scan positions and the groups are set up in that order,
 * begin rewinds the map, and one save call per MCU fills the groups. loadState goes the other way:
 * it restores the group that holds the wanted MCU, then skips MCU by MCU up to it. Saving and
 * loading share `cursor` and `mcuMarker` with different meanings, so begin must come between them.
 */
#include "jpeg/codec/map.h"

#include <algorithm>

#include "jpeg/codec/decoder.h"
#include "jpeg/support/runtime.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

constexpr int32_t kNoMcu = -1;

// The groups only point into the two arrays, so each of the three blocks is freed once. Null
// pointers and a zero count let this run again on the same map.
void releaseGroups(tvk_vyn_JpegMap& map) {
  free(map.groups);
  free(map.bitPositions);
  free(map.endOfBandRuns);
  map.groups = nullptr;
  map.bitPositions = map.endOfBandRuns = nullptr;
  map.groupCount = 0;
}

// Counts one MCU, and returns the group that begins with it, if any.
tvk_vyn_JpegMapGroup* groupToSave(tvk_vyn_JpegMap& map) {
  // The -1 from begin passes this test, so the first MCU is saved at once. With a group size of 4,
  // calls 1, 5, 9 and so on return a group.
  if (map.mcuMarker > 0) {
    --map.mcuMarker;
    return nullptr;
  }
  if (map.cursor >= map.groupCount) return nullptr;
  map.mcuMarker = map.groupSize - 1;
  return &map.groups[map.cursor++];
}

bool fitsDecoder(const tvk_vyn_JpegMap& map) {
  return map.decoder && fitsFrame(map, *map.decoder) && map.decoder->scanCount == map.scanCount;
}

// The components whose DC values the scan predicts. Each component has one such scan.
std::span<const int32_t> predictedComponents(const tvk_vyn_JpegScanDec& scan) {
  return std::span(scan.components, beginsBlocks(scan) ? scan.params.componentCount : 0);
}

// The MCUs, or the blocks, that the scan's first lane has behind it when the decoder arrives at an MCU.
int32_t unitsBefore(const tvk_vyn_JpegScanDec& scan, int32_t mcuX, int32_t mcuY) {
  const tvk_vyn_JpegDec& decoder = *scan.decoder;
  if (scan.params.componentCount > 1) return mcuY * decoder.mcuColumns + mcuX;
  // Until a new MCU row is prepared, the first lane rests where the second began the row before.
  const int32_t rowsBehind = mcuX == 0 && mcuY > 0 ? scan.laneCount - 1 : 0;
  // With 2 lanes and 10 blocks in a row of the grid, MCU (0, 1) gives (2 - 1) * 10 = 10 blocks.
  // MCU (1, 1) with 2 blocks across gives 20 + 2 = 22.
  return (mcuY * scan.laneCount - rowsBehind) * scan.blockGrid.x +
         mcuX * decoder.components[scan.components[0]].blocksAcross;
}

void restoreGroup(const tvk_vyn_JpegMap& map, int32_t index) {
  tvk_vyn_JpegDec& decoder = *map.decoder;
  const tvk_vyn_JpegMapGroup& group = map.groups[index];
  // Group 3 of 5 MCUs begins at MCU 15, which in a frame of 4 columns is column 3 of row 3.
  decoder.mcuX = index * map.groupSize % map.mcuColumns;
  decoder.mcuY = index * map.groupSize / map.mcuColumns;
  for (int32_t number = 0; number < map.scanCount; ++number) {
    tvk_vyn_JpegScanDec& scan = decoder.scans[number];
    ScanLane& lane = scan.lanes[0];
    tvk_vyn_JpegBitIStream_setPos(&lane.reader, group.bitPositions[number]);
    std::copy_n(group.predictors, kMaxComponents, lane.predictors);
    // A map read from a file can hold any 32-bit run; the limit keeps it from turning negative as
    // a signed number.
    lane.endOfBandRun = std::min<uint32_t>(group.endOfBandRuns[number], INT32_MAX);
    if (scan.restartInterval > 0) {
      // With an interval of 4 and 10 units behind, 10 % 4 = 2 are used up and 2 remain. At an
      // exact multiple the whole interval remains.
      lane.unitsToRestart = scan.restartInterval - unitsBefore(scan, decoder.mcuX, decoder.mcuY) % scan.restartInterval;
    }
  }
  tvk_vyn_JpegDec_nextMCULine(&decoder, /*force=*/1);
}

}  // namespace

bool tvk::jpeg::fitsFrame(const tvk_vyn_JpegMap& map, const tvk_vyn_JpegDec& decoder) {
  return map.groupCount > 0 && map.width == decoder.width && map.height == decoder.height &&
         map.mcuWidth == decoder.mcuWidth && map.mcuHeight == decoder.mcuHeight &&
         map.componentCount == decoder.componentCount;
}

// Frees nothing, so the map must not own memory yet. The null pointers it leaves are what init
// needs for its first frees.
tvk_Result tvk_vyn_construct_JpegMap(tvk_vyn_JpegMap* map, tvk_vyn_Environment* env) {
  *map = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_JpegMap(tvk_vyn_JpegMap* map) { return tvk_vyn_JpegMap_init(map, 0, 0, 0, 0, 0); }

tvk_Result tvk_vyn_JpegMap_init(tvk_vyn_JpegMap* map, int32_t width, int32_t height, int32_t mcuWidth,
                                int32_t mcuHeight, int32_t componentCount) {
  releaseGroups(*map);
  free(map->scanPositions);
  *map = {.offset = map->offset, .env = map->env};
  // Unless all four are positive they all stay 0, still with TVK_OK. A nonzero width therefore
  // implies nonzero MCU sides, which allocMCUGroup relies on when it divides.
  if (std::min({width, height, mcuWidth, mcuHeight}) > 0) {
    map->width = width;
    map->height = height;
    map->mcuWidth = mcuWidth;
    map->mcuHeight = mcuHeight;
    map->componentCount = std::clamp(componentCount, 0, kMaxComponents);
  }
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_setOffsetForEnc(tvk_vyn_JpegMap* map, int32_t offset) {
  map->offset = offset;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_allocScanPos(tvk_vyn_JpegMap* map, int32_t capacity) {
  // The groups' arrays are laid out by the old scan count, so they cannot outlive it.
  releaseGroups(*map);
  free(map->scanPositions);
  map->scanPositions = allocateZeroedArray<uint32_t>(capacity);
  map->scanCapacity = map->scanPositions ? capacity : 0;
  map->scanCount = 0;
  return map->scanPositions ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_vyn_JpegMap_addScanPos(tvk_vyn_JpegMap* map, uint32_t position) {
  if (map->scanCount >= map->scanCapacity || map->groupCount > 0) return TVK_BAD_STATE;
  // The sum is modulo 2^32, so a negative offset works too: position 100 with offset -20 is stored
  // as 80.
  map->scanPositions[map->scanCount++] = position + map->offset;
  return TVK_OK;
}

int32_t tvk_vyn_JpegMap_scanPos(const tvk_vyn_JpegMap* map, int32_t scan) {
  return scan >= 0 && scan < map->scanCount ? static_cast<int32_t>(map->scanPositions[scan]) : TVK_BAD_ARGUMENT;
}

tvk_Result tvk_vyn_JpegMap_allocMCUGroup(tvk_vyn_JpegMap* map, int32_t groupSize) {
  if (map->scanCount == 0 || map->width == 0) return TVK_BAD_STATE;
  if (groupSize < 1) return TVK_BAD_ARGUMENT;
  releaseGroups(*map);
  map->groupSize = groupSize;
  map->mcuColumns = ceilDiv(map->width, map->mcuWidth);
  map->mcuRows = ceilDiv(map->height, map->mcuHeight);
  const int32_t mcuCount = checkedSize(map->mcuColumns, map->mcuRows);
  if (mcuCount < 0) return TVK_OUT_OF_MEMORY;

  // The last group may be short: 10 MCUs in groups of 4 make 3 groups, the last with 2.
  const int32_t groupCount = ceilDiv(mcuCount, groupSize);
  map->groups = allocateArray<tvk_vyn_JpegMapGroup>(groupCount);
  map->bitPositions = allocateZeroedArray<uint32_t>(int64_t{groupCount} * map->scanCount);
  map->endOfBandRuns = allocateZeroedArray<uint32_t>(int64_t{groupCount} * map->scanCount);
  if (!map->groups || !map->bitPositions || !map->endOfBandRuns) {
    releaseGroups(*map);
    return TVK_OUT_OF_MEMORY;
  }
  for (int32_t group = 0; group < groupCount; ++group) {
    // With 3 scans, group 2 owns entries 6 to 8 of both arrays. The initialiser also zeroes the
    // predictors, which reading a file depends on for its first differences.
    map->groups[group] = {map->bitPositions + group * map->scanCount, map->endOfBandRuns + group * map->scanCount};
  }
  // Set last, because a nonzero count is what marks the map as complete.
  map->groupCount = groupCount;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_begin(tvk_vyn_JpegMap* map, tvk_vyn_JpegDec* decoder) {
  map->cursor = 0;
  // Makes the next save store its MCU, and the next load restore a group instead of relying on
  // where the decoder stands.
  map->mcuMarker = kNoMcu;
  map->decoder = decoder;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_saveState(tvk_vyn_JpegMap* map) {
  // Comes before the check of the decoder, so the MCU is counted even if nothing is stored.
  tvk_vyn_JpegMapGroup* group = groupToSave(*map);
  if (!group || !fitsDecoder(*map)) return TVK_OK;
  for (int32_t number = 0; number < map->scanCount; ++number) {
    tvk_vyn_JpegScanDec& scan = map->decoder->scans[number];
    ScanLane& lane = scan.lanes[0];
    group->bitPositions[number] = tvk_vyn_JpegBitIStream_pos(&lane.reader) + 8u * map->offset;
    if (number > 0) group->endOfBandRuns[number] = lane.endOfBandRun;
    for (const int32_t component : predictedComponents(scan)) group->predictors[component] = lane.predictors[component];
  }
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_saveState4Enc(tvk_vyn_JpegMap* map, uint32_t bitPosition, const int16_t* predictors,
                                         const uint32_t* endOfBandRuns) {
  if (tvk_vyn_JpegMapGroup* group = groupToSave(*map)) {
    // All scans share the one position, stored as passed, without the offset.
    std::fill_n(group->bitPositions, map->scanCount, bitPosition);
    std::copy_n(predictors, kMaxComponents, group->predictors);
    for (int32_t scan = 1; scan < map->scanCount; ++scan) group->endOfBandRuns[scan] = endOfBandRuns[scan];
  }
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_loadState(tvk_vyn_JpegMap* map, int32_t mcuX, int32_t mcuY) {
  if (!fitsDecoder(*map) || !contains({0, 0, map->mcuColumns, map->mcuRows}, mcuX, mcuY)) return TVK_BAD_STATE;
  tvk_vyn_JpegDec* decoder = map->decoder;
  const auto nextMcu = [=] { return decoder->mcuY * map->mcuColumns + decoder->mcuX; };
  const int32_t wanted = mcuY * map->mcuColumns + mcuX, group = wanted / map->groupSize;

  // A decoder already between the group's start and the wanted MCU just goes on. For MCU 23 in
  // groups of 4, one at 21 skips two MCUs, while one at 18 or 24 is restored to 20.
  const bool onTheWay = map->mcuMarker != kNoMcu && nextMcu() >= group * map->groupSize && nextMcu() <= wanted;
  if (!onTheWay) restoreGroup(*map, group);
  while (nextMcu() < wanted) {
    if (decoder->mcuX == 0 && decoder->mcuY != 0) tvk_vyn_JpegDec_nextMCULine(decoder, 0);
    tvk_vyn_JpegDec_skipMCU(decoder);
  }
  map->cursor = group;
  map->mcuMarker = wanted;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegMap_getPosition(const tvk_vyn_JpegMap* map, const tvk_Rect* rect, int32_t* begin, int32_t* end) {
  if (map->groupCount == 0) return TVK_BAD_STATE;
  *end = INT32_MAX;
  // With several scans the data of `rect` is spread over all of them, so the range runs from the
  // earliest scan's start to the end.
  if (map->scanCount > 1) {
    *begin = *std::min_element(map->bitPositions, map->bitPositions + map->scanCount) / 8;
    return TVK_OK;
  }
  // Whole MCU rows, and at the end a little more.
  const int64_t firstMcu = int64_t{rect->top} / map->mcuHeight * map->mcuColumns + rect->left / map->width;
  const int64_t endMcu =
      int64_t{ceilDiv(rect->bottom, map->mcuHeight)} * map->mcuColumns + ceilDiv(rect->right, map->width);
  // With 10 columns, groups of 4 and a rect covering only MCU row 1, the MCUs run from 10 to 21.
  // That gives first group 10 / 4 = 2 and `lastGroup` 6, so the range ends where group 7 begins.
  const int64_t lastGroup = std::max<int64_t>(ceilDiv<int64_t>(endMcu, map->groupSize), 0);
  *begin = map->bitPositions[std::clamp<int64_t>(firstMcu / map->groupSize, 0, map->groupCount - 1)] / 8;
  // Near the end of the map there is no such group, and the end stays INT32_MAX.
  if (lastGroup < map->groupCount - 1) *end = map->bitPositions[lastGroup + 1] / 8;
  return TVK_OK;
}
