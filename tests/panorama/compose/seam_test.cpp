/*
 * Tests the seam search on small random cost maps, then the blend masks that follow from it on
 * whole stills. In a cost map zero marks a pixel outside the overlap; findSeamEnds picks the two
 * ends on the map's border, and cutSeam labels the pixels as own side, other side or seam. A slow
 * but simple search serves as reference for the cost. The mask tests build stills whose
 * differences leave one obvious way for the seam.
 */
#include "panorama/compose/seam.h"

#include <map>

#include "panorama/compose/fixtures.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 48, kHeight = 36;

uint8_t& at(const tvk_Image& map, tvk_Point pixel) { return map.planes[0].row(pixel.y)[pixel.x]; }

// Costs start at 1, because a zero inside the overlap would read as outside it.
GuardedImage randomCosts(const std::vector<tvk_Rect>& overlap, Random& random) {
  GuardedImage costs(kWidth, kHeight, kUint8);
  for (const tvk_Rect& rect : overlap) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) at(costs, {x, y}) = random.integer(1, 128);
    }
  }
  return costs;
}

// By relaxing every pixel until nothing changes.
int32_t cheapestPath(const tvk_Image& costs, tvk_Point start, tvk_Point end) {
  constexpr int32_t kUnreached = 1 << 30;
  // A rim of unreached entries surrounds the map, so neighbours can be read without bounds checks;
  // pixel (x, y) is therefore kept at [y + 1][x + 1].
  std::vector best(kHeight + 2, std::vector<int32_t>(kWidth + 2, kUnreached));
  best[start.y + 1][start.x + 1] = at(costs, start);
  // Clears the flag before each pass and stops after a pass that lowered nothing. Costs are
  // positive, so the sums cannot fall for ever.
  for (bool changed = true; std::exchange(changed, false);) {
    for (int32_t y = 1; y <= kHeight; ++y) {
      for (int32_t x = 1; x <= kWidth; ++x) {
        const int32_t cost = at(costs, {x - 1, y - 1});
        const int32_t total = cost + std::min({best[y][x - 1], best[y][x + 1], best[y - 1][x], best[y + 1][x]});
        // Unreached neighbours never win, since kUnreached plus a cost exceeds kUnreached, and
        // that sum still fits 32 bits. The start keeps its own cost, because a way back to it is
        // dearer.
        if (cost == 0 || total >= best[y][x]) continue;
        best[y][x] = total;
        changed = true;
      }
    }
  }
  return best[end.y + 1][end.x + 1];
}

TEST(Seam, IsTheCheapestPathBetweenTheEndsOfTheLongestOverlappedBorder) {
  const struct {
    std::vector<tvk_Rect> overlap;
    tvk_Point start, end;
    // In the fourth case two stretches of the border are overlapped: 5 pixels at the top, and a
    // longer one round the bottom right corner. The ends come from the longer one.
    tvk_Point cutOff;  // on the border between the ends
  } cases[] = {
      {{{0, 0, 20, kHeight}}, {19, 0}, {19, 35}, {0, 18}},
      {{{0, 4, 20, 31}}, {0, 4}, {0, 30}, {0, 18}},
      {{{25, 10, kWidth, kHeight}}, {25, 35}, {47, 10}, {47, 35}},
      {{{3, 0, 8, 4}, {20, 12, kWidth, kHeight}}, {20, 35}, {47, 12}, {47, 35}},
      {{{0, 0, 30, 20}, {40, 30, kWidth, 33}}, {29, 0}, {0, 19}, {0, 0}},
  };
  TestHeap env;
  Random random;
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    GuardedImage costs = randomCosts(row.overlap, random), labels(kWidth, kHeight, kUint8);
    // Nearly twice the dearest random cost of 128, which drives the seam off the border here, so
    // that a pixel is left beyond it to check.
    at(costs, row.cutOff) = 250;
    const auto ends = findSeamEnds(costs);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->start, row.start);
    EXPECT_EQ(ends->end, row.end);
    ASSERT_EQ(cutSeam(labels, costs, *ends, env), TVK_OK);

    int32_t seamCost = 0;
    for (size_t i = 0; i < labels.bytes().size(); ++i) {
      if (labels.bytes()[i] == kOnSeam) seamCost += costs.bytes()[i];
      // Pixels outside the overlap must stay on the own side, whichever way the seam runs.
      ASSERT_TRUE(costs.bytes()[i] != 0 || labels.bytes()[i] == kOwnSide);
    }
    // Compares costs and not routes, as two different paths may be equally cheap. Both sums
    // include the two end pixels.
    EXPECT_EQ(seamCost, cheapestPath(costs, row.start, row.end));
    EXPECT_EQ(at(labels, row.cutOff), kOtherSide);
  }
}

TEST(Seam, HasNoEndsWhereOneStillHoldsTheOther) {
  Random random;
  // Here the overlap takes up the entire border, so it has no place where it begins or ends; in
  // the next case it touches no border at all.
  EXPECT_FALSE(findSeamEnds(randomCosts({{0, 0, kWidth, kHeight}}, random)));
  EXPECT_FALSE(findSeamEnds(randomCosts({{5, 5, 20, 20}}, random)));
}

// Two stills that disagree everywhere but along one line of the later one, parallel to the side by which it overlaps
// the earlier one: the seam runs along that line, unless it is the later still's border, and the mask moves with it.
TEST(Seam, RunsAlongTheOnlyLineWhereTheStillsAgreeUnlessItIsTheBorder) {
  constexpr int32_t kStillWidth = 320, kStillHeight = 240;
  const struct {
    tvk_Point later;  // where the later still lies
    tvk_Point step;   // from the border inwards
  } sides[] = {{{120, 0}, {1, 0}}, {{-120, 0}, {-1, 0}}, {{0, 100}, {0, 1}}, {{0, -100}, {0, -1}}};
  for (const auto& [later, step] : sides) {
    SCOPED_TRACE(testing::Message() << "later still at " << later.x << ", " << later.y);
    // The later still's edge inside the earlier one. With a negative step it is the last column or
    // row, 319 or 239, as the lines then count from the right or the bottom.
    const tvk_Point border = {step.x < 0 ? kStillWidth - 1 : 0, step.y < 0 ? kStillHeight - 1 : 0};
    std::map<int32_t, std::vector<uint8_t>> ownSides;  // the mask from the agreeing line inwards, across the middle
    for (const int32_t inwards : {0, 1, 2, 3, 7}) {
      TestHeap env;
      ScopedManager manager(env);
      placeStills(manager, kStillWidth, kStillHeight, {{0, 0}, later});
      Scoped<tvk_Panorama4BlendMaskMaker, tvk_construct_Panorama4BlendMaskMaker, tvk_destruct_Panorama4BlendMaskMaker>
          maker(env);
      tvk_Panorama4BlendMaskMaker_init(&maker, &manager, 1);
      Picture second(kStillWidth, kStillHeight, {200, 200, 200});
      const tvk_Point line = {border.x + inwards * step.x, border.y + inwards * step.y};
      // The first still is 100 throughout and the second 200, so they differ by 100 except on this
      // line, one pixel thick.
      second.fill(step.x ? tvk_Rect{line.x, 0, line.x + 1, kStillHeight} : tvk_Rect{0, line.y, kStillWidth, line.y + 1},
                  {100, 100, 100});
      const GuardedImage stills[] = {toImage(Picture(kStillWidth, kStillHeight, {100, 100, 100}), kYuv444Yuv),
                                     toImage(second, kYuv444Yuv)};
      for (const int32_t id : {0, 1}) tvk_Panorama4BlendMaskMaker_addImage(&maker, id, &stills[id]);
      ASSERT_EQ(tvk_Panorama4BlendMaskMaker_calc(&maker), TVK_OK);
      const tvk_Image* mask;
      tvk_Panorama4BlendMaskMaker_getMask(&maker, &mask, 1);
      keepForViewing(
          "mask-" + std::to_string(later.x) + "-" + std::to_string(later.y) + "-line-" + std::to_string(inwards),
          toPicture(*mask));
      for (int32_t i = 0; i < 12; ++i) {
        // Sampling starts at the agreeing line and not at the border, so profiles for different
        // lines can be compared directly. This name hides the function at() within the loop.
        const tvk_Point at = {step.x ? line.x + i * step.x : kStillWidth / 2,
                              step.y ? line.y + i * step.y : kStillHeight / 2};
        ownSides[inwards].push_back(mask->planes[0].row(at.y)[at.x]);
      }
    }
    EXPECT_NE(ownSides[0], ownSides[7]);
    for (const int32_t inwards : {1, 2, 3}) EXPECT_EQ(ownSides[inwards], ownSides[7]) << inwards;
  }
}

// Two stills that agree but for a river, which the seam must cross, and which is calmest under the face.
TEST(Seam, AvoidsAProtectedFace) {
  constexpr tvk_Rect kFace = {60, 90, 120, 150};  // in the second still
  const Picture scene = paintClouds(480, 240);
  Picture first = crop(scene, 0, 0, 320, 240), second = crop(scene, 120, 0, 320, 240);
  first.fill({0, 100, 320, 140}, {90, 110, 140});
  second.fill({0, 100, 320, 140}, {90, 120, 120});
  // Four pixels off its true place, so the two faces agree in columns 64 to 119 of the second
  // still, while the river around them differs in colour. That makes the face the cheapest
  // crossing.
  first.fill(moved(kFace, 120 + 4, 0), {200, 160, 140});
  second.fill(kFace, {200, 160, 140});

  for (const bool isProtected : {false, true}) {
    TestHeap env;
    ScopedManager manager(env);
    placeStills(manager, 320, 240, {{0, 0}, {120, 0}});
    Scoped<tvk_Panorama4BlendMaskMaker, tvk_construct_Panorama4BlendMaskMaker, tvk_destruct_Panorama4BlendMaskMaker>
        maker(env);
    tvk_Panorama4BlendMaskMaker_init(&maker, &manager, 1);
    const GuardedImage stills[] = {toImage(first, kYuv444Yuv), toImage(second, kYuv444Yuv)};
    for (const int32_t id : {0, 1}) tvk_Panorama4BlendMaskMaker_addImage(&maker, id, &stills[id]);
    // The second rectangle contains the face as well but reaches past the still's left border, and
    // the seam is expected to cut through the face all the same.
    const tvk_Rect rect = grown(kFace, 6), acrossTheBorder = {-1, 0, 200, 239};
    tvk_Panorama4BlendMaskMaker_addSolidRect(&maker, 1, isProtected ? &rect : &acrossTheBorder);
    ASSERT_EQ(tvk_Panorama4BlendMaskMaker_calc(&maker), TVK_OK);

    const tvk_Image* mask;
    tvk_Panorama4BlendMaskMaker_getMask(&maker, &mask, 1);
    keepForViewing(isProtected ? "mask-protected" : "mask-unprotected", toPicture(*mask));
    const int32_t middle = (kFace.top + kFace.bottom) / 2;
    // Equal mask values at both cheeks mean that the seam passed beside the face; different ones
    // mean that it went through.
    EXPECT_EQ(at(*mask, {kFace.left, middle}) == at(*mask, {kFace.right - 1, middle}), isProtected);
    // The overlap ends at column 320 - 120 = 200, so the far side comes from this still in both
    // runs.
    EXPECT_EQ(at(*mask, {319, middle}), kMaskKept);
  }
}

}  // namespace
}  // namespace tvk::test
