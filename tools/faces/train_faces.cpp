// Trains the three built-in cascades and writes their source files.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>

#include "trainer.h"

using namespace tvk::training;

namespace {

struct Output {
  const char* file;
  const char* name;
};
// Indexed by cascade, so the order has to follow the values of faces::Cascade.
constexpr Output kOutputs[tvk::faces::kCascadeCount] = {
    {"upright.cpp", "kUprightTables"}, {"rolled.cpp", "kRolledTables"}, {"side_lit.cpp", "kSideLitTables"}};

Material loadMaterial(const std::filesystem::path& data) {
  std::vector<tvk::test::Picture> backgrounds = loadBackgrounds(data, Share::kTraining);
  for (tvk::test::Picture& piece : loadScenePieces(data)) backgrounds.push_back(std::move(piece));
  return Material(loadFaceTiles(data, Share::kTraining), backgrounds);
}

// A whole number of at least one, or 0 where the text is anything else.
int32_t countIn(const char* text) {
  // std::from_chars skips no spaces and takes no plus sign. "12x" stops before the end, "-3" is
  // not positive and a number too large for 32 bits reports an error, so all three give 0.
  int32_t count = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, count);
  return error == std::errc() && stop == end && count > 0 ? count : 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kStagesArgument = 4;
  const bool complete = argc == 3 || argc == kStagesArgument || argc == kStagesArgument + tvk::faces::kCascadeCount;
  // `complete` has to come first: with fewer than two arguments, argv + 3 would lie past argv +
  // argc.
  const bool counted =
      complete && std::all_of(argv + 3, argv + argc, [](const char* text) { return countIn(text) > 0; });
  if (!counted || !std::filesystem::exists(std::filesystem::path(argv[1]) / "faces")) {
    std::cerr << "usage: train_faces DATA_FOLDER OUTPUT_FOLDER [THREADS [STAGES_A STAGES_B STAGES_C]]\n";
    return EXIT_FAILURE;
  }
  const Material material = loadMaterial(argv[1]);
  // hardware_concurrency() may return 0 where the number is unknown, and no task would get a turn
  // from zero workers.
  Workers workers(std::max<int32_t>(1, argc > 3 ? countIn(argv[3]) : std::thread::hardware_concurrency()));

  // Atomic, since the three training threads may clear it at the same time.
  std::atomic<bool> written = true;
  const auto train = [&](tvk::faces::Cascade cascade) {
    Settings settings;
    if (argc > kStagesArgument) settings.stageLimit = countIn(argv[kStagesArgument + int{cascade}]);
    // Written after every stage, so that a run may be cut short.
    trainCascade(cascade, material, settings, workers, [&](const std::vector<Stage>& stages, size_t trained) {
      // Opening the file empties it, so each stage replaces the whole of the previous output.
      std::ofstream file(std::filesystem::path(argv[2]) / kOutputs[cascade].file);
      file << "// " << trained << " trained stages.\n";
      Tables(stages).write(file, kOutputs[cascade].name);
      if (!file.flush()) written = false;
    });
  };
  {
    // Both threads join at the closing brace, so `written` is final when it is read below. The
    // upright cascade trains on the main thread meanwhile.
    const std::jthread rolled(train, tvk::faces::kRolledCascade), sideLit(train, tvk::faces::kSideLitCascade);
    train(tvk::faces::kUprightCascade);
  }
  if (!written) std::cerr << "cannot write to " << argv[2] << "\n";
  return written ? EXIT_SUCCESS : EXIT_FAILURE;
}
