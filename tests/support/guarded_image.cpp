/*
 * Gives each plane its own vector, with 256 guard bytes before and after the pixels, and points
 * the inherited plane past the first guard. The constructor writes and poisons the guards, and the
 * destructor unpoisons and counts them. The accessors in between rely on both guards being part of
 * the storage size.
 */
#include "support/guarded_image.h"

#include <gtest/gtest.h>

#include "foundation/memory/poison.h"

namespace tvk::test {
namespace {

constexpr size_t kGuardSize = 256;
constexpr uint8_t kGuardByte = 0xA5;

int32_t rowBytes(const tvk_Image& image, int32_t plane) {
  const FormatTraits traits = traitsOf(image.format);
  if (traits.isPacked()) return tvk_Image_getSize(image.width, 1, image.format, kImageBytes);
  // Semiplanar chroma keeps the full width, because its two interleaved channels share the row;
  // planar chroma at shift 1 has 160 bytes for a width of 320.
  return plane > 0 && traits.isPlanar() ? image.width >> traits.chromaShiftX : image.width;
}

int32_t rowCount(const tvk_Image& image, int32_t plane) {
  return tvk_Image_getSize(image.width, image.height, image.format, plane == 0 ? kLumaRows : kChromaRows);
}

std::array<std::span<uint8_t>, 2> guardsOf(std::span<uint8_t> storage) {
  return {storage.first(kGuardSize), storage.last(kGuardSize)};
}

}  // namespace

GuardedImage::GuardedImage(int32_t imageWidth, int32_t imageHeight, int32_t imageFormat, int32_t padding)
    : tvk_Image{.width = imageWidth, .height = imageHeight, .format = imageFormat, .external = 1} {
  for (int32_t plane = 0; plane < traitsOf(format).planeCount; ++plane) {
    const int32_t pitch = rowBytes(*this, plane) + padding;
    // A plane of 240 rows at pitch 320 takes 76800 + 512 = 77312 bytes.
    storage_[plane].resize(size_t(pitch) * rowCount(*this, plane) + 2 * kGuardSize);
    planes[plane] = {storage_[plane].data() + kGuardSize, pitch};
    for (const auto guard : guardsOf(storage_[plane])) {
      // The pattern must be written before poisoning, since ASan would report the write
      // afterwards.
      std::fill(guard.begin(), guard.end(), kGuardByte);
      poison(guard.data(), guard.size());
    }
  }
}

GuardedImage::~GuardedImage() {
  for (auto& storage : storage_) {
    // Planes that the format lacks have no storage, and neither has an image that was moved from.
    if (storage.empty()) continue;
    unpoison(storage.data(), storage.size());
    for (const auto guard : guardsOf(storage)) {
      EXPECT_EQ(size_t(std::count(guard.begin(), guard.end(), kGuardByte)), kGuardSize) << "written outside a plane";
    }
  }
}

std::span<uint8_t> GuardedImage::bytes(int32_t plane) const {
  if (storage_[plane].empty()) return {};
  return {planes[plane].data, storage_[plane].size() - 2 * kGuardSize};
}

void GuardedImage::fill(uint8_t value) {
  for (int32_t plane = 0; plane < 3; ++plane) std::fill_n(bytes(plane).data(), bytes(plane).size(), value);
}

void GuardedImage::fill(Random& random) {
  for (int32_t plane = 0; plane < 3; ++plane) random.fill(bytes(plane));
}

// Carries no pitch, so an image with padding needs pitchedDescriptor().
tarvek_ImageData GuardedImage::descriptor() const {
  return {width, height, {planes[0].data, planes[1].data, planes[2].data}};
}

tarvek_ImageDataEx GuardedImage::pitchedDescriptor() const {
  return {width,
          height,
          {planes[0].data, planes[1].data, planes[2].data},
          {planes[0].pitch, planes[1].pitch, planes[2].pitch}};
}

std::vector<uint8_t> pixelsOf(const tvk_Image& image) {
  std::vector<uint8_t> pixels;
  for (int32_t plane = 0; plane < traitsOf(image.format).planeCount; ++plane) {
    for (int32_t y = 0; y < rowCount(image, plane); ++y) {
      // Stepping by the image's own pitch lets images with different padding compare equal.
      const uint8_t* row = image.planes[plane].row(y);
      pixels.insert(pixels.end(), row, row + rowBytes(image, plane));
    }
  }
  return pixels;
}

}  // namespace tvk::test
