// Where the guide points and what the rectangles of a capture cover, against the geometry of the camera's known moves.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "front/sweep.h"
#include "support/capture.h"
#include "support/guarded_image.h"
#include "support/picture.h"
#include "support/scene.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

const Picture& scene() {
  static const Picture clouds = paintClouds(1400, 700, 8);
  return clouds;
}

// A capture whose preview image is at the frames' own scale, with a use threshold of the host's choice.
class GuidedCapture {
 public:
  GuidedCapture(int32_t direction, int32_t useThreshold, double sweepAngle = 60) {
    tarvek_Vistelo_InitParam param = {.direction = direction,
                                      .format = "YVU420_SEMIPLANAR",
                                      .previewWidth = kWidth,
                                      .previewHeight = kHeight,
                                      .stillWidth = kWidth,
                                      .stillHeight = kHeight,
                                      .angleOfView = 70,
                                      .previewShrinkRatio = 1,
                                      .previewImage = {30000, 30000},
                                      .outputImage = {30000, 30000},
                                      .useThreshold = useThreshold};
    std::vector<uint8_t> scratch(tarvek_Vistelo_getBufferSizeForCalc());
    EXPECT_EQ(tarvek_Vistelo_calcImageSize(&param, sweepAngle, scratch.data(), static_cast<int32_t>(scratch.size())),
              TVK_OK);
    param.previewImage =
        preview_.emplace(param.previewImage.width, param.previewImage.height, kYvu420Semiplanar).descriptor();
    param.outputImage =
        output_.emplace(param.outputImage.width, param.outputImage.height, kYvu420Semiplanar).descriptor();
    const int32_t size = tarvek_Vistelo_getBufferSize(&param);
    buffer_.reset(new uint8_t[size]);
    EXPECT_EQ(tarvek_Vistelo_initialize(&handle, buffer_.get(), size, &param), TVK_OK);
    EXPECT_EQ(tarvek_Vistelo_start(&handle), TVK_OK);
  }
  ~GuidedCapture() { tarvek_Vistelo_finalize(&handle); }

  int32_t shoot(int32_t x, int32_t y, int32_t frameUse) {
    const GuardedImage frame = toImage(crop(scene(), 540 + x, 230 + y, kWidth, kHeight), kYvu420Semiplanar);
    const tarvek_ImageData data = frame.descriptor();
    int32_t id = frameUse, status = 0;
    EXPECT_EQ(tarvek_Vistelo_attachPreview(&handle, &data, frameUse, &id, nullptr, &status), TVK_OK);
    return status;
  }

  tarvek_Vistelo handle = {};

 private:
  std::optional<GuardedImage> preview_, output_;
  std::unique_ptr<uint8_t[]> buffer_;
};

// After the first stored frame, each target lies one key spacing, and a little more, ahead of it on its side: on a
// flat canvas that is the half frame times twice the spacing times the overshoot. One target for a sweep to one side,
// one on either side for a sweep both ways.
TEST(Guidance, TargetsLieOneKeySpacingAheadAtEveryUseThreshold) {
  constexpr double kOvershoot = 1.15;
  // The spacings by use threshold, as a share of the frame.
  constexpr double kSpacings[] = {0.2, 0.25, 0.3, 0.325, 0.35, 0.375, 0.4, 0.425, 0.45, 0.475, 0.5};
  const struct {
    int32_t direction;
    tvk_Point heading;
    int32_t targets;
  } sweeps[] = {
      {TVK_SWEEP_LEFT, {-1, 0}, 1}, {TVK_SWEEP_RIGHT, {1, 0}, 1},           {TVK_SWEEP_UP, {0, -1}, 1},
      {TVK_SWEEP_DOWN, {0, 1}, 1},  {TVK_SWEEP_LEFT_AND_RIGHT, {-1, 0}, 2}, {TVK_SWEEP_UP_AND_DOWN, {0, -1}, 2}};
  for (const auto& sweep : sweeps) {
    for (int32_t threshold = 0; threshold < int32_t{std::size(kSpacings)}; ++threshold) {
      SCOPED_TRACE(testing::Message() << "direction " << sweep.direction << ", use threshold " << threshold);
      GuidedCapture capture(sweep.direction, threshold);
      capture.shoot(0, 0, 1);
      tvk_Point at;
      int32_t count = 0, targets[4] = {};
      ASSERT_EQ(tarvek_Vistelo_getGuidancePos2(&capture.handle, &at.x, &at.y, &count, targets), TVK_OK);
      ASSERT_EQ(count, sweep.targets);
      const double step = kSpacings[threshold] * 2 * kOvershoot * (sweep.heading.x ? kWidth : kHeight) / 2;
      for (int32_t target = 0; target < count; ++target) {
        // A sweep both ways has its first target on the left or above, and its second across from it.
        const double ahead = target == 0 ? step : -step;
        const tvk_Point position = {targets[2 * target], targets[2 * target + 1]};
        EXPECT_NEAR(position.x - at.x, sweep.heading.x * ahead, 1) << "target " << target;
        EXPECT_NEAR(position.y - at.y, sweep.heading.y * ahead, 1) << "target " << target;
      }
    }
  }
}

// An automatic direction is decided by the first frame whose centre lies more than an eighth of the frame's width from
// the first one's, along the axis that it allows (for any direction, the axis of the larger move).
TEST(Guidance, TheDirectionIsDecidedOnceTheCameraHasMovedAnEighthOfAFrame) {
  constexpr int32_t kStep = 6;
  const struct {
    int32_t direction;
    tvk_Point heading;
    int32_t decided;
  } sweeps[] = {{TVK_SWEEP_HORIZONTAL, {1, 0}, TVK_SWEEP_RIGHT}, {TVK_SWEEP_HORIZONTAL, {-1, 0}, TVK_SWEEP_LEFT},
                {TVK_SWEEP_VERTICAL, {0, 1}, TVK_SWEEP_DOWN},    {TVK_SWEEP_VERTICAL, {0, -1}, TVK_SWEEP_UP},
                {TVK_SWEEP_ANY, {-1, 0}, TVK_SWEEP_LEFT},        {TVK_SWEEP_ANY, {0, 1}, TVK_SWEEP_DOWN}};
  for (const auto& sweep : sweeps) {
    SCOPED_TRACE(testing::Message() << "direction " << sweep.direction << " heading " << sweep.heading.x << ", "
                                    << sweep.heading.y);
    GuidedCapture capture(sweep.direction, 6);
    int32_t direction = sweep.direction, movedWhenDecided = -1;
    for (int32_t moved = 0; moved <= kWidth / 4 && direction == sweep.direction; moved += kStep) {
      capture.shoot(sweep.heading.x * moved, sweep.heading.y * moved, moved == 0 ? 1 : 0);
      ASSERT_EQ(tarvek_Vistelo_getCurrentDirection(&capture.handle, &direction), TVK_OK);
      movedWhenDecided = moved;
    }
    EXPECT_EQ(direction, sweep.decided);
    // The first multiple of the step beyond an eighth of the width.
    EXPECT_EQ(movedWhenDecided, (kWidth / 8 / kStep + 1) * kStep);
  }
}

// A sweep both ways is complete once the frames stored on either side, each with the frame's own length, reach
// across the preview image.
TEST(Guidance, ASweepBothWaysIsCompleteOnceItsTwoSidesSpanThePreviewImage) {
  constexpr int32_t kStep = 12;
  GuidedCapture capture(TVK_SWEEP_LEFT_AND_RIGHT, 6, 100);
  int32_t previewWidth = 0, previewHeight = 0, outputWidth = 0, outputHeight = 0;
  ASSERT_EQ(tarvek_Vistelo_getImageSize(&capture.handle, &previewWidth, &previewHeight, &outputWidth, &outputHeight),
            TVK_OK);
  const int32_t needed = previewWidth - 2 * kWidth;  // of travel, both sides together
  ASSERT_GT(needed, 2 * kStep);
  const int32_t right = (needed / 2 / kStep + 2) * kStep;  // past half of it, so that the left side completes it
  int32_t completedAt = INT32_MIN, status = 0;
  capture.shoot(0, 0, 1);
  for (int32_t x = kStep; x <= right; x += kStep) {
    status = capture.shoot(x, 0, 1);
    ASSERT_NE(status, TVK_STATUS_COMPLETE) << "right at " << x;
  }
  // Back over the first frame, to the left.
  for (int32_t x = right - kStep; x >= -right && completedAt == INT32_MIN; x -= kStep) {
    const int32_t got = capture.shoot(x, 0, 1);
    if (got == TVK_STATUS_COMPLETE) completedAt = x;
  }
  // The first frame on the left whose travel makes up what the right side left; one step of leeway for the tracker.
  const int32_t expected = -((needed - right + kStep - 1) / kStep) * kStep;
  EXPECT_NEAR(completedAt, expected, kStep) << "needed " << needed << ", right " << right;
}

// A sweep both ways that goes to one side only must cover the preview image with that side alone. A frame that lies
// on the middle, as the first does and as one does on coming back to it, counts toward neither side.
TEST(Guidance, ASweepBothWaysToOneSideAloneNeedsTheWholePreviewImage) {
  constexpr int32_t kStep = 12;
  for (const int32_t sign : {1, -1}) {
    SCOPED_TRACE(sign);
    GuidedCapture capture(TVK_SWEEP_LEFT_AND_RIGHT, 6, 100);
    int32_t previewWidth = 0, previewHeight = 0, outputWidth = 0, outputHeight = 0;
    ASSERT_EQ(tarvek_Vistelo_getImageSize(&capture.handle, &previewWidth, &previewHeight, &outputWidth, &outputHeight),
              TVK_OK);
    const int32_t needed = previewWidth - kWidth;  // of travel, from one side only
    ASSERT_GT(needed, 4 * kStep);
    capture.shoot(0, 0, 1);
    // A step to that side and back onto the middle.
    ASSERT_NE(capture.shoot(sign * kStep, 0, 1), TVK_STATUS_COMPLETE);
    ASSERT_NE(capture.shoot(0, 0, 1), TVK_STATUS_COMPLETE);
    int32_t completedAt = INT32_MIN;
    for (int32_t x = kStep; x <= needed + 2 * kStep && completedAt == INT32_MIN; x += kStep) {
      if (capture.shoot(sign * x, 0, 1) == TVK_STATUS_COMPLETE) completedAt = x;
    }
    // The first frame whose travel covers what is needed; one step of leeway for the tracker.
    EXPECT_NEAR(completedAt, (needed + kStep - 1) / kStep * kStep, kStep) << "needed " << needed;
  }
}

// Two stills a known distance apart: along the sweep the bounding rectangle holds both, and no more.
TEST(Guidance, TheBoundingRectangleHoldsTheStillsAsTheyLie) {
  constexpr int32_t kTravel = 96;
  Capture capture({.direction = TVK_SWEEP_RIGHT});
  for (int32_t x = 0; x <= kTravel; x += 8)
    capture.shoot(crop(scene(), 540 + x, 230, kWidth, kHeight), x % kTravel == 0 ? 1 : -1);
  capture.finish();
  ASSERT_EQ(capture.result, TVK_OK);
  ASSERT_EQ(capture.stillCount, 2);
  tvk_Rect bounds = {};
  ASSERT_EQ(tarvek_Vistelo_getBoundingRect(&capture.handle, &bounds), TVK_OK);
  EXPECT_NEAR(bounds.right - bounds.left, kTravel + kWidth, 4);
  EXPECT_GT(bounds.bottom - bounds.top, 0);
  EXPECT_LE(bounds.bottom - bounds.top, kHeight);
}

}  // namespace
}  // namespace tvk::test
