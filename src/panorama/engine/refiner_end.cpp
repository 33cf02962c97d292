// The end of a capture: the pair graph made denser, the full turn found or not, the angle of view chosen, and every
// image's rotation solved.
#include <limits>

#include "foundation/math/raw_double.h"
#include "panorama/engine/refiner_internal.h"

using namespace tvk;

namespace {

constexpr int32_t kMinRefinedImages = 3;
constexpr int32_t kMaxChainHops = 3;
constexpr double kMinChainOverlap = 0.05;
constexpr double kMinMatchOverlap = 0.1;
constexpr int32_t kMinMatchInliers = 11;

// Without a full turn the angle of view can only be judged from the single estimates of registration.
constexpr double kFallbackAngleOfView = 60;
constexpr double kMinAngleOfView = 50;
constexpr double kMaxAngleOfView = 85;

// The search for the angle of view that best explains the pairs, in degrees from the one of the capture.
constexpr double kSearchStep = 5;
constexpr double kSearchFloor = -30;
constexpr double kSearchCeiling = 6;
constexpr int32_t kGoldenRounds = 20;
constexpr double kGoldenWidth = 0.001;

// The axis check: how far the solved rotations may stray from the device's before the solve is done the other way.
constexpr double kNearPole = 0.1;  // radians; at a pole the roll is a turn about the vertical
constexpr double kMeanStrayLimit = 0.5;

enum Connection : uint8_t { kNotJoined = 0, kJoinedUnvisited = 1, kJoined = 2 };

tvk_Mvec8Real sensorFromFirst(const tvk_Panorama4Engine2& refiner, int32_t image) {
  const auto images = imagesOf(refiner);
  return normalized(product(sensorMotion(images[image]), inverse(sensorMotion(images[0]))));
}

void measureElevations(tvk_Panorama4Engine2& refiner) {
  const FrameCamera camera = cameraOf(refiner);
  const tvk_Mvec8Real levelled = camera.motionOf(refiner.referenceRotation);
  for (int32_t image = 0; image < refiner.images.count; ++image) {
    imagesOf(refiner)[image].elevation = camera.anglesOf(product(sensorFromFirst(refiner, image), levelled)).pitch;
  }
}

// Whether the keypoints of the two images confirm the chain between them; the matcher's motion if they do.
bool matchAlongChain(tvk_KeypointMatcher& matcher, const tvk_Panorama4Engine2Image& from,
                     const tvk_Panorama4Engine2Image& to, const tvk_Mvec8Real& chain, tvk_Mvec8Real& motion,
                     tvk_Result& shortage) {
  if (!from.features || !to.features) return false;
  matcher.baseLevels = from.levels;
  matcher.currentLevels = to.levels;
  tvk_KeypointMatcher_setInitialMvec(&matcher, &chain);
  tvk_Result result = tvk_KeypointMatcher_setData(&matcher, from.features, kBaseFeatures);
  result |= tvk_KeypointMatcher_setData(&matcher, to.features, kCurrentFeatures);
  if (result == TVK_OK) result = tvk_KeypointMatcher_addImage(&matcher, nullptr);
  if (ranShortOfMemory(result)) shortage = TVK_OUT_OF_MEMORY;
  int32_t failure = kMatcherTooFewInliers;
  tvk_KeypointMatcher_getFailureCode(&matcher, &failure);
  if (result != TVK_OK || failure != 0 || matcher.inlierCount < kMinMatchInliers) return false;
  tvk_KeypointMatcher_outputMvecReal(&matcher, &motion);
  motion = normalized(motion);
  return true;
}

// Joins images two or three pairs apart whose keypoints confirm the chain between them. Each new pair takes part in
// the searches from the later roots.
tvk_Result addMatchedPairs(tvk_Panorama4Engine2& refiner) {
  const int32_t count = refiner.images.count;
  ScopedMatcher matcher(refiner.env);
  PairGraph graph(refiner.env, count);
  if (!graph) return TVK_OUT_OF_MEMORY;
  if (const tvk_Result result = tvk_KeypointMatcher_init(&matcher, refiner.width, refiner.height)) return result;
  matcher.flags &= ~kMatcherGate;
  matcher.angleOfView = refiner.angleOfView;

  tvk_Result result = TVK_OK;
  const FrameCamera camera = cameraOf(refiner);
  for (int32_t root = 0; root < count; ++root) {
    const PairGraphSearch& search = graph.searchFrom(root, pairsOf(refiner));
    for (int32_t image = 0; image < count; ++image) {
      if (search.hops[image] < kMinChainHops || search.hops[image] > kMaxChainHops) continue;
      const tvk_Mvec8Real chain = search.chainTo(image);
      if (camera.overlap(chain) < kMinMatchOverlap) continue;
      tvk_Panorama4Engine2Pair pair = {
          .newer = root, .older = image, .angleOfView = refiner.angleOfView, .source = kPairMeasured};
      const auto images = imagesOf(refiner);
      if (!matchAlongChain(matcher, images[root], images[image], chain, pair.motion, result)) continue;
      setTrackerStats(pair, refiner.tracker);
      result |= tvk_ArrayList_add(&refiner.pairs, &pair);
    }
  }
  return result;
}

// Joins each image to those two or three pairs away, by the chain of pairs between them.
tvk_Result addChainedPairs(tvk_Panorama4Engine2& refiner) {
  const int32_t count = refiner.images.count;
  const FrameCamera camera = cameraOf(refiner);
  PairGraph graph(refiner.env, count);
  ScopedList<tvk_Panorama4Engine2Pair> chained(refiner.env);
  if (!graph) return TVK_OUT_OF_MEMORY;

  tvk_Result result = TVK_OK;
  for (int32_t root = 0; root < count && result == TVK_OK; ++root) {
    const PairGraphSearch& search = graph.searchFrom(root, pairsOf(refiner));
    for (int32_t image = root + 1; image < count && result == TVK_OK; ++image) {
      if (search.hops[image] < kMinChainHops || search.hops[image] > kMaxChainHops) continue;
      tvk_Panorama4Engine2Pair pair = {.newer = root, .older = image, .angleOfView = refiner.angleOfView};
      pair.motion = search.chainTo(image);
      camera.fillAngles(pair.motion);
      pair.overlap = camera.overlap(pair.motion);
      if (pair.overlap < kMinChainOverlap) continue;
      setTrackerStats(pair, refiner.tracker);
      pair.source = kPairChained;
      result = tvk_ArrayList_add(&chained, &pair);
    }
  }
  for (const tvk_Panorama4Engine2Pair& pair : elements<tvk_Panorama4Engine2Pair>(chained)) {
    if (result == TVK_OK) result = tvk_ArrayList_add(&refiner.pairs, &pair);
  }
  return result;
}

// Marks the images that pairs join to image 0.
void markJoined(const tvk_Panorama4Engine2& refiner, std::span<uint8_t> joined) {
  std::fill(joined.begin(), joined.end(), kNotJoined);
  joined[0] = kJoinedUnvisited;
  const auto inside = [&](int32_t image) { return image >= 0 && image < std::ssize(joined); };
  for (auto next = joined.begin();
       (next = std::find(joined.begin(), joined.end(), kJoinedUnvisited)) != joined.end();) {
    const int32_t image = static_cast<int32_t>(next - joined.begin());
    for (const tvk_Panorama4Engine2Pair& pair : pairsOf(refiner)) {
      if (!names(pair, image) || !inside(pair.newer) || !inside(pair.older)) continue;
      uint8_t& other = joined[pair.newer == image ? pair.older : pair.newer];
      if (other == kNotJoined) other = kJoinedUnvisited;
    }
    *next = kJoined;
  }
}

// The residual of a solve at each trial angle of view. Angles of view of 0 or less are not tried.
class AngleOfViewSearch {
 public:
  AngleOfViewSearch(tvk_Panorama4Engine2& refiner, const SystemInputs& inputs) : refiner_(refiner), inputs_(inputs) {}

  double residualAt(double angleOfView) {
    if (!(angleOfView > 0)) return std::numeric_limits<double>::infinity();
    SystemInputs trial = inputs_;
    trial.angleOfView = angleOfView;
    double residual = 0;
    result_ |= solveAtAngleOfView(refiner_, trial, residual);
    return residual;
  }

  // Steps down from the capture's angle of view while that helps, else up, and then narrows the bracket.
  double find() {
    const double start = inputs_.priorAngleOfView;
    double a = start - kSearchStep, b = start, c = start + kSearchStep;
    double fb = residualAt(b);
    double fa = residualAt(a);
    double fc = 0;
    bool movedDown = false;
    while (fa < fb && a >= start + kSearchFloor) {
      c = b;
      b = a, fb = fa;
      a -= kSearchStep, fa = residualAt(a);
      movedDown = true;
    }
    if (!movedDown) {
      fc = residualAt(c);
      while (fc < fb && c <= start + kSearchCeiling) {
        a = b;
        b = c, fb = fc;
        c += kSearchStep, fc = residualAt(c);
      }
    }
    return goldenSection(a, c);
  }

  tvk_Result result() const { return result_; }

 private:
  double goldenSection(double a, double c) {
    const double goldenSquared = (3 + tvk_RawDouble_sqrt(5)) / 2;
    const double inset = (c - a) / goldenSquared;
    double x1 = a + inset, x2 = c - inset;
    double f1 = residualAt(x1), f2 = residualAt(x2);
    for (int32_t round = 0; round < kGoldenRounds && x2 - x1 >= kGoldenWidth; ++round) {
      const double gap = x2 - x1;
      if (f2 > f1) {
        c = x2;
        x2 = x1, f2 = f1;
        x1 = a + gap, f1 = residualAt(x1);
      } else {
        a = x1;
        x1 = x2, f1 = f2;
        x2 = c - gap, f2 = residualAt(x2);
      }
    }
    return f1 < f2 ? x1 : x2;
  }

  tvk_Panorama4Engine2& refiner_;
  const SystemInputs& inputs_;
  tvk_Result result_ = TVK_OK;
};

double estimatedAngleOfView(const tvk_Panorama4Engine2& refiner) {
  if (!(refiner.estimateCount > 0)) return kFallbackAngleOfView;
  return std::clamp(refiner.estimateSum / refiner.estimateCount, kMinAngleOfView, kMaxAngleOfView);
}

// Solves at the inputs' angle of view and publishes the motions. The aligner keeps its own tolerance.
tvk_Result solveAndPublish(tvk_Panorama4Engine2& refiner, const SystemInputs& inputs, bool keepAsLastSolve) {
  ScopedAligner aligner(refiner.env);
  if (const tvk_Result result = tvk_MILsm_init(&aligner, kSolverRotation, refiner.images.count)) return result;
  tvk_Result result = solveSystem(refiner, aligner, inputs);
  result |= copySolution(aligner, refiner.refinedMotions);
  if (keepAsLastSolve && refiner.refinedMotions.count == refiner.images.count) {
    refiner.lastSolveAngleOfView = inputs.angleOfView;
    result |= tvk_ArrayList_copy(&refiner.lastSolveMotions, &refiner.refinedMotions);
  }
  return result;
}

// How far, on average, the solved images have turned away from the device rotations about the axes other than the
// vertical. Near a pole a roll is a turn about the vertical, and does not count.
double meanStray(const tvk_Panorama4Engine2& refiner) {
  const FrameCamera camera = cameraOf(refiner);
  const tvk_Mvec8Real levelled = camera.motionOf(refiner.referenceRotation);
  const auto solved = elements<tvk_Mvec8Real>(refiner.refinedMotions);
  double stray = 0;
  for (int32_t image = 0; image < std::ssize(solved); ++image) {
    const Angles found = camera.anglesOf(product(solved[image], levelled));
    const Angles sensed = camera.anglesOf(product(sensorFromFirst(refiner, image), levelled));
    const double pitch = absolute(angleDifference(found.pitch, sensed.pitch));
    const double roll = absolute(angleDifference(found.roll, sensed.roll));
    const bool atPole = absolute(absolute(found.pitch) - kHalfPi) <= kNearPole;
    stray += pitch < kNearPole && atPole ? pitch : pitch + roll;
  }
  return solved.empty() ? 0 : stray / static_cast<double>(solved.size());
}

// Solves again with the axes that the ordinary solve frees held instead, and both poles weighed alike.
tvk_Result solveTheOtherWay(tvk_Panorama4Engine2& refiner, SystemInputs inputs) {
  if (refiner.param) refiner.param->alternativeSolve = true;
  tvk_ArrayList_clear(&refiner.lastSolveMotions);
  inputs.invertFixes = true;
  inputs.bothPoles = true;
  const tvk_Result result = solveAndPublish(refiner, inputs, false);
  if (refiner.param) refiner.param->alternativeSolve = false;
  return result;
}

}  // namespace

tvk_Result tvk_Panorama4Engine2_end(tvk_Panorama4Engine2* refiner) {
  tvk_Result result = stopWorker(*refiner);
  result |= refiner->workerShortage;  // only once the worker has been joined
  const int32_t count = refiner->images.count;
  if (count == 0) return result;
  const double captureAngleOfView = refiner->angleOfView;
  measureElevations(*refiner);
  if (count > kMinRefinedImages) result |= addMatchedPairs(*refiner);
  if (count < kMinRefinedImages) return result;

  Scratch<uint8_t> joined(refiner->env, count);
  if (!joined) return result | TVK_OUT_OF_MEMORY;
  result |= addChainedPairs(*refiner);
  markJoined(*refiner, joined.span());

  SystemInputs inputs = {.joined = joined.span(),
                         .angleOfView = captureAngleOfView,
                         .priorAngleOfView = captureAngleOfView,
                         .invertFixes = false,
                         .bothPoles = refiner->param && refiner->param->alternativeSolve};
  if (refiner->pairs.count > 0) {
    bool closed = false;
    result |= detectLoop(*refiner, count, closed);
    if (closed) {
      AngleOfViewSearch search(*refiner, inputs);
      inputs.angleOfView = search.find();
      result |= search.result();
    } else {
      inputs.angleOfView = estimatedAngleOfView(*refiner);
    }
    refiner->loopClosed = closed;
  }

  refiner->angleOfView = inputs.angleOfView;
  result |= solveAndPublish(*refiner, inputs, true);
  if (meanStray(*refiner) > kMeanStrayLimit) result |= solveTheOtherWay(*refiner, inputs);

  refiner->refined = refiner->refinedMotions.count == count;
  if (refiner->param) refiner->param->angleOfView = refiner->angleOfView;
  return result;
}
