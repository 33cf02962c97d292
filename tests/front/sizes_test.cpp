#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/capture.h"
#include "support/scene.h"

namespace tvk::test {
namespace {

using std::numbers::pi;

constexpr bool sweepsVertically(int32_t direction) {
  return direction == TVK_SWEEP_VERTICAL || direction == TVK_SWEEP_UP || direction == TVK_SWEEP_DOWN ||
         direction == TVK_SWEEP_UP_AND_DOWN;
}
constexpr bool sweepsBothWays(int32_t direction) {
  return direction == TVK_SWEEP_LEFT_AND_RIGHT || direction == TVK_SWEEP_UP_AND_DOWN;
}

Picture turnedClockwise(const Picture& picture) {
  Picture turned(picture.height, picture.width);
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) turned.at(picture.height - 1 - y, x) = picture.at(x, y);
  }
  return turned;
}

// The mean shift of the columns of a pinhole frame that stay in view when it turns by `turn` radians: how a tracker
// that follows the mean motion of its blocks reads that turn. Brute force over the columns.
double meanShift(double length, double focalLength, double turn) {
  double sum = 0;
  int32_t count = 0;
  for (double u = -length / 2 + 0.5; u < length / 2; u += 1) {
    const double landing = focalLength * std::tan(std::atan(u / focalLength) - turn);
    if (landing >= -length / 2) sum += u - landing, ++count;
  }
  return count ? sum / count : 0;
}

tarvek_Vistelo_InitParam cameraWith(int32_t direction, int32_t rotation, double angleOfView) {
  constexpr int32_t kNoLimit = 30000;
  return {.direction = direction,
          .format = "YVU420_SEMIPLANAR",
          .previewWidth = 640,
          .previewHeight = 480,
          .stillWidth = 2560,
          .stillHeight = 1920,
          .angleOfView = angleOfView,
          .previewShrinkRatio = 4,
          .previewImage = {kNoLimit, kNoLimit},
          .outputImage = {kNoLimit, kNoLimit},
          .outputRotation = rotation,
          .useThreshold = 6};
}

tvk_Result calcSizes(tarvek_Vistelo_InitParam& param, double sweepAngle) {
  std::vector<uint8_t> scratch(tarvek_Vistelo_getBufferSizeForCalc());
  return tarvek_Vistelo_calcImageSize(&param, sweepAngle, scratch.data(), static_cast<int32_t>(scratch.size()));
}

struct SizeCase {
  int32_t direction;
  int32_t rotation;
  double angleOfView;
  double sweepAngle;
};

// Along the sweep the output holds a still and the shift of the turn as the tracker reads it: at least as much as it
// reads between key images (about 0.2 radians apart) and no more than for the smallest steps.
TEST(Sizes, HoldTheStillsOfTheSweepLaidFlat) {
  constexpr SizeCase kCases[] = {
      {TVK_SWEEP_RIGHT, 0, 70, 0},         {TVK_SWEEP_RIGHT, 0, 40, 30},           {TVK_SWEEP_LEFT, 180, 50, 60},
      {TVK_SWEEP_RIGHT, 90, 90, 120},      {TVK_SWEEP_LEFT, 270, 100, 180},        {TVK_SWEEP_UP, 0, 70, 90},
      {TVK_SWEEP_DOWN, 90, 100, 150},      {TVK_SWEEP_LEFT_AND_RIGHT, 0, 90, 180}, {TVK_SWEEP_UP_AND_DOWN, 270, 40, 45},
      {TVK_SWEEP_HORIZONTAL, 90, 60, 100}, {TVK_SWEEP_VERTICAL, 0, 80, 170}};
  constexpr double kKeyTurn = 0.2, kSmallTurn = 1e-4;
  for (const auto& [direction, rotation, angleOfView, sweepAngle] : kCases) {
    SCOPED_TRACE(testing::Message() << direction << ", " << rotation << ", " << angleOfView << ", " << sweepAngle);
    tarvek_Vistelo_InitParam param = cameraWith(direction, rotation, angleOfView);
    ASSERT_EQ(calcSizes(param, sweepAngle), TVK_OK);

    const bool vertical = sweepsVertically(direction);
    const double frameLength = vertical ? param.previewHeight : param.previewWidth;
    const double focalLength =
        std::hypot(param.previewWidth, param.previewHeight) / 2 / std::tan(angleOfView * pi / 360);
    const double stillPerFrame = double(param.stillWidth) / param.previewWidth;
    const double stillLength = vertical ? param.stillHeight : param.stillWidth;
    const double turn = sweepAngle * pi / 180;
    const auto laidFlat = [&](double step) {
      return stillLength + turn / step * meanShift(frameLength, focalLength, step) * stillPerFrame;
    };

    // The output turns with the rotation, the preview image with it.
    const bool tall = vertical != (rotation % 180 != 0);
    const tarvek_ImageData &output = param.outputImage, &preview = param.previewImage;
    const int32_t length = tall ? output.height : output.width, breadth = tall ? output.width : output.height;
    EXPECT_GE(length, laidFlat(kKeyTurn));
    EXPECT_LE(length, laidFlat(kSmallTurn) + 2);
    EXPECT_EQ(breadth, vertical ? param.stillWidth : param.stillHeight);
    const double previewPerStill = double(param.previewWidth / param.previewShrinkRatio) / param.stillWidth;
    EXPECT_EQ(tall ? preview.height : preview.width, int32_t(length * previewPerStill) & ~1);
    EXPECT_EQ(tall ? preview.width : preview.height,
              (vertical ? param.previewWidth : param.previewHeight) / param.previewShrinkRatio);
    for (const int32_t side : {output.width, output.height, preview.width, preview.height}) EXPECT_EQ(side % 2, 0);
  }
}

TEST(Sizes, KeepWithinTheHostsLimitsAndFitBothWaysForAnyDirection) {
  tarvek_Vistelo_InitParam param = cameraWith(TVK_SWEEP_RIGHT, 0, 70);
  param.outputImage.width = 3201;
  ASSERT_EQ(calcSizes(param, 180), TVK_OK);
  EXPECT_EQ(param.outputImage.width, 3200);
  EXPECT_EQ(param.previewImage.width, 3200 * 160 / 2560);

  param = cameraWith(TVK_SWEEP_ANY, 0, 70);
  ASSERT_EQ(calcSizes(param, 0), TVK_OK);
  EXPECT_EQ(param.outputImage.width, 2560);
  EXPECT_EQ(param.outputImage.height, 2560);
  EXPECT_EQ(param.previewImage.width, 160);
  EXPECT_EQ(param.previewImage.height, 160);

  // A whole turn less the frame's own angle of view, about 58 degrees across a 70-degree diagonal.
  tarvek_Vistelo_InitParam turn = cameraWith(TVK_SWEEP_LEFT, 0, 70), most = turn;
  const double across = 2 * std::atan(std::tan(70 * pi / 360) * 640 / 800) * 180 / pi;
  ASSERT_EQ(calcSizes(turn, 360), TVK_OK);
  ASSERT_EQ(calcSizes(most, 360 - across), TVK_OK);
  EXPECT_NEAR(turn.outputImage.width, most.outputImage.width, 2);
}

TEST(Sizes, RefuseWhatDescribesNoSweepAndLeaveTheParametersAlone) {
  const auto withDirection = [](int32_t direction) { return cameraWith(direction, 0, 70); };
  const std::pair<tarvek_Vistelo_InitParam, double> kCases[] = {{withDirection(9), 60},
                                                                {withDirection(-1), 60},
                                                                {cameraWith(TVK_SWEEP_RIGHT, 45, 70), 60},
                                                                {cameraWith(TVK_SWEEP_RIGHT, 0, 180), 60},
                                                                {withDirection(TVK_SWEEP_RIGHT), -1},
                                                                {withDirection(TVK_SWEEP_RIGHT), NAN}};
  for (const auto& [param, sweepAngle] : kCases) {
    tarvek_Vistelo_InitParam tried = param;
    EXPECT_EQ(calcSizes(tried, sweepAngle), TVK_BAD_ARGUMENT);
    const auto sizes = [](const tarvek_Vistelo_InitParam& written) {
      return std::array{written.previewImage.width, written.previewImage.height, written.outputImage.width,
                        written.outputImage.height};
    };
    EXPECT_EQ(sizes(tried), sizes(param));
  }
}

// A camera that turns truly through a painted sphere. A vertical sweep is filmed by a camera on its side, whose
// pictures are turned upright: the same rotation, about the other axis.
struct SweepFilm {
  tvk_Point still;
  double angleOfView;
  bool vertical;

  // At `turn` degrees along the sweep: positive is right or down.
  Picture at(double turn) const {
    static const Picture sphere = paintShapes(4096, 2048, 7);
    const Camera camera = {vertical ? still.y : still.x, vertical ? still.x : still.y, angleOfView, -turn * pi / 180};
    const Picture picture = camera.photograph(sphere);
    return vertical ? turnedClockwise(picture) : picture;
  }
};

std::vector<float> lumaPlane(const Picture& picture) {
  std::vector<float> values(picture.pixels.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(lumaOf(picture.pixels[i]));
  return values;
}

struct Found {
  tvk_Point corner;  // where the still's top left pixel lies
  double likeness;   // normalised correlation
};

// Where the panorama shows `patch` of the still, searched everywhere, coarsely first.
Found locate(const Picture& panorama, const Picture& still, const tvk_Rect& patch) {
  const std::vector<float> image = lumaPlane(panorama), pattern = lumaPlane(still);
  const auto likeness = [&](tvk_Point at, int32_t step) {
    double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0, count = 0;
    for (int32_t y = patch.top; y < patch.bottom; y += step) {
      for (int32_t x = patch.left; x < patch.right; x += step, ++count) {
        const double a = pattern[size_t(y) * still.width + x];
        const double b = image[size_t(at.y + y - patch.top) * panorama.width + at.x + x - patch.left];
        sumA += a, sumB += b, sumAA += a * a, sumBB += b * b, sumAB += a * b;
      }
    }
    const double spreadA = sumAA - sumA * sumA / count, spreadB = sumBB - sumB * sumB / count;
    return spreadB > 1 ? (sumAB - sumA * sumB / count) / std::sqrt(spreadA * spreadB) : -1.0;
  };
  constexpr int32_t kCoarse = 4;
  Found best = {{}, -2};
  const auto search = [&](const tvk_Rect& area, int32_t step) {
    Found found = {{}, -2};
    for (int32_t top = std::max(area.top, 0); top <= std::min(area.bottom, panorama.height - height(patch));
         top += step) {
      for (int32_t left = std::max(area.left, 0); left <= std::min(area.right, panorama.width - width(patch));
           left += step) {
        const double score = likeness({left, top}, step);
        if (score > found.likeness) found = {{left, top}, score};
      }
    }
    return found;
  };
  best = search({0, 0, panorama.width, panorama.height}, kCoarse);
  best =
      search({best.corner.x - kCoarse, best.corner.y - kCoarse, best.corner.x + kCoarse, best.corner.y + kCoarse}, 1);
  return {{best.corner.x - patch.left, best.corner.y - patch.top}, best.likeness};
}

struct FilmedSweep {
  int32_t direction;  // as the host declares it
  int32_t turning;    // the way the camera turns: one of the fixed directions
  int32_t rotation;
  double angleOfView;
  double sweepAngle;  // from the still at one end to the still at the other
};

void PrintTo(const FilmedSweep& sweep, std::ostream* out) {
  *out << "direction " << sweep.direction << " turning " << sweep.turning << ", rotation " << sweep.rotation << ", a "
       << sweep.angleOfView << "-degree lens over " << sweep.sweepAngle << " degrees";
}

class SweepFilmedOverTheDeclaredTurn : public testing::TestWithParam<FilmedSweep> {};

// The host declares the turn that its stills span, the camera turns exactly that far, and the stills at the ends are
// found in the panorama by their pictures. The clipping rectangle is made of whole cells of the canvas, 32 pixels
// here, so it may stop short of a still's far edge by less than a cell, and by a pixel of that edge.
TEST_P(SweepFilmedOverTheDeclaredTurn, ReachesTheFarEdgeOfTheStillsAtTheEnds) {
  const auto [direction, turning, rotation, angleOfView, sweepAngle] = GetParam();
  constexpr tvk_Point kStill = {640, 480};
  constexpr double kStep = 2;  // degrees from frame to frame
  constexpr int32_t kCell = 32, kPatch = 64;
  const bool vertical = sweepsVertically(turning), bothWays = sweepsBothWays(turning);
  const SweepFilm film = {kStill, angleOfView, vertical};
  Capture capture({.direction = direction,
                   .rotation = rotation,
                   .stillSize = kStill,
                   .stillsPerFrame = 2,
                   .sweepAngle = sweepAngle,
                   .angleOfView = angleOfView});
  ASSERT_EQ(capture.result, TVK_OK);
  std::vector<int32_t> statuses;
  std::vector<std::pair<Picture, double>> ends;  // the stills at the ends, and which way they lie
  const auto turn = [&](double from, double to) {
    const auto frames = static_cast<int32_t>(std::ceil(std::abs(to - from) / kStep));
    for (int32_t frame = 1; frame <= frames; ++frame) {
      Picture picture = film.at(from + (to - from) * frame / frames);
      statuses.push_back(capture.shoot(picture, frame == frames));
      if (frame == frames) ends.emplace_back(std::move(picture), to > from ? 1 : -1);
    }
  };
  capture.shoot(film.at(0), 1);
  const double sign = turning == TVK_SWEEP_LEFT || turning == TVK_SWEEP_UP ? -1 : 1;
  turn(0, bothWays ? sweepAngle / 2 : sign * sweepAngle);
  if (bothWays) turn(sweepAngle / 2, -sweepAngle / 2);
  Picture panorama = capture.finish();
  ASSERT_EQ(capture.result, TVK_OK);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TVK_STATUS_OUT_OF_MEMORY), 0);

  // Back into the stills' own orientation.
  tvk_Rect clip = capture.clip;
  for (int32_t turned = rotation; turned % 360 != 0; turned += 90) {
    clip = {panorama.height - clip.bottom, clip.left, panorama.height - clip.top, clip.right};
    panorama = turnedClockwise(panorama);
  }
  keepForViewing("sweep-" + std::to_string(direction) + "-" + std::to_string(rotation), panorama);

  const int32_t length = vertical ? kStill.y : kStill.x, breadth = vertical ? kStill.x : kStill.y;
  for (const auto& [still, way] : ends) {
    // Beyond the middle of the still, where no earlier still is drawn.
    const int32_t along = length / 2 + static_cast<int32_t>(way * length / 10) - kPatch / 2;
    const int32_t across = breadth / 2 - kPatch / 2;
    const tvk_Rect patch = vertical ? tvk_Rect{across, along, across + kPatch, along + kPatch}
                                    : tvk_Rect{along, across, along + kPatch, across + kPatch};
    const Found found = locate(panorama, still, patch);
    ASSERT_GT(found.likeness, 0.9) << "the still at the " << (way > 0 ? "right or lower" : "left or upper")
                                   << " end of the sweep is not there";
    const int32_t nearEdge = vertical ? found.corner.y : found.corner.x;
    const int32_t reach = way > 0 ? (vertical ? clip.bottom : clip.right) - (nearEdge + length)
                                  : nearEdge - (vertical ? clip.top : clip.left);
    RecordProperty(way > 0 ? "reach" : "reachBack", reach);
    EXPECT_GT(reach, -kCell - 2) << "the clipping rectangle stops short of the still's far edge";
    EXPECT_LE(reach, 1) << "the clipping rectangle reaches past the still";  // found to a pixel
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SweepFilmedOverTheDeclaredTurn,
                         testing::Values(FilmedSweep{TVK_SWEEP_RIGHT, TVK_SWEEP_RIGHT, 0, 50, 90},
                                         FilmedSweep{TVK_SWEEP_LEFT, TVK_SWEEP_LEFT, 180, 40, 120},
                                         FilmedSweep{TVK_SWEEP_RIGHT, TVK_SWEEP_RIGHT, 90, 100, 180},
                                         FilmedSweep{TVK_SWEEP_DOWN, TVK_SWEEP_DOWN, 90, 70, 90},
                                         FilmedSweep{TVK_SWEEP_UP, TVK_SWEEP_UP, 270, 90, 60},
                                         FilmedSweep{TVK_SWEEP_LEFT_AND_RIGHT, TVK_SWEEP_LEFT_AND_RIGHT, 90, 90, 120},
                                         FilmedSweep{TVK_SWEEP_UP_AND_DOWN, TVK_SWEEP_UP_AND_DOWN, 0, 70, 90},
                                         FilmedSweep{TVK_SWEEP_HORIZONTAL, TVK_SWEEP_LEFT, 270, 100, 150},
                                         FilmedSweep{TVK_SWEEP_VERTICAL, TVK_SWEEP_UP, 180, 80, 100},
                                         FilmedSweep{TVK_SWEEP_ANY, TVK_SWEEP_RIGHT, 0, 60, 90}));

}  // namespace
}  // namespace tvk::test
