// The keypoint matcher at the background refiner's working size: describing one frame, and matching two stored sets.
#include <benchmark/benchmark.h>

#include "bench_scenes.h"
#include "foundation/memory/scoped.h"
#include "motion/keypoints/keypoint_matcher.h"
#include "support/test_heap.h"

namespace tvk::bench {
namespace {

using ScopedMatcher = Scoped<tvk_KeypointMatcher, tvk_construct_KeypointMatcher, tvk_destruct_KeypointMatcher>;

// The size is the camera's default, and startMatcher passes the image's own size on to the
// matcher.
test::GuardedImage frame(double yaw) {
  const test::Camera camera{.angleOfView = kAngleOfView, .yaw = yaw};
  return test::toImage(camera.photograph(sphere()), kYvu420Semiplanar);
}

// Sets angleOfView before init, as matchStoredSets does with method, so both fields are in place
// when the matcher starts.
void startMatcher(ScopedMatcher& matcher, const tvk_Image& base) {
  matcher.angleOfView = kAngleOfView;
  tvk_KeypointMatcher_init(&matcher, base.width, base.height);
  tvk_KeypointMatcher_setBaseImage(&matcher, &base);
}

void describeFrame(benchmark::State& state) {
  const test::GuardedImage image = frame(0);
  test::TestHeap env;
  ScopedMatcher matcher(env);
  startMatcher(matcher, image);
  // startMatcher has already described this image once, so the cost of a first call stays out of
  // the timing.
  for (auto _ : state) tvk_KeypointMatcher_setBaseImage(&matcher, &image);
  state.counters["features"] = matcher.baseCount;
}
BENCHMARK(describeFrame)->Unit(benchmark::kMillisecond);

void matchStoredSets(benchmark::State& state) {
  const test::GuardedImage base = frame(0), turned = frame(0.2);
  test::TestHeap env;
  ScopedMatcher matcher(env);
  matcher.method = static_cast<int32_t>(state.range(0));
  startMatcher(matcher, base);
  // Describes the turned view once, untimed. The views lie 0.2 radians, about 11.5 degrees, apart,
  // so at 70 degrees they overlap widely. The timed calls pass null and bring no new picture,
  // which leaves the matching of the sets already held.
  tvk_KeypointMatcher_addImage(&matcher, &turned);
  for (auto _ : state) tvk_KeypointMatcher_addImage(&matcher, nullptr);
  state.counters["inliers"] = matcher.inlierCount;
}
BENCHMARK(matchStoredSets)->Arg(kMatcherConsensus)->Arg(kMatcherLeastSquares)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvk::bench
