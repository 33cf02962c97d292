// Directions, output rotations and angles of view.
#pragma once

#include <array>

#include "foundation/math/raw_double.h"
#include "foundation/math/rect.h"
#include "tarvek/vistelo.h"

namespace tvk {

// The distance between stored frames as a share of a frame, by use threshold.
inline constexpr std::array kKeySpacings = {0.2, 0.25, 0.3, 0.325, 0.35, 0.375, 0.4, 0.425, 0.45, 0.475, 0.5};

constexpr bool isUseThreshold(int32_t index) { return index >= 0 && index < int32_t{kKeySpacings.size()}; }
constexpr bool isDirection(int32_t direction) { return direction >= 0 && direction <= TVK_SWEEP_ANY; }
constexpr bool isAutomatic(int32_t direction) { return direction <= TVK_SWEEP_VERTICAL || direction == TVK_SWEEP_ANY; }
constexpr bool isTwoSided(int32_t direction) {
  return direction == TVK_SWEEP_LEFT_AND_RIGHT || direction == TVK_SWEEP_UP_AND_DOWN;
}
constexpr bool isVertical(int32_t direction) {
  return direction == TVK_SWEEP_VERTICAL || direction == TVK_SWEEP_UP || direction == TVK_SWEEP_DOWN ||
         direction == TVK_SWEEP_UP_AND_DOWN;
}
constexpr bool isQuarterTurn(int32_t rotation) { return rotation == 90 || rotation == 270; }
constexpr bool isRotation(int32_t rotation) { return rotation == 0 || rotation == 180 || isQuarterTurn(rotation); }

// The camera's direction as it shows in the turned output.
constexpr int32_t canvasDirection(int32_t direction, int32_t rotation) {
  constexpr int8_t kTable[4][TVK_SWEEP_ANY + 1] = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                                   {1, 0, 4, 5, 3, 2, 7, 6, 8},
                                                   {0, 1, 3, 2, 5, 4, 6, 7, 8},
                                                   {1, 0, 5, 4, 2, 3, 7, 6, 8}};
  return kTable[rotation / 90][direction];
}

// Horizontal and vertical, in degrees.
inline tvk_PointReal anglesOfView(int32_t width, int32_t height, double diagonalAngle) {
  const double tangent = tvk_RawDouble_tan(diagonalAngle * kPi / 360);
  const double diagonal = tvk_RawDouble_sqrt(square<double>(width) + square<double>(height));
  const auto across = [&](int32_t side) { return tvk_RawDouble_atan(side * tangent / diagonal) * (360 / kPi); };
  return {across(width), across(height)};
}

// Everything but the two host images.
constexpr bool describesACamera(const tarvek_Vistelo_InitParam& param) {
  constexpr int32_t kLongestSide = 32767;  // what Q15 positions can address, with room around it
  const auto sides = {param.previewWidth, param.previewHeight, param.stillWidth, param.stillHeight};
  return isDirection(param.direction) && isRotation(param.outputRotation) && param.previewShrinkRatio >= 1 &&
         std::min(sides) >= 1 && std::max(sides) <= kLongestSide && param.angleOfView > 0 && param.angleOfView < 180;
}

}  // namespace tvk
