/*
 * Fits a motion model to tracked blocks by one of several methods. Fit holds a solver: an attempt
 * clears it, has a callback feed it block pairs, and solves from a given motion. fitMotion chooses
 * which blocks are fed, with what weight and how often. A solver's failure goes into the tracker's
 * failureBits, apart from the result codes. Some methods also mark inliers in the lists, and
 * recalcMvec later reads those of level 0, so it relies on an earlier fit.
 */
#include "motion/tracker/fit.h"

#include "foundation/memory/scoped.h"
#include "motion/motion_conversion.h"

using namespace tvk;

namespace {

using List = tvk_BlockTrackerFPList;

constexpr int32_t kMaxScore = 127;
// Squared residuals in 1/32 pixel: below one, two and three square pixels.
constexpr int64_t kConsensusLimit = 1023, kAllLevelsLimit = 2047, kTwoPassLimit = 3071;
constexpr int32_t kConsensusRounds = 256;

// Last to first, which is the order that the solvers' sums depend on.
template <typename Visit>
void forEachTracked(const List& list, Visit visit) {
  for (int32_t block = list.count - 1; block >= 0; --block) {
    if (isTracked(list, block)) visit(block);
  }
}

// One solver, and the codes of all that is done with it.
struct Fit {
  tvk_MILsm& solver;
  uint32_t& failureBits;
  tvk_Result result = TVK_OK;

  // Positions go in as Q15, and the clamped score times 256 is the weight. A score of 200 counts
  // as 127 and weighs 32512. A score of -5 weighs -1280 by default, but 0 when lowestScore is 0.
  void addScored(const List& list, int32_t block, int32_t lowestScore = -kMaxScore) {
    result |= tvk_MILsm_addF32(&solver, 0, list.baseX[block] << kQ15Shift, list.baseY[block] << kQ15Shift, 1,
                               list.trackedX[block], list.trackedY[block],
                               std::clamp(list.score[block], lowestScore, kMaxScore) * 256);
  }

  // Brings a block of a coarser list into the pixels of the finest one. Two levels up the scale is
  // 4: base x 10 becomes 40, and a match at 10.5 becomes 42. What is finer than a subpixel is
  // dropped first.
  void addReal(const List& list, int32_t block, double weight, int32_t levelsFiner = 0) {
    const double scale = 1 << levelsFiner;
    const auto found = [scale](int32_t position) { return (position >> kQ15ToSubpixelShift) * scale / kSubpixels; };
    result |= tvk_MILsm_addReal(&solver, 0, list.baseX[block] * scale, list.baseY[block] * scale, 1,
                                found(list.trackedX[block]), found(list.trackedY[block]), weight);
  }

  // Solves from `motion` on, for what `feed` adds. False if the solver failed, with whatever it gave.
  template <typename Feed>
  bool attempt(tvk_Mvec8Real& motion, Feed feed) {
    // Without this the blocks of the previous attempt would still be in the sums.
    result |= tvk_MILsm_clear(&solver);
    feed();
    int32_t failure = kSolveNotRun;  // stays so if the solver cannot even say how it went
    result |= tvk_MILsm_setInitialMvecReal(&solver, &motion, 1);
    result |= tvk_MILsm_solve(&solver);
    result |= tvk_MILsm_outputMvecReal(&solver, &motion, 1);
    result |= tvk_MILsm_getFailureCode(&solver, &failure);
    return failure == 0;
  }

  template <typename Feed>
  bool solve(tvk_Mvec8Real& motion, Feed feed) {
    // The bit is set here and not in attempt, so that the consensus rounds can have failed samples
    // without the whole fit counting as failed.
    const bool solved = attempt(motion, feed);
    if (!solved) failureBits |= kBlockFitFailed;
    return solved;
  }

  // All blocks, and then those that agree with the first answer. add(list, block, levelsFiner) feeds one.
  template <typename Add>
  void solveTwice(tvk_Mvec8Real& motion, std::span<List> lists, int64_t limit, Add add) {
    const auto feed = [&](const tvk_Mvec8Real* judge) {
      for (int32_t finer = 0; List & list : lists) {
        forEachTracked(list, [&](int32_t block) {
          // A block one pixel off in both x and y has 32 * 32 + 32 * 32 = 2048. It passes the
          // two-pass limit of 3071 but not the all-levels limit of 2047.
          if (judge) list.inlier[block] = squaredResidual(list, block, *judge, finer) <= limit;
          if (!judge || list.inlier[block]) add(list, block, finer);
        });
        ++finer;
      }
    };
    // Solved on a copy, so if the first pass fails, the motion and the inlier flags are as before.
    // The copy then stays fixed as the judge while the second pass writes to `motion`.
    tvk_Mvec8Real first = motion;
    if (!solve(first, [&] { feed(nullptr); })) return;
    motion = first;
    solve(motion, [&] { feed(&first); });
  }
};

// Compares each match with the whole pixel that the motion predicts. 31 subpixels off along one
// axis gives 961 and agrees; 32 gives 1024 and does not.
int32_t countAgreeing(const List& list, const tvk_Mvec8Real& motion) {
  int32_t count = 0;
  forEachTracked(list, [&](int32_t block) {
    const tvk_Point predicted = mapPixel(motion, {list.baseX[block], list.baseY[block]});
    // The pixel is taken as 64 bits so that its Q15 form cannot overflow for a far-off prediction.
    const auto off = [](int32_t found, int64_t pixel) {
      return double((found - pixel * kQ15One) >> kQ15ToSubpixelShift);
    };
    count += square(off(list.trackedX[block], predicted.x)) + square(off(list.trackedY[block], predicted.y)) <=
             kConsensusLimit;
  });
  return count;
}

// The list has tracked blocks. The generator can fall into a short cycle, so a round gives up after so many draws.
void _tvk_BlockTracker_solveRansac(Fit& fit, uint32_t& state, tvk_Mvec8Real& motion, const List& list) {
  const int32_t sampleSize = std::min(list.count, kMinTrackedBlocks);
  const auto drawSample = [&] {
    // Draws that hit an untracked block count too, so a list of 10 blocks gives up after 640. The
    // same block may be drawn more than once.
    for (int32_t added = 0, draws = 0; added < sampleSize && draws < 64 * list.count; ++draws) {
      const auto block = static_cast<int32_t>(state % list.count);
      // Unsigned, so it wraps round by definition. From 1 the states go to 3 and then 13. The
      // state belongs to the tracker and runs on from one fit to the next.
      state = state * (state + 1) + 1;
      if (!isTracked(list, block)) continue;
      fit.addReal(list, block, 1);
      ++added;
    }
  };
  const tvk_Mvec8Real start = motion;
  int32_t bestCount = 0;
  for (int32_t round = 0; round < kConsensusRounds; ++round) {
    // Each round starts from the motion passed in, not from the best so far, so a bad sample
    // cannot affect later rounds.
    tvk_Mvec8Real candidate = start;
    const int32_t count = fit.attempt(candidate, drawSample) ? countAgreeing(list, candidate) : 0;
    // A tie keeps the earlier candidate, and a count of zero is never taken. If no round does
    // better, `motion` is still the one passed in.
    if (count <= bestCount) continue;
    bestCount = count;
    motion = candidate;
  }
  if (bestCount == 0) fit.failureBits |= kBlockFitFailed;
}

// Blocks whose matches have had small errors weigh more: a sum of 300 over 3 gives 256 - 100 =
// 156. The weight does not fall below 1, so a poor block still counts a little. Up to the second
// update all weigh the same.
double historyWeight(const List& list, int32_t block) {
  if (list.updateCount <= 2) return 1;
  const auto [sum, count] = list.errorHistory[block];
  return std::max(256 - sum / std::max(count, 1), 1);
}

}  // namespace

tvk_Result tvk::fitMotion(tvk_BlockTracker& tracker, tvk_Mvec8Real& motion, std::span<List> lists, tvk_MILsm& solver) {
  Fit fit = {solver, tracker.failureBits};
  const auto solveOnce = [&](auto add) {
    fit.solve(motion, [&] { forEachTracked(lists[0], [&](int32_t block) { add(lists[0], block); }); });
  };
  switch (tracker.fitMethod) {
    case kFitByScore:
      solveOnce([&](List& list, int32_t block) {
        fit.addScored(list, block, 0);
        // This method rejects no block, so the inliers counted afterwards include all the tracked
        // ones.
        list.inlier[block] = true;
      });
      return fit.result;
    case kFitByConsensus:
      _tvk_BlockTracker_solveRansac(fit, tracker.randomState, motion, lists[0]);
      return fit.result | TVK_UNSUPPORTED;
    case kFitTwoPass:
      fit.solveTwice(motion, lists.first(1), kTwoPassLimit,
                     [&](const List& list, int32_t block, int32_t) { fit.addScored(list, block); });
      return fit.result;
    case kFitByHistory:
      solveOnce([&](const List& list, int32_t block) { fit.addReal(list, block, historyWeight(list, block)); });
      return fit.result;
    case kFitAllLevels:
      fit.solveTwice(motion, lists, kAllLevelsLimit, [&](const List& list, int32_t block, int32_t finer) {
        fit.addReal(list, block, list.score[block], finer);
      });
      return fit.result;
    default:
      solveOnce([&](const List& list, int32_t block) {
        // Whole pixels and equal weights: the fraction of the tracked position is shifted away.
        tvk_MILsm_add(&solver, 0, list.baseX[block], list.baseY[block], 1, list.trackedX[block] >> kQ15Shift,
                      list.trackedY[block] >> kQ15Shift, 1);
      });
      return TVK_OK;
  }
}

tvk_Result tvk_BlockTracker_recalcMvec(tvk_BlockTracker* tracker, tvk_Mvec8Real* out, int32_t solverType) {
  if (!tracker || !out) return TVK_BAD_ARGUMENT;
  if (tracker->state != kBlockTrackerHasBase) return TVK_BAD_STATE;
  // A solver of its own, as the model may differ from the tracker's. Scoped releases it on each of
  // the returns below.
  Scoped<tvk_MILsm, tvk_construct_MILsm, tvk_destruct_MILsm> solver(tracker->env);
  if (const tvk_Result result = tvk_MILsm_init(&solver, solverType, 2)) return result;
  const tvk_Image& level = tracker->currentLevels[0];
  Fit fit = {solver, tracker->failureBits,
             tvk_MILsm_setCameraParam(&solver, level.width, level.height, tracker->angleOfView)};

  const List& list = tracker->levelLists[0];
  const auto feedInliers = [&] {
    forEachTracked(list, [&](int32_t block) {
      if (list.inlier[block]) fit.addScored(list, block);
    });
  };
  // A copy, so the tracker's estimate stays what the next frame starts from. It is in level-0
  // pixels, like the blocks, and only the answer is brought to frame pixels.
  tvk_Mvec8Real motion = tracker->estimate;
  if (!fit.solve(motion, feedInliers)) return fit.result;
  const tvk_Point origin = regionOrigin(*tracker);
  return fit.result | tvk_MotionUtil_similarTransform(out, &motion, &origin, tracker->shrinkRatio, false);
}
