// The 2:1 reduction between pyramid levels: six taps of a 4x4 block, on a diagonal that alternates between columns.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

struct tvk_ParallelExecutor;

extern "C" {

// Both set `dst` up as a UINT8 image with halvedSide() of each side. It must not be `src`.
tvk_Result tvk_MotionUtil_shrink2ForMvecDetect(tvk_Image* dst, const tvk_Image* src, tvk_ParallelExecutor* executor);
tvk_Result tvk_ImageUint8_shrink2ForMvecDetect(tvk_Image* dst, const tvk_Image* src);
}

namespace tvk {

constexpr int32_t halvedSide(int32_t side) { return std::max((side - 2) >> 1, 0); }

// Reads 2 * width + 2 pixels of four rows.
void halveRow(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, int32_t width);
void halveRowPortable(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, int32_t width);

}  // namespace tvk
