#include "panorama/projection/warp_mesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <tuple>
#include <vector>

#include "support/random.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

struct Mesh : tvk_Panorama4WarpMesh {
  explicit Mesh(tvk_Environment* environment) { tvk_construct_Panorama4WarpMesh(this, environment); }
  ~Mesh() { tvk_destruct_Panorama4WarpMesh(this); }

  tvk_Result init(const tvk_Rect& area, int32_t spacing) { return tvk_Panorama4WarpMesh_init(this, &area, spacing); }
  tvk_Rect bounds() const {
    tvk_Rect result;
    tvk_Panorama4WarpMesh_getDstBoundingRect(this, &result);
    return result;
  }
  std::optional<tvk_Point> trans(int32_t x, int32_t y) const {
    int32_t valid;
    tvk_Point mapped;
    tvk_Panorama4WarpMesh_trans(this, &valid, &mapped.x, &mapped.y, x, y);
    return valid ? std::optional(mapped) : std::nullopt;
  }
};

// Everything that a mesh holds, its nodes by their bits, so that NaN nodes compare too.
auto contentsOf(const tvk_Panorama4WarpMesh& mesh) {
  std::vector<std::pair<uint64_t, uint64_t>> nodes;
  for (int32_t index = 0; index < mesh.cols * mesh.rows; ++index) {
    nodes.emplace_back(std::bit_cast<uint64_t>(mesh.nodes[index].x), std::bit_cast<uint64_t>(mesh.nodes[index].y));
  }
  const tvk_Rect& rect = mesh.rect;
  return std::tuple(rect.left, rect.top, rect.right, rect.bottom, mesh.step, mesh.log2Step, mesh.stepMask, mesh.originX,
                    mesh.originY, mesh.cols, mesh.rows, nodes);
}

class WarpMesh : public testing::Test {
 protected:
  TestHeap heap{1 << 20};
  Mesh mesh{heap}, other{heap};
};

TEST_F(WarpMesh, CoversItsRectangleAndEndsAtItsLastNodes) {
  ASSERT_EQ(mesh.init({-20, 7, 96, 50}, 16), TVK_OK);
  tvk_Panorama4WarpMesh_setMvec(&mesh, &kIdentityMotion, 6);
  const tvk_Rect grid = {-32, 0, 112, 64};
  EXPECT_EQ(mesh.bounds(), (tvk_Rect{-32 * 64, 0, 112 * 64, 64 * 64}));
  for (int32_t y = -2; y < 70; ++y) {
    for (int32_t x = -40; x < 120; ++x) {
      ASSERT_EQ(mesh.trans(x, y), contains(grid, x, y) ? std::optional(tvk_Point{64 * x, 64 * y}) : std::nullopt);
    }
  }
  for (const int32_t far : {INT32_MIN, INT32_MAX}) EXPECT_FALSE(mesh.trans(far, 10) || mesh.trans(10, far));
}

TEST_F(WarpMesh, InterpolatesBilinearlyAwayFromHoles) {
  ASSERT_EQ(mesh.init({0, 0, 31, 31}, 8), TVK_OK);
  const auto mapNode = [](void*, int32_t* valid, int32_t* x, int32_t* y, int32_t gridX, int32_t gridY) {
    *valid = gridX != 16 || gridY != 24;
    *x = gridX * gridY / 8;
    *y = -gridX / 8;
    return *valid ? TVK_OK : TVK_FAILURE;
  };
  EXPECT_EQ(tvk_Panorama4WarpMesh_set(&mesh, nullptr, mapNode), TVK_FAILURE);
  ASSERT_EQ(tvk_Panorama4WarpMesh_copy(&mesh, &mesh), TVK_OK);
  ASSERT_EQ(tvk_Panorama4WarpMesh_copy(&other, &mesh), TVK_OK);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const tvk_Point expected = {int32_t(std::lround(x * y / 8.0)), int32_t(std::lround(-x / 8.0))};
      ASSERT_EQ(other.trans(x, y), contains({8, 16, 24, 32}, x, y) ? std::nullopt : std::optional(expected));
    }
  }
}

// A mesh copied onto itself stays as it was and needs no memory, whether the heap would hand back the block of its
// nodes or another one: a block of the same size that lies free in front of them is the first to be handed out. One
// inverted onto itself is refused, since the inverse cannot be built where it is read from.
TEST_F(WarpMesh, CopiedOrInvertedOntoItselfStaysAsItWas) {
  const auto mapNode = [](void*, int32_t* valid, int32_t* x, int32_t* y, int32_t gridX, int32_t gridY) {
    *valid = gridX != 16 || gridY != 32;
    *x = 3 * gridX - gridY + 7;
    *y = gridX * gridY - 5;
    return TVK_OK;
  };
  for (const bool freeBlockInFront : {false, true}) {
    for (const int64_t failing : {int64_t{INT32_MAX}, int64_t{1}}) {
      SCOPED_TRACE(testing::Message() << (freeBlockInFront ? "a free block in front" : "nothing free in front")
                                      << (failing == 1 ? ", the next allocation fails" : ""));
      const tvk_Rect area = {-20, 7, 96, 50};
      if (freeBlockInFront) {
        ASSERT_EQ(other.init(area, 16), TVK_OK);
      }
      ASSERT_EQ(mesh.init(area, 16), TVK_OK);
      tvk_Panorama4WarpMesh_memClear(&other);
      tvk_Panorama4WarpMesh_set(&mesh, nullptr, mapNode);
      const auto before = contentsOf(mesh);

      const FailingAllocation failure(failing);
      EXPECT_EQ(tvk_Panorama4WarpMesh_copy(&mesh, &mesh), TVK_OK);
      EXPECT_EQ(contentsOf(mesh), before);
      EXPECT_EQ(tvk_Panorama4WarpMesh_inv(&mesh, &mesh), TVK_BAD_ARGUMENT);
      EXPECT_EQ(contentsOf(mesh), before);
      EXPECT_EQ(mesh.trans(50, 20), std::optional(tvk_Point{3 * 50 - 20 + 7, 50 * 20 - 5}));
    }
  }
}

TEST_F(WarpMesh, HasNoImageBeyondTheHorizonOrFarAway) {
  ASSERT_EQ(mesh.init({0, 0, 48, 0}, 16), TVK_OK);
  // The depth falls to 0 at x = 48, and x = 32 lands on 32768.
  const tvk_Mvec8Real motion = {{1024, 0, 0, 0, 1, 0, -1.0 / 16, 0, 3}, {}};
  tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, 0);
  for (int32_t column = 0; column < mesh.cols; ++column) EXPECT_EQ(isNaN(meshNode(mesh, column, 0).x), column >= 2);
}

// The bounds are those of the nodes that have both coordinates, each truncated toward zero, not rounded or floored.
TEST_F(WarpMesh, BoundsTheNodesWithBothCoordinatesAndTruncatesThem) {
  const struct {
    tvk_PointReal nodes[4];
    tvk_Rect bounds;
  } cases[] = {{{{-2.7, 3.9}, {5.5, -0.5}, {kNaN, -100}, {100, kNaN}}, {-2, 0, 5, 3}},
               {{{0.5, -7.5}, {-0.9, 2.5}, {-8.2, kNaN}, {kNaN, 9.99}}, {0, -7, 0, 2}},
               {{{kNaN, 1}, {2, kNaN}, {40.5, -40.5}, {kNaN, kNaN}}, {40, -40, 40, -40}}};
  ASSERT_EQ(mesh.init({0, 0, 0, 0}, 16), TVK_OK);
  ASSERT_EQ(mesh.cols * mesh.rows, 4);
  for (const auto& [nodes, bounds] : cases) {
    std::copy_n(nodes, 4, mesh.nodes);
    EXPECT_EQ(mesh.bounds(), bounds);
  }
}

TEST_F(WarpMesh, AMeshWithoutImagesInvertsToOneThatMapsNothing) {
  ASSERT_EQ(mesh.init({0, 0, 64, 64}, 32), TVK_OK);
  const tvk_Mvec8Real zero = {};
  tvk_Panorama4WarpMesh_setMvec(&mesh, &zero, 0);
  EXPECT_EQ(mesh.bounds(), (tvk_Rect{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)}));
  ASSERT_EQ(other.init(mesh.bounds(), 32), TVK_OK);
  EXPECT_EQ(tvk_Panorama4WarpMesh_inv(&other, &mesh), TVK_OK);
  EXPECT_EQ(other.cols * other.rows, 1);
  EXPECT_FALSE(other.trans(0, 0) || other.trans(1 << 30, 1 << 30));
}

TEST_F(WarpMesh, IsEmptyAfterAFailedInit) {
  const struct {
    tvk_Rect rect;
    int32_t step;
    tvk_Result result;
  } cases[] = {{{0, 0, 9, 9}, 24, TVK_BAD_ARGUMENT},
               {{0, 0, 9, 9}, 0, TVK_BAD_ARGUMENT},
               {{0, 0, 9, 9}, INT32_MIN, TVK_BAD_ARGUMENT},
               {{0, 0, 999, 999}, 1, TVK_OUT_OF_MEMORY},
               {{0, 0, 16382, 16382}, 1, TVK_OUT_OF_MEMORY},  // 2^32 bytes
               {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1, TVK_OUT_OF_MEMORY}};
  for (const auto& [rect, step, result] : cases) {
    ASSERT_EQ(mesh.init({0, 0, 9, 9}, 4), TVK_OK);
    EXPECT_EQ(mesh.init(rect, step), result);
    EXPECT_EQ(heap.bytesInUse(), 0u);
    EXPECT_EQ(tvk_Panorama4WarpMesh_setMvec(&mesh, &kIdentityMotion, 0), TVK_OK);
    EXPECT_FALSE(mesh.trans(1, 1));
    EXPECT_EQ(tvk_Panorama4WarpMesh_copy(&other, &mesh), TVK_BAD_ARGUMENT);
  }
}

TEST_F(WarpMesh, InvertsAtEveryRoll) {
  const tvk_Rect image = {0, 0, 640, 480};
  for (const double degrees : {0, 10, 44, 45, 60, 90, 135, 180, -90}) {
    SCOPED_TRACE(degrees);
    tvk_Mvec8Real motion = {};
    tvk_Mvec8Real_setRotationAngle(&motion, 0.05, -0.03, toRadians(degrees), 640, 480, 70.0, false);
    ASSERT_EQ(mesh.init(image, 32), TVK_OK);
    tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, 0);
    ASSERT_EQ(other.init(mesh.bounds(), 32), TVK_OK);
    ASSERT_EQ(tvk_Panorama4WarpMesh_inv(&other, &mesh), TVK_OK);

    double worst = 0;
    for (int32_t index = 0; index < other.cols * other.rows; ++index) {
      const tvk_Point point = gridPoint(other, index % other.cols, index / other.cols);
      const tvk_PointReal node = other.nodes[index], expected = mapPoint(inverse(motion), point.x, point.y);
      const auto isInside = [&](const tvk_Rect& area) {
        return contains(area, std::floor(expected.x), std::floor(expected.y));
      };
      const double error = std::hypot(node.x - expected.x, node.y - expected.y);
      if (isInside(image)) {
        ASSERT_FALSE(isNaN(error));
        worst = std::max(worst, error);
      } else if (isInside({-33, -33, 705, 545})) {
        ASSERT_FALSE(error > 0.5);
      } else {
        ASSERT_TRUE(isNaN(error));
      }
    }
    EXPECT_LT(worst, 0.05);
  }
}

// A mesh of x' = sx x + tx, y' = sy y + ty is exact between its nodes, so its inverse is the closed form wherever a
// cell reaches: over the grid, and one cell beyond it on every side, where the border cells extrapolate, up to and with
// the points that lie exactly one cell out. A hole in the mesh is filled from the cells next to it. With scales of at
// most 1 and equal steps, every point one cell out lies within one node of the image of a border cell.
TEST_F(WarpMesh, InvertsAnAxisAlignedMotionExactlyUpToOneCellBeyondTheGrid) {
  const struct {
    double scaleX, scaleY, shiftX, shiftY;
    bool hasHole;
  } cases[] = {{1, 1, 0, 0, false}, {1, 1, 32, -16, false},     {1, 1, 10.5, -7.25, false},
               {1, 1, 0, 0, true},  {0.75, 0.5, 3, -40, false}, {0.5, 1, -16, 0, true}};
  constexpr int32_t kStep = 16;
  for (const auto& [scaleX, scaleY, shiftX, shiftY, hasHole] : cases) {
    SCOPED_TRACE(testing::Message() << scaleX << " x + " << shiftX << ", " << scaleY << " y + " << shiftY
                                    << (hasHole ? ", a hole" : ""));
    ASSERT_EQ(mesh.init({-20, 7, 100, 60}, kStep), TVK_OK);
    const tvk_Mvec8Real motion = {{scaleX, 0, shiftX, 0, scaleY, shiftY, 0, 0, 1}, {}};
    tvk_Panorama4WarpMesh_setMvec(&mesh, &motion, 0);
    if (hasHole) meshNode(mesh, 3, 2) = kUnmappedNode;
    // The grid, from its first node to its last, grown by one cell.
    const tvk_Rect reach = {mesh.originX - kStep, mesh.originY - kStep, mesh.originX + mesh.cols * kStep,
                            mesh.originY + mesh.rows * kStep};
    const tvk_Rect bounds = mesh.bounds();
    ASSERT_EQ(other.init({bounds.left - 40, bounds.top - 40, bounds.right + 40, bounds.bottom + 40}, kStep), TVK_OK);
    ASSERT_EQ(tvk_Panorama4WarpMesh_inv(&other, &mesh), TVK_OK);

    for (int32_t row = 0; row < other.rows; ++row) {
      for (int32_t column = 0; column < other.cols; ++column) {
        const tvk_Point point = gridPoint(other, column, row);
        const tvk_PointReal expected = {(point.x - shiftX) / scaleX, (point.y - shiftY) / scaleY};
        const tvk_PointReal node = meshNode(other, column, row);
        if (expected.x >= reach.left && expected.x <= reach.right && expected.y >= reach.top &&
            expected.y <= reach.bottom) {
          ASSERT_NEAR(node.x, expected.x, 1e-6) << point.x << ", " << point.y;
          ASSERT_NEAR(node.y, expected.y, 1e-6) << point.x << ", " << point.y;
        } else {
          ASSERT_TRUE(isNaN(node.x) && isNaN(node.y)) << point.x << ", " << point.y;
        }
      }
    }
  }
}

TEST_F(WarpMesh, InvertsTwistedAndDegenerateCellsSafely) {
  ASSERT_EQ(mesh.init({0, 0, 100, 100}, 16), TVK_OK);
  ASSERT_EQ(other.init({-50, -50, 50, 50}, 16), TVK_OK);
  Random random;
  const double values[] = {0, 0, 1, 30, -40, INT32_MIN, INT32_MAX, kNaN};
  for (int32_t index = 0; index < mesh.cols * mesh.rows; ++index) {
    mesh.nodes[index] = {values[random.integer(0, 7)], values[random.integer(0, 6)]};
  }
  ASSERT_EQ(tvk_Panorama4WarpMesh_inv(&other, &mesh), TVK_OK);
  EXPECT_TRUE(contains({-16, -16, 128, 128}, other.bounds()));
}

}  // namespace
}  // namespace tvk::test
