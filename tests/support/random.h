#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace tvk::test {

// Small, fast, and the same sequence in every build, which the standard distributions do not promise.
class Random {
 public:
  explicit Random(uint64_t seed = 1) : state_(seed) {}

  uint32_t next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    const auto high = static_cast<uint32_t>(state_ >> 32);
    return (high ^ high >> 15) * 0x9E3779B1u;
  }

  // Both ends included.
  int32_t integer(int32_t low, int32_t high) {
    return static_cast<int32_t>(low + static_cast<int64_t>(next() * uint64_t(int64_t{high} - low + 1) >> 32));
  }

  double real(double low, double high) { return low + (high - low) * (next() + 0.5) / 4294967296.0; }

  double gaussian(double sigma) {
    const double radius = std::sqrt(-2 * std::log(real(0, 1)));
    return sigma * radius * std::cos(real(0, 2 * std::numbers::pi));
  }

  void fill(std::span<uint8_t> bytes) {
    for (uint8_t& byte : bytes) byte = next() >> 24;
  }

 private:
  uint64_t state_;
};

}  // namespace tvk::test
