/*
 * Answers questions about format codes from the constant tables of traits and names. Sizes are
 * worked out in 64 bits by `imageSize`, and `tvk_Image_getSize` narrows them for C callers. Some
 * predicates look up the traits, while others compare codes and so depend on the order of the
 * enum. A code outside the table counts as a packed format of 0 bits: its image size is 0 and the
 * family tests say no.
 */
#include "foundation/image/format.h"

#include "foundation/math/numeric.h"
#include "foundation/memory/primitives.h"

using namespace tvk;

namespace {

int64_t imageBytes(int64_t width, int64_t height, const FormatTraits& traits) {
  // Far beyond what any heap holds, and low enough for the products below.
  constexpr int64_t kAbsurdArea = int64_t{1} << 48;
  const int64_t area = width * height;
  // The area itself cannot overflow, as the sides have 32 bits. The cap still exceeds the 32-bit
  // limit, so `tvk_Image_getSize` turns it into 0.
  if (area >= kAbsurdArea) return traits.family == Family::kNone ? 0 : kAbsurdArea;

  // Odd sides are rounded up for the chroma: 5 by 3 pixels take 15 + 6 * 4 / 2 = 27 bytes.
  if (traits.chromaShiftY) return area + roundUpToEven(width) * roundUpToEven(height) / 2;
  // Interleaved 4:2:2 comes this way as well as the planar forms: 5 by 3 pixels take 15 + 6 * 3 =
  // 33 bytes.
  if (traits.chromaShiftX) return area + roundUpToEven(width) * height;
  return area * traits.planeCount * traits.pixelBits / 8;
}

}  // namespace

int64_t tvk::imageSize(int32_t width, int32_t height, int32_t format, int32_t item) {
  const FormatTraits traits = traitsOf(format);
  // Rounds up where two rows share chroma: 5 rows give (5 + 1) >> 1 = 3. Without sharing it is the
  // height, packed formats included.
  const int64_t chromaRows = (int64_t{height} + traits.chromaShiftY) >> traits.chromaShiftY;
  switch (item) {
    case kImageBytes: return imageBytes(width, height, traits);
    case kImageRows:
    case kLumaRows: return height;
    case kLumaBytes: return traits.isPacked() ? 0 : int64_t{width} * height;
    case kLumaPitch: return traits.isPacked() ? 0 : width;
    case kURows:
    case kVRows:
    case kChromaRows: return chromaRows;
    case kUBytes:
    case kVBytes: return traits.isPlanar() ? (width * chromaRows) >> traits.chromaShiftX : 0;
    case kUPitch:
    case kVPitch: return traits.isPlanar() ? width >> traits.chromaShiftX : 0;
    case kChromaBytes: return traits.isSemiplanar() ? width * chromaRows : 0;
    case kChromaPitch: return traits.isSemiplanar() ? width : 0;
    default: return 0;
  }
}

constinit const std::array<const char*, kFormatCount> tvk_ImageFormatStrings = kFormatNames;

int32_t tvk_Image_getImageFormat(const char* name) {
  for (int32_t format = 0; name && format < kFormatCount; ++format) {
    if (tvk_custom_strcmp(name, tvk_ImageFormatStrings[format]) == 0) return format;
  }
  return kNoFormat;
}

const char* tvk_Image_getImageFormatStr(int32_t format) {
  return format >= 0 && format < kFormatCount ? tvk_ImageFormatStrings[format] : nullptr;
}

uint32_t tvk_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t item) {
  if (width < 0 || height < 0) return 0;
  // `checkedSize` reports a size beyond its limit as a negative number, which becomes 0.
  return std::max(checkedSize(imageSize(width, height, format, item)), 0);
}

int32_t tvk_Image_isRgb(int32_t format) { return format >= kRgb565 && format <= kBgr888; }
int32_t tvk_Image_isUint8888(int32_t format) { return familyOf(format) == Family::kUint8888; }
int32_t tvk_Image_isYuv422Interleaved(int32_t format) { return familyOf(format) == Family::kYuv422Interleaved; }
int32_t tvk_Image_isYuv444Interleaved(int32_t format) { return familyOf(format) == Family::kYuv444Interleaved; }
// A range of codes: the V-first semi-planar form lies outside it, after the 4:2:0 codes.
int32_t tvk_Image_isYuv422(int32_t format) { return format >= kYuv422Yuyv && format <= kYuv422Semiplanar; }
int32_t tvk_Image_isYvu422(int32_t format) { return format == kYvu422Semiplanar; }
int32_t tvk_Image_isYuv420(int32_t format) { return format == kYuv420Planar || format == kYuv420Semiplanar; }
int32_t tvk_Image_isYvu420(int32_t format) { return format == kYvu420Semiplanar; }
int32_t tvk_Image_isYuv444(int32_t format) { return format >= kYuv444Yuv && format <= kYuv444Planar; }
int32_t tvk_Image_isYuv(int32_t format) { return traitsOf(format).isYuv(); }
int32_t tvk_Image_isYuvPlanar(int32_t format) { return traitsOf(format).isPlanar(); }
int32_t tvk_Image_isYuvSemiplanar(int32_t format) { return traitsOf(format).isSemiplanar() && !isVFirst(format); }
int32_t tvk_Image_isYvuSemiplanar(int32_t format) { return isVFirst(format); }
int32_t tvk_Image_isBayer8(int32_t format) { return familyOf(format) == Family::kBayer8; }
int32_t tvk_Image_isBayer10Unpacked(int32_t format) { return familyOf(format) == Family::kBayer10Unpacked; }
int32_t tvk_Image_isBayer10M8L2Packed(int32_t format) { return familyOf(format) == Family::kBayer10Packed; }
int32_t tvk_Image_isBayer12Unpacked(int32_t format) { return familyOf(format) == Family::kBayer12Unpacked; }
int32_t tvk_Image_isBayer16(int32_t format) { return familyOf(format) == Family::kBayer16; }
int32_t tvk_Image_isBayerUnpacked(int32_t format) {
  // Bayer16 counts too, at 16 bits; the packed 10-bit family does not, as 10 / 8 gives 1.
  return traitsOf(format).isBayer() && traitsOf(format).pixelBytes() == 2;
}
