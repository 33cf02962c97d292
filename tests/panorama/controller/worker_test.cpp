#include "panorama/controller/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "foundation/memory/scoped.h"
#include "panorama/compose/output_window.h"
#include "panorama/compose/stitcher.h"
#include "panorama/compose/stitcher_view.h"
#include "panorama/projection/projector.h"
#include "support/picture.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 160, kHeight = 128, kCell = 16;
// Every cell that reaches into the middle of a frame lies inside the frame, so a frame stitched where another lies
// already counts no new cell.
constexpr tvk_Rect kCountedMiddle = {32, 26, 128, 102};

// Four frames 100 pixels apart, which each reach cells that none of the others reach, then the first three again from
// a brighter scene: each adds no cell where its twin lies already, and the picture shows which came last.
const std::vector<int32_t> kFramesAt = {0, 100, 200, 300, 0, 100, 200};
constexpr int32_t kFirstTwin = 4;

tvk_Mvec8Real placedAt(int32_t x) { return translationMotion(-x, 0); }

// A stitcher on a canvas of its own that queues what it stitches, as the controller's does.
struct Bench {
  explicit Bench(tvk_Environment* heap) : canvas(heap), stitcher(heap) {
    EXPECT_EQ(tvk_Panorama4Image_init(&canvas, kCell, kYuv444Yuv, kOutputCopied), TVK_OK);
    stitcher.countingRect = kCountedMiddle;
    EXPECT_EQ(tvk_Panorama4Stitcher_init(&stitcher, kProjectionPerspective, &canvas, kWidth, kHeight, 70, kRenderLater,
                                         kRadialWeight, kBilinearSampling),
              TVK_OK);
  }

  // After rendering every cell, also those that a clear left with nothing else to draw.
  std::vector<uint8_t> view(const Picture& scene) {
    EXPECT_EQ(tvk_Panorama4Stitcher_stitchAll(&stitcher), TVK_OK);
    constexpr tvk_Point kOrigin = {0, 0};
    GuardedImage preview(scene.width, scene.height, kYuv444Yuv);
    preview.fill(77);
    EXPECT_EQ(tvk_Panorama4Stitcher_getImage(&stitcher, &preview, nullptr, &kOrigin, 1, nullptr, nullptr), TVK_OK);
    return pixelsOf(preview);
  }

  Scoped<tvk_Panorama4Image, tvk_construct_Panorama4Image, tvk_destruct_Panorama4Image> canvas;
  Scoped<tvk_Panorama4Stitcher, tvk_construct_Panorama4Stitcher, tvk_destruct_Panorama4Stitcher> stitcher;
};

// A running worker with its two queues.
class Worker {
 public:
  explicit Worker(tvk_Environment* heap) : tasks_(heap), results_(heap), worker_(heap) {
    tvk_LinkedBlockingQueue_init(&tasks_, 100);
    tvk_LinkedBlockingQueue_init(&results_, 100);
    tvk_Panorama4MT_init(&worker_, &tasks_, &results_);
    EXPECT_EQ(tvk_Panorama4MT_run(&worker_), TVK_OK);
  }
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The code of the task that ended the thread, if one did.
  tvk_Result stop() { return tvk_Panorama4MT_stop(&worker_); }

  // The answer to the task. The caller deletes it.
  tvk_Panorama4MTTask* serve(tvk_Panorama4MTTask* task) {
    EXPECT_TRUE(tvk_LinkedBlockingQueue_put(&tasks_, task));
    return static_cast<tvk_Panorama4MTTask*>(tvk_LinkedBlockingQueue_pollMillis(&results_, 20000));
  }

 private:
  using Queue = Scoped<tvk_LinkedBlockingQueue, tvk_construct_LinkedBlockingQueue, tvk_destruct_LinkedBlockingQueue>;
  Queue tasks_;
  Queue results_;
  Scoped<tvk_Panorama4MT, tvk_construct_Panorama4MT, tvk_destruct_Panorama4MT> worker_;
};

int64_t differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int64_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

// The order in which a redraw that erases restitches its frames: a generator seeded by the erase generation and the
// redraw number, run once for each frame before the first pick, and once after each.
std::vector<int32_t> erasingOrder(int32_t seed, int32_t number, int32_t count) {
  uint32_t x = (uint32_t(seed) << 15 | uint32_t(number)) * 123456789u + 12345u;
  const auto advance = [&x] { x = x * (x + 1) + 1; };
  for (int32_t i = 0; i < count; ++i) advance();
  std::vector<int32_t> left(count), order;
  std::iota(left.begin(), left.end(), 0);
  while (!left.empty()) {
    const auto picked = left.begin() + (x >> 5) % left.size();
    order.push_back(*picked);
    left.erase(picked);
    advance();
  }
  return order;
}

// A redraw clears the canvas and stitches the frames again, in their order or, when it erases, in its own, marking
// each kept frame that adds no cell; one whose number is no longer the current one leaves the canvas alone. Either is
// answered.
TEST(ControllerThread, RedrawsAsAFreshStitchOfTheFramesInTheirOrder) {
  const Picture scenes[] = {paintClouds(480, kHeight), expose(paintClouds(480, kHeight), 1.2)};
  std::vector<GuardedImage> frames;
  std::vector<const tvk_Image*> images;
  std::vector<tvk_Mvec8Real> motions;
  for (int32_t frame = 0; frame < std::ssize(kFramesAt); ++frame) {
    const int32_t x = kFramesAt[frame];
    frames.push_back(toImage(crop(scenes[frame >= kFirstTwin], x, 0, kWidth, kHeight), kYuv444Yuv));
    motions.push_back(placedAt(x));
  }
  for (const GuardedImage& frame : frames) images.push_back(&frame);
  const int32_t count = std::ssize(frames);
  const std::vector<int32_t> ids = {4, 9, 11, 12, 20, 21, 30};
  const std::vector<int32_t> flags = {kFrameKept, kFrameRequested, kFrameKept,     kFrameRedundant,
                                      kFrameKept, kFrameKept,      kFrameRequested};
  const GuardedImage stray = toImage(crop(scenes[0], 320, 0, kWidth, kHeight), kYuv444Yuv);
  const tvk_Mvec8Real strayMotion = placedAt(320);

  constexpr int32_t kCurrent = 3;
  const struct {
    bool erases;
    int32_t number;  // below 0: redraw whatever the current number
    int32_t seed;
  } cases[] = {{false, -1, 0},      {false, kCurrent, 0}, {false, 0, 0},       {false, kCurrent + 1, 0},
               {true, -1, 0},       {true, -1, 5},        {true, kCurrent, 0}, {true, kCurrent, 1},
               {true, kCurrent, 6}, {true, kCurrent, 7},  {true, 0, 0},        {true, kCurrent - 1, 2}};
  for (const auto& [erases, number, seed] : cases) {
    SCOPED_TRACE(testing::Message() << "erases " << erases << " number " << number << " seed " << seed);
    TestHeap heap;
    Bench bench(heap);
    ASSERT_EQ(tvk_Panorama4Stitcher_stitch(&bench.stitcher, &stray, &strayMotion, true), TVK_OK);
    const std::vector<uint8_t> before = bench.view(scenes[0]);
    int32_t current = kCurrent;

    tvk_Panorama4MTTask* task = newTask(heap);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(erases
                  ? tvk_Panorama4MTTask_initRedrawWithEraseTask(task, &bench.stitcher, count, ids.data(), images.data(),
                                                                motions.data(), flags.data(), number, &current, seed)
                  : tvk_Panorama4MTTask_initRedrawTask(task, &bench.stitcher, count, images.data(), motions.data(),
                                                       number, &current),
              TVK_OK);
    tvk_Panorama4MTTask* answer;
    {
      Worker worker(heap);
      answer = worker.serve(task);
      EXPECT_EQ(worker.stop(), TVK_OK);
    }
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->kind, erases ? kRedrawWithEraseResult : kRedrawResult);

    const bool redraws = number < 0 || number == current;
    std::vector<int32_t> order(count), expectedFlags = flags;
    std::iota(order.begin(), order.end(), 0);
    if (erases) order = erasingOrder(seed, number, count);
    Bench fresh(heap);
    std::vector<int32_t> placed;
    for (const int32_t frame : order) {
      ASSERT_EQ(tvk_Panorama4Stitcher_stitch(&fresh.stitcher, images[frame], &motions[frame], true), TVK_OK);
      const bool twinThere = std::find(placed.begin(), placed.end(), kFramesAt[frame]) != placed.end();
      placed.push_back(kFramesAt[frame]);
      if (redraws && twinThere && expectedFlags[frame] == kFrameKept) expectedFlags[frame] = kFrameRedundant;
    }
    EXPECT_EQ(differingBytes(bench.view(scenes[0]), redraws ? fresh.view(scenes[0]) : before), 0);
    if (erases) {
      const tvk_Panorama4RedrawTask& result = answer->redraw;
      ASSERT_EQ(result.count, count);
      EXPECT_EQ(std::vector(result.ids, result.ids + count), ids);
      EXPECT_EQ(std::vector(result.eraseFlags, result.eraseFlags + count), expectedFlags);
      EXPECT_EQ(result.orderSeed, seed);
    }
    EXPECT_EQ(deleteTask(answer), TVK_OK);
  }
}

}  // namespace
}  // namespace tvk::test
