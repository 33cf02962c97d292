// From a block of coefficients to samples, at full size or reduced by 2, 4 or 8.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/numeric.h"

// `coefficients` are in natural order and scaled by kAanScales with kCoefficientFractionBits; they are rounded to the
// transform's precision and the sharpness gains applied to them in place. The samples fill the top left of an 8x8
// block. `clampTable` is the whole of kClampTable.
using tvk_vyn_JpegIDCTFunc = void(uint8_t* samples, int32_t* workspace, int32_t* coefficients,
                                  const uint8_t* clampTable, const int32_t* gains);

// Fills 64 gains in Q8 for the transform of the same size.
using tvk_vyn_JpegSharpnessFunc = void(int32_t* gains, int32_t sharpness);

extern "C" {

tvk_vyn_JpegIDCTFunc tvk_vyn_JpegDecIDCTFunc8x8_idct;
tvk_vyn_JpegIDCTFunc tvk_vyn_JpegDecIDCTFunc4x4_idct;
tvk_vyn_JpegIDCTFunc tvk_vyn_JpegDecIDCTFunc2x2_idct;
tvk_vyn_JpegIDCTFunc tvk_vyn_JpegDecIDCTFunc1x1_idct;

tvk_vyn_JpegSharpnessFunc tvk_vyn_JpegDecIDCTFunc8x8_initSharpnessGain;
tvk_vyn_JpegSharpnessFunc tvk_vyn_JpegDecIDCTFunc4x4_initSharpnessGain;
tvk_vyn_JpegSharpnessFunc tvk_vyn_JpegDecIDCTFunc2x2_initSharpnessGain;
tvk_vyn_JpegSharpnessFunc tvk_vyn_JpegDecIDCTFunc1x1_initSharpnessGain;
}

namespace tvk::jpeg {

// Entry kClampZero + v is v limited to a byte.
inline constexpr int32_t kClampZero = 512;
inline constexpr auto kClampTable = [] {
  std::array<uint8_t, 2 * kClampZero> table;
  for (int32_t value = -kClampZero; value < kClampZero; ++value) table[kClampZero + value] = clampToByte(value);
  return table;
}();

tvk_vyn_JpegIDCTFunc inverseTransform8x8Portable;

}  // namespace tvk::jpeg
