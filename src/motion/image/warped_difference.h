// How well a motion explains two images, judged by their pixels.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/image/image.h"
#include "foundation/math/motion_matrix.h"

namespace tvk {

// For cells that lie well inside the current image; those at its edge are always sampled finely.
enum class Sampling { kQuick, kFine };

// The mean squared difference between the pixels of `base` and those of `current` where `motion` takes them, after
// each square cell of 1 << cellShift pixels has been evened out in brightness. Nothing if the UINT8 images do not
// overlap. Only the cells' corners go through the motion; positions between them are interpolated.
std::optional<int32_t> warpedDifference(const tvk_Image& base, const tvk_Image& current, const tvk_Mvec8Real& motion,
                                        int32_t cellShift, Sampling sampling);

}  // namespace tvk
