/*
 * Converts between the detector's units and those of the patches, so that a stage can be evaluated
 * on stored samples. Scale holds the rounded lengths and the gains for one window size, place
 * turns a feature into patch offsets, and sumsOf adds up a stage's nodes with them.
 */
#include "sample.h"

#include "faces/classifier.h"
#include "foundation/math/raw_double.h"

namespace tvk::training {
namespace {

// What one window unit that is one standard deviation brighter adds to a patch.
constexpr double kCountsPerDeviation = 80;
// A sigma of 64 gives a gain of 80 at a ratio of 1, and a sigma of 128 gives 40.
constexpr double kSigmaPerDeviation = 64;

}  // namespace

const Scale& Scale::of(int32_t index) {
  static const std::vector<Scale> scales = [] {
    std::vector<Scale> all;
    for (int32_t i = 0; i < kScaleCount; ++i) {
      // The half puts each ratio in the middle of its step: they run from about 1.02 to 1.96.
      all.push_back(Scale(roundToInt32(kQ15One * tvk_RawDouble_exp2((i + 0.5) / kScaleCount))));
    }
    return all;
  }();
  return scales[index];
}

Scale::Scale(int32_t ratio) : ratio_(ratio), patchSide_(faces::windowReach(ratio) + 1) {
  for (int32_t units = 0; units < faces::kGridPoints; ++units) lengths_[units] = faces::scaleQ15(units, ratio);
}

double Scale::patchGain(int32_t sigma) const {
  return kCountsPerDeviation * kSigmaPerDeviation / sigma / square(static_cast<double>(ratio_) / kQ15One);
}

PatchFeature Scale::place(const faces::Feature& feature) const {
  PatchFeature placed;
  const auto setCorners = [this](faces::Corners& corners, faces::UnitRect rect) {
    // Sizes are rounded apart from positions, so a rectangle covers the same number of samples
    // wherever it lies.
    const int32_t across = lengths_[rect.width], down = lengths_[rect.height] * patchSide_;
    corners[0] = lengths_[rect.y] * patchSide_ + lengths_[rect.x];
    corners[1] = corners[0] + across + down;
    corners[2] = corners[0] + down;
    corners[3] = corners[0] + across;
  };
  setCorners(placed.corners.plus, feature.plus);
  setCorners(placed.corners.minus, feature.minus);
  const int32_t reciprocal = kQ15One / (lengths_[feature.plus.width] * lengths_[feature.plus.height]);
  // The patch already contains patchGain(sigma), which is patchGain(1) / sigma. Dividing by
  // patchGain(1) leaves the sums divided by sigma, as the thresholds need them.
  placed.gain = static_cast<float>(faces::kDirectGain * reciprocal / patchGain(1));
  return placed;
}

std::vector<int32_t> sumsOf(const Stage& stage, const std::vector<Sample>& samples) {
  std::array<std::vector<PatchFeature>, kScaleCount> placed;
  for (int32_t scale = 0; scale < kScaleCount; ++scale) {
    for (const Node& node : stage.nodes) placed[scale].push_back(Scale::of(scale).place(node.feature));
  }
  std::vector<int32_t> sums;
  for (const Sample& sample : samples) {
    // The start depends on the sum of the stage before, so `previousSum` must come from the stage
    // that precedes this one.
    int32_t sum = stage.start.valueFor(sample.previousSum);
    const PatchFeature* feature = placed[sample.scale].data();
    for (const Node& node : stage.nodes) {
      sum += node.low + (node.high - node.low) * (feature++->response(sample.patch.data()) > node.threshold);
    }
    sums.push_back(sum);
  }
  return sums;
}

}  // namespace tvk::training
