// Finds a block to the whole pixel, by trying every position in range.
#pragma once

#include <cstdint>

#include "motion/blocks/block_aligner.h"

// Packed byte for byte.
struct tvk_TrackerBlockBM7x7 {
  uint8_t pixels[tvk::kBlockPixels];
  uint8_t reserved[3];
  int32_t x;  // these three only travel with the packed block
  int32_t y;
  int32_t score;
  int32_t mean;  // Q16
};
static_assert(sizeof(tvk_TrackerBlockBM7x7) == 68);

// The operations of tvk_TrackerBlockFuncTbl.
extern "C" {

tvk_Result tvk_TrackerBlockBM7x7_init(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score);
// Both keep the prediction if the search would leave the image.
tvk_Result tvk_TrackerBlockBM7x7_alignment(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                           const int32_t* range, int32_t* score);
// The score becomes the lead of the best match over the second, in grey levels up to 255.
tvk_Result tvk_TrackerBlockBM7x7_alignmentWithRel(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                                  const int32_t* range, int32_t* score);
int32_t tvk_TrackerBlockBM7x7_getPackedSize(const void* record);
tvk_Result tvk_TrackerBlockBM7x7_pack(void* record, void* out, int32_t x, int32_t y, int32_t score);
// TVK_BAD_DATA for a mean that no block can have.
tvk_Result tvk_TrackerBlockBM7x7_unpack(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in);
}

namespace tvk {

// A cost is the sum of absolute differences once each side's mean is removed, in Q16.
struct BlockMatch {
  tvk_Point offset;
  int32_t cost;
  int32_t secondCost;
};

// `window` is the top-left pixel of the candidate at offset (0, 0).
BlockMatch matchBlock(const tvk_TrackerBlockBM7x7& block, const uint8_t* window, ptrdiff_t pitch, int32_t range);
BlockMatch matchBlockPortable(const tvk_TrackerBlockBM7x7& block, const uint8_t* window, ptrdiff_t pitch,
                              int32_t range);

}  // namespace tvk
