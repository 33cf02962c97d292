/*
 * Finds the window whose colours best match a stored model by scoring a small grid of positions
 * and moving to their weighted mean. Init allocates the model's bins, set fills and ranks them
 * from one image, and track searches later images from the last window. Tracking updates the
 * window but not the model, which stays as set left it.
 */
#include "faces/tracking/histogram_tracker.h"

#include "foundation/memory/scope_exit.h"

using namespace tvk;

namespace {

using Tracker = tvk_FaceTrackerLightImpl;
using Pair = tvk_FaceTrackerLightYUVHist;

// A pass tries 5 by 5 positions, a quarter of the side apart, and finds their mean in sixteenths of that.
constexpr int32_t kReach = 2;
constexpr int32_t kStepsPerSide = 4;
constexpr int32_t kFractions = 16;
constexpr int32_t kFinePasses = 2;

// The model and each candidate are sized here from the same fields, so their bins line up. Those
// fields must not change between init and track.
tvk_Result initPair(const Tracker& tracker, Pair& pair) {
  return tvk_FaceTrackerLightYUVHist_init(&pair, tracker.lumaShift, tracker.chromaShift, tracker.chromaShift,
                                          tracker.lumaTopCapacity, tracker.chromaTopCapacity);
}

// The shifts are done in 32 bits, so the side and the coordinates must stay below 65536. A side of
// 60 with a grid of 16 gives a step of 122880, or 3.75 pixels.
tvk_Result fillAt(const Tracker& tracker, Pair& pair, const tvk_Image& image, tvk_Point at, const Pair* clearing) {
  const int32_t step = (tracker.side << kQ15Shift) / tracker.grid;
  return tvk_FaceTrackerLightYUVHist_setA(&pair, &image, step, at.x << kQ15Shift, step, at.y << kQ15Shift, tracker.grid,
                                          tracker.grid, clearing);
}

struct Pass {
  int32_t peak;  // 0 if nothing resembled the model
  tvk_Point best;
  tvk_Point mean;  // weighted by score
};

Pass searchAround(const Tracker& tracker, Pair& candidate, const tvk_Image& image, tvk_Point origin) {
  const int32_t side = tracker.side;
  const auto inside = [&](int32_t x, int32_t y) {
    return tvk_Point{x < 0 ? 0 : std::min(x, image.width - side), y < 0 ? 0 : std::min(y, image.height - side)};
  };
  Pass pass = {};
  int32_t total = 0;
  tvk_Point moment = {};
  for (int32_t row = -kReach; row <= kReach; ++row) {
    for (int32_t column = -kReach; column <= kReach; ++column) {
      const int32_t x = origin.x + column * side / kStepsPerSide, y = origin.y + row * side / kStepsPerSide;
      // The test uses the centre of the unshifted window, so a window partly outside still counts;
      // `inside` then pushes it back before sampling.
      if (!contains(boundsOf(image), x + side / 2, y + side / 2)) continue;
      int32_t score;
      fillAt(tracker, candidate, image, inside(x, y), &tracker.model);
      tvk_FaceTrackerLightYUVHist_cor(&tracker.model, &candidate, &score);
      total += score;
      // The weights are grid offsets from -2 to 2, even where the window was pushed back from the
      // edge.
      moment = {moment.x + column * score, moment.y + row * score};
      if (score > pass.peak) pass = {score, inside(x, y)};
    }
  }
  // Avoids a division by zero. The mean is then unset, so callers must look at the peak first.
  if (total == 0) return pass;
  // With a side of 64, a sum of 3000 and a total of 10000, 48000 / 10000 gives 4 sixteenths, and
  // 64 * 4 / 64 moves the window 4 pixels.
  const auto shift = [&](int32_t sum) { return side * (kFractions * sum / total) / (kFractions * kStepsPerSide); };
  pass.mean = inside(origin.x + shift(moment.x), origin.y + shift(moment.y));
  return pass;
}

}  // namespace

// Init reads the shifts and capacities, so changes to these defaults must come before it.
tvk_Result tvk_construct_FaceTrackerLightImpl(Tracker* tracker, tvk_Environment* env) {
  *tracker = {.lumaShift = 0,
              .chromaShift = 2,
              .lumaTopCapacity = 16,
              .chromaTopCapacity = 32,
              .stability = 1,
              .grid = 16,
              .env = env};
  return tvk_construct_FaceTrackerLightYUVHist(&tracker->model, env);
}

tvk_Result tvk_destruct_FaceTrackerLightImpl(Tracker* tracker) {
  return tvk_destruct_FaceTrackerLightYUVHist(&tracker->model);
}

tvk_Result tvk_FaceTrackerLightImpl_init(Tracker* tracker, int32_t, int32_t) {
  tracker->hasModel = 0;
  return initPair(*tracker, tracker->model);
}

tvk_Result tvk_FaceTrackerLightImpl_set(Tracker* tracker, const tvk_Image* image, const tvk_Rect* window) {
  tracker->window = *window;
  tracker->side = width(*window);
  tracker->hasModel = 1;
  // A null `clearing` zeroes all bins. Compile ranks every bin, so counts left from an earlier
  // model would otherwise enter the top list.
  const tvk_Result result = fillAt(*tracker, tracker->model, *image, {window->left, window->top}, nullptr);
  return result | tvk_FaceTrackerLightYUVHist_compile(&tracker->model);
}

tvk_Result tvk_FaceTrackerLightImpl_track(Tracker* tracker, const tvk_Image* image, int32_t* score, tvk_Rect* window) {
  if (!tracker->hasModel) return TVK_OK;
  Pair candidate;
  tvk_construct_FaceTrackerLightYUVHist(&candidate, tracker->env);
  // Registered before the bins are allocated, so a failed init is cleaned up as well.
  const ScopeExit cleanUp([&] { tvk_destruct_FaceTrackerLightYUVHist(&candidate); });
  if (const tvk_Result result = initPair(*tracker, candidate); result != TVK_OK) return result;

  tvk_Point at = {tracker->window.left, tracker->window.top};
  *score = 0;
  if (tracker->stability == 0) {
    const Pass coarse = searchAround(*tracker, candidate, *image, at);
    // Starts the fine passes halfway between the mean and the best position: 100 and 110 give 105.
    if (coarse.peak > 0) at = {(coarse.mean.x + coarse.best.x) / 2, (coarse.mean.y + coarse.best.y) / 2};
    *score = coarse.peak;
  }
  for (int32_t done = 0, peak = 0; done < kFinePasses; ++done) {
    const Pass fine = searchAround(*tracker, candidate, *image, at);
    // Keeps the position reached so far, as this pass has no valid mean.
    if (fine.peak == 0) break;
    at = fine.mean;
    *score = peak = std::max(peak, fine.peak);
  }
  *window = tracker->window = {at.x, at.y, at.x + tracker->side, at.y + tracker->side};
  // Also returned when no pass found a likeness. The score is then 0 and the window has not moved,
  // so the caller must check the score.
  return TVK_OK;
}
