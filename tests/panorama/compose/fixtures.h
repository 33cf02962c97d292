/*
 * Helpers for the compose tests: they place stills on a canvas, measure how far two pictures
 * differ in luma, and brighten a picture.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/memory/scoped.h"
#include "panorama/compose/composer.h"
#include "panorama/projection/projector.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {

using ScopedManager = Scoped<tvk_Panorama4CorrespondenceManager, tvk_construct_Panorama4CorrespondenceManager,
                             tvk_destruct_Panorama4CorrespondenceManager>;

inline constexpr double kAngleOfView = 70;

// The motion of an image whose top left pixel lies there on the canvas.
inline tvk_Mvec8Real placedAt(double x, double y) { return translationMotion(-x, -y); }

// Registers stills with the ids 0, 1, 2, ...
inline tvk_Result placeStills(tvk_Panorama4CorrespondenceManager& manager, int32_t width, int32_t height,
                              const std::vector<tvk_Point>& corners) {
  tvk_Result result = tvk_Panorama4CorrespondenceManager_init(&manager, width, height, kAngleOfView, 4);
  int32_t id = 0;
  for (const tvk_Point corner : corners) {
    const tvk_Mvec8Real motion = placedAt(corner.x, corner.y);
    // Results are or-ed together, so a failure outlives later successes; the loop goes on after
    // one.
    result |= tvk_Panorama4CorrespondenceManager_add(&manager, id++, &motion);
  }
  return result;
}

inline double meanLumaError(const Picture& a, const Picture& b, const tvk_Rect& area) {
  double sum = 0;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) sum += std::abs(lumaOf(a.at(x, y)) - lumaOf(b.at(x, y)));
  }
  // The right and bottom edges are exclusive. An empty area divides zero by zero and gives NaN,
  // which fails a comparison such as EXPECT_LT.
  return sum / (width(area) * height(area));
}

// Takes the picture by value, so the caller's stays as it was. Sums are clamped, so bright pixels
// do not wrap round to dark ones.
inline Picture brightened(Picture picture, int32_t levels) {
  for (Rgb& pixel : picture.pixels) {
    for (uint8_t& value : pixel) value = clampToByte(value + levels);
  }
  return picture;
}

}  // namespace tvk::test
