/*
 * Samples a mapping of the plane at grid nodes and reads it back between them. init derives the
 * grid from a rectangle and a step and allocates the nodes without values, so set, setMvec or
 * another fill must run before trans or getDstBoundingRect reads them. A node without an image
 * holds NaN, which both readers leave out. cols and rows stay 0 until the nodes are allocated, so
 * the loops over an empty mesh do nothing.
 */
#include "panorama/projection/warp_mesh.h"

#include <algorithm>
#include <bit>
#include <span>

#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

constexpr double kFarthestImage = 32768.0;  // pixels
constexpr double kEmptyBound = 1 << 30;

std::span<tvk_PointReal> nodesOf(const tvk_Panorama4WarpMesh& mesh) {
  return {mesh.nodes, static_cast<size_t>(mesh.cols * mesh.rows)};
}

// One node lies beyond `end`, so that `end` itself is inside a cell.
int64_t nodeCount(int32_t origin, int32_t end, int32_t log2Step) {
  // With origin 0 and step 16, an end of 64 gives (64 >> 4) + 2 = 6 nodes, the last at 80, and 64
  // falls in the cell from 64 to 80. The difference is taken in 64 bits because that of two
  // distant int32_t values can overflow.
  return std::max<int64_t>(((int64_t{end} - origin) >> log2Step) + 2, 1);
}

}  // namespace

tvk_Result tvk_construct_Panorama4WarpMesh(tvk_Panorama4WarpMesh* mesh, tvk_Environment* env) {
  *mesh = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4WarpMesh(tvk_Panorama4WarpMesh* mesh) { return tvk_Panorama4WarpMesh_memClear(mesh); }

tvk_Result tvk_Panorama4WarpMesh_memClear(tvk_Panorama4WarpMesh* mesh) {
  release(mesh->env, mesh->nodes);
  mesh->cols = mesh->rows = 0;
  return TVK_OK;
}

tvk_Result tvk_Panorama4WarpMesh_init(tvk_Panorama4WarpMesh* mesh, const tvk_Rect* rect, int32_t step) {
  tvk_Panorama4WarpMesh_memClear(mesh);
  // INT32_MIN has a single bit set once it is unsigned, so the sign needs its own test.
  if (step <= 0 || !std::has_single_bit(static_cast<uint32_t>(step))) return TVK_BAD_ARGUMENT;

  mesh->rect = *rect;
  mesh->step = step;
  mesh->log2Step = std::countr_zero(static_cast<uint32_t>(step));
  mesh->stepMask = step - 1;
  // Clearing the low bits rounds down for negative values too: with step 16, -5 becomes -16.
  mesh->originX = rect->left & ~mesh->stepMask;
  mesh->originY = rect->top & ~mesh->stepMask;

  const int64_t cols = nodeCount(mesh->originX, rect->right, mesh->log2Step);
  const int64_t rows = nodeCount(mesh->originY, rect->bottom, mesh->log2Step);
  mesh->nodes = allocate<tvk_PointReal>(mesh->env, checkedSize(cols, rows));
  if (!mesh->nodes) return TVK_OUT_OF_MEMORY;
  mesh->cols = static_cast<int32_t>(cols);
  mesh->rows = static_cast<int32_t>(rows);
  return TVK_OK;
}

tvk_Result tvk_Panorama4WarpMesh_copy(tvk_Panorama4WarpMesh* dst, const tvk_Panorama4WarpMesh* src) {
  // Tested before the self-copy, so an empty mesh copied onto itself is TVK_BAD_ARGUMENT as well.
  if (!src->nodes) return tvk_Panorama4WarpMesh_memClear(dst) | TVK_BAD_ARGUMENT;
  if (dst == src) return TVK_OK;
  // The same rectangle and step give the same cols and rows, so the nodes correspond one to one.
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(dst, &src->rect, src->step)) return result;
  std::copy_n(src->nodes, nodesOf(*src).size(), dst->nodes);
  return TVK_OK;
}

tvk_Result tvk_Panorama4WarpMesh_set(tvk_Panorama4WarpMesh* mesh, void* context,
                                     tvk_Panorama4WarpMeshNodeFunc mapNode) {
  tvk_Result result = TVK_OK;
  for (int32_t row = 0; row < mesh->rows; ++row) {
    for (int32_t column = 0; column < mesh->cols; ++column) {
      const tvk_Point grid = gridPoint(*mesh, column, row);
      int32_t valid = 0, x = 0, y = 0;
      result |= mapNode(context, &valid, &x, &y, grid.x, grid.y);
      meshNode(*mesh, column, row) = valid ? tvk_PointReal{double(x), double(y)} : kUnmappedNode;
    }
  }
  return result;
}

tvk_Result tvk_Panorama4WarpMesh_setMvec(tvk_Panorama4WarpMesh* mesh, const tvk_Mvec8Real* motion, int32_t shift) {
  const double* m = motion->m;
  const double unitsPerPixel = tvk_RawDouble_exp2(std::max(shift, 0));
  for (int32_t row = 0; row < mesh->rows; ++row) {
    const tvk_Point first = gridPoint(*mesh, 0, row);
    double x, y, depth;
    // Each row starts afresh from the matrix, so the rounding of the additions below builds up
    // along one row only.
    tvk_Mvec8Real_trans3DReal(motion, &x, &y, &depth, first.x, first.y, 1.0);
    for (int32_t column = 0; column < mesh->cols; ++column) {
      // At a depth of 0 or less the right side is not positive and no absolute value is below it,
      // which also keeps 0 out of the division. With depth 0.5, x = 100 passes, as 100 < 16384,
      // and lands at pixel 200.
      const bool hasImage = absolute(x) < kFarthestImage * depth && absolute(y) < kFarthestImage * depth;
      meshNode(*mesh, column, row) =
          hasImage ? tvk_PointReal{unitsPerPixel * x / depth, unitsPerPixel * y / depth} : kUnmappedNode;
      x += m[0] * mesh->step;
      y += m[3] * mesh->step;
      depth += m[6] * mesh->step;
    }
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4WarpMesh_trans(const tvk_Panorama4WarpMesh* mesh, int32_t* valid, int32_t* outX, int32_t* outY,
                                       int32_t x, int32_t y) {
  const std::optional<tvk_Point> mapped = lookUp(*mesh, x, y);
  *valid = mapped.has_value();
  if (mapped) {
    *outX = mapped->x;
    *outY = mapped->y;
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4WarpMesh_getDstBoundingRect(const tvk_Panorama4WarpMesh* mesh, tvk_Rect* bounds) {
  tvk_PointReal low = {kEmptyBound, kEmptyBound}, high = {-kEmptyBound, -kEmptyBound};
  for (const tvk_PointReal& node : nodesOf(*mesh)) {
    if (isNaN(node.x) || isNaN(node.y)) continue;
    low = {std::min(low.x, node.x), std::min(low.y, node.y)};
    high = {std::max(high.x, node.x), std::max(high.y, node.y)};
  }
  *bounds = {truncateToInt32(low.x), truncateToInt32(low.y), truncateToInt32(high.x), truncateToInt32(high.y)};
  return TVK_OK;
}
