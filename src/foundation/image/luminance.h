// Makes the small 8-bit luminance images that motion is estimated on. Speed comes before looks: luminance is Y where
// the format has it and green alone elsewhere, and a block of pixels is represented by at most four of its samples,
// except in the larger blocks of a Bayer mosaic.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

extern "C" {

// Initialises `dst` as UINT8, with one pixel for each whole block of factor x factor pixels in the rectangle, which
// must lie inside `src`. TVK_BAD_ARGUMENT for a factor below 1; TVK_UNSUPPORTED for BGR888 and the formats from INT32
// on; TVK_OUT_OF_MEMORY also when the rectangle holds no whole block.
tvk_Result tvk_Image_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);

// The same for one family of formats. The interleaved YUV and the Bayer forms refuse other families with
// TVK_BAD_ARGUMENT, and the 4:2:2 form moves a rectangle that starts on an odd column one to the left.
tvk_Result tvk_ImageUint8_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);
tvk_Result tvk_ImageYuvPlanarSemiplanar_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                       int32_t factor);
tvk_Result tvk_ImageYuv422Interleaved_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                     int32_t factor);
tvk_Result tvk_ImageYuv444Interleaved_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                     int32_t factor);
tvk_Result tvk_ImageRgb565_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);
tvk_Result tvk_ImageRgb888_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);
tvk_Result tvk_ImageUint8888_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);
tvk_Result tvk_ImageBayer8_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);
tvk_Result tvk_ImageBayer10M8L2Packed_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                     int32_t factor);
tvk_Result tvk_ImageBayer10Unpacked_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                   int32_t factor);
tvk_Result tvk_ImageBayer12Unpacked_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect,
                                                   int32_t factor);
tvk_Result tvk_ImageBayer16_toYUint8Shrink(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect, int32_t factor);
}
