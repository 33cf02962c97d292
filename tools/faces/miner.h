// Collects the windows that the selection tree sends to one cascade and that its stages so far accept.
#pragma once

#include <functional>

#include "probe.h"
#include "sample.h"
#include "views.h"
#include "workers.h"

namespace tvk::training {

struct Material {
  Material(const std::vector<FaceTile>& tiles, const std::vector<test::Picture>& pictures);

  struct Face {
    Grey tile;
    bool frontal;
    int32_t margin;
  };
  std::vector<Face> faces;
  std::vector<Grey> backgrounds;
};

// The same seed gives the same samples with any number of workers.
class Miner {
 public:
  Miner(const Material& material, faces::Cascade cascade, Workers& workers, Random& random);

  void setStages(std::vector<Stage> stages);

  // New views of the tiles whose index `usesTile` accepts.
  std::vector<Sample> drawFaces(size_t count, const std::function<bool(size_t)>& usesTile);
  // Adds mistakes until there are `count`, or until they have become too rare to look for.
  void addMistakes(std::vector<Sample>& samples, size_t count);

  // As measured by the last of the calls above: of the faces that reach the cascade, and of all background windows.
  double hitRate() const { return hitRate_; }
  double falseAlarmRate() const { return falseAlarmRate_; }

 private:
  struct Harvest {
    std::vector<Sample> samples;
    int64_t tried = 0;
    int64_t accepted = 0;
  };

  template <typename Task>
  void runWave(Harvest& total, Task task);
  void tryFace(Probe& probe, const Material::Face& face, Random& random, Harvest& harvest) const;
  void searchBackground(Probe& probe, double density, Random& random, Harvest& harvest) const;
  void searchFaceParts(Probe& probe, double density, Random& random, Harvest& harvest) const;
  template <typename IsMistake>
  void scan(Probe& probe, const View& view, double density, IsMistake isMistake, Random& random,
            Harvest& harvest) const;

  const Material& material_;
  faces::Cascade cascade_;
  Workers& workers_;
  Random& random_;
  Tables tables_;
  double hitRate_ = 1;
  double falseAlarmRate_ = 1;
};

}  // namespace tvk::training
