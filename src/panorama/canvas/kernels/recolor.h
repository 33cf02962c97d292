// The kernels that shift the colours of an image in place.
#pragma once

#include "panorama/canvas/kernels/pixel_layout.h"

namespace tvk {

// The offsets are whole levels of luma and chroma, also for 32-bit pixels.
void addColorOffset(const PixelLayout& layout, tvk_Image& image, const int32_t offsets[kColorChannelCount]);
// For three bytes a pixel.
void applyColorCorrectMap(tvk_Image& image, const tvk_Image maps[kColorChannelCount]);

}  // namespace tvk
