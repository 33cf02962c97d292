// Channel positions, fills and whole-image conversions on the JPEG engine's image record. Each behaves as its namesake
// in foundation/image/, unless a comment here says otherwise.
#pragma once

#include <cstdint>

#include "jpeg/support/image.h"

extern "C" {

// Positions come out in the order red, green, blue here, but blue, green, red, alpha in the 8888
// lookup below. The out parameters share one type, so a swapped pair still compiles.
tvk_Result tvk_vyn_ImageRgb888_getRgbIndex(const tvk_vyn_Image* image, int32_t* red, int32_t* green, int32_t* blue);
// Needs only the format code, not an image, so it can be asked before a record exists.
tvk_Result tvk_vyn_ImageUint8888_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                                  int32_t format);

// 1 for a format of the family, else 0.
int32_t tvk_vyn_ImageYuv422Interleaved_getYuvIndex(int32_t* firstY, int32_t* secondY, int32_t* u, int32_t* v,
                                                   int32_t format);
// Both YUV lookups answer 1 for a match, the reverse of tvk_Result, where a nonzero value is a
// failure. Their results must not be passed on as result codes.
int32_t tvk_vyn_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, int32_t format);

// Channel order differs between the two fills: pure red is (255, 0, 0) here and (0, 0, 255, 255)
// for an opaque pixel in the 8888 fill.
tvk_Result tvk_vyn_ImageRgb888_clear(tvk_vyn_Image* image, uint8_t red, uint8_t green, uint8_t blue);
tvk_Result tvk_vyn_ImageUint8888_clear(tvk_vyn_Image* image, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);
// Takes bytes by position rather than by channel. Two pixels share one U and one V, so four bytes
// describe a pair: with positions firstY 0, u 1, secondY 2 and v 3, the arguments are Y, U, Y, V.
tvk_Result tvk_vyn_ImageYuv422Interleaved_clear_sub(tvk_vyn_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                                    uint8_t byte3);
// Three bytes are one whole pixel, as 4:4:4 shares no chroma between neighbours.
tvk_Result tvk_vyn_ImageYuv444Interleaved_clear_sub(tvk_vyn_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2);

// Semi-planar chroma counts in memory order here, also for the formats with V first.
tvk_Result tvk_vyn_ImageYuv420Semiplanar_clear(tvk_vyn_Image* image, uint8_t luma, uint8_t first, uint8_t second);
// The destination comes first, as with memcpy, in this and the other conversions.
tvk_Result tvk_vyn_ImageYuv420Semiplanar_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageYuv420Semiplanar_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// For a format with V first, a fill of U 90 and V 240 passes 240 as `first` and 90 as `second`.
tvk_Result tvk_vyn_ImageYuv422Semiplanar_clear(tvk_vyn_Image* image, uint8_t luma, uint8_t first, uint8_t second);
tvk_Result tvk_vyn_ImageYuv422Semiplanar_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageYuv422Semiplanar_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);

// `dst` has its planes, and the source's size.
tvk_Result tvk_vyn_ImageRgb888_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// RGB565 has 5 bits of red, 6 of green and 5 of blue, so converting back can't restore the full
// 8-bit channels.
tvk_Result tvk_vyn_ImageRgb888_toRgb565(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// 4:2:2 halves chroma across only: a 640x480 source has 320x480 samples each of U and V.
tvk_Result tvk_vyn_ImageRgb888_toYuv422Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageRgb888_toYuv422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// The order of the chroma pair is part of the function's name, so the caller picks the function
// that suits the destination's format.
tvk_Result tvk_vyn_ImageRgb888_toYvu422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// 4:2:0 halves chroma both ways: a 640x480 source has 320x240 samples each of U and V.
tvk_Result tvk_vyn_ImageRgb888_toYuv420Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageRgb888_toYuv420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageRgb888_toYvu420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageRgb888_toYuv444Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageRgb888_toYuv444Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toRgb565(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYuv422Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYuv422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYvu422Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYuv420Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYuv420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYvu420Semiplanar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYuv444Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageUint8888_toYuv444Planar(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// Takes no rectangle, unlike the conversion from interleaved 4:4:4 to RGB888.
tvk_Result tvk_vyn_ImageYuv422Interleaved_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageYuv422Interleaved_toUint8888(tvk_vyn_Image* dst, const tvk_vyn_Image* src);

// A null rectangle is the whole source.
tvk_Result tvk_vyn_ImageRgb888_toYuv422Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect);
tvk_Result tvk_vyn_ImageUint8888_toYuv422Interleaved(tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                                                     const tvk_Rect* rect);
tvk_Result tvk_vyn_ImageYuv444Interleaved_toRgb888(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect);

// These initialise `dst`.
tvk_Result tvk_vyn_ImageRgb888_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect,
                                              int32_t factor);
// The caller hands over no prepared planes here, whereas the conversions above write into planes
// that are already there.
tvk_Result tvk_vyn_ImageUint8888_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect,
                                                int32_t factor);
tvk_Result tvk_vyn_ImageYuv422Interleaved_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                                                         const tvk_Rect* rect, int32_t factor);
tvk_Result tvk_vyn_ImageYuv444Interleaved_toYUint8Shrink(tvk_vyn_Image* dst, const tvk_vyn_Image* src,
                                                         const tvk_Rect* rect, int32_t factor);
// A Bayer image has one colour sample per pixel: 640x480 goes from 921600 bytes of RGB888 to
// 307200. There is no rectangle or factor to pass.
tvk_Result tvk_vyn_ImageRgb888_toBayer8(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
tvk_Result tvk_vyn_ImageYuv444Interleaved_toBayer8(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
}

namespace tvk::jpeg {

// For any RGB or YUV format, spare column and row included.
void fillWithBlack(tvk_vyn_Image& image);

}  // namespace tvk::jpeg
