/*
 * Enters row halving, block search and window correlation in the KernelTwins suite. The run
 * functions take their images from one noise source and pass the plane's own pitch to the kernels,
 * and the results that are records go back through bytesOf. As elsewhere in the suite, `portable`
 * may choose the kernel but must not change the draws.
 */
#include <cstring>

#include "motion/blocks/block_matcher.h"
#include "motion/blocks/gradient_aligner.h"
#include "motion/image/halve.h"
#include "support/guarded_image.h"
#include "support/twins.h"

namespace tvk::test {
namespace {

// Copies the whole object, padding included, so a record must have no padding that the two
// versions could leave different.
template <typename Record>
std::vector<uint8_t> bytesOf(const Record& record) {
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Of a random span of grey levels, so that two of them differ in brightness and contrast.
GuardedImage noiseImage(Random& random, int32_t width, int32_t height) {
  GuardedImage image(width, height, kUint8, random.integer(0, 3));
  const int32_t darkest = random.integer(0, 255);
  const int32_t brightest = random.integer(darkest, 400);
  // The draws can run from -60 to 400, and the clamp turns those ends into 0 and 255, so an image
  // may hold saturated patches.
  for (uint8_t& byte : image.bytes()) byte = clampToByte(random.integer(darkest - 60, brightest));
  return image;
}

std::vector<uint8_t> runHalveRow(Random& random, bool portable) {
  std::vector<uint8_t> row(random.integer(1, 70));
  const auto width = static_cast<int32_t>(row.size());
  const GuardedImage source = noiseImage(random, 2 * width + 2, 4);
  (portable ? halveRowPortable : halveRow)(row.data(), source.planes[0].data, source.planes[0].pitch, width);
  return row;
}

std::vector<uint8_t> runMatchBlock(Random& random, bool portable) {
  const GuardedImage base = noiseImage(random, kBlockSide, kBlockSide);
  tvk_TrackerBlockBM7x7 block = {};
  tvk_TrackerBlockBM7x7_init(&block, &base, kBlockRadius, kBlockRadius, 0);
  const int32_t range = random.integer(0, 4);
  // Just large enough for the block to move `range` pixels each way from its start at (range,
  // range). At range 0 a single position is left.
  const GuardedImage image = noiseImage(random, kBlockSide + 2 * range, kBlockSide + 2 * range);
  const tvk_Plane& plane = image.planes[0];
  return bytesOf((portable ? matchBlockPortable : matchBlock)(block, plane.row(range) + range, plane.pitch, range));
}

std::vector<uint8_t> runCorrelateWindow(Random& random, bool portable) {
  // Zeroed so that whatever the loop does not set is equal in both runs; the gradients are drawn
  // directly and not derived from an image.
  tvk_TrackerBlockICIA7x7 block = {};
  for (int32_t& gradient : block.gradients) gradient = random.integer(-256, 255);
  const GuardedImage image = noiseImage(random, kBlockSide + 1, kBlockSide + 1);
  const tvk_Plane& plane = image.planes[0];
  return bytesOf((portable ? correlateWindowPortable : correlateWindow)(block, plane.data, plane.pitch));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Motion, KernelTwins,
                         testing::Values(Twin{"halveRow", runHalveRow}, Twin{"matchBlock", runMatchBlock},
                                         Twin{"correlateWindow", runCorrelateWindow}),
                         twinName);

}  // namespace tvk::test
