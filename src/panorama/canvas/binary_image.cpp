/*
 * Stores a bit image as rows of 32-bit words and moves its content in place. Both shifts walk
 * words or rows through shiftInPlace, whose order lets them work without a second buffer, and fill
 * what comes in from outside with the image's fill value. Initialising frees the old words first,
 * so an image can be initialised repeatedly once constructed.
 */
#include "panorama/canvas/binary_image.h"

#include <algorithm>

namespace {

constexpr uint32_t wordOf(bool bits) { return bits ? ~0u : 0u; }

// Calls move(to, from) for every index, in the order that reads each one before it is overwritten.
template <typename Move>
void shiftInPlace(int32_t count, int64_t distance, Move move) {
  for (int32_t i = 0; i < count; ++i) {
    // With a distance of 2, index 0 takes from 2 before 2 is written, so counting up works. With
    // -2, the last index must go first.
    const int32_t to = distance >= 0 ? i : count - 1 - i;
    move(to, to + distance);
  }
}

}  // namespace

void tvk::fillBits(tvk_Panorama4BinaryImage& image, bool value) {
  std::fill_n(image.words, image.height * image.wordsPerRow, wordOf(value));
}

tvk_Result tvk_construct_Panorama4BinaryImage(tvk_Panorama4BinaryImage* image, tvk_Environment* env) {
  *image = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4BinaryImage(tvk_Panorama4BinaryImage* image) {
  return tvk_Panorama4BinaryImage_memClear(image);
}

tvk_Result tvk_Panorama4BinaryImage_init(tvk_Panorama4BinaryImage* image, int32_t width, int32_t height, int32_t fill) {
  tvk_Panorama4BinaryImage_memClear(image);
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;

  image->fill = fill;
  image->wordsPerRow = tvk::ceilDiv(width, tvk::kBitsPerWord);
  image->words = tvk::allocate<uint32_t>(image->env, int64_t{image->wordsPerRow} * height);
  if (!image->words) return TVK_OUT_OF_MEMORY;
  // The size is set only once the words exist, so after a failure hasBit refuses every position.
  image->width = width;
  image->height = height;
  tvk::fillBits(*image, fill);
  return TVK_OK;
}

tvk_Result tvk_Panorama4BinaryImage_memClear(tvk_Panorama4BinaryImage* image) {
  tvk::release(image->env, image->words);
  image->width = 0;
  image->height = 0;
  return TVK_OK;
}

tvk_Result tvk_Panorama4BinaryImage_shiftX(tvk_Panorama4BinaryImage* image, int32_t dx) {
  // Rounding down keeps `bits` within 0 to 31 for negative shifts too: a dx of -5 gives -1 whole
  // words and 27 bits.
  const int32_t wholeWords = tvk::floorDiv(dx, tvk::kBitsPerWord);
  const int32_t bits = dx - wholeWords * tvk::kBitsPerWord;
  for (int32_t y = 0; y < image->height; ++y) {
    uint32_t* row = tvk::wordsOfRow(*image, y);
    const auto wordAt = [&](int64_t index) -> uint64_t {
      return index >= 0 && index < image->wordsPerRow ? row[index] : wordOf(image->fill);
    };
    shiftInPlace(image->wordsPerRow, wholeWords, [&](int32_t to, int64_t from) {
      // Joins two neighbouring words and cuts 32 bits out of them. For a dx of -5, the top 5 bits
      // of the previous word become the lowest 5 here. The word at from + 1 may be the target
      // itself, which is still unwritten at this point.
      row[to] = static_cast<uint32_t>((wordAt(from + 1) << tvk::kBitsPerWord | wordAt(from)) >> bits);
    });
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4BinaryImage_shiftY(tvk_Panorama4BinaryImage* image, int32_t dy) {
  if (dy == 0) return TVK_OK;
  shiftInPlace(image->height, dy, [image](int32_t to, int64_t from) {
    uint32_t* row = tvk::wordsOfRow(*image, to);
    if (from >= 0 && from < image->height) {
      std::copy_n(tvk::wordsOfRow(*image, static_cast<int32_t>(from)), image->wordsPerRow, row);
    } else {
      std::fill_n(row, image->wordsPerRow, wordOf(image->fill));
    }
  });
  return TVK_OK;
}
