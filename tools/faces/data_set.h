// The photographs that the cascades are trained and measured on.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/picture.h"

namespace tvk::training {

// A tile shows one upright face. Its box, from the brows to just above the chin, lies in the middle.
inline constexpr int32_t kTileSide = 64;
inline constexpr int32_t kBoxSide = 40;
inline constexpr float kTileCentre = kTileSide / 2.0f;
// The selection tree expects the eyes a little lower in the window than they are in the box.
inline constexpr float kWindowCentreY = kTileCentre - 1.6f;

struct FaceTile {
  test::Picture picture;
  bool frontal;    // otherwise the head is turned half way to the right
  int32_t margin;  // pixels around the box that are real, not repeated
};

// The trainer never sees what is held out.
enum class Share { kTraining, kHeldOut };

using CsvRow = std::map<std::string, std::string>;
std::vector<CsvRow> readCsv(const std::filesystem::path& path);

// `data` is the folder that holds faces/ and scenes/.
std::vector<FaceTile> loadFaceTiles(const std::filesystem::path& data, Share share);
std::vector<test::Picture> loadBackgrounds(const std::filesystem::path& data, Share share);
// The band around each sphere's horizon, in pieces of about the size of a background.
std::vector<test::Picture> loadScenePieces(const std::filesystem::path& data);

}  // namespace tvk::training
