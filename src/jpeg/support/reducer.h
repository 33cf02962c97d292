// Shrinks an image into a rectangle of another: each pixel becomes the mean of the source area that it covers.
// Rectangles, steps and origins are in the frame (see turned_frame.h).
#pragma once

#include <cstdint>

#include "jpeg/support/image.h"

// Draws `rect`, which the caller has clipped. Steps and origins are Q12 here, and the steps at least 1.
using tvk_vyn_ReduceKernel = tvk_Result(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect,
                                        int32_t stepX, int32_t stepY, int32_t rotation, int32_t originX,
                                        int32_t originY, uint32_t* sums, int32_t validWidth, int32_t validHeight);

// The owner writes the dither level before init, and the rotation and the valid size before reducing.
struct tvk_vyn_ImageSizeReducer {
  int32_t format;
  uint32_t* sums;  // owned; one destination row
  int32_t sumsWidth;
  int32_t pairConstraint;
  tvk_vyn_ReduceKernel* kernel;
  int32_t rotation;
  int32_t ditherLevel;  // above 0, an RGB888 source is dithered into an RGB565 destination
  int32_t validWidth;   // the part of the source that may be read
  int32_t validHeight;
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_ImageSizeReducer(tvk_vyn_ImageSizeReducer* reducer, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_ImageSizeReducer(tvk_vyn_ImageSizeReducer* reducer);
// `width` is that of the widest rectangle to be drawn.
tvk_Result tvk_vyn_ImageSizeReducer_init(tvk_vyn_ImageSizeReducer* reducer, int32_t format, int32_t width,
                                         int32_t pairConstraint);
tvk_Result tvk_vyn_ImageSizeReducer_adjustDrawRect(tvk_Rect* rect, const tvk_vyn_Image* dst, int32_t rotation,
                                                   int32_t pairConstraint);

// Steps are Q15 destination pixels per source pixel, from 4 to 32768; the origin is Q15. `mode` has no effect.
tvk_Result tvk_vyn_ImageSizeReducer_reduce2(tvk_vyn_ImageSizeReducer* reducer, tvk_vyn_Image* dst,
                                            const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t stepX,
                                            int32_t stepY, int32_t originX, int32_t originY, int32_t mode);
tvk_Result tvk_vyn_ImageSizeReducer_reduce(tvk_vyn_ImageSizeReducer* reducer, tvk_vyn_Image* dst,
                                           const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t step,
                                           int32_t originX, int32_t originY, int32_t mode);

tvk_vyn_ReduceKernel tvk_vyn_ImageSizeReducer_reduceRgb565, tvk_vyn_ImageSizeReducer_reduceUint888,
    tvk_vyn_ImageSizeReducer_reduceUint888WithDither, tvk_vyn_ImageSizeReducer_reduceUint8888,
    tvk_vyn_ImageSizeReducer_reduceYuv422Interleaved, tvk_vyn_ImageSizeReducer_reduceYuv422Planar,
    tvk_vyn_ImageSizeReducer_reduceYuv422Semiplanar, tvk_vyn_ImageSizeReducer_reduceYuv420Planar,
    tvk_vyn_ImageSizeReducer_reduceYuv420Semiplanar;
}

namespace tvk::jpeg {

inline constexpr int32_t kSmallestReducerStep = 4;

}  // namespace tvk::jpeg
