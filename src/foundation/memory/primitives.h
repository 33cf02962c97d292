// The panorama side's own memory, string and byte-order routines.
#pragma once

#include <cstdint>

#include "tarvek/result.h"

extern "C" {

// The copies are for areas that do not overlap. With a size of 0 no pointer is followed.
void tvk_custom_memcpy(void* dst, const void* src, uint32_t size);
void tvk_custom_memset(void* dst, int32_t value, uint32_t size);
tvk_Result tvk_8bit_memcpy(void* dst, const void* src, uint32_t size);
tvk_Result tvk_8bit_memset(void* dst, int32_t value, uint32_t size);

// The comparisons give -1, 0 or 1. Memory compares as unsigned bytes, strings as signed ones.
int32_t tvk_custom_memcmp(const void* a, const void* b, int32_t size);
int32_t tvk_custom_strcmp(const char* a, const char* b);
int32_t tvk_custom_stricmp(const char* a, const char* b);

// These four take a null string as empty. The searches never match the terminator.
int32_t tvk_custom_strlen(const char* text);
const char* tvk_custom_strchr(const char* text, char wanted);
const char* tvk_custom_strrchr(const char* text, char wanted);
char* tvk_custom_strcpy(char* dst, const char* src);

// The square root rounded down; 0 for a negative value.
int32_t tvk_isqrt(int32_t value);

// Reverse 2, 4 or 8 bytes in place.
tvk_Result tvk_swapbo2(void* bytes);
tvk_Result tvk_swapbo4(void* bytes);
tvk_Result tvk_swapbo8(void* bytes);
}
