// Between 24-bit colour and Bayer mosaics. Each conversion initialises `dst` itself, and refuses a mosaic format that
// it does not handle with TVK_BAD_ARGUMENT before it changes anything.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

// All values are Q15, and each triple is red, green, blue.
struct tvk_ImageBayer16ConvParam {
  int32_t blackLevel[3];  // in the units of a sample
  int32_t gain[3];
  int32_t reserved[3];
  int32_t colourMatrix[3][3];  // a row for each output channel
};

extern "C" {

// `dst` keeps its format, which names the layout, and gets the source's size rounded down to even.
tvk_Result tvk_ImageRgb888_toBayer8(tvk_Image* dst, const tvk_Image* src);
// The samples stay in 0..255.
tvk_Result tvk_ImageRgb888_toBayer16(tvk_Image* dst, const tvk_Image* src);
// The samples are scaled by 256. This and the next take the bytes of a pixel for red, green and blue in any format.
tvk_Result tvk_Image_conv_Rgb888ToBayer16(tvk_Image* dst, const tvk_Image* src);
tvk_Result tvk_ImageYuv444Interleaved_toBayer8(tvk_Image* dst, const tvk_Image* src);

// Bilinear demosaicing of a source of at least 2 x 2 sites. A `dst` that is RGB888 of that size keeps its planes.
tvk_Result tvk_ImageBayer8_toRgb888(tvk_Image* dst, const tvk_Image* src);
// For the unpacked 10-, 12- and 16-bit formats. Bits above a sample's depth are ignored; null gives the defaults.
tvk_Result tvk_ImageBayer16_toRgb888WithParam(tvk_Image* dst, const tvk_Image* src,
                                              const tvk_ImageBayer16ConvParam* param);
tvk_Result tvk_ImageBayer16_toRgb888(tvk_Image* dst, const tvk_Image* src);
// The defaults change no colour.
tvk_Result tvk_ImageBayer16ConvParam_init(tvk_ImageBayer16ConvParam* param);
}
