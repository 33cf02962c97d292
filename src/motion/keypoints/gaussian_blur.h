// The separable Gaussian blur of the keypoint detector and of the descriptor's gradient map, on images of floats.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"

namespace tvk {

inline constexpr int32_t kLongestBlurHalf = 21;

// Symmetric taps: taps[i] weighs the samples i pixels away on either side. Beyond the radius they are 0.
struct BlurKernel {
  float taps[kLongestBlurHalf + 1];
  int32_t radius;
};

// 43 taps, with those of 2^-11 or less dropped: radius 3 at sigma 0.97, 6 at 1.8 and 10 at 3.09.
BlurKernel detectorBlurKernel(float sigma);
// Sigma 1.5 in 41 taps, with those of 2^-9 or less dropped: radius 4.
BlurKernel descriptorBlurKernel();

// Blurs the floats of `src` (width x height) along its rows into `transposed` (height x width), then along the rows of
// that into `dst`, so that `dst` is `src` blurred both ways in its own orientation. Edge pixels repeat outwards. `dst`
// may be `src`; all three are INT32 images used as floats.
void blurSeparably(tvk_Image& dst, const tvk_Image& src, tvk_Image& transposed, const BlurKernel& kernel);

}  // namespace tvk
