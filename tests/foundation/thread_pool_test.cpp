#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/threads/parallel_executor.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

TEST(BlockingQueue, KeepsItsBoundsAndIsDestructedOnlyWhenEmpty) {
  TestHeap heap(1 << 16);
  tvk_LinkedBlockingQueue queue;
  tvk_construct_LinkedBlockingQueue(&queue, heap);
  int item = 0;
  EXPECT_EQ(tvk_LinkedBlockingQueue_init(&queue, 0), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_LinkedBlockingQueue_init(&queue, INT32_MAX), TVK_OUT_OF_MEMORY);
  EXPECT_FALSE(tvk_LinkedBlockingQueue_put(&queue, &item));
  ASSERT_EQ(tvk_LinkedBlockingQueue_init(&queue, 1), TVK_OK);

  EXPECT_FALSE(tvk_LinkedBlockingQueue_put(&queue, nullptr));
  EXPECT_TRUE(tvk_LinkedBlockingQueue_offer(&queue, &item));
  for (const int32_t millis : {-1, 0, 5}) EXPECT_FALSE(tvk_LinkedBlockingQueue_offerMillis(&queue, &item, millis));
  EXPECT_EQ(tvk_LinkedBlockingQueue_size(&queue), 1);
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_BAD_STATE);
  EXPECT_EQ(tvk_LinkedBlockingQueue_poll(&queue), &item);
  for (const int32_t millis : {-1, 0, 5}) EXPECT_EQ(tvk_LinkedBlockingQueue_pollMillis(&queue, millis), nullptr);
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_OK);
}

TEST(BlockingQueue, HandsEveryItemToOneThreadInOrder) {
  constexpr int kSides = 3, kItems = 1000;
  for (const int32_t capacity : {1, 5}) {
    TestHeap heap(1 << 16);
    tvk_LinkedBlockingQueue queue;
    tvk_construct_LinkedBlockingQueue(&queue, heap);
    ASSERT_EQ(tvk_LinkedBlockingQueue_init(&queue, capacity), TVK_OK);
    std::vector<int> visits(kSides * kItems);
    std::vector<std::thread> threads;
    for (int side = 0; side < kSides; ++side) {
      threads.emplace_back([&, side] {
        for (int i = 0; i < kItems; ++i) EXPECT_TRUE(tvk_LinkedBlockingQueue_put(&queue, &visits[side * kItems + i]));
      });
      threads.emplace_back([&] {
        ptrdiff_t latest[kSides] = {-1, -1, -1};
        for (int i = 0; i < kItems; ++i) {
          const ptrdiff_t index = static_cast<int*>(tvk_LinkedBlockingQueue_take(&queue)) - visits.data();
          EXPECT_GT(index, std::exchange(latest[index / kItems], index));
          ++visits[index];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(visits, std::vector<int>(kSides * kItems, 1));
    EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_OK);
  }
}

// Every test ends with a destruct, after which the heap must be empty.
class ThreadPool : public testing::Test {
 protected:
  ThreadPool() { construct(); }
  ~ThreadPool() override { EXPECT_EQ(tvk_destruct_ParallelExecutor(&pool), TVK_OK); }

  void construct() {
    tvk_construct_ParallelExecutor(&pool, heap);
    pool.affinity = false;
  }

  void start(int32_t workers, int32_t capacity, bool callerTakesPart = false) {
    pool.workerCount = workers;
    pool.callerTakesPart = callerTakesPart;
    ASSERT_EQ(tvk_ParallelExecutor_init(&pool, 8, capacity), TVK_OK);
    ASSERT_EQ(tvk_ParallelExecutor_getNumberOfWorkers(&pool), workers + callerTakesPart);
  }

  tvk_Result forkReturning(tvk_Result result) {
    return forkTask(&pool, [result] { return result; });
  }

  void waitUntil(int32_t (*counter)(const tvk_ParallelExecutor*), int32_t count) {
    while (counter(&pool) != count) std::this_thread::yield();
  }

  // Keeps one worker busy until `released` is set.
  void occupyWorker() {
    forkTask(&pool, [this] {
      released.wait(false);
      return TVK_OK;
    });
    waitUntil(tvk_ParallelExecutor_getNumberOfWaitingTasks, 0);
  }

  void releaseWorker() {
    released = true;
    released.notify_all();
  }

  TestHeap heap{1 << 20};
  tvk_ParallelExecutor pool;
  std::atomic<bool> released = false;
};

TEST_F(ThreadPool, RunsAllWorkOnceAndCombinesItsResults) {
  const auto exercise = [](tvk_ParallelExecutor* executor) {
    std::vector<int> visits(50);
    const auto visit = [&visits](int32_t i) {
      ++visits[i];
      return 1 << i % 3;
    };
    for (int round = 0; round < 10; ++round) {
      tvk_Result forked = TVK_OK;
      for (int32_t i = 0; i < 50; ++i) forked |= forkTask(executor, [=] { return visit(i); });
      ASSERT_EQ(forked | tvk_ParallelExecutor_join(executor), 7);
      ASSERT_EQ(tvk_ParallelExecutor_join(executor), TVK_OK);
      ASSERT_EQ(parallelFor(executor, 50, visit), 7);

      const auto part = [](void* counts, int32_t index, int32_t parts) {
        ++static_cast<int*>(counts)[index];
        return parts;
      };
      tvk_Result results = TVK_OK;
      ASSERT_EQ(tvk_ParallelExecutor_execute(executor, part, visits.data(), 50, &results), TVK_OK);
      ASSERT_EQ(results, 50);
    }
    EXPECT_EQ(visits, std::vector<int>(50, 30));
  };
  exercise(nullptr);
  for (const auto& [workers, callerTakesPart] : {std::pair{1, false}, {4, false}, {0, true}, {3, true}}) {
    start(workers, 64, callerTakesPart);
    exercise(&pool);
    ASSERT_EQ(tvk_destruct_ParallelExecutor(&pool), TVK_OK);
    construct();
  }
}

TEST_F(ThreadPool, RefusesATaskWhenFullAndDropsWaitingOnesAtShutdown) {
  start(1, 2);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(forkReturning(8), TVK_OK);
  waitUntil(tvk_ParallelExecutor_getNumberOfFinishedTasks, 2);
  occupyWorker();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(forkReturning(16), TVK_OK);
  const uint32_t bytesInUse = heap.bytesInUse();
  EXPECT_EQ(forkReturning(32), TVK_BAD_STATE);
  EXPECT_EQ(heap.bytesInUse(), bytesInUse);

  EXPECT_EQ(tvk_ParallelExecutor_shutdown(&pool), TVK_BAD_STATE);  // the finished queue is full as well
  EXPECT_EQ(forkReturning(32), TVK_TASK_DROPPED);
  releaseWorker();
  EXPECT_EQ(tvk_ParallelExecutor_join(&pool), 8 | TVK_TASK_DROPPED);
  EXPECT_EQ(tvk_ParallelExecutor_getNumberOfTasks(&pool), 0);
  EXPECT_EQ(parallelFor(&pool, 3, [](int32_t) { ADD_FAILURE(); }), TVK_TASK_DROPPED);
}

TEST_F(ThreadPool, JoiningCallerNeedsNoRoomInTheFinishedQueue) {
  start(1, 2, true);
  for (int i = 0; i < 2; ++i) forkReturning(8);
  waitUntil(tvk_ParallelExecutor_getNumberOfFinishedTasks, 2);
  occupyWorker();
  forkTask(&pool, [this] {
    releaseWorker();
    return 16;
  });
  EXPECT_EQ(tvk_ParallelExecutor_join(&pool), 8 | 16);
}

TEST_F(ThreadPool, ExecuteWaitsForThePartsThatFoundRoom) {
  start(2, 2);
  std::atomic<int> running = 0;
  const auto slowPart = [](void* counter, int32_t, int32_t) {
    ++*static_cast<std::atomic<int>*>(counter);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --*static_cast<std::atomic<int>*>(counter);
    return 8;
  };
  tvk_Result results = TVK_OK;
  EXPECT_EQ(tvk_ParallelExecutor_execute(&pool, slowPart, &running, 100, &results), TVK_BAD_STATE);
  EXPECT_EQ(results, 8);
  EXPECT_EQ(running, 0);
}

TEST_F(ThreadPool, ExecuteLosesNoTaskThatWasLeftUnjoined) {
  start(1, 4);
  forkReturning(8);
  EXPECT_EQ(parallelFor(&pool, 1, [](int32_t) {}), TVK_BAD_STATE);
  EXPECT_EQ(tvk_ParallelExecutor_join(&pool), 8);
}

TEST_F(ThreadPool, HandsBackATaskThatWasQueuedByHand) {
  start(1, 1);
  const auto twice = [](void* argument) { return 2 * *static_cast<int32_t*>(argument); };
  tvk_ParallelExecutorTask* task = tvk_ParallelExecutor_newTask_v1(&pool, twice, sizeof(int32_t));
  *argumentOf<int32_t>(task) += 21;
  ASSERT_TRUE(tvk_ParallelExecutor_put(&pool, task));
  ASSERT_EQ(tvk_ParallelExecutor_take(&pool), task);
  EXPECT_EQ(task->result, 42);
  EXPECT_EQ(tvk_ParallelExecutor_poll(&pool), nullptr);
  EXPECT_EQ(tvk_ParallelExecutor_getNumberOfTasks(&pool), 0);
  EXPECT_EQ(tvk_ParallelExecutor_deleteTask(&pool, task), TVK_OK);
}

TEST_F(ThreadPool, PinsItsWorkersWhereItMay) {
  const int allowed = sched_getcpu();
  if (allowed >= 31) GTEST_SKIP() << "running beyond the reach of the mask";
  pool.affinity = true;
  pool.processorMask = 1u << allowed;
  start(2, 4);
  parallelFor(&pool, 4, [allowed](int32_t) { EXPECT_EQ(sched_getcpu(), allowed); });

  pool.processorMask = 1u << 31;  // absent on most machines
  start(1, 4);
  EXPECT_EQ(parallelFor(&pool, 4, [](int32_t) {}), TVK_OK);
}

TEST_F(ThreadPool, LeavesNothingBehindWhenMemoryRunsOut) {
  expectEveryFailureReported([](tvk_Environment* env) {
    tvk_ParallelExecutor executor;
    tvk_construct_ParallelExecutor(&executor, env);
    if (const tvk_Result result = tvk_ParallelExecutor_init(&executor, 2, 4)) return result;
    tvk_Result result = forkTask(&executor, [] { return TVK_OK; });
    result |= tvk_ParallelExecutor_join(&executor);
    return result | tvk_destruct_ParallelExecutor(&executor);
  });
}

}  // namespace
}  // namespace tvk::test
