/*
 * Runs one capture of the engine from sizing to finalizing. The constructor asks for the image
 * sizes, allocates both host images and the work buffer, and starts; shoot() feeds frames and
 * stills, and finish() ends the capture and converts the output. Later results are ORed into one
 * field, so a test can check them together at the end.
 */
#include "support/capture.h"

#include <gtest/gtest.h>

#include "foundation/image/public_adapter.h"

namespace tvk::test {

Capture::Capture(const CaptureSettings& settings) : settings_(settings) {
  constexpr int32_t kNoLimit = 30000;
  const auto [width, height] = settings.stillSize;
  tarvek_Vistelo_InitParam param = {.direction = settings.direction,
                                    .format = kFormatNames[settings.format],
                                    .previewWidth = width / settings.stillsPerFrame,
                                    .previewHeight = height / settings.stillsPerFrame,
                                    .stillWidth = width,
                                    .stillHeight = height,
                                    .angleOfView = settings.angleOfView,
                                    .previewShrinkRatio = 4,
                                    .previewImage = {kNoLimit, kNoLimit},
                                    .outputImage = {kNoLimit, kNoLimit},
                                    .outputRotation = settings.rotation,
                                    .drawCurrentImage = true,
                                    .useThreshold = 6};
  std::vector<uint8_t> scratch(tarvek_Vistelo_getBufferSizeForCalc());
  // Both host images go in as 30000 by 30000; the sizes used below are read back from param after
  // this call.
  result =
      tarvek_Vistelo_calcImageSize(&param, settings.sweepAngle, scratch.data(), static_cast<int32_t>(scratch.size()));
  // Leaves output_ unset, so check result before calling finish(), which dereferences it.
  if (result != TVK_OK) return;

  param.previewImage =
      preview_.emplace(param.previewImage.width, param.previewImage.height, settings.format).descriptor();
  param.outputImage = output_.emplace(param.outputImage.width, param.outputImage.height, settings.format).descriptor();
  bufferSize = settings.bufferSize ? settings.bufferSize : tarvek_Vistelo_getBufferSize(&param);
  buffer_.reset(new uint8_t[bufferSize]);
  result = tarvek_Vistelo_initialize(&handle, buffer_.get(), bufferSize, &param);
  if (result == TVK_OK) result = tarvek_Vistelo_start(&handle);
}

// The body runs before the members are destroyed, so the work buffer, host images and stills still
// exist while the engine finalizes.
Capture::~Capture() { EXPECT_EQ(tarvek_Vistelo_finalize(&handle), TVK_OK) << "the work buffer is not empty"; }

int32_t Capture::shoot(const Picture& still, int32_t frameUse) {
  const GuardedImage frame =
      toImage(settings_.stillsPerFrame > 1 ? shrink(still, settings_.stillsPerFrame) : still, settings_.format);
  tarvek_ImageData data = frame.descriptor();
  int32_t id = -1, status = -1;
  result |= tarvek_Vistelo_attachPreview(&handle, &data, frameUse, &id, nullptr, &status);
  if (id < 0) return status;

  // A list never moves its elements, so the address handed to the engine stays valid as more
  // stills are added.
  Still& taken = stills_.emplace_back(Still{this, stillCount, toImage(still, settings_.format)});
  const auto release = [](void* argument) {
    Still& done = *static_cast<Still*>(argument);
    EXPECT_EQ(done.index, done.capture->releasedCount_++);
    done.image.reset();
  };
  data = taken.image->descriptor();
  const tvk_Result attached = tarvek_Vistelo_attachStillImage(&handle, &data, id, nullptr, release, &taken);
  // A still that fails to attach is not counted, so the next one gets the same index and the order
  // check in release still holds.
  stillCount += attached == TVK_OK;
  result |= attached;
  return status;
}

Picture Capture::finish() {
  result |= tarvek_Vistelo_end(&handle);
  EXPECT_EQ(releasedCount_, stillCount);
  result |= tarvek_Vistelo_getClippingRect(&handle, &clip);

  tarvek_ImageData data = output_->descriptor();
  int32_t previewWidth, previewHeight;
  tarvek_Vistelo_getImageSize(&handle, &previewWidth, &previewHeight, &data.width, &data.height);
  ScopedImage image(nullptr);
  tvk_IF_initImage(&image, &data, settings_.format);
  return toPicture(image);
}

}  // namespace tvk::test
