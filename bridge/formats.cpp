/*
 * Translates between format names and ids, and works out how many bytes an image takes and where
 * its planes lie. The size, the plane pointers, the pitches and the black fill all assume the same
 * unpadded layout, so a change to one must be matched in the others.
 */
#include "bridge/formats.h"

#include <array>
#include <cstring>

namespace tvk::bridge {
namespace {

struct FormatEntry {
  const char* name;
  FormatId id;
};

constexpr std::array<FormatEntry, 5> kFormats = {{
    {"YUV420_SEMIPLANAR", kYuv420Semiplanar},
    {"YVU420_SEMIPLANAR", kYvu420Semiplanar},
    {"YUV422_YUYV", kYuv422Yuyv},
    {"YUV444_YUV", kYuv444},
    {"RGB888", kRgb888},
}};

constexpr uint8_t kNeutralChroma = 128;

// Rounds up to an even number: 5 gives 6, and 6 stays 6.
constexpr int64_t evenUp(int64_t value) { return (value + 1) & ~int64_t{1}; }

}  // namespace

FormatId formatIdOf(const char* name) {
  if (!name) return kNoFormat;
  for (const FormatEntry& entry : kFormats) {
    if (std::strcmp(entry.name, name) == 0) return entry.id;
  }
  return kNoFormat;
}

const char* formatNameOf(FormatId id) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.id == id) return entry.name;
  }
  return nullptr;
}

int64_t rowBytes(FormatId id, int32_t width) {
  switch (id) {
    case kYuv420Semiplanar:
    case kYvu420Semiplanar: return width;
    // Two neighbouring pixels share their chroma, so an odd row is filled up to a whole pair:
    // width 5 takes 12 bytes.
    case kYuv422Yuyv: return evenUp(width) * 2;
    case kYuv444:
    case kRgb888: return int64_t{width} * 3;
    case kNoFormat: break;
  }
  return 0;
}

int64_t imageBytes(FormatId id, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t rows = rowBytes(id, width) * height;
  // Chroma has half the rows, rounded up: 5 by 3 takes 15 bytes of luma and 2 rows of 6 bytes, 27
  // in all.
  return isSemiplanar(id) ? rows + evenUp(width) * (evenUp(height) / 2) : rows;
}

void pointPlanes(tarvek_ImageData& image, FormatId id, uint8_t* bytes) {
  image.planes[0] = bytes;
  // Reads the image's width and height, which must be set before the call. A null buffer gives
  // null planes, not an offset from null.
  image.planes[1] = bytes && isSemiplanar(id) ? bytes + int64_t{image.width} * image.height : nullptr;
  image.planes[2] = nullptr;
}

tarvek_ImageDataEx pitchedImage(const tarvek_ImageData& image, FormatId id) {
  tarvek_ImageDataEx pitched = {image.width, image.height, {image.planes[0], image.planes[1], image.planes[2]}, {}};
  pitched.pitches[0] = static_cast<int32_t>(rowBytes(id, image.width));
  // At an odd width this is one more than the luma pitch, because chroma bytes come in pairs.
  pitched.pitches[1] = isSemiplanar(id) ? static_cast<int32_t>(evenUp(image.width)) : 0;
  return pitched;
}

void fillBlack(FormatId id, uint8_t* bytes, int32_t width, int32_t height) {
  const int64_t size = imageBytes(id, width, height);
  if (isSemiplanar(id)) {
    const int64_t luma = int64_t{width} * height;
    std::memset(bytes, 0, luma);
    std::memset(bytes + luma, kNeutralChroma, size - luma);
  } else if (id == kYuv422Yuyv || id == kYuv444) {
    // Each row is a whole number of steps long, so counting straight through the image stays in
    // phase from row to row.
    const int64_t step = id == kYuv422Yuyv ? 2 : 3;  // a luma byte, then one or two chroma bytes
    for (int64_t at = 0; at < size; ++at) bytes[at] = at % step == 0 ? 0 : kNeutralChroma;
  } else {
    std::memset(bytes, 0, size);
  }
}

}  // namespace tvk::bridge
