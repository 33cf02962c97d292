/*
 * Turns the fixed rules of the selection tree into tests for one scale. A rule's two rectangles
 * are placed on the grid of one rotation and its threshold is scaled by their area. The tests keep
 * offsets and bounds of their own, so prepare has to run again once the set's grids or areas
 * change.
 */
#include "faces/selection_tree.h"

namespace tvk::faces {
namespace {

constexpr int32_t kRoundDown = 0;
// Added before the right shift, this raises a bound to the next whole number, while 0 lowers it:
// -4317 * 25 / 128 is about -843.2 and becomes -843 or -844.
constexpr int32_t kRoundUp = (1 << kAreaShift) - 1;

struct Rule {
  Feature feature;
  int32_t threshold;
  int32_t rounding = kRoundToNearest;
};

struct RollRule {
  Feature feature;
  int32_t uprightAtLeast;
  int32_t rolledAtMost;
};

constexpr Rule kAxis = {{{3, 6, 14, 7}, {6, 3, 7, 14}}, -406};
constexpr Rule kDirection = {{{0, 5, 19, 10}, {0, 4, 19, 10}}, -393};
constexpr Rule kRollSide = {{{13, 6, 4, 5}, {12, 10, 4, 5}}, -224, kRoundDown};
constexpr RollRule kRoll[] = {{{{2, 7, 4, 4}, {3, 10, 4, 4}}, -4317, 846},
                              {{{3, 13, 3, 2}, {4, 6, 3, 2}}, -5253, 2922}};
constexpr Rule kSideLight = {{{0, 0, 8, 19}, {11, 0, 8, 19}}, 2867, kRoundDown};

// SelectionTree::holds adds each link's value to the one before, so the order counts. The number
// of rules must match the array in SelectionTree::Rotation.
constexpr Rule kUprightChain[] = {
    {{{0, 7, 18, 3}, {0, 5, 18, 3}}, 574},
    {{{8, 3, 3, 9}, {5, 14, 9, 3}}, 1154},
    {{{15, 10, 1, 3}, {14, 4, 1, 3}}, 2492},
};

constexpr Rule kRolledChain[] = {
    {{{9, 6, 7, 3}, {10, 2, 3, 7}}, 95},   {{{5, 10, 6, 4}, {8, 14, 6, 4}}, 1170},
    {{{4, 14, 6, 1}, {0, 8, 6, 1}}, 1211}, {{{12, 6, 1, 13}, {6, 13, 13, 1}}, -208},
    {{{6, 4, 3, 6}, {2, 7, 6, 3}}, -894},  {{{3, 12, 5, 1}, {9, 12, 1, 5}}, 91},
};

SelectionTree::Test orient(const tvk_FaceFinderCascadeTreeSC& set, const Rule& rule, int32_t rotation,
                           bool mirrored = false) {
  const OrientedGrid grid(set.grids[gridIndex(rotation, mirrored)], Axes::of(rotation, mirrored), kWindowUnits);
  // The plus rectangle stands for both, which requires the two to cover equally many units, as 14
  // by 7 and 7 by 14 do.
  const int32_t area = set.areas[rule.feature.plus.height][rule.feature.plus.width];
  return {grid.corners(rule.feature), scaledThreshold(rule.threshold, area, rule.rounding)};
}

}  // namespace

void SelectionTree::prepare(const tvk_FaceFinderCascadeTreeSC& set) {
  axis = orient(set, kAxis, 0);
  direction = orient(set, kDirection, 0);
  sideways = orient(set, kDirection, 1);
  for (int32_t rotation = 0; rotation < kRotationCount; ++rotation) {
    Rotation& tests = rotations[rotation];
    tests.rollSide = orient(set, kRollSide, rotation);
    tests.sideLight = orient(set, kSideLight, rotation);
    for (size_t link = 0; link < std::size(kUprightChain); ++link) {
      tests.uprightChain[link] = orient(set, kUprightChain[link], rotation);
    }
    for (const bool mirrored : {false, true}) {
      const RollRule& roll = kRoll[mirrored];
      // Both tests share their feature, so of the second only the bound is kept.
      tests.roll[mirrored] = {orient(set, {roll.feature, roll.rolledAtMost, kRoundUp}, rotation),
                              orient(set, {roll.feature, roll.uprightAtLeast, kRoundUp}, rotation).bound};
      for (size_t link = 0; link < std::size(kRolledChain); ++link) {
        tests.rolledChains[mirrored][link] = orient(set, kRolledChain[link], rotation, mirrored);
      }
    }
  }
}

}  // namespace tvk::faces
