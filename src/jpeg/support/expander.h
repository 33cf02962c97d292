// Resamples an image into a rectangle of another, nearest or bilinear, with quarter turns.
//
// Rectangles, steps, spans and origins are in the frame (see turned_frame.h). A step is destination pixels per source
// pixel, an origin the frame position where the source begins; both are Q15.
#pragma once

#include <cstdint>

#include "jpeg/support/image.h"

// Draws `rect`, which the caller has clipped to the frame. Nothing outside the source is read. `mode` has no effect.
using tvk_vyn_ExpandKernel = tvk_Result(tvk_vyn_Image* dst, const tvk_vyn_Image* src, const tvk_Rect* rect,
                                        int32_t stepX, int32_t stepY, int32_t validWidth, int32_t validHeight,
                                        int32_t spanWidth, int32_t spanHeight, int32_t rotation, int64_t originX,
                                        int64_t originY, int32_t mode);

// The owner writes the dither level before init, and the valid size, rotation and spans before drawing.
struct tvk_vyn_ImageSizeExpander {
  int32_t format;          // of the source
  int32_t pairConstraint;  // 1 or 3: draw at least two pixels across the destination; 2 or 4: at least two down
  tvk_vyn_ExpandKernel* kernel;
  int32_t validWidth;  // the part of the source that holds the picture
  int32_t validHeight;
  int32_t rotation;
  int32_t ditherLevel;  // above 0, an RGB888 source is dithered into an RGB565 destination
  tvk_vyn_Environment* env;
  int32_t spanWidth;  // the source pixels that the whole frame stands for; 0 for the valid size
  int32_t spanHeight;
};

extern "C" {

tvk_Result tvk_vyn_construct_ImageSizeExpander(tvk_vyn_ImageSizeExpander* expander, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_ImageSizeExpander(tvk_vyn_ImageSizeExpander* expander);

// Bilinear for TARVEK_JPEG_BILINEAR, else nearest. TVK_UNSUPPORTED for a format after tvk::kYuv444Vuy.
tvk_Result tvk_vyn_ImageSizeExpander_init(tvk_vyn_ImageSizeExpander* expander, int32_t format, int32_t algorithm,
                                          int32_t pairConstraint);

// Widens `rect` to the least size that the constraint asks for, at least one pixel, as far as the frame has room.
tvk_Result tvk_vyn_ImageSizeExpander_adjustDrawRect(tvk_Rect* rect, const tvk_vyn_Image* dst, int32_t rotation,
                                                    int32_t pairConstraint);

// Draws the part of `rect` that the source covers. Only these two steps run along the destination's own axes.
// TVK_BAD_ARGUMENT for a bad rotation or a step below 1, TVK_UNSUPPORTED without a successful init.
tvk_Result tvk_vyn_ImageSizeExpander_expand2(tvk_vyn_ImageSizeExpander* expander, tvk_vyn_Image* dst,
                                             const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t stepAcross,
                                             int32_t stepDown, int64_t originX, int64_t originY, int32_t mode);
tvk_Result tvk_vyn_ImageSizeExpander_expand(tvk_vyn_ImageSizeExpander* expander, tvk_vyn_Image* dst,
                                            const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t step,
                                            int64_t originX, int64_t originY, int32_t mode);

// The Q15 source position, at least 0, under the centre of the frame pixel that lies `offset` after the origin. The
// vertical one is a whole row further, so that it names the lower of the two rows to blend.
tvk_Result tvk_vyn_ImageSizeExpander_calcSrcXBeg(int32_t* position, int64_t offset, int32_t spanWidth,
                                                 int32_t spanHeight, int32_t dstWidth, int32_t dstHeight,
                                                 int32_t rotation);
tvk_Result tvk_vyn_ImageSizeExpander_calcSrcYBeg(int32_t* position, int64_t offset, int32_t spanWidth,
                                                 int32_t spanHeight, int32_t dstWidth, int32_t dstHeight,
                                                 int32_t rotation);

// Byte positions in a four-byte format; TVK_UNSUPPORTED for another.
tvk_Result tvk_vyn_ImageSizeExpander_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                                      int32_t format);

tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandRgb565;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandRgb565_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandUint888;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandUint888_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandUint8888;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandUint8888_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv422Interleaved;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv422Interleaved_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv422Planar;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv422Planar_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv422Semiplanar;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv422Semiplanar_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv420Planar;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv420Planar_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv420Semiplanar;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandYuv420Semiplanar_Bilinear;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandUint888WithDither;
tvk_vyn_ExpandKernel tvk_vyn_ImageSizeExpander_expandUint888_BilinearWithDither;
}
