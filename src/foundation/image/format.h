// Questions about a format code: its name, its family and the sizes of its planes.
#pragma once

#include <cstdint>

#include "foundation/image/format_table.h"

namespace tvk {

enum SizeItem : int32_t {
  kImageBytes,
  kImageRows,
  // Planar and semi-planar formats.
  kLumaBytes,
  kLumaRows,
  kLumaPitch,
  // Planar formats.
  kUBytes,
  kURows,
  kUPitch,
  kVBytes,
  kVRows,
  kVPitch,
  // Semi-planar formats.
  kChromaBytes,
  kChromaRows,
  kChromaPitch,
};

// tvk_Image_getSize without its 32-bit limit. The sides must not be negative.
int64_t imageSize(int32_t width, int32_t height, int32_t format, int32_t item);

}  // namespace tvk

extern "C" {

extern const std::array<const char*, tvk::kFormatCount> tvk_ImageFormatStrings;

// Case matters; tvk::kNoFormat for null and for an unknown name.
int32_t tvk_Image_getImageFormat(const char* name);
// Null for an unknown code.
const char* tvk_Image_getImageFormatStr(int32_t format);

// One tvk::SizeItem of an unpadded image. 0 for an item that the format lacks, a negative side, or 2 GiB and more.
uint32_t tvk_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t item);

// "Yuv" leaves out the semi-planar forms with V first, which are "Yvu"; only tvk_Image_isYuv takes both.
int32_t tvk_Image_isRgb(int32_t format);
int32_t tvk_Image_isUint8888(int32_t format);
int32_t tvk_Image_isYuv422Interleaved(int32_t format);
int32_t tvk_Image_isYuv444Interleaved(int32_t format);
int32_t tvk_Image_isYuv422(int32_t format);
int32_t tvk_Image_isYvu422(int32_t format);
int32_t tvk_Image_isYuv420(int32_t format);
int32_t tvk_Image_isYvu420(int32_t format);
int32_t tvk_Image_isYuv444(int32_t format);
int32_t tvk_Image_isYuv(int32_t format);
int32_t tvk_Image_isYuvPlanar(int32_t format);
int32_t tvk_Image_isYuvSemiplanar(int32_t format);
int32_t tvk_Image_isYvuSemiplanar(int32_t format);
int32_t tvk_Image_isBayer8(int32_t format);
int32_t tvk_Image_isBayer10Unpacked(int32_t format);
int32_t tvk_Image_isBayer10M8L2Packed(int32_t format);
int32_t tvk_Image_isBayer12Unpacked(int32_t format);
int32_t tvk_Image_isBayer16(int32_t format);
int32_t tvk_Image_isBayerUnpacked(int32_t format);
}
