// Fits a motion to the blocks that were found again.
#pragma once

#include <span>

#include "motion/tracker/block_tracker.h"

namespace tvk {

// With fewer, no fit is tried.
inline constexpr int32_t kMinTrackedBlocks = 16;

// Refines `motion` on lists[0] by the tracker's fit method; only kFitAllLevels looks at the coarser lists after it. A
// solver's failure sets kBlockFitFailed.
tvk_Result fitMotion(tvk_BlockTracker& tracker, tvk_Mvec8Real& motion, std::span<tvk_BlockTrackerFPList> lists,
                     tvk_MILsm& solver);

}  // namespace tvk
