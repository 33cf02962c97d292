// RGB565 pixels, and the noise that hides their steps.
#pragma once

#include <cstdint>

namespace tvk::jpeg {

// From three 8-bit values, of which the low bits are dropped. The word's low byte comes first.
inline void storeRgb565(uint8_t* pixel, uint32_t red, uint32_t green, uint32_t blue) {
  const uint32_t word = (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3;
  pixel[0] = word;
  pixel[1] = word >> 8;
}

// The next noise byte of a linear congruential sequence; `state` is the environment's noiseState, or a copy of it.
inline uint32_t drawNoise(uint32_t& state) {
  const uint32_t noise = state >> 24;
  state = state * 69069 + 1;
  return noise;
}

}  // namespace tvk::jpeg
