// Takes exposure out of a UINT8 image, so that frames of different brightness can be compared.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/image/image.h"

extern "C" {

// Moves the mean to 128 and stretches one standard deviation to 64 levels. `dst` may be `src`. The mean and the
// deviation used are written to the two pointers, which may be null.
tvk_Result tvk_MotionUtil_normalizeImage(tvk_Image* dst, const tvk_Image* src, int32_t* mean, int32_t* deviation,
                                         int32_t minDeviation);
// The same without a least deviation, and with the variance taken about the truncated mean.
tvk_Result tvk_ImageUint8_normForMvecDetect(tvk_Image* dst, const tvk_Image* src);

// Each pixel's difference from the mean of its 5x5 window, plus 128. `dst` is `src`, or set up and at least as large.
tvk_Result tvk_ImageUint8_calcLocalY(tvk_Image* dst, const tvk_Image* src);
}

namespace tvk {

inline constexpr int32_t kGreyLevels = 256;

struct Contrast {
  int32_t mean;
  int32_t deviation;  // at least 1
};

// The image must have pixels.
Contrast measureContrast(const tvk_Image& image);
void fillContrastTable(std::span<int32_t, kGreyLevels> table, Contrast contrast);
void applyContrastTable(const tvk_Image& dst, const tvk_Image& src, std::span<const int32_t, kGreyLevels> table);

}  // namespace tvk
