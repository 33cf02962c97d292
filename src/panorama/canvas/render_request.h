// What to draw into one canvas cell: a quadrilateral of a source image, with a weight and a colour at each corner.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

namespace tvk {

// The cell points (0, 0), (n, 0), (0, n) and (n, n): the last three lie just outside the cell.
enum CellCorner : int32_t { kCellTopLeft, kCellTopRight, kCellBottomLeft, kCellBottomRight, kCellCornerCount };

// Weights are in 64ths: from this one up the source is opaque, from 0 down invisible.
inline constexpr int32_t kWeightShift = 6;
inline constexpr int32_t kOpaqueWeight = 1 << kWeightShift;
inline constexpr int32_t kHalfWeight = kOpaqueWeight / 2;

inline constexpr int32_t kColorChannelCount = 3;

}  // namespace tvk

struct tvk_Panorama4ImageCellRenderInfo {
  const uint8_t* planes[3];  // in the canvas's format; without plane 0 the request clears the cell
  int32_t pitches[3];
  tvk_Rect sourceRect;                       // the pixels that may be read
  tvk_Point corners[tvk::kCellCornerCount];  // Q15 source pixels; any value is safe
  int32_t weights[tvk::kCellCornerCount];
  tvk_Panorama4ImageCellRenderInfo* next;                                // the cell's own
  int32_t colorOffsets[tvk::kCellCornerCount][tvk::kColorChannelCount];  // Q15 levels
  int32_t hasColorOffsets;
};

extern "C" {

// Sets the planes, the pitches and the source rectangle. The pixels must stay until the request has been rendered.
tvk_Result tvk_Panorama4ImageCellRenderInfo_initImage(tvk_Panorama4ImageCellRenderInfo* request,
                                                      const tvk_Image* image);
}
