// The JPEG engine's memory, string and byte-order routines. Each behaves as its namesake in
// foundation/memory/primitives.h.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "foundation/math/numeric.h"
#include "tarvek/result.h"

extern "C" {

void tvk_vyn_custom_memcpy(void* dst, const void* src, uint32_t size);
void tvk_vyn_custom_memset(void* dst, int32_t value, uint32_t size);
tvk_Result tvk_vyn_8bit_memcpy(void* dst, const void* src, uint32_t size);
tvk_Result tvk_vyn_8bit_memset(void* dst, int32_t value, uint32_t size);
int32_t tvk_vyn_custom_memcmp(const void* a, const void* b, int32_t size);

int32_t tvk_vyn_custom_strlen(const char* text);
int32_t tvk_vyn_custom_strcmp(const char* a, const char* b);
int32_t tvk_vyn_custom_stricmp(const char* a, const char* b);
void tvk_vyn_custom_strcpy(char* dst, const char* src);
const char* tvk_vyn_custom_strchr(const char* text, char wanted);
const char* tvk_vyn_custom_strrchr(const char* text, char wanted);

tvk_Result tvk_vyn_swapbo2(void* bytes);
tvk_Result tvk_vyn_swapbo4(void* bytes);
tvk_Result tvk_vyn_swapbo8(void* bytes);

int32_t tvk_vyn_isqrt(int32_t value);
}

namespace tvk::jpeg {

// Uninitialised room from malloc, for free(). Null for a negative count, for 2 GiB and more, and when there is none.
template <typename T>
T* allocateArray(int64_t count) {
  const int32_t bytes = checkedSize(count, sizeof(T));
  return bytes < 0 ? nullptr : static_cast<T*>(malloc(std::max(bytes, 1)));
}

template <typename T>
T* allocateZeroedArray(int64_t count) {
  T* array = allocateArray<T>(count);
  if (array) tvk_vyn_custom_memset(array, 0, count * sizeof(T));
  return array;
}

}  // namespace tvk::jpeg
