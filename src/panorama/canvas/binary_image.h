// A rectangle of bits. The canvas read-out uses two to skip the cells and rows that need no repainting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/environment.h"

struct tvk_Panorama4BinaryImage {
  int32_t width;
  int32_t height;
  int32_t fill;  // non-zero: bits start as 1, and shifts bring in ones
  int32_t wordsPerRow;
  uint32_t* words;  // a row starts at the least significant bit; the spare bits at its end take part in shifts
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4BinaryImage(tvk_Panorama4BinaryImage* image, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4BinaryImage(tvk_Panorama4BinaryImage* image);
// A failure leaves an image of no bits.
tvk_Result tvk_Panorama4BinaryImage_init(tvk_Panorama4BinaryImage* image, int32_t width, int32_t height, int32_t fill);
tvk_Result tvk_Panorama4BinaryImage_memClear(tvk_Panorama4BinaryImage* image);

// Bit (x, y) takes the value of bit (x + dx, y), or of bit (x, y + dy).
tvk_Result tvk_Panorama4BinaryImage_shiftX(tvk_Panorama4BinaryImage* image, int32_t dx);
tvk_Result tvk_Panorama4BinaryImage_shiftY(tvk_Panorama4BinaryImage* image, int32_t dy);
}

namespace tvk {

inline constexpr int32_t kBitsPerWord = 32;

constexpr bool hasBit(const tvk_Panorama4BinaryImage& image, int32_t x, int32_t y) {
  return x >= 0 && x < image.width && y >= 0 && y < image.height;
}

inline uint32_t* wordsOfRow(const tvk_Panorama4BinaryImage& image, int32_t y) {
  return image.words + ptrdiff_t{y} * image.wordsPerRow;
}

// False for a null image and for a position outside it.
inline bool isBitSet(const tvk_Panorama4BinaryImage* image, int32_t x, int32_t y) {
  return image && hasBit(*image, x, y) && (wordsOfRow(*image, y)[x / kBitsPerWord] >> (x % kBitsPerWord) & 1);
}

// Ignores a position outside the image.
inline void setBit(tvk_Panorama4BinaryImage& image, int32_t x, int32_t y, bool value) {
  if (!hasBit(image, x, y)) return;
  uint32_t& word = wordsOfRow(image, y)[x / kBitsPerWord];
  const uint32_t bit = 1u << (x % kBitsPerWord);
  word = value ? word | bit : word & ~bit;
}

void fillBits(tvk_Panorama4BinaryImage& image, bool value);

}  // namespace tvk
