#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/threads/atomic_int32.h"
#include "foundation/threads/condition.h"
#include "foundation/threads/thread.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

TEST(LockThreads, BothKindsExcludeEachOther) {
  for (const LockType type : {kReentrantLock, kSpinLock}) {
    TestHeap env(4096);
    tvk_Lock lock;
    tvk_construct_Lock(&lock, env);
    EXPECT_EQ(tvk_Lock_lock(&lock), TVK_BAD_STATE);
    ASSERT_EQ(tvk_Lock_init(&lock, type), TVK_OK);

    int32_t guarded = 0;
    tvk_AtomicInt32 atomic = INT32_MAX;
    const auto count = [&] {
      for (int32_t i = 0; i < 5000; ++i) {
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
      std::jthread([&] { tvk_Lock_tryLock(&lock, &acquired); }).join();
      EXPECT_EQ(acquired, 0);
      tvk_Lock_tryLock(&lock, &acquired);
      EXPECT_EQ(acquired, type == kReentrantLock);
      if (acquired) tvk_Lock_unlock(&lock);
    }
    EXPECT_EQ(tvk_destruct_Lock(&lock), TVK_OK);
  }
}

TEST(Condition, TimesOutAndSurvivesFailedAllocations) {
  expectEveryFailureReported([](tvk_Environment* env) {
    tvk_Lock lock;
    tvk_Condition condition;
    tvk_construct_Lock(&lock, env);
    tvk_construct_Condition(&condition, env);
    tvk_Result result = tvk_Lock_init(&lock, kReentrantLock);
    result |= tvk_Condition_init(&condition, &lock);
    if (result == TVK_OK) {
      const LockGuard guard(lock);
      const auto start = std::chrono::system_clock::now();
      EXPECT_EQ(tvk_Condition_awaitMillis(&condition, -5), TVK_TIMED_OUT);
      EXPECT_EQ(tvk_Condition_awaitMillis(&condition, 20), TVK_TIMED_OUT);
      EXPECT_GE(std::chrono::system_clock::now() - start, std::chrono::milliseconds(20));
    }
    result |= tvk_destruct_Condition(&condition);
    return result | tvk_destruct_Lock(&lock);
  });
}

TEST(Thread, HandsOverItsResultOnce) {
  const tvk_ThreadRoutine fail = [](void*) { return TVK_OUT_OF_MEMORY; };
  tvk_Thread thread;
  tvk_construct_Thread(&thread, nullptr);
  for (int32_t round = 0; round < 2; ++round) {
    ASSERT_EQ(tvk_Thread_start(&thread, fail, nullptr), TVK_OK);
    EXPECT_EQ(tvk_Thread_start(&thread, fail, nullptr), TVK_BAD_STATE);
    EXPECT_EQ(tvk_Thread_join(&thread), TVK_OUT_OF_MEMORY);
    EXPECT_EQ(tvk_Thread_join(&thread), TVK_OK);
  }
}

}  // namespace
}  // namespace tvk::test
