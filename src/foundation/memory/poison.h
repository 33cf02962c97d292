// Tells AddressSanitizer which bytes of a large buffer are off limits; without this it is blind inside the work buffer.
// In other builds all of this is empty.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TVK_ASAN 1
#elif defined(__has_feature)
#define TVK_ASAN __has_feature(address_sanitizer)
#else
#define TVK_ASAN 0
#endif

#if TVK_ASAN
#include <sanitizer/asan_interface.h>
// Marks the functions that own poisoned bytes and may touch them.
#define TVK_READS_POISON __attribute__((no_sanitize_address, noinline))
#else
#define TVK_READS_POISON
#endif

namespace tvk {

#if TVK_ASAN
inline void poison(const void* bytes, size_t size) { __asan_poison_memory_region(bytes, size); }
inline void unpoison(const void* bytes, size_t size) { __asan_unpoison_memory_region(bytes, size); }
#else
inline void poison(const void*, size_t) {}
inline void unpoison(const void*, size_t) {}
#endif

}  // namespace tvk
