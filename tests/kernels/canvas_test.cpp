/*
 * Feeds the two versions of the rasteriser and of the column sum with random input for the
 * KernelTwins suite. Each run function draws its input from the generator it is given, calls the
 * version that `portable` selects and returns the output as bytes for comparison. The draws must
 * not depend on `portable`, or the two runs would work on different input.
 */
#include "panorama/canvas/fixtures.h"
#include "panorama/canvas/kernels/box_mean.h"
#include "panorama/canvas/kernels/rasteriser.h"
#include "support/twins.h"

namespace tvk::test {
namespace {

std::vector<uint8_t> runRasteriser(Random& random, bool portable) {
  TestHeap heap(1 << 18);
  const int32_t size = 8 << random.integer(0, 2);
  GuardedImage source(random.integer(10, 120), 80, kYuv420Semiplanar), target(size, size, kYuv420Semiplanar);
  source.fill(random);
  target.fill(random);
  Canvas canvas(heap, size, source.format, true);
  tvk_Panorama4Image_setOutputImage(&canvas, &target, random.integer(0, 3) ? 0 : 3, random.integer(0, 3) ? 0 : 1,
                                    false);
  Cell& cell = *canvas.cellAt(0, 0);
  std::vector<uint8_t> written(size * size);
  // The cell borrows the vector's storage, so `written` must not grow before the last request is
  // drawn; the target's pixels are appended only after that.
  cell.coverage = written.data();
  for (int32_t i = 0; i < 4; ++i) {
    const Request request = randomRequest(random, source, size, random.real(0, source.width), random.real(0, 80));
    int32_t type;
    tvk_Panorama4Renderer_getRenderType(&type, &cell, &canvas, &request);
    // The lower flags are left to chance, but clipping is forced on whenever the render type
    // reports a corner outside.
    const uint32_t flags = random.integer(0, kDrawNearest - 1) | bool(type & kRenderCornerOutside) * kDrawClipped;
    (portable ? rasterisePortable : rasterise)(cell, canvas, request, Family::kYuv420Semiplanar, flags);
  }
  EXPECT_EQ(cell.coveredCount, std::count(written.begin(), written.end(), 1));
  for (const uint8_t byte : pixelsOf(target)) written.push_back(byte);
  return written;
}

std::vector<uint8_t> runSumColumns(Random& random, bool portable) {
  GuardedImage image(random.integer(1, 70), random.integer(1, 300), kUint8);
  // One image in four is all 255: 300 such rows add up to 76500, more than 16 bits can hold.
  random.integer(0, 3) ? image.fill(random) : image.fill(255);
  std::vector<uint32_t> sums(image.width);
  const SampleRows rows = {image.planes[0].data, image.planes[0].pitch, random.integer(0, 1), 0, image.height};
  (portable ? sumColumnsPortable : sumColumns)(sums.data(), rows, image.width);
  const auto* bytes = reinterpret_cast<const uint8_t*>(sums.data());
  return {bytes, bytes + sums.size() * sizeof sums[0]};
}

INSTANTIATE_TEST_SUITE_P(Canvas, KernelTwins,
                         testing::Values(Twin{"rasterise", runRasteriser}, Twin{"sumColumns", runSumColumns}),
                         twinName);

}  // namespace
}  // namespace tvk::test
