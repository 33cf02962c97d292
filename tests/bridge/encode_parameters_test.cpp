// The bridge saves a picture exactly as the engine encodes it with the saving parameters: 16 x 16 blocks of three
// components at quality 242, with the host's orientation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/jpeg_jobs.h"
#include "bridge/memory_jpeg.h"
#include "foundation/image/format_table.h"
#include "support/guarded_image.h"
#include "support/picture.h"
#include "support/scene.h"
#include "support/shared_data.h"

namespace tvk::test {
namespace {

Bytes encodedByTheEngine(const tarvek_ImageDataEx& image, uint16_t orientation) {
  const tarvek_JpegEngine_EncodeParam param = {16, 16, 3, 242, 0};
  return encodeInMemory(
      TARVEK_JPEG_ENCODE_EXIF,
      [&](tarvek_JpegEngine* engine) {
        // Checking each setting here makes a refused one show up by itself, not just as an
        // unexplained difference in the bytes.
        EXPECT_EQ(tarvek_JpegEngine_setImageFormat(engine, "YVU420_SEMIPLANAR"), TVK_OK);
        EXPECT_EQ(tarvek_JpegEngine_setEncodeParam(engine, &param), TVK_OK);
        EXPECT_EQ(tarvek_JpegEngine_setInputImageEx(engine, &image), TVK_OK);
        EXPECT_EQ(tarvek_JpegEngine_setExifTagUint16(engine, TARVEK_EXIF_IFD_PRIMARY, 274, &orientation, 1), TVK_OK);
      },
      size_t{1} << 20);
}

TEST(JpegSaving, WritesWhatTheEngineEncodesWithTheSavingParameters) {
  const GuardedImage image = toImage(paintClouds(96, 64, 5), kYvu420Semiplanar);
  const tarvek_ImageDataEx pixels = image.pitchedDescriptor();
  // The process id keeps parallel runs apart. Both passes of the loop write this same file, so the
  // second has to replace the first one's content completely.
  const std::string path = testing::TempDir() + "saved-" + std::to_string(getpid()) + ".jpg";
  // In EXIF, 1 is upright and 6 asks for a quarter turn; two values show that the orientation
  // comes from the extras and is not fixed.
  for (const uint16_t orientation : {1, 6}) {
    const bridge::EncodeExtras extras = {nullptr, false, nullptr, orientation};
    int32_t size = 0;
    ASSERT_EQ(bridge::encodeJpegFile(pixels, "YVU420_SEMIPLANAR", path.c_str(), static_cast<int32_t>(path.size()),
                                     extras, &size),
              TVK_OK);
    const Bytes saved = readFile(path);
    EXPECT_EQ(int64_t{size}, static_cast<int64_t>(saved.size()));
    // EXPECT_TRUE on the comparison keeps a failure from printing two whole files.
    EXPECT_TRUE(saved == encodedByTheEngine(pixels, orientation)) << "orientation " << orientation;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tvk::test
