// Spin locks on a plain word, for sections of a few instructions.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>

namespace tvk {

inline constexpr int32_t kSpinFree = 0;
inline constexpr int32_t kSpinHeld = 1;

inline bool trySpinLock(int32_t& word) {
  int32_t expected = kSpinFree;
  return std::atomic_ref(word).compare_exchange_strong(expected, kSpinHeld, std::memory_order_acquire);
}

// Yields now and then: pool workers are pinned, so the holder may be waiting for this very processor.
inline void spinLock(int32_t& word) {
  constexpr uint32_t kSpinsPerYield = 64;
  for (uint32_t spins = 1; !trySpinLock(word); ++spins) {
#ifdef __SSE2__
    __builtin_ia32_pause();
#endif
    if (spins % kSpinsPerYield == 0) sched_yield();
  }
}

inline void spinUnlock(int32_t& word) { std::atomic_ref(word).store(kSpinFree, std::memory_order_release); }

class SpinGuard {
 public:
  explicit SpinGuard(int32_t& word) : word_(word) { spinLock(word_); }
  ~SpinGuard() { spinUnlock(word_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  int32_t& word_;
};

}  // namespace tvk
