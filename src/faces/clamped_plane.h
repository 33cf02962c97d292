// Reading an image by coordinates that may lie beyond its edges.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/image/image.h"
#include "foundation/image/pixels.h"

namespace tvk::faces {

// A plane as a grid of elements: single bytes, pixels, chroma pairs or pixel pairs, as the format has it.
class ClampedPlane {
 public:
  ClampedPlane(const tvk_Image& image, int32_t index) : plane_(image.planes[index]) {
    const FormatTraits traits = traitsOf(image.format);
    const bool holdsPairs = traits.family == Family::kYuv422Interleaved || (index > 0 && traits.isSemiplanar());
    elementBytes_ = traits.pixelBytes() * (holdsPairs ? 2 : 1);
    const int32_t shiftX = index > 0 || holdsPairs ? traits.chromaShiftX : 0;
    const int32_t shiftY = index > 0 ? traits.chromaShiftY : 0;
    // With an odd side the last chroma sample may have no place of its own, so it is never read.
    lastColumn_ = (image.width >> shiftX) - 1;
    lastRow_ = (image.height >> shiftY) - 1;
    if (lastColumn_ < 0 || lastRow_ < 0 || !plane_.data) {
      plane_ = {const_cast<uint8_t*>(kGrey), 0};
      lastColumn_ = lastRow_ = 0;
    }
  }

  // The nearest element. Neither coordinate may be negative.
  const uint8_t* at(int32_t column, int32_t row) const {
    return plane_.row(std::min(row, lastRow_)) + std::min(column, lastColumn_) * elementBytes_;
  }

 private:
  // Stands in for a plane without a single element.
  static constexpr uint8_t kGrey[] = {pixel::kNeutralChroma, pixel::kNeutralChroma, pixel::kNeutralChroma,
                                      pixel::kNeutralChroma};

  tvk_Plane plane_;
  int32_t elementBytes_;
  int32_t lastColumn_;
  int32_t lastRow_;
};

}  // namespace tvk::faces
