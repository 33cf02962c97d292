// The description of one keypoint: histograms of the gradients around it, and a signature for quick comparisons.
#pragma once

#include <array>
#include <cstdint>

#include "tarvek/result.h"

namespace tvk {

inline constexpr int32_t kFeatureCellsPerSide = 4;
inline constexpr int32_t kFeatureBins = 8;
inline constexpr int32_t kFeatureValues = kFeatureCellsPerSide * kFeatureCellsPerSide * kFeatureBins;
inline constexpr int32_t kSignatureWords = 32;
inline constexpr int32_t kSignatureBits = 32 * kSignatureWords;

enum FeatureState : int32_t { kFeatureFilled = 1, kFeatureNormalised = 2 };

struct ValuePair {
  uint8_t a;
  uint8_t b;  // below a
};

}  // namespace tvk

// Stored byte for byte in a matcher's data.
struct tvk_FeatVector {
  int32_t values[tvk::kFeatureValues];       // by cell row, cell column and direction; 0 to 255 once normalised
  uint32_t signature[tvk::kSignatureWords];  // one bit for each pair of the table, from the top bit down
  int32_t x;                                 // Q15
  int32_t y;
  int32_t state;  // tvk::FeatureState
  int32_t reserved[2];
  int32_t valueCount;
  int32_t secondValueCount;
  int32_t radius;  // Q10
  int32_t reserved2;
  int32_t orientation;  // degrees, 0 to 360
};
static_assert(sizeof(tvk_FeatVector) == 680);

extern "C" {

// The values that each signature bit compares. Stored features are only good with the table that made them.
extern const std::array<tvk::ValuePair, tvk::kSignatureBits> tvk_FeatVectorPairTable;

// Scales the values to a length of 255, with no one of them dominating, and derives the signature.
tvk_Result tvk_FeatVector_normalize(tvk_FeatVector* feature);
}
