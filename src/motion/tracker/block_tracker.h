// Measures the motion from a base image to each new frame. Both are shrunk and built into pyramids; a shift search on
// the coarsest level gives a start, and each finer level aligns its blocks and fits the motion to them anew.
//
//   construct; write tuning fields; init; setBaseImage or loadFeatData;
//   for each frame: [setState;] addImage; getFailureCode; outputMvecReal
//
// A tracker serves one thread at a time.
#pragma once

#include <cstdint>

#include "alignment/aligner.h"
#include "foundation/image/image.h"
#include "foundation/math/motion_matrix.h"
#include "motion/blocks/block_list.h"

namespace tvk {

enum BlockTrackerState : int32_t { kBlockTrackerConstructed, kBlockTrackerInitialised, kBlockTrackerHasBase };

// How far to trust the last motion. These are not result codes.
enum BlockTrackerFailure : uint32_t {
  kTooFewBlocks = 1,          // a level had too few tracked blocks or inliers, or next to no score
  kBlockScoreTooLow = 2,      // a level's mean score was below scoreLimit
  kBlockFitFailed = 4,        // a solver failed
  kCoarseShiftRefused = 8,    // the shift search reached coarseScoreLimit
  kNothingTracked = 1 << 30,  // before init
};

enum FitMethod : int32_t {
  kFitPlain,  // also any unknown value
  kFitByScore,
  kFitByConsensus,
  kFitTwoPass,  // by score, then again without the outliers
  kFitByHistory,
  kFitAllLevels,
};

// What is done on the coarsest level. Only the sign counts.
enum CoarseMode : int32_t { kCoarseTracked = -1, kCoarseSkipped = 0, kCoarseSearched = 1 };

// What tvk_BlockTracker_calcYDiff gives when the images do not overlap.
inline constexpr int32_t kNoOverlapScore = 1 << 30;

}  // namespace tvk

struct tvk_BlockTrackerLevelStats {
  int32_t trackedRatio;  // Q15, of all blocks
  int32_t inlierRatio;   // Q15, of the blocks predicted inside the frame
  int32_t meanScore;     // Q7, of the tracked blocks
};

// Fields marked "tuning" are the owner's to write before init. The arrays have levelCount entries, finest first.
struct tvk_BlockTracker {
  int32_t width;
  int32_t height;
  int32_t shrinkRatio;  // frame pixels per level-0 pixel; init computes it unless it is positive
  int32_t levelCount;
  int32_t targetPixels;     // tuning: of level 0
  int32_t minLevelPixels;   // tuning: of the coarsest level
  int32_t pointsPerLevel;   // tuning
  int32_t solverType;       // tuning: the motion model
  int32_t resetEstimate;    // tuning: start every frame from the identity
  int32_t fitMethod;        // tuning: tvk::FitMethod
  int32_t coarseMode;       // tuning: tvk::CoarseMode
  int32_t blockType;        // tuning: tvk::BlockType
  int32_t coarseReference;  // tuning: search against the previous frame, not against the base
  tvk_Rect region;          // tuning: an empty one becomes the whole frame
  int32_t coarseRange;      // tuning: Q15, of the coarsest level's shorter side
  int32_t searchRange[2];   // tuning: pixels; [1] is for the matched blocks of the hybrid types
  tvk_Image* baseLevels;
  tvk_Image* currentLevels;
  tvk_Image coarseImage;  // the previous frame's coarsest level
  tvk_MILsm* levelSolvers;
  double angleOfView;        // tuning: diagonal, degrees
  int32_t coarseScoreLimit;  // tuning
  int32_t scoreLimit;        // tuning: Q7
  int32_t state;             // tvk::BlockTrackerState
  int32_t reportFailure;     // tuning: without it getFailureCode always gives 0
  uint32_t failureBits;      // tvk::BlockTrackerFailure
  tvk_BlockTrackerLevelStats* levelStats;
  tvk_BlockTrackerFPList* levelLists;
  uint32_t randomState;
  tvk_Mvec8Real estimate;     // in level-0 pixels
  int32_t fullResolution;     // tuning: end with a pass over the frame itself
  int32_t fullResSolverType;  // tuning
  int32_t fullResValid;
  tvk_BlockTrackerFPList fullResList;
  tvk_MILsm fullResSolver;
  tvk_Mvec8Real fullResMotion;
  int32_t fullResSearchRange[2];  // tuning
  int32_t normalizeContrast;      // tuning
  int32_t lumaTableMode;          // tuning: leave level 0 as it is and normalise only what is looked at
  int32_t lumaMean;
  int32_t lumaDeviation;
  int32_t lumaTable[256];
  int32_t rebuildPyramid;           // tuning: the owner writes baseLevels[0] and calls setBaseImage without an image
  tvk_ParallelExecutor* executor;   // tuning: may be null
  tvk_Mvec8Real* predictedMotions;  // each level's motion before its fit
  tvk_Mvec8Real* levelMotions;      // and after it
  tvk_PointReal coarseShift;
  int32_t bandPassCoarse;  // tuning: the coarsest level is an INT32 band-pass image, without blocks if searched
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_BlockTracker(tvk_BlockTracker* tracker, tvk_Environment* env);
tvk_Result tvk_destruct_BlockTracker(tvk_BlockTracker* tracker);
// Keeps the tuning, the shrink ratio and the region. As after a failed init, the tracker then has no levels.
tvk_Result tvk_BlockTracker_memClear(tvk_BlockTracker* tracker);
// TVK_BAD_ARGUMENT for a frame too small to give one level.
tvk_Result tvk_BlockTracker_init(tvk_BlockTracker* tracker, int32_t width, int32_t height);

// Without an image the blocks are made from baseLevels as they are.
tvk_Result tvk_BlockTracker_setBaseImage(tvk_BlockTracker* tracker, const tvk_Image* image);
// The next frame starts from `motion`, in frame pixels. `coarseImage`, if any, replaces the tracker's own.
tvk_Result tvk_BlockTracker_setState(tvk_BlockTracker* tracker, const tvk_Image* coarseImage,
                                     const tvk_Mvec8Real* motion);
// Without an image currentLevels are tracked as they are.
tvk_Result tvk_BlockTracker_addImage(tvk_BlockTracker* tracker, const tvk_Image* image);

// From the base to the last frame, in frame pixels: as nine Q15 entries, or as doubles.
tvk_Result tvk_BlockTracker_outputMvec(const tvk_BlockTracker* tracker, int32_t out[9]);
tvk_Result tvk_BlockTracker_outputMvecReal(const tvk_BlockTracker* tracker, tvk_Mvec8Real* out);
tvk_Result tvk_BlockTracker_getFailureCode(const tvk_BlockTracker* tracker, int32_t* code);

// Fits another model to the last inliers of level 0. If that fails it sets a failure bit and leaves `out` alone.
tvk_Result tvk_BlockTracker_recalcMvec(tvk_BlockTracker* tracker, tvk_Mvec8Real* out, int32_t solverType);
// The mean squared difference between one base and current level under `motion`, which is in that level's pixels.
// Brightness is compensated in cells of step = 1 << shift pixels.
tvk_Result tvk_BlockTracker_calcYDiff(const tvk_BlockTracker* tracker, int32_t* out, const tvk_Mvec8Real* motion,
                                      int32_t level, int32_t step, int32_t shift);
}

namespace tvk {

// The offset that goes with shrinkRatio in tvk_MotionUtil_similarTransform.
constexpr tvk_Point regionOrigin(const tvk_BlockTracker& tracker) { return {tracker.region.left, tracker.region.top}; }

}  // namespace tvk
