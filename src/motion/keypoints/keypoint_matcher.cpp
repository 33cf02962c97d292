/*
 * Turns each frame into a list of features over a pyramid of levels, then matches the base list
 * against the current one and fits a motion to the pairs. A frame passes through makeLevel,
 * findKeyPoints and describe level by level and ends up in one of two sets of equal capacity,
 * which init allocates. addImage fills the current set, matches it and leaves the motion and a
 * failure code in the matcher for the output functions to read. The per-level counts mark where
 * one level's features end and the next begin, so counts and features must change together.
 */
#include "motion/keypoints/keypoint_matcher.h"

#include <algorithm>
#include <span>

#include "alignment/solver_contract.h"
#include "foundation/image/format_table.h"
#include "foundation/memory/primitives.h"
#include "foundation/memory/scope_exit.h"
#include "foundation/memory/scoped.h"
#include "foundation/memory/scratch.h"
#include "motion/image/halve.h"
#include "motion/image/shrink.h"
#include "motion/keypoints/blob_detector.h"
#include "motion/keypoints/feature_descriptor.h"
#include "motion/keypoints/feature_matching.h"

using namespace tvk;

namespace {

using Matcher = tvk_KeypointMatcher;
using ScopedDetector = Scoped<tvk_BlobDetector, tvk_construct_BlobDetector, tvk_destruct_BlobDetector>;

constexpr int32_t kDefaultTargetPixels = 76800;
constexpr int32_t kDefaultMinLevelPixels = 1200;
constexpr int32_t kDefaultCapacity = 1024;
constexpr double kDefaultAngleOfView = 60;
constexpr int32_t kDefaultGateRadius = 600;
constexpr double kDefaultRatioLimit = 0.8;
constexpr uint32_t kDefaultRandomState = 0x12345678;
constexpr uint32_t kDefaultFlags = kMatcherAcrossLevels | kMatcherGate | kMatcherRejectsOutliers;
// A floor under each level's share of the capacity. With capacity 1024 and 8 levels an even share
// would be 128, and the detector is allowed 256 instead. The levels together can then find more
// than a set holds, which extractFeatures cuts off.
constexpr int32_t kLeastKeyPointsPerLevel = 256;

// The keypoint's size is a diameter; the descriptor takes a radius.
constexpr float kRadiusPerSize = 0.5f;

// The feature arrays and counts of one set.
struct FeatureSet {
  // A reference, so that writing the total through the view changes the matcher's own count.
  int32_t& total;
  int32_t* levelCounts;
  tvk_FeatVector* features;
};

// Any `which` other than kCurrentFeatures selects the base set. The view copies the array pointers
// as they are now, so take it after init and don't keep it across a swap.
FeatureSet setOf(Matcher& matcher, int32_t which) {
  if (which != kCurrentFeatures) return {matcher.baseCount, matcher.baseLevelCounts, matcher.baseFeatures};
  return {matcher.currentCount, matcher.currentLevelCounts, matcher.currentFeatures};
}

// The cast lets both overloads share one body. The total can still be written through the result,
// so a caller with a const matcher must only read it.
const FeatureSet setOf(const Matcher& matcher, int32_t which) { return setOf(const_cast<Matcher&>(matcher), which); }

// init either obtains all four arrays or clears the matcher again, so one missing array means that
// there are no sets to work on.
bool isReady(const Matcher& matcher) {
  return matcher.baseFeatures && matcher.currentFeatures && matcher.baseLevelCounts && matcher.currentLevelCounts;
}

// Leaves the old features in their array, because the counts alone say how many of them are valid.
void empty(const FeatureSet& set, int32_t levels) {
  set.total = 0;
  std::fill_n(set.levelCounts, levels, 0);
}

// The keypoints of one level, strongest first.
tvk_Result findKeyPoints(const Matcher& matcher, const tvk_Image& level, tvk_ArrayList& keyPoints) {
  ScopedDetector detector(matcher.env);
  if (detector.constructed != TVK_OK) return detector.constructed;
  // init has raised levelCount to at least 1, so the division is defined. 1024 over 3 levels
  // allows 341 each; over 6 levels the share of 170 is lifted to 256.
  detector.maxKeyPoints = std::max(kLeastKeyPointsPerLevel, matcher.capacity / matcher.levelCount);
  if (const tvk_Result result = tvk_BlobDetector_init(&detector, &level)) return result;
  return tvk_BlobDetector_getKeyPointList(&detector, &keyPoints);
}

// Where a level's pixels lie in the frame. A pixel of level 0 samples a block of the region about (ratio - 1) / 2
// pixels in from the block's corner; one of a further level is centred 1.5 pixels in from its corner in the level
// below, where the 2:1 filter has four of its six taps on the two middle pixels. Features on different levels then
// agree on where they are, and a turn that moves them by different amounts stays one turn.
struct LevelPlacement {
  double scale;   // frame pixels per level pixel
  double offset;  // the frame position of level position 0, from the region's corner
};

// Walks up from level 0, adding the offset before the scale doubles, because the 1.5 pixels are
// counted in the finer level. With a ratio of 4, level 0 has scale 4 and offset 1.5, level 1 has 8
// and 1.5 + 1.5 * 4 = 7.5, and level 2 has 16 and 7.5 + 1.5 * 8 = 19.5.
LevelPlacement placementOf(const Matcher& matcher, int32_t level) {
  constexpr double kHalvedCentre = 1.5;
  LevelPlacement placement = {static_cast<double>(matcher.shrinkRatio), (matcher.shrinkRatio - 1) * 0.5};
  for (int32_t finer = 0; finer < level; ++finer) {
    placement.offset += kHalvedCentre * placement.scale;
    placement.scale *= 2;
  }
  return placement;
}

// The input and the result are both fixed-point with kQ15One for one pixel, so the offset and the
// origin are brought to that unit before they are added. With scale 8, offset 7.5 and origin 100,
// level position 10 becomes 80 + 107.5 = 187.5 frame pixels. The sum is made in double and only
// the final value is cut to an int32.
int32_t toFrame(int32_t q15, const LevelPlacement& placement, int32_t origin) {
  return truncateToInt32((q15 * placement.scale + (placement.offset + origin) * kQ15One));
}

// Describes the first keypoints of one level into `out`, in frame pixels.
tvk_Result describe(const Matcher& matcher, const tvk_Image& level, int32_t levelIndex,
                    std::span<const tvk_BlobKeyPoint> keyPoints, tvk_FeatVector* out) {
  tvk_FeatDescriptor* descriptor = allocate<tvk_FeatDescriptor>(matcher.env);
  if (!descriptor) return TVK_OUT_OF_MEMORY;
  tvk_Result result = tvk_construct_FeatDescriptor(descriptor, matcher.env);
  // Set up before the constructor's result is looked at, so every return from here on destructs
  // the descriptor and gives its memory back.
  const ScopeExit cleanUp([&] {
    tvk_destruct_FeatDescriptor(descriptor);
    release(matcher.env, descriptor);
  });
  if (result != TVK_OK) return result;
  result = tvk_FeatDescriptor_init(descriptor, &level);
  tvk_FeatDescriptor_setParams(descriptor, kDescriptorRotates);
  tvk_FeatDescriptor_setParams(descriptor, kDescriptorUsesMap);
  descriptor->buildsMap = 1;
  // The result of init has been held since above and is tested first, so setImage runs only on a
  // descriptor that was initialised.
  if (result != TVK_OK || (result = tvk_FeatDescriptor_setImage(descriptor, &level)) != TVK_OK) return result;

  const LevelPlacement placement = placementOf(matcher, levelIndex);
  for (const tvk_BlobKeyPoint& keyPoint : keyPoints) {
    // Takes one slot per keypoint, so `out` needs room for as many features as there are
    // keypoints.
    tvk_FeatVector& feature = *out++;
    // Halving the size and truncating gives a whole radius in level pixels: a size of 9 becomes 4.
    tvk_FeatDescriptor_getFeat6(descriptor, &feature, keyPoint.x, keyPoint.y,
                                static_cast<int32_t>(static_cast<float>(keyPoint.size) * kRadiusPerSize));
    feature.x = toFrame(feature.x, placement, matcher.region.left);
    feature.y = toFrame(feature.y, placement, matcher.region.top);
    // A radius is a length, so it takes the scale but neither the offset nor the region's origin.
    feature.radius = truncateToInt32(feature.radius * placement.scale);
    feature.state = kFeatureFilled;
    // getData copies whole features, so these fields reach the stored bytes too and are given a
    // fixed value.
    std::fill_n(feature.reserved, 2, 0);
    feature.reserved2 = 0;
    tvk_FeatVector_normalize(&feature);
  }
  return TVK_OK;
}

// Level 0 is the region shrunk by the ratio, each further level half the one before.
tvk_Result makeLevel(const Matcher& matcher, const tvk_Image& frame, int32_t level, tvk_Image& out,
                     const tvk_Image& finer) {
  if (level == 0) {
    // Cannot overflow, because init refuses a ratio above INT32_MAX / kQ15One. `finer` is not read
    // at level 0.
    return tvk_MotionUtil_shrinkImage(&out, &frame, &matcher.region, matcher.shrinkRatio * kQ15One, nullptr);
  }
  return tvk_MotionUtil_shrink2ForMvecDetect(&out, &finer, nullptr);
}

// Fills the set from the frame, level 0 first; the coarsest levels lose out when the capacity runs short.
tvk_Result extractFeatures(const Matcher& matcher, const tvk_Image& frame, const FeatureSet& set) {
  empty(set, matcher.levelCount);
  // Two images serve all levels in turn. Level 0 goes into the first, level 1 is made from it in
  // the second, and level 2 then overwrites the first, so a level is available only until the
  // second one after it is made.
  ScopedImage levels[2] = {ScopedImage(matcher.env), ScopedImage(matcher.env)};
  KeyPointList keyPoints(matcher.env);
  int32_t total = 0;
  for (int32_t level = 0; level < matcher.levelCount; ++level) {
    tvk_Image& image = levels[level % 2];
    if (const tvk_Result result = makeLevel(matcher, frame, level, image, levels[(level + 1) % 2])) return result;
    if (const tvk_Result result = findKeyPoints(matcher, image, keyPoints)) return result;
    const std::span<const tvk_BlobKeyPoint> found = elements<const tvk_BlobKeyPoint>(keyPoints);
    // With capacity 600 and finds of 256, 256 and 200, the levels keep 256, 256 and 88. Once the
    // set is full, further levels are still made and searched but keep 0. The list is strongest
    // first, so the cut drops the weakest.
    const int32_t kept = std::min(matcher.capacity - total, static_cast<int32_t>(found.size()));
    if (const tvk_Result result =
            describe(matcher, image, level, found.first(static_cast<size_t>(kept)), set.features + total)) {
      return result;
    }
    set.levelCounts[level] = kept;
    total += kept;
  }
  // Stored only when every level has succeeded; until then the total stays at the 0 that empty()
  // wrote.
  set.total = total;
  return TVK_OK;
}

// The frame must have exactly the size that init was given, since the region was checked against
// it. The caller has already ruled out a null image.
tvk_Result checkFrame(const Matcher& matcher, const tvk_Image* image) {
  if (!isReady(matcher)) return TVK_BAD_STATE;
  if (image->width != matcher.width || image->height != matcher.height) return TVK_BAD_ARGUMENT;
  return TVK_OK;
}

tvk_Result extractInto(Matcher& matcher, const tvk_Image& frame, int32_t which) {
  const FeatureSet set = setOf(matcher, which);
  const tvk_Result result = extractFeatures(matcher, frame, set);
  // A failure midway has already written the counts of the finer levels. Emptying again brings
  // them back in line with the total of 0; the features of the earlier frame are gone either way.
  if (result != TVK_OK) empty(set, matcher.levelCount);
  return result;
}

// Each base level with the same current level, indices counted over the whole current set.
tvk_Result matchLevelByLevel(const Matcher& matcher, std::span<FeatureMatch> matches) {
  // Where the level begins in each set. With current counts of 200 and 100, level 1 starts at 200,
  // so its sixth feature has index 205 in the whole set.
  int32_t baseStart = 0, currentStart = 0;
  for (int32_t level = 0; level < matcher.levelCount; ++level) {
    const int32_t baseCount = matcher.baseLevelCounts[level], currentCount = matcher.currentLevelCounts[level];
    if (const tvk_Result result =
            matchFeatures(matcher, {matcher.baseFeatures + baseStart, static_cast<size_t>(baseCount)},
                          {matcher.currentFeatures + currentStart, static_cast<size_t>(currentCount)}, currentStart,
                          matches.subspan(static_cast<size_t>(baseStart), static_cast<size_t>(baseCount)))) {
      return result;
    }
    baseStart += baseCount;
    currentStart += currentCount;
  }
  return TVK_OK;
}

// Keeps one match slot per base feature, in the same order, so a slot's position identifies its
// base feature.
tvk_Result matchAndFit(Matcher& matcher) {
  Scratch<FeatureMatch> matches(matcher.env, matcher.baseCount);
  // With no base features there is nothing to allocate, so a missing buffer is an error only if
  // the count is positive. An empty set goes on to fitMatches with an empty span.
  if (!matches && matcher.baseCount > 0) return TVK_OUT_OF_MEMORY;
  tvk_Result result = TVK_OK;
  if (matcher.flags & kMatcherAcrossLevels) {
    result = matchFeatures(matcher, {matcher.baseFeatures, static_cast<size_t>(matcher.baseCount)},
                           {matcher.currentFeatures, static_cast<size_t>(matcher.currentCount)}, 0, matches.span());
  } else {
    result = matchLevelByLevel(matcher, matches.span());
  }
  if (result != TVK_OK) return result;
  // Runs before the fit and on the same slots, so that fitMatches works on what is left.
  if (matcher.flags & kMatcherRejectsOutliers) rejectStrays(matcher, matches.span());
  return fitMatches(matcher, matches.span());
}

// The size of a set's data. The heap holds two sets of the capacity, so it fits an int32.
int64_t dataSizeOf(int32_t levels, int64_t features) {
  // One int32 for the level count, one per level, then the features: 4 levels and 100 features
  // take 20 bytes plus 100 features. getData must write this same layout.
  return sizeof(int32_t) * (1 + int64_t{levels}) + sizeof(tvk_FeatVector) * features;
}

// Whether a stored feature can be matched without overflow: its values are those of a normalised one.
bool isPlausible(const tvk_FeatVector& feature) {
  constexpr int32_t kLargestValue = 255;
  return std::all_of(feature.values, feature.values + kFeatureValues,
                     [](int32_t value) { return value >= 0 && value <= kLargestValue; });
}

}  // namespace

tvk_Result tvk_construct_KeypointMatcher(Matcher* matcher, tvk_Environment* env) {
  if (!matcher) return TVK_BAD_ARGUMENT;
  *matcher = {};
  // The reset above leaves the arrays null, the counts 0 and the region empty. A shrinkRatio and
  // levelCount of 0 make init compute both, so only fields that need another start value are set
  // here.
  matcher->env = env;
  matcher->targetPixels = kDefaultTargetPixels;
  matcher->minLevelPixels = kDefaultMinLevelPixels;
  matcher->capacity = kDefaultCapacity;
  matcher->solverType = kSolverRotation;
  matcher->angleOfView = kDefaultAngleOfView;
  matcher->initialMotion = matcher->resultMotion = kIdentityMotion;
  matcher->gateRadius = kDefaultGateRadius;
  matcher->ratioLimit = kDefaultRatioLimit;
  matcher->method = kMatcherConsensus;
  matcher->inlierCount = -1;
  matcher->randomState = kDefaultRandomState;
  matcher->flags = kDefaultFlags;
  return TVK_OK;
}

tvk_Result tvk_destruct_KeypointMatcher(Matcher* matcher) { return tvk_KeypointMatcher_memClear(matcher); }

// Also called by init on a matcher whose arrays are still null or only partly obtained. The tuning
// fields, the region, shrinkRatio and levelCount keep their values, so a later init takes a
// positive ratio or level count as given.
tvk_Result tvk_KeypointMatcher_memClear(Matcher* matcher) {
  if (!matcher) return TVK_BAD_ARGUMENT;
  tvk_Environment* env = matcher->env;
  // The bitwise | evaluates both sides, so one failing release does not keep the others from
  // running.
  tvk_Result result = release(env, matcher->baseFeatures) | release(env, matcher->currentFeatures);
  result |= release(env, matcher->baseLevelCounts) | release(env, matcher->currentLevelCounts);
  matcher->baseCount = matcher->currentCount = 0;
  return result;
}

// Settles the region first, then the ratio, then the level count, because each is computed from
// the one before. The sets are allocated last, once nothing else can be refused.
tvk_Result tvk_KeypointMatcher_init(Matcher* matcher, int32_t width, int32_t height) {
  if (!matcher) return TVK_BAD_ARGUMENT;
  tvk_KeypointMatcher_memClear(matcher);
  if (width < 1 || height < 1 || matcher->capacity < 1) return TVK_BAD_ARGUMENT;
  matcher->width = width;
  matcher->height = height;
  // A reference, so the whole-frame default is written back to the matcher, where makeLevel and
  // describe read it.
  tvk_Rect& region = matcher->region;
  if (isEmpty(region)) region = {0, 0, width, height};
  if (!contains(tvk_Rect{0, 0, width, height}, region)) return TVK_BAD_ARGUMENT;

  tvk_Result result = TVK_OK;
  if (matcher->shrinkRatio <= 0) {
    result |= tvk_MotionUtil_calcShrinkRatio(&matcher->shrinkRatio, matcher->targetPixels, tvk::width(region),
                                             tvk::height(region));
  }
  // The largest ratio that makeLevel can multiply by kQ15One within an int32.
  constexpr int32_t kLargestRatio = INT32_MAX / kQ15One;
  const int32_t ratio = matcher->shrinkRatio;
  // A ratio above the shorter side would leave level 0 without pixels: a region 240 high at ratio
  // 241 gives 240 / 241 = 0 rows.
  if (ratio <= 0 || ratio > kLargestRatio || ratio > std::min(tvk::width(region), tvk::height(region))) {
    return result | TVK_BAD_ARGUMENT;
  }
  if (matcher->levelCount <= 0) {
    result |= tvk_MotionUtil_calcResoNum(&matcher->levelCount, matcher->minLevelPixels,
                                         tvk::width(region) / matcher->shrinkRatio,
                                         tvk::height(region) / matcher->shrinkRatio);
  }
  // A frame too small for the smallest level still gets one.
  matcher->levelCount = std::max(matcher->levelCount, 1);
  if (result != TVK_OK) return result;  // a tuning that the utilities refuse

  matcher->baseFeatures = allocate<tvk_FeatVector>(matcher->env, matcher->capacity);
  matcher->currentFeatures = allocate<tvk_FeatVector>(matcher->env, matcher->capacity);
  // Zeroed, which together with the totals cleared by memClear makes both sets valid and empty
  // before the first image.
  matcher->baseLevelCounts = allocateZeroed<int32_t>(matcher->env, matcher->levelCount);
  matcher->currentLevelCounts = allocateZeroed<int32_t>(matcher->env, matcher->levelCount);
  if (!isReady(*matcher)) {
    // Some of the four may have been obtained; this releases them, so that isReady fails
    // afterwards.
    tvk_KeypointMatcher_memClear(matcher);
    return TVK_OUT_OF_MEMORY;
  }
  return TVK_OK;
}

tvk_Result tvk_KeypointMatcher_setBaseImage(Matcher* matcher, const tvk_Image* image) {
  if (!matcher || !image) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = checkFrame(*matcher, image)) return result;
  return extractInto(*matcher, *image, kBaseFeatures);
}

// Needs no sets, so it may come before init, which leaves the flag and the motion alone.
tvk_Result tvk_KeypointMatcher_setInitialMvec(Matcher* matcher, const tvk_Mvec8Real* motion) {
  if (!matcher || !motion) return TVK_BAD_ARGUMENT;
  matcher->initialMotion = *motion;
  matcher->flags |= kMatcherHasPrior;
  return TVK_OK;
}

tvk_Result tvk_KeypointMatcher_addImage(Matcher* matcher, const tvk_Image* image) {
  if (!matcher) return TVK_BAD_ARGUMENT;
  // Assumes failure first, so that each early return below already leaves the failure code and the
  // inlier count set.
  matcher->failureCode = kMatcherTooFewInliers;
  matcher->inlierCount = -1;
  // Without an image the current set is kept, for instance one loaded by setData, and only the
  // allocation is checked.
  if (image) {
    if (const tvk_Result result = checkFrame(*matcher, image)) return result;
    if (const tvk_Result result = extractInto(*matcher, *image, kCurrentFeatures)) return result;
  } else if (!isReady(*matcher)) {
    return TVK_BAD_STATE;
  }
  // Cleared before the matching starts, so a code other than 0 after a TVK_OK return was written
  // during matching or fitting.
  matcher->failureCode = 0;
  if (const tvk_Result result = matchAndFit(*matcher)) {
    matcher->failureCode = kMatcherTooFewInliers;
    matcher->inlierCount = -1;
    return result;
  }
  // The prior is used up only by a match that returned TVK_OK; after an error it stays for the
  // next attempt.
  matcher->flags &= ~kMatcherHasPrior;
  return TVK_OK;
}

// Does not consult the failure code, so the caller has to. Before the first fit it gives the
// identity that the constructor stored.
tvk_Result tvk_KeypointMatcher_outputMvecReal(const Matcher* matcher, tvk_Mvec8Real* out) {
  if (!matcher || !out) return TVK_BAD_ARGUMENT;
  *out = matcher->resultMotion;
  return TVK_OK;
}

tvk_Result tvk_KeypointMatcher_getFailureCode(const Matcher* matcher, int32_t* code) {
  if (!matcher || !code) return TVK_BAD_ARGUMENT;
  *code = matcher->failureCode;
  return TVK_OK;
}

// Exchanges pointers and counts without copying features, so the frame just matched can serve as
// the next base without being described again. All three pairs must move together, or the counts
// would describe the other set's arrays.
tvk_Result tvk_KeypointMatcher_swap(Matcher* matcher) {
  if (!matcher) return TVK_BAD_ARGUMENT;
  std::swap(matcher->baseCount, matcher->currentCount);
  std::swap(matcher->baseLevelCounts, matcher->currentLevelCounts);
  std::swap(matcher->baseFeatures, matcher->currentFeatures);
  return TVK_OK;
}

tvk_Result tvk_KeypointMatcher_getDataSize(const Matcher* matcher, int32_t* size, int32_t which) {
  if (!matcher || !size) return TVK_BAD_ARGUMENT;
  if (!isReady(*matcher)) return TVK_BAD_STATE;
  const FeatureSet set = setOf(*matcher, which);
  *size = static_cast<int32_t>(dataSizeOf(matcher->levelCount, set.total));
  return TVK_OK;
}

// Takes no buffer length: `out` must hold the bytes that getDataSize reports for the same set,
// with no change to the set in between. The total is not stored, since setData gets it back by
// adding up the counts.
tvk_Result tvk_KeypointMatcher_getData(const Matcher* matcher, void* out, int32_t which) {
  if (!matcher || !out) return TVK_BAD_ARGUMENT;
  if (!isReady(*matcher)) return TVK_BAD_STATE;
  const FeatureSet set = setOf(*matcher, which);
  auto* bytes = static_cast<uint8_t*>(out);
  const int32_t levels = matcher->levelCount;
  tvk_custom_memcpy(bytes, &levels, sizeof(levels));
  tvk_custom_memcpy(bytes + sizeof(levels), set.levelCounts, sizeof(int32_t) * levels);
  // The features follow the header directly: with 3 levels they start at byte 4 * (1 + 3) = 16.
  tvk_custom_memcpy(bytes + sizeof(int32_t) * (1 + levels), set.features,
                    static_cast<int32_t>(sizeof(tvk_FeatVector)) * set.total);
  return TVK_OK;
}

// Checks the whole input before it writes to the set, which is what keeps the old set intact when
// the data is refused.
tvk_Result tvk_KeypointMatcher_setData(Matcher* matcher, const void* in, int32_t which) {
  if (!matcher || !in) return TVK_BAD_ARGUMENT;
  if (!isReady(*matcher)) return TVK_BAD_STATE;
  const auto* bytes = static_cast<const uint8_t*>(in);
  const int32_t levels = matcher->levelCount;
  int32_t storedLevels = 0;
  tvk_custom_memcpy(&storedLevels, bytes, sizeof(storedLevels));
  // The count arrays were allocated for the matcher's own level count, so another number of levels
  // could not be stored.
  if (storedLevels != levels) return TVK_FAILURE;

  const uint8_t* storedCounts = bytes + sizeof(int32_t);
  // Copies the bytes out instead of reading through an int32 pointer, because the buffer may start
  // at any address.
  const auto countAt = [storedCounts](int32_t level) {
    int32_t count = 0;
    tvk_custom_memcpy(&count, storedCounts + sizeof(int32_t) * level, sizeof(count));
    return count;
  };
  // Added up in 64 bits: two counts near INT32_MAX would overflow an int32 before the comparison
  // with the capacity.
  int64_t total = 0;
  for (int32_t level = 0; level < levels; ++level) {
    if (countAt(level) < 0) return TVK_BAD_DATA;
    total += countAt(level);
  }
  // Must come before the loop below, which reads as many features as the counts claim.
  if (total > matcher->capacity) return TVK_BAD_DATA;
  const uint8_t* stored = storedCounts + sizeof(int32_t) * levels;
  for (int64_t i = 0; i < total; ++i) {
    tvk_FeatVector feature;
    tvk_custom_memcpy(&feature, stored + sizeof(tvk_FeatVector) * i, sizeof(feature));
    if (!isPlausible(feature)) return TVK_BAD_DATA;
  }

  const FeatureSet set = setOf(*matcher, which);
  tvk_custom_memcpy(set.levelCounts, storedCounts, sizeof(int32_t) * levels);
  tvk_custom_memcpy(set.features, stored, static_cast<int32_t>(sizeof(tvk_FeatVector) * total));
  set.total = static_cast<int32_t>(total);
  return TVK_OK;
}
