/*
 * Gives the JPEG engine its own C-linkage names for the shared memory, string, byte-order and
 * square-root routines; each call hands its arguments on unchanged, so limits and results are
 * those of the routine behind it.
 */
#include "jpeg/support/runtime.h"

#include "foundation/memory/primitives.h"

void tvk_vyn_custom_memcpy(void* dst, const void* src, uint32_t size) { tvk_custom_memcpy(dst, src, size); }
// `size` counts bytes, not elements: allocateZeroedArray multiplies its count by the element size
// before it calls this.
void tvk_vyn_custom_memset(void* dst, int32_t value, uint32_t size) { tvk_custom_memset(dst, value, size); }
tvk_Result tvk_vyn_8bit_memcpy(void* dst, const void* src, uint32_t size) { return tvk_8bit_memcpy(dst, src, size); }
tvk_Result tvk_vyn_8bit_memset(void* dst, int32_t value, uint32_t size) { return tvk_8bit_memset(dst, value, size); }
int32_t tvk_vyn_custom_memcmp(const void* a, const void* b, int32_t size) { return tvk_custom_memcmp(a, b, size); }

int32_t tvk_vyn_custom_strlen(const char* text) { return tvk_custom_strlen(text); }
int32_t tvk_vyn_custom_strcmp(const char* a, const char* b) { return tvk_custom_strcmp(a, b); }
int32_t tvk_vyn_custom_stricmp(const char* a, const char* b) { return tvk_custom_stricmp(a, b); }
void tvk_vyn_custom_strcpy(char* dst, const char* src) { tvk_custom_strcpy(dst, src); }
const char* tvk_vyn_custom_strchr(const char* text, char wanted) { return tvk_custom_strchr(text, wanted); }
const char* tvk_vyn_custom_strrchr(const char* text, char wanted) { return tvk_custom_strrchr(text, wanted); }

// No length is passed, so the caller must pick the function that matches the width of the number
// at `bytes`.
tvk_Result tvk_vyn_swapbo2(void* bytes) { return tvk_swapbo2(bytes); }
tvk_Result tvk_vyn_swapbo4(void* bytes) { return tvk_swapbo4(bytes); }
tvk_Result tvk_vyn_swapbo8(void* bytes) { return tvk_swapbo8(bytes); }

int32_t tvk_vyn_isqrt(int32_t value) { return tvk_isqrt(value); }
