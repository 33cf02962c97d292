/*
 * Keeps the blocks of one base image in parallel arrays, where one index stands for one block, and
 * follows them from frame to frame. set and loadPacked choose the operations for the block type,
 * then allocate and fill the arrays. updatePos or updatePos2 predicts each position from a motion
 * and lets the type's aligner refine it; updateSt measures the positions found, so it belongs
 * after one of them. Only entries below `count` hold blocks.
 */
#include "motion/blocks/block_list.h"

#include "motion/blocks/hybrid_block.h"
#include "motion/image/bands.h"
#include "motion/image/contrast.h"

using namespace tvk;

namespace {

using List = tvk_BlockTrackerFPList;

// Fewer blocks are not worth a pool's overhead.
constexpr int32_t kMostSerialBlocks = 64;
constexpr int32_t kBlockBands = 2;

// An array added to the list must be named here too, or it is neither allocated, copied nor
// released. The visitor has to be generic, since the element types differ.
template <typename Visit>
void forEachArray(Visit visit) {
  for (const auto array : {&List::baseX, &List::baseY, &List::trackedX, &List::trackedY, &List::score, &List::inlier}) {
    visit(array);
  }
  visit(&List::errorHistory);
  visit(&List::records);
}

// Leaves the list empty, with room for blocks that have not been looked for yet.
tvk_Result reserve(List& list, int32_t capacity) {
  tvk_BlockTrackerFPList_clear(&list);
  capacity = std::max(capacity, 1);
  bool complete = true;
  forEachArray([&]<typename T>(T* List::*array) {
    list.*array = allocate<T>(list.env, capacity);
    complete &= list.*array != nullptr;
  });
  // The loop above goes on after a failed allocation, so every pointer has been set anew and clear
  // can release those that succeeded.
  if (!complete) return tvk_BlockTrackerFPList_clear(&list) | TVK_OUT_OF_MEMORY;

  std::fill_n(list.trackedX, capacity, kBlockLost);
  std::fill_n(list.trackedY, capacity, kBlockLost);
  std::fill_n(list.inlier, capacity, 0);
  std::fill_n(list.errorHistory, capacity, tvk_BlockErrorHistory{});
  return TVK_OK;
}

tvk_Result restart(List& list, int32_t blockType) {
  tvk_BlockTrackerFPList_clear(&list);
  list.blockType = blockType;
  return tvk_TrackerBlock_getFuncTbl(&list.funcTbl, blockType);
}

// align(block, position) moves the Q15 position of each block that is predicted inside the image.
template <typename Align>
tvk_Result alignBlocks(List& list, int32_t first, int32_t end, const tvk_Image& image, const tvk_Mvec8Real& motion,
                       Align align) {
  // Shrunk by the block radius, so that the 7x7 pixels around an accepted prediction lie in the
  // image. Room for the search is left to the aligner.
  const tvk_Rect inside = {kBlockRadius, kBlockRadius, image.width - kBlockRadius, image.height - kBlockRadius};
  tvk_Result result = TVK_OK;
  for (int32_t block = first; block < end; ++block) {
    tvk_Point position;
    tvk_Mvec8Real_trans2DF32(&motion, &position.x, &position.y, list.baseX[block] << kQ15Shift,
                             list.baseY[block] << kQ15Shift);
    if (contains(inside, position.x >> kQ15Shift, position.y >> kQ15Shift)) {
      result |= align(block, position);
    } else {
      position = {kBlockOutside, kBlockOutside};
    }
    list.trackedX[block] = position.x;
    list.trackedY[block] = position.y;
    list.inlier[block] = 0;
  }
  return result;
}

tvk_Result alignBlock(List& list, int32_t block, const tvk_Image& image, tvk_Point& position, const int32_t range[2]) {
  return list.funcTbl.alignment(&list.records[block], &image, &position.x, &position.y, range, &list.score[block]);
}

}  // namespace

int32_t tvk::packedBlockSize(int32_t blockType) {
  tvk_TrackerBlockFuncTbl table;
  // The null record works only while a type's packed size does not depend on the record;
  // getDumpSize likewise multiplies the size of the first block.
  return tvk_TrackerBlock_getFuncTbl(&table, blockType) == TVK_OK ? table.getPackedSize(nullptr) : 0;
}

int64_t tvk::squaredResidual(const List& list, int32_t block, const tvk_Mvec8Real& motion, int32_t levelsFiner) {
  tvk_Point mapped;
  tvk_Mvec8Real_trans2DF32(&motion, &mapped.x, &mapped.y, list.baseX[block] << levelsFiner << kQ15Shift,
                           list.baseY[block] << levelsFiner << kQ15Shift);
  // At level 0, a block found half a pixel beside its mapped place differs by 16384 in Q15, which
  // the shift by 10 makes 16, and so adds 256. The block must be tracked, since the markers would
  // be taken for positions.
  return square(((int64_t{list.trackedX[block]} << levelsFiner) - mapped.x) >> kQ15ToSubpixelShift) +
         square(((int64_t{list.trackedY[block]} << levelsFiner) - mapped.y) >> kQ15ToSubpixelShift);
}

tvk_Result tvk_construct_BlockTrackerFPList(List* list, tvk_Environment* env) {
  if (!list || !env) return TVK_BAD_ARGUMENT;
  *list = {.env = env};
  return tvk_TrackerBlock_getFuncTbl(&list->funcTbl, kHybridBlock);
}

tvk_Result tvk_destruct_BlockTrackerFPList(List* list) { return tvk_BlockTrackerFPList_clear(list); }

tvk_Result tvk_BlockTrackerFPList_clear(List* list) {
  if (!list) return TVK_BAD_ARGUMENT;
  forEachArray([list](auto array) { release(list->env, list->*array); });
  list->count = 0;
  return TVK_OK;
}

tvk_Result tvk_BlockTrackerFPList_set(List* list, const tvk_FeatPntList* points, const tvk_Image* image,
                                      int32_t blockType) {
  if (!list || !points || !image) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = restart(*list, blockType)) return result;
  if (points->count < 1) return TVK_OK;
  if (const tvk_Result result = reserve(*list, points->count)) return result;

  for (const tvk_FeatPnt& point : std::span(points->points, points->count)) {
    const int32_t block = list->count;
    // A skipped point does not advance `count`, so the next one reuses its slot and the blocks
    // stay contiguous: if the second of three points is unfit, the third becomes block 1.
    if (!leavesRoomForGradients(*image, point.x, point.y)) continue;
    if (list->funcTbl.init(&list->records[block], image, point.x, point.y, point.strength) != TVK_OK) continue;
    list->baseX[block] = point.x;
    list->baseY[block] = point.y;
    list->score[block] = point.strength;
    ++list->count;
  }
  return TVK_OK;
}

tvk_Result tvk_BlockTrackerFPList_copy(List* dst, const List* src) {
  if (!dst || !src) return TVK_BAD_ARGUMENT;
  // reserve would release the source's arrays before they are copied.
  if (dst == src) return TVK_OK;
  if (const tvk_Result result = reserve(*dst, src->count)) return result;
  forEachArray([&](auto array) { std::copy_n(src->*array, src->count, dst->*array); });
  dst->count = src->count;
  return TVK_OK;
}

tvk_Result tvk_BlockTrackerFPList_updatePos(List* list, const tvk_Image* image, const tvk_Mvec8Real* motion,
                                            const int32_t range[2], tvk_ParallelExecutor* executor) {
  if (!list || !image || !motion || !range) return TVK_BAD_ARGUMENT;
  if (list->count <= kMostSerialBlocks) executor = nullptr;
  // The bands share no output: each writes just the entries of its own blocks.
  return forEachBand(executor, kBlockBands, 0, list->count, [&](int32_t first, int32_t end) {
    return alignBlocks(*list, first, end, *image, *motion, [&](int32_t block, tvk_Point& position) {
      return alignBlock(*list, block, *image, position, range);
    });
  });
}

tvk_Result tvk_BlockTrackerFPList_updatePos2(List* list, const tvk_Image* image, const tvk_Mvec8Real* motion,
                                             const int32_t range[2], int32_t, int32_t, const int32_t table[256]) {
  if (!list || !image || !motion || !range || !table) return TVK_BAD_ARGUMENT;
  const bool hybrid = list->blockType == kHybridBlock || list->blockType == kScoredHybridBlock;
  // Half the scratch window is the search range plus the block radius. A range of 8 gives 11 and a
  // side of 23, which leaves a matched block exactly 8 pixels on each side. The clamp bounds the
  // window for negative or huge ranges.
  const int32_t reach = std::clamp(hybrid ? std::max(range[0], range[1]) : range[0], 0, image->width) + kBlockRadius;
  const int32_t side = 2 * reach + 1;
  ScopedImage window(list->env);
  if (const tvk_Result result = tvk_Image_init(&window, side, side, nullptr, kUint8)) return result;

  return alignBlocks(*list, 0, list->count, *image, *motion, [&](int32_t block, tvk_Point& position) {
    const tvk_Point corner = {(position.x >> kQ15Shift) - reach, (position.y >> kQ15Shift) - reach};
    // The whole window must fit, not just the block, so blocks near the border are given up here
    // that updatePos would still hand to the aligner.
    if (!contains(boundsOf(*image), {corner.x, corner.y, corner.x + side, corner.y + side})) {
      position = {kBlockOutside, kBlockOutside};
      return TVK_OK;
    }
    // `part` takes the window's size and format but points at the image's own pixels, so only this
    // square goes through the table.
    tvk_Image part = viewOf(window);
    part.planes[0] = {image->planes[0].row(corner.y) + corner.x, image->planes[0].pitch};
    applyContrastTable(window, part, std::span<const int32_t, kGreyLevels>(table, kGreyLevels));

    // The aligner sees only the window, so the position is made relative to its corner and moved
    // back afterwards. With a reach of 11, a prediction of 100.25 has its corner at 89 and becomes
    // 11.25.
    const tvk_Point origin = {corner.x << kQ15Shift, corner.y << kQ15Shift};
    position = {position.x - origin.x, position.y - origin.y};
    const tvk_Result result = alignBlock(*list, block, window, position, range);
    // The marker must survive as it is; with the origin added it could no longer be recognised as
    // kBlockLost.
    if (position.x != kBlockLost) position = {position.x + origin.x, position.y + origin.y};
    return result;
  });
}

tvk_Result tvk_BlockTrackerFPList_updateSt(List* list, const tvk_Mvec8Real* motion) {
  if (!list || !motion) return TVK_BAD_ARGUMENT;
  ++list->updateCount;
  for (int32_t block = 0; block < list->count; ++block) {
    if (!isTracked(*list, block)) continue;
    tvk_BlockErrorHistory& history = list->errorHistory[block];
    // Brings (1/32 pixel)^2 to 1/32 square pixel: a residual of half a pixel is 256 and adds 8, a
    // quarter of 32. The sum is formed in 64 bits and saturates instead of wrapping.
    history.sum = saturateToInt32(history.sum + (squaredResidual(*list, block, *motion) >> kSubpixelShift));
    ++history.count;
  }
  return TVK_OK;
}

tvk_Result tvk_BlockTrackerFPList_getDumpSize(const List* list, int32_t* size) {
  if (!list || !size) return TVK_BAD_ARGUMENT;
  *size = list->count > 0 ? list->count * list->funcTbl.getPackedSize(list->records) : 0;
  return TVK_OK;
}

tvk_Result tvk_BlockTrackerFPList_dumpPacked(const List* list, void* out) {
  if (!list || !out) return TVK_BAD_ARGUMENT;
  tvk_Result result = TVK_OK;
  auto* packed = static_cast<uint8_t*>(out);
  // The bytes carry neither count nor type, so loadPacked must be given both. Found positions,
  // inlier flags and error histories are not kept. `out` needs the size that getDumpSize gives.
  for (int32_t block = 0; block < list->count; ++block) {
    void* record = &list->records[block];
    result |= list->funcTbl.pack(record, packed, list->baseX[block], list->baseY[block], list->score[block]);
    packed += list->funcTbl.getPackedSize(record);
  }
  return result;
}

tvk_Result tvk_BlockTrackerFPList_loadPacked(List* list, int32_t count, const void* in, int32_t blockType) {
  if (!list || !in) return TVK_OK;
  if (const tvk_Result result = restart(*list, blockType)) return result;
  if (count < 0) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = reserve(*list, count)) return result;

  const auto* packed = static_cast<const uint8_t*>(in);
  for (int32_t block = 0; block < count; ++block) {
    void* record = &list->records[block];
    const tvk_Result result =
        list->funcTbl.unpack(record, &list->baseX[block], &list->baseY[block], &list->score[block], packed);
    // One bad block discards the whole list; clear adds no error of its own, so the caller gets
    // the code from unpack.
    if (result != TVK_OK) return result | tvk_BlockTrackerFPList_clear(list);
    packed += list->funcTbl.getPackedSize(record);
  }
  list->count = count;
  return TVK_OK;
}
