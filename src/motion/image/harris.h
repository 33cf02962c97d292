// The Harris corner measure on a grid of pixels.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

struct tvk_ParallelExecutor;

extern "C" {

// Sets `response` up as an INT32 image whose value (i, j) belongs to pixel (i, j) * step of the UINT8 source. Values
// saturate; they are 0 within half of `border` from the edge, and wherever the window would leave the source.
tvk_Result tvk_calcFeatImage(tvk_Image* response, const tvk_Image* src, int32_t step, int32_t border,
                             int32_t windowSize);
}

namespace tvk {

// The only window size there is.
inline constexpr int32_t kHarrisWindow = 4;

tvk_Result harrisResponse(tvk_Image& response, const tvk_Image& src, int32_t step, int32_t border, int32_t windowSize,
                          tvk_ParallelExecutor* executor);

}  // namespace tvk
