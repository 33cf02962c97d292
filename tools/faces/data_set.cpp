/*
 * Reads the CSV lists that describe the data and loads the pictures they name. Tiles and
 * backgrounds are divided between training and measurement by their row number alone. The scene
 * pieces come from a fixed list of names and have no share.
 */
#include "data_set.h"

#include <fstream>
#include <sstream>

#include "support/scene.h"

namespace tvk::training {
namespace {

constexpr int32_t kTilesPerSheetRow = 32;
constexpr size_t kHoldOutEveryTile = 11;
constexpr size_t kHoldOutEveryBackground = 9;
constexpr int32_t kScenePieceSide = 1024;

// With a period of 11, rows 0, 11, 22 and so on are held out and the rest are for training.
// Inserting or reordering rows in a list therefore moves pictures from one share to the other.
bool belongsTo(Share share, size_t index, size_t period) { return (index % period == 0) == (share == Share::kHeldOut); }

std::vector<std::string> splitAtCommas(std::string line) {
  // getline leaves the carriage return of a Windows line ending, which would otherwise stick to
  // the last field or column name.
  if (line.ends_with('\r')) line.pop_back();
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  return fields;
}

}  // namespace

std::vector<CsvRow> readCsv(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  const std::vector<std::string> names = splitAtCommas(line);
  std::vector<CsvRow> rows;
  while (std::getline(file, line)) {
    const std::vector<std::string> fields = splitAtCommas(line);
    CsvRow& row = rows.emplace_back();
    // Surplus fields are dropped. Missing ones get no entry, so reading them with at() throws.
    for (size_t i = 0; i < std::min(names.size(), fields.size()); ++i) row[names[i]] = fields[i];
  }
  return rows;
}

std::vector<FaceTile> loadFaceTiles(const std::filesystem::path& data, Share share) {
  std::map<std::string, test::Picture> sheets;
  std::vector<FaceTile> tiles;
  size_t index = 0;
  for (const CsvRow& row : readCsv(data / "faces/train/index.csv")) {
    // The index advances for skipped rows too, or the two shares would overlap.
    if (!belongsTo(share, index++, kHoldOutEveryTile)) continue;
    test::Picture& sheet = sheets[row.at("sheet")];
    // Each sheet is decoded once, when its first wanted tile comes up.
    if (sheet.pixels.empty()) sheet = test::loadJpeg(data / "faces/train" / row.at("sheet"));
    // Tile 70 lies in row 2 and column 6, so its corner is at x = 384, y = 128.
    const auto [sheetRow, sheetColumn] = std::div(std::stoi(row.at("tile")), kTilesPerSheetRow);
    tiles.push_back({test::crop(sheet, sheetColumn * kTileSide, sheetRow * kTileSide, kTileSide, kTileSide),
                     row.at("yaw_class") == "frontal", std::stoi(row.at("margin"))});
  }
  return tiles;
}

std::vector<test::Picture> loadBackgrounds(const std::filesystem::path& data, Share share) {
  const std::filesystem::path folder = data / "faces/backgrounds";
  std::vector<test::Picture> pictures;
  size_t index = 0;
  for (const CsvRow& row : readCsv(folder / "credits.csv")) {
    if (belongsTo(share, index++, kHoldOutEveryBackground)) pictures.push_back(test::loadJpeg(folder / row.at("file")));
  }
  return pictures;
}

std::vector<test::Picture> loadScenePieces(const std::filesystem::path& data) {
  std::vector<test::Picture> pieces;
  for (const std::string name : test::kSceneNames) {
    const test::Picture sphere = test::loadJpeg(data / "scenes" / (name + ".jpg"));
    // The middle half of the height reaches 45 degrees above and below the horizon. A sphere of
    // 8192 by 4096 gives two rows of eight pieces; remainders too small for a piece are left out.
    for (int32_t top = sphere.height / 4; top + kScenePieceSide <= sphere.height * 3 / 4; top += kScenePieceSide) {
      for (int32_t left = 0; left + kScenePieceSide <= sphere.width; left += kScenePieceSide) {
        pieces.push_back(test::crop(sphere, left, top, kScenePieceSide, kScenePieceSide));
      }
    }
  }
  return pieces;
}

}  // namespace tvk::training
