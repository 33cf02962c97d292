// Measures the built-in cascades on pictures that the trainer has not seen.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "data_set.h"
#include "faces/detect.h"
#include "support/test_heap.h"

using namespace tvk;
using namespace tvk::test;
using namespace tvk::training;

namespace {

// Compares the reports with two lists of boxes for the same pictures. A face in the ignore list
// counts neither as found when it is reported nor as wrong.
void measurePhotographs(const std::filesystem::path& folder, TestHeap& heap) {
  const std::vector<CsvRow> boxes = readCsv(folder / "boxes.csv"), ignored = readCsv(folder / "ignore.csv");
  int32_t pictures = 0, reachable = 0, found = 0, wrong = 0;
  for (const CsvRow& credit : readCsv(folder / "credits.csv")) {
    const std::string& file = credit.at("file");
    int32_t smallest;
    const std::vector reported = detectFaces(heap, toImage(loadJpeg(folder / file), kYvu420Semiplanar), &smallest);
    const auto matches = [&](const tvk_FaceFinderFace& face, const CsvRow& box) {
      // The lists cover all pictures, so a box in the same place of another one must not match.
      return box.at("file") == file &&
             hits(face, std::stoi(box.at("x")), std::stoi(box.at("y")), std::stoi(box.at("side")));
    };
    ++pictures;
    for (const CsvRow& box : boxes) {
      // Faces below the smallest size that detectFaces gave for this picture do not count as
      // missed. They stay in `boxes`, though, so a report that hits one is not called wrong below.
      if (box.at("file") != file || std::stoi(box.at("side")) < smallest) continue;
      ++reachable;
      // Adds at most 1 per box, however many reports hit it.
      found += std::any_of(reported.begin(), reported.end(), [&](const auto& face) { return matches(face, box); });
    }
    for (const tvk_FaceFinderFace& face : reported) {
      const auto explains = [&](const CsvRow& box) { return matches(face, box); };
      wrong +=
          std::none_of(boxes.begin(), boxes.end(), explains) && std::none_of(ignored.begin(), ignored.end(), explains);
    }
  }
  std::printf("photographs: %d of %d reachable faces (%.1f%%), %d false faces in %d pictures (%.2f each)\n", found,
              reachable, 100.0 * found / reachable, wrong, pictures, 1.0 * wrong / pictures);
}

// Frontal tiles on backgrounds, in the four rotations in turn. A hit needs the right orientation.
void measurePastedTiles(std::vector<FaceTile> tiles, const std::vector<Picture>& backgrounds, double roll,
                        TestHeap& heap) {
  constexpr int32_t kSide = 200;
  // `tiles` is a copy of the caller's, so it can be filtered and sorted here.
  std::erase_if(tiles, [](const FaceTile& tile) { return !tile.frontal; });
  // Shrinks the 40 pixel box, which starts 12 pixels into the tile, to a single pixel and takes
  // its luma. The surroundings of the face have no say.
  const auto brightness = [](const FaceTile& tile) {
    return lumaOf(
        shrink(crop(tile.picture, (kTileSide - kBoxSide) / 2.0, (kTileSide - kBoxSide) / 2.0, kBoxSide, kBoxSide),
               kBoxSide)
            .at(0, 0));
  };
  std::stable_sort(tiles.begin(), tiles.end(),
                   [&](const auto& a, const auto& b) { return brightness(a) < brightness(b); });
  Random random;
  // After the sort the darkest third comes first, so an index tells the group: of 100 tiles, 0 to
  // 32 are dark.
  const size_t darkCount = tiles.size() / 3;
  int32_t foundDark = 0, foundOthers = 0;
  for (size_t index = 0; index < tiles.size(); ++index) {
    const int32_t rotation = index % faces::kRotationCount, box = random.integer(45, 90);
    // Even the largest box stays within the picture if it is not rolled: 80 - 45 = 35 and 120 + 45
    // = 165. Corners of the tile around it may be cut off by the border.
    const tvk_Point centre = {random.integer(80, 120), random.integer(80, 120)};
    const double angle = toRadians(90 * rotation + (random.integer(0, 1) ? roll : -roll));
    // These lead from the picture back to the tile, so they contain the inverse scale. For a box
    // of 80 pixels, one pixel of the picture is half a pixel of the tile.
    const double cosine = std::cos(angle) * kBoxSide / box, sine = std::sin(angle) * kBoxSide / box;
    Picture picture = crop(backgrounds[index % backgrounds.size()], 0, 0, kSide, kSide);
    // Visits the pixels of the picture and looks each up in the tile, which leaves no holes when
    // the tile is enlarged or turned. Without a turn and with a box of 80, a pixel 10 to the right
    // of the centre reads the tile at x = 32 + 5 = 37.
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const double right = cosine * (x - centre.x) - sine * (y - centre.y),
                     down = sine * (x - centre.x) + cosine * (y - centre.y);
        // Outside the tile the background remains.
        if (std::max(std::abs(right), std::abs(down)) >= kTileCentre) continue;
        const std::array colour = tiles[index].picture.sample(kTileCentre + right, kTileCentre + down);
        std::copy(colour.begin(), colour.end(), picture.at(x, y).begin());
      }
    }
    const std::vector reported = detectFaces(heap, toImage(picture, kYvu420Semiplanar));
    (index < darkCount ? foundDark : foundOthers) +=
        std::any_of(reported.begin(), reported.end(), [&](const auto& face) {
          // The orientation is a single bit, so a tile pasted with rotation 2 must be reported as
          // 4. The box is compared unrolled, around the same centre.
          return face.orientation == 1 << rotation && hits(face, centre.x - box / 2, centre.y - box / 2, box);
        });
  }
  std::printf("%zu tiles rolled by %.0f degrees: %.1f%%; darkest third %.1f%%, the others %.1f%%\n", tiles.size(), roll,
              100.0 * (foundDark + foundOthers) / tiles.size(), 100.0 * foundDark / darkCount,
              100.0 * foundOthers / (tiles.size() - darkCount));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: measure_faces DATA_FOLDER\n", stderr);
    return EXIT_FAILURE;
  }
  const std::filesystem::path data = argv[1];
  TestHeap heap;
  const std::vector backgrounds = loadBackgrounds(data, Share::kHeldOut);
  // The backgrounds are taken to show no faces, so whatever is reported counts as wrong.
  size_t wrong = 0;
  for (const Picture& background : backgrounds)
    wrong += detectFaces(heap, toImage(background, kYvu420Semiplanar)).size();
  std::printf("backgrounds: %zu false faces in %zu pictures\n", wrong, backgrounds.size());
  // The first pass pastes the tiles in exact quarter turns, the second leans them 30 degrees to
  // either side of those.
  for (const double roll : {0, 30}) measurePastedTiles(loadFaceTiles(data, Share::kHeldOut), backgrounds, roll, heap);
  measurePhotographs(data / "faces/check", heap);

  // 2560 by 1920 makes 4.9 megapixels. Loading, cropping and conversion are done before the clock
  // starts, so the time is that of one detection alone.
  const GuardedImage still =
      toImage(crop(loadJpeg(data / "scenes/interior-library.jpg"), 0, 1000, 2560, 1920), kYvu420Semiplanar);
  const auto start = std::chrono::steady_clock::now();
  detectFaces(heap, still);
  std::printf("a 5 MP still: %.1f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}
