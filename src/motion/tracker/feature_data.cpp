/*
 * Turns a tracker's block lists, and optionally its coarsest base level, into a flat run of words
 * and packed blocks, and back. One Writer pass serves both for measuring and for writing, so the
 * size and the data follow the same layout. Loading walks the data twice with the same walker:
 * first to check the counts, then to fill the lists. The functions take no buffer length, so the
 * caller has to provide what getFeatDataSize gives for the same tracker and withImage.
 */
#include "motion/tracker/feature_data.h"

#include "foundation/memory/primitives.h"

using namespace tvk;

namespace {

using Tracker = tvk_BlockTracker;
using List = tvk_BlockTrackerFPList;

constexpr int32_t kWordBytes = 4;

const tvk_Image& coarsestBase(const Tracker& tracker) { return tracker.baseLevels[tracker.levelCount - 1]; }
int32_t pixelCount(const tvk_Image& image) { return image.width * image.height; }

// Without `out` it only counts.
struct Writer {
  uint8_t* out;
  int32_t size = 0;
  tvk_Result result = TVK_OK;

  void bytes(const void* data, int32_t count) {
    if (out) tvk_custom_memcpy(out + size, data, count);
    // The size grows by whole words, but only `count` bytes are copied: 10 bytes take up 12, and
    // the last two keep what the buffer held.
    size += ceilDiv(count, kWordBytes) * kWordBytes;
  }

  void word(int32_t value) { bytes(&value, kWordBytes); }

  void blocks(const List& list) {
    word(list.count);
    int32_t packedSize = 0;
    // Asked for even when only counting, since the next item's offset depends on it.
    result |= tvk_BlockTrackerFPList_getDumpSize(&list, &packedSize);
    if (out) result |= tvk_BlockTrackerFPList_dumpPacked(&list, out + size);
    size += packedSize;
  }

  tvk_Result write(const Tracker& tracker, int32_t withImage) {
    if (tracker.state != kBlockTrackerHasBase) return TVK_BAD_STATE;
    word(tracker.levelCount);
    for (int32_t level = 0; level < tracker.levelCount; ++level) blocks(tracker.levelLists[level]);
    word(tracker.fullResolution);
    if (tracker.fullResolution) blocks(tracker.fullResList);
    word(withImage);
    if (withImage) bytes(coarsestBase(tracker).planes[0].data, pixelCount(coarsestBase(tracker)));
    return result;
  }
};

// Copies instead of casting, so the data may start at any address. Moves the caller's pointer on
// by one word.
int32_t readWord(const uint8_t*& in) {
  int32_t value;
  tvk_custom_memcpy(&value, in, kWordBytes);
  in += kWordBytes;
  return value;
}

// Calls load(list, count, blocks) for each list and leaves `in` at the image flag. False at an impossible count.
template <typename Load>
bool walkLists(Tracker& tracker, const uint8_t*& in, int32_t& fullResolution, Load load) {
  const auto walk = [&](List& list) {
    const int32_t count = readWord(in);
    // Tested before the count is used, because it decides both how much is loaded and how far `in`
    // moves.
    if (count < 0 || count > tracker.pointsPerLevel) return false;
    load(list, count, in);
    in += count * packedBlockSize(tracker.blockType);
    return true;
  };
  // Goes from the finest list to the coarsest, as they were written, and stops at the first bad
  // count, since the place of whatever follows is then unknown.
  if (!std::all_of(tracker.levelLists, tracker.levelLists + tracker.levelCount, walk)) return false;
  fullResolution = readWord(in);
  return !fullResolution || walk(tracker.fullResList);
}

}  // namespace

tvk_Result tvk_BlockTracker_getFeatDataSize(const Tracker* tracker, int32_t* size, int32_t withImage) {
  if (!tracker || !size) return TVK_BAD_ARGUMENT;
  Writer counter = {nullptr};
  const tvk_Result result = counter.write(*tracker, withImage);
  *size = counter.size;
  return result;
}

tvk_Result tvk_BlockTracker_dumpFeatData(const Tracker* tracker, void* out, int32_t withImage) {
  if (!tracker || !out) return TVK_BAD_ARGUMENT;
  return Writer{static_cast<uint8_t*>(out)}.write(*tracker, withImage);
}

tvk_Result tvk_BlockTracker_loadFeatData(Tracker* tracker, const void* in) {
  if (!tracker || !in) return TVK_BAD_ARGUMENT;
  if (tracker->state == kBlockTrackerConstructed) return TVK_BAD_STATE;
  const auto* next = static_cast<const uint8_t*>(in);
  if (readWord(next) != tracker->levelCount) return TVK_FAILURE;
  const uint8_t* probe = next;
  int32_t fullResolution;
  // A dry run with its own pointer and flag, so that a bad count is found while the tracker is
  // still unchanged.
  if (!walkLists(*tracker, probe, fullResolution, [](List&, int32_t, const void*) {})) return TVK_BAD_DATA;

  tvk_Result result = TVK_OK;
  // Cannot fail on a count, as the same data has just passed. This time the flag goes into the
  // tracker itself, and `next` ends at the image flag.
  walkLists(*tracker, next, tracker->fullResolution, [&](List& list, int32_t count, const void* blocks) {
    result |= tvk_BlockTrackerFPList_loadPacked(&list, count, blocks, tracker->blockType);
  });
  const tvk_Image& coarsest = coarsestBase(*tracker);
  if (readWord(next)) tvk_custom_memcpy(coarsest.planes[0].data, next, pixelCount(coarsest));
  // Set even if a list failed to load; the result tells of that. The last full-resolution motion
  // was measured from the earlier base, so it no longer counts.
  tracker->state = kBlockTrackerHasBase;
  tracker->fullResValid = false;
  return result;
}
