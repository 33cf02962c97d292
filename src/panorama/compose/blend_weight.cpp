/*
 * Weighs a new image against the claim held at a cell's corner, and replaces that claim when the
 * new one is better. Init fixes the mode and the reciprocals of the sides; after that calc changes
 * nothing in the calculator. Calc settles constant and unknown modes, unclaimed corners and far
 * offsets itself, and leaves the rest to a bid by mode. The claim it writes has to come back as
 * the held value for the next image at that corner.
 */
#include "panorama/compose/blend_weight.h"

#include "foundation/memory/primitives.h"
#include "panorama/canvas/render_request.h"

using namespace tvk;

namespace {

using Calculator = tvk_Panorama4AlphaValueCalculator;

constexpr int32_t kScaleShift = 18;
constexpr int32_t kSureWin = 2 * kOpaqueWeight;
constexpr int32_t kWeightLimit = 4 * kOpaqueWeight;
// 4096 pixels in Q15. The markers for "no claim" and "no mapping" lie far beyond.
constexpr int32_t kFar = 1 << 27;

struct Bid {
  int32_t weight;
  tvk_Point claim;
};

bool isFar(tvk_Point point) { return !contains({-kFar, -kFar, kFar + 1, kFar + 1}, point.x, point.y); }

int64_t squaredLength(int64_t x, int64_t y) { return x * x + y * y; }

// Beyond 32 bits, only the leading digits are exact.
int64_t wideRoot(int64_t value) {
  // The root of a value is twice the root of its quarter, so the recursion ends once tvk_isqrt's
  // 32 bits suffice.
  return value > INT32_MAX ? 2 * wideRoot(value / 4) : tvk_isqrt(static_cast<int32_t>(value));
}

// A claim is the corner's offset from the image's centre, in eighths of a pixel.
Bid radialBid(tvk_Point onCanvas, tvk_Point held) {
  constexpr int32_t kEighthsShift = kQ15Shift - 3;
  const tvk_Point claim = {onCanvas.x >> kEighthsShift, onCanvas.y >> kEighthsShift};
  // Both offsets belong to the same corner, so their difference is the vector between the two
  // centres.
  const int64_t centreDistance = wideRoot(squaredLength(claim.x - held.x, claim.y - held.y));
  const int64_t advantage = squaredLength(held.x, held.y) - squaredLength(claim.x, claim.y);
  // Half the advantage over the centre distance is the distance from the bisector. The 8 turns
  // eighths into whole pixels, and the 1 keeps coinciding centres from dividing by zero. A claim
  // of (80, 0) against (-160, 0) gives 19200 / 2 / 1921 = 4, just under the true 5 pixels.
  return {saturateToInt32(advantage / 2 / (8 * centreDistance + 1)), claim};
}

// 0 at the image's centre, 1024 on its edges.
int64_t outwardness(const Calculator& calculator, tvk_Point inSource) {
  // Q15 less 4 bits is Q11, so an offset of half a side gives 2^11 / 2 = 1024.
  const auto along = [](int32_t offset, int64_t scale) { return std::abs((offset >> 4) * scale) >> kScaleShift; };
  return std::max(along(inSource.x, calculator.scaleX), along(inSource.y, calculator.scaleY));
}

// Positive when the new claim is the lower: 200 against 600 with a shift of 3 gives 50 before the
// clamp.
Bid lowestWins(int64_t claim, int32_t held, int32_t shift) {
  return {std::clamp(saturateToInt32((held - claim) >> shift), -kWeightLimit, kWeightLimit),
          {saturateToInt32(claim), 0}};
}

Bid makeBid(const Calculator& calculator, tvk_Point inSource, tvk_Point onCanvas, tvk_Point held) {
  switch (calculator.mode) {
    case kRadialWeight: return radialBid(onCanvas, held);
    case kLinearWeight: return lowestWins(outwardness(calculator, inSource), held.x, 3);
    case kQuadraticWeight: return lowestWins(square(outwardness(calculator, inSource) >> 3), held.x, 5);
    default: return {kSureWin, {}};
  }
}

bool isOutOfRange(int32_t mode, tvk_Point inSource, tvk_Point onCanvas) {
  if (mode == kMaskWeight) return isFar(inSource) || isFar(onCanvas);
  return isFar(mode == kRadialWeight ? inSource : onCanvas);
}

}  // namespace

tvk_Result tvk_construct_Panorama4AlphaValueCalculator(Calculator* calculator, tvk_Environment* env) {
  *calculator = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4AlphaValueCalculator(Calculator*) { return TVK_OK; }

tvk_Result tvk_Panorama4AlphaValueCalculator_init(Calculator* calculator, int32_t width, int32_t height, int32_t mode) {
  calculator->width = width;
  calculator->height = height;
  calculator->mode = mode;
  calculator->scaleX = (1 << kScaleShift) / std::max(width, 1);
  calculator->scaleY = (1 << kScaleShift) / std::max(height, 1);
  return TVK_OK;
}

tvk_Result tvk_Panorama4AlphaValueCalculator_calc(const Calculator* calculator, int32_t* weight, tvk_Point* claim,
                                                  int32_t sourceX, int32_t sourceY, int32_t canvasX, int32_t canvasY,
                                                  int32_t heldX, int32_t heldY) {
  const tvk_Point inSource = {sourceX, sourceY}, onCanvas = {canvasX, canvasY}, held = {heldX, heldY};
  const int32_t mode = calculator->mode;
  if (mode == kConstantWeight) {
    *weight = kHalfWeight;
  } else if (mode < kRadialWeight || mode > kMaskWeight) {
    *weight = isFar(held) ? kSureWin : 0;
  } else if (isFar(held)) {
    *weight = kSureWin;
    *claim = makeBid(*calculator, inSource, onCanvas, {}).claim;
  } else if (isOutOfRange(mode, inSource, onCanvas)) {
    *weight = -kSureWin;
  } else {
    const Bid bid = makeBid(*calculator, inSource, onCanvas, held);
    *weight = bid.weight;
    // A tie leaves the claim with its holder.
    if (bid.weight > 0) *claim = bid.claim;
  }
  return TVK_OK;
}
