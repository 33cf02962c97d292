// A file's expected size at every quality, from four measured ones: for meeting a target size.
#pragma once

#include <array>

#include "jpeg/codec/encoder.h"

namespace tvk::jpeg {

inline constexpr std::array<int32_t, 4> kTrialQualities = {40, 170, 220, 252};
using TrialSizes = std::array<int32_t, kTrialQualities.size()>;

struct SizeTable {
  std::array<int32_t, kBestQuality + 1> sizes;
  int32_t aim;  // Q8: the share of the target that the next retry aims at

  // Fills the table and returns the best quality that should fit.
  int32_t chooseQuality(const TrialSizes& measured, int32_t targetSize);
  // After a quality of at least 2 gave too large a file.
  int32_t lowerQuality(int32_t quality, int32_t actualSize, int32_t targetSize);
};

}  // namespace tvk::jpeg
