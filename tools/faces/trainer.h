// Trains one cascade, stage by stage.
#pragma once

#include "miner.h"

namespace tvk::training {

struct Settings {
  uint64_t seed = 1;
  int32_t samples = 18000;       // of each class, for each stage of the upright cascade
  int32_t searchSamples = 6000;  // that the feature search looks at
  int32_t searchBreadth = 192;
  int32_t stageLimit = INT32_MAX;  // later stages never reject
};

// Has the stages so far and their number, filled up to the sizes of the format with stages that never reject.
using StageDone = std::function<void(const std::vector<Stage>& cascade, size_t trained)>;

// Goes on until false alarms are rare enough. The result does not depend on the number of workers.
void trainCascade(faces::Cascade cascade, const Material& material, const Settings& settings, Workers& workers,
                  const StageDone& stageDone);

}  // namespace tvk::training
