// A work buffer for one test, and allocation failures on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/memory/environment.h"

namespace tvk::test {

// Converts to the environment. Fails the test if anything is still allocated when it goes out of scope.
class TestHeap {
 public:
  explicit TestHeap(int32_t size = 64 << 20);
  ~TestHeap();

  operator tvk_Environment*() { return &env_; }
  tvk_Environment* env() { return &env_; }
  uint32_t bytesInUse() const { return env_.heap.bytesInUse; }
  uint32_t peakBytesInUse() const { return env_.heap.peakBytesInUse; }

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  tvk_Environment env_;
};

// While it lives, the n-th allocation from now (counted from 1, on any heap and thread) fails.
class FailingAllocation {
 public:
  explicit FailingAllocation(int64_t n);
  ~FailingAllocation();
};

// Whether the latest FailingAllocation has struck.
bool allocationFailed();

// Runs the scenario with allocation 1, 2, 3, ... failing, each time on a fresh heap that must be empty afterwards,
// until one run meets no failure. The scenario checks its own results against allocationFailed().
void forEachFailingAllocation(const std::function<void(tvk_Environment*)>& scenario, int32_t heapSize = 16 << 20);

// The same for a scenario that must return TVK_OUT_OF_MEMORY if an allocation failed, and TVK_OK if none did.
void expectEveryFailureReported(const std::function<tvk_Result(tvk_Environment*)>& scenario,
                                int32_t heapSize = 16 << 20);

}  // namespace tvk::test
