/*
 * Translates between format names and codes, computes the byte sizes of images and planes, and
 * tells which class a format belongs to. The size functions meet in paddedSize, which enlarges the
 * sides and leaves the arithmetic to foundation's imageSize; those that take a name look up its
 * code first. The class tests hand the code on to foundation.
 */
#include "jpeg/support/format.h"

#include "foundation/image/public_adapter.h"
#include "foundation/math/numeric.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

uint32_t namedSize(int32_t width, int32_t height, const char* format, SizeItem item) {
  return tvk_vyn_Image_getSize(width, height, tvk_vyn_IF_getImageFormat(format), item);
}

}  // namespace

int64_t tvk::jpeg::paddedSize(int32_t width, int32_t height, int32_t format, int32_t item) {
  // The rule is checked for the whole image alone; other items go on to imageSize.
  if (item == kImageBytes && !hasSizeRule(format)) return 0;
  const FormatTraits traits = traitsOf(format);
  // Adds one to an odd side where the shift is 1: 5 becomes 5 + (5 & 1) = 6, while 4 stays 4. With
  // a shift of 0 nothing is added. An odd INT32_MAX saturates instead of overflowing.
  const auto padded = [](int64_t side, int32_t shift) { return saturateToInt32(side + (side & shift)); };
  return imageSize(padded(width, traits.chromaShiftX), padded(height, traits.chromaShiftY), format, item);
}

// Filled at compile time, so other static initializers can already use it.
constinit const std::array<const char*, kKnownFormats> tvk_vyn_a_format_str = [] {
  std::array<const char*, kKnownFormats> names;
  std::copy_n(kFormatNames.begin(), names.size(), names.begin());
  return names;
}();

int32_t tvk_vyn_IF_getImageFormat(const char* name) {
  const int32_t format = tvk_Image_getImageFormat(name);
  // Foundation also knows the name of the format left out here, so its code has to be turned into
  // kNoFormat.
  return format < kKnownFormats ? format : kNoFormat;
}

const char* tvk_vyn_IF_getImageFormatStr(int32_t format) {
  return format >= 0 && format < kKnownFormats ? tvk_vyn_a_format_str[format] : nullptr;
}

uint32_t tvk_vyn_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t item) {
  if (width < 0 || height < 0) return 0;
  // A negative result of checkedSize means that the size does not fit. It must become 0 here, as
  // -1 would turn into 4294967295 in the unsigned return type.
  return std::max(checkedSize(paddedSize(width, height, format, item)), 0);
}

uint32_t tvk_vyn_IF_getImageSize(int32_t width, int32_t height, const char* format) {
  return namedSize(width, height, format, kImageBytes);
}

uint32_t tvk_vyn_IF_getImageSizeY(int32_t width, int32_t height, const char* format) {
  return namedSize(width, height, format, kLumaBytes);
}

uint32_t tvk_vyn_IF_getImageSizeU(int32_t width, int32_t height, const char* format) {
  return namedSize(width, height, format, kUBytes);
}

uint32_t tvk_vyn_IF_getImageSizeV(int32_t width, int32_t height, const char* format) {
  return namedSize(width, height, format, kVBytes);
}

uint32_t tvk_vyn_IF_getImageSizeUV(int32_t width, int32_t height, const char* format) {
  return namedSize(width, height, format, kChromaBytes);
}

int32_t tvk_vyn_IF_getDisplayMode(int32_t width, int32_t height) { return tvk_IF_getDisplayMode(width, height); }
int32_t tvk_vyn_IF_getPixelSize(int32_t mode) { return tvk_IF_getPixelSize(mode); }

// The cast folds codes together: 256 is judged as 0, and -1 as 255.
int32_t tvk_vyn_Image_isRgb(int32_t format) { return tvk_Image_isRgb(static_cast<uint8_t>(format)); }
int32_t tvk_vyn_Image_isUint8888(int32_t format) { return tvk_Image_isUint8888(static_cast<uint8_t>(format)); }
int32_t tvk_vyn_Image_isYuv422Interleaved(int32_t format) { return tvk_Image_isYuv422Interleaved(format); }
int32_t tvk_vyn_Image_isYuv422(int32_t format) { return tvk_Image_isYuv422(format); }
int32_t tvk_vyn_Image_isYvu422(int32_t format) { return tvk_Image_isYvu422(format); }
int32_t tvk_vyn_Image_isYuv420(int32_t format) { return tvk_Image_isYuv420(format); }
int32_t tvk_vyn_Image_isYvu420(int32_t format) { return tvk_Image_isYvu420(format); }
int32_t tvk_vyn_Image_isYuv444Interleaved(int32_t format) { return tvk_Image_isYuv444Interleaved(format); }
int32_t tvk_vyn_Image_isYuv444(int32_t format) { return tvk_Image_isYuv444(format); }
int32_t tvk_vyn_Image_isYuv(int32_t format) { return tvk_Image_isYuv(format); }
int32_t tvk_vyn_Image_isYuvPlanar(int32_t format) { return tvk_Image_isYuvPlanar(format); }
int32_t tvk_vyn_Image_isYuvSemiplanar(int32_t format) { return tvk_Image_isYuvSemiplanar(format); }
int32_t tvk_vyn_Image_isYvuSemiplanar(int32_t format) { return tvk_Image_isYvuSemiplanar(format); }
int32_t tvk_vyn_Image_isBayer8(int32_t format) { return tvk_Image_isBayer8(format); }
