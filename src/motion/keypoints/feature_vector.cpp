/*
 * Scales a feature's histogram values to a common length in place, then packs comparisons between
 * them into signature bits. The pairs compared come from a table computed at compile time out of a
 * few placed entries and a fixed generator. The signature is taken last because it describes the
 * final, truncated values.
 */
#include "motion/keypoints/feature_vector.h"

#include <algorithm>
#include <bit>

#include "foundation/math/numeric.h"
#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

// Pairs whose places every feature set ever stored depends on; the rest of the table is drawn around them.
struct PlacedPair {
  int32_t bit;
  ValuePair pair;
};
constexpr PlacedPair kPlacedPairs[] = {
    {0, {124, 61}}, {1, {70, 18}},   {2, {108, 86}}, {3, {123, 11}}, {4, {122, 110}},
    {5, {91, 56}},  {6, {115, 108}}, {7, {92, 45}},  {32, {71, 19}}, {kSignatureBits - 1, {111, 88}},
};
constexpr uint32_t kPairSeed = 0x5EED1A2Bu;

// Distinct pairs (a, b) with a > b: the placed ones where they belong, the others from a fixed generator.
constexpr std::array<ValuePair, kSignatureBits> makePairTable() {
  std::array<ValuePair, kSignatureBits> table = {};
  std::array<bool, kSignatureBits> placed = {};
  std::array<bool, kFeatureValues* kFeatureValues> used = {};
  for (const PlacedPair& given : kPlacedPairs) {
    table[static_cast<size_t>(given.bit)] = given.pair;
    placed[static_cast<size_t>(given.bit)] = true;
    // Marked before the first draw, so the generator cannot repeat a placed pair at another bit.
    used[size_t{given.pair.a} * kFeatureValues + given.pair.b] = true;
  }
  uint32_t state = kPairSeed;
  const auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>(state >> 25);  // 0 to 127
  };
  for (size_t bit = 0; bit < table.size(); ++bit) {
    // A placed bit takes no draw, so adding or removing a placed pair can change the pairs of
    // later bits.
    if (placed[bit]) continue;
    for (;;) {
      const int32_t first = draw(), second = draw();
      if (first == second) continue;
      // With the larger index first, draws (3, 9) and (9, 3) share the key 9 * 128 + 3 = 1155, so
      // the pair enters once.
      const ValuePair pair = {static_cast<uint8_t>(std::max(first, second)),
                              static_cast<uint8_t>(std::min(first, second))};
      bool& taken = used[size_t{pair.a} * kFeatureValues + pair.b];
      if (taken) continue;
      taken = true;
      table[bit] = pair;
      break;
    }
  }
  return table;
}

constexpr int32_t kLargestShare = 6553;  // 0.2 in Q15: no one direction may dominate
// Keeps the divisions defined when all values are 0; they then stay 0.
constexpr double kNormTiny = 1e-9;
constexpr double kFullScale = 255.0;

double normOf(const int32_t* values) {
  double sum = 0;
  for (int32_t i = 0; i < kFeatureValues; ++i) sum += static_cast<double>(values[i]) * values[i];
  return tvk_RawDouble_sqrt(sum) + kNormTiny;
}

}  // namespace

extern "C" constexpr std::array<ValuePair, kSignatureBits> tvk_FeatVectorPairTable = makePairTable();

tvk_Result tvk_FeatVector_normalize(tvk_FeatVector* feature) {
  if (!feature) return TVK_BAD_ARGUMENT;
  int32_t* values = feature->values;
  const double norm = normOf(values);
  for (int32_t i = 0; i < kFeatureValues; ++i) {
    // The product is 64-bit because 65536 * 32768 already overflows int32. A lone value of 100
    // becomes 32767, is held to 6553, and the second scaling lifts it to 254.
    values[i] = std::min(truncateToInt32(static_cast<double>(int64_t{values[i]} * kQ15One) / norm), kLargestShare);
  }
  const double clippedNorm = normOf(values);
  for (int32_t i = 0; i < kFeatureValues; ++i) values[i] = truncateToInt32(values[i] * kFullScale / clippedNorm);

  for (int32_t word = 0; word < kSignatureWords; ++word) {
    uint32_t bits = 0;
    for (int32_t bit = 0; bit < 32; ++bit) {
      const ValuePair& pair = tvk_FeatVectorPairTable[static_cast<size_t>(word * 32 + bit)];
      // Ties set the bit, so an all-zero feature gets every signature bit set.
      bits = bits << 1 | (values[pair.a] <= values[pair.b] ? 1u : 0u);
    }
    feature->signature[word] = bits;
  }
  feature->state = kFeatureNormalised;
  return TVK_OK;
}
