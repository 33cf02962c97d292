/*
 * Evaluates many features on many weighted examples at once, to find the features and thresholds
 * that best separate faces from other windows. The constructor interleaves the patches in blocks
 * of up to kLanes examples, and rank and outcomes compute one response per lane. rank collects the
 * weights in histograms, from which bestSplit picks each feature's threshold. Weights and outcomes
 * follow the order of the examples given to the constructor.
 */
#include "sample_matrix.h"

#include <algorithm>
#include <utility>

namespace tvk::training {
namespace {

// Thresholds lie on a grid that spans two standard deviations either way.
constexpr int32_t kBinCount = 128;
constexpr int32_t kBinWidth = 128;
// The bin that starts at response 0. Bin 70 starts at (70 - 64) * 128 = 768.
constexpr int32_t kZeroBin = kBinCount / 2;

// The weight of other windows [0] and of faces [1] by response.
using Histogram = std::array<std::array<float, kBinCount>, 2>;

Split bestSplit(const faces::Feature& feature, const Histogram& histogram) {
  constexpr float kPriorShare = 1e-3f;  // keeps a nearly empty side from looking certain
  std::array<float, kBinCount> weightBelow, balanceBelow, gains;
  float weight = 0, balance = 0;
  for (int32_t bin = 0; bin < kBinCount; ++bin) {
    // Stored before this bin is added, since a threshold at the bin's lower edge leaves the bin
    // itself on the upper side.
    weightBelow[bin] = weight;
    balanceBelow[bin] = balance;
    weight += histogram[1][bin] + histogram[0][bin];
    balance += histogram[1][bin] - histogram[0][bin];
  }
  const float prior = kPriorShare * weight;
  for (int32_t bin = 0; bin < kBinCount; ++bin) {
    // Each side counts its squared balance over its weight. Three faces above and one other window
    // below, all of weight 1, give nearly 9 / 3 + 1 / 1 = 4, against 4 / 4 = 1 without a split.
    gains[bin] = square(balanceBelow[bin]) / (weightBelow[bin] + prior) +
                 square(balance - balanceBelow[bin]) / (weight - weightBelow[bin] + prior);
  }
  const auto best = static_cast<int32_t>(std::max_element(gains.begin(), gains.end()) - gains.begin());
  return {feature, (best - kZeroBin) * kBinWidth, gains[best]};
}

}  // namespace

SampleMatrix::SampleMatrix(std::span<const Example> examples) : size_(examples.size()) {
  for (int32_t index = 0; index < std::ssize(examples); ++index) {
    const auto& [sample, isFace] = examples[index];
    // All lanes of a block share one scale and one label, so examples sorted by these fill the
    // blocks best.
    if (blocks_.empty() || blocks_.back().count == kLanes || blocks_.back().scale != sample->scale ||
        blocks_.back().isFace != isFace) {
      blocks_.push_back({sample->scale, isFace, index, 0, std::vector<Row>(sample->patch.size())});
    }
    Block& block = blocks_.back();
    for (size_t entry = 0; entry < sample->patch.size(); ++entry)
      block.rows[entry].lanes[block.count] = sample->patch[entry];
    ++block.count;
  }
}

std::vector<Split> SampleMatrix::rank(std::span<const faces::Feature> features, std::span<const float> weights) const {
  std::vector<Histogram> histograms(features.size());
  std::vector<PatchFeature> placed(features.size());
  int32_t placedScale = -1;
  for (const Block& block : blocks_) {
    // Features are placed anew only when the scale changes; the initial -1 matches no scale.
    if (std::exchange(placedScale, block.scale) != block.scale) {
      const Scale& scale = Scale::of(block.scale);
      std::transform(features.begin(), features.end(), placed.begin(),
                     [&](const auto& one) { return scale.place(one); });
    }
    // Entry e of lane l lies at e * kLanes + l, which is why response gets a stride.
    const auto* patches = reinterpret_cast<const uint16_t*>(block.rows.data());
    const float* blockWeights = &weights[block.first];
    for (size_t index = 0; index < features.size(); ++index) {
      const PatchFeature feature = placed[index];
      std::array<int32_t, kLanes> bins;
      for (int32_t lane = 0; lane < kLanes; ++lane) {
        const float position = feature.response(patches + lane, kLanes) * (1.f / kBinWidth) + kZeroBin;
        // A response of 1000 falls into bin 71; those beyond the grid go to the bins at its ends.
        bins[lane] = std::clamp(static_cast<int32_t>(position), 0, kBinCount - 1);
      }
      float* histogram = histograms[index][block.isFace].data();
#pragma GCC unroll 4
      // Stops at `count`, because the lanes behind it hold no example.
      for (int32_t lane = 0; lane < block.count; ++lane) histogram[bins[lane]] += blockWeights[lane];
    }
  }
  std::vector<Split> splits;
  for (size_t index = 0; index < features.size(); ++index)
    splits.push_back(bestSplit(features[index], histograms[index]));
  // Stable, so features of equal gain keep the order in which they were given.
  std::stable_sort(splits.begin(), splits.end(), [](const Split& a, const Split& b) { return a.gain > b.gain; });
  return splits;
}

std::vector<uint8_t> SampleMatrix::outcomes(const faces::Feature& feature, int32_t threshold) const {
  std::vector<uint8_t> passed(size_);
  for (const Block& block : blocks_) {
    const PatchFeature placed = Scale::of(block.scale).place(feature);
    const auto* patches = reinterpret_cast<const uint16_t*>(block.rows.data());
    std::array<uint8_t, kLanes> lanes;
    // Compares the response itself, not its bin, just as sumsOf does.
    for (int32_t lane = 0; lane < kLanes; ++lane) lanes[lane] = placed.response(patches + lane, kLanes) > threshold;
    std::copy_n(lanes.begin(), block.count, &passed[block.first]);
  }
  return passed;
}

}  // namespace tvk::training
