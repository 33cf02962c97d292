// Scans windows of one size over one rectangle and lists those that look like a face.
#pragma once

#include <cstdint>

#include "faces/cascade_set.h"
#include "faces/face.h"
#include "faces/integral_image.h"
#include "faces/scale_table.h"
#include "faces/skin_map.h"
#include "faces/tables.h"

struct tvk_FaceClassifier {
  tvk_FaceFinderCascadeTreeSC* cascades;  // the caller's, like the tables
  const tvk_FaceFinderTbl* tables;
  tvk_FaceFinderScTbl scale;
  int32_t minVariance;
  int32_t maxVariance;  // exclusive
  int32_t candidateCount;
  int32_t candidateCapacity;
  int32_t confirmations;  // how many of a window's eight neighbours must agree with it
  tvk_FaceFinderFace* candidates;
  tvk_Environment* env;
};

namespace tvk::faces {

// A window covers at most two samples per unit.
inline constexpr int32_t kMaxScaleRatio = 2 * kQ15One;

// Samples per window unit, in Q15.
constexpr int32_t scaleRatio(int32_t size, int32_t shrink) {
  return saturateToInt32(int64_t{size} * kQ15One / shrink / kWindowUnits);
}

// How many samples from a window's origin its features can read. A rectangle's position and size are rounded apart, so
// this may be one more than the scaled window.
constexpr int32_t windowReach(int32_t ratio) {
  int32_t reach = 0;
  for (int32_t start = 0; start < kWindowUnits; ++start) {
    reach = std::max(reach, scaleQ15(start, ratio) + scaleQ15(kWindowUnits - start, ratio));
  }
  return reach;
}

struct Contrast {
  int32_t mean;
  int32_t sigma;  // 0 for a window too flat or too busy to be a face
};

// Measures the windows of one side on one integral image.
class ContrastGate {
 public:
  ContrastGate(const tvk_FaceClassifier& classifier, const tvk_FaceFinderImage32& integral, int32_t side)
      : classifier_(classifier),
        integral_(integral),
        right_(side),
        down_(side * integral.columns),
        normaliser_((1u << kNormaliserBits) / square(side)) {}

  // The normaliser is rounded down, which overstates the variance of bright windows. The cascades are trained with it.
  Contrast measure(int32_t entry) const {
    const uint32_t mean = windowSum(integral_.sums + entry) * normaliser_ >> kNormaliserBits;
    const uint32_t meanSquare = windowSum(integral_.halfSquares + entry) * 2 * normaliser_ >> kNormaliserBits;
    const auto variance = static_cast<int32_t>(meanSquare - mean * mean);
    const bool plausible = variance >= classifier_.minVariance && variance < classifier_.maxVariance;
    return {static_cast<int32_t>(mean), plausible ? classifier_.tables->sqrt[variance] : 0};
  }

 private:
  static constexpr int32_t kNormaliserBits = 16;

  uint32_t windowSum(const uint32_t* at) const { return at[0] + at[down_ + right_] - at[down_] - at[right_]; }

  const tvk_FaceClassifier& classifier_;
  const tvk_FaceFinderImage32& integral_;
  int32_t right_;
  int32_t down_;
  uint32_t normaliser_;
};

// Makes the scale table and the cascades ready for windows of this ratio.
tvk_Result prepareScale(tvk_FaceClassifier& classifier, const tvk_FaceFinderImage32& integral, int32_t ratio,
                        int32_t orientationMask);

// Whether about 70% of the window's cells are skin.
bool isMostlySkin(const tvk_FaceFinderCmap& skin, int32_t x, int32_t y, int32_t size);

}  // namespace tvk::faces

extern "C" {

tvk_Result tvk_construct_FaceClassifier(tvk_FaceClassifier* classifier, tvk_Environment* env);
tvk_Result tvk_destruct_FaceClassifier(tvk_FaceClassifier* classifier);
tvk_Result tvk_FaceClassifier_init(tvk_FaceClassifier* classifier, tvk_FaceFinderCascadeTreeSC* cascades,
                                   const tvk_FaceFinderTbl* tables);
tvk_Result tvk_FaceClassifier_clear(tvk_FaceClassifier* classifier);

// Replaces the candidate list. Area, size and step are image pixels. `skin` may be null; if it is not, each candidate
// is cleared from it, so that windows which overlap one fail from then on. TVK_UNSUPPORTED if the window would cover
// more than 38 samples.
tvk_Result tvk_FaceClassifier_find(tvk_FaceClassifier* classifier, const tvk_FaceFinderImage32* integral,
                                   tvk_FaceFinderCmap* skin, const tvk_Rect* area, int32_t size, int32_t step,
                                   int32_t orientationMask);
}
