// Finds a block to 1/32 pixel by Gauss-Newton steps on its own gradients, each axis by itself. Whatever depends on the
// block alone is computed once, so a step only correlates those gradients with the new image.
#pragma once

#include <cstdint>

#include "motion/blocks/block_aligner.h"

// Each pair is for x and for y.
struct tvk_TrackerBlockICIA7x7 {
  int32_t gradients[2 * tvk::kBlockPixels];  // row by row; the pixel before less the pixel after
  int32_t correlation[2];                    // of the gradients with the block's own pixels, times 32
  int32_t energy[2];                         // half the sum of the squared gradients
};

// The operations of tvk_TrackerBlockFuncTbl.
extern "C" {

// TVK_FAILURE for a block that is flat, is little more than an edge, or lies within 4 pixels of the border.
tvk_Result tvk_TrackerBlockICIA7x7_init(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score);
tvk_Result tvk_TrackerBlockICIA7x7_alignment(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                             const int32_t* range, int32_t* score);
int32_t tvk_TrackerBlockICIA7x7_getPackedSize(const void* record);
// The position and the score keep 16 bits.
tvk_Result tvk_TrackerBlockICIA7x7_pack(void* record, void* out, int32_t x, int32_t y, int32_t score);
// TVK_BAD_DATA for an energy that is not positive.
tvk_Result tvk_TrackerBlockICIA7x7_unpack(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in);
}

namespace tvk {

// For each axis, the gradients correlated with the four 7x7 parts of an 8x8 window: [axis][row][column] of its corner.
struct WindowCorrelations {
  int32_t sums[2][2][2];
};

WindowCorrelations correlateWindow(const tvk_TrackerBlockICIA7x7& block, const uint8_t* window, ptrdiff_t pitch);
WindowCorrelations correlateWindowPortable(const tvk_TrackerBlockICIA7x7& block, const uint8_t* window,
                                           ptrdiff_t pitch);

}  // namespace tvk
