/*
 * Boosts a stage by adding two-valued terms to a running sum for each example. The sums are kept
 * as their exponentials in odds_, from which addConstants derives the weights. Fixed scores and
 * fitted steps all pass through it, so the next fit already sees what the earlier terms achieved.
 * The order of calls therefore matters: a start or node only corrects what was added before it.
 * Fitted values stay in floating point until stage() rounds them to scores.
 */
#include "booster.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tvk::training {
namespace {

constexpr int32_t kNodesPerSubset = 6;
constexpr size_t kFinalists = 24;
constexpr int32_t kRefitsPerNode = 3;

std::vector<Example> examplesOf(const std::vector<Sample>& faceSamples, const std::vector<Sample>& otherSamples) {
  std::vector<Example> examples;
  for (const Sample& sample : faceSamples) examples.push_back({&sample, true});
  for (const Sample& sample : otherSamples) examples.push_back({&sample, false});
  // Faces come first because the booster splits its arrays at faceCount_. Sorting by scale within
  // each class also makes Subset, which walks the examples in order, draw from all scales in
  // proportion to their weight.
  std::stable_sort(examples.begin(), examples.end(), [](const Example& a, const Example& b) {
    return std::pair(!a.isFace, a.sample->scale) < std::pair(!b.isFace, b.sample->scale);
  });
  return examples;
}

// Some of the examples, drawn by weight, that stand in for all.
class Subset {
 public:
  Subset(const std::vector<Example>& examples, const std::vector<float>& weights, int32_t size, test::Random& random)
      : matrix(draw(examples, weights, size, random)) {}

  // An example drawn with a chance of 0.25 stands in for four like it, so its weight is multiplied
  // by 4. The weights passed in may be newer than those used for the draw; the chances stay as
  // they were.
  std::vector<float> weightsFrom(const std::vector<float>& all) const {
    std::vector<float> weights;
    for (const auto& [index, chance] : members_) weights.push_back(all[index] / chance);
    return weights;
  }

 private:
  std::vector<Example> draw(const std::vector<Example>& examples, const std::vector<float>& weights, int32_t size,
                            test::Random& random) {
    // Systematic sampling: one example is drawn for each `spacing` of weight passed. With a total
    // weight of 100 and a size of 50 the spacing is 2, so an example of weight 0.5 adds a chance
    // of 0.25. The cap at 1 keeps any example from being drawn twice, at the price of a smaller
    // subset when some weights are very large.
    const double spacing = std::accumulate(weights.begin(), weights.end(), 0.0) / size;
    std::vector<Example> drawn;
    double owed = random.real(0, 1);
    for (size_t index = 0; index < examples.size(); ++index) {
      const double chance = std::min(1.0, weights[index] / spacing);
      owed += chance;
      if (owed < 1) continue;
      owed -= 1;
      drawn.push_back(examples[index]);
      members_.emplace_back(index, chance);
    }
    return drawn;
  }

  // Must stay declared before `matrix`: draw() fills it while `matrix` is being initialised, and
  // members are initialised in the order of declaration.
  std::vector<std::pair<size_t, float>> members_;

 public:
  const SampleMatrix matrix;
};

// The weights by outcome. Adding in several columns lets the compiler use vectors without changing the result.
std::array<double, 2> weightByOutcome(std::span<const float> weights, const uint8_t* outcomes) {
  constexpr size_t kColumns = 32;
  std::array<float, kColumns> all = {}, passed = {};
  const auto addRow = [&](size_t first, size_t count) {
    for (size_t column = 0; column < count; ++column) {
      all[column] += weights[first + column];
      passed[column] += weights[first + column] * outcomes[first + column];
    }
  };
  // 70 weights make full rows at 0 and 32 and a last row of 6 at 64.
  const size_t rest = weights.size() % kColumns;
  for (size_t first = 0; first < weights.size() - rest; first += kColumns) addRow(first, kColumns);
  addRow(weights.size() - rest, rest);
  const double passedWeight = std::accumulate(passed.begin(), passed.end(), 0.0);
  // The failed weight is what remains of the total. Rounding can push it just below zero, hence
  // the clamp.
  return {std::max(0.0, std::accumulate(all.begin(), all.end(), 0.0) - passedWeight), passedWeight};
}

int32_t toScore(float value) { return roundToInt32(value * kScoreUnit); }

}  // namespace

Booster::Booster(const std::vector<Sample>& faceSamples, const std::vector<Sample>& otherSamples)
    : examples_(examplesOf(faceSamples, otherSamples)),
      faceCount_(faceSamples.size()),
      matrix_(examples_),
      odds_(examples_.size(), 1),
      weights_(examples_.size()) {
  // Adds zero to every sum, which leaves the odds at 1 and only computes the first weights.
  addConstants(std::vector<uint8_t>(examples_.size()), {});
}

void Booster::addConstants(const std::vector<uint8_t>& outcomes, std::array<float, 2> constants) {
  const float failedFactor = std::exp(constants[0]), passedFactor = std::exp(constants[1]);
  const uint8_t* __restrict passed = outcomes.data();
  float* __restrict odds = odds_.data();
  float* __restrict weights = weights_.data();
  const size_t count = odds_.size();
  // Adding a constant to a sum multiplies its exponential.
  for (size_t i = 0; i < count; ++i) odds[i] *= passed[i] ? passedFactor : failedFactor;
  // Gives both classes the same total at the start. With 1000 faces and 9000 others, a face weighs
  // 4.5 and another window 0.5, which makes 4500 on each side.
  const float faceWeight = static_cast<float>(count - faceCount_) / faceCount_ / 2;
  for (size_t i = 0; i < faceCount_; ++i) weights[i] = faceWeight / odds[i];
  // The slope of the logistic loss, which stays below 1 however face-like the window looks,
  // whereas a face's weight grows without such a bound.
  for (size_t i = faceCount_; i < count; ++i) weights[i] = odds[i] / (1 + odds[i]);
}

void Booster::addFixed(const std::vector<uint8_t>& outcomes, int32_t high, int32_t low) {
  // Only the difference of the scores counts: 30 and 10 enter the sums as plus and minus 10 units,
  // just as 20 and 0 would.
  const float half = (high - low) / 2.f / kScoreUnit;
  addConstants(outcomes, {-half, half});
}

// One damped Newton step for each of the term's two values.
void Booster::refit(Term& term, float rate) {
  const std::span<const float> weights = weights_;
  const std::array ofFaces = weightByOutcome(weights.first(faceCount_), term.outcomes.data());
  const std::array ofOthers = weightByOutcome(weights.subspan(faceCount_), term.outcomes.data() + faceCount_);
  // A thousandth of the total weight. It keeps the division defined for an outcome that no example
  // has, whose step is then 0, and holds back steps that rest on little weight.
  const double prior = 1e-3 * (ofFaces[0] + ofFaces[1] + ofOthers[0] + ofOthers[1]);
  std::array<float, 2> steps;
  for (const int32_t outcome : {0, 1}) {
    // With a face weight of 30, another weight of 10 and a prior of 0.1, the full step is 20 /
    // 40.1, about 0.5.
    steps[outcome] = rate * (ofFaces[outcome] - ofOthers[outcome]) / (ofFaces[outcome] + ofOthers[outcome] + prior);
    term.values[outcome] += steps[outcome];
  }
  // The sums already contain the term's old values, so only the steps are added. That is what
  // allows a term to be refitted any number of times.
  addConstants(term.outcomes, steps);
}

int32_t Booster::bestSplit() const {
  std::vector<std::pair<int32_t, size_t>> bySum;
  double weight = 0, balance = 0;
  const auto signedWeight = [this](size_t index) { return index < faceCount_ ? weights_[index] : -weights_[index]; };
  for (size_t index = 0; index < examples_.size(); ++index) {
    bySum.emplace_back(examples_[index].sample->previousSum, index);
    weight += weights_[index];
    balance += signedWeight(index);
  }
  std::sort(bySum.begin(), bySum.end());

  double weightBelow = 0, balanceBelow = 0;
  std::pair<double, int32_t> best = {};
  // Each sum is tried as the split, with itself on the lower side, which matches the `>` in
  // startTerm(). The gain is high if both sides lean clearly to one class; the 1 in each
  // denominator tempers sides of little weight.
  for (const auto& [sum, index] : bySum) {
    weightBelow += weights_[index];
    balanceBelow += signedWeight(index);
    const double gain =
        square(balanceBelow) / (weightBelow + 1) + square(balance - balanceBelow) / (weight - weightBelow + 1);
    best = std::max(best, {gain, sum});
  }
  return best.second;
}

Booster::Term Booster::startTerm(int32_t split) const {
  Term term;
  for (const Example& example : examples_) term.outcomes.push_back(example.sample->previousSum > split);
  return term;
}

void Booster::addStart(int32_t split) {
  fixed_.start.split = split;
  start_ = startTerm(split);
  refit(*start_, 1);
}

void Booster::addFixedStart(const Start& start) {
  // start_ stays empty, so stage() passes these scores on unchanged and addNodes() never refits
  // them.
  fixed_.start = start;
  addFixed(startTerm(start.split).outcomes, start.above, start.below);
}

void Booster::addFixedNode(const Node& node) {
  fixed_.nodes.push_back(node);
  addFixed(matrix_.outcomes(node.feature, node.threshold), node.high, node.low);
}

void Booster::addNodes(int32_t count, float rate, int32_t searchSamples, FeatureSearch& search, test::Random& random) {
  std::optional<Subset> subset;
  for (int32_t added = 0; added < count; ++added) {
    // The first pass always draws, so the subset exists from then on. Its members serve for six
    // nodes, but their weights are renewed for each.
    if (added % kNodesPerSubset == 0) subset.emplace(examples_, weights_, searchSamples, random);
    const std::vector finalists = search.propose(subset->matrix, subset->weightsFrom(weights_), kFinalists);
    // The subset only nominates. The winner and its threshold are decided on all examples.
    const Split best = matrix_.rank(finalists, weights_).front();
    search.remember(best.feature);
    refit(nodes_.emplace_back(best, Term{matrix_.outcomes(best.feature, best.threshold)}).second, rate);

    // Earlier terms were fitted without the later ones. Going back to them gets more out of a fixed number of nodes.
    for (int32_t i = 0; i < kRefitsPerNode; ++i) refit(nodes_[random.next() % nodes_.size()].second, rate);
    if (start_ && added % kNodesPerSubset == 0) refit(*start_, rate);
  }
}

Stage Booster::stage() const {
  Stage stage = fixed_;
  // The values are indexed by outcome, so the one for outcome 1, above the split, comes first.
  if (start_) stage.start = {fixed_.start.split, toScore(start_->values[1]), toScore(start_->values[0])};
  for (const auto& [split, term] : nodes_) {
    stage.nodes.push_back({split.feature, split.threshold, toScore(term.values[1]), toScore(term.values[0])});
  }
  return stage;
}

}  // namespace tvk::training
