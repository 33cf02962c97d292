/*
 * Counts the engine's allocations down to a chosen one and makes that one return null.
 * FailingAllocation arms a counter shared by all heaps and threads, the malloc wrapper decrements
 * it, and a flag records the strike. The loops below repeat a scenario with a later failure each
 * time until the flag stays clear.
 */
#include "support/test_heap.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// fetch_sub returns the old value, so with 3 the calls see 3, 2 and 1, and the third fails. From 0
// the counter runs into the negative and never strikes.
std::atomic<int64_t> allocationsUntilFailure;
std::atomic<bool> struck;

}  // namespace

// The linker sends the engine's calls of tvk_Heap2_malloc here.
extern "C" void* __real_tvk_Heap2_malloc(tvk_Heap2* heap, int32_t size);
extern "C" void* __wrap_tvk_Heap2_malloc(tvk_Heap2* heap, int32_t size) {
  // Relaxed, so that counting does not hide races from the thread sanitizer.
  if (size > 0 && allocationsUntilFailure.fetch_sub(1, std::memory_order_relaxed) == 1) {
    struck = true;
    return nullptr;
  }
  return __real_tvk_Heap2_malloc(heap, size);
}

namespace tvk::test {

TestHeap::TestHeap(int32_t size) : buffer_(new uint8_t[size]) { tvk_construct_Environment(&env_, buffer_.get(), size); }

TestHeap::~TestHeap() { EXPECT_EQ(tvk_destruct_Environment(&env_), TVK_OK) << bytesInUse() << " bytes leaked"; }

FailingAllocation::FailingAllocation(int64_t n) {
  struck = false;
  allocationsUntilFailure = n;
}

// Disarms the counter but leaves the flag, so allocationFailed() still answers afterwards.
FailingAllocation::~FailingAllocation() { allocationsUntilFailure = 0; }

bool allocationFailed() { return struck; }

void forEachFailingAllocation(const std::function<void(tvk_Environment*)>& scenario, int32_t heapSize) {
  for (int64_t n = 1; !testing::Test::HasFailure(); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    TestHeap heap(heapSize);
    // Declared after the heap, so it is disarmed before the heap is destructed.
    const FailingAllocation failure(n);
    scenario(heap);
    if (!allocationFailed()) {
      EXPECT_GT(n, 1) << "the scenario allocates nothing";
      return;
    }
  }
}

void expectEveryFailureReported(const std::function<tvk_Result(tvk_Environment*)>& scenario, int32_t heapSize) {
  forEachFailingAllocation(
      [&](tvk_Environment* env) {
        const tvk_Result result = scenario(env);
        EXPECT_EQ(result, allocationFailed() ? TVK_OUT_OF_MEMORY : TVK_OK);
      },
      heapSize);
}

}  // namespace tvk::test
