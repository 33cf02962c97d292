// Still images from the host, in buffers of ours that the still-image thread hands back through releaseStill.
#pragma once

#include <cstdint>

#include "bridge/jpeg_jobs.h"
#include "bridge/native_object.h"

namespace tvk::bridge {

constexpr int32_t kMotionSize = 256;

struct Still {
  tarvek_ImageData image;  // of the capture's still size and format; planes[0] is ours
  uint8_t motion[kMotionSize];
};

// Frees the still and its pixels; ignores null.
void releaseStill(void* still);

// A still of camera JPEG data, mirrored as the frames are when asked. A picture of another size than the still's lies
// centred, pixel for pixel, on black. Null, with the code in `result`, if it cannot be decoded or there is no memory.
Still* decodeStill(const NativeObject& object, const JpegSource& source, bool mirror, tvk_Result& result);

}  // namespace tvk::bridge
