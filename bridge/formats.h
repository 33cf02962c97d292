// The five pixel formats that the bridge lays out in memory for the host, by the id it gives them.
#pragma once

#include <cstdint>

#include "tarvek/image.h"

namespace tvk::bridge {

enum FormatId : int32_t {
  kNoFormat = 0,
  kYuv420Semiplanar = 1,
  kYvu420Semiplanar = 2,
  kYuv422Yuyv = 3,
  kYuv444 = 4,
  kRgb888 = 5,
};

// kNoFormat for a null name or one the bridge does not lay out.
FormatId formatIdOf(const char* name);
// The table's own string, or null.
const char* formatNameOf(FormatId id);

constexpr bool isSemiplanar(FormatId id) { return id == kYuv420Semiplanar || id == kYvu420Semiplanar; }
// Whether a crop must start on an even column and an even row.
constexpr bool sharesChromaAcross(FormatId id) { return isSemiplanar(id) || id == kYuv422Yuyv; }
constexpr bool sharesChromaDown(FormatId id) { return isSemiplanar(id); }

// Bytes of one row of the first plane.
int64_t rowBytes(FormatId id, int32_t width);
// Bytes of a whole unpadded image; 0 for no format or an empty or negative size.
int64_t imageBytes(FormatId id, int32_t width, int32_t height);
// Points the planes of `image` into `bytes`: the interleaved chroma of a semi-planar image follows its luma.
void pointPlanes(tarvek_ImageData& image, FormatId id, uint8_t* bytes);
// The same image with the pitches of its unpadded planes.
tarvek_ImageDataEx pitchedImage(const tarvek_ImageData& image, FormatId id);
// Black in the format: the engine's images start as an empty picture, not as whatever the heap held.
void fillBlack(FormatId id, uint8_t* bytes, int32_t width, int32_t height);

}  // namespace tvk::bridge
