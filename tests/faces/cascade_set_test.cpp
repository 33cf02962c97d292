#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "faces/cascade_set.h"
#include "faces/reference_tree.h"
#include "faces/scale_table.h"
#include "faces/selection_tree.h"
#include "faces/tables.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using faces::kGridPoints;
using faces::kWindowUnits;

// Samples per window unit in Q15: the two ends, and any between.
int32_t anyRatio(int32_t trial, Random& random) {
  return trial % 4 == 0 ? 32768 : trial % 4 == 1 ? 65536 : random.integer(32768, 65536);
}

// The first entry of each pose: upright, rolled, rolled mirrored, lit from the left, lit from the right.
constexpr int32_t kFirstEntryOfPose[faces::kPoseCount] = {0, 4, 8, 12, 16};

// A cascade without stages takes every window.
tvk_FaceFinderCascadeTreeSC acceptingEverything() {
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = kWindowUnits};
  for (auto& base : descriptor.bases) base.tables.windowSize = kWindowUnits;
  return descriptor;
}

// Each cascade takes a window when the first rectangle of its one feature is the brighter, tested once in a prepared
// stage (>=) and once in a direct one (>).
constexpr int32_t kToyStages[] = {0, 1, 0, 6, 1, 0, 12};
constexpr int32_t kToyNodes[] = {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
constexpr reference::Rect kToyFeatures[faces::kCascadeCount][2] = {
    {{2, 3, 5, 4}, {11, 9, 4, 5}}, {{1, 1, 6, 3}, {9, 12, 3, 6}}, {{12, 2, 4, 7}, {3, 10, 7, 4}}};

struct ToyCascades {
  int8_t features[faces::kCascadeCount][8];
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = kWindowUnits};

  ToyCascades() {
    for (int32_t cascade = 0; cascade < faces::kCascadeCount; ++cascade) {
      const reference::Rect* rects = kToyFeatures[cascade];
      int8_t* bytes = features[cascade];
      for (int32_t rect = 0; rect < 2; ++rect) {
        bytes[4 * rect] = static_cast<int8_t>(rects[rect].x);
        bytes[4 * rect + 1] = static_cast<int8_t>(rects[rect].y);
        bytes[4 * rect + 2] = static_cast<int8_t>(rects[rect].w);
        bytes[4 * rect + 3] = static_cast<int8_t>(rects[rect].h);
      }
      descriptor.bases[cascade].tables = {kWindowUnits, 2, 12, 8, kToyStages, kToyNodes, bytes};
    }
  }
};

// The cascade that each entry of the set runs: A for 0 to 3, B for 4 to 11, C for 12 to 19.
constexpr int32_t cascadeOfEntry(int32_t entry) { return entry < 4 ? 0 : entry < 12 ? 1 : 2; }

class PreparedSet {
 public:
  PreparedSet(tvk_Environment* env, const tvk_FaceFinderCascadeTreeSC& descriptor) {
    tvk_construct_FaceFinderTbl(&tables_, env);
    EXPECT_EQ(tvk_FaceFinderTbl_init(&tables_, faces::kSqrtLength, faces::kReciprocalSide), TVK_OK);
    tvk_construct_FaceFinderScTbl(&scale_, env);
    EXPECT_EQ(tvk_FaceFinderScTbl_init(&scale_, kGridPoints), TVK_OK);
    tvk_construct_FaceFinderCascadeTreeSC(&set_, env);
    EXPECT_EQ(tvk_FaceFinderCascadeTreeSC_loadCascade2(&set_, &descriptor), TVK_OK);
  }
  ~PreparedSet() {
    tvk_FaceFinderCascadeTreeSC_clear(&set_);
    tvk_destruct_FaceFinderScTbl(&scale_);
    tvk_destruct_FaceFinderTbl(&tables_);
  }
  PreparedSet(const PreparedSet&) = delete;
  PreparedSet& operator=(const PreparedSet&) = delete;

  // For a summed table of `columns` entries a row. A negative accuracy keeps the set's own.
  tvk_Result prepare(int32_t columns, int32_t ratio, int32_t mask, int32_t accuracy) {
    if (accuracy >= 0) tvk_FaceFinderCascadeTreeSC_setAccuracy(&set_, accuracy);
    return tvk_FaceFinderScTbl_setScale(&scale_, columns, ratio, faces::kScalePlain) |
           tvk_FaceFinderCascadeTreeSC_evalStart(&set_, scale_.rows, tables_.reciprocal, 1, mask);
  }

  // For a scale table of the caller's.
  tvk_Result prepare(const int32_t* const* scaleRows, int32_t mask) {
    return tvk_FaceFinderCascadeTreeSC_evalStart(&set_, scaleRows, tables_.reciprocal, 1, mask);
  }

  int32_t eval(const uint32_t* window, int32_t sigma) const {
    return tvk_FaceFinderCascadeTreeSC_eval(&set_, window, sigma, scale_.rows, tables_.reciprocal);
  }

  const tvk_FaceFinderCascadeTreeSC& set() const { return set_; }

 private:
  tvk_FaceFinderTbl tables_;
  tvk_FaceFinderScTbl scale_;
  tvk_FaceFinderCascadeTreeSC set_;
};

// A sum of rectangle differences, each read through one of the eight tables, to be brought to a goal.
struct Constraint {
  std::vector<std::pair<int32_t, reference::Rule>> terms;  // table and feature
  int64_t goal;

  int64_t total(const reference::Window& window) const {
    int64_t sum = 0;
    for (const auto& [table, rule] : terms) sum += window.difference(table, rule);
    return sum;
  }
};

// One comparison of the tree, to be met exactly or one off, and what a window needs to reach it.
struct Target {
  reference::Gate gate;
  int32_t rotation;
  bool mirrored;  // which rolled branch
  int32_t link;   // of a chain
  int32_t side;   // which of the comparison's two bounds

  explicit Target(Random& random) {
    gate = static_cast<reference::Gate>(random.integer(0, reference::kGateCount - 1));
    rotation = gate >= reference::kGateG ? random.integer(0, 3) : 0;
    mirrored = gate == reference::kGateH2 || (gate == reference::kGateD && random.integer(0, 1));
    link = gate == reference::kGateC ? random.integer(0, 2) : gate == reference::kGateD ? random.integer(0, 5) : 0;
    side = random.integer(0, 1);
  }

  int32_t id() const { return gate * 8 + rotation * 2 + (gate == reference::kGateD && mirrored); }

  // In the order to meet them; the last is the comparison itself, `times` its threshold plus `offset`.
  std::vector<Constraint> constraints(const reference::Window& window, int32_t times, int32_t offset,
                                      Random& random) const {
    using namespace reference;
    const auto at = [&](int32_t table, const Rule& rule, int64_t threshold, int64_t beyond) {
      return Constraint{{{table, rule}}, times * threshold + beyond};
    };
    const auto chain = [&](const Rule* links, int32_t table, int32_t last, int64_t beyond) {
      Constraint sum = at(table, links[last], window.threshold(links[last]), beyond);
      if (last > 0) sum.terms.push_back({table, links[last - 1]});
      return sum;
    };
    const int32_t sign = side ? -1 : 1;
    const Rule& low = mirrored ? kH2Low : kH1Low;
    const Rule& high = mirrored ? kH2High : kH1High;
    const auto margin = [&random] { return random.integer(0, 40); };
    // The rolled branch that the cheek test picks.
    const Constraint branch = at(rotation, kG, window.threshold(kG), mirrored ? -1 - margin() : margin());
    std::vector<Constraint> list;
    switch (gate) {
      case kGateF0: return {at(0, kF0, sign * window.threshold(kF0), offset)};
      case kGateF1: return {at(0, kF1, sign * window.threshold(kF1), offset)};
      case kGateF2: return {at(1, kF1, sign * window.threshold(kF1), offset)};
      case kGateG: return {at(rotation, kG, window.threshold(kG), offset)};
      case kGateH1:
      case kGateH2: return {branch, at(rotation, low, window.threshold(side ? high : low), offset)};
      case kGateM:
        return {branch, at(rotation, low, window.threshold(low), margin()),
                at(rotation, kM, sign * window.threshold(kM), offset)};
      case kGateC:
        list = {branch, at(rotation, low, window.threshold(low), margin())};
        for (int32_t before = 0; before < link; ++before) list.push_back(chain(kC, rotation, before, margin()));
        list.push_back(chain(kC, rotation, link, offset));
        return list;
      default:
        list = {branch, at(rotation, low, window.threshold(high), -margin())};
        for (int32_t before = 0; before < link; ++before) {
          list.push_back(chain(kD, rotation + (mirrored ? 4 : 0), before, margin()));
        }
        list.push_back(chain(kD, rotation + (mirrored ? 4 : 0), link, offset));
        return list;
    }
  }
};

// Moves single samples until each constraint in turn meets its goal, each move leaving the earlier ones as they are.
bool meet(reference::Samples& samples, reference::Point origin, int32_t ratio, const std::vector<Constraint>& list,
          Random& random) {
  const reference::Window window(samples, origin, ratio, 0);
  const int32_t reach = reference::Window::reach(ratio);
  for (size_t index = 0; index < list.size(); ++index) {
    const Constraint& constraint = list[index];
    int32_t attempt = 0;
    for (int64_t now = constraint.total(window); now != constraint.goal; now = constraint.total(window)) {
      if (++attempt > 3000) return false;
      int32_t& sample = samples.at(origin.x + random.integer(0, reach - 1), origin.y + random.integer(0, reach - 1));
      std::vector<int64_t> before;
      for (size_t earlier = 0; earlier <= index; ++earlier) before.push_back(list[earlier].total(window));
      ++sample;
      bool keeps = true;
      for (size_t earlier = 0; earlier < index; ++earlier) keeps &= list[earlier].total(window) == before[earlier];
      const int64_t weight = constraint.total(window) - now;
      --sample;
      if (keeps && (weight == 1 || weight == -1)) sample += static_cast<int32_t>((constraint.goal - now) * weight);
    }
  }
  return true;
}

TEST(OrientationTree, OffersTheCascadesInTheOrderThatItsRulesGive) {
  TestHeap heap;
  PreparedSet set(heap, acceptingEverything());
  Random random(6106);
  std::map<int32_t, int32_t> metAtBound;  // by target id
  for (int32_t trial = 0; trial < 16000; ++trial) {
    const int32_t ratio = anyRatio(trial, random), reach = reference::Window::reach(ratio);
    reference::Samples samples = reference::paintSamples(random, reach + 5, reach + 5);
    const reference::Point origin = {random.integer(0, 5), random.integer(0, 5)};
    int32_t mask = random.integer(1, 15);
    bool verify = random.integer(0, 2) > 0;
    int32_t sigma = random.integer(512, 5119);
    const bool aimed = trial % 3 > 0;
    const Target target(random);
    if (aimed) {
      const int32_t times = random.integer(1, 2);
      sigma = 2048 * times;  // so that a feature meets its bound exactly where its difference meets the threshold
      mask |= 1 << target.rotation;
      verify = target.gate == reference::kGateC || target.gate == reference::kGateD ||
               (target.gate != reference::kGateM && verify);
      const reference::Window unscaled(samples, origin, ratio, 0);
      if (!meet(samples, origin, ratio, target.constraints(unscaled, times, random.integer(-1, 1), random), random))
        continue;
    }
    const uint32_t pattern = trial % 7 == 0 ? 0 : trial % 7 == 1 ? ~0u : random.next();

    ASSERT_EQ(set.prepare(samples.width + 1, ratio, mask, verify ? 3 : 0), TVK_OK);
    const std::vector<uint32_t> sums = samples.summed([](int32_t value) { return value; });
    const faces::Window window = {sums.data() + origin.y * (samples.width + 1) + origin.x, sigma};
    std::vector<int32_t> offered;
    const int32_t orientation =
        faces::firstAcceptedOrientation(set.set(), window, [&](faces::Pose pose, int32_t rotation) {
          offered.push_back(kFirstEntryOfPose[pose] + rotation);
          return (pattern >> offered.back() & 1) != 0;
        });

    reference::Met met;
    const reference::Decision expected = reference::decide(
        reference::Window(samples, origin, ratio, sigma), mask, verify,
        [&](int32_t entry) { return (pattern >> entry & 1) != 0; }, &met);
    ASSERT_EQ(offered, expected.offered) << "trial " << trial << " mask " << mask << " verify " << verify;
    ASSERT_EQ(orientation, expected.orientation) << "trial " << trial;
    if (aimed && met.contains(target.id())) ++metAtBound[target.id()];
  }
  // Every comparison was reached with its inputs on its bound or one beside it.
  for (int32_t gate = 0; gate < reference::kGateCount; ++gate) {
    for (int32_t rotation = 0; rotation < (gate >= reference::kGateG ? 4 : 1); ++rotation) {
      for (const bool mirrored : {false, true}) {
        if (mirrored && gate != reference::kGateD) continue;
        EXPECT_GE(metAtBound[gate * 8 + rotation * 2 + mirrored], 20) << gate << " " << rotation << " " << mirrored;
      }
    }
  }
}

// The rules' coefficients are in 128ths; what a rule adds before it drops the fraction says how it rounds.
constexpr int32_t kCoefficientOne = 128;
constexpr int32_t kRoundsUp = kCoefficientOne - 1, kRoundsToNearest = kCoefficientOne / 2;

// The remainder, in 128ths, of `area` times the rule's coefficient.
int64_t remainderOf(const reference::Rule& rule, int64_t area) {
  return (area * rule.coefficient % kCoefficientOne + kCoefficientOne) % kCoefficientOne;
}

// The rule's coefficient times the area of its rectangles in samples, to a whole number: up, to the nearer (a half
// goes up) or down, as its rounding says.
int64_t roundedBound(const reference::Rule& rule, int64_t area) {
  const double exact = static_cast<double>(area * rule.coefficient) / kCoefficientOne;
  switch (rule.rounding) {
    case kRoundsUp: return static_cast<int64_t>(std::ceil(exact));
    case kRoundsToNearest: return static_cast<int64_t>(std::floor(exact + 0.5));
    default: return static_cast<int64_t>(std::floor(exact));
  }
}

// Scale tables of any lengths, not only those of a scale: the areas of the rectangles then leave every remainder that
// a rounding can tell apart from another.
TEST(OrientationTree, ScalesEachBoundByTheAreaOfItsRectanglesAndRoundsItAsItsRuleSays) {
  TestHeap heap;
  PreparedSet set(heap, acceptingEverything());
  Random random(6105);
  int32_t tellingRounding = 0;  // trials in which a bound rounded up differs from one a 128th lower rounded up
  for (int32_t trial = 0; trial < 4000; ++trial) {
    std::array<int32_t, kGridPoints> lengths = {};  // samples from grid point 0 to each grid point
    for (int32_t i = 1; i < kGridPoints; ++i) lengths[i] = lengths[i - 1] + random.integer(1, 9);
    // Every other table gives 3 by 2 units an area whose product with the coefficient of the second roll test leaves
    // 1 in 128ths, the one remainder at which rounding up differs from rounding up a 128th less.
    for (int32_t third = lengths[2] + 1; trial % 2 == 0 && lengths[2] % 2 == 1; ++third) {
      if (remainderOf(reference::kH2Low, int64_t{third} * lengths[2]) != 1) continue;
      for (int32_t i = kGridPoints - 1; i >= 3; --i) lengths[i] += third - lengths[3];
      break;
    }
    const int32_t columns = lengths.back() + 1;
    std::vector<int32_t> offsets(kGridPoints * kGridPoints);
    std::vector<const int32_t*> rows(kGridPoints);
    for (int32_t y = 0; y < kGridPoints; ++y) {
      for (int32_t x = 0; x < kGridPoints; ++x) offsets[y * kGridPoints + x] = lengths[y] * columns + lengths[x];
      rows[y] = &offsets[y * kGridPoints];
    }
    ASSERT_EQ(set.prepare(rows.data(), 15), TVK_OK);

    const faces::SelectionTree& tree = *set.set().selection;
    const auto expect = [&](const faces::SelectionTree::Test& test, const reference::Rule& rule, const char* name) {
      const int64_t area = int64_t{lengths[rule.plus.w]} * lengths[rule.plus.h];
      EXPECT_EQ(test.bound, roundedBound(rule, area)) << name << " area " << area;
      if (rule.rounding == kRoundsUp && remainderOf(rule, area) == 1) ++tellingRounding;
    };
    expect(tree.axis, reference::kF0, "F0");
    expect(tree.direction, reference::kF1, "F1");
    expect(tree.sideways, reference::kF1, "F2");
    for (int32_t rotation = 0; rotation < reference::kRotations; ++rotation) {
      const faces::SelectionTree::Rotation& tests = tree.rotations[rotation];
      expect(tests.rollSide, reference::kG, "G");
      expect(tests.roll[0].rolledAtMost, reference::kH1High, "H1 high");
      expect({{}, tests.roll[0].uprightAtLeast}, reference::kH1Low, "H1 low");
      expect(tests.roll[1].rolledAtMost, reference::kH2High, "H2 high");
      expect({{}, tests.roll[1].uprightAtLeast}, reference::kH2Low, "H2 low");
      expect(tests.sideLight, reference::kM, "M");
      for (size_t link = 0; link < std::size(reference::kC); ++link) {
        expect(tests.uprightChain[link], reference::kC[link], "C");
      }
      for (const bool mirrored : {false, true}) {
        for (size_t link = 0; link < std::size(reference::kD); ++link) {
          expect(tests.rolledChains[mirrored][link], reference::kD[link], "D");
        }
      }
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(tellingRounding, 0);
}

TEST(CascadeSet, RunsTheChosenCascadeInTheFirstMaskedRotationThatTakesTheWindow) {
  TestHeap heap;
  const ToyCascades toys;
  Random random(6103);
  for (int32_t trial = 0; trial < 6000; ++trial) {
    const bool everything = trial % 5 == 0;
    PreparedSet set(heap, everything ? acceptingEverything() : toys.descriptor);
    const int32_t ratio = anyRatio(trial, random), reach = reference::Window::reach(ratio);
    const reference::Samples samples = reference::paintSamples(random, reach + 3, reach + 3);
    const reference::Point origin = {random.integer(0, 3), random.integer(0, 3)};
    const int32_t mask = random.integer(0, 15), sigma = random.integer(512, 5119);
    const int32_t accuracy = random.integer(-1, 5);  // -1: as constructed, which verifies
    ASSERT_EQ(set.prepare(samples.width + 1, ratio, mask, accuracy), TVK_OK);

    const std::vector<uint32_t> sums = samples.summed([](int32_t value) { return value; });
    const int32_t orientation = set.eval(sums.data() + origin.y * (samples.width + 1) + origin.x, sigma);

    const reference::Window window(samples, origin, ratio, sigma);
    const auto accepts = [&](int32_t entry) {
      if (everything) return true;
      const reference::Rect* rects = kToyFeatures[cascadeOfEntry(entry)];
      const int32_t table = reference::tableOfEntry(entry);
      return window.sum(table, rects[0]) > window.sum(table, rects[1]);
    };
    const bool verify = accuracy < 0 || accuracy > 2;
    EXPECT_EQ(orientation, reference::decide(window, mask, verify, accepts).orientation)
        << "trial " << trial << " mask " << mask << " accuracy " << accuracy;
  }
}

}  // namespace
}  // namespace tvk::test
