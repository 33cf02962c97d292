// The 8x8 block, and the tables about it that the decoder and the encoder share.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/numeric.h"

namespace tvk::jpeg {

inline constexpr int32_t kBlockSide = 8;
inline constexpr int32_t kBlockSize = kBlockSide * kBlockSide;
// Tables in zigzag order have this many entries, so that a run of zeros that overshoots the block stays inside them.
inline constexpr int32_t kPaddedBlockSize = kBlockSize + 16;

inline constexpr int32_t kMaxComponents = 3;
inline constexpr int32_t kMaxBlocksPerComponent = 4;  // in one MCU

// The natural position (8 * vertical frequency + horizontal frequency) of each zigzag position.
inline constexpr auto kNaturalOrder = [] {
  std::array<uint8_t, kPaddedBlockSize> order;
  order.fill(kBlockSize - 1);
  int32_t next = 0;
  for (int32_t diagonal = 0; diagonal < 2 * kBlockSide - 1; ++diagonal) {
    for (int32_t along = 0; along <= diagonal; ++along) {
      const int32_t row = diagonal % 2 ? along : diagonal - along;
      const int32_t column = diagonal - row;
      if (row < kBlockSide && column < kBlockSide) order[next++] = row * kBlockSide + column;
    }
  }
  return order;
}();

// What the Arai-Agui-Nakajima transforms leave to the quantiser: s(u) s(v) in Q14, in natural order, where s(0) = 1 and
// s(k) = sqrt(2) cos(k pi / 16).
inline constexpr int32_t kAanScaleShift = 14;
inline constexpr auto kAanScales = [] {
  constexpr double kFactors[kBlockSide] = {1.0, 1.387039845322148, 1.306562964876377, 1.175875602419359,
                                           1.0, 0.785694958387102, 0.541196100146197, 0.275899379282943};
  std::array<int32_t, kBlockSize> scales;
  for (int32_t position = 0; position < kBlockSize; ++position) {
    const double scale = kFactors[position / kBlockSide] * kFactors[position % kBlockSide];
    scales[position] = roundToInt32(scale * (1 << kAanScaleShift));
  }
  return scales;
}();

// The dequantised coefficients that the entropy decoders store: quantised value x quantiser x s(u) s(v), with this
// many fractional bits. With few bits the product of a large coefficient and a small quantiser is far off (2 for 2.44
// at 5 bits fades a checkerboard at the finest quality); the transforms round each coefficient to their own precision.
inline constexpr int32_t kCoefficientFractionBits = 12;

}  // namespace tvk::jpeg
