// Conversions among the 8-bit RGB and YUV formats, by full-range BT.601. The caller has initialised `dst` with the
// target format and the source's size; nothing is allocated, and neither sizes nor rectangles are checked.
//
// An interleaved YUV image or a 32-bit destination whose code is not of that family gives TVK_UNSUPPORTED. Alpha
// becomes 255. Two pixels of a row share the chroma of their mean, and 4:2:0 takes it from the even rows alone.
#pragma once

#include "foundation/image/image.h"

extern "C" {

// From RGB. Only the forms towards interleaved YUV honour BGR888; everywhere else 24-bit pixels are red, green, blue.
tvk_Result tvk_ImageRgb888_toRgb565(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toUint8888(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv422Interleaved(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv444Interleaved(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv444Planar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv422Planar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv422Semiplanar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYvu422Semiplanar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv420Planar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYuv420Semiplanar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb888_toYvu420Semiplanar(tvk_Image* dst, const tvk_Image* src);

// The pixels of the rectangle, to the same place in `dst`.
tvk_Result tvk_ImageRgb888_toRgb565_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect);
tvk_Result tvk_ImageRgb888_toUint8888_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect);

// The same, after moving the sides of the caller's rectangle left onto even columns; a right side on the image's edge
// stays.
tvk_Result tvk_ImageRgb888_toYuv422Planar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect);
tvk_Result tvk_ImageRgb888_toYuv422Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect);
tvk_Result tvk_ImageRgb888_toYvu422Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect);
tvk_Result tvk_ImageRgb888_toYuv420Planar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect);
tvk_Result tvk_ImageRgb888_toYuv420Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect);
tvk_Result tvk_ImageRgb888_toYvu420Semiplanar_withRect(tvk_Image* dst, const tvk_Image* src, tvk_Rect* rect);

// With a rectangle, its rows are written without gaps from the start of the plane, as far as the plane reaches; with
// null the whole image is converted. An RGB565 source of odd width ends each row with a repeat of its last pair.
tvk_Result tvk_ImageRgb888_toYuv422Interleaved_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect);
tvk_Result tvk_ImageUint8888_toYuv422Interleaved(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect);
tvk_Result tvk_ImageRgb565_toYuv422Interleaved(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect);

// From the 32-bit formats. A source with another code is read as BGRA8888.
tvk_Result tvk_ImageUint8888_toRgb888(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toRgb565(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYuv444Interleaved(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYuv444Planar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYuv422Planar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYuv422Semiplanar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYvu422Semiplanar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYuv420Planar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYuv420Semiplanar(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageUint8888_toYvu420Semiplanar(tvk_Image* dst, const tvk_Image* src);

// From RGB565 and interleaved 4:2:2.
tvk_Result tvk_ImageRgb565_toRgb888(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageRgb565_toUint8888(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageYuv422Interleaved_toRgb888(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageYuv422Interleaved_toUint8888(tvk_Image* dst, const tvk_Image* src);

// These two resize, by picking pixels, to the size that `dst` records; a side of 0 stands for the rectangle's, or
// without one the source's. The rectangle selects a part of the resized image, which goes to the top left of `dst`.
// TVK_FAILURE for an empty size.
tvk_Result tvk_ImageYuv444Interleaved_toRgb888(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageYuv444Interleaved_toRgb888_withRect(tvk_Image* dst, const tvk_Image* src, const tvk_Rect* rect);
}
