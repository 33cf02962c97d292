// The block tracker's pyramids, and the search for a shift between their coarsest levels.
#pragma once

#include "motion/tracker/block_tracker.h"

namespace tvk {

// Fills level 0 from the tracker's region of an image, which may be a scaled version of its frames.
tvk_Result shrinkFrame(const tvk_BlockTracker& tracker, tvk_Image& level, const tvk_Image& image);

// Evens out level 0 and makes the other levels from it.
tvk_Result _tvk_BlockTracker_buildPyramid(tvk_BlockTracker& tracker, tvk_Image* levels);

// The next frame's shift is searched against a copy of this level.
tvk_Result keepCoarseImage(tvk_BlockTracker& tracker, const tvk_Image& coarsest);

// Moves `shift` to where, within `range`, the mean absolute difference of two UINT8 or INT32 images is least.
// The score is that mean: Q15 for the first format, Q8 for the second.
tvk_Result _tvk_BlockTracker_searchCoarse(tvk_Point& shift, const tvk_Image& reference, const tvk_Image& current,
                                          int32_t range, int32_t& score);

}  // namespace tvk
