/*
 * Trains a cascade as a loop over stages: gather faces and mistakes that the stages so far accept,
 * fit nodes to them, then set the rejection threshold on samples kept apart for it. Mistakes that
 * survive a stage carry their sum into the next one, while the list of finished stages tells the
 * miner what to look for and the later steps which stage they are at. The loop ends when the
 * format is full, the limit or the aim is reached, or too few mistakes can be found.
 */
#include "trainer.h"

#include <cmath>
#include <cstdio>

#include "booster.h"

namespace tvk::training {
namespace {

struct Aim {
  double falseAlarmRate;  // per background window, before its neighbours are asked
  double sampleShare;
  double stageLoss;  // the share of its faces that each stage but the last gives up
};
// Indexed by cascade.
constexpr Aim kAims[faces::kCascadeCount] = {{1.5e-5, 1, 0.005}, {0.7e-5, 0.6, 0.009}, {0.8e-5, 0.6, 0.009}};

constexpr double kLastStageLoss = 0.15;
// A stage of more nodes learns in smaller steps, or it would learn its samples by heart.
constexpr float kNodesAtFullRate = 120;

// A stage's threshold is set on faces of other people than it was fitted to: one fold of the tiles, in turn.
constexpr size_t kFolds = 6;
constexpr double kCalibrationFaces = 0.4;
constexpr double kCalibrationMistakes = 0.1;

// The sum that the given share lies below.
int32_t quantile(std::vector<int32_t> sums, double share) {
  // Takes its own copy of the sums because nth_element reorders them, and needs at least one. Of
  // 11 sums, a share of 0.25 picks index 2, the third smallest. Shares outside 0 to 1 do occur,
  // see addStage(), and give the smallest or the largest.
  const auto at = sums.begin() + static_cast<ptrdiff_t>(std::clamp(share, 0.0, 1.0) * (sums.size() - 1));
  std::nth_element(sums.begin(), at, sums.end());
  return *at;
}

double shareBelow(const std::vector<int32_t>& sums, int32_t threshold) {
  return static_cast<double>(std::count_if(sums.begin(), sums.end(), [=](int32_t sum) { return sum < threshold; })) /
         sums.size();
}

void keepAccepted(std::vector<Sample>& samples, const Stage& stage) {
  const std::vector<int32_t> sums = sumsOf(stage, samples);
  // Stored for the next stage, whose start depends on it. All sums are set before anything is
  // erased, while the indices still match.
  for (size_t i = 0; i < samples.size(); ++i) samples[i].previousSum = sums[i];
  std::erase_if(samples, [&](const Sample& sample) { return sample.previousSum < stage.rejectBelow; });
}

class Trainer {
 public:
  // Members are initialised in the order of their declaration, so random_ has to stay above miner_
  // and search_, which are given it. The seed differs for each cascade: a setting of 1 gives 3, 4
  // and 5, and 2 goes on with 6.
  Trainer(faces::Cascade cascade, const Material& material, const Settings& settings, Workers& workers)
      : cascade_(cascade),
        settings_(settings),
        workers_(workers),
        sizes_(stageSizes(cascade)),
        random_(settings.seed * faces::kCascadeCount + cascade),
        miner_(material, cascade, workers, random_),
        search_(settings.searchBreadth, random_) {}

  void train(const StageDone& stageDone) {
    // gatherSamples() comes last, so nothing is drawn once another condition has ended the loop.
    // It also runs outside workers_.run(): the miner has the same workers, and waiting for a turn
    // while holding the only one would never end.
    while (stagesLeft() > 0 && std::ssize(stages_) < settings_.stageLimit && !aimReached_ && gatherSamples()) {
      workers_.run([this] { addStage(); });
      stageDone(completed(), stages_.size());
    }
  }

 private:
  std::vector<Stage> completed() const {
    // A copy, so that filling up and moving onto the fixed rows leave the stages still in training
    // on their own scale.
    std::vector<Stage> stages = stages_;
    stages.resize(sizes_.size());
    for (size_t index = 0; index < sizes_.size(); ++index) stages[index].nodes.resize(sizes_[index]);
    if (hasFixedRows()) moveOntoFixedRows(stages);
    return stages;
  }

  bool hasFixedRows() const { return cascade_ == faces::kUprightCascade; }
  // The last stage of the format is not trained, hence the 1: of five sizes with one stage done,
  // three are left.
  int32_t stagesLeft() const { return static_cast<int32_t>(sizes_.size() - 1 - stages_.size()); }

  // Faces are drawn afresh for every stage. Mistakes are dear, so they stay until a stage rejects them. False if there
  // are too few left to learn from.
  bool gatherSamples() {
    const double count = settings_.samples * kAims[cascade_].sampleShare;
    // The fold follows the stage number: stage 8 calibrates on tiles 2, 8, 14 and so on, and is
    // fitted to the others.
    const auto inFold = [fold = stages_.size() % kFolds](size_t tile) { return tile % kFolds == fold; };
    miner_.setStages(stages_);
    calibrationFaces_ = miner_.drawFaces(count * kCalibrationFaces, inFold);
    faces_ = miner_.drawFaces(count, std::not_fn(inFold));
    miner_.addMistakes(calibrationMistakes_, count * kCalibrationMistakes);
    miner_.addMistakes(mistakes_, count);
    // Half the wanted number is enough: 9000 for the upright cascade by default, 5400 for the
    // others.
    return mistakes_.size() >= count / 2;
  }

  void addStage() {
    Stage stage = fitNodes();
    const std::vector<int32_t> faceSums = sumsOf(stage, calibrationFaces_),
                               mistakeSums = sumsOf(stage, calibrationMistakes_);
    // The share of the remaining mistakes that must go to reach the aim. From a rate of 1.5e-3 to
    // one of 1.5e-5 it is 0.99. If the rate is below the aim already, the share is negative and
    // the smallest sum is taken.
    const int32_t forAim = quantile(mistakeSums, 1 - kAims[cascade_].falseAlarmRate / miner_.falseAlarmRate());
    // This stage is not in stages_ yet, so 1 means that it is the last to be trained.
    const double loss = stagesLeft() == 1 ? kLastStageLoss : kAims[cascade_].stageLoss;
    const bool mayReject = !hasFixedRows() || !stages_.empty();
    // The lower of the two, so that reaching the aim cannot cost more calibration faces than the
    // loss allows.
    stage.rejectBelow = mayReject ? std::min(forAim, quantile(faceSums, loss)) : INT32_MIN / 2;
    aimReached_ = stage.rejectBelow == forAim;
    std::printf("%c %2zu: %3zu nodes; before it %.4f of the faces and %.2e of the background; rejects %.4f and %.3f\n",
                'A' + cascade_, stages_.size(), stage.nodes.size(), miner_.hitRate(), miner_.falseAlarmRate(),
                shareBelow(faceSums, stage.rejectBelow), shareBelow(mistakeSums, stage.rejectBelow));
    std::fflush(stdout);
    keepAccepted(mistakes_, stage);
    keepAccepted(calibrationMistakes_, stage);
    // Added last, because the stage's index and the count of stages left are taken from the size
    // of stages_.
    stages_.push_back(std::move(stage));
  }

  Stage fitNodes() {
    const size_t index = stages_.size();
    int32_t nodeCount = sizes_[index];
    Booster booster(faces_, mistakes_);
    if (hasFixedRows() && index == 0) {
      // The fixed node takes one of the stage's places, so one fewer is learned.
      booster.addFixedNode(fixed::kFirstNode);
      --nodeCount;
    } else if (hasFixedRows() && index == 1) {
      booster.addFixedStart({booster.bestSplit(), fixed::kSecondStart.above, fixed::kSecondStart.below});
    } else if (hasFixedRows() && index == 2) {
      // The distance between this split and the second stage's threshold is fixed, not the split
      // itself. If it were 140, a trained threshold of -500 would put the split at -360.
      booster.addStart(stages_[1].rejectBelow + fixed::kThirdSplit - fixed::kSecondRejectBelow);
    } else if (index > 0) {
      booster.addStart(booster.bestSplit());
    }
    // Up to 120 nodes learn at the full rate; 480 would learn at half of it.
    const float rate = std::min(1.f, std::sqrt(kNodesAtFullRate / nodeCount));
    booster.addNodes(nodeCount, rate, settings_.searchSamples, search_, random_);
    return booster.stage();
  }

  faces::Cascade cascade_;
  Settings settings_;
  Workers& workers_;
  std::vector<int32_t> sizes_;
  Random random_;
  Miner miner_;
  FeatureSearch search_;
  std::vector<Stage> stages_;
  bool aimReached_ = false;
  std::vector<Sample> faces_, calibrationFaces_;
  std::vector<Sample> mistakes_, calibrationMistakes_;
};

}  // namespace

// Each call has a trainer of its own, so cascades trained side by side share just the material and
// the workers.
void trainCascade(faces::Cascade cascade, const Material& material, const Settings& settings, Workers& workers,
                  const StageDone& stageDone) {
  Trainer(cascade, material, settings, workers).train(stageDone);
}

}  // namespace tvk::training
