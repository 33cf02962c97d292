// What the JPEG engine knows about a pixel format. Codes, names and traits are those of foundation's table; the sizes
// differ, because here a subsampled image is padded to whole chroma samples.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/image/format.h"

namespace tvk::jpeg {

// All formats but the last, "FLOAT".
inline constexpr int32_t kKnownFormats = kFloat;

// Byte positions inside one pixel of a packed format, or inside one pair of pixels for interleaved 4:2:2. A channel
// that the format lacks is at 0.
struct ChannelOffsets {
  uint8_t red, green, blue, alpha;
  uint8_t y0, y1, u, v;
};

inline constexpr auto kChannelOffsets = [] {
  std::array<ChannelOffsets, kYuv444Vuy + 1> table = {};
  for (int32_t format = kRgb888; format <= kYuv444Vuy; ++format) {
    if (!traitsOf(format).isPacked()) continue;
    const std::string_view name = kFormatNames[format];
    const size_t first = traitsOf(format).isYuv() ? name.find('_') + 1 : 0;
    const auto offset = [&](size_t found) { return static_cast<uint8_t>(found == name.npos ? 0 : found - first); };
    const auto of = [&](char channel) { return offset(name.find(channel, first)); };
    table[format] = {of('R'), of('G'), of('B'), of('A'), of('Y'), offset(name.rfind('Y')), of('U'), of('V')};
  }
  return table;
}();

constexpr ChannelOffsets offsetsOf(int32_t format) {
  return format >= 0 && format <= kYuv444Vuy ? kChannelOffsets[format] : ChannelOffsets{};
}

// Whether the format has sizes at all: raw sensor data deeper than 8 bits has none here.
constexpr bool hasSizeRule(int32_t format) {
  const FormatTraits traits = traitsOf(format);
  return traits.family != Family::kNone && (!traits.isBayer() || traits.family == Family::kBayer8);
}

// tvk_vyn_Image_getSize without its 32-bit limit. The sides must not be negative.
int64_t paddedSize(int32_t width, int32_t height, int32_t format, int32_t item);

}  // namespace tvk::jpeg

extern "C" {

extern const std::array<const char*, tvk::jpeg::kKnownFormats> tvk_vyn_a_format_str;

// Case matters; tvk::kNoFormat for null and for an unknown name.
int32_t tvk_vyn_IF_getImageFormat(const char* name);
// Null for an unknown code.
const char* tvk_vyn_IF_getImageFormatStr(int32_t format);

// One tvk::SizeItem. 0 for an item that the format lacks, a negative side, or 2 GiB and more.
uint32_t tvk_vyn_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t item);

// Bytes of an image, or of one of its planes, in the named format.
uint32_t tvk_vyn_IF_getImageSize(int32_t width, int32_t height, const char* format);
uint32_t tvk_vyn_IF_getImageSizeY(int32_t width, int32_t height, const char* format);
uint32_t tvk_vyn_IF_getImageSizeU(int32_t width, int32_t height, const char* format);
uint32_t tvk_vyn_IF_getImageSizeV(int32_t width, int32_t height, const char* format);
uint32_t tvk_vyn_IF_getImageSizeUV(int32_t width, int32_t height, const char* format);

// The classes of pixel counts of foundation/image/public_adapter.h.
int32_t tvk_vyn_IF_getDisplayMode(int32_t width, int32_t height);
int32_t tvk_vyn_IF_getPixelSize(int32_t mode);

// These two look only at the low byte of the code.
int32_t tvk_vyn_Image_isRgb(int32_t format);
int32_t tvk_vyn_Image_isUint8888(int32_t format);
// "Yuv" leaves out the semi-planar forms with V first, which are "Yvu"; only tvk_vyn_Image_isYuv takes both.
int32_t tvk_vyn_Image_isYuv422Interleaved(int32_t format);
int32_t tvk_vyn_Image_isYuv422(int32_t format);
int32_t tvk_vyn_Image_isYvu422(int32_t format);
int32_t tvk_vyn_Image_isYuv420(int32_t format);
int32_t tvk_vyn_Image_isYvu420(int32_t format);
int32_t tvk_vyn_Image_isYuv444Interleaved(int32_t format);
int32_t tvk_vyn_Image_isYuv444(int32_t format);
int32_t tvk_vyn_Image_isYuv(int32_t format);
int32_t tvk_vyn_Image_isYuvPlanar(int32_t format);
int32_t tvk_vyn_Image_isYuvSemiplanar(int32_t format);
int32_t tvk_vyn_Image_isYvuSemiplanar(int32_t format);
int32_t tvk_vyn_Image_isBayer8(int32_t format);
}
