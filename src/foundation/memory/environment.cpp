#include "foundation/memory/environment.h"

#include <bit>
#include <utility>

tvk_Result tvk_construct_Environment(tvk_Environment* env, void* buffer, int32_t size) {
  *env = {};
  return tvk_construct_Heap2(&env->heap, buffer, size);
}

tvk_Result tvk_destruct_Environment(tvk_Environment* env) { return tvk_destruct_Heap2(tvk::heapOf(env)); }

void tvk_swap_Environment(tvk_Environment* a, tvk_Environment* b) { std::swap(*a, *b); }

// The word in front of the aligned address remembers the block. Payloads are 16-byte aligned and the step is at least a
// pointer, so that word always lies inside the payload.
void* tvk_Env_mallocAlignment(tvk_Environment* env, int32_t size, int32_t alignment) {
  if (size < 0) return nullptr;
  const uint32_t step = std::bit_ceil<uint32_t>(std::max<int32_t>(alignment, sizeof(void*)));
  uint8_t* block = tvk::allocate<uint8_t>(env, int64_t{size} + step + sizeof(int32_t));
  if (!block) return nullptr;

  auto** aligned = reinterpret_cast<void**>(block + step - reinterpret_cast<uintptr_t>(block) % step);
  aligned[-1] = block;
  return aligned;
}

tvk_Result tvk_Env_freeAlignment(tvk_Environment* env, void* aligned) {
  return aligned ? tvk_Heap2_free(tvk::heapOf(env), static_cast<void**>(aligned)[-1]) : TVK_OK;
}
