/*
 * Gives the canvas tests a canvas that is built and destroyed with its scope, render requests to
 * draw on it, and a way to read images sample by sample. A test typically fills an image with
 * noise, turns it into requests, draws those into cells and checks the accumulated result once.
 * Reading and writing go through sampleOf, on which noise and samplesOf are built, so images of
 * different layouts can be compared as three channels for each pixel.
 */
#pragma once

#include <gtest/gtest.h>

#include "foundation/image/channels.h"
#include "panorama/canvas/canvas.h"
#include "panorama/canvas/renderer.h"
#include "support/guarded_image.h"
#include "support/test_heap.h"

namespace tvk::test {

using Cell = tvk_Panorama4ImageCell;
using Request = tvk_Panorama4ImageCellRenderInfo;

// kArgb8888 and kYuv422Uvyy are among them, so a test whose check needs YUV samples or separate
// luma has to skip them itself.
inline constexpr int32_t kOneFormatOfEachSet[] = {kYuv444Yuv,        kArgb8888,     kYuv422Uvyy,      kYuv422Planar,
                                                  kYvu422Semiplanar, kYuv420Planar, kYvu420Semiplanar};

// Errors are or-ed into result, so a later success cannot hide an earlier failure. Init runs only
// after a successful construct.
struct Canvas : tvk_Panorama4Image {
  Canvas(tvk_Environment* environment, int32_t size, int32_t pixelFormat, bool inOutputImage = false) {
    result = tvk_construct_Panorama4Image(this, environment);
    if (result == TVK_OK) result = tvk_Panorama4Image_init(this, size, pixelFormat, inOutputImage);
  }
  ~Canvas() { tvk_destruct_Panorama4Image(this); }

  Cell* cellAt(int32_t column, int32_t row) {
    Cell* cell;
    CellStatus status;
    // The cell's indices become the pixel position of its corner: column -3 of 16-pixel cells is x
    // = -48. An exhausted pool is told by the status, so it is added to the result here.
    result |= tvk_Panorama4Image_getCell(this, &cell, &status, column * cellSize, row * cellSize, true);
    if (status == CellStatus::kPoolExhausted) result |= TVK_OUT_OF_MEMORY;
    return cell;
  }

  void draw(int32_t column, int32_t row, const Request& request) {
    Cell* cell = cellAt(column, row);
    if (!cell) return;
    // The request has to be in the cell before renderAll draws it.
    result |= tvk_Panorama4ImageCell_pushRenderInfo(cell, this, &request);
    result |= tvk_Panorama4Renderer_renderAll(cell, nullptr, this, kernels);
  }

  tvk_Result result;
};

// Shows the source unscaled, from its pixel (x, y) on.
inline Request shiftedRequest(const tvk_Image& source, int32_t cellSize, int32_t x, int32_t y,
                              int32_t weight = kOpaqueWeight) {
  Request request{};
  tvk_Panorama4ImageCellRenderInfo_initImage(&request, &source);
  for (int32_t corner = 0; corner < kCellCornerCount; ++corner) {
    // Bit 0 of the corner number is right, bit 1 is down. With x = 3, y = 0 and cells of 16,
    // corner 3 is (19, 16), one past the cell's last pixel.
    request.corners[corner] = {(x + corner % 2 * cellSize) * kQ15One, (y + corner / 2 * cellSize) * kQ15One};
    request.weights[corner] = weight;
  }
  return request;
}

// Any scale up to 2 and any turn, often a small one, with every corner a little out of place.
inline Request randomRequest(Random& random, const tvk_Image& source, int32_t cellSize, double x, double y) {
  Request request = shiftedRequest(source, cellSize, 0, 0);
  // A quarter turn plus up to 0.8 radians, which two times out of three shrinks to 0.12.
  const double angle = random.integer(0, 3) * kPi / 2 + random.real(-0.8, 0.8) * (random.integer(0, 2) ? 0.15 : 1);
  const double reach = random.real(0.5, 2) * cellSize / 2;
  for (int32_t corner = 0; corner < kCellCornerCount; ++corner) {
    const double u = corner % 2 ? reach : -reach, v = corner / 2 ? reach : -reach;
    request.corners[corner] = {
        int32_t((x + u * std::cos(angle) - v * std::sin(angle) + random.real(-0.5, 0.5)) * kQ15One),
        int32_t((y + u * std::sin(angle) + v * std::cos(angle) + random.real(-0.5, 0.5)) * kQ15One)};
    // Weights may be negative here, and are not made to agree between corners.
    request.weights[corner] = random.integer(-20, 120);
    for (int32_t& offset : request.colorOffsets[corner]) offset = random.integer(-60 * kQ15One, 60 * kQ15One);
  }
  return request;
}

// Channels in the kernels' order, addressed without their help.
inline uint8_t& sampleOf(const tvk_Image& image, int32_t channel, int32_t x, int32_t y) {
  const FormatTraits traits = traitsOf(image.format);
  uint8_t* row = image.planes[0].row(y);
  if (traits.family == Family::kUint8888) {
    const RgbOrder order = rgbOrderOf(image.format);
    return row[4 * x + std::array{order.blue, order.green, order.red}[channel]];
  }
  if (traits.family == Family::kYuv422Interleaved) {
    const YuvOrder order = yuvOrderOf(image.format);
    // Both pixels of a pair share U and V and differ only in which Y they take.
    return row[x / 2 * 4 + std::array{x % 2 ? order.secondY : order.y, order.u, order.v}[channel]];
  }
  if (traits.isPacked()) return row[3 * x + channel];
  if (channel == 0) return row[x];
  const int32_t chromaY = y >> traits.chromaShiftY;
  // For x = 5 a planar image reads sample 2 of the channel's plane; a semiplanar one reads bytes 4
  // and 5 for channels 1 and 2, whichever of U and V comes first.
  return traits.isPlanar() ? image.planes[channel].row(chromaY)[x / 2]
                           : image.planes[1].row(chromaY)[x / 2 * 2 + channel - 1];
}

template <typename Visit>
void forEachSample(const tvk_Image& image, Visit visit) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      for (int32_t channel = 0; channel < kColorChannelCount; ++channel) visit(channel, x, y);
    }
  }
}

// Nothing is dark enough to meet the luma floor.
inline GuardedImage noise(int32_t width, int32_t height, int32_t format, int32_t padding = 0, uint64_t seed = 1) {
  GuardedImage image(width, height, format, padding);
  Random random(seed);
  forEachSample(image, [&](int32_t channel, int32_t x, int32_t y) {
    // Shared chroma is written once for each pixel that shares it, and the last value stays. Equal
    // arguments give equal images, which tests use to get a copy of the state before a change.
    sampleOf(image, channel, x, y) = uint8_t(random.integer(16, 255));
  });
  return image;
}

inline std::vector<uint8_t> samplesOf(const tvk_Image& image) {
  std::vector<uint8_t> samples;
  forEachSample(image,
                [&](int32_t channel, int32_t x, int32_t y) { samples.push_back(sampleOf(image, channel, x, y)); });
  return samples;
}

inline std::vector<uint8_t> samplesOf(const tvk_Image& image, int32_t x, int32_t y, int32_t width, int32_t height) {
  tvk_Image part;
  tvk_construct_Image(&part, nullptr);
  // EXPECT, because gtest's ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(tvk_Image_initSubImage(&part, &image, x, y, width, height), TVK_OK);
  return samplesOf(part);
}

}  // namespace tvk::test
