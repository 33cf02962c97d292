// The steps of tvk_KeypointMatcher_addImage: pairing features, dropping the pairs that move unlike the rest, and
// fitting a motion to the pairs that remain.
#pragma once

#include <cstdint>
#include <span>

#include "motion/keypoints/keypoint_matcher.h"

namespace tvk {

// What a negative weight of a match says.
enum MatchRejection : int32_t {
  kUnmatched = -1,            // no candidate, or the ratio test or the mutual check failed
  kRejectedAsStray = -2,      // by the statistics of all displacements
  kOutsideInlierRadius = -4,  // by the final motion
};

// One for each base feature.
struct FeatureMatch {
  int32_t current;  // index in the current set, or -1
  int32_t weight;   // Q15 for the aligner, or a MatchRejection
};

constexpr bool isValid(const FeatureMatch& match) { return match.weight >= 0; }

// Pairs each base feature with its nearest current one. Indices into `current` are counted from `currentOffset`.
tvk_Result matchFeatures(const tvk_KeypointMatcher& matcher, std::span<const tvk_FeatVector> base,
                         std::span<const tvk_FeatVector> current, int32_t currentOffset,
                         std::span<FeatureMatch> matches);

// Rejects the matches whose displacement lies far from the mean one.
void rejectStrays(const tvk_KeypointMatcher& matcher, std::span<FeatureMatch> matches);

// Fits the matcher's motion to the valid matches by its method, and sets its result, failure code and inlier count.
tvk_Result fitMatches(tvk_KeypointMatcher& matcher, std::span<FeatureMatch> matches);

}  // namespace tvk
