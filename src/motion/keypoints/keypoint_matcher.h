// Measures the motion between two images from matching keypoints. It is slower and coarser than the block tracker,
// but needs no good start and copes with roll. Each image is described once; the sets can be stored and loaded.
//
//   construct; write tuning fields; init; setBaseImage or setData;
//   for each match: [setInitialMvec;] [setData;] addImage; getFailureCode; outputMvecReal
//
// A matcher serves one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"
#include "foundation/math/motion_matrix.h"
#include "motion/keypoints/feature_vector.h"

namespace tvk {

enum MatcherFlag : uint32_t {
  kMatcherHasPrior = 1,         // from setInitialMvec until the next addImage has matched
  kMatcherAcrossLevels = 2,     // otherwise each level is only matched with itself
  kMatcherGate = 4,             // compare only features within gateRadius of the prior's prediction
  kMatcherRejectsOutliers = 8,  // drop matches that move unlike the rest before the fit
};

// Any other value makes no fit.
enum MatcherMethod : int32_t { kMatcherLeastSquares, kMatcherConsensus };

// The `which` of the data functions.
enum MatcherSet : int32_t { kCurrentFeatures, kBaseFeatures };

// The one failure code.
inline constexpr int32_t kMatcherTooFewInliers = 1;

}  // namespace tvk

// Fields marked "tuning" are the owner's to write.
struct tvk_KeypointMatcher {
  tvk_Environment* env;
  int32_t baseCount;
  int32_t currentCount;
  int32_t* baseLevelCounts;
  int32_t* currentLevelCounts;
  tvk_FeatVector* baseFeatures;  // in frame pixels, finest level first, strongest first within a level
  tvk_FeatVector* currentFeatures;
  int32_t targetPixels;    // tuning, before init: of level 0
  int32_t minLevelPixels;  // tuning, before init: of the coarsest level
  int32_t capacity;        // tuning, before init: features in a set
  int32_t solverType;      // tuning: the motion model
  int32_t shrinkRatio;     // init computes it unless it is positive
  int32_t levelCount;      // likewise
  tvk_Rect region;         // tuning, before init: an empty one becomes the whole frame
  int32_t width;
  int32_t height;
  double angleOfView;  // tuning: diagonal, degrees
  tvk_Mvec8Real initialMotion;
  tvk_Mvec8Real resultMotion;
  int32_t failureCode;
  int32_t gateRadius;   // tuning: pixels
  double ratioLimit;    // tuning: a match must be this much nearer than the runner-up
  int32_t method;       // tuning: tvk::MatcherMethod
  int32_t inlierCount;  // -1 if no fit was made
  uint32_t randomState;
  uint32_t flags;  // tuning: tvk::MatcherFlag
  // Tuning: the two frames' UINT8 pyramids, of two levels or more, which stay the owner's. If they are set, the
  // consensus judges its candidates by the pixels of level 1 instead of counting inliers.
  const tvk_Image* baseLevels;
  const tvk_Image* currentLevels;
};

extern "C" {

tvk_Result tvk_construct_KeypointMatcher(tvk_KeypointMatcher* matcher, tvk_Environment* env);
tvk_Result tvk_destruct_KeypointMatcher(tvk_KeypointMatcher* matcher);
tvk_Result tvk_KeypointMatcher_memClear(tvk_KeypointMatcher* matcher);
// TVK_BAD_ARGUMENT for a frame, region, shrink ratio or capacity that makes no level. Until init has succeeded,
// whatever needs a feature set gives TVK_BAD_STATE.
tvk_Result tvk_KeypointMatcher_init(tvk_KeypointMatcher* matcher, int32_t width, int32_t height);

// A failure leaves the set empty.
tvk_Result tvk_KeypointMatcher_setBaseImage(tvk_KeypointMatcher* matcher, const tvk_Image* image);
// For the next addImage only.
tvk_Result tvk_KeypointMatcher_setInitialMvec(tvk_KeypointMatcher* matcher, const tvk_Mvec8Real* motion);
// Without an image the current set is matched as it is. An error also sets the failure code.
tvk_Result tvk_KeypointMatcher_addImage(tvk_KeypointMatcher* matcher, const tvk_Image* image);
// From the base to the current image.
tvk_Result tvk_KeypointMatcher_outputMvecReal(const tvk_KeypointMatcher* matcher, tvk_Mvec8Real* out);
tvk_Result tvk_KeypointMatcher_getFailureCode(const tvk_KeypointMatcher* matcher, int32_t* code);
// Exchanges the base and the current set.
tvk_Result tvk_KeypointMatcher_swap(tvk_KeypointMatcher* matcher);

// A set as bytes: the level count, each level's feature count, then the features. `which` is a tvk::MatcherSet.
tvk_Result tvk_KeypointMatcher_getDataSize(const tvk_KeypointMatcher* matcher, int32_t* size, int32_t which);
tvk_Result tvk_KeypointMatcher_getData(const tvk_KeypointMatcher* matcher, void* out, int32_t which);
// Another level count gives TVK_FAILURE; counts that are negative or exceed the capacity, and values outside 0 to
// 255, give TVK_BAD_DATA. The set is then unchanged. The buffer must hold what its counts say.
tvk_Result tvk_KeypointMatcher_setData(tvk_KeypointMatcher* matcher, const void* in, int32_t which);
}
