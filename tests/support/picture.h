// Plain RGB pictures, and their way into and out of the engine's formats by floating-point BT.601 (full range).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/guarded_image.h"

namespace tvk::test {

using Rgb = std::array<uint8_t, 3>;

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Rgb> pixels;

  Picture() = default;
  Picture(int32_t columns, int32_t rows, Rgb colour = {})
      : width(columns), height(rows), pixels(size_t(columns) * rows, colour) {}

  Rgb& at(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
  const Rgb& at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
  // Bilinear, with pixel centres at whole coordinates and the edges repeated.
  std::array<float, 3> sample(float x, float y) const;
  // The part of the rectangle that lies inside.
  void fill(const tvk_Rect& rect, Rgb colour);
};

double lumaOf(const Rgb& colour);

// The window whose top left pixel lies at (left, top) of the source; edges repeat.
Picture crop(const Picture& source, double left, double top, int32_t width, int32_t height);
// The mean of each block of factor by factor pixels.
Picture shrink(const Picture& source, int32_t factor);
// Each value times the gain, plus roughly Gaussian noise.
Picture expose(Picture picture, double gain, double noiseSigma = 0, uint64_t seed = 1);

// For UINT8, the three- and four-byte RGB orders and all YUV formats. Subsampled chroma is the mean of its pixels.
GuardedImage toImage(const Picture& picture, int32_t format, int32_t padding = 0);
Picture toPicture(const tvk_Image& image);

// Decoded by djpeg.
Picture loadJpeg(const std::filesystem::path& path);
std::vector<uint8_t> toPpm(const Picture& picture);
// For people to look at: writes NAME.ppm into the folder that VISTELO_TEST_PICTURES names, if it is set.
void keepForViewing(const std::string& name, const Picture& picture);

}  // namespace tvk::test
