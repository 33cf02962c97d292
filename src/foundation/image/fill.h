// Sets every pixel of a packed image. The format is not checked, and the padding of rows is left alone.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

extern "C" {

tvk_Result tvk_ImageUint8_clear(tvk_Image* image, uint8_t value);
tvk_Result tvk_ImageInt32_clear(tvk_Image* image, int32_t value);
tvk_Result tvk_ImageRgb565_clear(tvk_Image* image, uint16_t value);
// To black.
tvk_Result tvk_ImageBayerUnpacked_clear(tvk_Image* image);

// These two put each channel where the image's format has it.
tvk_Result tvk_ImageRgb888_clear(tvk_Image* image, uint8_t red, uint8_t green, uint8_t blue);
tvk_Result tvk_ImageUint8888_clear(tvk_Image* image, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);

// These two take the bytes of a pixel pair, or of a pixel, in memory order.
tvk_Result tvk_ImageYuv422Interleaved_clear_sub(tvk_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                                uint8_t byte3);
tvk_Result tvk_ImageYuv444Interleaved_clear_sub(tvk_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2);
}
