// A block is 7x7 pixels around a corner of the base image, made once and then looked for in every new frame. Its type
// chooses the operations that do so.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

struct tvk_TrackerBlockFuncTbl {
  // Makes the block around a whole pixel of a UINT8 image; `score` is the corner's strength. Fails if it is unfit.
  tvk_Result (*init)(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score);
  // Moves the Q15 position from the prediction to the match, or to tvk::kBlockLost. `range` is in pixels.
  tvk_Result (*alignment)(const void* record, const tvk_Image* image, int32_t* x, int32_t* y, const int32_t* range,
                          int32_t* score);
  int32_t (*getPackedSize)(const void* record);
  // The packed bytes need no alignment.
  tvk_Result (*pack)(void* record, void* out, int32_t x, int32_t y, int32_t score);
  tvk_Result (*unpack)(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in);
};

extern "C" {

// An unknown type leaves the table empty.
tvk_Result tvk_TrackerBlock_getFuncTbl(tvk_TrackerBlockFuncTbl* table, int32_t blockType);
}

namespace tvk {

enum BlockType : int32_t {
  kGradientBlock,       // to 1/32 pixel
  kMatchedBlock,        // to a whole pixel
  kHybridBlock,         // gradient for a strong corner, else matched
  kScoredMatchedBlock,  // matched, and scored by the lead of the best match over the second
  kScoredHybridBlock,   // gradient for a very strong corner, else scored matched
};

inline constexpr int32_t kBlockRadius = 3;
inline constexpr int32_t kBlockSide = 2 * kBlockRadius + 1;
inline constexpr int32_t kBlockPixels = kBlockSide * kBlockSide;

// In place of a position: looked for and not found; predicted outside the image and not looked for.
inline constexpr int32_t kBlockLost = static_cast<int32_t>(0xC0000000u);
inline constexpr int32_t kBlockOutside = static_cast<int32_t>(0xE0000000u);

// The gradient aligner and all residuals work in 1/32 pixel.
inline constexpr int32_t kSubpixelShift = 5;
inline constexpr int32_t kSubpixels = 1 << kSubpixelShift;
inline constexpr int32_t kQ15ToSubpixelShift = kQ15Shift - kSubpixelShift;

// A block's gradients read one pixel beyond it.
constexpr bool leavesRoomForGradients(const tvk_Image& image, int32_t x, int32_t y) {
  constexpr int32_t kMargin = kBlockRadius + 1;
  return contains({kMargin, kMargin, image.width - kMargin, image.height - kMargin}, x, y);
}

}  // namespace tvk
