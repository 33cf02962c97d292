#include "motion/keypoints/keypoint_matcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "alignment/solver_contract.h"
#include "foundation/memory/scoped.h"
#include "support/scene.h"
#include "support/shared_data.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

using ScopedMatcher = Scoped<tvk_KeypointMatcher, tvk_construct_KeypointMatcher, tvk_destruct_KeypointMatcher>;
using Matrix = std::array<double, 9>;

Matrix multiplied(const Matrix& a, const Matrix& b) {
  Matrix c = {};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int col = 0; col < 3; ++col) c[3 * r + col] += a[3 * r + k] * b[3 * k + col];
  return c;
}

Matrix transposedOf(const Matrix& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

Matrix cameraMatrix(const Camera& camera, bool inverted) {
  const double f = camera.focalLength(), cx = camera.width / 2.0, cy = camera.height / 2.0;
  if (inverted) return {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  return {f, 0, cx, 0, f, cy, 0, 0, 1};
}

// The motion that takes what `from` sees to where `to` sees it.
tvk_Mvec8Real motionBetween(const Camera& from, const Camera& to) {
  const std::array<double, 9> r = to.rotation(), s = from.rotation();
  const Matrix m = multiplied(cameraMatrix(to, false),
                              multiplied(multiplied(Matrix(r), transposedOf(Matrix(s))), cameraMatrix(from, true)));
  tvk_Mvec8Real motion = {};
  std::copy(m.begin(), m.end(), motion.m);
  return motion;
}

// The angle in radians by which the rotation that `motion` stands for misses the one from `from` to `to`.
double rotationError(const tvk_Mvec8Real& motion, const Camera& from, const Camera& to) {
  Matrix found = {};
  std::copy(motion.m, motion.m + 9, found.begin());
  found = multiplied(cameraMatrix(from, true), multiplied(found, cameraMatrix(from, false)));
  const double determinant = found[0] * (found[4] * found[8] - found[5] * found[7]) -
                             found[1] * (found[3] * found[8] - found[5] * found[6]) +
                             found[2] * (found[3] * found[7] - found[4] * found[6]);
  const double scale = std::cbrt(determinant);
  for (double& value : found) value /= scale;
  const std::array<double, 9> r = to.rotation(), s = from.rotation();
  const Matrix truth = multiplied(Matrix(r), transposedOf(Matrix(s)));
  const Matrix residual = multiplied(transposedOf(found), truth);
  const double cosine = (residual[0] + residual[4] + residual[8] - 1) / 2;
  return std::acos(std::clamp(cosine, -1.0, 1.0));
}

struct TurnResult {
  tvk_Result result;
  int32_t failureCode;
  int32_t inliers;
  double error;
};

TurnResult matchTurn(const Picture& sphere, int32_t method, uint32_t seed = 0x12345678) {
  const Camera base = {};
  const Camera turned = {.yaw = 0.3, .roll = 0.2};
  const Camera guessed = {.yaw = 0.35, .pitch = 0.05, .roll = 0.25};
  const GuardedImage first = toImage(base.photograph(sphere), kYuv420Semiplanar);
  const GuardedImage second = toImage(turned.photograph(sphere), kYuv420Semiplanar);
  TestHeap env;
  ScopedMatcher matcher(env);
  matcher.angleOfView = base.angleOfView;
  matcher.method = method;
  matcher.randomState = seed;
  tvk_Result result = tvk_KeypointMatcher_init(&matcher, base.width, base.height);
  result |= tvk_KeypointMatcher_setBaseImage(&matcher, &first);
  const tvk_Mvec8Real prior = motionBetween(base, guessed);
  result |= tvk_KeypointMatcher_setInitialMvec(&matcher, &prior);
  result |= tvk_KeypointMatcher_addImage(&matcher, &second);
  tvk_Mvec8Real found = {};
  int32_t code = -1;
  tvk_KeypointMatcher_outputMvecReal(&matcher, &found);
  tvk_KeypointMatcher_getFailureCode(&matcher, &code);
  return {result, code, matcher.inlierCount, rotationError(found, base, turned)};
}

const Picture& paintedSphere() {
  static const Picture sphere = paintShapes(3072, 1536);
  return sphere;
}

// Every generator state gives its own trials; none may settle for a candidate that merely explains every match.
void expectRolledTurnsFound(const Picture& sphere, int32_t seeds) {
  for (const int32_t method : {kMatcherConsensus, kMatcherLeastSquares}) {
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(method == kMatcherConsensus ? seeds : 1); ++seed) {
      const TurnResult turn = matchTurn(sphere, method, seed * 2654435761u);
      ASSERT_EQ(turn.result, TVK_OK);
      EXPECT_EQ(turn.failureCode, 0);
      EXPECT_GT(turn.inliers, 30);
      EXPECT_LT(turn.error, 0.01) << "method " << method << ", seed " << seed;
    }
  }
}

TEST(KeypointMatcher, FindsARolledTurnFromAWrongPriorInAPaintedScene) { expectRolledTurnsFound(paintedSphere(), 40); }

TEST(KeypointMatcher, FindsARolledTurnFromAWrongPriorInARealScene) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const char* name : kSceneNames) expectRolledTurnsFound(loadScene(name), 10);
}

}  // namespace
}  // namespace tvk::test
