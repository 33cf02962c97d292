/*
 * Reverses each luma row by bytes and each chroma row by two-byte pairs, so that the two samples
 * of a pair keep their order.
 */
#include "bridge/mirror.h"

#include <algorithm>

namespace tvk::bridge {

void mirrorSemiplanar(uint8_t* luma, int32_t lumaPitch, uint8_t* chroma, int32_t chromaPitch, int32_t width,
                      int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    std::reverse(luma + int64_t{y} * lumaPitch, luma + int64_t{y} * lumaPitch + width);
  // A width of 5 gives 3 pairs: 0 and 2 change places, 1 stays.
  const int32_t pairs = (width + 1) / 2;
  for (int32_t y = 0; y < (height + 1) / 2; ++y) {
    uint8_t* row = chroma + int64_t{y} * chromaPitch;
    for (int32_t left = 0, right = pairs - 1; left < right; ++left, --right) {
      std::swap(row[2 * left], row[2 * right]);
      std::swap(row[2 * left + 1], row[2 * right + 1]);
    }
  }
}

}  // namespace tvk::bridge
