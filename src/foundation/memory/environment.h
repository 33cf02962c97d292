// The allocation context that every constructor receives and every object keeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "foundation/math/numeric.h"
#include "foundation/memory/heap.h"
#include "tarvek/result.h"

struct tvk_Environment {
  tvk_Heap2 heap;
};

extern "C" {

// The buffer stays the caller's and must outlive the environment.
tvk_Result tvk_construct_Environment(tvk_Environment* env, void* buffer, int32_t size);
// TVK_BAD_STATE if something was not released.
tvk_Result tvk_destruct_Environment(tvk_Environment* env);
void tvk_swap_Environment(tvk_Environment* a, tvk_Environment* b);

// The alignment is rounded up to a power of two. Null when out of memory; free with tvk_Env_freeAlignment.
void* tvk_Env_mallocAlignment(tvk_Environment* env, int32_t size, int32_t alignment);
tvk_Result tvk_Env_freeAlignment(tvk_Environment* env, void* aligned);
}

namespace tvk {

inline tvk_Heap2* heapOf(tvk_Environment* env) { return env ? &env->heap : nullptr; }

// Uninitialised room for `count` elements. Null if there is none, or if the count is negative or absurd.
template <typename T>
[[nodiscard]] T* allocate(tvk_Environment* env, int64_t count = 1) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 16);
  // T may itself be a pointer, for an array of them.
  // NOLINTNEXTLINE(bugprone-sizeof-expression)
  const int32_t size = checkedSize(count, sizeof(T));
  return size < 0 ? nullptr : static_cast<T*>(tvk_Heap2_malloc(heapOf(env), size));
}

template <typename T>
[[nodiscard]] T* allocateZeroed(tvk_Environment* env, int64_t count = 1) {
  T* elements = allocate<T>(env, count);
  if (elements) std::fill_n(elements, count, T{});
  return elements;
}

// Frees what the pointer holds, if anything, and clears it.
template <typename T>
tvk_Result release(tvk_Environment* env, T*& pointer) {
  void* payload = const_cast<std::remove_const_t<T>*>(pointer);
  pointer = nullptr;
  return tvk_Heap2_free(heapOf(env), payload);
}

}  // namespace tvk
