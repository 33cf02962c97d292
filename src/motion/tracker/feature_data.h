// A tracker's base as bytes, so that a key image can become the base again without its pixels.
//
// In 32-bit words and packed blocks: the level count; each level's block count and blocks; the full-resolution flag
// and, if it is set, that list's count and blocks; the image flag and, if it is set, the coarsest base level padded
// to a whole word. The data holds neither its size nor the block type: it is for a tracker tuned like its writer.
#pragma once

#include <cstdint>

#include "motion/tracker/block_tracker.h"

extern "C" {

tvk_Result tvk_BlockTracker_getFeatDataSize(const tvk_BlockTracker* tracker, int32_t* size, int32_t withImage);
tvk_Result tvk_BlockTracker_dumpFeatData(const tvk_BlockTracker* tracker, void* out, int32_t withImage);
// Leaves the estimate alone: follow it with setState. Another level count gives TVK_FAILURE and an impossible block
// count TVK_BAD_DATA, both with nothing changed. A list that cannot be loaded is left empty.
tvk_Result tvk_BlockTracker_loadFeatData(tvk_BlockTracker* tracker, const void* in);
}
