// An aligner, fed with correspondences between images whose true motions are known.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "alignment/aligner.h"
#include "support/random.h"
#include "support/test_heap.h"

namespace tvk::test {

struct ProblemCamera {
  int32_t width = 640;
  int32_t height = 480;
  double angleOfView = 70.0;

  tvk_Mvec8Real rotation(double yaw, double pitch, double roll) const {
    tvk_Mvec8Real motion = {{}, {yaw, pitch, roll}};
    tvk_Mvec8Real_setRotationAngle(&motion, yaw, pitch, roll, width, height, angleOfView, false);
    return motion;
  }

  // A motion that the solver can represent; `variety` from 1 on makes them differ.
  tvk_Mvec8Real motionFor(int32_t type, int32_t variety) const {
    const double turn = 0.05 * variety - 0.12;
    // The order of the solver types matters here: those from kSolverRotation on get a pure
    // rotation, and those up to kSolverSimilarity a motion without perspective. Variety 1 gives a
    // yaw of 0.07, a pitch of 0.04 and a roll of -0.07 radians.
    if (type >= kSolverRotation) return rotation(0.07 * variety, 0.1 - 0.06 * variety, turn);
    const double scale = type == kSolverRigid ? 1.0 : 0.95 + 0.03 * variety;
    const double a = scale * std::cos(turn), b = scale * std::sin(turn);
    if (type <= kSolverSimilarity) return {{a, -b, 21.0 * variety, b, a, 17.0 - 9 * variety, 0, 0, 1}, {}};
    return {{a, 0.02 - b, 21.0 * variety, b, a - 0.01, 17.0 - 9 * variety, 2e-5 * variety, -4e-5, 1}, {}};
  }

  // The largest distance between the images of a corner.
  double cornerError(const tvk_Mvec8Real& a, const tvk_Mvec8Real& b) const {
    double worst = 0;
    for (const int32_t x : {0, width}) {
      for (const int32_t y : {0, height}) {
        const tvk_PointReal p = mapPoint(a, x, y), q = mapPoint(b, x, y);
        const double distance = std::hypot(p.x - q.x, p.y - q.y);
        if (!(distance <= worst)) worst = distance;
      }
    }
    return worst;
  }
};

// Owns the aligner and the true motions it should find. A test may replace entries of truth, but
// must do so before connect, which derives the matches from truth at the time of the call; then it
// solves and compares through cornerError or angleError.
class AlignmentProblem {
 public:
  struct Match {
    tvk_PointReal first, second;
    double weight;
  };

  AlignmentProblem(int32_t type, int32_t imageNum, ProblemCamera problemCamera = {}) : camera(problemCamera) {
    tvk_construct_MILsm(&aligner, heap);
    EXPECT_EQ(tvk_MILsm_init(&aligner, type, imageNum), TVK_OK);
    EXPECT_EQ(tvk_MILsm_setCameraParam(&aligner, camera.width, camera.height, camera.angleOfView), TVK_OK);
    for (int32_t image = 1; image < imageNum; ++image) truth.push_back(camera.motionFor(type, image));
  }
  ~AlignmentProblem() { tvk_destruct_MILsm(&aligner); }

  // Adds a grid of 96 points of image i with their noisy images in j, weighing from weightScale / 2 to weightScale.
  std::vector<Match> connect(int32_t i, int32_t j, double noise = 0.0, double weightScale = 1.0) {
    // Back from image i to the reference, then on into image j; with i of 0 this is truth[j]
    // itself.
    const tvk_Mvec8Real between = product(truth[j], inverse(truth[i]));
    std::vector<Match> matches;
    for (int32_t index = 0; index < 96; ++index) {
      // Centres of a grid of 12 columns and 8 rows; the integer division index / 12 gives the row,
      // so index 13 lies at (80, 90) in a 640 x 480 image.
      const tvk_PointReal p = {(index % 12 + 0.5) * camera.width / 12, (index / 12 + 0.5) * camera.height / 8};
      tvk_PointReal q = mapPoint(between, p.x, p.y);
      q = {q.x + random.gaussian(noise), q.y + random.gaussian(noise)};
      matches.push_back({p, q, weightScale * (1.0 - index % 3 / 4.0)});
      EXPECT_EQ(tvk_MILsm_addReal(&aligner, i, p.x, p.y, j, q.x, q.y, matches.back().weight), TVK_OK);
    }
    return matches;
  }

  // The failure code. The integer solver takes a single step, so it is asked ten times.
  int32_t solve() {
    const int32_t solves = aligner.type == kSolverIntegerRotation ? 10 : 1;
    // TVK_OK says that the call ran, not that the system had a solution; the failure code tells
    // that.
    for (int32_t i = 0; i < solves; ++i) EXPECT_EQ(tvk_MILsm_solve(&aligner), TVK_OK);
    int32_t code = -1;
    EXPECT_EQ(tvk_MILsm_getFailureCode(&aligner, &code), TVK_OK);
    return code;
  }

  tvk_Mvec8Real motion(int32_t image) const {
    tvk_Mvec8Real result = {};
    EXPECT_EQ(tvk_MILsm_outputMvecReal(&aligner, &result, image), TVK_OK);
    return result;
  }

  double cornerError(int32_t image) const { return camera.cornerError(motion(image), truth[image]); }

  double angleError(int32_t image) const {
    const tvk_Mvec8Real found = motion(image);
    double angles[3];
    // The angles are estimated anew from the matrix, and their differences are not wrapped by a
    // full turn, so the true angles must stay clear of that jump.
    tvk_Mvec8Real_estimateRotationAngle(&angles[0], &angles[1], &angles[2], &found, camera.width, camera.height,
                                        camera.angleOfView);
    const double* expected = truth[image].angles;
    return std::hypot(angles[0] - expected[0], angles[1] - expected[1], angles[2] - expected[2]);
  }

  // Declared before the aligner; the destructor body hands the aligner back while the heap still
  // exists.
  TestHeap heap{1 << 20};
  ProblemCamera camera;
  // IgnoreTheScaleOfAnInitialMotion compares noisy solutions of separate problems to 1e-6, which
  // needs the same noise from a fresh Random.
  Random random;
  std::vector<tvk_Mvec8Real> truth = {kIdentityMotion};
  tvk_MILsm aligner;
};

}  // namespace tvk::test
