// What the refiner's files share: the worker's two jobs, the search over the pairs, and the joint solve.
#pragma once

#include <cstdint>
#include <span>

#include "alignment/aligner.h"
#include "foundation/memory/scope_exit.h"
#include "foundation/memory/scoped.h"
#include "foundation/memory/scratch.h"
#include "motion/keypoints/keypoint_matcher.h"
#include "panorama/engine/refiner.h"
#include "panorama/engine/variant_common.h"

namespace tvk {

inline FrameCamera cameraOf(const tvk_Panorama4Engine2& refiner) {
  return {refiner.width, refiner.height, refiner.angleOfView};
}

inline std::span<tvk_Panorama4Engine2Image> imagesOf(const tvk_Panorama4Engine2& refiner) {
  return elements<tvk_Panorama4Engine2Image>(refiner.images);
}

inline std::span<tvk_Panorama4Engine2Pair> pairsOf(const tvk_Panorama4Engine2& refiner) {
  return elements<tvk_Panorama4Engine2Pair>(refiner.pairs);
}

inline bool names(const tvk_Panorama4Engine2Pair& pair, int32_t image) {
  return pair.newer == image || pair.older == image;
}

// Into (-pi, pi], so that one orientation never looks like a whole turn away from itself.
inline double angleDifference(double a, double b) {
  double difference = a - b;
  while (difference > kPi) difference -= kTwoPi;
  while (difference <= -kPi) difference += kTwoPi;
  return difference;
}

constexpr bool ranShortOfMemory(tvk_Result result) { return (result & TVK_OUT_OF_MEMORY) == TVK_OUT_OF_MEMORY; }

// The device rotation of slot 0, as the motion from the world into the image.
inline const tvk_Mvec8Real& sensorMotion(const tvk_Panorama4Engine2Image& image) { return image.slotMotions[0]; }

// Worker jobs. Registration appends a record for the image whether it registers it or not, so that the records stay
// numbered like the images. Both give TVK_BAD_ARGUMENT for a job out of order.
tvk_Result registerImage(tvk_Panorama4Engine2& refiner, const tvk_Panorama4Engine2Job& job);
tvk_Result undoImage(tvk_Panorama4Engine2& refiner, int32_t number);
// Joins the worker, which has run every job posted, if it was ever started.
tvk_Result stopWorker(tvk_Panorama4Engine2& refiner);
// The statistics of the tracker's finest level after its last tracking.
inline void setTrackerStats(tvk_Panorama4Engine2Pair& pair, const tvk_BlockTracker& tracker) {
  if (!tracker.levelStats) return;
  const tvk_BlockTrackerLevelStats& stats = tracker.levelStats[0];
  pair.trackerStats.trackedRatio = stats.trackedRatio;
  pair.trackerStats.inlierRatio = stats.inlierRatio;
  pair.trackerStats.meanScore = stats.meanScore;
}

// Gives back what an image record owns.
void releaseImageRecord(tvk_Environment* env, tvk_Panorama4Engine2Image& image);

using ScopedMatcher = Scoped<tvk_KeypointMatcher, tvk_construct_KeypointMatcher, tvk_destruct_KeypointMatcher>;
using ScopedAligner = Scoped<tvk_MILsm, tvk_construct_MILsm, tvk_destruct_MILsm>;

inline constexpr int32_t kUnreached = 0x40000000;
inline constexpr int32_t kMinChainHops = 2;  // nearer images are paired directly

// The fewest pair steps from a root to every image, and the motion that takes each image from the root.
struct PairGraphSearch {
  int32_t* hops;
  int32_t* previous;
  uint8_t* visited;
  tvk_Mvec8Real* edges;  // into the image from its previous one
  int32_t count;

  // The product of the edges from the root into the image, normalised at each step.
  tvk_Mvec8Real chainTo(int32_t image) const;
};

// Owns the arrays of a search over `count` images.
class PairGraph {
 public:
  PairGraph(tvk_Environment* env, int32_t count)
      : hops_(env, count),
        previous_(env, count),
        visited_(env, count),
        edges_(env, count),
        search_{hops_.data(), previous_.data(), visited_.data(), edges_.data(), count} {}

  explicit operator bool() const { return hops_ && previous_ && visited_ && edges_; }
  // Breadth first over the pairs in list order; of equally far images the lower number goes first. Pairs that name an
  // image outside the search are passed over.
  const PairGraphSearch& searchFrom(int32_t root, std::span<const tvk_Panorama4Engine2Pair> pairs);

 private:
  Scratch<int32_t> hops_;
  Scratch<int32_t> previous_;
  Scratch<uint8_t> visited_;
  Scratch<tvk_Mvec8Real> edges_;
  PairGraphSearch search_;  // over the arrays above
};

// Whether the pairs turn the camera round in a full circle, about either axis of the image. TVK_OUT_OF_MEMORY counts
// as no.
tvk_Result detectLoop(const tvk_Panorama4Engine2& refiner, int32_t imageCount, bool& found);

// The joint solve over the first `imageCount` images. `joined` marks the images that pairs join to image 0.
struct SystemInputs {
  std::span<const uint8_t> joined;
  double angleOfView;       // of this solve
  double priorAngleOfView;  // during the capture
  bool invertFixes;         // hold the angles that the ordinary solve frees
  bool bothPoles;           // weigh images far below the horizon as little as those far above it
};

// Fills the aligner, which has its camera and imageCount images.
tvk_Result fillSystem(const tvk_Panorama4Engine2& refiner, tvk_MILsm& aligner, const SystemInputs& inputs);
// The weighted squared error that the aligner's solution leaves in the constraints that fillSystem set up.
tvk_Result measureSystem(const tvk_Panorama4Engine2& refiner, const tvk_MILsm& aligner, const SystemInputs& inputs,
                         double& residual);
// Solves the rotations of all images at the inputs' angle of view, in an aligner initialised for them.
tvk_Result solveSystem(const tvk_Panorama4Engine2& refiner, tvk_MILsm& aligner, const SystemInputs& inputs);
// The aligner's motion of each image into the list, which is left empty without memory for them.
tvk_Result copySolution(const tvk_MILsm& aligner, tvk_ArrayList& motions);
// Solves at the inputs' angle of view and keeps the result as the last solve.
tvk_Result solveAtAngleOfView(tvk_Panorama4Engine2& refiner, const SystemInputs& inputs, double& residual);

}  // namespace tvk
