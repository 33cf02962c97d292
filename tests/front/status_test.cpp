// The status that attachPreview reports for each kind of frame, from scenes whose motion is known.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "front/context.h"
#include "support/guarded_image.h"
#include "support/picture.h"
#include "support/rig.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240;
constexpr int32_t kUseThreshold = 6;  // frames are stored 0.4 of a frame apart

constexpr int32_t kNormal = TVK_STATUS_NORMAL, kDue = TVK_STATUS_CAPTURE_DUE, kFast = TVK_STATUS_TOO_FAST,
                  kFar = TVK_STATUS_TOO_FAR, kLost = TVK_STATUS_TRACKING_LOST;

const Picture& scene() {
  static const Picture clouds = paintClouds(1400, 700, 8);
  return clouds;
}

// A host whose preview image is at the frames' own scale, so that a pixel of the frame is one of the preview image.
class Host {
 public:
  using Setup = std::function<void(tarvek_Vistelo*)>;

  explicit Host(int32_t direction, int32_t format = kYvu420Semiplanar, const Setup& beforeStart = {})
      : format_(format) {
    tarvek_Vistelo_InitParam param = {.direction = direction,
                                      .format = kFormatNames[format],
                                      .previewWidth = kWidth,
                                      .previewHeight = kHeight,
                                      .stillWidth = kWidth,
                                      .stillHeight = kHeight,
                                      .angleOfView = 70,
                                      .previewShrinkRatio = 1,
                                      .previewImage = {30000, 30000},
                                      .outputImage = {30000, 30000},
                                      .useThreshold = kUseThreshold};
    std::vector<uint8_t> scratch(tarvek_Vistelo_getBufferSizeForCalc());
    EXPECT_EQ(tarvek_Vistelo_calcImageSize(&param, 200, scratch.data(), static_cast<int32_t>(scratch.size())), TVK_OK);
    param.previewImage = preview_.emplace(param.previewImage.width, param.previewImage.height, format).descriptor();
    param.outputImage = output_.emplace(param.outputImage.width, param.outputImage.height, format).descriptor();
    const int32_t size = tarvek_Vistelo_getBufferSize(&param);
    buffer_.reset(new uint8_t[size]);
    EXPECT_EQ(tarvek_Vistelo_initialize(&handle, buffer_.get(), size, &param), TVK_OK);
    if (beforeStart) beforeStart(&handle);
    EXPECT_EQ(tarvek_Vistelo_start(&handle), TVK_OK);
  }
  ~Host() { EXPECT_EQ(tarvek_Vistelo_finalize(&handle), TVK_OK); }

  // Returns the status, and the id in `lastId`.
  int32_t shoot(const Picture& frame, int32_t frameUse = 0) {
    const GuardedImage image = toImage(frame, format_);
    const tarvek_ImageData data = image.descriptor();
    int32_t status = -1;
    EXPECT_EQ(tarvek_Vistelo_attachPreview(&handle, &data, frameUse, &lastId, nullptr, &status), TVK_OK);
    return status;
  }
  // The window of the scene whose top left corner lies (x, y) from the first frame's.
  int32_t shootAt(int32_t x, int32_t y, int32_t frameUse = 0) {
    return shoot(crop(scene(), 540 + x, 230 + y, kWidth, kHeight), frameUse);
  }
  // A black frame, placed by the rotation sensor that reads the camera.
  int32_t shootInTheDark(const Camera& camera, int32_t frameUse = 0) {
    const Rotation reading = Rig{.camera = camera}.sensorReading();
    EXPECT_EQ(tarvek_Vistelo_setAngleMatrix(&handle, reading.data(), 0), TVK_OK);
    return shoot(Picture(kWidth, kHeight), frameUse);
  }

  tarvek_Vistelo handle = {};
  int32_t lastId = -1;

 private:
  int32_t format_;
  std::optional<GuardedImage> preview_, output_;
  std::unique_ptr<uint8_t[]> buffer_;
};

// A camera in the dark that turns about one axis so that the frame's centre moves `pixels` a frame: each frame is
// placed by the sensor, exactly. Returns the statuses.
std::vector<int32_t> sweepInTheDark(Host& host, double pixels, int32_t frames, bool tilt = false) {
  Camera camera = {.width = kWidth, .height = kHeight};
  const double step = std::atan(pixels / camera.focalLength());
  std::vector<int32_t> statuses;
  for (int32_t frame = 0; frame < frames; ++frame) {
    (tilt ? camera.pitch : camera.yaw) = frame * step;
    statuses.push_back(host.shootInTheDark(camera));
  }
  // The sensor's turn, as the frames' own camera sees it.
  Camera first = camera;
  first.yaw = first.pitch = 0;
  Camera second = first;
  (tilt ? second.pitch : second.yaw) = step;
  const tvk_PointReal centre = first.mapTo(second, kWidth / 2.0, kHeight / 2.0);
  EXPECT_NEAR(std::hypot(centre.x - kWidth / 2.0, centre.y - kHeight / 2.0), std::abs(pixels), 1e-9);
  return statuses;
}

std::vector<int32_t> slide(Host& host, int32_t to, int32_t step, int32_t frameUse = 0) {
  std::vector<int32_t> statuses;
  for (int32_t x = 0; x <= to; x += step) statuses.push_back(host.shootAt(x, 0, x == 0 ? 1 : frameUse));
  return statuses;
}

// Statuses 8, 9 and 10 have tests of their own (capture_test.cpp, guidance_test.cpp).
TEST(Status, EachSceneReportsWhatItProvokes) {
  const struct {
    const char* scene;
    std::function<std::vector<int32_t>()> shoot;
    std::vector<int32_t> statuses;
  } scenes[] = {
      {"a slow pan, within the spacing of the first frame",
       [] {
         Host host(TVK_SWEEP_LEFT);
         return slide(host, 120, 12);
       },
       std::vector(11, kNormal)},
      {"the same pan on, by a camera never still enough to store a frame",
       [] {
         Host host(TVK_SWEEP_LEFT, kYvu420Semiplanar,
                   [](tarvek_Vistelo* handle) { EXPECT_EQ(tarvek_Vistelo_setMotionlessThreshold(handle, 0), TVK_OK); });
         return slide(host, 180, 12);
       },
       // Beyond the spacing, 0.4 of the width, a frame is due.
       {kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kDue, kDue,
        kDue, kDue, kDue}},
      {"a host that asks for key images only, then leaves a frame far beyond the spacing to the engine",
       [] {
         Host host(TVK_SWEEP_LEFT);
         std::vector statuses = slide(host, 204, 12, -1);
         statuses.push_back(host.shootAt(216, 0));
         return statuses;
       },
       [] {
         std::vector statuses(18, kNormal);
         statuses.push_back(kFar);
         return statuses;
       }()},
      {"a pan in the dark, by a quarter of the width and a little more each frame",
       [] {
         Host host(TVK_SWEEP_RIGHT);
         return sweepInTheDark(host, 80.015, 10);
       },
       // Lost by the tracker, placed by the sensor. Every other frame is stored until the speed is known, from frame
       // 5; from then on each is too fast, and due to be stored (frame 6) or beyond the spacing.
       {kNormal, kLost, kNormal, kLost, kNormal, kFast, kDue, kFast, kFast, kFast}},
      {"the dark, without a sensor",
       [] {
         Host host(TVK_SWEEP_LEFT);
         const Picture dark(kWidth, kHeight);
         return std::vector{host.shoot(dark), host.shoot(dark), host.shoot(dark)};
       },
       {kNormal, kLost, kLost}},
      {"frames of a format that the tracker cannot read",
       [] {
         Host host(TVK_SWEEP_LEFT, kBgr888);
         return slide(host, 16, 8);
       },
       std::vector<int32_t>(3, TVK_STATUS_FAILED)},
      {"a work buffer that runs out as the first frame is stored",
       [] {
         Host host(TVK_SWEEP_LEFT);
         const FailingAllocation failure(1);
         return std::vector{host.shootAt(0, 0)};
       },
       {TVK_STATUS_OUT_OF_MEMORY}},
  };
  for (const auto& [what, shoot, statuses] : scenes) EXPECT_EQ(shoot(), statuses) << what;
}

}  // namespace
}  // namespace tvk::test
