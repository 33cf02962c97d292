/*
 * Sets up the state that the objects of an engine handle share, and hands out aligned memory.
 * Construction zeroes the whole record except the noise seed, so it must come before the callbacks
 * are set. An aligned block carries its malloc pointer in front of it, so it has to go back
 * through tvk_vyn_Env_freeAlignment and never to plain free.
 */
#include "jpeg/support/environment.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "jpeg/support/runtime.h"

namespace {

// A fixed seed makes each new environment start the same noise sequence.
constexpr uint32_t kNoiseSeed = 0xDEADBEEF;
constexpr uint32_t kLeastAlignment = 4;
constexpr uint32_t kGreatestAlignment = 1u << 30;

}  // namespace

tvk_Result tvk_vyn_construct_Environment(tvk_vyn_Environment* env) {
  *env = {.noiseState = kNoiseSeed};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_Environment(tvk_vyn_Environment*) { return TVK_OK; }

void tvk_vyn_swap_Environment(tvk_vyn_Environment* a, tvk_vyn_Environment* b) { std::swap(*a, *b); }

tvk_Result tvk_vyn_IF_setCallback(tvk_vyn_Environment* env, const tarvek_JpegEngine_Callback* callbacks) {
  if (!env || !callbacks) return TVK_BAD_ARGUMENT;
  env->callbacks = *callbacks;
  return TVK_OK;
}

// What malloc returned is kept just before the aligned block.
void* tvk_vyn_Env_mallocAlignment(tvk_vyn_Environment*, uint32_t size, uint32_t alignment) {
  // Checked first because std::bit_ceil is undefined when its result doesn't fit the type.
  if (alignment > kGreatestAlignment) return nullptr;
  // An alignment of 0 becomes 4, and 24 becomes 32.
  const size_t boundary = std::bit_ceil(std::max(alignment, kLeastAlignment));
  size_t total;
  if (__builtin_add_overflow(size, boundary + sizeof(void*), &total)) return nullptr;
  auto* start = static_cast<uint8_t*>(malloc(total));
  if (!start) return nullptr;

  // Room for the pointer is skipped before rounding up. With malloc at 1008, 8-byte pointers and a
  // boundary of 64, 1016 moves up to 1024 and the pointer sits at 1016.
  uint8_t* block = start + sizeof start;
  block += -reinterpret_cast<uintptr_t>(block) & (boundary - 1);
  // Copied bytewise, since at a boundary of 4 the slot may not be aligned for a pointer.
  tvk_vyn_custom_memcpy(block - sizeof start, &start, sizeof start);
  return block;
}

tvk_Result tvk_vyn_Env_freeAlignment(tvk_vyn_Environment*, void* block) {
  void* start = nullptr;
  // A null block leaves `start` null, which free ignores.
  if (block) tvk_vyn_custom_memcpy(&start, static_cast<uint8_t*>(block) - sizeof start, sizeof start);
  free(start);
  return TVK_OK;
}
