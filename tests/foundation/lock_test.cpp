/*
 * Runs locks, conditions, threads and 32-bit atomic words through their C functions and checks the
 * codes they answer with, both under contention and on arguments that must be refused. A lock or
 * condition is first constructed, then initialised, and destructed at the end; a condition is
 * initialised on a lock, and its waits are made with that lock held. Groups of helper threads are
 * std::jthread objects kept in an inner block, so the closing brace joins them before the main
 * thread reads what they wrote. Counters shared between threads are either changed under the lock
 * or are atomic words.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/threads/atomic_int32.h"
#include "foundation/threads/condition.h"
#include "foundation/threads/processors.h"
#include "foundation/threads/thread.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// The clock that a timed wait's deadline is set on.
int64_t wallClockNanos() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The seconds are widened before the multiplication, so the product is computed in 64 bits
  // whatever the width of time_t: 2 s and 5 ns give 2,000,000,005.
  return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

// A reentrant lock and a condition on it, with a heap of their own.
struct Waitable {
  Waitable() {
    tvk_construct_Lock(&lock, heap);
    tvk_construct_Condition(&condition, heap);
    EXPECT_EQ(tvk_Lock_init(&lock, kReentrantLock) | tvk_Condition_init(&condition, &lock), TVK_OK);
  }
  ~Waitable() { EXPECT_EQ(tvk_destruct_Condition(&condition) | tvk_destruct_Lock(&lock), TVK_OK); }
  // Both records are set up with this object's own heap, and the condition with its own lock, so a
  // member-by-member copy would hold records tied to the original.
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;

  // Members are built before the constructor body runs and destroyed after the destructor body, so
  // the heap exists for as long as the two records that are constructed on it.
  TestHeap heap{4096};
  tvk_Lock lock;
  tvk_Condition condition;
};

// One finished wait. The two times are taken just outside the call, so ended - begun covers at
// least the whole wait, and a difference shorter than millis shows that the wait ended early.
struct TimedWait {
  int32_t millis;
  tvk_Result result;
  int64_t begun;  // on the wall clock, in nanoseconds
  int64_t ended;
};

// Lets a failure message print the wait. The remainder shows where in its second the wait began:
// 7,999,400,000 ns prints as 999400000, close to the next second. The stream keeps std::hex until
// told otherwise, hence the std::dec at the end.
std::ostream& operator<<(std::ostream& out, const TimedWait& wait) {
  return out << wait.millis << " ms begun " << wait.begun % kNanosPerSecond << " ns into a second, ended after "
             << wait.ended - wait.begun << " ns with 0x" << std::hex << static_cast<uint32_t>(wait.result) << std::dec;
}

TEST(LockThreads, BothKindsExcludeEachOther) {
  for (const LockType type : {kReentrantLock, kSpinLock}) {
    TestHeap env(4096);
    tvk_Lock lock;
    tvk_construct_Lock(&lock, env);
    // Construction alone does not make a lock usable: before init, locking has to answer with a
    // code and not block.
    EXPECT_EQ(tvk_Lock_lock(&lock), TVK_BAD_STATE);
    ASSERT_EQ(tvk_Lock_init(&lock, type), TVK_OK);

    // A plain integer, so if the lock let two threads in together, both could read the same value
    // and an increment would be missing from the total.
    int32_t guarded = 0;
    // Starts at the top of the range so that the first increment wraps to INT32_MIN; the other
    // 14,999 of the 3 x 5000 increments then lead to INT32_MIN + 14999.
    tvk_AtomicInt32 atomic = INT32_MAX;
    const auto count = [&] {
      for (int32_t i = 0; i < 5000; ++i) {
        // Done before the lock is taken, so this total depends on the atomic operation alone.
        tvk_AtomicInt32_incrementAndGet(&atomic);
        const LockGuard guard(lock);
        ++guarded;
      }
    };
    { const std::jthread first(count), second(count), third(count); }
    EXPECT_EQ(guarded, 15000);
    EXPECT_EQ(atomic, INT32_MIN + 14999);
    {
      const LockGuard guard(lock);
      int32_t acquired = -1;
      // The main thread holds the lock here, so a second thread has to be turned away. The flag
      // starts at -1, which is neither answer, so a tryLock that wrote nothing would fail the
      // check too.
      std::jthread([&] { tvk_Lock_tryLock(&lock, &acquired); }).join();
      EXPECT_EQ(acquired, 0);
      // Now the owner itself tries again: a reentrant lock lets it in a second time, a spin lock
      // does not.
      tvk_Lock_tryLock(&lock, &acquired);
      EXPECT_EQ(acquired, type == kReentrantLock);
      // Gives back the nested acquisition only; the guard still owes the unlock for its own.
      if (acquired) tvk_Lock_unlock(&lock);
    }
    EXPECT_EQ(tvk_destruct_Lock(&lock), TVK_OK);
  }
}

TEST(Condition, TimesOutAndSurvivesFailedAllocations) {
  // The routine ORs the code of each init and destruct into what it returns, so a failure at one
  // step is not hidden by success at a later one. Both records are constructed before anything can
  // fail, so the destruct calls at the end run on either path.
  expectEveryFailureReported([](tvk_Environment* env) {
    tvk_Lock lock;
    tvk_Condition condition;
    tvk_construct_Lock(&lock, env);
    tvk_construct_Condition(&condition, env);
    tvk_Result result = tvk_Lock_init(&lock, kReentrantLock);
    result |= tvk_Condition_init(&condition, &lock);
    if (result == TVK_OK) {
      // The waits need the lock held, and the block ends before the destruct calls so that the
      // lock has been released by then.
      const LockGuard guard(lock);
      const auto start = std::chrono::system_clock::now();
      // A negative time counts as already run out: the answer is the same as for a wait that
      // expires.
      EXPECT_EQ(tvk_Condition_awaitMillis(&condition, -5), TVK_TIMED_OUT);
      EXPECT_EQ(tvk_Condition_awaitMillis(&condition, 20), TVK_TIMED_OUT);
      EXPECT_GE(std::chrono::system_clock::now() - start, std::chrono::milliseconds(20));
    }
    result |= tvk_destruct_Condition(&condition);
    return result | tvk_destruct_Lock(&lock);
  });
}

TEST(Thread, HandsOverItsResultOnce) {
  // Returns an error code so that the routine's result can be told from a join that merely answers
  // TVK_OK.
  const tvk_ThreadRoutine fail = [](void*) { return TVK_OUT_OF_MEMORY; };
  tvk_Thread thread;
  tvk_construct_Thread(&thread, nullptr);
  // Within a round, a started thread refuses a second start until it is joined, the first join
  // delivers the routine's code and the second finds nothing left to deliver. The second round
  // shows that a joined record can be started again.
  for (int32_t round = 0; round < 2; ++round) {
    ASSERT_EQ(tvk_Thread_start(&thread, fail, nullptr), TVK_OK);
    EXPECT_EQ(tvk_Thread_start(&thread, fail, nullptr), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Thread_join(&thread), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(tvk_Thread_join(&thread), TVK_OK);
  }
}

// Nobody signals, so every wait runs out; it may end late, when the system gets round to the waiter, but never before
// its time. The waits of about a second run side by side, and the 1-ms waits go on for more than a second, so that
// some begin in the last millisecond of a second, where the deadline's nanoseconds come nearest to a whole second.
TEST(Condition, ATimedWaitNeverEndsBeforeItsTime) {
  constexpr int32_t kBurst = -1;  // 1-ms waits, one after another, for 1.05 s
  // The waits of one lane follow each other on one thread, so the first lane takes about 0 + 1 + 2
  // + 999 = 1002 ms, much like its neighbours.
  const std::vector<std::vector<int32_t>> lanes = {{0, 1, 2, 999}, {1000}, {1001}, {kBurst}};
  // Sized before the threads start: each thread appends only to its own lane's vector and the
  // outer vector never grows, so no lock is needed around push_back.
  std::vector<std::vector<TimedWait>> waits(lanes.size());
  {
    std::vector<std::jthread> threads;
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
      // The lane number is captured by value because the loop goes on changing its variable while
      // the thread runs.
      threads.emplace_back([&, lane] {
        Waitable waitable;
        // Held for the thread's whole run. As each lane has a Waitable of its own, the lanes do
        // not hold one another up.
        const LockGuard guard(waitable.lock);
        const auto wait = [&](int32_t millis) {
          const int64_t begun = wallClockNanos();
          const tvk_Result result = tvk_Condition_awaitMillis(&waitable.condition, millis);
          waits[lane].push_back({millis, result, begun, wallClockNanos()});
        };
        for (const int32_t millis : lanes[lane]) {
          if (millis != kBurst) {
            wait(millis);
            continue;
          }
          // A run of 1.05 s contains the turn of a second wherever it starts.
          const int64_t start = wallClockNanos();
          while (wallClockNanos() - start < kNanosPerSecond + 50 * kNanosPerMilli) wait(1);
        }
      });
    }
  }
  size_t failures = 0, count = 0;
  for (const std::vector<TimedWait>& lane : waits) {
    for (const TimedWait& wait : lane) {
      ++count;
      const bool early = wait.ended - wait.begun < wait.millis * kNanosPerMilli;
      // A wait passes only if it both reports the timeout and lasted long enough. Failures are all
      // counted, but just the first five are printed.
      if (wait.result == TVK_TIMED_OUT && !early) continue;
      if (++failures <= 5) ADD_FAILURE() << wait;
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << count << " waits";
}

TEST(Condition, ASignalEndsATimedWait) {
  constexpr int32_t kWaiters = 3;
  constexpr int32_t kPatience = 10'000;  // ms; a waiter that has to wait this long missed its signal
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "signalAll" : "signal");
    Waitable waitable;
    // released counts the permits still to be taken. A waiter goes by this count and not by waking
    // up, so one that wakes without a permit waits again.
    int32_t waiting = 0, released = 0;  // under the lock
    // Prefilled with a failure code, so a slot that its waiter never wrote cannot pass. Each
    // waiter writes only its own slot.
    std::vector<tvk_Result> results(kWaiters, TVK_FAILURE);
    {
      std::vector<std::jthread> waiters;
      for (int32_t i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
          const LockGuard guard(waitable.lock);
          ++waiting;
          tvk_Result result = TVK_OK;
          while (released == 0 && result == TVK_OK) result = tvk_Condition_awaitMillis(&waitable.condition, kPatience);
          // A waiter that timed out leaves the permit for the others and records its timeout.
          if (result == TVK_OK) --released;
          results[i] = result;
        });
      }
      // A waiter gives the lock up only inside its wait, so once all have counted themselves, all are waiting.
      for (bool ready = false; !ready; std::this_thread::yield()) {
        // The guard lasts for one pass only, so the lock is free while this thread yields and the
        // waiters can get in to count themselves.
        const LockGuard guard(waitable.lock);
        ready = waiting == kWaiters;
      }
      // Three permits are handed out either way: signal adds one in each of three rounds,
      // signalAll adds all three in a single round.
      for (int32_t i = 0; i < (all ? 1 : kWaiters); ++i) {
        const LockGuard guard(waitable.lock);
        // Raised under the lock and before the signal, so that a woken waiter finds its permit
        // already there.
        released += all ? kWaiters : 1;
        EXPECT_EQ(all ? tvk_Condition_signalAll(&waitable.condition) : tvk_Condition_signal(&waitable.condition),
                  TVK_OK);
      }
    }
    EXPECT_EQ(results, std::vector<tvk_Result>(kWaiters, TVK_OK));
  }
}

// Each call with a null or unprepared record answers with its code and changes nothing: the heap gives nothing out,
// the records that were refused are as they were, and those that work go on working.
TEST(ThreadPrimitives, RefuseNullAndUnpreparedRecordsHarmlessly) {
  Waitable ready;
  TestHeap heap(4096);
  tvk_Lock unreadyLock, spareLock;
  tvk_Condition unreadyCondition;
  tvk_Thread thread;
  tvk_construct_Lock(&unreadyLock, heap);
  tvk_construct_Lock(&spareLock, heap);
  tvk_construct_Condition(&unreadyCondition, heap);
  tvk_construct_Thread(&thread, heap);
  // Snapshots taken after construction and before the calls below, to compare the records with
  // afterwards.
  const tvk_Lock freshLock = unreadyLock;
  const tvk_Condition freshCondition = unreadyCondition;
  const tvk_Thread freshThread = thread;
  cpu_set_t affinity;
  ASSERT_EQ(sched_getaffinity(0, sizeof affinity, &affinity), 0);

  const tvk_ThreadRoutine routine = [](void*) { return TVK_OK; };
  // 7 is a value that tryLock does not give, so a refused call that wrote to the flag would show.
  // The routine's result is watched in the same way.
  int32_t acquired = 7;
  tvk_Result routineResult = 7;
  // The lambdas put off the calls until the loop below, where they run in this order. Two entries
  // are not refusals: signalAll on an unprepared condition and join2 on an unstarted thread answer
  // TVK_OK, yet must leave their records alone as well.
  const struct {
    const char* call;
    std::function<int64_t()> run;
    int64_t expected;
  } cases[] = {
      {"Lock_init(null)", [] { return tvk_Lock_init(nullptr, kReentrantLock); }, TVK_BAD_ARGUMENT},
      {"Lock_init(type 2)", [&] { return tvk_Lock_init(&spareLock, 2); }, TVK_UNSUPPORTED},
      {"Lock_init(type -1)", [&] { return tvk_Lock_init(&spareLock, -1); }, TVK_UNSUPPORTED},
      {"Lock_getBufferSize(2)", [] { return tvk_Lock_getBufferSize(2); }, -1},
      {"Lock_getBufferSize(-1)", [] { return tvk_Lock_getBufferSize(-1); }, -1},
      {"Lock_recycle(null)", [] { return tvk_Lock_recycle(nullptr); }, TVK_BAD_ARGUMENT},
      {"destruct_Lock(null)", [] { return tvk_destruct_Lock(nullptr); }, TVK_BAD_ARGUMENT},
      {"Lock_tryLock(null, flag)", [&] { return tvk_Lock_tryLock(nullptr, &acquired); }, TVK_BAD_ARGUMENT},
      {"Lock_tryLock(lock, null)", [&] { return tvk_Lock_tryLock(&ready.lock, nullptr); }, TVK_BAD_ARGUMENT},
      {"Lock_tryLock(unready)", [&] { return tvk_Lock_tryLock(&unreadyLock, &acquired); }, TVK_BAD_STATE},
      {"Lock_lock(null)", [] { return tvk_Lock_lock(nullptr); }, TVK_BAD_ARGUMENT},
      {"Lock_lock(unready)", [&] { return tvk_Lock_lock(&unreadyLock); }, TVK_BAD_STATE},
      {"Lock_unlock(null)", [] { return tvk_Lock_unlock(nullptr); }, TVK_BAD_ARGUMENT},
      {"Lock_unlock(unready)", [&] { return tvk_Lock_unlock(&unreadyLock); }, TVK_BAD_STATE},
      {"Condition_init(null, lock)", [&] { return tvk_Condition_init(nullptr, &ready.lock); }, TVK_BAD_ARGUMENT},
      {"Condition_init(ready, null)", [&] { return tvk_Condition_init(&ready.condition, nullptr); }, TVK_BAD_ARGUMENT},
      {"Condition_recycle(null)", [] { return tvk_Condition_recycle(nullptr); }, TVK_BAD_ARGUMENT},
      {"destruct_Condition(null)", [] { return tvk_destruct_Condition(nullptr); }, TVK_BAD_ARGUMENT},
      {"Condition_await(null)", [] { return tvk_Condition_await(nullptr); }, TVK_BAD_ARGUMENT},
      {"Condition_await(unready)", [&] { return tvk_Condition_await(&unreadyCondition); }, TVK_BAD_STATE},
      {"Condition_awaitMillis(null)", [] { return tvk_Condition_awaitMillis(nullptr, 1); }, TVK_BAD_ARGUMENT},
      {"Condition_awaitMillis(unready)", [&] { return tvk_Condition_awaitMillis(&unreadyCondition, 1); },
       TVK_BAD_STATE},
      {"Condition_signal(null)", [] { return tvk_Condition_signal(nullptr); }, TVK_BAD_ARGUMENT},
      {"Condition_signal(unready)", [&] { return tvk_Condition_signal(&unreadyCondition); }, TVK_BAD_STATE},
      {"Condition_signalAll(null)", [] { return tvk_Condition_signalAll(nullptr); }, TVK_BAD_ARGUMENT},
      {"Condition_signalAll(unready)", [&] { return tvk_Condition_signalAll(&unreadyCondition); }, TVK_OK},
      {"Thread_start(null, routine)", [&] { return tvk_Thread_start(nullptr, routine, nullptr); }, TVK_BAD_ARGUMENT},
      {"Thread_start(thread, null)", [&] { return tvk_Thread_start(&thread, nullptr, nullptr); }, TVK_BAD_ARGUMENT},
      {"Thread_join(null)", [] { return tvk_Thread_join(nullptr); }, TVK_BAD_ARGUMENT},
      {"Thread_join2(null)", [&] { return tvk_Thread_join2(nullptr, &routineResult); }, TVK_BAD_ARGUMENT},
      {"Thread_join2(unstarted)", [&] { return tvk_Thread_join2(&thread, &routineResult); }, TVK_OK},
      {"destruct_Thread(null)", [] { return tvk_destruct_Thread(nullptr); }, TVK_BAD_ARGUMENT},
      {"Syscall_setThreadAffinityMask(0)", [] { return tvk_Syscall_setThreadAffinityMask(nullptr, 0); },
       TVK_SYSTEM_ERROR},
  };
  for (const auto& [call, run, expected] : cases) EXPECT_EQ(run(), expected) << call;

  EXPECT_EQ(heap.bytesInUse(), 0u);
  const auto lockFields = [](const tvk_Lock& lock) {
    return std::tuple(lock.env, lock.mutex, lock.tryLock, lock.lock, lock.unlock, lock.destroy);
  };
  const auto threadFields = [](const tvk_Thread& record) {
    return std::tuple(record.env, record.join, record.handle, record.result, record.routine, record.argument);
  };
  EXPECT_EQ(lockFields(unreadyLock), lockFields(freshLock));
  // Comparable with the other lock's snapshot because both were constructed on the same heap and
  // neither was initialised.
  EXPECT_EQ(lockFields(spareLock), lockFields(freshLock));
  EXPECT_EQ(std::memcmp(&unreadyCondition, &freshCondition, sizeof freshCondition), 0);
  EXPECT_EQ(threadFields(thread), threadFields(freshThread));
  EXPECT_EQ(acquired, 7);
  EXPECT_EQ(routineResult, 7);
  cpu_set_t affinityAfter;
  ASSERT_EQ(sched_getaffinity(0, sizeof affinityAfter, &affinityAfter), 0);
  // An affinity mask of 0 has to be refused without moving the calling thread to other processors.
  EXPECT_TRUE(CPU_EQUAL(&affinity, &affinityAfter));

  {
    const LockGuard guard(ready.lock);
    EXPECT_EQ(guard.result(), TVK_OK);
    EXPECT_EQ(tvk_Condition_awaitMillis(&ready.condition, 1), TVK_TIMED_OUT);
  }
  ASSERT_EQ(tvk_Thread_start(
                &thread, [](void*) { return TVK_UNSUPPORTED; }, nullptr),
            TVK_OK);
  // Destructing a started thread that nobody joined answers with the routine's own code, so no
  // join is needed first.
  EXPECT_EQ(tvk_destruct_Thread(&thread), TVK_UNSUPPORTED);
}

// The arithmetic wraps at 32 bits; the names say whether the value before or after the change comes back.
TEST(AtomicInt32, WrapsAndAnswersWithTheValueBeforeOrAfter) {
  using Operation = int32_t (*)(tvk_AtomicInt32*, int32_t);
  // 0 can serve as the mark because no operation here has a fixed step of 0.
  constexpr int32_t kGivenDelta = 0;
  // The lambdas give the one-argument operations the two-argument signature; they ignore the
  // delta, and step says what they add instead.
  const struct {
    const char* name;
    Operation apply;
    int32_t step;  // the change, or kGivenDelta
    bool givesNewValue;
  } operations[] = {
      {"getAndAdd", tvk_AtomicInt32_getAndAdd, kGivenDelta, false},
      {"addAndGet", tvk_AtomicInt32_addAndGet, kGivenDelta, true},
      {"getAndIncrement", [](tvk_AtomicInt32* word, int32_t) { return tvk_AtomicInt32_getAndIncrement(word); }, 1,
       false},
      {"incrementAndGet", [](tvk_AtomicInt32* word, int32_t) { return tvk_AtomicInt32_incrementAndGet(word); }, 1,
       true},
      {"getAndDecrement", [](tvk_AtomicInt32* word, int32_t) { return tvk_AtomicInt32_getAndDecrement(word); }, -1,
       false},
      {"decrementAndGet", [](tvk_AtomicInt32* word, int32_t) { return tvk_AtomicInt32_decrementAndGet(word); }, -1,
       true},
  };
  for (const auto& [name, apply, step, givesNewValue] : operations) {
    for (const int32_t start : {INT32_MIN, -1, 0, 5, INT32_MAX}) {
      for (const int32_t delta : {1, -1, -7, INT32_MAX, INT32_MIN}) {
        const int32_t change = step == kGivenDelta ? delta : step;
        // Added as unsigned because signed overflow is undefined in C++: INT32_MAX + 1 becomes
        // INT32_MIN here.
        const auto after = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(change));
        tvk_AtomicInt32 word = start;
        EXPECT_EQ(apply(&word, delta), givesNewValue ? after : start) << name << " " << start << " " << delta;
        EXPECT_EQ(word, after) << name << " " << start << " " << delta;
      }
    }
  }
  for (const int32_t start : {INT32_MIN, 0, INT32_MAX}) {
    tvk_AtomicInt32 word = start;
    // ~start differs from start for every value, so returning the new value by mistake would be
    // noticed.
    EXPECT_EQ(tvk_AtomicInt32_getAndSet(&word, ~start), start);
    EXPECT_EQ(word, ~start);
  }
}

}  // namespace
}  // namespace tvk::test
