#include "foundation/threads/atomic_int32.h"

#include <atomic>

#include "foundation/math/numeric.h"

int32_t tvk_AtomicInt32_getAndSet(tvk_AtomicInt32* word, int32_t value) {
  return std::atomic_ref(*word).exchange(value);
}

int32_t tvk_AtomicInt32_getAndAdd(tvk_AtomicInt32* word, int32_t delta) {
  return std::atomic_ref(*word).fetch_add(delta);
}

int32_t tvk_AtomicInt32_addAndGet(tvk_AtomicInt32* word, int32_t delta) {
  return tvk::wrappingAdd(tvk_AtomicInt32_getAndAdd(word, delta), delta);
}

int32_t tvk_AtomicInt32_getAndIncrement(tvk_AtomicInt32* word) { return tvk_AtomicInt32_getAndAdd(word, 1); }
int32_t tvk_AtomicInt32_getAndDecrement(tvk_AtomicInt32* word) { return tvk_AtomicInt32_getAndAdd(word, -1); }
int32_t tvk_AtomicInt32_incrementAndGet(tvk_AtomicInt32* word) { return tvk_AtomicInt32_addAndGet(word, 1); }
int32_t tvk_AtomicInt32_decrementAndGet(tvk_AtomicInt32* word) { return tvk_AtomicInt32_addAndGet(word, -1); }
