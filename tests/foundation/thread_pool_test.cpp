/*
 * Exercises a bounded blocking queue of pointers and the thread pool that goes with it, from
 * several threads and with invalid arguments. Queue tests construct a queue on a test heap, init
 * it with a capacity, and may destruct it only once it is empty. Pool tests share a fixture that
 * constructs the pool, sets its fields before init and destructs it at the end. Tasks return
 * distinct bits which join combines with OR, so one number shows which tasks ran. Where a test
 * depends on timing, it holds a worker on an atomic flag or waits for a queue count before going
 * on.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/threads/parallel_executor.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;

// The clock that a timed wait's deadline is set on, in nanoseconds.
int64_t wallClockNanos() {
  // The seconds are widened to 64 bits before the multiplication, as a count of nanoseconds passes
  // 32 bits after a few seconds.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Something to hand the queues: a call returns a pointer, or a count of items or results.
using Answer = std::function<int64_t()>;
// Turns a pointer into 1 or 0, so that calls returning an item or a task fit the same tables as
// those returning codes and counts.
int64_t answerOf(const void* item) { return item ? 1 : 0; }

TEST(BlockingQueue, KeepsItsBoundsAndIsDestructedOnlyWhenEmpty) {
  TestHeap heap(1 << 16);
  tvk_LinkedBlockingQueue queue;
  tvk_construct_LinkedBlockingQueue(&queue, heap);
  int item = 0;
  // Both failed inits must leave the queue as it was constructed: put then answers false rather
  // than waiting for room, and a later init with a valid capacity still succeeds.
  EXPECT_EQ(tvk_LinkedBlockingQueue_init(&queue, 0), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_LinkedBlockingQueue_init(&queue, INT32_MAX), TVK_OUT_OF_MEMORY);
  EXPECT_FALSE(tvk_LinkedBlockingQueue_put(&queue, &item));
  ASSERT_EQ(tvk_LinkedBlockingQueue_init(&queue, 1), TVK_OK);

  EXPECT_FALSE(tvk_LinkedBlockingQueue_put(&queue, nullptr));
  EXPECT_TRUE(tvk_LinkedBlockingQueue_offer(&queue, &item));
  // The single place is taken, so each wait ends in refusal. A negative time must end as well, not
  // wait for ever.
  for (const int32_t millis : {-1, 0, 5}) EXPECT_FALSE(tvk_LinkedBlockingQueue_offerMillis(&queue, &item, millis));
  EXPECT_EQ(tvk_LinkedBlockingQueue_size(&queue), 1);
  // A refused destruct has to leave the queue working, as the next line still takes the item out.
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_BAD_STATE);
  EXPECT_EQ(tvk_LinkedBlockingQueue_poll(&queue), &item);
  for (const int32_t millis : {-1, 0, 5}) EXPECT_EQ(tvk_LinkedBlockingQueue_pollMillis(&queue, millis), nullptr);
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_OK);
}

// Three threads put 1000 items each while three others take 1000 each, so puts and takes balance,
// every thread can finish and the queue ends empty, as destruct demands. An item is the address of
// its own counter in `visits`; one lost or handed out twice would leave a count other than 1.
TEST(BlockingQueue, HandsEveryItemToOneThreadInOrder) {
  constexpr int kSides = 3, kItems = 1000;
  // With room for one item, a putter has to wait for a taker after every put; with room for five,
  // fewer than the six threads, several items can be queued and their order matters.
  for (const int32_t capacity : {1, 5}) {
    TestHeap heap(1 << 16);
    tvk_LinkedBlockingQueue queue;
    tvk_construct_LinkedBlockingQueue(&queue, heap);
    ASSERT_EQ(tvk_LinkedBlockingQueue_init(&queue, capacity), TVK_OK);
    std::vector<int> visits(kSides * kItems);
    std::vector<std::thread> threads;
    for (int side = 0; side < kSides; ++side) {
      // `side` is captured by value because the loop changes it while the thread runs.
      threads.emplace_back([&, side] {
        for (int i = 0; i < kItems; ++i) EXPECT_TRUE(tvk_LinkedBlockingQueue_put(&queue, &visits[side * kItems + i]));
      });
      threads.emplace_back([&] {
        // One entry for each putter, local to this taker. It starts below index 0, so that a
        // putter's first item also counts as an advance.
        ptrdiff_t latest[kSides] = {-1, -1, -1};
        for (int i = 0; i < kItems; ++i) {
          // The distance from the start of `visits` names the putter and its position: index 2005
          // is item 5 of putter 2. Several takers share the items of one putter, so a taker may
          // see gaps, but in a first-in, first-out queue its indexes from one putter must still
          // rise.
          const ptrdiff_t index = static_cast<int*>(tvk_LinkedBlockingQueue_take(&queue)) - visits.data();
          EXPECT_GT(index, std::exchange(latest[index / kItems], index));
          // The counter needs no lock as long as each item reaches a single taker, and the joins
          // below make the counts visible to the main thread.
          ++visits[index];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(visits, std::vector<int>(kSides * kItems, 1));
    EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_OK);
  }
}

// A timed call on an empty or full queue gives up no sooner than its time has run out, and a call of the other side
// ends it at once; a waiter that has to wait its whole patience has missed its turn.
TEST(BlockingQueue, TimedCallsWaitTheirTimeUnlessTheOtherSideActs) {
  constexpr int32_t kPatience = 10'000;  // ms
  TestHeap heap(1 << 16);
  tvk_LinkedBlockingQueue queue;
  tvk_construct_LinkedBlockingQueue(&queue, heap);
  ASSERT_EQ(tvk_LinkedBlockingQueue_init(&queue, 1), TVK_OK);
  int first = 0, second = 0;
  // Each round begins and ends with an empty queue: the poll times out on it, the offer fills its
  // one place so that the second offer times out, and the last poll clears it for the next round.
  for (const int32_t millis : {1, 20}) {
    SCOPED_TRACE(millis);
    int64_t begun = wallClockNanos();
    EXPECT_EQ(tvk_LinkedBlockingQueue_pollMillis(&queue, millis), nullptr);
    EXPECT_GE(wallClockNanos() - begun, millis * kNanosPerMilli);
    ASSERT_TRUE(tvk_LinkedBlockingQueue_offer(&queue, &first));
    begun = wallClockNanos();
    EXPECT_FALSE(tvk_LinkedBlockingQueue_offerMillis(&queue, &second, millis));
    EXPECT_GE(wallClockNanos() - begun, millis * kNanosPerMilli);
    EXPECT_EQ(tvk_LinkedBlockingQueue_poll(&queue), &first);
  }

  ASSERT_TRUE(tvk_LinkedBlockingQueue_offer(&queue, &first));
  {
    // The pause makes it likely that the offer below is already waiting when the place comes free,
    // but the outcome is the same in either order. The jthread joins at the closing brace, so the
    // take is over before the queue is polled again.
    const std::jthread taker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(tvk_LinkedBlockingQueue_take(&queue), &first);
    });
    EXPECT_TRUE(tvk_LinkedBlockingQueue_offerMillis(&queue, &second, kPatience));
  }
  EXPECT_EQ(tvk_LinkedBlockingQueue_poll(&queue), &second);
  {
    // The same with the sides exchanged: the queue is empty now, and the put has to wake the
    // waiting poll.
    const std::jthread putter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(tvk_LinkedBlockingQueue_put(&queue, &first));
    });
    EXPECT_EQ(tvk_LinkedBlockingQueue_pollMillis(&queue, kPatience), &first);
  }
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&queue), TVK_OK);
}

// Each call with a null queue or item, a queue that was only constructed or a capacity below 1 answers at once and
// changes nothing: a live queue keeps its item, and the heap gives nothing out.
TEST(BlockingQueue, RefusesNullAndInvalidArgumentsHarmlessly) {
  TestHeap heap(1 << 16);
  tvk_LinkedBlockingQueue live, unready;
  tvk_construct_LinkedBlockingQueue(&live, heap);
  tvk_construct_LinkedBlockingQueue(&unready, heap);
  // A capacity of 2 with one item leaves a place free, so a call that wrongly accepted something
  // would show up in the size of the queue.
  ASSERT_EQ(tvk_LinkedBlockingQueue_init(&live, 2), TVK_OK);
  int item = 0, other = 0;
  ASSERT_TRUE(tvk_LinkedBlockingQueue_offer(&live, &item));
  const uint32_t bytesInUse = heap.bytesInUse();

  // The rows run in order on the same two queues. The last two read the live queue's size and
  // capacity after all refused calls, so they must stay last. Put and take on a null or unready
  // queue have to answer rather than wait, since no other thread would ever wake them.
  const struct {
    const char* call;
    Answer run;
    int64_t expected;
  } cases[] = {
      {"init(null, 1)", [] { return tvk_LinkedBlockingQueue_init(nullptr, 1); }, TVK_BAD_ARGUMENT},
      {"init(live, 0)", [&] { return tvk_LinkedBlockingQueue_init(&live, 0); }, TVK_BAD_ARGUMENT},
      {"init(live, -3)", [&] { return tvk_LinkedBlockingQueue_init(&live, -3); }, TVK_BAD_ARGUMENT},
      {"init(live, INT32_MIN)", [&] { return tvk_LinkedBlockingQueue_init(&live, INT32_MIN); }, TVK_BAD_ARGUMENT},
      {"destruct(null)", [] { return tvk_destruct_LinkedBlockingQueue(nullptr); }, TVK_BAD_ARGUMENT},
      {"destruct(live)", [&] { return tvk_destruct_LinkedBlockingQueue(&live); }, TVK_BAD_STATE},
      {"getCapacity(null)", [] { return tvk_LinkedBlockingQueue_getCapacity(nullptr); }, -1},
      {"size(null)", [] { return tvk_LinkedBlockingQueue_size(nullptr); }, -1},
      {"put(null, item)", [&] { return tvk_LinkedBlockingQueue_put(nullptr, &other); }, 0},
      {"offer(null, item)", [&] { return tvk_LinkedBlockingQueue_offer(nullptr, &other); }, 0},
      {"offerMillis(null, item)", [&] { return tvk_LinkedBlockingQueue_offerMillis(nullptr, &other, 5); }, 0},
      {"put(live, null)", [&] { return tvk_LinkedBlockingQueue_put(&live, nullptr); }, 0},
      {"offer(live, null)", [&] { return tvk_LinkedBlockingQueue_offer(&live, nullptr); }, 0},
      {"offerMillis(live, null)", [&] { return tvk_LinkedBlockingQueue_offerMillis(&live, nullptr, 5); }, 0},
      {"put(unready)", [&] { return tvk_LinkedBlockingQueue_put(&unready, &other); }, 0},
      {"offer(unready)", [&] { return tvk_LinkedBlockingQueue_offer(&unready, &other); }, 0},
      {"offerMillis(unready)", [&] { return tvk_LinkedBlockingQueue_offerMillis(&unready, &other, 5); }, 0},
      {"take(null)", [] { return answerOf(tvk_LinkedBlockingQueue_take(nullptr)); }, 0},
      {"poll(null)", [] { return answerOf(tvk_LinkedBlockingQueue_poll(nullptr)); }, 0},
      {"pollMillis(null)", [] { return answerOf(tvk_LinkedBlockingQueue_pollMillis(nullptr, 5)); }, 0},
      {"take(unready)", [&] { return answerOf(tvk_LinkedBlockingQueue_take(&unready)); }, 0},
      {"poll(unready)", [&] { return answerOf(tvk_LinkedBlockingQueue_poll(&unready)); }, 0},
      {"pollMillis(unready)", [&] { return answerOf(tvk_LinkedBlockingQueue_pollMillis(&unready, 5)); }, 0},
      {"size(unready)", [&] { return tvk_LinkedBlockingQueue_size(&unready); }, 0},
      {"size(live)", [&] { return tvk_LinkedBlockingQueue_size(&live); }, 1},
      {"getCapacity(live)", [&] { return tvk_LinkedBlockingQueue_getCapacity(&live); }, 2},
  };
  for (const auto& [call, run, expected] : cases) EXPECT_EQ(run(), expected) << call;

  EXPECT_EQ(heap.bytesInUse(), bytesInUse);
  EXPECT_EQ(tvk_LinkedBlockingQueue_poll(&live), &item);
  EXPECT_EQ(tvk_LinkedBlockingQueue_poll(&live), nullptr);
  // A queue that never had a successful init can be destructed just the same.
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&unready), TVK_OK);
  EXPECT_EQ(tvk_destruct_LinkedBlockingQueue(&live), TVK_OK);
}

// Every test ends with a destruct, after which the heap must be empty.
class ThreadPool : public testing::Test {
 protected:
  ThreadPool() { construct(); }
  // The destructor's body runs before the members are destroyed, so the heap is still there to
  // take the pool's memory back.
  ~ThreadPool() override { EXPECT_EQ(tvk_destruct_ParallelExecutor(&pool), TVK_OK); }

  // Kept apart from the constructor for tests that destruct the pool midway, as the fixture's
  // destructor needs a constructed pool at the end. Pinning is off, so the workers may run on any
  // processor unless a test asks otherwise.
  void construct() {
    tvk_construct_ParallelExecutor(&pool, heap);
    pool.affinity = false;
  }

  // The fields are set before init, which reads them. The pool gets `workers` threads although
  // init is passed 8, and a caller that takes part counts as one more: 3 workers and the caller
  // make 4.
  void start(int32_t workers, int32_t capacity, bool callerTakesPart = false) {
    pool.workerCount = workers;
    pool.callerTakesPart = callerTakesPart;
    ASSERT_EQ(tvk_ParallelExecutor_init(&pool, 8, capacity), TVK_OK);
    ASSERT_EQ(tvk_ParallelExecutor_getNumberOfWorkers(&pool), workers + callerTakesPart);
  }

  // Returns what the fork itself answers; `result` comes out only through a later join. Tests use
  // single bits such as 8, 16 and 32, so that the combined value shows which tasks ran.
  tvk_Result forkReturning(tvk_Result result) {
    return forkTask(&pool, [result] { return result; });
  }

  // Has no time limit, so `count` must be a value that the counter reaches and then keeps; one
  // that it only passes through could be missed.
  void waitUntil(int32_t (*counter)(const tvk_ParallelExecutor*), int32_t count) {
    while (counter(&pool) != count) std::this_thread::yield();
  }

  // Keeps one worker busy until `released` is set.
  void occupyWorker() {
    // The wait returns at once if `released` is already true, so a worker can be held only once in
    // each test. A test that calls this must also call releaseWorker, or the task never ends.
    forkTask(&pool, [this] {
      released.wait(false);
      return TVK_OK;
    });
    // Nothing waiting means that the worker has picked the task up, which leaves the whole
    // capacity of the waiting queue to the test.
    waitUntil(tvk_ParallelExecutor_getNumberOfWaitingTasks, 0);
  }

  void releaseWorker() {
    // The flag is set before the notification, because a woken wait looks at the value again and
    // would go on sleeping if it were still false.
    released = true;
    released.notify_all();
  }

  TestHeap heap{1 << 20};
  tvk_ParallelExecutor pool;
  std::atomic<bool> released = false;
};

TEST_F(ThreadPool, RunsAllWorkOnceAndCombinesItsResults) {
  // Runs 50 indexes by three routes in each round: single forks with a join, parallelFor, and
  // execute. Over 10 rounds each index is visited 3 * 10 = 30 times.
  const auto exercise = [](tvk_ParallelExecutor* executor) {
    std::vector<int> visits(50);
    const auto visit = [&visits](int32_t i) {
      ++visits[i];
      // % binds tighter than <<, so index 5 gives 1 << 2 = 4. Over all indexes the results are 1,
      // 2 and 4, which combine to 7.
      return 1 << i % 3;
    };
    for (int round = 0; round < 10; ++round) {
      tvk_Result forked = TVK_OK;
      // The forks' own answers are gathered as well: without a pool, join has nothing to report
      // and answers TVK_OK, so the results can only come back from the forks.
      for (int32_t i = 0; i < 50; ++i) forked |= forkTask(executor, [=] { return visit(i); });
      ASSERT_EQ(forked | tvk_ParallelExecutor_join(executor), 7);
      // The first join has used the results up, so a second one finds none.
      ASSERT_EQ(tvk_ParallelExecutor_join(executor), TVK_OK);
      ASSERT_EQ(parallelFor(executor, 50, visit), 7);

      // Each part returns the number of parts, and 50 combined with itself by OR stays 50. The
      // combined result comes through the last argument, apart from execute's own code.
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
  // The capacity of 64 used here is more than the 50 tasks of a round, so none is refused. With 0
  // workers, the joining caller has to run everything itself.
  for (const auto& [workers, callerTakesPart] : {std::pair{1, false}, {4, false}, {0, true}, {3, true}}) {
    start(workers, 64, callerTakesPart);
    exercise(&pool);
    ASSERT_EQ(tvk_destruct_ParallelExecutor(&pool), TVK_OK);
    // Sets the pool up for the next round, and after the last one for the fixture's destructor.
    construct();
  }
}

TEST_F(ThreadPool, RefusesATaskWhenFullAndDropsWaitingOnesAtShutdown) {
  // With one worker and a capacity of 2, the test fills both queues: two results of 8 stay in the
  // finished one, then the worker is held while two tasks of 16 fill the waiting one.
  start(1, 2);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(forkReturning(8), TVK_OK);
  waitUntil(tvk_ParallelExecutor_getNumberOfFinishedTasks, 2);
  occupyWorker();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(forkReturning(16), TVK_OK);
  const uint32_t bytesInUse = heap.bytesInUse();
  EXPECT_EQ(forkReturning(32), TVK_BAD_STATE);
  // The refused fork must also have freed the task record it made.
  EXPECT_EQ(heap.bytesInUse(), bytesInUse);

  // A dropped task's result is 2 as callers read it, apart from every code of a task that ran, in progress (1) too.
  constexpr tvk_Result kDropped = 2;
  EXPECT_EQ(tvk_ParallelExecutor_shutdown(&pool), TVK_BAD_STATE);  // the finished queue is full as well
  EXPECT_EQ(forkReturning(32), kDropped);
  releaseWorker();
  // The 16 is absent because the two waiting tasks were dropped and never ran; the held task ran
  // to its end but returned TVK_OK, which adds no bit.
  EXPECT_EQ(tvk_ParallelExecutor_join(&pool), 8 | kDropped);
  EXPECT_EQ(tvk_ParallelExecutor_getNumberOfTasks(&pool), 0);
  EXPECT_EQ(parallelFor(&pool, 3, [](int32_t) { ADD_FAILURE(); }), kDropped);
}

// The only worker is held and the finished queue is full, so the last task can be run by nobody
// but the caller inside join. That task is also the one that frees the worker: if the caller
// needed a place for its result before going on, nothing would move.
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

// Two workers and two waiting places cannot keep up with 100 parts of 10 ms each, so some parts
// are refused and execute reports it. Those accepted still use `running` through a pointer, so
// execute may return only after they have ended, which the final count of 0 checks.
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

// An unjoined task makes parallelFor refuse to start, since its own join would mix up the two sets
// of results. The 8 must still be there for the caller's join afterwards.
TEST_F(ThreadPool, ExecuteLosesNoTaskThatWasLeftUnjoined) {
  start(1, 4);
  forkReturning(8);
  EXPECT_EQ(parallelFor(&pool, 1, [](int32_t) {}), TVK_BAD_STATE);
  EXPECT_EQ(tvk_ParallelExecutor_join(&pool), 8);
}

TEST_F(ThreadPool, HandsBackATaskThatWasQueuedByHand) {
  start(1, 1);
  const auto twice = [](void* argument) { return 2 * *static_cast<int32_t*>(argument); };
  // The record comes with room for a four-byte argument that starts as zero, so adding 21 leaves
  // 21 and the task's result is 42.
  tvk_ParallelExecutorTask* task = tvk_ParallelExecutor_newTask_v1(&pool, twice, sizeof(int32_t));
  *argumentOf<int32_t>(task) += 21;
  ASSERT_TRUE(tvk_ParallelExecutor_put(&pool, task));
  // Taking the record hands it back to the caller, who has to delete it; the pool no longer counts
  // it among its tasks.
  ASSERT_EQ(tvk_ParallelExecutor_take(&pool), task);
  EXPECT_EQ(task->result, 42);
  EXPECT_EQ(tvk_ParallelExecutor_poll(&pool), nullptr);
  EXPECT_EQ(tvk_ParallelExecutor_getNumberOfTasks(&pool), 0);
  EXPECT_EQ(tvk_ParallelExecutor_deleteTask(&pool, task), TVK_OK);
}

TEST_F(ThreadPool, PinsItsWorkersWhereItMay) {
  // The processor this thread is running on is one that it is allowed to use, which processor 0
  // need not be.
  const int allowed = sched_getcpu();
  // Bit 31 is kept for the second half, where it stands for a processor that is probably absent.
  if (allowed >= 31) GTEST_SKIP() << "running beyond the reach of the mask";
  pool.affinity = true;
  pool.processorMask = 1u << allowed;
  start(2, 4);
  parallelFor(&pool, 4, [allowed](int32_t) { EXPECT_EQ(sched_getcpu(), allowed); });

  pool.processorMask = 1u << 31;  // absent on most machines
  // Init runs again on a pool that is still live, with no destruct between, and the worker count
  // goes from 2 to 1. A worker that cannot be pinned must still run its tasks.
  start(1, 4);
  EXPECT_EQ(parallelFor(&pool, 4, [](int32_t) {}), TVK_OK);
}

TEST_F(ThreadPool, LeavesNothingBehindWhenMemoryRunsOut) {
  expectEveryFailureReported([](tvk_Environment* env) {
    tvk_ParallelExecutor executor;
    tvk_construct_ParallelExecutor(&executor, env);
    // No destruct follows a failed init here, so init has to give back by itself whatever it had
    // taken.
    if (const tvk_Result result = tvk_ParallelExecutor_init(&executor, 2, 4)) return result;
    tvk_Result result = forkTask(&executor, [] { return TVK_OK; });
    // Join and destruct run even if the fork failed, and OR keeps its error in the value returned.
    result |= tvk_ParallelExecutor_join(&executor);
    return result | tvk_destruct_ParallelExecutor(&executor);
  });
}

// Each call with a null pool, function, argument or task, or with a size below its least, answers with its code and
// changes nothing: the heap gives nothing out, and the pool still runs what it is given.
TEST_F(ThreadPool, RefusesNullAndInvalidArgumentsHarmlessly) {
  start(1, 4);
  const tvk_TaskFunction task = [](void*) { return TVK_OK; };
  int32_t argument = 0;
  // A real task that is never queued. Rows with a null pool are given it and must leave it to the
  // caller, who deletes it at the end.
  tvk_ParallelExecutorTask* record = tvk_ParallelExecutor_newTask_v1(&pool, task, 0);
  ASSERT_NE(record, nullptr);
  tvk_ParallelExecutor unconfigured;
  tvk_construct_ParallelExecutor(&unconfigured, heap);
  // No workers is a valid setting when the caller takes part, as an earlier test shows; here
  // nobody is left to do the work, so init must refuse.
  unconfigured.workerCount = 0;
  // Starts as something other than TVK_OK. The row after join2(null) expects TVK_OK in it, so
  // those two rows have to keep their order.
  tvk_Result results = 7;
  const uint32_t bytesInUse = heap.bytesInUse();

  // A null pool is not an error for fork and execute, which then work in the caller's thread, so
  // their rows pair it with a null function. For the same reason a null pool counts 1 worker, the
  // caller, while its task counts are -1.
  const struct {
    const char* call;
    Answer run;
    int64_t expected;
  } cases[] = {
      {"construct(null)", [&] { return tvk_construct_ParallelExecutor(nullptr, heap); }, TVK_BAD_ARGUMENT},
      {"init(null)", [] { return tvk_ParallelExecutor_init(nullptr, 1, 4); }, TVK_BAD_ARGUMENT},
      {"init(0 threads)", [&] { return tvk_ParallelExecutor_init(&pool, 0, 4); }, TVK_BAD_ARGUMENT},
      {"init(capacity 0)", [&] { return tvk_ParallelExecutor_init(&pool, 4, 0); }, TVK_BAD_ARGUMENT},
      {"init(nobody to work)", [&] { return tvk_ParallelExecutor_init(&unconfigured, 1, 4); }, TVK_BAD_ARGUMENT},
      {"destruct(null)", [] { return tvk_destruct_ParallelExecutor(nullptr); }, TVK_BAD_ARGUMENT},
      {"shutdown(null)", [] { return tvk_ParallelExecutor_shutdown(nullptr); }, TVK_BAD_ARGUMENT},
      {"fork(null function)", [&] { return tvk_ParallelExecutor_fork(&pool, nullptr, nullptr, 0); }, TVK_BAD_ARGUMENT},
      {"fork(null pool, null function)", [] { return tvk_ParallelExecutor_fork(nullptr, nullptr, nullptr, 0); },
       TVK_BAD_ARGUMENT},
      {"fork(null argument of 4 bytes)", [&] { return tvk_ParallelExecutor_fork(&pool, task, nullptr, 4); },
       TVK_BAD_ARGUMENT},
      {"fork(argument of -1 bytes)", [&] { return tvk_ParallelExecutor_fork(&pool, task, &argument, -1); },
       TVK_BAD_ARGUMENT},
      {"execute(null function)", [&] { return tvk_ParallelExecutor_execute(&pool, nullptr, nullptr, 2, &results); },
       TVK_BAD_ARGUMENT},
      {"execute(null pool, null function)",
       [&] { return tvk_ParallelExecutor_execute(nullptr, nullptr, nullptr, 2, &results); }, TVK_BAD_ARGUMENT},
      {"newTask(null pool)", [&] { return answerOf(tvk_ParallelExecutor_newTask(nullptr, task, &argument, 4)); }, 0},
      {"newTask(null function)", [&] { return answerOf(tvk_ParallelExecutor_newTask(&pool, nullptr, &argument, 4)); },
       0},
      {"newTask(null argument)", [&] { return answerOf(tvk_ParallelExecutor_newTask(&pool, task, nullptr, 4)); }, 0},
      {"newTask(-1 bytes)", [&] { return answerOf(tvk_ParallelExecutor_newTask(&pool, task, &argument, -1)); }, 0},
      {"newTask_v1(null pool)", [&] { return answerOf(tvk_ParallelExecutor_newTask_v1(nullptr, task, 0)); }, 0},
      {"newTask_v1(null function)", [&] { return answerOf(tvk_ParallelExecutor_newTask_v1(&pool, nullptr, 0)); }, 0},
      {"newTask_v1(-1 bytes)", [&] { return answerOf(tvk_ParallelExecutor_newTask_v1(&pool, task, -1)); }, 0},
      {"deleteTask(null pool)", [&] { return tvk_ParallelExecutor_deleteTask(nullptr, record); }, TVK_BAD_ARGUMENT},
      {"deleteTask(null task)", [&] { return tvk_ParallelExecutor_deleteTask(&pool, nullptr); }, TVK_BAD_ARGUMENT},
      {"fork_v1(null pool)", [&] { return tvk_ParallelExecutor_fork_v1(nullptr, record); }, TVK_BAD_ARGUMENT},
      {"fork_v1(null task)", [&] { return tvk_ParallelExecutor_fork_v1(&pool, nullptr); }, TVK_BAD_ARGUMENT},
      {"put(null pool)", [&] { return tvk_ParallelExecutor_put(nullptr, record); }, 0},
      {"offer(null pool)", [&] { return tvk_ParallelExecutor_offer(nullptr, record); }, 0},
      {"offerMillis(null pool)", [&] { return tvk_ParallelExecutor_offerMillis(nullptr, record, 5); }, 0},
      {"put(null task)", [&] { return tvk_ParallelExecutor_put(&pool, nullptr); }, 0},
      {"offer(null task)", [&] { return tvk_ParallelExecutor_offer(&pool, nullptr); }, 0},
      {"offerMillis(null task)", [&] { return tvk_ParallelExecutor_offerMillis(&pool, nullptr, 5); }, 0},
      {"take(null)", [] { return answerOf(tvk_ParallelExecutor_take(nullptr)); }, 0},
      {"poll(null)", [] { return answerOf(tvk_ParallelExecutor_poll(nullptr)); }, 0},
      {"pollMillis(null)", [] { return answerOf(tvk_ParallelExecutor_pollMillis(nullptr, 5)); }, 0},
      {"join(null)", [] { return tvk_ParallelExecutor_join(nullptr); }, TVK_OK},
      {"join2(null)", [&] { return tvk_ParallelExecutor_join2(nullptr, &results); }, TVK_OK},
      {"results of join2(null)", [&] { return results; }, TVK_OK},
      {"getNumberOfWorkers(null)", [] { return tvk_ParallelExecutor_getNumberOfWorkers(nullptr); }, 1},
      {"getNumberOfActualWorkers(null)", [] { return tvk_ParallelExecutor_getNumberOfActualWorkers(nullptr); }, 1},
      {"getNumberOfTasks(null)", [] { return tvk_ParallelExecutor_getNumberOfTasks(nullptr); }, -1},
      {"getNumberOfWaitingTasks(null)", [] { return tvk_ParallelExecutor_getNumberOfWaitingTasks(nullptr); }, -1},
      {"getNumberOfFinishedTasks(null)", [] { return tvk_ParallelExecutor_getNumberOfFinishedTasks(nullptr); }, -1},
      {"getBufferSize(0 threads)", [] { return tvk_ParallelExecutor_getBufferSize(0, 1, 0, 0); }, -1},
      {"getBufferSize(capacity 0)", [] { return tvk_ParallelExecutor_getBufferSize(1, 0, 0, 0); }, -1},
      {"getBufferSize(-1 bytes)", [] { return tvk_ParallelExecutor_getBufferSize(1, 1, -1, 0); }, -1},
      {"getBufferSize(-1 tasks)", [] { return tvk_ParallelExecutor_getBufferSize(1, 1, 0, -1); }, -1},
      {"getNumberOfTasks(pool)", [&] { return tvk_ParallelExecutor_getNumberOfTasks(&pool); }, 0},
      {"getNumberOfWorkers(pool)", [&] { return tvk_ParallelExecutor_getNumberOfWorkers(&pool); }, 1},
  };
  for (const auto& [call, run, expected] : cases) EXPECT_EQ(run(), expected) << call;

  EXPECT_EQ(heap.bytesInUse(), bytesInUse);
  EXPECT_EQ(tvk_destruct_ParallelExecutor(&unconfigured), TVK_OK);
  EXPECT_EQ(tvk_ParallelExecutor_deleteTask(&pool, record), TVK_OK);
  // The sum of both codes is exactly 8 only if the fork was accepted and the task ran, so the pool
  // has survived all the refused calls.
  EXPECT_EQ(forkReturning(8) | tvk_ParallelExecutor_join(&pool), 8);
}

// A pool that pins its caller as one of its workers sets the caller free again, to every processor, when it is
// destroyed; one that leaves the caller out, or pins no thread, never touches the caller's own affinity.
TEST(ThreadPoolCaller, GetsBackEveryProcessorOnlyWhenThePoolHadPinnedIt) {
  cpu_set_t everywhere;
  // Process id 0 stands for the calling thread. This mask is what a freed caller is expected to
  // have again.
  ASSERT_EQ(sched_getaffinity(0, sizeof everywhere, &everywhere), 0);
  for (const auto& [takesPart, pins] : {std::pair{false, true}, {true, true}, {true, false}}) {
    const bool callerTakesPart = takesPart, affinity = pins;  // named again, so that the thread may capture them
    const std::string trace = std::string(callerTakesPart ? "the caller takes part" : "the caller stays out") +
                              (affinity ? ", threads pinned" : ", nothing pinned");
    // Affinity belongs to a thread, so each case narrows that of a thread of its own, and the main
    // thread keeps its full mask for the next case to inherit.
    std::thread caller([&] {
      // Traces are kept for each thread, so this one has to be set inside the thread whose
      // failures it describes.
      SCOPED_TRACE(trace);
      // The thread first confines itself to the processor it is on. Otherwise a pool that never
      // touched the mask would look the same as one that had set the thread free.
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
      TestHeap heap(1 << 16);
      tvk_ParallelExecutor pool;
      tvk_construct_ParallelExecutor(&pool, heap);
      pool.affinity = affinity;
      pool.workerCount = 2;
      pool.callerTakesPart = callerTakesPart;
      ASSERT_EQ(tvk_ParallelExecutor_init(&pool, 8, 4), TVK_OK);
      ASSERT_EQ(tvk_destruct_ParallelExecutor(&pool), TVK_OK);
      cpu_set_t after;
      ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
      // Only the case with both flags set expects the full mask; the other two expect the single
      // processor chosen above.
      EXPECT_TRUE(CPU_EQUAL(&after, callerTakesPart && affinity ? &everywhere : &one));
    });
    caller.join();
  }
}

}  // namespace
}  // namespace tvk::test
