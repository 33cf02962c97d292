/*
 * Enters three encoder kernels in the KernelTwins suite: the forward transform, the map of nonzero
 * coefficients and the fetch of an MCU from a semi-planar image. Each run function builds its
 * input from the generator alone, lets `portable` choose only the version to call, and returns the
 * output as bytes. Equal seeds therefore give both versions equal input.
 */
#include "jpeg/codec/encoder_kernels.h"
#include "support/twins.h"

namespace tvk::test {
namespace {

// Blocks of noise, of the extremes and of both at once.
std::vector<uint8_t> runForwardTransform(Random& random, bool portable) {
  uint8_t samples[jpeg::kBlockSize];
  const int32_t kind = random.integer(0, 3);
  for (uint8_t& sample : samples) {
    sample = kind == 0   ? random.integer(0, 255)
             : kind == 1 ? 255 * random.integer(0, 1)
             : kind == 2 ? random.integer(0, 1) ? 0 : 255
                         : 128 + random.integer(-3, 3);
  }
  // One block in ten is flat at 0 or 255, which takes the block's mean as far as it can go.
  if (random.integer(0, 9) == 0) std::fill_n(samples, jpeg::kBlockSize, random.integer(0, 1) * 255);
  int32_t coefficients[jpeg::kBlockSize], workspace[jpeg::kBlockSize];
  const auto transform = portable ? jpeg::forwardTransformPortable : tvk_vyn_JpegEncFunc_forwardDCT;
  transform(coefficients, workspace, samples);
  // Only the coefficients are compared; the versions may leave different things in the workspace.
  const auto* bytes = reinterpret_cast<const uint8_t*>(coefficients);
  return {bytes, bytes + sizeof coefficients};
}

// Sparse and dense blocks, with values that do not fit in 16 bits.
std::vector<uint8_t> runNonzeroBits(Random& random, bool portable) {
  int32_t values[jpeg::kBlockSize];
  const int32_t density = random.integer(0, 10);
  for (int32_t& value : values) {
    // Density 0 gives an empty block. A value such as 1 << 16 has its low 16 bits clear, so a
    // kernel that dropped the upper half would take it for zero.
    value = random.integer(0, 9) < density ? random.integer(-3, 3) << random.integer(0, 30) : 0;
  }
  const uint64_t bits = (portable ? jpeg::nonzeroInZigzagOrderPortable : jpeg::nonzeroInZigzagOrder)(values);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&bits);
  return {bytes, bytes + sizeof bits};
}

// MCUs of every shape anywhere in semi-planar 4:2:0 images of odd and even sizes, in both chroma orders.
std::vector<uint8_t> runFetchSemiplanar420(Random& random, bool portable) {
  const int32_t width = random.integer(1, 70), height = random.integer(1, 70);
  jpeg::OwnedImage image(nullptr);
  tvk_vyn_Image_init(&image, width, height, nullptr, random.integer(0, 1) ? kYuv420Semiplanar : kYvu420Semiplanar);
  const size_t bytes = tvk_vyn_Image_getSize(width, height, image.format, kImageBytes);
  for (size_t at = 0; at < bytes; ++at) image.planes[0].data[at] = random.integer(0, 255);
  const int32_t across = random.integer(1, 2), down = random.integer(1, 2);
  // Rounds to a multiple of the MCU's width; -1 becomes 0, as division truncates towards zero. The
  // draw may equal the width, so 16 columns and an MCU 8 wide can give x = 16, just past the last
  // column, while y stays inside.
  const int32_t x = random.integer(-1, width) / (8 * across) * 8 * across;
  const int32_t y = random.integer(0, height - 1) / (8 * down) * 8 * down;
  // Room for four luma blocks and one each of U and V. Blocks that a smaller MCU does not use keep
  // the 77, so a stray write by one version shows.
  std::vector<uint8_t> samples(6 * jpeg::kBlockSize, 77);
  const auto fetch = portable ? jpeg::fetchYuv420SemiplanarPortable : tvk_vyn_JpegEncFunc_fromImageYuv420Semiplanar;
  fetch(samples.data(), samples.data() + 4 * jpeg::kBlockSize, samples.data() + 5 * jpeg::kBlockSize, &image,
        random.integer(x + 1, width + 20), random.integer(y + 1, height + 20), x, y, across, down);
  return samples;
}

INSTANTIATE_TEST_SUITE_P(JpegEncoder, KernelTwins,
                         testing::Values(Twin{"forwardTransform", runForwardTransform},
                                         Twin{"nonzeroInZigzagOrder", runNonzeroBits},
                                         Twin{"fetchSemiplanar420", runFetchSemiplanar420}),
                         twinName);

}  // namespace
}  // namespace tvk::test
