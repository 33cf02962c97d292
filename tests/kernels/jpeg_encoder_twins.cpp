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
  if (random.integer(0, 9) == 0) std::fill_n(samples, jpeg::kBlockSize, random.integer(0, 1) * 255);
  int32_t coefficients[jpeg::kBlockSize], workspace[jpeg::kBlockSize];
  const auto transform = portable ? jpeg::forwardTransformPortable : tvk_vyn_JpegEncFunc_forwardDCT;
  transform(coefficients, workspace, samples);
  const auto* bytes = reinterpret_cast<const uint8_t*>(coefficients);
  return {bytes, bytes + sizeof coefficients};
}

// Sparse and dense blocks, with values that do not fit in 16 bits.
std::vector<uint8_t> runNonzeroBits(Random& random, bool portable) {
  int32_t values[jpeg::kBlockSize];
  const int32_t density = random.integer(0, 10);
  for (int32_t& value : values) {
    value = random.integer(0, 9) < density ? random.integer(-3, 3) << random.integer(0, 30) : 0;
  }
  const uint64_t bits = (portable ? jpeg::nonzeroInZigzagOrderPortable : jpeg::nonzeroInZigzagOrder)(values);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&bits);
  return {bytes, bytes + sizeof bits};
}

INSTANTIATE_TEST_SUITE_P(JpegEncoder, KernelTwins,
                         testing::Values(Twin{"forwardTransform", runForwardTransform},
                                         Twin{"nonzeroInZigzagOrder", runNonzeroBits}),
                         twinName);

}  // namespace
}  // namespace tvk::test
