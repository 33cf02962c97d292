// The order in which searches try their candidates, so that among equals the one nearest the start wins.
#pragma once

#include <cstdint>

namespace tvk {

// Calls visit(dx, dy) for (0, 0) and then for each square ring up to `range`: clockwise, ending at its top right.
template <typename Visit>
constexpr void forEachSpiralOffset(int32_t range, Visit visit) {
  // One call of `visit` in the text lets it be inlined without being copied for each side of a ring.
  for (int32_t dx = 0, dy = 0, ring = 0; ring <= range;) {
    visit(dx, dy);
    if (dx == ring && dy == -ring) {
      ++ring;
      ++dx;
    } else if (dy == -ring) {
      ++dx;
    } else if (dx == -ring) {
      --dy;
    } else if (dy == ring) {
      --dx;
    } else {
      ++dy;
    }
  }
}

}  // namespace tvk
