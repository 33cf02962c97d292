// The worker's jobs: registering a new image against the earlier ones, and removing the newest.
//
// For each earlier image that the device rotations say overlaps the new one, three candidates for the motion between
// them are scored by their pixels: the device's prediction, the keypoint matcher's result from it, and the block
// tracker's from that. A candidate that clearly beats the prediction becomes a pair; a near neighbour keeps the
// prediction itself. A pair with a large turn also says which angle of view would make the images agree with the
// device.
#include "foundation/math/raw_double.h"
#include "foundation/threads/spin.h"
#include "motion/motion_conversion.h"
#include "panorama/engine/refiner_internal.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

constexpr int32_t kSecondPredictionSlot = 2;  // the owner's image-based rotation of the new image

constexpr int32_t kScoreLevel = 1;
constexpr int32_t kScoreShift = 3;
constexpr int32_t kScoreStep = 1 << kScoreShift;

constexpr double kMinPredictedOverlap = 0.2;
constexpr double kMinPairOverlap = 0.01;
constexpr double kMinSecondOverlap = 0.2;      // with the first prediction
constexpr double kMaxSecondDistance = 0.6;     // squared, between optical axes
constexpr double kConfirmingScoreRatio = 0.6;  // of the prediction's score
constexpr double kWideOverlap = 0.6;           // from it a smaller gain confirms
constexpr double kWideScoreRatio = 0.8;
constexpr double kMaxRollDisagreement = 0.6;  // radians
constexpr double kPredictionPairOverlap = 0.35;
constexpr int32_t kMatchedPredictionInliers = 9;  // more make the matcher's motion the pair's

// A turn large enough to measure the angle of view by; an estimate far from the current one is a mismatch.
constexpr double kMinEstimateYaw = 0.4;
constexpr double kMinEstimatePitch = 0.25;
constexpr double kMaxEstimateChange = 25;

constexpr int32_t kFirstChainedImage = 4;  // the pair graph is too sparse before
constexpr double kMinChainOverlap = 0.1;
constexpr double kMinChainPredictedOverlap = 0.05;

struct Candidate {
  tvk_Mvec8Real motion;
  int32_t score;  // smaller is better
};

class Registration {
 public:
  Registration(tvk_Panorama4Engine2& refiner, const tvk_Panorama4Engine2Job& job)
      : refiner_(refiner),
        job_(job),
        camera_(cameraOf(refiner)),
        tracker_(refiner.tracker),
        matcher_(refiner.env),
        savedLevels_(refiner.tracker.currentLevels) {}
  ~Registration() { tracker_.currentLevels = savedLevels_; }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  tvk_Result run() {
    if (const tvk_Result result = tvk_BlockTracker_setBaseImage(&tracker_, &job_.image)) return result;
    savedLevels_ = tracker_.currentLevels;
    tvk_Result result = setUpMatcher();
    const int32_t earlier = job_.number;
    for (int32_t image = 0; image < earlier; ++image) result |= registerDirectly(image);
    if (earlier >= kFirstChainedImage) result |= registerThroughChains();
    return result | shortage_ | store();
  }

 private:
  tvk_Result setUpMatcher() {
    tvk_Result result = tvk_KeypointMatcher_init(&matcher_, refiner_.width, refiner_.height);
    matcher_.flags &= ~kMatcherGate;
    matcher_.angleOfView = refiner_.angleOfView;
    if (result == TVK_OK) result = tvk_KeypointMatcher_setBaseImage(&matcher_, &job_.image);
    matcherReady_ = result == TVK_OK;
    return ranShortOfMemory(result) ? TVK_OUT_OF_MEMORY : TVK_OK;
  }

  const tvk_Panorama4Engine2Image& earlierImage(int32_t image) const { return imagesOf(refiner_)[image]; }

  // The device's motion from the new image into an earlier one.
  tvk_Mvec8Real predictionFor(int32_t image) const {
    return normalized(product(sensorMotion(earlierImage(image)), inverse(job_.slotMotions[0])));
  }

  // A candidate that cannot be made is passed over, but a shortage of memory is reported.
  bool succeeds(tvk_Result result) {
    if (ranShortOfMemory(result)) shortage_ = TVK_OUT_OF_MEMORY;
    return result == TVK_OK;
  }

  // The photometric difference between the two images' level-1 pictures under the motion.
  int32_t scoreOf(tvk_Mvec8Real motion) {
    if (tracker_.levelCount <= kScoreLevel) return kNoOverlapScore;
    camera_.fillAngles(motion);
    const tvk_Point origin = regionOrigin(tracker_);
    const double shrink = static_cast<double>(refiner_.width) / tracker_.baseLevels[kScoreLevel].width;
    tvk_MotionUtil_similarTransform(&motion, &motion, &origin, shrink, true);
    int32_t score = kNoOverlapScore;
    return succeeds(tvk_BlockTracker_calcYDiff(&tracker_, &score, &motion, kScoreLevel, kScoreStep, kScoreShift))
               ? score
               : kNoOverlapScore;
  }

  // The tracker's result from the start, or the start itself if it fails.
  Candidate track(const tvk_Mvec8Real& start) {
    tvk_Mvec8Real motion = start;
    if (succeeds(tvk_BlockTracker_setState(&tracker_, nullptr, &start)) &&
        succeeds(tvk_BlockTracker_addImage(&tracker_, nullptr)) && !reportsFailure(tracker_)) {
      tvk_BlockTracker_outputMvecReal(&tracker_, &motion);
      motion = normalized(motion);
    }
    return {motion, scoreOf(motion)};
  }

  // The matcher's result from the prediction, or the prediction if it fails; and how many matches it kept.
  Candidate match(const tvk_Mvec8Real& prediction, int32_t image, int32_t& inliers) {
    inliers = 0;
    tvk_Mvec8Real motion = prediction;
    const void* features = earlierImage(image).features;
    if (matcherReady_ && features) {
      matcher_.baseLevels = tracker_.baseLevels;
      matcher_.currentLevels = earlierImage(image).levels;
      int32_t failure = kMatcherTooFewInliers;
      tvk_KeypointMatcher_setInitialMvec(&matcher_, &prediction);
      if (succeeds(tvk_KeypointMatcher_setData(&matcher_, features, kCurrentFeatures)) &&
          succeeds(tvk_KeypointMatcher_addImage(&matcher_, nullptr)) &&
          tvk_KeypointMatcher_getFailureCode(&matcher_, &failure) == TVK_OK && failure == 0) {
        tvk_KeypointMatcher_outputMvecReal(&matcher_, &motion);
        motion = normalized(motion);
        inliers = matcher_.inlierCount;
      }
    }
    return {motion, scoreOf(motion)};
  }

  // The owner's image-based rotation of the new image, as a prediction for the previous image, if it agrees well
  // enough with the device.
  int32_t secondPredictionFor(int32_t image, const tvk_Mvec8Real& prediction, tvk_Mvec8Real& motion) {
    if (image != job_.number - 1 || job_.slotStamps[kSecondPredictionSlot] != job_.number) return kNoOverlapScore;
    motion = normalized(product(sensorMotion(earlierImage(image)), inverse(job_.slotMotions[kSecondPredictionSlot])));
    double distance = 0;
    tvk_Panorama4Util_calcDistance(&distance, &motion, &kIdentityMotion, kSolverRotation, refiner_.width,
                                   refiner_.height, refiner_.angleOfView);
    if (camera_.overlap(product(motion, inverse(prediction))) <= kMinSecondOverlap || distance >= kMaxSecondDistance) {
      return kNoOverlapScore;
    }
    return scoreOf(motion);
  }

  tvk_Result addPair(int32_t image, const tvk_Mvec8Real& motion, double overlap, PairSource source) {
    tvk_Panorama4Engine2Pair pair = {.newer = job_.number,
                                     .older = image,
                                     .angleOfView = refiner_.angleOfView,
                                     .motion = motion,
                                     .overlap = overlap,
                                     .source = source};
    setTrackerStats(pair, tracker_);
    return tvk_ArrayList_add(&refiner_.pairs, &pair);
  }

  // The focal length at which the device's turn moves the image centre as far as the pixels say.
  void estimateAngleOfView(const Angles& sensed, const Angles& found) {
    const double width = refiner_.width;
    const double height = refiner_.height;
    const double diagonal = tvk_RawDouble_sqrt(width * width + height * height);
    const tvk_PointReal centre = mapPoint(camera_.motionOf(found), width / 2, height / 2);
    const auto add = [&](double angleOfView) {
      if (absolute(angleOfView - refiner_.angleOfView) >= kMaxEstimateChange) return;
      refiner_.estimateSum += angleOfView;
      refiner_.estimateCount += 1;
    };
    if (absolute(sensed.yaw) > kMinEstimateYaw) {
      const double focal = (centre.x - width / 2) / tvk_RawDouble_tan(sensed.yaw);
      add(toDegrees(2 * tvk_RawDouble_atan(diagonal / (2 * focal))));
    }
    if (absolute(sensed.pitch) > kMinEstimatePitch) {
      const double focal = (centre.y - height / 2) / tvk_RawDouble_tan(sensed.pitch);
      add(-toDegrees(2 * tvk_RawDouble_atan(diagonal / (2 * focal))));
    }
  }

  tvk_Result registerDirectly(int32_t image) {
    if (!earlierImage(image).levels) return TVK_OK;
    tracker_.currentLevels = earlierImage(image).levels;
    const tvk_Mvec8Real prediction = predictionFor(image);
    const double predictedOverlap = camera_.overlap(prediction);
    if (predictedOverlap < kMinPredictedOverlap) return TVK_OK;
    const int32_t predictedScore = scoreOf(prediction);
    const Angles sensed = camera_.anglesOf(prediction);

    int32_t inliers = 0;
    const Candidate matched = match(prediction, image, inliers);
    const Candidate tracked = track(matched.motion);
    tvk_Mvec8Real second = {};
    const int32_t secondScore = secondPredictionFor(image, prediction, second);

    Candidate best = tracked;
    if (matched.score < best.score) best = matched;
    if (secondScore < best.score && secondScore < kConfirmingScoreRatio * predictedScore) best = {second, secondScore};

    const double overlap = camera_.overlap(best.motion);
    if (overlap < kMinPairOverlap) return TVK_OK;
    const Angles found = camera_.anglesOf(best.motion);
    const bool confirmed = absolute(angleDifference(found.roll, sensed.roll)) < kMaxRollDisagreement &&
                           ((predictedScore > 0 && kConfirmingScoreRatio * predictedScore > best.score) ||
                            (predictedOverlap > kWideOverlap && kWideScoreRatio * predictedScore > best.score));
    if (confirmed) {
      estimateAngleOfView(sensed, found);
      return addPair(image, best.motion, overlap, kPairMeasured);
    }

    const bool previous = image == job_.number - 1;
    if (predictedOverlap <= kPredictionPairOverlap && !previous) return TVK_OK;
    if (inliers > kMatchedPredictionInliers) return addPair(image, matched.motion, overlap, kPairMeasured);
    return addPair(image, prediction, overlap, previous ? kPairMeasured : kPairPredicted);
  }

  // Images that are no neighbours of the new one, reached along the pairs and tracked from the chain.
  tvk_Result registerThroughChains() {
    const int32_t root = job_.number;
    PairGraph graph(refiner_.env, root + 1);
    if (!graph) return TVK_OUT_OF_MEMORY;
    const PairGraphSearch& search = graph.searchFrom(root, pairsOf(refiner_));

    tvk_Result result = TVK_OK;
    const int32_t coarseMode = tracker_.coarseMode;
    for (int32_t image = 0; image < root; ++image) {
      if (search.hops[image] < kMinChainHops || search.hops[image] >= kUnreached || !earlierImage(image).levels)
        continue;
      const tvk_Mvec8Real chain = search.chainTo(image);
      if (camera_.overlap(chain) < kMinChainOverlap) continue;
      const tvk_Mvec8Real prediction = predictionFor(image);
      const double predictedOverlap = camera_.overlap(prediction);
      if (predictedOverlap < kMinChainPredictedOverlap) continue;

      tracker_.currentLevels = earlierImage(image).levels;
      const int32_t predictedScore = scoreOf(prediction);
      const Candidate chained = {chain, scoreOf(chain)};
      tracker_.coarseMode = kCoarseSkipped;  // the chain is a good start
      const Candidate tracked = track(chain);
      tracker_.coarseMode = coarseMode;
      const Candidate& best = chained.score < tracked.score ? chained : tracked;
      if (predictedScore > 0 && kConfirmingScoreRatio * predictedScore > best.score) {
        result |= addPair(image, best.motion, predictedOverlap, kPairMeasured);
      }
    }
    return result;
  }

  // What later registrations need of the new image: its level pictures and its keypoints.
  tvk_Result store() {
    tvk_Panorama4Engine2Image& record = imagesOf(refiner_)[job_.number];
    const int32_t levelCount = tracker_.levelCount;
    tvk_Image* levels = allocate<tvk_Image>(refiner_.env, levelCount);
    if (!levels) return TVK_OUT_OF_MEMORY;
    record.levels = levels;
    record.levelCount = levelCount;
    for (int32_t level = 0; level < levelCount; ++level) tvk_construct_Image(&levels[level], refiner_.env);
    for (int32_t level = 0; level < levelCount; ++level) {
      if (const tvk_Result result = tvk_Image_copy(&levels[level], &tracker_.baseLevels[level])) {
        releaseImageRecord(refiner_.env, record);
        return result;
      }
    }
    if (!matcherReady_) return TVK_OK;
    int32_t size = 0;
    tvk_KeypointMatcher_getDataSize(&matcher_, &size, kBaseFeatures);
    record.features = allocate<uint8_t>(refiner_.env, size);
    if (!record.features) return TVK_OUT_OF_MEMORY;
    return tvk_KeypointMatcher_getData(&matcher_, record.features, kBaseFeatures);
  }

  tvk_Panorama4Engine2& refiner_;
  const tvk_Panorama4Engine2Job& job_;
  const FrameCamera camera_;
  tvk_BlockTracker& tracker_;
  ScopedMatcher matcher_;
  bool matcherReady_ = false;
  tvk_Result shortage_ = TVK_OK;
  tvk_Image* savedLevels_;  // the tracker's own current levels
};

// The rotations that an earlier image was posted with. An image that the owner has taken back since has none: the
// undo that is on its way removes its record.
SlotMotions postedRotations(tvk_Panorama4Engine2& refiner, int32_t image) {
  SlotMotions rotations;
  rotations.fill(kIdentityMotion);
  const SpinGuard guard(refiner.snapshotLock);
  if (image < refiner.snapshots.count) rotations = elementAt<SlotMotions>(refiner.snapshots, image);
  return rotations;
}

// Appends the image's record, after empty ones, each with its own rotations, for any image that a shortage of memory
// left without.
tvk_Result appendRecord(tvk_Panorama4Engine2& refiner, const tvk_Panorama4Engine2Job& job) {
  while (refiner.images.count < job.number) {
    const tvk_Panorama4Engine2Image missing = {.slotMotions = postedRotations(refiner, refiner.images.count)};
    if (const tvk_Result result = tvk_ArrayList_add(&refiner.images, &missing)) return result;
  }
  const tvk_Panorama4Engine2Image record = {.slotMotions = job.slotMotions};
  return tvk_ArrayList_add(&refiner.images, &record);
}

}  // namespace

tvk_Result tvk::registerImage(tvk_Panorama4Engine2& refiner, const tvk_Panorama4Engine2Job& job) {
  if (job.number < refiner.images.count) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = appendRecord(refiner, job)) return result;
  if (job.slotStamps[refiner.registrationSlot] != job.number) return TVK_UNSUPPORTED;
  Registration registration(refiner, job);
  return registration.run();
}

tvk_Result tvk::undoImage(tvk_Panorama4Engine2& refiner, int32_t number) {
  if (number < 0) return TVK_BAD_ARGUMENT;
  while (refiner.images.count > number) {
    releaseImageRecord(refiner.env, imagesOf(refiner).back());
    tvk_ArrayList_erase(&refiner.images, refiner.images.count - 1);
  }
  const auto pairs = pairsOf(refiner);
  const auto kept = std::remove_if(pairs.begin(), pairs.end(), [&](const tvk_Panorama4Engine2Pair& pair) {
    return pair.newer >= number || pair.older >= number;
  });
  return tvk_ArrayList_resize(&refiner.pairs, static_cast<int32_t>(kept - pairs.begin()));
}
