// Refining the stored frames after the capture: their motions by one more registration through the engine, and their
// colours by matching them where they overlap.
#pragma once

#include "panorama/controller/controller.h"

extern "C" {

// The frames in the frame store have the given size, which becomes the controller's. With an angle of view above 0 the
// engine registers them again and their motions are refined; with tvk::kMatchColours and two frames or more their
// pixels, as the frame store hands them out, are corrected in place: by one offset for each frame and channel, then
// by smooth maps from all the overlaps. The frames are refined only until one is stored or erased.
tvk_Result tvk_Panorama4_perturb(tvk_Panorama4* controller, int32_t width, int32_t height, double angleOfView);
}

namespace tvk {

// The frames' colours, as tvk_Panorama4_perturb matches them. TVK_UNSUPPORTED, with nothing changed, for a format
// that cannot be reduced for the comparison.
tvk_Result matchStoredColours(tvk_Panorama4& controller);

// Gaussian of a standard deviation of 7.5 over 31 taps, across and then down; a tap beyond an edge takes the value
// at the centre. Both are tvk::kInt32 images of one size, and may be the same.
tvk_Result _tvk_Panorama4_gaussianBlurInt32(tvk_Image* dst, const tvk_Image* src);

}  // namespace tvk
