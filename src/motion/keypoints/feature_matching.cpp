#include "motion/keypoints/feature_matching.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "alignment/aligner.h"
#include "alignment/rotation_model.h"
#include "foundation/memory/scoped.h"
#include "foundation/memory/scratch.h"
#include "motion/image/warped_difference.h"
#include "motion/motion_conversion.h"

namespace tvk {
namespace {

using Matcher = tvk_KeypointMatcher;
using ScopedAligner = Scoped<tvk_MILsm, tvk_construct_MILsm, tvk_destruct_MILsm>;

constexpr int32_t kFarDistance = 1 << 20;  // beyond any sum of differences of 128 values of 0 to 255
constexpr int32_t kValueGroup = 8;         // the sum of differences stops between groups

// Signature bits of the first four words that may differ, counted word by word.
constexpr int32_t kSignatureWordsCompared = 4;
constexpr int32_t kMostDifferingBits[kSignatureWordsCompared] = {14, 30, 46, 62};

constexpr double kStrayVariances = 6;

constexpr int32_t kRefitRadiusSquared = 63;  // 8 pixels
constexpr int32_t kLeastInliers = 4;
constexpr int32_t kLeastForConsensus = 8;
constexpr int32_t kConsensusTrials = 100;
constexpr double kInlierRadiusShare = 0.05;  // of the longer side
constexpr int32_t kSampleMean = 5;           // entries in a trial, on average
// A trial takes a match when a draw from 0 to kDrawRange - 1, bits 16 to 23 of the generator's state, beats the
// threshold.
constexpr int32_t kDrawShift = 16;
constexpr int32_t kDrawRange = 256;
constexpr int32_t kFewestForFreeAngles = 4;  // fewer entries than this hold one angle of a rotation
constexpr int32_t kFewestForHeldAngle = 2;
constexpr int32_t kPhotometricLevel = 1;
constexpr int32_t kPhotometricCellShift = 3;
constexpr int64_t kPhotometricScale = int64_t{1} << 30;

bool hasFlag(const Matcher& matcher, uint32_t flag) { return (matcher.flags & flag) != 0; }

tvk_Point mapped(const tvk_Mvec8Real& motion, int32_t x, int32_t y) {
  tvk_Point point;
  tvk_Mvec8Real_trans2DF32(&motion, &point.x, &point.y, x, y);
  return point;
}

// In whole pixels, squared; 64 bits, since a wild motion can put a point anywhere.
int64_t squaredDistance(tvk_Point a, tvk_Point b) {
  return square((int64_t{a.x} - b.x) >> kQ15Shift) + square((int64_t{a.y} - b.y) >> kQ15Shift);
}

bool passesSignatures(const tvk_FeatVector& a, const tvk_FeatVector& b) {
  int32_t differing = 0;
  for (int32_t word = 0; word < kSignatureWordsCompared; ++word) {
    differing += std::popcount(a.signature[word] ^ b.signature[word]);
    if (differing > kMostDifferingBits[word]) return false;
  }
  return true;
}

// Stops once the sum passes `limit`; the sum then only says that.
int32_t distanceUpTo(const tvk_FeatVector& a, const tvk_FeatVector& b, int32_t limit) {
  int32_t sum = 0;
  for (int32_t group = 0; group < kFeatureValues; group += kValueGroup) {
    for (int32_t k = group; k < group + kValueGroup; ++k) sum += std::abs(a.values[k] - b.values[k]);
    if (sum > limit) break;
  }
  return sum;
}

// The nearest base feature of a current one so far, for the mutual check.
struct NearestBase {
  int32_t distance = kFarDistance;
  int32_t base = -1;
};

// A current feature and its distance from the base feature under way.
struct Candidate {
  int32_t distance = kFarDistance;
  int32_t current = -1;
};

// The initial motion, when the caller gave one, or the identity.
tvk_Mvec8Real priorOf(const Matcher& matcher) {
  return hasFlag(matcher, kMatcherHasPrior) ? matcher.initialMotion : kIdentityMotion;
}

tvk_Point basePoint(const Matcher& matcher, int32_t index) {
  return {matcher.baseFeatures[index].x, matcher.baseFeatures[index].y};
}
tvk_Point currentPoint(const Matcher& matcher, const FeatureMatch& match) {
  return {matcher.currentFeatures[match.current].x, matcher.currentFeatures[match.current].y};
}

// How well a consensus candidate does: the matches it brings within the inlier radius, or its photometric score.
// The inlier radius is wide, often wider than the prior's error, so many candidates explain every match: among those
// the one whose inliers lie closest wins, where the first of them would win by the count alone.
struct Score {
  int64_t merit = 0;
  int64_t residual = INT64_MAX;  // squared pixels, over the inliers

  bool isBetterThan(const Score& other) const {
    return merit > other.merit || (merit == other.merit && merit > 0 && residual < other.residual);
  }
};

// The valid matches and the aligner that fits them.
class Fitter {
 public:
  Fitter(Matcher& matcher, std::span<FeatureMatch> matches)
      : matcher_(matcher), matches_(matches), aligner_(matcher.env), prior_(priorOf(matcher)) {}

  tvk_Result start() {
    if (const tvk_Result result = aligner_.constructed | tvk_MILsm_init(&aligner_, matcher_.solverType, 2)) {
      return result;
    }
    return tvk_MILsm_setCameraParam(&aligner_, matcher_.width, matcher_.height, matcher_.angleOfView);
  }

  int32_t validCount() const { return static_cast<int32_t>(std::count_if(matches_.begin(), matches_.end(), isValid)); }

  // The motion from the valid matches, then again from those that it brings within 8 pixels.
  tvk_Result leastSquares(tvk_Mvec8Real& motion, int32_t& inliers) {
    for (size_t i = 0; i < matches_.size(); ++i) {
      if (isValid(matches_[i])) add(static_cast<int32_t>(i));
    }
    if (const tvk_Result result = solveFrom(prior_, motion)) return result;
    tvk_MILsm_clear(&aligner_);
    inliers = 0;
    for (size_t i = 0; i < matches_.size(); ++i) {
      if (!isValid(matches_[i])) continue;
      if (distanceUnder(motion, static_cast<int32_t>(i)) <= kRefitRadiusSquared) {
        add(static_cast<int32_t>(i));
        ++inliers;
      } else {
        matches_[i].weight = kOutsideInlierRadius;
      }
    }
    return solveFrom(motion, motion);
  }

  // With nothing to fit the solver still gives its answer from the prior.
  tvk_Result nothing(tvk_Mvec8Real& motion) {
    if (const tvk_Result result = solveFrom(prior_, motion)) return result;
    tvk_MILsm_clear(&aligner_);
    return solveFrom(motion, motion);
  }

  // The best of many motions fitted to small random subsets, judged by the matches it explains or by the pixels.
  tvk_Result consensus(tvk_Mvec8Real& motion, int32_t& inliers) {
    const int32_t valid = validCount();
    const double radius = kInlierRadiusShare * std::max(matcher_.width, matcher_.height);
    const int64_t radiusSquared = radius < 1 ? 1 : square(int64_t{truncateToInt32(radius)});
    const int32_t threshold = (valid - kSampleMean) * kDrawRange / valid;
    uint32_t state = matcher_.randomState;
    const auto next = [&state] {
      state = state * (state + 1) + 1;
      return static_cast<int32_t>((state >> kDrawShift) & (kDrawRange - 1));
    };

    motion = prior_;
    Score best;
    for (int32_t trial = 0; trial < kConsensusTrials; ++trial) {
      tvk_MILsm_clear(&aligner_);
      for (int32_t angle = 0; angle < kAnglesPerImage; ++angle) fixAngle(&aligner_, 1, angle, false);
      int32_t joined = 0;
      for (size_t i = 0; i < matches_.size(); ++i) {
        if (!isValid(matches_[i]) || next() <= threshold) continue;
        add(static_cast<int32_t>(i));
        ++joined;
      }
      if (joined == 0 || (joined < kFewestForFreeAngles && !isRotation())) continue;
      if (joined < kFewestForFreeAngles) {
        const int32_t held = next() % kAnglesPerImage;
        // One pair leaves the turn about its own ray free, and holding an angle at the prior's value does not make
        // the solver's system regular: it fails more often than not. Such a trial is drawn, but not solved.
        if (joined < kFewestForHeldAngle) continue;
        fixAngle(&aligner_, 1, held);
      }

      tvk_Mvec8Real candidate;
      if (const tvk_Result result = solveFrom(prior_, candidate)) return result;
      const Score score = scoreOf(candidate, radiusSquared);
      if (score.isBetterThan(best)) {
        best = score;
        motion = candidate;
      }
    }
    matcher_.randomState = state;

    inliers = 0;
    for (size_t i = 0; i < matches_.size(); ++i) {
      if (!isValid(matches_[i])) continue;
      if (distanceUnder(motion, static_cast<int32_t>(i)) < radiusSquared) {
        ++inliers;
      } else {
        matches_[i].weight = kOutsideInlierRadius;
      }
    }
    return TVK_OK;
  }

 private:
  bool isRotation() const { return matcher_.solverType == kSolverRotation; }

  void add(int32_t index) {
    const tvk_Point from = basePoint(matcher_, index), to = currentPoint(matcher_, matches_[index]);
    tvk_MILsm_addF32(&aligner_, 0, from.x, from.y, 1, to.x, to.y, matches_[index].weight);
  }

  int64_t distanceUnder(const tvk_Mvec8Real& motion, int32_t index) const {
    const tvk_Point from = basePoint(matcher_, index);
    return squaredDistance(mapped(motion, from.x, from.y), currentPoint(matcher_, matches_[index]));
  }

  // A failed solve is no error: its last output stands.
  tvk_Result solveFrom(const tvk_Mvec8Real& start, tvk_Mvec8Real& motion) {
    tvk_MILsm_setInitialMvecReal(&aligner_, &start, 1);
    if (const tvk_Result result = tvk_MILsm_solve(&aligner_)) return result;
    return tvk_MILsm_outputMvecReal(&aligner_, &motion, 1);
  }

  Score scoreOf(const tvk_Mvec8Real& candidate, int64_t radiusSquared) const {
    if (matcher_.baseLevels && matcher_.currentLevels) return {photometricScore(candidate), 0};
    Score score = {0, 0};
    for (size_t i = 0; i < matches_.size(); ++i) {
      if (!isValid(matches_[i])) continue;
      const int64_t distance = distanceUnder(candidate, static_cast<int32_t>(i));
      if (distance >= radiusSquared) continue;
      ++score.merit;
      score.residual += distance;
    }
    return score;
  }

  // The higher, the better the candidate lays level 1 of the base frame over that of the current one.
  int64_t photometricScore(const tvk_Mvec8Real& candidate) const {
    const tvk_Image& base = matcher_.baseLevels[kPhotometricLevel];
    const tvk_Image& current = matcher_.currentLevels[kPhotometricLevel];
    if (base.width < 1 || base.format != kUint8 || current.format != kUint8) return 1;
    tvk_Mvec8Real inLevel;
    tvk_MotionUtil_similarTransform(&inLevel, &candidate, nullptr, static_cast<double>(matcher_.width) / base.width, 1);
    const std::optional<int32_t> difference =
        warpedDifference(base, current, inLevel, kPhotometricCellShift, Sampling::kFine);
    if (!difference) return 1;
    return kPhotometricScale / std::max<int64_t>(*difference, 1);
  }

  Matcher& matcher_;
  std::span<FeatureMatch> matches_;
  ScopedAligner aligner_;
  tvk_Mvec8Real prior_;
};

}  // namespace

tvk_Result matchFeatures(const Matcher& matcher, std::span<const tvk_FeatVector> base,
                         std::span<const tvk_FeatVector> current, int32_t currentOffset,
                         std::span<FeatureMatch> matches) {
  Scratch<NearestBase> nearestBase(matcher.env, static_cast<int64_t>(current.size()), NearestBase{});
  if (!nearestBase && !current.empty()) return TVK_OUT_OF_MEMORY;
  const bool gated = hasFlag(matcher, kMatcherHasPrior) && hasFlag(matcher, kMatcherGate);
  const int64_t gateSquared = square(int64_t{matcher.gateRadius});

  for (size_t i = 0; i < base.size(); ++i) {
    const tvk_FeatVector& feature = base[i];
    const tvk_Point predicted = gated ? mapped(matcher.initialMotion, feature.x, feature.y) : tvk_Point{};
    Candidate best, second;
    for (size_t j = 0; j < current.size(); ++j) {
      const tvk_FeatVector& candidate = current[j];
      if (gated && squaredDistance({candidate.x, candidate.y}, predicted) > gateSquared) continue;
      if (!passesSignatures(feature, candidate)) continue;
      const int32_t distance = distanceUpTo(feature, candidate, second.distance);
      NearestBase& forCandidate = nearestBase[static_cast<ptrdiff_t>(j)];
      if (forCandidate.distance > distance) forCandidate = {distance, static_cast<int32_t>(i)};
      if (second.distance > distance) {
        second = {distance, static_cast<int32_t>(j)};
        if (second.distance < best.distance) std::swap(best, second);
      }
    }
    int32_t weight = kUnmatched;
    if (best.current >= 0 && second.distance * matcher.ratioLimit > best.distance) {
      const double divisor = second.distance > 1 ? second.distance : 1;
      weight = truncateToInt32(kQ15One - double{kQ15One} * best.distance / divisor);
    }
    matches[i] = {best.current, weight};
  }

  for (size_t i = 0; i < base.size(); ++i) {
    FeatureMatch& match = matches[i];
    if (isValid(match) && nearestBase[match.current].base != static_cast<int32_t>(i)) match.weight = kUnmatched;
    if (match.current >= 0) match.current += currentOffset;
  }
  return TVK_OK;
}

void rejectStrays(const Matcher& matcher, std::span<FeatureMatch> matches) {
  const tvk_Mvec8Real prior = priorOf(matcher);
  const auto displacement = [&](size_t i) {
    const tvk_FeatVector &from = matcher.baseFeatures[i], &to = matcher.currentFeatures[matches[i].current];
    const tvk_Point predicted = mapped(prior, from.x, from.y);
    return tvk_PointReal{static_cast<double>((int64_t{predicted.x} - to.x) >> kQ15Shift),
                         static_cast<double>((int64_t{predicted.y} - to.y) >> kQ15Shift)};
  };
  double sumX = 0, sumY = 0, squaresX = 0, squaresY = 0;
  int32_t count = 0;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (!isValid(matches[i])) continue;
    const tvk_PointReal d = displacement(i);
    sumX += d.x;
    sumY += d.y;
    squaresX += d.x * d.x;
    squaresY += d.y * d.y;
    ++count;
  }
  if (count == 0) return;
  const double meanX = sumX / count, meanY = sumY / count;
  const double spread = kStrayVariances * (squaresX / count - meanX * meanX + squaresY / count - meanY * meanY);
  for (size_t i = 0; i < matches.size(); ++i) {
    if (!isValid(matches[i])) continue;
    const tvk_PointReal d = displacement(i);
    if (square(d.x - meanX) + square(d.y - meanY) > spread) matches[i].weight = kRejectedAsStray;
  }
}

tvk_Result fitMatches(Matcher& matcher, std::span<FeatureMatch> matches) {
  matcher.inlierCount = -1;
  matcher.resultMotion = priorOf(matcher);
  if (matcher.method != kMatcherLeastSquares && matcher.method != kMatcherConsensus) return TVK_OK;

  Fitter fitter(matcher, matches);
  if (const tvk_Result result = fitter.start()) return result;
  int32_t inliers = 0;
  tvk_Result result = TVK_OK;
  if (matches.empty()) {
    result = fitter.nothing(matcher.resultMotion);
  } else if (matcher.method == kMatcherConsensus && fitter.validCount() >= kLeastForConsensus) {
    result = fitter.consensus(matcher.resultMotion, inliers);
  } else {
    result = fitter.leastSquares(matcher.resultMotion, inliers);
  }
  if (result != TVK_OK) return result;
  matcher.inlierCount = inliers;
  matcher.failureCode = inliers < kLeastInliers ? kMatcherTooFewInliers : 0;
  return TVK_OK;
}

}  // namespace tvk
