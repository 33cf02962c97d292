// Where the controller's stored frames point, and how much of the surroundings they cover.
#pragma once

#include <cstdint>

#include "panorama/controller/controller.h"

// Q15 radians, both ends included.
struct tvk_Panorama4AngleWindow {
  int32_t minYaw;
  int32_t minPitch;
  int32_t maxYaw;
  int32_t maxPitch;
};

extern "C" {

// The rotation that levels and centres the output, as the options ask. Frame motions are multiplied by it on the right.
tvk_Result tvk_Panorama4_calcBaseMvec(tvk_Panorama4* controller, tvk_Mvec8Real* base);

// The rotation from a stored frame, or with a negative id from the current one, into the first frame. With `relative`
// it goes from the current frame into the stored one, unless the motions are refined. TVK_NOT_FOUND for an unknown id.
tvk_Result tvk_Panorama4_getRotationMatrix(tvk_Panorama4* controller, double rotation[9], int32_t id, int32_t relative);
// The same for the guide's targets, followed by the guide sphere's.
tvk_Result tvk_Panorama4_getGuideRotationMatrix(tvk_Panorama4* controller, int32_t* count, double (*rotations)[9],
                                                int32_t capacity);

// Q15: the share of a full turn that the stored frames cover.
tvk_Result tvk_Panorama4_roundTheWorld(tvk_Panorama4* controller, int32_t* coverage);
// Q15: the share of a grid of directions that they see. The grid spans the window, or if that is null the whole sphere.
tvk_Result tvk_Panorama4_getFillRatio(tvk_Panorama4* controller, int32_t* ratio,
                                      const tvk_Panorama4AngleWindow* window);
}
