// The outcome of a capture's alignment as a block of bytes, from which another controller can make its outputs.
//
// Little-endian and unpadded: the frame count, width, height and engine type in 32 bits each, the angle of view as a
// double, each frame's id in 32 bits, and each frame's motion as twelve doubles.
#pragma once

#include <cstdint>

#include "panorama/controller/controller.h"

extern "C" {

tvk_Result tvk_Panorama4_getAlignmentDataSize(const tvk_Panorama4* controller, int32_t* size);
tvk_Result tvk_Panorama4_getAlignmentData(tvk_Panorama4* controller, void* block);

// Initialises the controller and gives it the block's frames, without their pixels: those come from its store
// callbacks. The block must be as long as its count says; see tvk::alignmentDataSize. TVK_BAD_DATA, with nothing
// changed, for values that no controller writes. After any other failure the controller has no frames.
tvk_Result tvk_Panorama4_loadAlignmentData(tvk_Panorama4* controller, const void* block, int32_t format);
}

namespace tvk {

// The bytes of a block of so many frames; -1 for a count that is negative or too large.
int32_t alignmentDataSize(int32_t frameCount);

}  // namespace tvk
