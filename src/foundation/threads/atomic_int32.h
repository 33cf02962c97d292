// Sequentially consistent, wrapping arithmetic on a plain word of the caller's.
#pragma once

#include <cstdint>

using tvk_AtomicInt32 = int32_t;

extern "C" {

// These return the value before the change...
int32_t tvk_AtomicInt32_getAndSet(tvk_AtomicInt32* word, int32_t value);
int32_t tvk_AtomicInt32_getAndAdd(tvk_AtomicInt32* word, int32_t delta);
int32_t tvk_AtomicInt32_getAndIncrement(tvk_AtomicInt32* word);
int32_t tvk_AtomicInt32_getAndDecrement(tvk_AtomicInt32* word);

// ...and these the value after it.
int32_t tvk_AtomicInt32_addAndGet(tvk_AtomicInt32* word, int32_t delta);
int32_t tvk_AtomicInt32_incrementAndGet(tvk_AtomicInt32* word);
int32_t tvk_AtomicInt32_decrementAndGet(tvk_AtomicInt32* word);
}
