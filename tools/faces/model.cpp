#include "model.h"

#include <numeric>
#include <string>
#include <utility>

namespace tvk::training {
namespace {

// Stages grow from the `leading` ones towards `rampEnd` nodes, and the `trailing` ones follow.
struct Layout {
  int32_t stageCount;
  int32_t nodeCount;
  std::vector<int32_t> leading;
  int32_t rampEnd;
  std::vector<int32_t> trailing;
};

Layout layoutOf(faces::Cascade cascade) {
  if (cascade == faces::kUprightCascade) return {39, 9062, {27, 45, 52, 58}, 311, {311, 1351, 887}};
  if (cascade == faces::kRolledCascade) return {29, 5281, {19}, 300, {791, 1}};
  return {27, 2483, {9}, 150, {554, 1}};
}

void addToSums(Stage& stage, Stage& next, int32_t constant) {
  stage.nodes.back().high += constant;
  stage.nodes.back().low += constant;
  stage.rejectBelow += constant;
  next.start.split += constant;
}

template <typename T>
void writeArray(std::ostream& out, const std::string& declaration, const std::vector<T>& values) {
  constexpr size_t kLineLength = 120;
  out << "constexpr " << declaration << "[] = {\n";
  std::string line;
  // Some tables hold signed 8-bit numbers, not characters.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse)
  for (const int32_t value : values) {
    const std::string text = std::to_string(value) + ",";
    if (line.size() + text.size() > kLineLength) out << std::exchange(line, "") << "\n";
    line += text;
  }
  out << line << "\n};\n";
}

}  // namespace

std::vector<int32_t> stageSizes(faces::Cascade cascade) {
  const Layout layout = layoutOf(cascade);
  const auto rampLength = static_cast<int32_t>(layout.stageCount - layout.leading.size() - layout.trailing.size());
  std::vector<int32_t> sizes = layout.leading;
  const int32_t rampStart = sizes.back();
  for (int32_t i = 1; i <= rampLength; ++i)
    sizes.push_back(rampStart + (layout.rampEnd - rampStart) * i / (rampLength + 1));
  sizes.insert(sizes.end(), layout.trailing.begin(), layout.trailing.end());

  // The nodes that are left over bend the ramp upwards in its middle.
  int32_t spare = layout.nodeCount - std::reduce(sizes.begin(), sizes.end());
  int32_t shares = rampLength * (rampLength + 1) * (rampLength + 2) / 6;
  for (int32_t i = 1; i <= rampLength; ++i) {
    const int32_t share = i * (rampLength + 1 - i), extra = spare * share / shares;
    sizes[layout.leading.size() + i - 1] += extra;
    spare -= extra;
    shares -= share;
  }
  return sizes;
}

void moveOntoFixedRows(std::vector<Stage>& stages) {
  addToSums(stages[0], stages[1], fixed::kSecondStart.split - stages[1].start.split);
  stages[0].rejectBelow = fixed::kFirstRejectBelow;
  addToSums(stages[1], stages[2], fixed::kSecondRejectBelow - stages[1].rejectBelow);
}

Tables::Tables(const std::vector<Stage>& model) {
  for (size_t index = 0; index < model.size(); ++index) {
    const Start next = index + 1 < model.size() ? model[index + 1].start : Start{};
    stages.insert(stages.end(), {static_cast<int32_t>(nodes.size()), model[index].rejectBelow, next.split});
    nodes.push_back(static_cast<int32_t>(features.size()));
    for (const Node& node : model[index].nodes) {
      nodes.insert(nodes.end(), {node.threshold, node.high, node.low});
      for (const faces::UnitRect& rect : {node.feature.plus, node.feature.minus}) {
        features.insert(features.end(), {rect.x, rect.y, rect.width, rect.height});
      }
    }
    nodes.insert(nodes.end(), {next.above, next.below});
  }
  stages.push_back(static_cast<int32_t>(nodes.size()));
}

tvk_FaceFinderCascadeTables Tables::descriptor() const {
  return {faces::kWindowUnits,
          static_cast<int32_t>(stages.size() / faces::kStageWords) - 1,
          static_cast<int32_t>(nodes.size()),
          static_cast<int32_t>(features.size()),
          stages.data(),
          nodes.data(),
          features.data()};
}

void Tables::write(std::ostream& out, const std::string& name) const {
  out << "// Written by tools/faces/train_faces; see README.md here. Do not edit.\n"
         "#include \"faces/model/model.h\"\n\n// clang-format off\nnamespace {\n";
  writeArray(out, "int32_t kStages", stages);
  writeArray(out, "int32_t kNodes", nodes);
  writeArray(out, "int8_t kFeatures", features);
  const tvk_FaceFinderCascadeTables counts = descriptor();
  out << "}  // namespace\n\nconstinit const tvk_FaceFinderCascadeTables tvk::faces::" << name << " = {\n    "
      << counts.windowSize << ", " << counts.stageCount << ", " << counts.nodeWordCount << ", "
      << counts.featureByteCount << ", kStages, kNodes, kFeatures};\n";
}

}  // namespace tvk::training
