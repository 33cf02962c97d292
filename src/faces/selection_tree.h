// The hand-built tree that decides, from a few features, which rotations of a window could be a face and which cascade
// shall judge each.
#pragma once

#include <array>
#include <cstdint>

#include "faces/cascade_set.h"
#include "faces/oriented_grid.h"

namespace tvk::faces {

// The tree's features and bounds at one scale.
struct SelectionTree {
  struct Test {
    FeatureCorners corners;
    int32_t bound;  // times sigma

    int32_t value(Window window) const { return corners.response(window.sums) << kResponseShift; }
  };

  // Compares a cheek with an eye. A low value speaks for a rolled face and a high one for an upright face; between the
  // bounds both are tried.
  struct RollTest {
    Test rolledAtMost;
    int32_t uprightAtLeast;
  };

  // The arrays of two are for the plain and the mirrored rolled cascade.
  struct Rotation {
    Test rollSide;
    RollTest roll[2];
    Test sideLight;
    std::array<Test, 3> uprightChain;
    std::array<Test, 6> rolledChains[2];
  };

  Test axis;       // whether the face's long axis can be vertical
  Test direction;  // whether it can stand upright, or on its head
  Test sideways;   // the same for the two quarter turns
  Rotation rotations[kRotationCount];

  // From the set's grids and areas.
  void prepare(const tvk_FaceFinderCascadeTreeSC& set);

  // A mask of orientations. The bounds are negative, so a window without a clear direction gets all four.
  int32_t plausibleOrientations(Window window) const {
    const auto eitherWay = [window](const Test& test, int32_t forwards, int32_t backwards) {
      const int32_t value = test.value(window), bound = window.sigma * test.bound;
      return (value >= bound ? forwards : 0) | (value <= -bound ? backwards : 0);
    };
    const bool vertical = axis.value(window) >= window.sigma * axis.bound;
    const int32_t verticals = vertical ? eitherWay(direction, kUpright, kHalfTurn) : 0;
    if (vertical && !(verticals & kHalfTurn)) return verticals;
    return verticals | eitherWay(sideways, kQuarterTurn, kThreeQuarterTurn);
  }

  // Offers the window in one rotation to `accepts(pose)`: first as a rolled face, then as an upright one.
  template <typename Accepts>
  bool offer(Window window, int32_t rotation, bool verify, Accepts accepts) const {
    const Rotation& tests = rotations[rotation];
    const bool mirrored = tests.rollSide.value(window) < window.sigma * tests.rollSide.bound;
    const RollTest& roll = tests.roll[mirrored];
    const int32_t uprightness = roll.rolledAtMost.value(window);
    if (uprightness <= window.sigma * roll.rolledAtMost.bound &&
        (!verify || holds(tests.rolledChains[mirrored], window)) && accepts(mirrored ? kRolledRight : kRolledLeft)) {
      return true;
    }
    if (uprightness < window.sigma * roll.uprightAtLeast || (verify && !holds(tests.uprightChain, window)))
      return false;
    const int32_t leftBrighter = tests.sideLight.value(window), clearly = window.sigma * tests.sideLight.bound;
    return accepts(leftBrighter >= clearly ? kLitFromLeft : leftBrighter <= -clearly ? kLitFromRight : kFrontal);
  }

 private:
  // Each link tests the sum of its feature and the one before.
  template <size_t kLength>
  static bool holds(const std::array<Test, kLength>& chain, Window window) {
    int32_t previous = 0;
    for (const Test& link : chain) {
      const int32_t value = link.value(window);
      if (previous + value < window.sigma * link.bound) return false;
      previous = value;
    }
    return true;
  }
};

// The first orientation of the set's mask in which `accepts(pose, rotation)` takes the window, or 0.
template <typename Accepts>
int32_t firstAcceptedOrientation(const tvk_FaceFinderCascadeTreeSC& set, Window window, Accepts accepts) {
  const int32_t orientations = set.selection->plausibleOrientations(window) & set.orientationMask;
  for (int32_t rotation = 0; rotation < kRotationCount; ++rotation) {
    const auto acceptsPose = [&](Pose pose) { return accepts(pose, rotation); };
    if ((orientations >> rotation & 1) && set.selection->offer(window, rotation, set.verify, acceptsPose)) {
      return 1 << rotation;
    }
  }
  return 0;
}

}  // namespace tvk::faces
