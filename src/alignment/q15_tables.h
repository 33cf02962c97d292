// The tables of q15_math.cpp, computed by the compiler from power series.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/math/numeric.h"

namespace tvk::q15_tables {

// Each series reaches double precision over the range that its table needs.
namespace series {

inline constexpr int32_t kTerms = 24;

constexpr double sin(double x) {
  double sum = 0.0, term = x;
  for (int32_t n = 1; n <= kTerms; ++n) {
    sum += term;
    term *= -x * x / (2 * n * (2 * n + 1));
  }
  return sum;
}

constexpr double exp(double x) {
  double sum = 0.0, term = 1.0;
  for (int32_t n = 1; n <= 2 * kTerms; ++n) {
    sum += term;
    term *= x / n;
  }
  return sum;
}

constexpr double sqrt(double x) {
  double root = 1.0;
  for (int32_t n = 0; n < 2 * kTerms; ++n) root = (root + x / root) / 2;
  return root;
}

constexpr double asin(double x) {
  if (x > 0.5) return kHalfPi - 2 * asin(sqrt((1 - x) / 2));
  double sum = 0.0, term = x;
  for (int32_t n = 1; n <= kTerms; ++n) {
    sum += term / (2 * n - 1);
    term *= x * x * (2 * n - 1) / (2 * n);
  }
  return sum;
}

constexpr double log(double x) {
  constexpr double kLn2 = 0.6931471805599453;
  if (x < 0.5) return log(2 * x) - kLn2;
  if (x > 2.0) return log(x / 2) + kLn2;
  const double ratio = (x - 1) / (x + 1);
  double sum = 0.0, term = 2 * ratio;
  for (int32_t n = 1; n <= kTerms; ++n) {
    sum += term / (2 * n - 1);
    term *= ratio * ratio;
  }
  return sum;
}

}  // namespace series

// A function at the Q15 arguments first, first + 2^log2Step, ...
template <size_t kEntries>
struct Table {
  int32_t first;
  int32_t log2Step;
  std::array<int32_t, kEntries> values = {};

  template <typename Function>
  constexpr Table(int32_t firstArgument, int32_t log2OfStep, Function function, int32_t one = kQ15One)
      : first(firstArgument), log2Step(log2OfStep) {
    int32_t argument = first;
    for (int32_t& value : values) {
      value = roundToInt32(function(static_cast<double>(argument) / kQ15One) * one);
      argument += 1 << log2Step;
    }
  }

  constexpr int32_t last() const { return first + (static_cast<int32_t>(kEntries - 1) << log2Step); }

  // For first <= x < last().
  constexpr int32_t interpolate(int32_t x) const {
    const int32_t step = 1 << log2Step;
    const int32_t index = (x - first) >> log2Step;
    const int32_t fraction = (x - first) & (step - 1);
    return ((step - fraction) * values[index] + fraction * values[index + 1]) >> log2Step;
  }
};

inline constexpr int32_t kSineShift = 20;  // the one table that is finer than Q15; it covers half a turn
inline constexpr Table<805> kSine(0, 7, series::sin, 1 << kSineShift);
inline constexpr Table<352> kTangent(0, 7, [](double x) { return series::sin(x) / series::sin(kHalfPi - x); });
inline constexpr Table<257> kTanh(0, 9, [](double x) { return 1 - 2 / (series::exp(2 * x) + 1); });
inline constexpr Table<1278> kLogarithm(256, 7, series::log);

// The arcsine steepens toward 1.0, so its tables get finer.
inline constexpr Table<251> kArcsineCoarse(0, 7, series::asin);
inline constexpr Table<95> kArcsineFine(kArcsineCoarse.last(), 3, series::asin);
inline constexpr Table<19> kArcsineEnd(32750, 0, series::asin);

// By bit length: the inverse square root of the smallest Q15 number of that length.
inline constexpr std::array<uint32_t, 33> kInverseRootSeeds = [] {
  std::array<uint32_t, 33> seeds = {};
  for (int32_t bits = 0; bits < 32; ++bits) {
    const double smallest = static_cast<double>(1 << std::max(bits - 1, 0)) / kQ15One;
    seeds[bits] = roundToInt32(kQ15One / series::sqrt(smallest));
  }
  return seeds;
}();

}  // namespace tvk::q15_tables
