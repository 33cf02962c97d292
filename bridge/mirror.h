// Mirroring left to right in place. The host's front camera sees the scene mirrored; the engine works on what the
// user saw, and the saved panorama is turned back.
#pragma once

#include <cstdint>

namespace tvk::bridge {

// One semi-planar 4:2:0 picture: every luma row reversed, every chroma row reversed by whole chroma pairs.
// The pitches are in bytes.
void mirrorSemiplanar(uint8_t* luma, int32_t lumaPitch, uint8_t* chroma, int32_t chromaPitch, int32_t width,
                      int32_t height);

}  // namespace tvk::bridge
