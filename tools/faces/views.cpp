/*
 * Makes the varied grey views that the detector is trained on. A face tile is first relit and
 * sharpened or softened by retouch(), a background is taken as it is; then a random Placement says
 * which part of the source to show, and render() reads it through Grey::sample() while changing
 * tone and adding noise. All variation comes from the one Random passed along, so adding, removing
 * or reordering a draw changes every view after it.
 */
#include "views.h"

#include <array>
#include <cmath>

namespace tvk::training {
namespace {

constexpr float kEyeRow = 22;
constexpr float kEyeFromMiddle = 9.5f;

// How often each variation is applied.
constexpr double kSunglassesShare = 0.05;
constexpr double kBrimShadowShare = 0.08;
// Tried only where there is no brim shadow, so about 11% of the faces get one: 0.92 * 0.12.
constexpr double kCastShadowShare = 0.12;
constexpr double kTiltedBackgroundShare = 0.55;
constexpr double kInvertedBackgroundShare = 0.2;

bool chance(Random& random, double share) { return random.real(0, 1) < share; }
// Even in ratio, not in difference: between 0.5 and 2, half of the draws are below 1. Both bounds
// must be positive.
double logUniform(Random& random, double low, double high) { return low * std::pow(high / low, random.real(0, 1)); }
// A linear ramp one unit wide: 0 up to -0.5, a half at 0, and 1 from 0.5 on.
float smoothStep(float distance) { return std::clamp(0.5f + distance, 0.f, 1.f); }

// Where a view lies in its source.
struct Placement {
  // The centre is in pixels of the source, with pixel corners at whole coordinates.
  double centreX, centreY;
  double pixelsPerSample;
  double roll;     // degrees
  double stretch;  // of the width against the height
  bool mirrored;
};

// Exposure and contrast as another camera might have chosen them.
std::array<float, 256> toneCurve(Random& random, bool inverted) {
  const double gamma = logUniform(random, 0.7, 1.4), gain = logUniform(random, 0.7, 1.4), lift = random.real(-12, 16);
  std::array<float, 256> curve;
  for (int32_t level = 0; level < 256; ++level) {
    // Values may leave the range of a byte: a gamma of 1, a gain of 1.4 and a lift of 16 take
    // level 200 to 296. They are clamped in render(), after the noise is added.
    curve[inverted ? 255 - level : level] = static_cast<float>(255 * gain * std::pow(level / 255.0, gamma) + lift);
  }
  return curve;
}

View render(const Grey& source, const Placement& at, int32_t side, int32_t shrink, bool inverted, Random& random) {
  const std::array<float, 256> tone = toneCurve(random, inverted);
  // Scaled so that a random signed 32-bit number becomes noise of at most 0.5 to 6 levels either
  // way.
  const auto noise = static_cast<float>(logUniform(random, 0.5, 6) / INT32_MAX);
  // Source pixels for each pixel of the view: 3 per sample at a shrink of 2 make 1.5. Mirroring
  // turns only the horizontal step round, and a larger stretch shortens it, which widens what is
  // seen.
  const double step = at.pixelsPerSample / shrink, stepX = (at.mirrored ? -step : step) / at.stretch;
  const double cosine = std::cos(toRadians(at.roll)), sine = std::sin(toRadians(at.roll));

  View view = {Grey(side * shrink, side * shrink), shrink};
  // Midway between the outer pixels' centres, 11.5 for 24 pixels, so the view turns about its
  // exact middle.
  const double middle = (side * shrink - 1) / 2.0;
  uint8_t* pixel = view.picture.pixels.data();
  for (int32_t row = 0; row < view.picture.height; ++row) {
    for (int32_t column = 0; column < view.picture.width; ++column) {
      const double right = column - middle, down = row - middle;
      // Interpolation stays between the levels of the four pixels around, so the rounded result is
      // a valid index into `tone`.
      const float level = source.sample(static_cast<float>(at.centreX + stepX * (cosine * right - sine * down)),
                                        static_cast<float>(at.centreY + step * (sine * right + cosine * down)));
      // Rounded in float, as when the built-in cascades were trained, so that the views come out the same.
      // NOLINTBEGIN(bugprone-incorrect-roundings)
      const float exposed = tone[static_cast<int32_t>(level + 0.5f)] + noise * static_cast<int32_t>(random.next());
      *pixel++ = clampToByte(static_cast<int32_t>(exposed + 0.5f));
      // NOLINTEND(bugprone-incorrect-roundings)
    }
  }
  return view;
}

// The portraits are evenly lit and unobstructed; faces out of doors are not.
class Lighting {
 public:
  explicit Lighting(Random& random)
      : slopeX_(random.gaussian(0.007)),
        slopeY_(random.gaussian(0.005)),
        glasses_(chance(random, kSunglassesShare) ? random.real(0.4, 0.85) : 0),
        lensRadius_(random.real(7, 9)) {
    double direction = random.real(0, kTwoPi);
    if (chance(random, kBrimShadowShare)) {
      // About -90 degrees. As y grows downwards, this points up, and the shadow falls on the top
      // of the face.
      direction = random.gaussian(0.15) - kHalfPi;
      shadowEdge_ = random.real(4, 18);
      shadow_ = random.real(0.3, 0.7);
    } else if (chance(random, kCastShadowShare)) {
      // A negative edge puts the tile's centre in the shadow: at -4 the ramp in gainAt() gets 4 /
      // 5 there, which is full shadow.
      shadowEdge_ = random.real(-4, 16);
      shadow_ = random.real(0.2, 0.55);
    }
    towardsShadowX_ = std::cos(direction);
    towardsShadowY_ = std::sin(direction);
  }

  // From the tile's centre.
  float gainAt(float x, float y) const {
    constexpr float kPenumbra = 5, kLensAspect = 1.4f;
    const float inShadow = smoothStep((x * towardsShadowX_ + y * towardsShadowY_ - shadowEdge_) / kPenumbra);
    // The absolute value of x folds the face about its middle, so one lens serves both eyes. The
    // aspect makes lenses wider than high: a radius of 8 reaches about 5.7 pixels up and down.
    const float fromEye = square(std::abs(x) - kEyeFromMiddle) + square((y + kTileCentre - kEyeRow - 1) * kLensAspect);
    // Close to the rim this is nearly the distance to it in pixels, without a square root: for a
    // radius of 8, a point 7 from the eye gives 15 / 16.
    const float inLens = smoothStep((square(lensRadius_) - fromEye) / (2 * lensRadius_));
    // Without a shadow or glasses their strengths are 0 and the factors 1.
    return (1 + slopeX_ * x + slopeY_ * y) * (1 - shadow_ * inShadow) * (1 - glasses_ * inLens);
  }

 private:
  float slopeX_, slopeY_;
  float glasses_, lensRadius_;
  float shadow_ = 0, shadowEdge_ = 0, towardsShadowX_, towardsShadowY_;
};

// Under another light, and a little softer or sharper.
Grey retouch(const Grey& tile, Random& random) {
  const Lighting lighting(random);
  // Below zero it softens: -0.7 leaves 0.3 of the pixel and takes 0.7 of its neighbours' mean.
  const auto sharpening = static_cast<float>(random.real(-0.7, 1.2));
  // Starts as a copy because the loops leave out the outermost pixels, which lack a neighbour;
  // those keep their old levels.
  Grey result = tile;
  for (int32_t y = 1; y < kTileSide - 1; ++y) {
    const uint8_t* __restrict from = &tile.pixels[y * kTileSide];
    uint8_t* __restrict to = &result.pixels[y * kTileSide];
    for (int32_t x = 1; x < kTileSide - 1; ++x) {
      const float around = (from[x - 1] + from[x + 1] + from[x - kTileSide] + from[x + kTileSide]) / 4.f;
      const float gain = lighting.gainAt(x + 0.5f - kTileCentre, y + 0.5f - kTileCentre);
      // Rounded as when the built-in cascades were trained.
      // NOLINTNEXTLINE(bugprone-incorrect-roundings)
      to[x] = clampToByte(static_cast<int32_t>((from[x] + sharpening * (from[x] - around)) * gain + 0.5f));
    }
  }
  return result;
}

}  // namespace

Grey::Grey(const test::Picture& picture) : Grey(picture.width, picture.height) {
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = clampToByte(roundToInt32(test::lumaOf(picture.pixels[i])));
}

float Grey::sample(float x, float y) const {
  const auto fold = [](float position, int32_t side) {
    // Just under the last index, so that the pixels to the right and below exist too: with a side
    // of 100, `left` is at most 98. The 0.5 moves from corners to pixel centres. Position 105.5
    // becomes 105 and is mirrored to about 93; positions too far out for one reflection end at 0.
    const float last = side - 1.001f;
    return std::max(0.f, last - std::abs(last - std::abs(position - 0.5f)));
  };
  x = fold(x, width);
  y = fold(y, height);
  const auto left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
  const uint8_t* at = &pixels[top * width + left];
  const float upper = at[0] + (at[1] - at[0]) * (x - left),
              lower = at[width] + (at[width + 1] - at[width]) * (x - left);
  return upper + (lower - upper) * (y - top);
}

View viewOfFace(const Grey& tile, FacePose pose, int32_t side, Random& random) {
  // Tile pixels for each sample: a box of 24 pixels that is to span 12 samples gives 2. The shifts
  // below are scaled by it, to stay within half a sample.
  const double pixelsPerSample = kBoxSide / pose.boxSide;
  const Placement placement = {kTileCentre + pixelsPerSample * random.real(-0.5, 0.5),
                               kWindowCentreY + pixelsPerSample * random.real(-0.5, 0.5),
                               pixelsPerSample,
                               pose.roll,
                               logUniform(random, 0.92, 1.08),
                               chance(random, 0.5)};
  const int32_t shrink = chance(random, 0.04) ? 4 : random.integer(1, 2);
  return render(retouch(tile, random), placement, side, shrink, false, random);
}

View viewOfBackground(const Grey& background, int32_t side, Random& random) {
  const double pixelsPerSample = logUniform(random, 0.7, 6);
  const auto centre = [&](int32_t length) {
    // Lets the view hang over the edge by a limited amount, which sample() fills by mirroring. A
    // view 120 pixels wide on a length of 300 has its centre between 40 and 260. On a length of 90
    // the minimum applies, and the range is 30 to 60 instead of empty.
    const double inset = std::min(side * pixelsPerSample, 1.0 * length) / 3;
    return random.real(inset, length - inset);
  };
  const Placement placement = {centre(background.width),
                               centre(background.height),
                               pixelsPerSample,
                               chance(random, kTiltedBackgroundShare) ? random.real(-45, 45) : random.gaussian(3),
                               logUniform(random, 0.75, 1.33),
                               chance(random, 0.5)};
  // Finer pixels are made only where the source has the detail: at 6 source pixels per sample, a
  // shrink of 4 still steps 1.5 pixels at a time.
  const int32_t shrink = pixelsPerSample > 4 && chance(random, 0.3) ? 4 : pixelsPerSample > 1.5 ? 2 : 1;
  return render(background, placement, side, shrink, chance(random, kInvertedBackgroundShare), random);
}

}  // namespace tvk::training
