// Writes the samples of one decoded MCU into an image, in each of the pixel formats that a decode can have.
#pragma once

#include <cstdint>

#include "jpeg/support/image.h"

// Paints `rect`, which lies inside the image, black. A chroma sample goes with the first of the pixels that share it.
using tvk_vyn_JpegClearFunc = tvk_Result(tvk_vyn_Image* image, const tvk_Rect* rect);

// Each component has up to four 8x8 blocks of samples, row by row, and the sampling factors h and v; those of a missing
// component are 0 and its samples 128. `rect` may reach outside the image. `clamp` is entry kClampZero of kClampTable.
using tvk_vyn_JpegOutputFunc = tvk_Result(tvk_vyn_Image* image, const uint8_t* luma, const uint8_t* cb,
                                          const uint8_t* cr, const tvk_Rect* rect, int32_t h0, int32_t v0, int32_t h1,
                                          int32_t v1, int32_t h2, int32_t v2, int32_t scaleIndex, const uint8_t* clamp);

// toImageAll takes any sampling; toImageFast only a luma of at most 2x2 blocks with one block of each chroma.
extern "C" {

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncRgb565_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncRgb565_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncRgb565_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncRgb565WithDither_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncRgb565WithDither_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncRgb565WithDither_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncRgb888_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncRgb888_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncRgb888_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncUint8888_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncUint8888_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncUint8888_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncYuv422Interleaved_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv422Interleaved_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv422Interleaved_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncYuv422Planar_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv422Planar_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv422Planar_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncYuv422Semiplanar_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv422Semiplanar_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv422Semiplanar_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncYuv420Planar_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv420Planar_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv420Planar_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncYuv420Semiplanar_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv420Semiplanar_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv420Semiplanar_toImageFast;

tvk_vyn_JpegClearFunc tvk_vyn_JpegDecImageFuncYuv444Yuv_clearImage;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv444Yuv_toImageAll;
tvk_vyn_JpegOutputFunc tvk_vyn_JpegDecImageFuncYuv444Yuv_toImageFast;
}

namespace tvk::jpeg {

// Scale index s reduces the picture by 2^s.
inline constexpr int32_t kEighthScale = 3;

struct OutputFamily {
  tvk_vyn_JpegClearFunc* clear;
  tvk_vyn_JpegOutputFunc* all;
  tvk_vyn_JpegOutputFunc* fast;
};

// Nulls for a format that cannot be decoded into. Only RGB565 can be dithered.
OutputFamily outputFamilyOf(int32_t format, bool dithered);

// Fills the environment's curve from its strength, in the form that the output functions of `format` read.
void buildOutputCurve(tvk_vyn_Environment& env, int32_t format);

}  // namespace tvk::jpeg
