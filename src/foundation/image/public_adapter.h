// Between the image descriptors of the public interfaces and tvk_Image.
#pragma once

#include "foundation/image/image.h"
#include "tarvek/image.h"

namespace tvk {

// Display modes 0 to 22 are classes of pixel counts, from the largest down.
inline constexpr int32_t kDisplayModeTooSmall = 23;
inline constexpr int32_t kDisplayModeTooLarge = 24;

}  // namespace tvk

extern "C" {

int32_t tvk_IF_getDisplayMode(int32_t width, int32_t height);
// The lowest pixel count of a mode; 0 for a mode that has none.
int32_t tvk_IF_getPixelSize(int32_t mode);

// Bytes of an unpadded image, or of one of its planes, in the named format.
uint32_t tvk_IF_getImageSize(int32_t width, int32_t height, const char* format);
uint32_t tvk_IF_getImageSizeY(int32_t width, int32_t height, const char* format);
uint32_t tvk_IF_getImageSizeU(int32_t width, int32_t height, const char* format);
uint32_t tvk_IF_getImageSizeV(int32_t width, int32_t height, const char* format);
uint32_t tvk_IF_getImageSizeUV(int32_t width, int32_t height, const char* format);

// The planes stay the caller's.
tvk_Result tvk_IF_initImage(tvk_Image* image, const tarvek_ImageData* data, int32_t format);
tvk_Result tvk_IF_initImageEx(tvk_Image* image, const tarvek_ImageDataEx* data, int32_t format);
// Writes only the planes that the image's format has.
tvk_Result tvk_IF_initImageData(tarvek_ImageData* data, const tvk_Image* image);

tvk_Result tvk_IF_checkDeviceProp();
}
