// One window, cut from the detector's integral image, on which any feature can be read as the detector reads it.
#pragma once

#include <array>
#include <vector>

#include "faces/oriented_grid.h"
#include "model.h"

namespace tvk::training {

// The window sizes that training uses, spread evenly over the octave from 19 to 38 samples.
inline constexpr int32_t kScaleCount = 16;

// A feature on the patches of one scale.
struct PatchFeature {
  faces::FeatureCorners corners;
  float gain;  // from a patch's units to those of a node's threshold

  // The entries of one patch are `stride` apart.
  float response(const uint16_t* patch, ptrdiff_t stride = 1) const {
    const auto sum = [=](const faces::Corners& at) {
      return patch[at[0] * stride] + patch[at[1] * stride] - patch[at[2] * stride] - patch[at[3] * stride];
    };
    return static_cast<int16_t>(sum(corners.plus) - sum(corners.minus)) * gain;
  }
};

class Scale {
 public:
  static const Scale& of(int32_t index);

  int32_t ratio() const { return ratio_; }  // samples per unit, Q15
  int32_t windowSide() const { return ratio_ * faces::kWindowUnits >> kQ15Shift; }
  int32_t patchSide() const { return patchSide_; }
  // From sums of samples to a patch's units.
  double patchGain(int32_t sigma) const;
  PatchFeature place(const faces::Feature& feature) const;

 private:
  explicit Scale(int32_t ratio);

  int32_t ratio_;
  int32_t patchSide_;
  std::array<int32_t, faces::kGridPoints> lengths_;
};

struct Sample {
  // The window's summed-area table, turned upright and divided by its contrast. It wraps, but no feature's response
  // can: that is at most the window's area times its standard deviation.
  std::vector<uint16_t> patch;
  int32_t scale;
  int32_t previousSum;  // of the last stage that it passed
};

// The stage's sum for each sample.
std::vector<int32_t> sumsOf(const Stage& stage, const std::vector<Sample>& samples);

}  // namespace tvk::training
