// The motion of one frame, from the coarsest level to the finest.
#include <utility>

#include "motion/image/warped_difference.h"
#include "motion/motion_conversion.h"
#include "motion/tracker/fit.h"
#include "motion/tracker/pyramid.h"

using namespace tvk;

namespace {

using Tracker = tvk_BlockTracker;
using List = tvk_BlockTrackerFPList;

// In raw score units, whereas scoreLimit and the level's meanScore are Q7: a mean of 3 here is 384
// there.
constexpr double kMinMeanScore = 3;
constexpr double kMinInlierShare = 0.2;
constexpr int32_t kScoreSumLimit = 1 << 22;

// Taken once before a fit and once after it, because the fit rewrites the inlier flags. Only
// tracked blocks add to scoreSum, so a block without a match cannot drag the mean down.
struct BlockCounts {
  int32_t tracked = 0, inside = 0, inliers = 0;
  int64_t scoreSum = 0;

  explicit BlockCounts(const List& list) {
    for (int32_t block = 0; block < list.count; ++block) {
      inside += list.trackedX[block] != kBlockOutside;
      inliers += list.inlier[block] != 0;
      tracked += isTracked(list, block);
      if (isTracked(list, block)) scoreSum += list.score[block];
    }
  }
};

// Multiplies in 64 bits before dividing, to keep the fraction: 3 of 4 gives 3 * 32768 / 4 = 24576.
// An empty whole counts as 1, so 0 of 0 is 0.
int32_t shareQ15(int64_t part, int32_t whole) { return saturateToInt32(part * kQ15One / std::max(whole, 1)); }

// Rescales the motion in place from one level's pixels to another's. The sizes come from the base
// pyramid.
tvk_Result changeLevel(const Tracker& tracker, tvk_Mvec8Real& motion, int32_t from, int32_t to) {
  const tvk_Image &source = tracker.baseLevels[from], &target = tracker.baseLevels[to];
  return tvk_MotionUtil_scaleMvec(&motion, &motion, source.width, source.height, from, target.width, target.height, to,
                                  tracker.angleOfView, tracker.solverType);
}

// Adds to `correction` the shift that it still lacks between the two coarsest images.
void searchShift(Tracker& tracker, tvk_Mvec8Real& correction, const tvk_Image& reference, const tvk_Image& current) {
  // The motion is reduced to what it does to the centre pixel. With the centre at (40, 30) and a
  // prediction of (44, 29), the search starts at (4, -1). If it ends at (6, -1), only the
  // difference (2, 0) is added, since the motion already holds the rest.
  const tvk_Point centre = {reference.width / 2, reference.height / 2}, predicted = mapPixel(correction, centre);
  // With the centre predicted off the image there is no usable start, so the correction stays as
  // it was and no failure bit is set.
  if (!contains(boundsOf(reference), predicted.x, predicted.y)) return;
  const tvk_Point start = {predicted.x - centre.x, predicted.y - centre.y};
  const int64_t side = std::min(reference.width, reference.height);
  // Goes in as the start and comes back as the best shift. The range follows the shorter side: for
  // 80 x 60 pixels and a coarseRange of 8192 it is 60 * 8192 >> 15 = 15 pixels.
  tvk_Point shift = start;
  int32_t score = 0;
  _tvk_BlockTracker_searchCoarse(shift, reference, current, saturateToInt32(side * tracker.coarseRange >> kQ15Shift),
                                 score);

  const double dx = shift.x - start.x, dy = shift.y - start.y;
  tracker.coarseShift = {dx, dy};
  // A high score means a poor match. The refused shift is still recorded in coarseShift, but the
  // motion keeps its prediction.
  if (score >= tracker.coarseScoreLimit) {
    tracker.failureBits |= kCoarseShiftRefused;
  } else if (tracker.solverType == kSolverRotation) {
    tvk_MotionUtil_shift8R(&correction, &correction, dx, dy, current.width, current.height, tracker.angleOfView);
  } else {
    correction.m[2] += dx;
    correction.m[5] += dy;
  }
}

tvk_Result correctCoarsely(Tracker& tracker, tvk_Mvec8Real& motion) {
  const int32_t last = tracker.levelCount - 1;
  const tvk_Image& current = tracker.currentLevels[last];
  if (!tracker.coarseReference) {
    searchShift(tracker, motion, tracker.baseLevels[last], current);
    return TVK_OK;
  }
  // The search against the previous frame starts from no motion, because the base-to-previous part
  // is already in `motion`. The two are then multiplied. A refused shift leaves the identity here,
  // and so the prediction as it was.
  tvk_Mvec8Real sincePrevious = kIdentityMotion;
  searchShift(tracker, sincePrevious, tracker.coarseImage, current);
  // The current image may replace the kept one only now, after the search has used the kept one as
  // its reference.
  return tvk_Mvec8Real_mult(&motion, &motion, &sincePrevious) | keepCoarseImage(tracker, current);
}

tvk_Result findBlocks(const Tracker& tracker, List& list, const tvk_Image& image, const tvk_Mvec8Real& motion,
                      const int32_t range[2]) {
  // In table mode the image has not been normalised beforehand, so the search also needs the mean,
  // the deviation and the table.
  if (!tracker.lumaTableMode) return tvk_BlockTrackerFPList_updatePos(&list, &image, &motion, range, tracker.executor);
  return tvk_BlockTrackerFPList_updatePos2(&list, &image, &motion, range, tracker.lumaMean, tracker.lumaDeviation,
                                           tracker.lumaTable);
}

// Takes the predicted motion in this level's pixels and replaces it by the fitted one. With too
// few tracked blocks the prediction stands, and the next finer level starts from it.
tvk_Result trackLevel(Tracker& tracker, tvk_Mvec8Real& motion, int32_t level) {
  List& list = tracker.levelLists[level];
  tvk_Result result = findBlocks(tracker, list, tracker.currentLevels[level], motion, tracker.searchRange);
  const BlockCounts found(list);
  tvk_BlockTrackerLevelStats& stats = tracker.levelStats[level];
  // Filled in before the early return, so that a level without a fit has figures too; until the
  // fit, tracked blocks stand in for inliers. With 100 blocks, 80 inside, 60 tracked and a score
  // sum of 600, this gives 19660, 24576 and 1280.
  stats = {shareQ15(found.tracked, list.count), shareQ15(found.tracked, found.inside),
           saturateToInt32(std::min<int64_t>(found.scoreSum, kScoreSumLimit) * 128 / std::max(found.tracked, 1))};
  if (found.tracked < kMinTrackedBlocks) {
    tracker.failureBits |= kTooFewBlocks;
    return result;
  }

  // The span runs from this level towards the coarser ones, which this frame has already been
  // through, and stops short of the coarsest. With four levels, level 0 gets lists 0 to 2, and
  // level 2 only its own. The coarsest level itself still gets one list.
  const size_t listCount = std::max(tracker.levelCount - 1 - level, 1);
  result |= fitMotion(tracker, motion, {&list, listCount}, tracker.levelSolvers[level]);
  const int32_t inliers = BlockCounts(list).inliers;
  stats.inlierRatio = shareQ15(inliers, found.inside);
  // These bits only warn: the fitted motion is kept. With 80 blocks inside, fewer than 16 inliers
  // set the bit.
  if (double(found.scoreSum) / found.tracked < kMinMeanScore || double(inliers) / found.inside < kMinInlierShare)
    tracker.failureBits |= kTooFewBlocks;
  if (stats.meanScore < tracker.scoreLimit) tracker.failureBits |= kBlockScoreTooLow;
  return result;
}

tvk_Result refineAtFullResolution(Tracker& tracker, const tvk_Image& image) {
  if (image.width != tracker.width || image.height != tracker.height) return TVK_OK;  // the blocks are of another scale
  tvk_Mvec8Real& motion = tracker.fullResMotion;
  const tvk_Point origin = regionOrigin(tracker);
  // The blocks are searched from the finest level's motion, brought to frame pixels with the
  // region's origin and the shrink ratio. This needs tracker.estimate to be this frame's already.
  tvk_Result result = tvk_MotionUtil_similarTransform(&motion, &tracker.estimate, &origin, tracker.shrinkRatio, false);
  result |= findBlocks(tracker, tracker.fullResList, image, motion, tracker.fullResSearchRange);
  if (BlockCounts(tracker.fullResList).tracked < kMinTrackedBlocks) return result;

  // Unless this fit succeeds, the motion is only the finest level's scaled up.
  const uint32_t levelBits = std::exchange(tracker.failureBits, 0u);
  result |= fitMotion(tracker, motion, {&tracker.fullResList, 1}, tracker.fullResSolver);
  // The bits were emptied before the fit, so this one can only come from the fit just made.
  // Otherwise a failure on some pyramid level would make a good refinement look failed. The
  // levels' bits are then put back beside the new ones.
  const bool refined = !(tracker.failureBits & kBlockFitFailed);
  tracker.failureBits |= levelBits;
  if (!refined) return result;
  tracker.fullResValid = true;
  double* angles = motion.angles;
  return result | tvk_Mvec8Real_estimateRotationAngle(&angles[0], &angles[1], &angles[2], &motion, image.width,
                                                      image.height, tracker.angleOfView);
}

}  // namespace

tvk_Result tvk_BlockTracker_addImage(Tracker* tracker, const tvk_Image* image) {
  if (!tracker) return TVK_BAD_ARGUMENT;
  if (tracker->state != kBlockTrackerHasBase) return TVK_BAD_STATE;
  tracker->failureBits = 0;
  tracker->fullResValid = false;
  // If the pyramid cannot be made, the estimate is not touched, and the next frame starts from the
  // last one that was tracked.
  tvk_Result result = image ? shrinkFrame(*tracker, tracker->currentLevels[0], *image) : TVK_OK;
  if (image && result == TVK_OK) result = _tvk_BlockTracker_buildPyramid(*tracker, tracker->currentLevels);
  if (result != TVK_OK) {
    tracker->failureBits = kTooFewBlocks;
    return result;
  }

  const int32_t last = tracker->levelCount - 1;
  tvk_Mvec8Real motion = tracker->resetEstimate ? kIdentityMotion : tracker->estimate;
  // Result codes are gathered and do not end the loop, so a level in trouble still hands its
  // motion on to the finer ones.
  for (int32_t level = last; level >= 0; --level) {
    // The estimate is in level-0 pixels, so the first step goes straight to the coarsest level and
    // the others go down one by one. With four levels: 0 to 3, 3 to 2, 2 to 1, 1 to 0.
    result |= changeLevel(*tracker, motion, level == last ? 0 : level + 1, level);
    tracker->predictedMotions[level] = motion;
    if (level < last || tracker->coarseMode < kCoarseSkipped) {
      result |= trackLevel(*tracker, motion, level);
    } else if (tracker->coarseMode > kCoarseSkipped) {
      result |= correctCoarsely(*tracker, motion);
    }
    tracker->levelMotions[level] = motion;
  }
  // Must come before the full-resolution pass, which starts from it.
  tracker->estimate = motion;
  return image && tracker->fullResolution ? result | refineAtFullResolution(*tracker, *image) : result;
}

tvk_Result tvk_BlockTracker_calcYDiff(const Tracker* tracker, int32_t* out, const tvk_Mvec8Real* motion, int32_t level,
                                      int32_t step, int32_t shift) {
  constexpr int32_t kLargestShift = 7;
  if (!tracker || !out || !motion || level < 0 || level >= tracker->levelCount) return TVK_BAD_ARGUMENT;
  // The step has to agree with the shift: 3 goes only with 8, and the largest pair is 7 and 128.
  // The range is tested first because shifting by a negative or too large count is undefined.
  if (shift < 0 || shift > kLargestShift || step != 1 << shift) return TVK_BAD_ARGUMENT;
  const tvk_Image &base = tracker->baseLevels[level], &current = tracker->currentLevels[level];
  if (base.format != kUint8 || current.format != kUint8) return TVK_UNSUPPORTED;
  *out = warpedDifference(base, current, *motion, shift, Sampling::kQuick).value_or(kNoOverlapScore);
  return TVK_OK;
}
