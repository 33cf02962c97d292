/*
 * Drives whole captures and holds the outcome to scenes whose geometry is known in advance. The
 * usual path is to crop a moving window from a painted scene, pass it to a Capture frame by frame,
 * call finish, and then read the capture's result, clip and still count next to the returned
 * panorama. The tests on threads, buffer sizes, failed allocations and leaks go through
 * smallCapture or twoStillCapture, which turn a reported failure into an empty vector, so that a
 * code, the same pixels and different pixels can be told apart. A failure that is accepted there
 * is one that was reported; a silently altered picture is not.
 */
#include "support/capture.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <thread>

#include "front/context.h"
#include "panorama/compose/scoped_objects.h"
#include "panorama/compose/still_mesh.h"
#include "support/scene.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// Leaves room on every side for the slides below: a window of 320 x 240 moved by 288 stays within
// 52 to 948 across and 52 to 868 down, inside the 1000 x 920 scene.
constexpr tvk_Point kStart = {340, 340};  // of the first frame, in the scene

const Picture& flatScene() {
  // Painted on first use and kept for the whole run. Initialization of a local static is
  // thread-safe, and the picture is const, so captures on several threads can read it at once.
  static const Picture scene = paintClouds(1000, 920, 8);
  return scene;
}

// Slides a window over the scene, `pixels` at a time, and returns the statuses.
std::vector<int32_t> slide(Capture& capture, tvk_Point size, tvk_Point heading, int32_t from, int32_t to,
                           int32_t pixels = 8) {
  std::vector<int32_t> statuses;
  // The end is excluded, and the test is for inequality, so the distance must be a multiple of
  // `pixels` or the loop steps past `to`. From 0 to 296 by 8 gives 37 frames, the last at 288;
  // equal ends give none.
  for (int32_t at = from; at != to; at += to > from ? pixels : -pixels) {
    statuses.push_back(
        capture.shoot(crop(flatScene(), kStart.x + at * heading.x, kStart.y + at * heading.y, size.x, size.y)));
  }
  return statuses;
}

Picture turnedClockwise(const Picture& picture) {
  Picture turned(picture.height, picture.width);
  for (int32_t y = 0; y < picture.height; ++y) {
    // Rows become columns from the right: the top left pixel (0, 0) lands at (height - 1, 0), the
    // top right corner.
    for (int32_t x = 0; x < picture.width; ++x) turned.at(picture.height - 1 - y, x) = picture.at(x, y);
  }
  return turned;
}

// Against the scene at the best whole-pixel offset near the expected one.
double bestPsnr(const Picture& panorama, const tvk_Rect& area, const Picture& scene, tvk_Point offset) {
  // Three pixels either way make 49 offsets to try. The area, moved by any of them, has to lie
  // within the scene.
  constexpr int32_t kTolerance = 3;
  double best = 0;
  for (int32_t dy = offset.y - kTolerance; dy <= offset.y + kTolerance; ++dy) {
    for (int32_t dx = offset.x - kTolerance; dx <= offset.x + kTolerance; ++dx) {
      double sum = 0, count = 0;
      // One pixel in nine is enough for an average, and keeps the 49 passes short.
      for (int32_t y = area.top; y < area.bottom; y += 3) {
        for (int32_t x = area.left; x < area.right; x += 3, ++count)
          sum += square(lumaOf(panorama.at(x, y)) - lumaOf(scene.at(x + dx, y + dy)));
      }
      // The floor of 1 keeps the ratio finite when the two pictures are equal. An empty area has a
      // count of 0, whose logarithm is minus infinity, so `best` stays 0 and fails any threshold.
      best = std::max(best, 10 * std::log10(255 * 255 * count / std::max(sum, 1.0)));
    }
  }
  return best;
}

class SlidingWindow : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(SlidingWindow, GivesTheSceneTurnedAsAsked) {
  const int32_t direction = std::get<0>(GetParam()), rotation = std::get<1>(GetParam());
  // Indexed by the numeric value of the direction, so the order has to follow the TVK_SWEEP
  // constants that the suite counts through from 0 to 8.
  constexpr tvk_Point kHeadings[] = {{-1, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {1, 0}, {0, 1}, {0, 1}};
  const tvk_Point heading = kHeadings[direction], size = {320, 240};
  const bool twoSided = direction == TVK_SWEEP_LEFT_AND_RIGHT || direction == TVK_SWEEP_UP_AND_DOWN;
  Capture capture({.direction = direction, .rotation = rotation});
  std::vector statuses = slide(capture, size, heading, 0, twoSided ? 152 : 296);
  // The first leg ends at 144 and this one starts at 152, so the window goes on without a jump
  // before it turns back over the start to -144. The statuses of the first leg are overwritten:
  // completion is looked for on the way back only.
  if (twoSided) statuses = slide(capture, size, heading, 152, -152);
  const Picture panorama = capture.finish();
  ASSERT_EQ(capture.result, TVK_OK);
  // Holds both ways: a sweep to both sides must report completion at least once, and a sweep to
  // one side must never do so within its 288 pixels.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TVK_STATUS_COMPLETE) > 0, twoSided);
  keepForViewing("slide-" + std::to_string(direction) + "-" + std::to_string(rotation), panorama);

  // The first frame and the way on from it, in the turned scene.
  Picture scene = flatScene();
  tvk_Rect first = moved({0, 0, size.x, size.y}, kStart.x, kStart.y);
  tvk_Point onward = heading;
  for (int32_t turned = 0; turned < rotation; turned += 90) {
    // Uses the height of the scene before this turn, so it must come before the scene is replaced.
    // The right and bottom edges are exclusive, hence no - 1: at the first turn {340, 340, 660,
    // 580} in a scene 920 high becomes {340, 340, 580, 660}.
    first = {scene.height - first.bottom, first.left, scene.height - first.top, first.right};
    // With y pointing down, a clockwise quarter turn sends right (1, 0) to down (0, 1).
    onward = {-onward.y, onward.x};
    scene = turnedClockwise(scene);
  }
  // Finds, on one axis, where the panorama's edge lies in the turned scene, given the span of the
  // first frame. A sweep toward lower coordinates keeps the first frame at the high end: a span of
  // 340 to 660 and a panorama 640 long give 660 - 640 = 20. A sweep toward higher ones starts at
  // the low edge.
  const auto corner = [&](int32_t low, int32_t high, int32_t way, int32_t length) {
    // Sweeps both ways are centred on the first frame, and so is the axis across a sweep, except
    // for a vertical sweep turned by 0 or 180 degrees, whose cross axis takes the low edge.
    return twoSided || (way == 0 && (rotation % 180 != 0 || onward.y == 0)) ? (low + high - length) / 2
           : way < 0                                                        ? high - length
                                                                            : low;
  };
  const tvk_Point offset = {corner(first.left, first.right, onward.x, panorama.width),
                            corner(first.top, first.bottom, onward.y, panorama.height)};
  // Longer than a frame's 320 pixels, so a panorama made of the first still alone cannot pass,
  // whichever way it is turned.
  ASSERT_GE(onward.x ? width(capture.clip) : height(capture.clip), 352);
  const double psnr = bestPsnr(panorama, capture.clip, scene, offset);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 28);
  // Looks at each pixel of the clip, where bestPsnr samples one in nine and averages: a single
  // dark hole fails here.
  for (int32_t y = capture.clip.top; y < capture.clip.bottom; ++y) {
    for (int32_t x = capture.clip.left; x < capture.clip.right; ++x)
      ASSERT_GT(lumaOf(panorama.at(x, y)), 10) << x << ", " << y;
  }
}

// Nine directions by four rotations, 36 captures.
INSTANTIATE_TEST_SUITE_P(Capture, SlidingWindow,
                         testing::Combine(testing::Range(0, 9), testing::Values(0, 90, 180, 270)));

// Where no two columns share chroma, an odd side is taken like an even one. Frames of 640 x 480 or so, and frames half
// the stills, give the stills' aligner a working size that is no whole fraction of the frame's width.
struct OddShape {
  tvk_Point stillSize;
  int32_t stillsPerFrame;
};

class OddSide : public testing::TestWithParam<std::tuple<int32_t, OddShape>> {};

TEST_P(OddSide, IsTrackedThroughoutInFormatsThatShareNoChroma) {
  const auto [format, shape] = GetParam();
  // Sized for the largest shape: a window of 1282 x 962 starts at x = 641 and y = 340, and so
  // reaches 1923 across and 1302 down.
  static const Picture scene = paintClouds(1940, 1320, 8);
  Capture capture({.direction = TVK_SWEEP_LEFT,
                   .stillSize = shape.stillSize,
                   .stillsPerFrame = shape.stillsPerFrame,
                   .format = format});
  // Half a still's width, a 40th at a time: three stills or so.
  const tvk_Point size = shape.stillSize;
  // Whole-number division, so the last travel can fall short of the reach: a width of 639 gives a
  // reach of 319 in steps of 15, ending at 315.
  const int32_t reach = size.x / 2, step = size.x / 40;
  for (int32_t travel = 0; travel <= reach; travel += step) {
    // Starts at x = reach and moves toward 0, since the sweep is to the left.
    const int32_t status = capture.shoot(crop(scene, reach - travel, kStart.y, size.x, size.y));
    EXPECT_NE(status, TVK_STATUS_FAILED) << travel;
    EXPECT_NE(status, TVK_STATUS_OUT_OF_MEMORY) << travel;
    EXPECT_NE(status, TVK_STATUS_TRACKING_LOST) << travel;
  }
  const Picture panorama = capture.finish();
  keepForViewing(std::string("odd-") + kFormatNames[format] + "-" + std::to_string(size.x), panorama);
  EXPECT_EQ(capture.result, TVK_OK);
  EXPECT_GE(capture.stillCount, 2);
  // At least half of the travel has to show in the clip: for a still 641 wide that is 641 + 160 =
  // 801 pixels.
  ASSERT_GE(width(capture.clip), size.x + reach / 2);
  // The first still lies at the panorama's right end, halfway down. A sliding window is no turn of the camera, and
  // the larger the stills the less well the two meet: 28 dB at 1282 x 962 in every format, 31 to 33 at 640 x 480.
  const tvk_Point offset = {reach + size.x - panorama.width, kStart.y + (size.y - panorama.height) / 2};
  // Two decibels below the lowest figure given above, so that it holds for the large stills as
  // well.
  EXPECT_GE(bestPsnr(panorama, capture.clip, scene, offset), 26);
}

// Fourteen formats by three shapes. The third has even sides whose halves, 641 and 481, are odd.
INSTANTIATE_TEST_SUITE_P(
    Capture, OddSide,
    testing::Combine(testing::Values(kRgb888, kYuv444Yuv, kBgra8888, kBrga8888, kGbra8888, kGrba8888, kRbga8888,
                                     kRgba8888, kAbgr8888, kAbrg8888, kAgbr8888, kAgrb8888, kArbg8888, kArgb8888),
                     testing::Values(OddShape{{641, 480}, 1}, OddShape{{639, 481}, 1}, OddShape{{1282, 962}, 2})));

// Keeps the mesh by which each still is drawn, to measure how well the stills meet.
class SeamGauge {
 public:
  // Hooks into the composer's progress callback. The lambda captures nothing, as a plain function
  // pointer requires, and finds the gauge through progressUser; the gauge must therefore exist
  // before the stills are drawn and keep its address while they are.
  explicit SeamGauge(CaptureContext& context) : composer_(context.outputComposer) {
    composer_.progressUser = this;
    composer_.progress = [](void* user, int32_t progress) {
      constexpr int32_t kAboutToDraw = 19656;
      auto& gauge = *static_cast<SeamGauge*>(user);
      if (progress != kAboutToDraw) return;
      // The number of meshes so far serves as the still's id, which relies on one such report for
      // each still, in order. It is read before the call below because emplace_back there changes
      // the size, and arguments are evaluated in no fixed order.
      const auto id = static_cast<int32_t>(gauge.meshes_.size());
      _tvk_Panorama4ImageMaker2_makeDeformedWarpMesh(gauge.composer_, id, gauge.meshes_.emplace_back(gauge.heap_));
    };
  }

  // On the ramps of the masks: how far apart the two scene points are that neighbouring stills draw at one place.
  double worstStep(const tvk_Rect& area, const std::vector<Camera>& cameras) const {
    // Mesh coordinates are fixed-point numbers with kMeshShift fractional bits; dividing by this
    // gives pixels of the still.
    constexpr double kUnit = 1 << kMeshShift;
    double worst = 0;
    // Starts at 1, as each still is compared with the one before it. `cameras` must be in the
    // order of the stills, like meshes_ and the mask entries.
    for (size_t id = 1; id < cameras.size(); ++id) {
      const tvk_Image& mask = elementAt<BlendMaskEntry>(composer_.blendMaskMaker.entries, id).mask;
      // Goes from fixed-point still coordinates to cells of the reduced mask in one division: at a
      // reduction of 4, x = 100 pixels falls in column 25.
      const double maskUnit = kUnit * composer_.reductionScale;
      for (int32_t y = area.top; y < area.bottom; y += 2) {
        for (int32_t x = area.left; x < area.right; x += 2) {
          const auto here = lookUp(meshes_[id], x, y), before = lookUp(meshes_[id - 1], x, y);
          // A place that only one of the two meshes covers has no seam to measure.
          if (!here || !before) continue;
          const int32_t column = std::floor(here->x / maskUnit), row = std::floor(here->y / maskUnit);
          // The bounds are tested first, so no cell outside the mask is read. A remainder of 0
          // means that the mask value is 0 or a multiple of kMaskKept, which is no ramp.
          if (!contains(boundsOf(mask), column, row) || mask.planes[0].row(row)[column] % kMaskKept == 0) continue;
          // Where the known cameras put this still's point in the still before. The distance from
          // there to the point that the earlier mesh really draws is the misfit in pixels.
          const tvk_PointReal truth = cameras[id].mapTo(cameras[id - 1], here->x / kUnit, here->y / kUnit);
          worst = std::max(worst, std::hypot(before->x / kUnit - truth.x, before->y / kUnit - truth.y));
        }
      }
    }
    return worst;
  }

 private:
  tvk_Panorama4ImageMaker2& composer_;
  // Declared before meshes_, and so destroyed after them, because the meshes are made from it.
  TestHeap heap_;
  // A deque, since emplace_back on it never moves the meshes that are already there.
  std::deque<ScopedMesh> meshes_;
};

TEST(Capture, ATurningCameraCoversItsSweepInRealScenes) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const char* name : kSceneNames) {
    SCOPED_TRACE(name);
    const Picture scene = loadScene(name);
    Capture capture(
        {.direction = TVK_SWEEP_HORIZONTAL, .stillSize = {1280, 960}, .stillsPerFrame = 2, .sweepAngle = 70});
    SeamGauge gauge(*capture.handle.context);
    Random shake;
    std::vector<Camera> stillCameras;
    for (int32_t frame = 0; frame <= 30; ++frame) {
      // Two degrees to a frame, 60 over the 31 frames, with a slight random shake about the other
      // two axes.
      const Camera camera = {1280, 960, 70, toRadians(-2.0 * frame), shake.gaussian(0.003), shake.gaussian(0.003)};
      // The exposure drops steadily to 0.85 at the last frame. That frame is passed with a use of
      // 1, so the sweep's end is stored; the others pass 0 and leave the choice to the library.
      capture.shoot(expose(camera.photograph(scene), 1 - 0.005 * frame), frame == 30);
      // When the still count has grown, the new slot is filled with the camera of the frame just
      // shot, and the older ones stay. Thus index i holds the camera of still i, as worstStep
      // needs.
      stillCameras.resize(capture.stillCount, camera);
    }
    keepForViewing(name, capture.finish());
    EXPECT_EQ(capture.result, TVK_OK);
    // A turn of 60 degrees unrolls to an arc of the focal length times the angle, added to the
    // width of one frame.
    const double covered = 1280 + Camera{1280, 960}.focalLength() * toRadians(60);
    EXPECT_NEAR(width(capture.clip), covered, 0.1 * covered);
    EXPECT_GT(height(capture.clip), 750);
    const tvk_Point origin = capture.handle.context->outputComposer.window.origin();
    // Has to follow finish, when all stills have been drawn and their meshes collected. The clip
    // is relative to the output window, while the meshes are looked up on the canvas, hence the
    // shift by the window's origin.
    const double step = gauge.worstStep(moved(capture.clip, origin.x, origin.y), stillCameras);
    RecordProperty(name, std::to_string(step));
    // worstStep returns 0 when it found no ramp to compare, which would otherwise pass the limit
    // below.
    EXPECT_GT(step, 0);
    // The pairs are measured to 1.5 pixels; the whole-pixel meshes make that 5.3, 4.1 and 3.7 at the worst point.
    EXPECT_LE(step, 6);
  }
}

TEST(Capture, AFaceThatMovedBetweenTwoStillsComesOutWhole) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  // The face is a tile of 64 x 64 that moves 12 pixels to the right between the two scenes.
  constexpr int32_t kTile = 64, kTop = 90, kFirstLeft = 180, kSecondLeft = 192;
  const Picture sheet = loadJpeg(dataPath("faces/train/frontal_0.jpg"));
  const auto withFaceAt = [&](int32_t left) {
    Picture scene = paintClouds(480, 240, 8);
    for (int32_t y = 0; y < kTile; ++y) std::copy_n(&sheet.at(0, y), kTile, &scene.at(left, kTop + y));
    return scene;
  };
  const Picture before = withFaceAt(kFirstLeft), after = withFaceAt(kSecondLeft);
  Capture capture({.sweepAngle = 30});
  // Only the frames at 0 and 140 are stored, one from each scene. Both show the whole tile: at 180
  // to 244 in the first, and at 192 - 140 = 52 to 116 in the second.
  for (int32_t x = 0; x <= 140; x += 10)
    capture.shoot(crop(x < 70 ? before : after, x, 0, 320, 240), x % 140 == 0 ? 1 : -1);
  const Picture panorama = capture.finish();
  keepForViewing("moved-face", panorama);
  ASSERT_EQ(capture.result, TVK_OK);
  ASSERT_EQ(capture.stillCount, 2);
  const auto likeness = [&](const Picture& scene, int32_t left) {
    // Compares the inner 40 x 40 pixels of the tile. No offset is needed, because the first frame
    // was cropped at the scene's origin.
    return bestPsnr(panorama, moved({12, 12, 52, 52}, left, kTop), scene, {});
  };
  // Either still may supply the face, so the better match counts. A blend of the two positions
  // would resemble neither scene.
  EXPECT_GE(std::max(likeness(before, kFirstLeft), likeness(after, kSecondLeft)), 28);
}

TEST(Capture, GuidesAlongTheSweepAndWarnsOffIt) {
  const std::pair<int32_t, tvk_Point> cases[] = {
      {TVK_SWEEP_LEFT, {-1, 0}}, {TVK_SWEEP_RIGHT, {1, 0}}, {TVK_SWEEP_UP, {0, -1}}, {TVK_SWEEP_DOWN, {0, 1}}};
  for (const auto& [direction, heading] : cases) {
    SCOPED_TRACE(direction);
    Capture capture({.direction = direction});
    tvk_Point start, now, target;
    // A single frame, at 0, so `start` is the position at the stored first frame.
    slide(capture, {320, 240}, heading, 0, 8);
    tarvek_Vistelo_getGuidancePos(&capture.handle, &start.x, &start.y, &target.x, &target.y);
    slide(capture, {320, 240}, heading, 8, 48);
    tarvek_Vistelo_getGuidancePos(&capture.handle, &now.x, &now.y, &target.x, &target.y);
    // The frames go on to 40, and the guide works at a quarter of the frame's scale: 10 pixels
    // along the sweep and none across it.
    EXPECT_NEAR(now.x - start.x, heading.x * 40 / 4, 1);
    EXPECT_NEAR(now.y - start.y, heading.y * 40 / 4, 1);
    // The overshooting key spacing in guide pixels: 0.4 * 2 * 1.15 * 160 / 4 = 36.8 for a
    // horizontal sweep, 27.6 for a vertical one. The target is still measured from the start,
    // since 40 pixels of travel are less than one spacing.
    const double step = 0.4 * 2 * 1.15 * (heading.x ? 160 : 120) / 4;
    EXPECT_NEAR(target.x - start.x, heading.x * step, 1.5);
    EXPECT_NEAR(target.y - start.y, heading.y * step, 1.5);

    // Swapping the components turns the motion across the sweep: a sweep to the left (-1, 0) now
    // drifts up (0, -1), and one to the right drifts down.
    const std::vector statuses = slide(capture, {320, 240}, {heading.y, heading.x}, 0, 160);
    EXPECT_EQ(statuses.back(), heading.x + heading.y < 0 ? TVK_STATUS_OFF_AXIS_POSITIVE : TVK_STATUS_OFF_AXIS_NEGATIVE);
  }
}

// The whole output image; empty after a failure that was reported.
std::vector<Rgb> picture(Capture& capture, const std::vector<int32_t>& statuses) {
  Picture panorama = capture.finish();
  // A frame can report that memory ran out although the end result is OK, so such a status also
  // counts as a reported failure.
  const bool ranOut = std::count(statuses.begin(), statuses.end(), TVK_STATUS_OUT_OF_MEMORY) > 0;
  return capture.result == TVK_OK && !ranOut ? std::move(panorama.pixels) : std::vector<Rgb>{};
}

std::vector<Rgb> smallCapture(int32_t bufferSize = 0) {
  Capture capture(
      {.direction = TVK_SWEEP_HORIZONTAL, .stillSize = {128, 96}, .sweepAngle = 40, .bufferSize = bufferSize});
  if (capture.result != TVK_OK) return {};
  // The slide is an argument and so has run in full before picture calls finish.
  return picture(capture, slide(capture, {128, 96}, {1, 0}, 0, 64, 4));
}

// Seven frames, of which the first and the last are stored.
std::vector<Rgb> twoStillCapture() {
  Capture capture({.direction = TVK_SWEEP_RIGHT, .stillSize = {128, 96}, .sweepAngle = 30});
  if (capture.result != TVK_OK) return {};
  std::vector<int32_t> statuses;
  // x % 24 is 0 at 0 and 24 only; the frames between pass -1 and are not stored.
  for (int32_t x = 0; x <= 24; x += 4)
    statuses.push_back(capture.shoot(crop(flatScene(), kStart.x + x, kStart.y, 128, 96), x % 24 == 0 ? 1 : -1));
  return picture(capture, statuses);
}

TEST(CaptureThreads, TwoAtOnceGiveWhatOneDoes) {
  const std::vector expected = smallCapture();
  ASSERT_FALSE(expected.empty());
  const auto repeat = [&] { EXPECT_TRUE(smallCapture() == expected); };
  // The threads join when they are destroyed, at the end of this scope and before `expected` and
  // `repeat`, which they use by reference.
  const std::jthread first(repeat), second(repeat);
}

TEST(Capture, EverSmallerBuffersGiveACodeOrTheSamePicture) {
  const std::vector expected = smallCapture();
  // Shrinks by a tenth each time from 2 MiB, so that the sizes lie closer together as they get
  // smaller.
  for (int32_t size = 2 << 20; size > 1000; size = size * 9 / 10) {
    const std::vector pixels = smallCapture(size);
    EXPECT_TRUE(pixels.empty() || pixels == expected) << size << " bytes";
  }
}

// Every allocation of the capture fails in turn, on either thread: each time a code or the same picture, and
// finalize finds the work buffer empty. The allocations are dealt out to shards, which can run at once.
constexpr int32_t kAllocationShards = 8;
class EveryFailedAllocation : public testing::TestWithParam<int32_t> {};

TEST_P(EveryFailedAllocation, GivesACodeOrTheSamePicture) {
  const std::vector expected = twoStillCapture();
  ASSERT_FALSE(expected.empty());
  // Shard 0 fails allocations 1, 9, 17 and so on, shard 1 takes 2, 10, 18: together the shards
  // cover each number once.
  int64_t failing = GetParam() + 1, reported = 0;
  // Has no upper bound of its own. It ends when the capture makes fewer allocations than
  // `failing`, or at the first failed check.
  for (; !testing::Test::HasFailure(); failing += kAllocationShards) {
    const FailingAllocation failure(failing);
    const std::vector pixels = twoStillCapture();
    // Nothing was made to fail, so this shard has been through all of the capture's allocations.
    if (!allocationFailed()) break;
    reported += pixels.empty();
    EXPECT_TRUE(pixels.empty() || pixels == expected) << "allocation " << failing;
  }
  RecordProperty("allocations", std::to_string(failing - 1));
  // Each shard must see at least one failure reported, which shows that the injected failures do
  // reach the capture.
  EXPECT_GT(reported, 0);
}

INSTANTIATE_TEST_SUITE_P(Capture, EveryFailedAllocation, testing::Range(0, kAllocationShards));

// Flat memory and no thread left behind, over many captures in one process.
TEST(Capture, ManyInOneProcessLeaveNothingBehind) {
  // The heap is measured from the 20th capture on, so that what is set up once during the first
  // ones does not count as a leak.
  constexpr int32_t kCaptures = 200, kSettled = 20;
  // Under an emulator a joined thread can linger for a moment.
  const auto threadCount = [](std::ptrdiff_t expected = 0) {
    std::ptrdiff_t count = 0;
    // Waits at most 100 times 20 ms, about two seconds. An expected count of 0 means none is
    // known, and returns the first count; a live process never has 0 threads.
    for (int32_t wait = 0; wait < 100; ++wait) {
      // The directory has one entry for each thread of the process, and has to be opened anew for
      // each count.
      count = std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
      if (count == expected || expected == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count;
  };
  const auto heapInUse = [] { return mallinfo2().uordblks; };
  const std::vector expected = smallCapture();
  ASSERT_FALSE(expected.empty());
  const auto threads = threadCount();
  size_t settledHeap = 0;
  for (int32_t capture = 1; capture <= kCaptures; ++capture) {
    ASSERT_TRUE(smallCapture() == expected) << "capture " << capture;
    ASSERT_EQ(threadCount(threads), threads) << "capture " << capture;
    // The remaining 180 captures may add 64 KiB in all, so a steady leak of 365 bytes for each
    // would already exceed the limit.
    if (capture == kSettled) settledHeap = heapInUse();
  }
  // The sanitizers keep freed memory for a while, and count it otherwise.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LE(heapInUse(), settledHeap + 64 * 1024) << "from " << settledHeap;
#endif
}

// Before anything is drawn, wherever the output window lies on the canvas.
TEST(Capture, RectanglesOfAStartedCaptureAreEmpty) {
  for (const int32_t direction : {TVK_SWEEP_LEFT, TVK_SWEEP_RIGHT, TVK_SWEEP_UP, TVK_SWEEP_LEFT_AND_RIGHT}) {
    Capture capture({.direction = direction});
    ASSERT_EQ(capture.result, TVK_OK);
    for (const auto measure :
         {tarvek_Vistelo_getBoundingRect, tarvek_Vistelo_getClippingRect, tarvek_Vistelo_getPreviewClippingRect}) {
      // Filled with ones, so that a call that returns OK without writing the rectangle fails the
      // comparison.
      tvk_Rect rect = {1, 1, 1, 1};
      EXPECT_EQ(measure(&capture.handle, &rect), TVK_OK);
      EXPECT_TRUE(rect == tvk_Rect{}) << direction << ": " << rect.left << ", " << rect.top;
    }
  }
}

TEST(Capture, APreviewImageSmallerThanACellHasAnEmptyClippingRectangle) {
  constexpr tvk_Point kFrame = {320, 240};
  GuardedImage preview(2, 2, kYvu420Semiplanar), output(1280, 480, kYvu420Semiplanar);
  tarvek_Vistelo_InitParam param = {.direction = TVK_SWEEP_RIGHT,
                                    .format = kFormatNames[kYvu420Semiplanar],
                                    .previewWidth = kFrame.x,
                                    .previewHeight = kFrame.y,
                                    .stillWidth = kFrame.x,
                                    .stillHeight = kFrame.y,
                                    .angleOfView = 70,
                                    .previewShrinkRatio = 4,
                                    .previewImage = preview.descriptor(),
                                    .outputImage = output.descriptor(),
                                    .drawCurrentImage = true,
                                    .useThreshold = 6};
  const int32_t size = tarvek_Vistelo_getBufferSize(&param);
  // Checked before the size is used for the buffer, where a negative value would turn into a huge
  // one.
  ASSERT_GT(size, 0);
  // The buffer and both images must outlive the handle's use, up to finalize at the end of the
  // test.
  std::vector<uint8_t> buffer(size);
  tarvek_Vistelo handle = {};
  ASSERT_EQ(tarvek_Vistelo_initialize(&handle, buffer.data(), size, &param), TVK_OK);
  ASSERT_EQ(tarvek_Vistelo_start(&handle), TVK_OK);
  for (int32_t at = 0; at < 160; at += 8) {
    const GuardedImage frame =
        toImage(crop(flatScene(), kStart.x + at, kStart.y, kFrame.x, kFrame.y), kYvu420Semiplanar);
    const tarvek_ImageData data = frame.descriptor();
    int32_t id, status;
    tarvek_Vistelo_attachPreview(&handle, &data, 0, &id, nullptr, &status);
    tvk_Rect rect = {1, 1, 1, 1};
    EXPECT_EQ(tarvek_Vistelo_getPreviewClippingRect(&handle, &rect), TVK_OK);
    // Holds the rectangle to being well ordered and within the 2 x 2 image after each frame; an
    // empty one passes.
    EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= 2 && rect.bottom <= 2 && rect.left <= rect.right &&
                rect.top <= rect.bottom)
        << at << ": " << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom;
  }
  EXPECT_EQ(tarvek_Vistelo_finalize(&handle), TVK_OK);
}

// A capture whose direction is never decided composes nothing, and its end says so when it was given stills; the
// output image, compared with one that nothing was drawn into, tells whether anything was composed.
TEST(Capture, EndSaysSoWhenTheStillsCouldNotBeComposed) {
  // Takes the luma of an untouched image through the same conversion as the panorama, so the two
  // can be compared exactly.
  const double blank = lumaOf(toPicture(GuardedImage(2, 2, kYvu420Semiplanar)).at(0, 0));
  const struct {
    const char* what;
    int32_t direction;
    int32_t pixels;  // that the camera moves along the sweep in all
    bool withStills;
    tvk_Result expected;
  } cases[] = {
      {"a still camera, with stills", TVK_SWEEP_ANY, 0, true, TVK_BAD_STATE},
      {"a still camera, left or right", TVK_SWEEP_HORIZONTAL, 0, true, TVK_BAD_STATE},
      {"a still camera, without stills", TVK_SWEEP_ANY, 0, false, TVK_OK},
      {"a camera that moves", TVK_SWEEP_ANY, 160, true, TVK_OK},
      {"a fixed direction, still camera", TVK_SWEEP_RIGHT, 0, true, TVK_OK},
  };
  for (const auto& [what, direction, pixels, withStills, expected] : cases) {
    Capture capture({.direction = direction});
    ASSERT_EQ(capture.result, TVK_OK) << what;
    // The end is included, so a camera that does not move still shoots one frame. The moving one
    // shoots 21, of which the six at multiples of 32 are stored.
    for (int32_t at = 0; at <= pixels; at += 8) {
      const Picture frame = crop(flatScene(), kStart.x + at, kStart.y, 320, 240);
      capture.shoot(frame, withStills && at % 32 == 0 ? 1 : -1);
    }
    const tvk_Result shot = capture.result;
    const Picture panorama = capture.finish();
    // Results are treated as sets of bits: those already set while shooting are masked out, and
    // what remains was added by finish.
    EXPECT_EQ(capture.result & ~shot, expected) << what;
    EXPECT_EQ(capture.stillCount > 0, withStills) << what;
    const bool drawn = std::any_of(panorama.pixels.begin(), panorama.pixels.end(),
                                   [&](const Rgb& pixel) { return lumaOf(pixel) != blank; });
    EXPECT_EQ(drawn, expected == TVK_OK && withStills) << what;
  }
}

TEST(Capture, RefusesCallsOutOfOrderAndImagesThatDoNotFit) {
  Capture capture({.direction = TVK_SWEEP_ANY});
  tarvek_Vistelo* handle = &capture.handle;
  const GuardedImage image = toImage(crop(flatScene(), 0, 0, 320, 240), kYvu420Semiplanar);
  tarvek_ImageData whole = image.descriptor(), small = whole, lacking = whole;
  // One copy is two rows too short and the other lacks its second plane; both share their
  // remaining planes with `whole`.
  small.height -= 2;
  lacking.planes[1] = nullptr;
  int32_t id, status;
  const auto preview = [&](const tarvek_ImageData& data) {
    return tarvek_Vistelo_attachPreview(handle, &data, 1, &id, nullptr, &status);
  };
  const auto still = [&](const tarvek_ImageData& data) {
    return tarvek_Vistelo_attachStillImage(handle, &data, 0, nullptr, nullptr, nullptr);
  };

  // The capture was already started when it was constructed, so a second start is out of order.
  EXPECT_EQ(tarvek_Vistelo_start(handle), TVK_BAD_STATE);
  EXPECT_EQ(tarvek_Vistelo_setUseThreshold(handle, 11), TVK_BAD_ARGUMENT);
  // No preview frame has been stored yet that a still could belong to; the same call succeeds
  // after the preview below.
  EXPECT_EQ(still(whole), TVK_FAILURE);
  EXPECT_EQ(preview(whole), TVK_OK);
  for (const tarvek_ImageData& data : {small, lacking}) {
    EXPECT_EQ(preview(data), TVK_BAD_ARGUMENT);
    EXPECT_EQ(still(data), TVK_BAD_ARGUMENT);
  }
  // The limit of 200 ends the loop even if no still is ever refused.
  int32_t accepted = 0;
  while (accepted < 200 && still(whole) == TVK_OK) ++accepted;
  EXPECT_TRUE(accepted == 128 || accepted == 129) << accepted;  // the thread may be holding one
  EXPECT_EQ(tarvek_Vistelo_end(handle), TVK_BAD_STATE);         // the direction was never decided
  EXPECT_EQ(still(whole), TVK_BAD_STATE);

  std::vector<uint8_t> segment(47);
  int32_t length = 47;
  const tvk_Rect rect = {8, 16, 32, 64};
  // Answered even after the end that failed above. The segment has exactly the 47 bytes that are
  // then compared in full.
  ASSERT_EQ(tarvek_Vistelo_getPostviewData(handle, segment.data(), &length, &rect), TVK_OK);
  EXPECT_EQ(segment, (std::vector<uint8_t>{0xFF, 0xE9, 0, 45,  'K', 'Z', 'R', 'W', 0, 1, 2, 12, 0,    0,    0,    64,
                                           1,    0,    0, 240, 0,   0,   0,   0,   0, 0, 0, 0,  0x80, 0x51, 0x40, 8,
                                           0,    0,    0, 16,  0,   0,   0,   32,  0, 0, 0, 64, 0,    0,    0}));
}

}  // namespace
}  // namespace tvk::test
