/*
 * Searches for features by evolution. Each call of propose() ranks a mixed first generation, then
 * mutates the best found so far for a few more rounds, keeping one ranking of everything it tried.
 * Two lists carry over between calls: the runners-up of the last search and the features reported
 * through remember(). Both are ranked afresh, because the weights have changed by then.
 */
#include "feature_search.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

namespace tvk::training {
namespace {

using faces::Feature;
using faces::kWindowUnits;
using faces::UnitRect;

constexpr int32_t kLaterGenerations = 3;
constexpr int32_t kChildrenPerParent = 8;

// Two equal rectangles would cancel out, so such a feature could tell nothing apart.
bool isValid(const Feature& feature) {
  const auto fits = [](UnitRect rect) {
    return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.x + rect.width <= kWindowUnits &&
           rect.y + rect.height <= kWindowUnits;
  };
  return fits(feature.plus) && fits(feature.minus) && feature.plus != feature.minus;
}

UnitRect transposed(UnitRect rect) { return {rect.x, rect.y, rect.height, rect.width}; }

// Faces are nearly symmetrical, so the mirror image of a good feature is often good too.
Feature mirrored(Feature feature) {
  // The distance to the left border becomes the distance to the right one; the width stays.
  for (UnitRect* rect : {&feature.plus, &feature.minus}) rect->x = kWindowUnits - rect->x - rect->width;
  return feature;
}

}  // namespace

// Mostly small rectangles that lie close together.
Feature FeatureSearch::invent() {
  // The upper limit is itself random, so short sides are the most frequent: every limit allows 1
  // and 2, but only a limit of 12 allows 12.
  const auto side = [this] { return static_cast<int8_t>(random_.integer(1, random_.integer(2, 12))); };
  const auto anywhere = [this] { return static_cast<int8_t>(random_.integer(0, kWindowUnits - 1)); };
  for (;;) {
    // Braces evaluate from left to right, so the random numbers are drawn in a fixed order.
    const UnitRect plus = {anywhere(), anywhere(), side(), side()};
    UnitRect minus = random_.integer(0, 4) == 0 ? transposed(plus) : plus;
    // One time in four the second rectangle may land anywhere; otherwise it moves at most 5 units
    // each way. What leaves the window is thrown away and drawn again.
    const int32_t reach = random_.integer(0, 3) == 0 ? kWindowUnits : random_.integer(1, 5);
    minus.x += random_.integer(-reach, reach);
    minus.y += random_.integer(-reach, reach);
    if (isValid({plus, minus})) return {plus, minus};
  }
}

// The rectangles keep the same or the transposed shape, so that their scaled areas stay equal.
Feature FeatureSearch::mutate(const Feature& parent) {
  // Resizing is listed twice to make it twice as likely as each other change.
  enum Change { kMovePlus, kMoveMinus, kMoveBoth, kResize, kResizeAgain, kTranspose };
  for (;;) {
    Feature child = parent;
    const auto change = static_cast<Change>(random_.integer(kMovePlus, kTranspose));
    const int32_t stepX = random_.integer(-1, 1), stepY = random_.integer(-1, 1);
    const auto move = [&](UnitRect& rect) {
      rect.x += stepX;
      rect.y += stepY;
    };
    const auto grow = [&](UnitRect& rect, int32_t width, int32_t height) {
      // Chance decides whether the left or the right edge moves, and likewise the top or the
      // bottom.
      rect.x -= width * random_.integer(0, 1);
      rect.y -= height * random_.integer(0, 1);
      rect.width += width;
      rect.height += height;
    };
    if (change == kMovePlus || change == kMoveBoth) move(child.plus);
    if (change == kMoveMinus || change == kMoveBoth) move(child.minus);
    if (change == kTranspose) child.minus = transposed(child.minus);
    if (change == kResize || change == kResizeAgain) {
      // Equal widths suffice as a test, since the shapes are either the same or transposed, and
      // both at once only for a square. For 3x5 and 5x3 a step of (1, 0) gives 4x5 and 5x4.
      const bool sameShape = child.plus.width == child.minus.width;
      grow(child.plus, stepX, stepY);
      grow(child.minus, sameShape ? stepX : stepY, sameShape ? stepY : stepX);
    }
    // A step of (0, 0) or transposing a square changes nothing, so another change is drawn.
    if (isValid(child) && child != parent) return child;
  }
}

std::vector<Feature> FeatureSearch::firstGeneration() {
  std::vector<Feature> features = runnersUp_;
  for (int32_t i = 0; i < breadth_; ++i) {
    features.push_back(invent());
    if (chosen_.empty()) continue;
    const Feature& proven = chosen_[random_.next() % chosen_.size()];
    // Of the proven features a quarter are mirrored, a quarter mutated and half taken as they are.
    // Repeats do no harm, as propose() drops them.
    features.push_back(i % 4 == 0 ? mirrored(proven) : i % 4 == 1 ? mutate(proven) : proven);
  }
  return features;
}

std::vector<Feature> FeatureSearch::propose(const SampleMatrix& samples, std::span<const float> weights, size_t count) {
  std::unordered_set<uint64_t> tried;
  std::vector<Split> ranking;
  const auto tryNewOnes = [&](std::vector<Feature> features) {
    // insert() reports false for a feature seen before, in this list or an earlier generation, so
    // none is ranked twice.
    std::erase_if(features,
                  [&](const Feature& feature) { return !tried.insert(std::bit_cast<uint64_t>(feature)).second; });
    const std::vector<Split> ranked = samples.rank(features, weights);
    const auto middle = ranking.insert(ranking.end(), ranked.begin(), ranked.end());
    // Merging needs both parts in descending order of gain, so rank() must return its splits that
    // way.
    std::inplace_merge(ranking.begin(), middle, ranking.end(),
                       [](const Split& a, const Split& b) { return a.gain > b.gain; });
  };
  const auto best = [&ranking](size_t wanted) {
    std::vector<Feature> features;
    for (size_t i = 0; i < std::min(wanted, ranking.size()); ++i) features.push_back(ranking[i].feature);
    return features;
  };

  tryNewOnes(firstGeneration());
  for (int32_t generation = 0; generation < kLaterGenerations; ++generation) {
    std::vector<Feature> children;
    // With a breadth of 1000, the best 125 get 8 children each. Parents may come from any
    // generation so far.
    for (const Feature& parent : best(breadth_ / kChildrenPerParent)) {
      for (int32_t i = 0; i < kChildrenPerParent; ++i) children.push_back(mutate(parent));
    }
    tryNewOnes(std::move(children));
  }
  // Keeps more than the caller asked for, as breeding stock for the next node.
  runnersUp_ = best(breadth_);
  return best(count);
}

}  // namespace tvk::training
