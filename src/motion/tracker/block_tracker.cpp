/*
 * Holds the life cycle of a tracker: it allocates one image, block list and solver per pyramid
 * level, prepares the base image and converts the motion estimate on its way in and out. The state
 * field rises from constructed to initialised to having a base, and the entry points test it
 * before they touch the level arrays. The estimate is kept in pixels of level 0, so setState and
 * the output functions convert between those and frame pixels. memClear brings the tracker back to
 * the constructed state, and init relies on that both before it starts and after a failure.
 */
#include "motion/tracker/block_tracker.h"

#include <span>

#include "foundation/memory/scope_exit.h"
#include "motion/image/feature_points.h"
#include "motion/image/halve.h"
#include "motion/image/shrink.h"
#include "motion/motion_conversion.h"
#include "motion/tracker/pyramid.h"
#include "motion/tracker/stored_levels.h"

using namespace tvk;

namespace {

using Tracker = tvk_BlockTracker;

constexpr uint32_t kFirstRandomState = 12345678;
constexpr int32_t kPointBorder = 7;
constexpr int32_t kHarrisWindow = 4;

// All or nothing, so that memClear finds every entry constructed.
bool allocateLevels(Tracker& tracker, int32_t count) {
  tvk_Environment* env = tracker.env;
  tracker.baseLevels = allocate<tvk_Image>(env, count);
  tracker.currentLevels = allocate<tvk_Image>(env, count);
  tracker.levelLists = allocate<tvk_BlockTrackerFPList>(env, count);
  tracker.levelSolvers = allocate<tvk_MILsm>(env, count);
  tracker.levelMotions = allocate<tvk_Mvec8Real>(env, count);
  tracker.predictedMotions = allocate<tvk_Mvec8Real>(env, count);
  tracker.levelStats = allocateZeroed<tvk_BlockTrackerLevelStats>(env, count);
  if (!tracker.baseLevels || !tracker.currentLevels || !tracker.levelLists || !tracker.levelSolvers ||
      !tracker.levelMotions || !tracker.predictedMotions || !tracker.levelStats)
    return false;

  // Set only once all arrays exist. After a failed allocation the count is still 0, so memClear
  // destructs no entries and just releases the arrays it finds.
  tracker.levelCount = count;
  for (int32_t level = 0; level < count; ++level) {
    tvk_construct_Image(&tracker.baseLevels[level], env);
    tvk_construct_Image(&tracker.currentLevels[level], env);
    tvk_construct_BlockTrackerFPList(&tracker.levelLists[level], env);
    tvk_construct_MILsm(&tracker.levelSolvers[level], env);
    tracker.levelMotions[level] = tracker.predictedMotions[level] = kIdentityMotion;
  }
  return true;
}

tvk_Result initBlankImage(tvk_Image& image, tvk_Point size) {
  const tvk_Result result = tvk_Image_init(&image, size.x, size.y, nullptr, kUint8);
  // Zeroes the plane as one run of width * height bytes, which takes its rows to follow each other
  // without gaps.
  if (result == TVK_OK) std::fill_n(image.planes[0].data, size.x * size.y, 0);
  return result;
}

tvk_Result initSolver(tvk_MILsm& solver, int32_t type, tvk_Point size, double angleOfView) {
  if (const tvk_Result result = tvk_MILsm_init(&solver, type, 2)) return result;
  return tvk_MILsm_setCameraParam(&solver, size.x, size.y, angleOfView);
}

// Leaves whatever it has built in place when it fails; init then calls memClear. The first level
// has the region's size divided by the ratio, so a region of 1920 x 1080 at ratio 6 gives 320 x
// 180, and each further level has halved sides.
tvk_Result initLevels(Tracker& tracker) {
  const tvk_Rect& region = tracker.region;
  if (!contains({0, 0, tracker.width, tracker.height}, region)) return TVK_BAD_ARGUMENT;
  if (tracker.shrinkRatio <= 0)
    tvk_MotionUtil_calcShrinkRatio(&tracker.shrinkRatio, tracker.targetPixels, width(region), height(region));
  tvk_Point size = {width(region) / tracker.shrinkRatio, height(region) / tracker.shrinkRatio};
  int32_t count = 0;
  tvk_MotionUtil_calcResoNum(&count, std::max(tracker.minLevelPixels, 1), size.x, size.y);
  // The upper bound keeps ratio * kQ15One within an int32.
  if (count < 1 || tracker.shrinkRatio > INT32_MAX / kQ15One) return TVK_BAD_ARGUMENT;
  if (!allocateLevels(tracker, count)) return TVK_OUT_OF_MEMORY;

  tvk_Result result = TVK_OK;
  for (int32_t level = 0; level < count; ++level, size = {halvedSide(size.x), halvedSide(size.y)}) {
    if (size.x < 1 || size.y < 1) return TVK_BAD_ARGUMENT;
    result |= initBlankImage(tracker.baseLevels[level], size) | initBlankImage(tracker.currentLevels[level], size);
    result |= initSolver(tracker.levelSolvers[level], tracker.solverType, size, tracker.angleOfView);
    // The kept coarse image has the size of the last level, which is known only when the loop
    // reaches it.
    if (level == count - 1) result |= initBlankImage(tracker.coarseImage, size);
  }
  // This solver works on the frame itself, so its camera gets the frame's size and not that of a
  // level.
  if (tracker.fullResolution)
    result |= initSolver(tracker.fullResSolver, tracker.fullResSolverType, {tracker.width, tracker.height},
                         tracker.angleOfView);
  return result;
}

// Without a strength, the hybrid types match these blocks.
tvk_Result makeFullResolutionBlocks(Tracker& tracker, tvk_FeatPntList& points, const tvk_Image* image) {
  // setBaseImage may be called without an image, but these blocks are cut from the full frame and
  // cannot be made without it.
  if (!image) return TVK_BAD_ARGUMENT;
  const int32_t ratio = tracker.shrinkRatio;
  // Rewrites the points in place from level 0 to frame pixels, aiming at the middle of each shrunk
  // block. With ratio 4 and region.left 100, x = 10 becomes 100 + 40 + 2 = 142.
  for (tvk_FeatPnt& point : std::span(points.points, points.count)) {
    point.x = tracker.region.left + point.x * ratio + ratio / 2;
    point.y = tracker.region.top + point.y * ratio + ratio / 2;
    point.strength = -1;
  }
  return tvk_BlockTrackerFPList_set(&tracker.fullResList, &points, image, tracker.blockType);
}

tvk_Result makeBlocks(Tracker& tracker, int32_t level, const tvk_Image* image) {
  const tvk_Image& base = tracker.baseLevels[level];
  if (base.format != kUint8) return TVK_OK;  // a band-pass level has none
  // Emptied before anything can fail, so that no blocks of an earlier base stay behind in this
  // level.
  tvk_BlockTrackerFPList_clear(&tracker.levelLists[level]);
  tvk_FeatPntList points;
  tvk_Result result = tvk_construct_FeatPntList(&points, tracker.pointsPerLevel, tracker.env);
  // Declared before the result is tested, so the points are destructed on every return below.
  const ScopeExit cleanUp([&] { tvk_destruct_FeatPntList(&points); });
  if (result == TVK_OK)
    result = tvk_BlockTrackerFeatPntList_calc(&points, &base, tracker.pointsPerLevel, kPointBorder, false, kQ15Half,
                                              kHarrisWindow, tracker.executor);
  if (result != TVK_OK) return result;
  result = tvk_BlockTrackerFPList_set(&tracker.levelLists[level], &points, &base, tracker.blockType);
  // Comes last because it overwrites the coordinates in `points`, which the level's own list needs
  // in level 0 pixels.
  return level == 0 && tracker.fullResolution ? result | makeFullResolutionBlocks(tracker, points, image) : result;
}

// Packs four pixels, from the top and middle rows at the left edge and the middle column, into one
// number: 1, 2, 3 and 4 give 0x01020304. The same base image thus starts from the same random
// state.
uint32_t seedFrom(const tvk_Image& image) {
  const uint8_t *top = image.planes[0].row(0), *middle = image.planes[0].row(image.height / 2);
  return uint32_t{top[0]} << 24 | top[image.width / 2] << 16 | middle[0] << 8 | middle[image.width / 2];
}

tvk_Result estimateInFramePixels(const Tracker& tracker, tvk_Mvec8Real& motion) {
  const tvk_Point origin = regionOrigin(tracker);
  return tvk_MotionUtil_similarTransform(&motion, &tracker.estimate, &origin, tracker.shrinkRatio, false);
}

}  // namespace

tvk_Result tvk_construct_BlockTracker(Tracker* tracker, tvk_Environment* env) {
  if (!tracker || !env) return TVK_BAD_ARGUMENT;
  *tracker = {.targetPixels = 320 * 240,
              .minLevelPixels = 30 * 20,
              .pointsPerLevel = 256,
              .coarseMode = kCoarseSearched,
              .blockType = kScoredHybridBlock,
              .coarseReference = true,
              .coarseRange = kQ15One / 4,
              .searchRange = {3, 3},
              .angleOfView = 61,
              .coarseScoreLimit = 1 << 30,
              .reportFailure = true,
              .failureBits = kNothingTracked,
              .fullResSolverType = kSolverRotation,
              .fullResSearchRange = {3, 1},
              .normalizeContrast = true,
              .env = env};
  // Follows the assignment above, which would overwrite these three objects. Fields not named
  // there are zero or null, so memClear finds no levels on a tracker that was never initialised,
  // and init takes the empty region as the whole frame.
  return tvk_construct_Image(&tracker->coarseImage, env) |
         tvk_construct_BlockTrackerFPList(&tracker->fullResList, env) |
         tvk_construct_MILsm(&tracker->fullResSolver, env);
}

tvk_Result tvk_destruct_BlockTracker(Tracker* tracker) {
  if (const tvk_Result result = tvk_BlockTracker_memClear(tracker)) return result;
  // memClear empties this list but leaves it and the solver constructed for another init, so they
  // are destructed only here.
  return tvk_destruct_BlockTrackerFPList(&tracker->fullResList) | tvk_destruct_MILsm(&tracker->fullResSolver);
}

tvk_Result tvk_BlockTracker_memClear(Tracker* tracker) {
  if (!tracker) return TVK_BAD_ARGUMENT;
  tvk_Environment* env = tracker->env;
  // Entries are destructed while levelCount still holds their number and before their arrays are
  // released. The count drops to 0 only after both pyramids are gone.
  for (int32_t level = 0; level < tracker->levelCount; ++level) {
    tvk_destruct_BlockTrackerFPList(&tracker->levelLists[level]);
    tvk_destruct_MILsm(&tracker->levelSolvers[level]);
  }
  releaseLevels(env, tracker->baseLevels, tracker->levelCount);
  releaseLevels(env, tracker->currentLevels, tracker->levelCount);
  tracker->levelCount = 0;
  tracker->state = kBlockTrackerConstructed;
  tracker->fullResValid = false;
  return release(env, tracker->levelLists) | release(env, tracker->levelSolvers) | release(env, tracker->levelMotions) |
         release(env, tracker->predictedMotions) | release(env, tracker->levelStats) |
         tvk_BlockTrackerFPList_clear(&tracker->fullResList) | releaseImage(tracker->coarseImage);
}

tvk_Result tvk_BlockTracker_init(Tracker* tracker, int32_t width, int32_t height) {
  // Also rejects a null tracker, so the fields below can be written without another check.
  if (const tvk_Result result = tvk_BlockTracker_memClear(tracker)) return result;
  tracker->width = width;
  tracker->height = height;
  // Written back to the tracker, so a later init finds this region already set and keeps it.
  if (isEmpty(tracker->region)) tracker->region = {0, 0, width, height};
  // Levels may be half built here, and clearing puts the tracker back in the constructed state.
  // The result of initLevels stays part of the returned code.
  if (const tvk_Result result = initLevels(*tracker)) return result | tvk_BlockTracker_memClear(tracker);
  tracker->randomState = kFirstRandomState;
  tracker->state = kBlockTrackerInitialised;
  tracker->failureBits = 0;
  return TVK_OK;
}

tvk_Result tvk_BlockTracker_setBaseImage(Tracker* tracker, const tvk_Image* image) {
  if (!tracker) return TVK_BAD_ARGUMENT;
  // The state has to be tested first: a constructed tracker has no level array, so baseLevels[0]
  // could not be read.
  if (tracker->state == kBlockTrackerConstructed || !tracker->baseLevels[0].planes[0].data) return TVK_BAD_STATE;
  // Without an image level 0 is used as it stands, and the coarser levels are rebuilt from it only
  // if rebuildPyramid is set.
  tvk_Result result = image ? shrinkFrame(*tracker, tracker->baseLevels[0], *image) : TVK_OK;
  if (result == TVK_OK && (image || tracker->rebuildPyramid))
    result = _tvk_BlockTracker_buildPyramid(*tracker, tracker->baseLevels);
  if (result != TVK_OK) return result;

  // Results are combined instead of returned at once, so a failure on one level does not stop the
  // others from getting their blocks.
  for (int32_t level = 0; level < tracker->levelCount; ++level) result |= makeBlocks(*tracker, level, image);
  // Motion is measured from the base, so a new base starts again at the identity.
  tracker->estimate = kIdentityMotion;
  // Reads level 0, so it must follow the steps that fill it.
  tracker->randomState = seedFrom(tracker->baseLevels[0]);
  tracker->state = kBlockTrackerHasBase;
  tracker->failureBits = 0;
  tracker->fullResValid = false;
  return result | keepCoarseImage(*tracker, tracker->baseLevels[tracker->levelCount - 1]);
}

tvk_Result tvk_BlockTracker_setState(Tracker* tracker, const tvk_Image* coarseImage, const tvk_Mvec8Real* motion) {
  if (!tracker || !motion) return TVK_BAD_ARGUMENT;
  if (tracker->state == kBlockTrackerConstructed) return TVK_BAD_STATE;
  const tvk_Point origin = regionOrigin(*tracker);
  // Drops the full-resolution result, which outputMvecReal would otherwise return in place of the
  // motion set here.
  tracker->fullResValid = false;
  const tvk_Result result =
      tvk_MotionUtil_similarTransform(&tracker->estimate, motion, &origin, tracker->shrinkRatio, true);
  return coarseImage ? result | keepCoarseImage(*tracker, *coarseImage) : result;
}

// Needs a base, whereas outputMvecReal also works on a tracker that is only initialised. It
// converts the level 0 estimate and does not look at the full-resolution motion.
tvk_Result tvk_BlockTracker_outputMvec(const Tracker* tracker, int32_t out[9]) {
  if (!tracker || !out) return TVK_BAD_ARGUMENT;
  if (tracker->state != kBlockTrackerHasBase) return TVK_BAD_STATE;
  tvk_Mvec8Real motion = {};
  const tvk_Result result = estimateInFramePixels(*tracker, motion);
  // Turns each entry into fixed point with rounding: 1.0 becomes kQ15One and 0.5 becomes half of
  // that.
  std::transform(motion.m, motion.m + 9, out, [](double entry) { return roundToInt32(entry * kQ15One); });
  return result;
}

tvk_Result tvk_BlockTracker_outputMvecReal(const Tracker* tracker, tvk_Mvec8Real* out) {
  if (!tracker || !out) return TVK_BAD_ARGUMENT;
  if (tracker->state == kBlockTrackerConstructed) return TVK_BAD_STATE;
  if (tracker->fullResValid) {
    *out = tracker->fullResMotion;
    return TVK_OK;
  }
  // similarTransform writes the matrix but leaves the angle fields of `out` alone, so they are
  // copied here. They need no conversion, because a turn of the camera is the same angle at any
  // resolution. With other solver types the caller's angle fields stay as they were.
  if (tracker->solverType == kSolverRotation || tracker->solverType == kSolverIntegerRotation)
    std::copy_n(tracker->estimate.angles, 3, out->angles);
  return estimateInFramePixels(*tracker, *out);
}

// With reportFailure off the code reads 0, while the bits themselves stay in the tracker.
tvk_Result tvk_BlockTracker_getFailureCode(const Tracker* tracker, int32_t* code) {
  if (!tracker || !code) return TVK_BAD_ARGUMENT;
  *code = tracker->reportFailure ? static_cast<int32_t>(tracker->failureBits) : 0;
  return TVK_OK;
}
