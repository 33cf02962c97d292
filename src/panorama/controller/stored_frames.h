// The controller's stored frames, by their position in its lists.
#pragma once

#include <cstdint>

#include "panorama/controller/controller.h"
#include "panorama/engine/worker_task.h"

namespace tvk {

struct StoredFrame {
  int32_t id;
  tvk_Panorama4MotionId motionId;
  EraseFlag eraseFlag;
  bool reported;
};

// Adds to the four lists and, if there is an image, to both stores. After a failure nothing has been added.
tvk_Result appendFrame(tvk_Panorama4& controller, const StoredFrame& frame, const tvk_Image* image);
// No job or render request may still point to its image.
tvk_Result removeFrame(tvk_Panorama4& controller, int32_t index);
tvk_Result removeAllFrames(tvk_Panorama4& controller);

// What the engine now knows of the frame, in the engine's pixels.
tvk_Result trackedMotion(tvk_Panorama4& controller, int32_t index, tvk_Mvec8Real& motion);
// The motion that outputs use, in the controller's pixels: the refined one if there is one, else the engine's.
tvk_Result outputMotion(tvk_Panorama4& controller, int32_t index, tvk_Mvec8Real& motion);

}  // namespace tvk
