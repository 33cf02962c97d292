// Conversions and integer arithmetic whose results are defined for every input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tvk {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 2 * kPi;
inline constexpr double kHalfPi = kPi / 2;
inline constexpr double kQuarterPi = kPi / 4;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline constexpr int32_t kQ15Shift = 15;
inline constexpr int32_t kQ15One = 1 << kQ15Shift;
inline constexpr int32_t kQ15Half = kQ15One / 2;

// What a double that is not finite, or does not fit, becomes as an int32.
inline constexpr int32_t kInvalidInt32 = INT32_MIN;

constexpr bool isNaN(double value) { return value != value; }
constexpr bool isFinite(double value) { return value - value == 0.0; }
constexpr double absolute(double value) { return __builtin_fabs(value); }
constexpr double toRadians(double degrees) { return degrees * kPi / 180.0; }
constexpr double toDegrees(double radians) { return radians * 180.0 / kPi; }

template <typename T>
constexpr T square(T value) {
  return value * value;
}

// Toward zero.
constexpr int32_t truncateToInt32(double value) {
  return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int32_t>(value) : kInvalidInt32;
}

// Half away from zero.
constexpr int32_t roundToInt32(double value) { return truncateToInt32(value >= 0.0 ? value + 0.5 : value - 0.5); }

constexpr int32_t saturateToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

constexpr uint8_t clampToByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Modulo 2^32, for results that rely on wrapping.
constexpr int32_t wrappingAdd(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
constexpr int32_t wrappingSub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
constexpr int32_t wrappingMul(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }

// Quotients rounded down and up, for any dividend and a positive divisor.
template <typename T>
constexpr T floorDiv(T dividend, T divisor) {
  return dividend / divisor - (dividend % divisor < 0);
}
template <typename T>
constexpr T ceilDiv(T dividend, T divisor) {
  return dividend / divisor + (dividend % divisor > 0);
}

template <typename T>
constexpr T roundUpToEven(T value) {
  return value + (value & 1);
}

// The product of counts and byte sizes, or -1 if one of them is negative or the product does not fit an int32.
template <typename... Factors>
constexpr int32_t checkedSize(Factors... factors) {
  int32_t product = 1;
  for (const int64_t factor : {static_cast<int64_t>(factors)...}) {
    if (factor < 0 || __builtin_mul_overflow(product, factor, &product)) return -1;
  }
  return product;
}

}  // namespace tvk
