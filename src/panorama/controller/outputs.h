// The controller's own pictures of its stored frames, and the end of a capture.
//
// Only the frames whose id the caller was given take part, placed by their output motions and the base rotation. All
// but the preview build what they need for the call, so they may come at any time after frames were stored; the frames'
// pixels come from the frame store, that is from the store callbacks.
#pragma once

#include "panorama/controller/controller.h"

extern "C" {

// Shows the own canvas around the current frame, with the frame and its outline over it. A preview of no size is
// given the window's. TVK_UNSUPPORTED unless the controller stitches.
tvk_Result tvk_Panorama4_getPreviewImage(tvk_Panorama4* controller, tvk_Image* preview, const tvk_Image* frame);

// In canvas pixels, right and bottom exclusive; all zero without frames.
tvk_Result tvk_Panorama4_getBoundingRect(tvk_Panorama4* controller, tvk_Rect* rect);
// The largest rectangle of canvas cells that the frames cover fully.
tvk_Result tvk_Panorama4_getClippingRect(tvk_Panorama4* controller, tvk_Rect* rect);

// Stitches the frames into `output`, which shows the canvas from the corner of `rect`, or without one from the corner
// of the bounding rectangle. An output of no size is given the bounding rectangle's. Leaves the worker resting.
tvk_Result tvk_Panorama4_outputImage(tvk_Panorama4* controller, tvk_Image* output, const tvk_Rect* rect);
// Composes the frames with seams, deformation and, if the options ask, colour correction. With `rect` the output shows
// that part of the canvas, and `rect` receives the clipping rectangle in pixels of the output; without it `output` is
// made as large as the panorama.
tvk_Result tvk_Panorama4_outputImage2(tvk_Panorama4* controller, tvk_Image* output, tvk_Rect* rect);

// Keeps the engine's levelling for the outputs, removes the worker, and lets the engine free what only tracking needs.
tvk_Result tvk_Panorama4_end(tvk_Panorama4* controller);
}
