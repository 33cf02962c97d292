/*
 * Cuts training samples out of randomly posed faces and out of background, by running the
 * selection tree and the stages learnt so far on them. drawFaces and addMistakes repeat runWave
 * until enough samples have come in, and a wave gives each task its own Probe, random generator
 * and Harvest. tryFace and scan then take the same path: look, setScale, windowAt, route for the
 * poses offered, judge, and cutSample for what is accepted. The counts of tried and accepted
 * windows become the rates, and the false alarm rate sets how densely the next wave scans.
 */
#include "miner.h"

#include <cmath>
#include <optional>

namespace tvk::training {
namespace {

using faces::Pose;

// Not tied to the number of workers: each task has its own seed, so another value here changes
// which samples are drawn.
constexpr int32_t kTasksPerWave = 10;

// The scan steps by 3 units and by 15% in size, and a window's neighbours must agree with it.
constexpr double kShiftUnits = 1.6;
// In log size. Half a step of the scan is 1.5 units in place and ln(1.15) / 2 = 0.07 in size, so
// both limits lie a little above half a step and neighbouring windows overlap in what they learn.
constexpr double kSizeSpread = 0.09;
constexpr int32_t kWindowsPerFace = 4;
constexpr int32_t kFacesPerTask = 100;
constexpr double kRolledFrom = 15;  // degrees
constexpr double kMostRoll = 47;
constexpr double kMostOverhang = 4;  // tile pixels by which a rolled window's corners may leave the real picture

constexpr int32_t kBackgroundSide = 160;  // samples
constexpr int32_t kScanStep = 3;
constexpr int32_t kBackgroundsPerTask = 12;
constexpr int32_t kFacePartsPerBackground = 3;
// Windows of one view resemble each other, so only a few are taken from each.
constexpr size_t kMostMistakesPerView = 12;
constexpr double kWindowsPerView = kScaleCount * square((kBackgroundSide - 27.0) / kScanStep);
// addMistakes gives up below this rate. If nothing at all is accepted, that takes about five
// million windows.
constexpr double kRarestMistakes = 2e-7;

void look(Probe& probe, const View& view) {
  const Grey& grey = view.picture;
  probe.look({grey.width, grey.height, kUint8, 1, {{const_cast<uint8_t*>(grey.pixels.data()), grey.width}}},
             view.shrink);
}

Sample cutSample(const Probe& probe, faces::Window window, int32_t scaleIndex, faces::Axes axes, int32_t previousSum) {
  const Scale& scale = Scale::of(scaleIndex);
  const int32_t side = scale.patchSide(), last = faces::scaleQ15(faces::kWindowUnits, scale.ratio());
  // Mirroring swaps the corners that a rectangle's sum adds with those it subtracts, so the sign
  // of the table is turned to cancel that. Sigma must not be 0, as patchGain divides by it;
  // Probe::route offers no pose for such a window.
  const double gain = axes.negates() ? -scale.patchGain(window.sigma) : scale.patchGain(window.sigma);
  Sample sample = {std::vector<uint16_t>(square(side)), scaleIndex, previousSum};
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      const tvk_Point at = axes.plainPoint(x, y, last);
      const uint32_t sum = window.sums[std::max(at.y, 0) * probe.columns() + std::max(at.x, 0)];
      // Goes through a 64-bit integer because the product may be negative or beyond 16 bits:
      // narrowing an integer wraps, while converting such a double directly would be undefined.
      sample.patch[y * side + x] = static_cast<uint16_t>(std::llrint(sum * gain));
    }
  }
  return sample;
}

// Most faces are nearly upright. The rolled cascade sees more of the others, since it is there for them.
double drawRoll(faces::Cascade cascade, Random& random) {
  const double rolledShare = cascade == faces::kRolledCascade ? 0.55 : 0.12;
  return random.real(0, 1) < rolledShare ? random.real(-kMostRoll, kMostRoll) : random.gaussian(8);
}

// Which cascade is to learn a face. The tree may offer it to a rolled and to an upright one; if it offers it to the
// wrong one only, that one takes it as long as the roll is not far from its own.
std::optional<Pose> poseToLearn(std::optional<Pose> rolled, std::optional<Pose> upright, double roll) {
  constexpr double kMostRollIfUpright = 28, kLeastRollIfRolled = -4;
  const double ownRoll = rolled == faces::kRolledRight ? -roll : roll;
  // With both offered, a roll of 20 towards the rolled pose's own side goes to it and one of 10 to
  // the upright pose. With only the rolled one offered, it takes the 10 as well, but nobody takes
  // a roll of 10 to the other side.
  if (rolled && ownRoll >= (upright ? kRolledFrom : kLeastRollIfRolled)) return rolled;
  return std::abs(roll) <= kMostRollIfUpright ? upright : std::nullopt;
}

}  // namespace

Material::Material(const std::vector<FaceTile>& tiles, const std::vector<test::Picture>& pictures)
    : backgrounds(pictures.begin(), pictures.end()) {
  // Keeps the order of `tiles`, since drawFaces hands these indices to `usesTile`.
  for (const FaceTile& tile : tiles) faces.push_back({Grey(tile.picture), tile.frontal, tile.margin});
}

Miner::Miner(const Material& material, faces::Cascade cascade, Workers& workers, Random& random)
    : material_(material), cascade_(cascade), workers_(workers), random_(random), tables_({Stage{}}) {}

void Miner::setStages(std::vector<Stage> stages) {
  // The last stage of a table is never run, so an empty one goes behind the given stages to have
  // all of those run.
  stages.emplace_back();
  tables_ = Tables(stages);
}

template <typename Task>
void Miner::runWave(Harvest& total, Task task) {
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = faces::kWindowUnits};
  const Tables none({Stage{}});
  // The descriptor points into `tables_` and `none`, so both have to outlive the probes. The other
  // cascades get a table without a stage to run.
  for (int32_t i = 0; i < faces::kCascadeCount; ++i)
    descriptor.bases[i].tables = (i == cascade_ ? tables_ : none).descriptor();

  std::array<uint64_t, kTasksPerWave> seeds;
  for (uint64_t& seed : seeds) {
    seed = random_.next();
    // A second statement, because the operands of | have no fixed order and the two draws could
    // change places.
    seed = seed << 32 | random_.next();
  }
  std::array<Harvest, kTasksPerWave> harvests;
  workers_.forEach(kTasksPerWave, [&](int32_t index) {
    Probe probe(descriptor);
    Random random(seeds[index]);
    task(probe, random, harvests[index]);
  });
  // Merged by task index, not by who finished first, which keeps the order of the samples
  // reproducible.
  for (Harvest& harvest : harvests) {
    std::move(harvest.samples.begin(), harvest.samples.end(), std::back_inserter(total.samples));
    total.tried += harvest.tried;
    total.accepted += harvest.accepted;
  }
}

std::vector<Sample> Miner::drawFaces(size_t count, const std::function<bool(size_t)>& usesTile) {
  std::vector<const Material::Face*> usable;
  for (size_t index = 0; index < material_.faces.size(); ++index) {
    if (usesTile(index)) usable.push_back(&material_.faces[index]);
  }
  Harvest total;
  while (total.samples.size() < count) {
    runWave(total, [&](Probe& probe, Random& random, Harvest& harvest) {
      for (int32_t i = 0; i < kFacesPerTask; ++i)
        tryFace(probe, *usable[random.next() % usable.size()], random, harvest);
    });
  }
  hitRate_ = static_cast<double>(total.accepted) / total.tried;
  return std::move(total.samples);
}

void Miner::tryFace(Probe& probe, const Material::Face& face, Random& random, Harvest& harvest) const {
  const double roll = drawRoll(cascade_, random);
  // How far the bounding box of the turned square reaches beyond the upright one on each side:
  // nothing at 0 degrees, 0.41 of half the side at 45.
  const double overhang = kBoxSide / 2.0 * (std::cos(toRadians(roll)) + std::abs(std::sin(toRadians(roll))) - 1);
  if (overhang > face.margin + kMostOverhang) return;

  const int32_t scaleIndex = random.integer(0, kScaleCount - 1);
  const Scale& scale = Scale::of(scaleIndex);
  const double unit = static_cast<double>(scale.ratio()) / kQ15One;
  // Leaves room for the largest shift and its rounding, so that a shifted window stays inside the
  // view. At a unit of 1.5 the shift is at most 2 samples and the border 5.
  const int32_t border = static_cast<int32_t>(kShiftUnits * unit) + 3;
  const FacePose pose = {faces::kWindowUnits * unit * std::exp(random.real(-kSizeSpread, kSizeSpread)), roll};
  look(probe, viewOfFace(face.tile, pose, roundToInt32(faces::kWindowUnits * unit) + 2 * border, random));
  probe.setScale(scale.ratio(), scale.windowSide(), faces::kUpright);

  const auto position = [&] { return border + roundToInt32(random.real(-kShiftUnits, kShiftUnits) * unit); };
  for (int32_t i = 0; i < kWindowsPerFace; ++i) {
    const tvk_Point at = {position(), position()};
    const faces::Window window = probe.windowAt(at.x, at.y);
    std::optional<Pose> rolled, upright;
    probe.route(window, [&](Pose offered, int32_t) {
      (cascadeOf(offered) == faces::kRolledCascade ? rolled : upright) = offered;
    });
    const std::optional<Pose> learner = poseToLearn(rolled, upright, roll);
    if (!learner || cascadeOf(*learner) != cascade_) continue;
    ++harvest.tried;
    const faces::Verdict verdict = probe.judge(window, *learner, 0);
    if (!verdict.accepted) continue;
    ++harvest.accepted;
    harvest.samples.push_back(
        cutSample(probe, window, scaleIndex, faces::Axes::of(0, isMirrored(*learner)), verdict.sum));
  }
}

void Miner::addMistakes(std::vector<Sample>& samples, size_t count) {
  Harvest total = {std::move(samples)};
  while (total.samples.size() < count && falseAlarmRate_ > kRarestMistakes) {
    // Aims at about as many mistakes per view as scan keeps. At a rate of 0.01 a full scan would
    // find some 314, so 0.038 of the windows will do; below a rate of about 0.0004 every window is
    // looked at.
    const double density = std::min(1.0, kMostMistakesPerView / (falseAlarmRate_ * kWindowsPerView));
    runWave(total, [&](Probe& probe, Random& random, Harvest& harvest) {
      for (int32_t i = 0; i < kBackgroundsPerTask; ++i) {
        searchBackground(probe, density, random, harvest);
        for (int32_t part = 0; part < kFacePartsPerBackground; ++part) searchFaceParts(probe, density, random, harvest);
      }
    });
    // The added ones keep the rate above zero, so the division for the density stays finite.
    falseAlarmRate_ = (total.accepted + 1.0) / (total.tried + 1.0);
  }
  samples = std::move(total.samples);
}

void Miner::searchBackground(Probe& probe, double density, Random& random, Harvest& harvest) const {
  const Grey& background = material_.backgrounds[random.next() % material_.backgrounds.size()];
  scan(
      probe, viewOfBackground(background, kBackgroundSide, random), density, [](int32_t, int32_t) { return true; },
      random, harvest);
}

// A face is a mistake in any rotation but its own, and so is an eye or a mouth. These do not count towards the rate.
void Miner::searchFaceParts(Probe& probe, double density, Random& random, Harvest& harvest) const {
  const FacePose pose = {random.real(22, 64), random.real(-35, 35)};
  const Grey& tile = material_.faces[random.next() % material_.faces.size()].tile;
  // In a box of 64 samples, an unrotated window counts as a mistake only if its side is below 32.
  const auto isMistake = [&](int32_t side, int32_t rotation) { return rotation != 0 || 2 * side < pose.boxSide; };
  Harvest parts;
  scan(probe, viewOfFace(tile, pose, roundToInt32(pose.boxSide * 1.25), random), density, isMistake, random, parts);
  std::move(parts.samples.begin(), parts.samples.end(), std::back_inserter(harvest.samples));
}

// Looks at the share `density` of the windows.
template <typename IsMistake>
void Miner::scan(Probe& probe, const View& view, double density, IsMistake isMistake, Random& random,
                 Harvest& harvest) const {
  look(probe, view);
  // A sparse scan takes fewer scales, since each has to be prepared.
  const double scaleShare = std::max(std::sqrt(density), 1.0 / kScaleCount);
  // The share of scales times the share of positions gives the density. For 0.01, a tenth of the
  // scales is taken at a step of 9 instead of 3, which leaves about a ninth of the positions.
  const int32_t step = roundToInt32(kScanStep * std::sqrt(scaleShare / density));
  std::vector<Sample> found;
  for (int32_t scaleIndex = 0; scaleIndex < kScaleCount; ++scaleIndex) {
    const Scale& scale = Scale::of(scaleIndex);
    const int32_t last = probe.columns() - scale.patchSide();
    const tvk_Point first = {random.integer(0, step - 1), random.integer(0, step - 1)};
    if (random.real(0, 1) > scaleShare || std::max(first.x, first.y) > last) continue;
    probe.setScale(scale.ratio(), scale.windowSide(), faces::kAnyOrientation);
    for (int32_t row = first.y; row <= last; row += step) {
      for (int32_t column = first.x; column <= last; column += step) {
        const faces::Window window = probe.windowAt(column, row);
        // Windows that fail the contrast gate count too, as the rate refers to all windows.
        ++harvest.tried;
        probe.route(window, [&](Pose pose, int32_t rotation) {
          if (cascadeOf(pose) != cascade_ || !isMistake(scale.windowSide(), rotation)) return;
          const faces::Verdict verdict = probe.judge(window, pose, rotation);
          if (!verdict.accepted) return;
          found.push_back(
              cutSample(probe, window, scaleIndex, faces::Axes::of(rotation, isMirrored(pose)), verdict.sum));
        });
      }
    }
  }
  // Counts everything found, before the limit below, or the rate would come out too low.
  harvest.accepted += std::ssize(found);
  for (size_t kept = 0; kept < kMostMistakesPerView && !found.empty(); ++kept) {
    // Draws without replacement: the pick moves to the back and is taken off there.
    std::swap(found[random.next() % found.size()], found.back());
    harvest.samples.push_back(std::move(found.back()));
    found.pop_back();
  }
}

}  // namespace tvk::training
