/*
 * Enters the inverse transform in the KernelTwins suite, with the same coefficients and gains for
 * both versions and only the samples compared.
 */
#include "jpeg/codec/block.h"
#include "jpeg/codec/inverse_transform.h"
#include "support/twins.h"

namespace tvk::test {
namespace {

// From gentle coefficients to ones that wrap, with and without the right half of the block.
std::vector<uint8_t> runInverseTransform(Random& random, bool portable) {
  int32_t coefficients[jpeg::kBlockSize], workspace[jpeg::kBlockSize], gains[jpeg::kBlockSize];
  // The shift gives limits from INT32_MAX down to 511, and `columns` is 4 or 8.
  const int32_t limit = INT32_MAX >> random.integer(0, 22), columns = 4 * random.integer(1, 2);
  for (int32_t at = 0; at < jpeg::kBlockSize; ++at)
    coefficients[at] = at % jpeg::kBlockSide < columns ? random.integer(-limit, limit) : 0;
  tvk_vyn_JpegDecIDCTFunc8x8_initSharpnessGain(gains, 100 * random.integer(0, 1));
  // Filled with 1 for one version and 0 for the other, so that a sample neither of them writes
  // shows up as a difference.
  std::vector<uint8_t> samples(jpeg::kBlockSize, portable);
  const auto transform = portable ? jpeg::inverseTransform8x8Portable : tvk_vyn_JpegDecIDCTFunc8x8_idct;
  transform(samples.data(), workspace, coefficients, jpeg::kClampTable.data(), gains);
  return samples;
}

INSTANTIATE_TEST_SUITE_P(JpegDecoder, KernelTwins, testing::Values(Twin{"inverseTransform", runInverseTransform}),
                         twinName);

}  // namespace
}  // namespace tvk::test
