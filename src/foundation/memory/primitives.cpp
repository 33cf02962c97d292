// Compiled with -fno-builtin, or the compiler would turn these loops back into calls of the C library.
#include "foundation/memory/primitives.h"

#include <algorithm>
#include <bit>

namespace {

// Sixteen bytes at any address, moved by one instruction.
using Chunk [[gnu::vector_size(16), gnu::aligned(1), gnu::may_alias]] = uint8_t;

// Covers the area with chunks, the last of which may overlap the one before it. Shorter areas go by bytes.
template <typename MoveChunk, typename MoveByte>
void cover(uint32_t size, MoveChunk moveChunk, MoveByte moveByte) {
  if (size < sizeof(Chunk)) {
    for (uint32_t at = 0; at < size; ++at) moveByte(at);
    return;
  }
  const size_t last = size - sizeof(Chunk);
#pragma GCC unroll 4
  for (size_t at = 0; at < last; at += sizeof(Chunk)) moveChunk(at);
  moveChunk(last);
}

template <typename Fold>
int32_t compareStrings(const char* a, const char* b, Fold fold) {
  for (;; ++a, ++b) {
    const int8_t left = fold(*a), right = fold(*b);
    if (left != right) return left < right ? -1 : 1;
    if (left == 0) return 0;
  }
}

tvk_Result reverseBytes(void* bytes, int32_t size) {
  if (!bytes) return TVK_BAD_ARGUMENT;
  std::reverse(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  return TVK_OK;
}

}  // namespace

void tvk_custom_memcpy(void* dst, const void* src, uint32_t size) {
  auto* to = static_cast<uint8_t*>(dst);
  const auto* from = static_cast<const uint8_t*>(src);
  cover(
      size, [=](size_t at) { *reinterpret_cast<Chunk*>(to + at) = *reinterpret_cast<const Chunk*>(from + at); },
      [=](size_t at) { to[at] = from[at]; });
}

void tvk_custom_memset(void* dst, int32_t value, uint32_t size) {
  auto* to = static_cast<uint8_t*>(dst);
  const auto byte = static_cast<uint8_t>(value);
  cover(
      size, [=](size_t at) { *reinterpret_cast<Chunk*>(to + at) = Chunk{} + byte; }, [=](size_t at) { to[at] = byte; });
}

tvk_Result tvk_8bit_memcpy(void* dst, const void* src, uint32_t size) {
  tvk_custom_memcpy(dst, src, size);
  return TVK_OK;
}

tvk_Result tvk_8bit_memset(void* dst, int32_t value, uint32_t size) {
  tvk_custom_memset(dst, value, size);
  return TVK_OK;
}

int32_t tvk_custom_memcmp(const void* a, const void* b, int32_t size) {
  const auto* left = static_cast<const uint8_t*>(a);
  const auto* right = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < size; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

int32_t tvk_custom_strcmp(const char* a, const char* b) {
  return compareStrings(a, b, [](char letter) { return letter; });
}

int32_t tvk_custom_stricmp(const char* a, const char* b) {
  return compareStrings(a, b, [](char letter) { return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter; });
}

int32_t tvk_custom_strlen(const char* text) {
  int32_t length = 0;
  while (text && text[length]) ++length;
  return length;
}

const char* tvk_custom_strchr(const char* text, char wanted) {
  for (; text && *text; ++text) {
    if (*text == wanted) return text;
  }
  return nullptr;
}

const char* tvk_custom_strrchr(const char* text, char wanted) {
  for (int32_t i = tvk_custom_strlen(text) - 1; i >= 0; --i) {
    if (text[i] == wanted) return text + i;
  }
  return nullptr;
}

char* tvk_custom_strcpy(char* dst, const char* src) {
  if (!src) {
    *dst = 0;
    return dst;
  }
  tvk_custom_memcpy(dst, src, tvk_custom_strlen(src) + 1);
  return dst;
}

// Newton's iteration, falling from a power of two that is not below the root.
int32_t tvk_isqrt(int32_t value) {
  if (value < 1) return 0;
  int32_t root = 1 << (std::bit_width(uint32_t(value)) + 1) / 2;
  for (int32_t next; (next = (value / root + root) / 2) < root;) root = next;
  return root;
}

tvk_Result tvk_swapbo2(void* bytes) { return reverseBytes(bytes, 2); }
tvk_Result tvk_swapbo4(void* bytes) { return reverseBytes(bytes, 4); }
tvk_Result tvk_swapbo8(void* bytes) { return reverseBytes(bytes, 8); }
