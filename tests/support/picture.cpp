/*
 * Converts RGB pictures to and from the engine's pixel formats, and holds the picture operations
 * that tests build on. channelOf() works out where a channel's samples lie, and both toImage() and
 * toPicture() go through the resulting Channel, so a layout is described once. Colour arithmetic
 * stays in floating point until toByte() rounds it. JPEG files come in through an external
 * decoder, and PPM files go out.
 */
#include "support/picture.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/shared_data.h"

namespace tvk::test {
namespace {

using Triple = std::array<float, 3>;

// Clamping comes before the cast because converting an out-of-range float to a byte is undefined;
// 99.5 becomes 100 and -3 becomes 0.
uint8_t toByte(float value) { return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.f, 255.f)); }
Rgb toBytes(const Triple& values) { return {toByte(values[0]), toByte(values[1]), toByte(values[2])}; }

// The result is left unrounded and may pass 255: pure red gives a V of 255.5. This lets
// writeChannel() average a block first and round once.
Triple toYuv(const Rgb& colour) {
  const auto luma = static_cast<float>(lumaOf(colour));
  return {luma, (colour[2] - luma) / 1.772f + 128, (colour[0] - luma) / 1.402f + 128};
}

Rgb fromYuv(float y, float u, float v) {
  return toBytes({y + 1.402f * (v - 128), y - 0.344136f * (u - 128) - 0.714136f * (v - 128), y + 1.772f * (u - 128)});
}

// Where the samples of one channel lie, worked out from the format's name.
struct Channel {
  tvk_Plane plane;
  // A sample's column is (x >> shiftX) * step + offset. With shiftX 1, step 2 and offset 1, pixels
  // 4 and 5 both use byte 5.
  int32_t offset = 0, step = 1, shiftX = 0, shiftY = 0;
  // Offset of the odd pixel's luma within its four-byte group, or -1 when one offset serves all
  // pixels. For the order YUYV it is 2, so pixel 5 has its luma at 2 * 4 + 2 = 10.
  int32_t secondLuma = -1;  // interleaved 4:2:2 only

  // Null for the sample that an unpadded row of odd width has no place for.
  uint8_t* at(int32_t x, int32_t y) const {
    const int32_t column = (x >> shiftX) * step + (secondLuma >= 0 && x % 2 ? secondLuma : offset);
    return column < plane.pitch ? plane.row(y >> shiftY) + column : nullptr;
  }
};

Channel channelOf(const tvk_Image& image, int32_t index) {
  const FormatTraits traits = traitsOf(image.format);
  // With UINT8, all three indices map to the single plane, which makes toPicture() return grey.
  if (traits.family == Family::kUint8 || (!traits.isPacked() && index == 0)) return {image.planes[0]};
  if (traits.isPlanar()) return {image.planes[index], 0, 1, traits.chromaShiftX, traits.chromaShiftY};
  if (traits.isSemiplanar())
    return {image.planes[1], (index == 1) == isVFirst(image.format), 2, 1, traits.chromaShiftY};

  std::string_view order = kFormatNames[image.format];
  // Only the part after the first underscore gives the byte order. A name without one stays whole,
  // since npos + 1 is 0.
  if (traits.isYuv()) order.remove_prefix(order.find('_') + 1);
  const char letter = (traits.isYuv() ? "YUV" : "RGB")[index];
  const auto offset = static_cast<int32_t>(order.find(letter));
  if (!traits.chromaShiftX) return {image.planes[0], offset, traits.pixelBytes()};
  // Two pixels share four bytes, so luma also needs shiftX 1 to find its group; the first and last
  // Y in the order belong to the even and the odd pixel.
  return {image.planes[0], offset, 4, 1, 0, index == 0 ? static_cast<int32_t>(order.rfind(letter)) : -1};
}

// Sets every sample of a channel to the mean of the value over its pixels.
template <typename Value>
void writeChannel(const Channel& channel, const Picture& picture, int32_t stepX, int32_t stepY, Value value) {
  for (int32_t y = 0; y < picture.height; y += stepY) {
    for (int32_t x = 0; x < picture.width; x += stepX) {
      float sum = 0;
      for (int32_t row = y; row < y + stepY; ++row) {
        for (int32_t column = x; column < x + stepX; ++column) {
          // Blocks that stick out repeat the last column or row, so the divisor stays the same. At
          // width 5 and stepX 2, the last block counts column 4 twice.
          sum += value(picture.at(std::min(column, picture.width - 1), std::min(row, picture.height - 1)));
        }
      }
      if (uint8_t* sample = channel.at(x, y)) *sample = toByte(sum / (stepX * stepY));
    }
  }
}

}  // namespace

// Needs at least one pixel, or the clamp bounds cross. At x = 2.25, columns 2 and 3 weigh 0.75 and
// 0.25, so values 100 and 200 give 125.
Triple Picture::sample(float x, float y) const {
  x = std::clamp(x, 0.f, width - 1.f);
  y = std::clamp(y, 0.f, height - 1.f);
  const auto left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
  const int32_t right = std::min(left + 1, width - 1), bottom = std::min(top + 1, height - 1);
  const auto mix = [](float from, float to, float share) { return from + (to - from) * share; };
  Triple colour;
  for (int32_t channel = 0; channel < 3; ++channel) {
    colour[channel] = mix(mix(at(left, top)[channel], at(right, top)[channel], x - left),
                          mix(at(left, bottom)[channel], at(right, bottom)[channel], x - left), y - top);
  }
  return colour;
}

void Picture::fill(const tvk_Rect& rect, Rgb colour) {
  const tvk_Rect inside = intersection(rect, {0, 0, width, height});
  // An empty rectangle may have no valid first pixel to take the address of.
  if (isEmpty(inside)) return;
  for (int32_t y = inside.top; y < inside.bottom; ++y) std::fill_n(&at(inside.left, y), tvk::width(inside), colour);
}

double lumaOf(const Rgb& colour) { return 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2]; }

Picture crop(const Picture& source, double left, double top, int32_t width, int32_t height) {
  Picture window(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) window.at(x, y) = toBytes(source.sample(left + x, top + y));
  }
  return window;
}

Picture shrink(const Picture& source, int32_t factor) {
  // Columns and rows that do not fill a block are dropped: a width of 322 at factor 4 gives 80.
  Picture small(source.width / factor, source.height / factor);
  const int32_t count = factor * factor;
  for (int32_t y = 0; y < small.height; ++y) {
    for (int32_t x = 0; x < small.width; ++x) {
      std::array<int32_t, 3> sums = {};
      for (int32_t row = y * factor; row < (y + 1) * factor; ++row) {
        for (int32_t column = x * factor; column < (x + 1) * factor; ++column) {
          for (int32_t channel = 0; channel < 3; ++channel) sums[channel] += source.at(column, row)[channel];
        }
      }
      // Adding half the count rounds to nearest: at factor 4, a sum of 1000 gives (1000 + 8) / 16
      // = 63.
      for (int32_t channel = 0; channel < 3; ++channel) small.at(x, y)[channel] = (sums[channel] + count / 2) / count;
    }
  }
  return small;
}

Picture expose(Picture picture, double gain, double noiseSigma, uint64_t seed) {
  // Four uniform bytes have a mean of 4 * 127.5 and a variance of 4 * (256 * 256 - 1) / 12, whose
  // root is 147.8. Their sum therefore approximates a Gaussian that ends near 3.45 sigma.
  constexpr float kMeanOfFourBytes = 510, kSigmaOfFourBytes = 147.8f;
  Random random(seed);
  for (Rgb& pixel : picture.pixels) {
    const uint32_t bits = random.next();
    const uint32_t sum = (bits & 255) + (bits >> 8 & 255) + (bits >> 16 & 255) + (bits >> 24);
    const float noise = (sum - kMeanOfFourBytes) / kSigmaOfFourBytes * noiseSigma;
    // One noise value serves all three channels, so the noise changes brightness and not hue,
    // except where a channel clamps.
    for (uint8_t& value : pixel) value = toByte(value * gain + noise);
  }
  return picture;
}

GuardedImage toImage(const Picture& picture, int32_t format, int32_t padding) {
  GuardedImage image(picture.width, picture.height, format, padding);
  const FormatTraits traits = traitsOf(format);
  // The loop below writes three channels, so the fourth byte of each pixel keeps this 255.
  if (traits.family == Family::kUint8888) image.fill(255);

  for (int32_t index = 0; index < (format == kUint8 ? 1 : 3); ++index) {
    const Channel channel = channelOf(image, index);
    if (format != kUint8 && !traits.isYuv()) {
      writeChannel(channel, picture, 1, 1, [index](const Rgb& colour) { return colour[index]; });
    } else if (index == 0) {
      writeChannel(channel, picture, 1, 1, [](const Rgb& colour) { return lumaOf(colour); });
    } else {
      writeChannel(channel, picture, 1 << traits.chromaShiftX, 1 << traits.chromaShiftY,
                   [index](const Rgb& colour) { return toYuv(colour)[index]; });
    }
  }
  return image;
}

Picture toPicture(const tvk_Image& image) {
  const Channel channels[] = {channelOf(image, 0), channelOf(image, 1), channelOf(image, 2)};
  const bool isYuv = traitsOf(image.format).isYuv();
  Picture picture(image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      Rgb values;
      for (int32_t index = 0; index < 3; ++index) {
        const uint8_t* sample = channels[index].at(x, y);
        // 128 is neutral chroma, so a pixel whose sample has no place in the row turns grey
        // instead of taking a tint.
        values[index] = sample ? *sample : 128;
      }
      picture.at(x, y) = isYuv ? fromYuv(values[0], values[1], values[2]) : values;
    }
  }
  return picture;
}

Picture loadJpeg(const std::filesystem::path& path) {
  // Without -rgb, a greyscale JPEG would come out as P5, which the header check below rejects.
  const CommandResult decoded = runCommand("djpeg -rgb -pnm " + test::quoted(path));
  // The copy gives sscanf the terminating zero that the raw output lacks.
  const std::string header(decoded.output.begin(),
                           decoded.output.begin() + std::min<size_t>(32, decoded.output.size()));
  int32_t width = 0, height = 0;
  // The header is djpeg's, with sizes that the JPEG file's 16-bit fields bound.
  // NOLINTNEXTLINE(cert-err34-c)
  if (!decoded.succeeded || sscanf(header.c_str(), "P6 %d %d", &width, &height) != 2) {
    ADD_FAILURE() << "djpeg cannot read " << path;
    return Picture(1, 1);
  }
  Picture picture(width, height);
  const size_t size = picture.pixels.size() * sizeof(Rgb);
  // Counting back from the end finds the pixels without knowing the header's exact length.
  std::memcpy(picture.pixels.data(), decoded.output.data() + decoded.output.size() - size, size);
  return picture;
}

std::vector<uint8_t> toPpm(const Picture& picture) {
  const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  std::vector<uint8_t> file(header.size() + picture.pixels.size() * sizeof(Rgb));
  auto end = std::copy(header.begin(), header.end(), file.begin());
  for (const Rgb& pixel : picture.pixels) end = std::copy(pixel.begin(), pixel.end(), end);
  return file;
}

void keepForViewing(const std::string& name, const Picture& picture) {
  if (const char* folder = std::getenv("VISTELO_TEST_PICTURES")) {
    writeFile(std::filesystem::path(folder) / (name + ".ppm"), toPpm(picture));
  }
}

}  // namespace tvk::test
