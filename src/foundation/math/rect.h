// Points and rectangles in the image plane.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/math/numeric.h"
#include "tarvek/image.h"

// Whole pixels or Q15, as its user says.
struct tvk_Point {
  int32_t x;
  int32_t y;

  friend constexpr bool operator==(const tvk_Point&, const tvk_Point&) = default;
};

struct tvk_PointReal {
  double x;
  double y;
};

// Right and bottom are exclusive.
using tvk_Rect = tarvek_Rect;

constexpr bool operator==(const tvk_Rect& a, const tvk_Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace tvk {

constexpr int32_t width(const tvk_Rect& rect) { return rect.right - rect.left; }
constexpr int32_t height(const tvk_Rect& rect) { return rect.bottom - rect.top; }
constexpr bool isEmpty(const tvk_Rect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

constexpr bool contains(const tvk_Rect& rect, int32_t x, int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// False for an inner rectangle whose sides are the wrong way round.
constexpr bool contains(const tvk_Rect& outer, const tvk_Rect& inner) {
  return outer.left <= inner.left && inner.left <= inner.right && inner.right <= outer.right &&
         outer.top <= inner.top && inner.top <= inner.bottom && inner.bottom <= outer.bottom;
}

// Rectangles that do not meet give one that isEmpty().
constexpr tvk_Rect intersection(const tvk_Rect& a, const tvk_Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// These two stop at the limits of an int32.
constexpr tvk_Rect grown(const tvk_Rect& rect, int64_t margin) {
  return {saturateToInt32(rect.left - margin), saturateToInt32(rect.top - margin), saturateToInt32(rect.right + margin),
          saturateToInt32(rect.bottom + margin)};
}
constexpr tvk_Rect moved(const tvk_Rect& rect, int64_t dx, int64_t dy) {
  return {saturateToInt32(rect.left + dx), saturateToInt32(rect.top + dy), saturateToInt32(rect.right + dx),
          saturateToInt32(rect.bottom + dy)};
}

}  // namespace tvk
