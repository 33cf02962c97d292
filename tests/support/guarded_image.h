#pragma once

#include <array>
#include <span>
#include <vector>

#include "foundation/image/image.h"
#include "support/random.h"

namespace tvk::test {

// An image outside any work buffer, each plane of exactly rows times pitch bytes between guard bytes. Writing to a
// guard fails the test when the image goes out of scope; under ASan any access to one stops it at once.
class GuardedImage : public tvk_Image {
 public:
  // All bytes start as 0. `padding` is added to every pitch.
  GuardedImage(int32_t imageWidth, int32_t imageHeight, int32_t imageFormat, int32_t padding = 0);
  GuardedImage(GuardedImage&&) = default;
  ~GuardedImage();

  // A whole plane, with its padding; empty for one that the format lacks.
  std::span<uint8_t> bytes(int32_t plane = 0) const;
  void fill(uint8_t value);
  void fill(Random& random);

  tarvek_ImageData descriptor() const;
  tarvek_ImageDataEx pitchedDescriptor() const;

 private:
  std::array<std::vector<uint8_t>, 3> storage_;
};

// Every plane's rows without their padding, one after the other: for comparing images.
std::vector<uint8_t> pixelsOf(const tvk_Image& image);

}  // namespace tvk::test
