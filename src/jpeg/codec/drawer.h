// Draws a JPEG at any scale, place and quarter turn. The decoder fills a strip of 40 rows at the nearest of its own
// scales, and the expander resamples the strip into the output.
//
// One decode: init, setExpAlgo, setOutputSize, begin, run until the progress is TARVEK_JPEG_PROGRESS_DONE, end.
// Positions are in the frame: the output before it is turned (see support/turned_frame.h).
#pragma once

#include <cstdint>

#include "jpeg/codec/decoder.h"
#include "jpeg/support/expander.h"
#include "jpeg/support/reducer.h"

namespace tvk::jpeg {

// How decoded pixels map to output pixels along one axis.
struct DrawerAxis {
  int32_t step;     // Q15 output pixels for one decoded pixel
  int32_t inverse;  // Q15 decoded pixels for one output pixel
  int64_t origin;   // Q15 output position of decoded pixel 0
  int32_t extent;   // of the frame
  int32_t start;    // the output pixels to draw
  int32_t end;
  int32_t firstMcu;  // the MCUs under them
  int32_t endMcu;
};

}  // namespace tvk::jpeg

struct tvk_vyn_JpegDrawer {
  // From setOutputSize; drawing does not depend on them.
  int32_t targetWidth;
  int32_t targetHeight;
  int32_t targetX;
  int32_t targetY;
  tvk_vyn_JpegDec* decoder;
  tvk::jpeg::DrawerAxis across;
  tvk::jpeg::DrawerAxis down;
  int32_t progress;
  int32_t nextOutputRow;
  int32_t stripTop;  // the decoded rows that the strip holds
  int32_t stripBottom;
  int32_t nextMcuRow;
  int32_t format;
  tvk_vyn_Image strip;
  tvk_vyn_ImageSizeReducer reducer;
  tvk_vyn_ImageSizeExpander expander;
  // These two are written by the owner before init.
  int32_t rotation;
  int32_t ditherLevel;
  int32_t pairConstraint;
  int32_t mode;  // handed to the expander
  int32_t algorithm;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegDrawer(tvk_vyn_JpegDrawer* drawer, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegDrawer(tvk_vyn_JpegDrawer* drawer);

// `width` is the JPEG's. After a failure, begin refuses.
tvk_Result tvk_vyn_JpegDrawer_init(tvk_vyn_JpegDrawer* drawer, int32_t format, int32_t width, int32_t pairConstraint);
// TARVEK_JPEG_NEAREST or TARVEK_JPEG_BILINEAR.
tvk_Result tvk_vyn_JpegDrawer_setExpAlgo(tvk_vyn_JpegDrawer* drawer, int32_t algorithm);
tvk_Result tvk_vyn_JpegDrawer_setOutputSize(tvk_vyn_JpegDrawer* drawer, int32_t width, int32_t height,
                                            const tvk_Rect* rect);

// Begins the decoder too, which must stand at its scan head. The size is the output image's own. Scales are Q15 output
// pixels for one pixel of the JPEG; TVK_BAD_ARGUMENT for one below 1. After a failure there is nothing to draw.
tvk_Result tvk_vyn_JpegDrawer_begin(tvk_vyn_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                    tvk_vyn_JpegDec* decoder, int32_t scaleX, int32_t scaleY, int64_t originX,
                                    int64_t originY, const tvk_Rect* clip);
// The same, but the first keeps the drawer's mode and the second sets it.
tvk_Result tvk_vyn_JpegDrawer_beginForReencode(tvk_vyn_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                               tvk_vyn_JpegDec* decoder, int32_t scaleX, int32_t scaleY,
                                               int64_t originX, int64_t originY, const tvk_Rect* clip);
tvk_Result tvk_vyn_JpegDrawer_begin_mpf(tvk_vyn_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                        tvk_vyn_JpegDec* decoder, int32_t scaleX, int32_t scaleY, int64_t originX,
                                        int64_t originY, const tvk_Rect* clip, int32_t mode);

// Draws the output rows that the next strip can supply: at least one, until the progress is complete.
tvk_Result tvk_vyn_JpegDrawer_run(tvk_vyn_JpegDrawer* drawer, tvk_vyn_Image* output);
tvk_Result tvk_vyn_JpegDrawer_end(tvk_vyn_JpegDrawer* drawer);
}
