// Inverts a warp mesh cell by cell: each cell of the source finds out where in it the nearby nodes of the result lie.
#include <algorithm>
#include <optional>

#include "panorama/projection/warp_mesh.h"

using namespace tvk;

namespace {

// A place in a cell: (0, 0) is its top left corner and (1, 1) its bottom right one.
struct Place {
  double across, down;

  bool isWithin(double margin) const {
    return across >= -margin && across <= 1 + margin && down >= -margin && down <= 1 + margin;
  }
};

struct Reach {
  tvk_PointReal least, most;
};

// The image of one cell of the source mesh.
class Cell {
 public:
  Cell(const tvk_PointReal* above, const tvk_PointReal* below)
      : corner_(above[0]),
        across_{above[1].x - above[0].x, above[1].y - above[0].y},
        down_{below[0].x - above[0].x, below[0].y - above[0].y},
        twist_{above[0].x + below[1].x - above[1].x - below[0].x, above[0].y + below[1].y - above[1].y - below[0].y} {}

  // Offsets from the corner beyond which no place within `margin` of the cell maps, not even to within kLargestMiss.
  // Where a point lies beyond them, `locate` finds no such place, as every place that it finds maps that close.
  Reach reachOf(double margin) const {
    // The image of the square is a blend of those of its corners, and so lies within their bounds.
    const double low = -margin, high = 1 + margin;
    const tvk_PointReal corners[] = {mapOf({low, low}), mapOf({high, low}), mapOf({low, high}), mapOf({high, high})};
    Reach reach;
    for (const auto axis : {&tvk_PointReal::x, &tvk_PointReal::y}) {
      const auto [least, most] = std::minmax({corners[0].*axis, corners[1].*axis, corners[2].*axis, corners[3].*axis});
      const double terms = high * high * (absolute(across_.*axis) + absolute(down_.*axis) + absolute(twist_.*axis));
      const double slack = 2 * kLargestMiss + kRoundingSlack * terms;
      reach.least.*axis = least - slack;
      reach.most.*axis = most + slack;
    }
    return reach;
  }

  bool mayReach(const Reach& reach, const tvk_Point& point) const {
    const tvk_PointReal offset = {point.x - corner_.x, point.y - corner_.y};
    return offset.x >= reach.least.x && offset.x <= reach.most.x && offset.y >= reach.least.y &&
           offset.y <= reach.most.y;
  }

  // The place that maps to the point, if there is one in or near the cell.
  std::optional<Place> locate(const tvk_Point& point) const {
    const tvk_PointReal offset = {point.x - corner_.x, point.y - corner_.y};
    const std::optional<Place> place = alternate(offset);
    return place && reaches(*place, offset) ? place : newton(offset);
  }

 private:
  static constexpr Place kMiddle = {0.5, 0.5};
  static constexpr int32_t kMostAlternations = 100;
  static constexpr int32_t kMostNewtonSteps = 10;
  static constexpr double kDiverged = 3.0;
  static constexpr double kSettled = 1e-5;
  static constexpr double kSmallestDivisor = 1e-8;
  static constexpr double kLargestMiss = 1e-3;    // in the units of the nodes
  static constexpr double kRoundingSlack = 1e-9;  // of the terms of a place's image: far more than their rounding

  // The offset from the corner that a place maps to.
  tvk_PointReal mapOf(const Place& place) const {
    const auto [a, b] = place;
    return {a * across_.x + b * down_.x + a * b * twist_.x, a * across_.y + b * down_.y + a * b * twist_.y};
  }

  tvk_PointReal missOf(const Place& place, const tvk_PointReal& offset) const {
    const auto [a, b] = place;
    return {a * across_.x + b * down_.x + a * b * twist_.x - offset.x,
            a * across_.y + b * down_.y + a * b * twist_.y - offset.y};
  }

  bool reaches(const Place& place, const tvk_PointReal& offset) const {
    const tvk_PointReal miss = missOf(place, offset);
    return absolute(miss.x) <= kLargestMiss && absolute(miss.y) <= kLargestMiss;
  }

  // Solves the x equation for `across` and the y equation for `down` in turn. That settles at once for a cell that is
  // nearly upright, and not at all for one turned by 45 degrees.
  std::optional<Place> alternate(const tvk_PointReal& offset) const {
    Place place = kMiddle;
    for (int32_t step = 0; step < kMostAlternations; ++step) {
      const Place previous = place;
      const double width = twist_.x * place.down + across_.x;
      const double height = twist_.y * place.across + down_.y;
      if (absolute(width) > kSmallestDivisor) place.across = (offset.x - down_.x * place.down) / width;
      if (absolute(height) > kSmallestDivisor) place.down = (offset.y - across_.y * place.across) / height;

      if (absolute(place.across) > kDiverged || absolute(place.down) > kDiverged) break;
      if (absolute(place.across - previous.across) < kSettled && absolute(place.down - previous.down) < kSettled) {
        return place;
      }
    }
    return std::nullopt;
  }

  std::optional<Place> newton(const tvk_PointReal& offset) const {
    Place place = kMiddle;
    for (int32_t step = 0; step < kMostNewtonSteps; ++step) {
      const tvk_PointReal byAcross = {across_.x + place.down * twist_.x, across_.y + place.down * twist_.y};
      const tvk_PointReal byDown = {down_.x + place.across * twist_.x, down_.y + place.across * twist_.y};
      const double determinant = byAcross.x * byDown.y - byAcross.y * byDown.x;
      if (absolute(determinant) < kSmallestDivisor) break;

      const tvk_PointReal miss = missOf(place, offset);
      place.across -= (miss.x * byDown.y - miss.y * byDown.x) / determinant;
      place.down -= (miss.y * byAcross.x - miss.x * byAcross.y) / determinant;
      if (reaches(place, offset)) return place;
    }
    return std::nullopt;
  }

  // A place (a, b) maps to corner + a across + b down + a b twist.
  tvk_PointReal corner_, across_, down_, twist_;
};

struct NodeRange {
  int32_t begin, end;
};

// Along one axis: the nodes between the extremes of a cell's corners, and one more on each side.
NodeRange nodesAround(std::initializer_list<double> corners, int32_t origin, int32_t log2Step, int32_t count) {
  const auto [low, high] = std::minmax(corners);
  const auto clipped = [count](int64_t node) { return static_cast<int32_t>(std::clamp<int64_t>(node, 0, count)); };
  return {clipped((int64_t{truncateToInt32(low)} - origin - 1) >> log2Step),
          clipped(((int64_t{truncateToInt32(high)} - origin) >> log2Step) + 2)};
}

void invertCell(const tvk_Panorama4WarpMesh& dst, const tvk_Panorama4WarpMesh& src, int32_t column, int32_t row) {
  const tvk_PointReal* above = &meshNode(src, column, row);
  const tvk_PointReal* below = above + src.cols;
  if (isNaN(above[0].x + above[1].x + below[0].x + below[1].x)) return;

  const Cell cell(above, below);
  const Reach claimed = cell.reachOf(0.0), unclaimed = cell.reachOf(1.0);
  const tvk_Point corner = gridPoint(src, column, row);
  const NodeRange columns =
      nodesAround({above[0].x, above[1].x, below[0].x, below[1].x}, dst.originX, dst.log2Step, dst.cols);
  const NodeRange rows =
      nodesAround({above[0].y, above[1].y, below[0].y, below[1].y}, dst.originY, dst.log2Step, dst.rows);
  for (int32_t dstRow = rows.begin; dstRow < rows.end; ++dstRow) {
    for (int32_t dstColumn = columns.begin; dstColumn < columns.end; ++dstColumn) {
      const tvk_Point point = gridPoint(dst, dstColumn, dstRow);
      tvk_PointReal& node = meshNode(dst, dstColumn, dstRow);
      // A node that no cell has claimed yet is extrapolated, by up to one cell, until one does.
      const bool isClaimed = !isNaN(node.x);
      if (!cell.mayReach(isClaimed ? claimed : unclaimed, point)) continue;
      const std::optional<Place> place = cell.locate(point);
      if (place && place->isWithin(isClaimed ? 0.0 : 1.0)) {
        node = {corner.x + place->across * src.step, corner.y + place->down * src.step};
      }
    }
  }
}

}  // namespace

tvk_Result tvk_Panorama4WarpMesh_inv(tvk_Panorama4WarpMesh* dst, const tvk_Panorama4WarpMesh* src) {
  if (dst == src) return TVK_BAD_ARGUMENT;
  std::fill_n(dst->nodes, dst->cols * dst->rows, kUnmappedNode);
  for (int32_t row = 0; row + 1 < src->rows; ++row) {
    for (int32_t column = 0; column + 1 < src->cols; ++column) invertCell(*dst, *src, column, row);
  }
  return TVK_OK;
}
