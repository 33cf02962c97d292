/*
 * Enters the row halving and the block search in the KernelTwins suite; both versions get images
 * drawn from equal seeds, and their results are compared byte by byte.
 */
#include <cstring>

#include "motion/blocks/block_matcher.h"
#include "motion/image/halve.h"
#include "support/guarded_image.h"
#include "support/twins.h"

namespace tvk::test {
namespace {

std::vector<uint8_t> runHalveRow(Random& random, bool portable) {
  std::vector<uint8_t> row(random.integer(1, 70));
  const auto width = static_cast<int32_t>(row.size());
  GuardedImage source(2 * width + 2, 4, kUint8);
  source.fill(random);
  (portable ? halveRowPortable : halveRow)(row.data(), source.planes[0].data, source.planes[0].pitch, width);
  return row;
}

std::vector<uint8_t> runMatchBlock(Random& random, bool portable) {
  GuardedImage base(7, 7, kUint8), frame(13, 13, kUint8);
  for (GuardedImage* image : {&base, &frame}) {
    // `high` may equal `low`, which gives a flat image without any contrast.
    const int32_t low = random.integer(0, 255), high = random.integer(low, 255);
    for (uint8_t& pixel : image->bytes()) pixel = random.integer(low, high);
  }
  tvk_TrackerBlockBM7x7 block;
  tvk_TrackerBlockBM7x7_init(&block, &base, 3, 3, 0);
  // A block of 7 with 3 pixels of search on each side fills the 13 by 13 frame exactly, starting
  // from row 3, column 3. The pitch is passed as 13, so the frame's rows must be packed.
  const BlockMatch match = (portable ? matchBlockPortable : matchBlock)(block, frame.planes[0].row(3) + 3, 13, 3);
  std::vector<uint8_t> bytes(sizeof match);
  std::memcpy(bytes.data(), &match, sizeof match);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Motion, KernelTwins,
                         testing::Values(Twin{"halveRow", runHalveRow}, Twin{"matchBlock", runMatchBlock}), twinName);

}  // namespace
}  // namespace tvk::test
