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

// A frame exactly at a limit, and one a little to either side. Speeds are whole numbers (Q15 of the longer side, over
// four frames), so a frame can lie exactly at their limits. A frame's place is measured in doubles: for the limits on
// where a frame lies, frames a hundredth of a pixel to either side stand for one exactly at them.
TEST(Status, AFrameAtALimitFallsOnTheSideThatTheLimitGives) {
  const auto motionless = [](int32_t threshold) {
    return [threshold](tarvek_Vistelo* handle) {
      EXPECT_EQ(tarvek_Vistelo_setMotionlessThreshold(handle, threshold), TVK_OK);
    };
  };
  // A step of 80 pixels is a quarter of the longer side. 79.995 pixels are 8191 in Q15 of it, 80.005 are 8192 and
  // 80.015 are 8193.
  constexpr int32_t kSlowerSpeed = 4 * 8191;
  const struct {
    const char* limit;
    Host::Setup setup;
    double pixels;  // that the frame's centre moves each frame
    bool tilt;
    int32_t frame;  // whose outcome is checked, from 0
    int32_t status, id;
  } cases[] = {
      // Frame 5 is the first with four steps behind it.
      {"too fast: less than a longer side in four frames", {}, 79.995, false, 5, kLost, -1},
      {"too fast: a longer side in four frames", {}, 80.005, false, 5, kLost, -1},
      {"too fast: more than a longer side in four frames", {}, 80.015, false, 5, kFast, -1},
      // Frame 4, with three steps behind it, is too fast already at more than a third of the longer side a step.
      {"too fast: more than a longer side in three frames", {}, 110, false, 4, kFast, -1},
      // Frame 6 lies two steps on from frame 4, which was stored: it is due.
      {"motionless: the speed below it", motionless(kSlowerSpeed + 1), 79.995, false, 6, kNormal, 3},
      {"motionless: the speed at it", motionless(kSlowerSpeed), 79.995, false, 6, kDue, -1},
      {"motionless: the speed above it", motionless(kSlowerSpeed - 1), 79.995, false, 6, kDue, -1},
      // A stored frame lies within the spacing, 0.4 of the frame's width and height, with its ends; beyond it and up
      // to 0.2 more a frame is due, further off it is too far.
      {"spacing: within", {}, 127.99, false, 1, kLost, -1},
      {"spacing: beyond", {}, 128.01, false, 1, kNormal, 1},
      {"spacing and 0.2: within", {}, 191.99, false, 1, kNormal, 1},
      {"spacing and 0.2: beyond", {}, 192.01, false, 1, kFar, -1},
      // 0.4 of the preview image's height, 240 pixels, off the axis: the side is that of the first frame's centre as
      // the frame sees it, so a camera turned down sees it above, on the negative side. Off the axis or not, the
      // frame is stored.
      {"axis: on, turned down", {}, 95.99, true, 1, kLost, -1},
      {"axis: off, turned down", {}, 96.01, true, 1, TVK_STATUS_OFF_AXIS_NEGATIVE, 1},
      {"axis: on, turned up", {}, -95.99, true, 1, kLost, -1},
      {"axis: off, turned up", {}, -96.01, true, 1, TVK_STATUS_OFF_AXIS_POSITIVE, 1},
  };
  for (const auto& [limit, setup, pixels, tilt, frame, status, id] : cases) {
    Host host(TVK_SWEEP_RIGHT, kYvu420Semiplanar, setup);
    EXPECT_EQ(sweepInTheDark(host, pixels, frame + 1, tilt).back(), status) << limit;
    EXPECT_EQ(host.lastId, id) << limit;
  }

  // More than an eighth of the width, 40 pixels, decides an automatic direction, in Q15 of a pixel as the centre is
  // mapped: a centre that went 40 pixels has not decided it. A camera that turns left sees the scene move right.
  for (const auto& [pixels, decided] :
       {std::pair{39.999, TVK_SWEEP_HORIZONTAL}, {40.0, TVK_SWEEP_HORIZONTAL}, {40.001, TVK_SWEEP_LEFT}}) {
    Host host(TVK_SWEEP_HORIZONTAL);
    sweepInTheDark(host, pixels, 2);
    int32_t direction = -1;
    EXPECT_EQ(tarvek_Vistelo_getCurrentDirection(&host.handle, &direction), TVK_OK);
    EXPECT_EQ(direction, decided) << pixels;
  }
}

// The score is the tracker's own, read from it after the frame.
TEST(Status, AFrameScoredAtTheSensorThresholdIsLost) {
  const auto scoreOfSecondFrame = [](int32_t threshold, int32_t& status) {
    Host host(TVK_SWEEP_LEFT, kYvu420Semiplanar, [threshold](tarvek_Vistelo* handle) {
      EXPECT_EQ(tarvek_Vistelo_setUseSensorThreshold(handle, threshold), TVK_OK);
    });
    host.shootAt(0, 0);
    status = host.shootAt(8, 0);
    tvk_BlockTracker* tracker = nullptr;
    EXPECT_EQ(tvk_Panorama4Engine_getBlockTracker(&host.handle.context->controller.engine, &tracker), TVK_OK);
    return tracker->levelStats[0].meanScore;
  };
  int32_t status = -1;
  const int32_t score = scoreOfSecondFrame(0, status);
  ASSERT_EQ(status, kNormal);
  ASSERT_GT(score, 1);
  for (const auto& [threshold, expected] : {std::pair{score - 1, kNormal}, {score, kLost}, {score + 1, kLost}}) {
    EXPECT_EQ(scoreOfSecondFrame(threshold, status), score) << threshold;
    EXPECT_EQ(status, expected) << threshold;
  }
}

}  // namespace
}  // namespace tvk::test
