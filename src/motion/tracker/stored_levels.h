// Pyramids that are kept outside a tracker, and lent to it to be tracked again without their frames.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/image/image.h"

namespace tvk {

// An array of owned copies, for releaseLevels; null when out of memory.
[[nodiscard]] tvk_Image* copyLevels(tvk_Environment* env, const tvk_Image* levels, int32_t count);
// Frees the images and their array, if any, and clears the pointer.
void releaseLevels(tvk_Environment* env, tvk_Image*& levels, int32_t count);

// Lends a tracker another pyramid until the end of the scope:
//
//   const tvk::BorrowedLevels borrowed(tracker.currentLevels, entry.levels);
//   tvk_BlockTracker_addImage(&tracker, nullptr);
//
// Meanwhile the tracker must be given no image for that pyramid, and must not be initialised or cleared.
class [[nodiscard]] BorrowedLevels {
 public:
  BorrowedLevels(tvk_Image*& trackerLevels, tvk_Image* lent)
      : slot_(trackerLevels), own_(std::exchange(trackerLevels, lent)) {}
  ~BorrowedLevels() { slot_ = own_; }
  BorrowedLevels(const BorrowedLevels&) = delete;
  BorrowedLevels& operator=(const BorrowedLevels&) = delete;

 private:
  tvk_Image*& slot_;
  tvk_Image* own_;
};

}  // namespace tvk
