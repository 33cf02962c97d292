#pragma once

#include <optional>

#include "panorama/projection/warp_mesh.h"

namespace tvk {

using MappedPoint = std::optional<tvk_Point>;

// Sets each node of an initialised mesh to what `map` makes of its grid point.
template <typename Map>
tvk_Result fillMesh(tvk_Panorama4WarpMesh& mesh, Map map) {
  const auto mapNode = [](void* context, int32_t* valid, int32_t* x, int32_t* y, int32_t gridX, int32_t gridY) {
    const MappedPoint point = (*static_cast<Map*>(context))(tvk_Point{gridX, gridY});
    *valid = point.has_value();
    if (point) {
      *x = point->x;
      *y = point->y;
    }
    return TVK_OK;
  };
  return tvk_Panorama4WarpMesh_set(&mesh, &map, mapNode);
}

inline MappedPoint lookUp(const tvk_Panorama4WarpMesh& mesh, const MappedPoint& point) {
  return point ? lookUp(mesh, point->x, point->y) : std::nullopt;
}

}  // namespace tvk
