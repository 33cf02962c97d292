// The bounding and clipping rectangles of a canvas, held to a search of every rectangle of its cells.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures.h"

namespace tvk::test {
namespace {

constexpr int32_t kCellSizes[] = {8, 16, 32, 64};

// One character for each cell: '#' fully covered, '+' partly covered, 'o' made with nothing drawn on it, '.' never
// made. A row "-" has a row record without cells; rows may be shorter than others, the rest of them being '.'.
struct Coverage {
  const char* name;
  tvk_Point first;  // the cell of the first character of the first row
  std::vector<std::string> rows;

  char at(int32_t x, int32_t y) const {
    const std::string& row = rows[y];
    return size_t(x) < row.size() && row[x] != '-' ? row[x] : '.';
  }
  int32_t width() const {
    size_t longest = 0;
    for (const std::string& row : rows) longest = std::max(longest, row.size());
    return int32_t(longest);
  }
  int32_t height() const { return int32_t(rows.size()); }
};

using Sides = std::array<int32_t, 4>;  // left, top, right, bottom, so that a failure prints them

Sides sidesOf(const tvk_Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

struct Expected {
  Sides bounding;
  Sides clipping;
  Sides emptyClipping;  // what the clipping rectangle is when no rectangle can be had
};

// Cells of the pattern to pixels of the canvas.
Sides inPixels(const Coverage& coverage, int32_t cellSize, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {(coverage.first.x + left) * cellSize, (coverage.first.y + top) * cellSize,
          (coverage.first.x + right) * cellSize, (coverage.first.y + bottom) * cellSize};
}

// The bounding rectangle surrounds the cells with something drawn, and is all zero without them. The clipping
// rectangle is the largest of fully covered cells; of equal areas the first wins, taking them by top row, then left
// end, then right end. With no fully covered cell it is empty, at the top left corner of the cells that exist.
Expected expectedRectangles(const Coverage& coverage, int32_t cellSize) {
  const int32_t width = coverage.width(), height = coverage.height();
  const auto isFull = [&](int32_t x, int32_t y) { return coverage.at(x, y) == '#'; };
  const auto isDrawn = [&](int32_t x, int32_t y) { return isFull(x, y) || coverage.at(x, y) == '+'; };
  const auto isMade = [&](int32_t x, int32_t y) { return isDrawn(x, y) || coverage.at(x, y) == 'o'; };
  const auto around = [&](auto counts) {
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (!counts(x, y)) continue;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
    return std::array{left, top, right, bottom};
  };

  Expected expected{};
  if (const auto [left, top, right, bottom] = around(isDrawn); right > 0) {
    expected.bounding = inPixels(coverage, cellSize, left, top, right, bottom);
  }
  if (const auto [left, top, right, bottom] = around(isMade); right > 0) {
    expected.emptyClipping = inPixels(coverage, cellSize, left, top, left, top);
  }
  expected.clipping = expected.emptyClipping;

  const auto allFull = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) {
        if (!isFull(x, y)) return false;
      }
    }
    return true;
  };
  int32_t largest = 0;
  for (int32_t top = 0; top < height; ++top) {
    for (int32_t left = 0; left < width; ++left) {
      for (int32_t right = left + 1; right <= width; ++right) {
        for (int32_t bottom = top + 1; bottom <= height; ++bottom) {
          const int32_t area = (right - left) * (bottom - top);
          if (area <= largest || !allFull(left, top, right, bottom)) continue;
          largest = area;
          expected.clipping = inPixels(coverage, cellSize, left, top, right, bottom);
        }
      }
    }
  }
  return expected;
}

// Makes the cells in a random order, in output-image mode so that they need no pixels. A partly covered cell has one
// pixel drawn, all but one, or any number between.
void makeCells(Canvas& canvas, const Coverage& coverage, Random& random) {
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int32_t y = 0; y < coverage.height(); ++y) {
    if (coverage.rows[y] == "-") {
      const LockedRow row(canvas, coverage.first.x, coverage.first.y + y, true);
      ASSERT_TRUE(row) << "row " << coverage.first.y + y;
    }
    for (int32_t x = 0; x < coverage.width(); ++x) {
      if (coverage.at(x, y) != '.') cells.emplace_back(x, y);
    }
  }
  for (size_t i = cells.size(); i > 1; --i) std::swap(cells[i - 1], cells[random.integer(0, int32_t(i) - 1)]);
  for (const auto& [x, y] : cells) {
    Cell* cell = canvas.cellAt(coverage.first.x + x, coverage.first.y + y);
    ASSERT_NE(cell, nullptr) << "cell " << coverage.first.x + x << " " << coverage.first.y + y;
    const int32_t partly =
        std::array{1, canvas.cellArea - 1, random.integer(2, canvas.cellArea - 2)}[random.integer(0, 2)];
    cell->coveredCount = std::array{canvas.cellArea, partly, 0}[std::string_view("#+o").find(coverage.at(x, y))];
  }
  ASSERT_EQ(canvas.result, TVK_OK);
}

void expectRectangles(Canvas& canvas, const Coverage& coverage) {
  const Expected expected = expectedRectangles(coverage, canvas.cellSize);
  tvk_Rect rect;
  ASSERT_EQ(tvk_Panorama4Image_getBoundingRect(&canvas, &rect), TVK_OK);
  EXPECT_EQ(sidesOf(rect), expected.bounding) << "bounding";
  ASSERT_EQ(tvk_Panorama4Image_getClippingRect(&canvas, &rect), TVK_OK);
  EXPECT_EQ(sidesOf(rect), expected.clipping) << "clipping";
}

const Coverage kHandMade[] = {
    {"no cell", {0, 0}, {}},
    {"nothing drawn, the corner of two cells", {-3, 4}, {"..o", "o.."}},
    {"partly covered only", {2, -5}, {"o+", "+o", "-", ".+"}},
    {"one cell", {0, 0}, {"#"}},
    {"one full cell among others, far up and left", {-40, -9}, {"o+o", "+#.", "..+"}},
    {"a full canvas", {-1, 1}, {"####", "####", "####"}},
    {"an L: the column wins over the row", {3, -2}, {"###", "#..", "#.."}},
    {"a cross: the column wins over the row", {0, -1}, {".#.", "###", ".#."}},
    {"equal squares: the upper wins over the one further left", {-2, -2}, {"..##", "..##", "##..", "##.."}},
    {"equal squares side by side: the left wins", {5, 0}, {"##.##", "##.##"}},
    {"equal areas from one corner: the narrowest wins", {-4, 7}, {"####", "##..", "#...", "#..."}},
    {"a staircase: of the two largest the upper wins", {1, -3}, {"#...", "##..", "###.", "####"}},
    {"a hole: the left part wins", {0, 0}, {"#####", "##.##", "#####"}},
    {"a partly covered cell is a hole", {-6, 0}, {"###", "#+#", "###", "###"}},
    {"a cell with nothing drawn is a hole", {2, 2}, {"###", "#o#", "###", "###"}},
    {"an empty row splits the columns", {0, -6}, {"###", "...", "###", "###"}},
    {"a row record without cells splits them too", {-3, -6}, {"##", "-", "##", "##"}},
    {"an empty column", {-8, 3}, {"#.###", "#.###", "#.#"}},
    {"a wider rectangle lower down is larger", {0, 0}, {"##...", "##...", "#####", "#####", "o#o"}},
    {"runs of a column that part and meet again", {-1, -1}, {"#.#", "###", "#.#", "###", "##."}},
    {"full cells inside a frame of empty ones", {-5, -5}, {"oooooo", "o####o", "o####o", "oooooo"}},
};

TEST(CanvasExtents, HandMadeCoveragesGiveTheirRectangles) {
  for (const int32_t cellSize : kCellSizes) {
    Random random{uint64_t(cellSize)};
    for (const Coverage& coverage : kHandMade) {
      SCOPED_TRACE(testing::Message() << coverage.name << ", cells of " << cellSize);
      TestHeap heap(1 << 20);
      Canvas canvas(heap, cellSize, kRgb888, true);
      ASSERT_EQ(canvas.result, TVK_OK);
      makeCells(canvas, coverage, random);
      expectRectangles(canvas, coverage);
    }
  }
}

// Dense patterns tie often among the largest; sparse ones have few full cells or none.
TEST(CanvasExtents, RandomCoveragesGiveTheirRectangles) {
  Random random(20);
  for (int32_t trial = 0; trial < 600; ++trial) {
    Coverage coverage{"random", {random.integer(-12, 12), random.integer(-12, 12)}, {}};
    const int32_t width = random.integer(1, 9), height = random.integer(1, 9);
    const int32_t fullPercent = std::array{30, 60, 80, 95}[random.integer(0, 3)];
    for (int32_t y = 0; y < height; ++y) {
      std::string row;
      for (int32_t x = 0; x < width; ++x) {
        row += random.integer(0, 99) < fullPercent ? '#' : "+o."[random.integer(0, 2)];
      }
      if (row.find_first_not_of('.') == std::string::npos && random.integer(0, 1)) row = "-";
      coverage.rows.push_back(row);
    }
    const int32_t cellSize = kCellSizes[trial % 4];
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", cells of " << cellSize);
    TestHeap heap(1 << 20);
    Canvas canvas(heap, cellSize, kRgb888, true);
    ASSERT_EQ(canvas.result, TVK_OK);
    makeCells(canvas, coverage, random);
    expectRectangles(canvas, coverage);
    if (HasFailure()) return;
  }
}

// Pictures drawn at known places, each into every cell it reaches. The renderer leaves out a picture's last column
// and row, which it has no neighbour to interpolate to, so a cell may be reached and yet have nothing drawn in it.
TEST(CanvasExtents, DrawnPicturesGiveTheRectanglesOfTheirPixels) {
  struct Picture {
    int32_t x, y, width, height;
  };
  struct Case {
    int32_t cellSize;
    std::vector<Picture> pictures;
  };
  const Case cases[] = {
      {8, {{-13, 5, 40, 30}}},
      {8, {{0, 0, 17, 9}}},
      {16, {{3, -21, 14, 40}}},
      {16, {{-40, -8, 41, 25}}},
      {8, {{-8, -8, 33, 9}, {-8, -8, 9, 33}}},
      {8, {{0, 0, 25, 17}, {9, 7, 25, 26}}},
      {16, {{-30, 2, 47, 20}, {20, -30, 30, 90}}},
  };
  const auto floorDiv = [](int32_t value, int32_t divisor) {
    return value >= 0 ? value / divisor : -((divisor - 1 - value) / divisor);
  };
  for (const Case& placement : cases) {
    const int32_t n = placement.cellSize;
    SCOPED_TRACE(testing::Message() << "cells of " << n << ", first picture at " << placement.pictures[0].x << " "
                                    << placement.pictures[0].y);
    const auto drawnAt = [&](int32_t x, int32_t y) {
      return std::any_of(placement.pictures.begin(), placement.pictures.end(), [&](const Picture& picture) {
        return x >= picture.x && x < picture.x + picture.width - 1 && y >= picture.y &&
               y < picture.y + picture.height - 1;
      });
    };
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const Picture& picture : placement.pictures) {
      left = std::min(left, floorDiv(picture.x, n)), top = std::min(top, floorDiv(picture.y, n));
      right = std::max(right, floorDiv(picture.x + picture.width - 1, n) + 1);
      bottom = std::max(bottom, floorDiv(picture.y + picture.height - 1, n) + 1);
    }
    Coverage coverage{"drawn", {left, top}, {}};
    for (int32_t column = left; column < right; ++column) {
      for (int32_t cellRow = top; cellRow < bottom; ++cellRow) {
        if (coverage.rows.size() <= size_t(cellRow - top)) coverage.rows.resize(size_t(cellRow - top) + 1);
        int32_t drawn = 0;
        for (int32_t i = 0; i < n * n; ++i) drawn += drawnAt(column * n + i % n, cellRow * n + i / n);
        const bool reached =
            std::any_of(placement.pictures.begin(), placement.pictures.end(), [&](const Picture& picture) {
              return column * n < picture.x + picture.width && (column + 1) * n > picture.x &&
                     cellRow * n < picture.y + picture.height && (cellRow + 1) * n > picture.y;
            });
        coverage.rows[size_t(cellRow - top)] += !reached ? '.' : drawn == n * n ? '#' : drawn ? '+' : 'o';
      }
    }

    TestHeap heap(4 << 20);
    Canvas canvas(heap, n, kRgb888);
    for (const Picture& picture : placement.pictures) {
      const GuardedImage source = noise(picture.width, picture.height, kRgb888);
      for (int32_t column = floorDiv(picture.x, n); column * n < picture.x + picture.width; ++column) {
        for (int32_t cellRow = floorDiv(picture.y, n); cellRow * n < picture.y + picture.height; ++cellRow) {
          canvas.draw(column, cellRow, shiftedRequest(source, n, column * n - picture.x, cellRow * n - picture.y));
        }
      }
    }
    ASSERT_EQ(canvas.result, TVK_OK);
    expectRectangles(canvas, coverage);
  }
}

// Without room for its work the clipping rectangle says so, and is the empty one at the corner.
TEST(CanvasExtents, ClippingWithoutMemoryIsTheEmptyCorner) {
  for (const Coverage& coverage : kHandMade) {
    SCOPED_TRACE(coverage.name);
    TestHeap heap(1 << 20);
    Canvas canvas(heap, 16, kRgb888, true);
    ASSERT_EQ(canvas.result, TVK_OK);
    Random random;
    makeCells(canvas, coverage, random);
    const Expected expected = expectedRectangles(coverage, canvas.cellSize);
    tvk_Rect rect;
    const FailingAllocation failing(1);
    const tvk_Result result = tvk_Panorama4Image_getClippingRect(&canvas, &rect);
    EXPECT_EQ(result, allocationFailed() ? TVK_OUT_OF_MEMORY : TVK_OK);
    EXPECT_EQ(sidesOf(rect), allocationFailed() ? expected.emptyClipping : expected.clipping);
  }
}

}  // namespace
}  // namespace tvk::test
