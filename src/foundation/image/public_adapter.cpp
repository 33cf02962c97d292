/*
 * Translates between the public image descriptors and tvk_Image without copying pixels, and
 * answers questions about display modes and image sizes. The size functions share sizeByName,
 * which turns the format's name into its code, and differ only in the item they ask for.
 */
#include "foundation/image/public_adapter.h"

using namespace tvk;

namespace {

// Indexed by mode. The order must stay descending, as the search stops at the first entry that is
// not above the pixel count.
constexpr std::array<int32_t, kDisplayModeTooSmall> kModePixels = {
    33177600, 12000000, 10077696, 7990272, 7680000, 5038848, 3981312, 3145728, 2073600, 1920000, 1470000, 1310720,
    1228800,  1049088,  995328,   921600,  786432,  480000,  307200,  76800,   57600,   25344,   12288};

uint32_t sizeByName(int32_t width, int32_t height, const char* format, SizeItem item) {
  return tvk_Image_getSize(width, height, tvk_Image_getImageFormat(format), item);
}

}  // namespace

int32_t tvk_IF_getDisplayMode(int32_t width, int32_t height) {
  // Widened before multiplying, so large sides cannot overflow.
  const int64_t pixels = int64_t{width} * height;
  if (pixels > kModePixels.front()) return kDisplayModeTooLarge;
  // 1280 x 720 is 921600 pixels and stops at mode 15. Below 12288 the search runs off the table,
  // and the index it ends on is kDisplayModeTooSmall itself.
  int32_t mode = 0;
  while (mode < kDisplayModeTooSmall && kModePixels[mode] > pixels) ++mode;
  return mode;
}

int32_t tvk_IF_getPixelSize(int32_t mode) { return mode >= 0 && mode < kDisplayModeTooSmall ? kModePixels[mode] : 0; }

uint32_t tvk_IF_getImageSize(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, kImageBytes);
}

uint32_t tvk_IF_getImageSizeY(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, kLumaBytes);
}

uint32_t tvk_IF_getImageSizeU(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, kUBytes);
}

uint32_t tvk_IF_getImageSizeV(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, kVBytes);
}

uint32_t tvk_IF_getImageSizeUV(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, kChromaBytes);
}

tvk_Result tvk_IF_initImage(tvk_Image* image, const tarvek_ImageData* data, int32_t format) {
  // The parameter is a void pointer, so the compiler would not notice the wrong choice between a
  // plane and the array of planes.
  const void* planes = traitsOf(format).isPacked() ? data->planes[0] : data->planes;
  return tvk_Image_init(image, data->width, data->height, planes, format);
}

tvk_Result tvk_IF_initImageEx(tvk_Image* image, const tarvek_ImageDataEx* data, int32_t format) {
  // Entries beyond the format's plane count stay null and 0, and those of the descriptor are not
  // read.
  tvk_PitchedPlanes<3> planes = {};
  std::copy_n(data->planes, traitsOf(format).planeCount, planes.data);
  std::copy_n(data->pitches, traitsOf(format).planeCount, planes.pitches);
  return initPitchedImage(*image, data->width, data->height, planes, format);
}

// Hands out the image's own plane pointers, which are good only as long as its planes are. No
// pitch is passed on.
tvk_Result tvk_IF_initImageData(tarvek_ImageData* data, const tvk_Image* image) {
  data->width = image->width;
  data->height = image->height;
  for (int32_t plane = 0; plane < traitsOf(image->format).planeCount; ++plane) {
    data->planes[plane] = image->planes[plane].data;
  }
  return TVK_OK;
}

tvk_Result tvk_IF_checkDeviceProp() { return TVK_OK; }
