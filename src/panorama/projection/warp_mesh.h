// A mapping of the plane, stored at the nodes of a regular grid and interpolated bilinearly between them.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/math/motion_matrix.h"
#include "foundation/math/numeric.h"
#include "foundation/math/rect.h"
#include "foundation/memory/environment.h"
#include "tarvek/result.h"

// Node (column, row) holds the image of (originX + column * step, originY + row * step), or NaN if there is none.
struct tvk_Panorama4WarpMesh {
  tvk_Environment* env;
  tvk_Rect rect;  // as given to init; the mesh covers its right and bottom edges too
  int32_t step;   // a power of two
  int32_t log2Step;
  int32_t stepMask;
  int32_t originX;  // the rectangle's corner, rounded down to a multiple of the step
  int32_t originY;
  int32_t cols;  // both 0 while there are no nodes
  int32_t rows;
  tvk_PointReal* nodes;  // row by row
};

// Says whether a node's grid point has an image, and where.
using tvk_Panorama4WarpMeshNodeFunc = tvk_Result (*)(void* context, int32_t* valid, int32_t* x, int32_t* y,
                                                     int32_t gridX, int32_t gridY);

extern "C" {

tvk_Result tvk_construct_Panorama4WarpMesh(tvk_Panorama4WarpMesh* mesh, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4WarpMesh(tvk_Panorama4WarpMesh* mesh);
// The nodes are left unset. An inverted rectangle gives a single node, so no point maps; a failure gives no nodes.
tvk_Result tvk_Panorama4WarpMesh_init(tvk_Panorama4WarpMesh* mesh, const tvk_Rect* rect, int32_t step);
tvk_Result tvk_Panorama4WarpMesh_memClear(tvk_Panorama4WarpMesh* mesh);
// A mesh copied onto itself is left as it is and needs no memory.
tvk_Result tvk_Panorama4WarpMesh_copy(tvk_Panorama4WarpMesh* dst, const tvk_Panorama4WarpMesh* src);

// Fills every node; returns the OR of the callback's results.
tvk_Result tvk_Panorama4WarpMesh_set(tvk_Panorama4WarpMesh* mesh, void* context, tvk_Panorama4WarpMeshNodeFunc mapNode);
// Fills every node, with `shift` fractional bits. Points behind the camera or 32768 pixels away have no image.
tvk_Result tvk_Panorama4WarpMesh_setMvec(tvk_Panorama4WarpMesh* mesh, const tvk_Mvec8Real* motion, int32_t shift);
// Fills `dst`, already initialised over the images of `src`, with the inverse mapping, extrapolated by one node.
// Inverting a mesh onto itself, which would overwrite nodes still to be read, is refused and leaves it as it was.
tvk_Result tvk_Panorama4WarpMesh_inv(tvk_Panorama4WarpMesh* dst, const tvk_Panorama4WarpMesh* src);

// Rounds half away from zero. Outside the grid or next to a node without an image, only `valid` is written.
tvk_Result tvk_Panorama4WarpMesh_trans(const tvk_Panorama4WarpMesh* mesh, int32_t* valid, int32_t* outX, int32_t* outY,
                                       int32_t x, int32_t y);
// The extremes of the nodes, truncated. Inverted, from 2^30 to -2^30, if no node has an image.
tvk_Result tvk_Panorama4WarpMesh_getDstBoundingRect(const tvk_Panorama4WarpMesh* mesh, tvk_Rect* bounds);
}

namespace tvk {

inline constexpr tvk_PointReal kUnmappedNode = {kNaN, kNaN};

inline tvk_PointReal& meshNode(const tvk_Panorama4WarpMesh& mesh, int32_t column, int32_t row) {
  return mesh.nodes[row * mesh.cols + column];
}

// The point that a node stands for.
inline tvk_Point gridPoint(const tvk_Panorama4WarpMesh& mesh, int32_t column, int32_t row) {
  return {wrappingAdd(mesh.originX, column << mesh.log2Step), wrappingAdd(mesh.originY, row << mesh.log2Step)};
}

// tvk_Panorama4WarpMesh_trans, for inner loops.
inline std::optional<tvk_Point> lookUp(const tvk_Panorama4WarpMesh& mesh, int32_t x, int32_t y) {
  if (x < mesh.originX || y < mesh.originY) return std::nullopt;
  const auto offsetX = static_cast<uint32_t>(wrappingSub(x, mesh.originX));
  const auto offsetY = static_cast<uint32_t>(wrappingSub(y, mesh.originY));
  const int64_t column = offsetX >> mesh.log2Step;
  const int64_t row = offsetY >> mesh.log2Step;
  if (column >= mesh.cols - 1 || row >= mesh.rows - 1) return std::nullopt;

  const tvk_PointReal* above = &meshNode(mesh, static_cast<int32_t>(column), static_cast<int32_t>(row));
  const tvk_PointReal* below = above + mesh.cols;
  // The step is a power of two, so the weights are exact. A NaN corner shows in the sum even where its weight is 0.
  const double perStep = 1.0 / mesh.step;
  const double right = static_cast<int32_t>(offsetX & mesh.stepMask) * perStep, left = 1.0 - right;
  const double down = static_cast<int32_t>(offsetY & mesh.stepMask) * perStep, up = 1.0 - down;
  const auto blend = [&](double tvk_PointReal::*axis) {
    return (above[0].*axis * left + above[1].*axis * right) * up +
           (below[0].*axis * left + below[1].*axis * right) * down;
  };
  const double mappedX = blend(&tvk_PointReal::x);
  if (isNaN(mappedX)) return std::nullopt;
  return tvk_Point{roundToInt32(mappedX), roundToInt32(blend(&tvk_PointReal::y))};
}

}  // namespace tvk
