#include <memory>
#include <set>
#include <sstream>

#include "faces/finder.h"
#include "panorama/compose/fixtures.h"
#include "support/shared_data.h"

namespace tvk::test {
namespace {

constexpr uint32_t kCaptureFlags = kComposeDeferred | kComposeProgressive;

// Stills of one size, side by side, and the composer that draws them into one image.
struct Mosaic {
  Mosaic(tvk_Environment* env, tvk_Point stillSize, const std::vector<tvk_Point>& corners, uint32_t flags,
         OutputMode mode = kOutputInPlace)
      : output(corners.back().x + stillSize.x, stillSize.y, kYvu420Semiplanar), manager(env), composer(env) {
    const tvk_Rect onCanvas = boundsOf(output);
    composer.flags |= flags;
    composer.outputMode = mode;
    composer.progressUser = &progress;
    composer.progress = [](void* user, int32_t value) { static_cast<std::vector<int32_t>*>(user)->push_back(value); };
    tvk_Panorama4ImageMaker2_setOutputImage(&composer, &output);
    tvk_Panorama4ImageMaker2_setOutputParam(&composer, nullptr, &onCanvas);
    result = composer.constructed | placeStills(manager, stillSize.x, stillSize.y, corners);
    if (result == TVK_OK)
      result = tvk_Panorama4ImageMaker2_init(&composer, &manager, stillSize.x, stillSize.y, output.format, kAngleOfView,
                                             kProjectionPerspective);
  }

  // As in a capture, a still is freed as soon as the composer can do without it.
  void attach(const Picture& picture) {
    stills.push_back(std::make_unique<GuardedImage>(toImage(picture, output.format)));
    result |= tvk_Panorama4ImageMaker2_attach(&composer, static_cast<int32_t>(stills.size()) - 1, stills.back().get());
    if (stills.size() < 2 || !(composer.flags & kComposeProgressive)) return;
    auto& previous = stills[stills.size() - 2];
    if (awaitsDrawing(composer, previous.get())) result |= tvk_Panorama4ImageMaker2_output(&composer);
    previous.reset();
  }

  Picture finish() {
    result |= tvk_Panorama4ImageMaker2_output(&composer);
    return toPicture(output);
  }

  GuardedImage output;
  std::vector<std::unique_ptr<GuardedImage>> stills;
  std::vector<int32_t> progress;
  ScopedManager manager;
  Scoped<tvk_Panorama4ImageMaker2, tvk_construct_Panorama4ImageMaker2, tvk_destruct_Panorama4ImageMaker2> composer;
  tvk_Result result;
};

TEST(ComposerThreads, RebuildsTheSceneInEveryMode) {
  const struct {
    uint32_t flags;
    OutputMode mode;
    std::vector<int32_t> progress;
  } cases[] = {
      {0, kOutputCopied, {}},
      {0, kOutputInPlace, {}},
      {kComposeDeferred, kOutputInPlace, {6552, 13104, 19656, 24024, 28392, 32760}},
      {kCaptureFlags,
       kOutputInPlace,
       {6552, 13104, 19656, 26208, 6552, 13104, 19656, 28392, 6552, 13104, 19656, 32760}},
  };
  const Picture scene = paintClouds(640, 240, 6);
  for (const auto& [flags, mode, progress] : cases) {
    SCOPED_TRACE(flags);
    TestHeap env;
    Mosaic mosaic(env, {320, 240}, {{0, 0}, {150, 0}, {320, 0}}, flags, mode);
    for (const int32_t x : {0, 150, 320}) mosaic.attach(crop(scene, x, 0, 320, 240));
    const Picture panorama = mosaic.finish();
    ASSERT_EQ(mosaic.result, TVK_OK);
    EXPECT_EQ(mosaic.progress, progress);

    tvk_Rect clip;
    ASSERT_EQ(tvk_Panorama4ImageMaker2_getClippingRect(&mosaic.composer, &clip), TVK_OK);
    EXPECT_TRUE(contains(clip, tvk_Rect{32, 32, 608, 224}));
    EXPECT_LT(meanLumaError(panorama, scene, clip), 2.5);
    if (flags & kComposeProgressive) {
      EXPECT_EQ(mosaic.finish().pixels, panorama.pixels);
    }
  }
}

TEST(Composer, FixesTheRightStillsColoursAfterCorrectionWasSwitched) {
  TestHeap env;
  const Picture scene = paintClouds(640, 240);
  Mosaic mosaic(env, {320, 240}, {{0, 0}, {100, 0}, {200, 0}}, kCaptureFlags);
  const auto fixedStills = [&] {
    std::vector<int32_t> ids;
    for (const ColorEntry& entry : elements<ColorEntry>(mosaic.composer.colorCorrector.entries)) {
      if (entry.fixed) ids.push_back(entry.id);
    }
    return ids;
  };
  mosaic.composer.flags &= ~kComposeColorCorrected;
  mosaic.attach(crop(scene, 0, 0, 320, 240));
  mosaic.composer.flags |= kComposeColorCorrected;
  mosaic.attach(crop(scene, 100, 0, 320, 240));
  EXPECT_EQ(fixedStills(), std::vector<int32_t>{});
  mosaic.attach(crop(scene, 200, 0, 320, 240));
  EXPECT_EQ(fixedStills(), std::vector{1});
}

TEST(Composer, ProtectsTheFaceThatItFinds) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  const Picture sheet = loadJpeg(dataPath("faces/train/frontal_0.jpg"));
  Picture still = paintClouds(320, 240, 40);
  for (int32_t y = 0; y < 64; ++y) std::copy_n(&sheet.at(0, y), 64, &still.at(100, 80 + y));
  // When memory runs out, the face is protected all the same or the composer says so.
  forEachFailingAllocation([&](tvk_Environment* env) {
    Mosaic mosaic(env, {320, 240}, {{0, 0}}, kCaptureFlags);
    if (mosaic.result != TVK_OK) return;
    mosaic.attach(still);
    if (mosaic.result != TVK_OK) {
      EXPECT_EQ(mosaic.result, TVK_OUT_OF_MEMORY);
      return;
    }
    const auto rects =
        elements<tvk_Rect>(elementAt<BlendMaskEntry>(mosaic.composer.blendMaskMaker.entries, 0).solidRects);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(contains(rects[0], moved({20, 20, 44, 44}, 100, 80)));  // eyes and mouth
  });
}

// Where each pixel of a panorama of two stills comes from. Beside the panorama come two pictures without blending: the
// first still alone, and the second one drawn over it whole. A pixel that equals neither of these is a blend.
enum Provenance : uint8_t { kFromNeither, kFromFirst, kFromSecond, kFromEither };

struct TwoStills {
  tvk_Point stillSize;
  tvk_Point secondCorner;
  Picture first, second;
  uint32_t flags = kCaptureFlags;
  // Rectangles to protect in still pixels, by still, beside the faces that the composer finds.
  std::vector<tvk_Rect> protectedRects[2];
};

std::vector<uint8_t> lumaPlane(const tvk_Image& image) {
  std::vector<uint8_t> luma;
  for (int32_t y = 0; y < image.height; ++y)
    luma.insert(luma.end(), image.planes[0].row(y), image.planes[0].row(y) + image.width);
  return luma;
}

struct Composed {
  int32_t width = 0;
  std::vector<uint8_t> panorama, firstAlone, secondOnTop;

  Provenance at(int32_t x, int32_t y) const {
    const size_t i = size_t(y) * width + x;
    const bool first = panorama[i] == firstAlone[i], second = panorama[i] == secondOnTop[i];
    return Provenance((first ? kFromFirst : 0) | (second ? kFromSecond : 0));
  }
};

Composed composeTwo(const TwoStills& setup) {
  Composed composed;
  // Without its seams the second still keeps the mask it starts with, and covers the first one wherever it reaches.
  for (const bool withSeams : {true, false}) {
    TestHeap env(256 << 20);
    Mosaic mosaic(env, setup.stillSize, {{0, 0}, setup.secondCorner}, 0);
    mosaic.composer.flags = setup.flags;
    mosaic.attach(setup.first);
    mosaic.attach(setup.second);
    composed.firstAlone = lumaPlane(mosaic.output);  // the second is drawn by the last output
    for (const int32_t id : {0, 1}) {
      for (const tvk_Rect& rect : setup.protectedRects[id])
        tvk_Panorama4BlendMaskMaker_addSolidRect(&mosaic.composer.blendMaskMaker, id, &rect);
    }
    elementAt<BlendMaskEntry>(mosaic.composer.blendMaskMaker.entries, 1).hasSeams = !withSeams;
    mosaic.finish();
    EXPECT_EQ(mosaic.result, TVK_OK);
    (withSeams ? composed.panorama : composed.secondOnTop) = lumaPlane(mosaic.output);
    composed.width = mosaic.output.width;
  }
  return composed;
}

Picture provenanceMap(const Composed& composed) {
  Picture map(composed.width, int32_t(composed.panorama.size() / composed.width));
  for (int32_t y = 0; y < map.height; ++y) {
    for (int32_t x = 0; x < composed.width; ++x) {
      static constexpr Rgb kColours[] = {{255, 255, 0}, {40, 80, 220}, {220, 60, 40}, {128, 128, 128}};
      map.at(x, y) = kColours[composed.at(x, y)];
    }
  }
  return map;
}

// The share of the pixels in a rectangle of the panorama that come from the still most of them come from.
double shareFromOneStill(const Composed& composed, const tvk_Rect& onCanvas) {
  int32_t first = 0, second = 0;
  for (int32_t y = onCanvas.top; y < onCanvas.bottom; ++y) {
    for (int32_t x = onCanvas.left; x < onCanvas.right; ++x) {
      first += (composed.at(x, y) & kFromFirst) != 0;
      second += (composed.at(x, y) & kFromSecond) != 0;
    }
  }
  return double(std::max(first, second)) / (width(onCanvas) * height(onCanvas));
}

// Stills of 1280 x 960, reduced by 3 for the seams and drawn in cells of 32. The second lies 640 to the right and 24
// lower, and is brighter by 40, but for a band 24 wide in its middle, which the seam follows.
constexpr tvk_Point kLargeStill = {1280, 960};
constexpr tvk_Point kSecondCorner = {640, 24};
constexpr int32_t kBandCentre = 960;  // on the canvas

// The second scene is what the scene looks like when the second still is taken.
TwoStills stillsWithABand(const Picture& scene, const Picture& secondScene) {
  TwoStills setup = {.stillSize = kLargeStill, .secondCorner = kSecondCorner};
  setup.first = crop(scene, 0, 0, kLargeStill.x, kLargeStill.y);
  setup.second = crop(secondScene, kSecondCorner.x, kSecondCorner.y, kLargeStill.x, kLargeStill.y);
  for (int32_t y = 0; y < kLargeStill.y; ++y) {
    for (int32_t x = 0; x < kLargeStill.x; ++x) {
      const int32_t brighter = std::abs(x + kSecondCorner.x - kBandCentre) < 12 ? 8 : 40;
      for (uint8_t& value : setup.second.at(x, y)) value = clampToByte(value + brighter);
    }
  }
  return setup;
}

void outline(Picture& picture, const tvk_Rect& rect) {
  for (int32_t x = rect.left; x < rect.right; ++x) picture.at(x, rect.top) = picture.at(x, rect.bottom - 1) = {};
  for (int32_t y = rect.top; y < rect.bottom; ++y) picture.at(rect.left, y) = picture.at(rect.right - 1, y) = {};
}

// The later still used to fade in for up to 38 pixels past the seam, by the mask's ramp and by the weights that are
// interpolated between the corners of cells, and so into a protected rectangle that the seam went round.
TEST(Composer, DrawsAProtectedRectangleThatTheSeamGoesRoundFromOneStill) {
  const struct {
    std::vector<tvk_Rect> first, second;  // on the canvas
    bool whole;
  } cases[] = {
      {{{892, 302, 988, 398}, {872, 702, 968, 798}}, {{932, 102, 1028, 198}, {952, 502, 1048, 598}}, true},
      // Across the whole overlap: no path avoids it.
      {{}, {{900, 24, 1020, 958}}, false},
  };
  const Picture scene = paintClouds(1920, kLargeStill.y + kSecondCorner.y);
  for (const auto& [first, second, whole] : cases) {
    SCOPED_TRACE(whole);
    TwoStills setup = stillsWithABand(scene, scene);
    setup.flags = kCaptureFlags | kComposeWithSeams;
    for (const tvk_Rect& rect : first) setup.protectedRects[0].push_back(rect);
    for (const tvk_Rect& rect : second)
      setup.protectedRects[1].push_back(moved(rect, -kSecondCorner.x, -kSecondCorner.y));
    const Composed composed = composeTwo(setup);

    Picture map = provenanceMap(composed);
    std::set<Provenance> sources;
    for (const std::vector<tvk_Rect>& rects : {first, second}) {
      for (const tvk_Rect& rect : rects) {
        outline(map, rect);
        EXPECT_EQ(shareFromOneStill(composed, rect) == 1, whole) << rect.left << ", " << rect.top;
        sources.insert(composed.at(rect.left + 1, rect.top + 1));
      }
    }
    keepForViewing(whole ? "provenance-protected" : "provenance-cut", map);
    if (whole) {
      EXPECT_EQ(sources, (std::set{kFromFirst, kFromSecond})) << "both stills keep a rectangle";
    }
  }
}

// The rectangles that the composer protects in a still.
std::vector<tvk_Rect> protectedFaces(const Picture& still) {
  TestHeap env(128 << 20);
  Scoped<tvk_FaceFinder, tvk_construct_FaceFinder, tvk_destruct_FaceFinder> finder(env);
  const GuardedImage image = toImage(still, kYvu420Semiplanar);
  EXPECT_EQ(finder.constructed | tvk_FaceFinder_init(&finder, still.width, still.height), TVK_OK);
  tvk_FaceFinder_setAccuracy(&finder, 3);
  EXPECT_EQ(tvk_FaceFinder_detect(&finder, &image), TVK_OK);
  int32_t count = 0;
  tvk_FaceFinder_getFaceNum(&finder, &count);
  std::vector<tvk_Rect> rects;
  for (int32_t index = 0; index < count; ++index) {
    tvk_FaceFinderFace face;
    tvk_FaceFinder_getFace(&finder, index, &face);
    // The face's square grown by a tenth of its side all round.
    const auto at = [&](int32_t start, double sides) { return int32_t(start + sides * face.size); };
    rects.push_back({at(face.x, -0.1), at(face.y, -0.1), at(face.x, 1.1), at(face.y, 1.1)});
  }
  return rects;
}

struct FaceBox {
  std::string file;
  int32_t x, y, side;
};

std::vector<FaceBox> faceBoxes(const std::filesystem::path& csv) {
  std::vector<FaceBox> boxes;
  const Bytes bytes = readFile(csv);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    FaceBox box;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    if (fields >> box.file >> box.x >> box.y >> box.side) boxes.push_back(box);
  }
  return boxes;
}

// Photographed faces of 60 to 130 pixels, each pasted on the seam of two stills and moved by a few pixels in the second
// one, as people move between two shots.
TEST(Composer, TakesEachRealFaceOnTheSeamFromOneStill) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  constexpr int32_t kFacesToCheck = 10;
  constexpr tvk_Point kMove = {6, 4};
  const Picture scene = paintClouds(1920, kLargeStill.y + kSecondCorner.y);
  int32_t checked = 0;
  for (const FaceBox& box : faceBoxes(dataPath("faces/check/boxes.csv"))) {
    if (box.side < 60 || box.side > 130 || checked == kFacesToCheck) continue;
    const Picture photo = loadJpeg(dataPath("faces/check/" + box.file));
    const int32_t margin = box.side / 8, side = box.side + 2 * margin;
    if (box.x < margin || box.y < margin || box.x + box.side + margin > photo.width ||
        box.y + box.side + margin > photo.height)
      continue;
    SCOPED_TRACE(box.file);

    // Beside the band, a little to one side or the other, at one of three heights.
    const Picture face = crop(photo, box.x - margin, box.y - margin, side, side);
    const tvk_Point at = {kBandCentre - side / 2 + (checked % 4 - 2) * 16 + 8, 200 + (checked % 3) * 240};
    Picture scenes[2] = {scene, scene};
    for (int32_t still = 0; still < 2; ++still) {
      for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x)
          scenes[still].at(at.x + still * kMove.x + x, at.y + still * kMove.y + y) = face.at(x, y);
      }
    }
    TwoStills setup = stillsWithABand(scenes[0], scenes[1]);
    setup.flags = kCaptureFlags | kComposeDeformed | kComposeWithSeams;
    // Found on the face, in either still.
    std::vector<tvk_Rect> onCanvas;
    for (int32_t still = 0; still < 2; ++still) {
      const tvk_Point corner = still ? kSecondCorner : tvk_Point{};
      const tvk_Rect pasted = {at.x + still * kMove.x, at.y + still * kMove.y, at.x + still * kMove.x + side,
                               at.y + still * kMove.y + side};
      for (const tvk_Rect& rect : protectedFaces(still ? setup.second : setup.first)) {
        const tvk_Rect placed = moved(rect, corner.x, corner.y);
        if (contains(pasted, (placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2))
          onCanvas.push_back(placed);
      }
    }
    if (onCanvas.empty()) continue;
    ++checked;

    const Composed composed = composeTwo(setup);
    Picture map = provenanceMap(composed);
    for (const tvk_Rect& rect : onCanvas) {
      outline(map, rect);
      const double share = shareFromOneStill(composed, rect);
      EXPECT_EQ(share, 1) << rect.left << ", " << rect.top;
    }
    keepForViewing("face-" + std::to_string(checked), crop(map, at.x - 200, at.y - 100, side + 400, side + 200));
  }
  EXPECT_EQ(checked, kFacesToCheck);
}

TEST(Composer, GivesTheWholePictureOrSaysThatMemoryRanOut) {
  const Picture scene = paintShapes(128, 64);
  const Picture stills[] = {crop(scene, 0, 0, 96, 64), crop(scene, 32, 0, 96, 64)};
  const auto compose = [&](tvk_Environment* env) {
    Mosaic mosaic(env, {96, 64}, {{0, 0}, {32, 0}}, kCaptureFlags);
    if (mosaic.result != TVK_OK) return std::pair{mosaic.result, Picture()};
    for (const Picture& still : stills) mosaic.attach(still);
    Picture panorama = mosaic.finish();
    return std::pair{mosaic.result, std::move(panorama)};
  };
  TestHeap heap;
  const Picture expected = compose(heap).second;
  forEachFailingAllocation([&](tvk_Environment* env) {
    const auto [result, panorama] = compose(env);
    EXPECT_TRUE(result == TVK_OK ? panorama.pixels == expected.pixels : result == TVK_OUT_OF_MEMORY) << result;
  });
}

}  // namespace
}  // namespace tvk::test
