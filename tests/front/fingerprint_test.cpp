#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/scene.h"

namespace tvk::test {
namespace {

// Runs in every build, so it holds the 32- and 64-bit ones, with and without vector kernels, to the same bytes. A
// change that is meant to alter the picture has to update the number.
TEST(CaptureThreads, EveryBuildGivesTheSameBytes) {
  const Picture scene = paintShapes(640, 280);
  Capture capture({.sweepAngle = 50});
  for (int32_t frame = 0; frame < 24; ++frame) capture.shoot(crop(scene, 12.5 * frame, 20 + frame % 3, 320, 240));
  uint32_t fingerprint = 0;
  for (const Rgb& pixel : capture.finish().pixels) {
    for (const uint8_t value : pixel) fingerprint = fingerprint * 31 + value;
  }
  ASSERT_EQ(capture.result, TVK_OK);
  EXPECT_EQ(capture.stillCount, 3);
  EXPECT_EQ(fingerprint, 1766868756u);
}

}  // namespace
}  // namespace tvk::test
