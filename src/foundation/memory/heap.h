// A first-fit heap inside a buffer that the caller owns. Any thread may allocate and free.
#pragma once

#include <cstdint>

#include "tarvek/result.h"

// Stands in front of every payload. Blocks tile the heap without gaps.
struct tvk_Heap2BlockHeader {
  uint32_t sizeWord;           // bytes including this header, a multiple of 16; bit 0 says "in use"
  uint32_t checkWord;          // derived from the size word, to detect damage
  tvk_Heap2BlockHeader* next;  // already payload: in a free block, the next free block by address
};

struct tvk_Heap2 {
  int32_t lock;
  tvk_Heap2BlockHeader* firstBlock;
  uint32_t size;
  tvk_Heap2BlockHeader freeList;  // a block of size 0, so that the first free block has a predecessor too
  uint32_t bytesInUse;            // headers included
  uint32_t peakBytesInUse;
  uint32_t blockCount;  // in use and free
  uint32_t peakBlockCount;
};

extern "C" {

// The buffer may have any alignment and must outlive the heap.
tvk_Result tvk_construct_Heap2(tvk_Heap2* heap, void* buffer, int32_t size);
// Only reports: TVK_BAD_STATE if a block is still in use or a header is damaged.
tvk_Result tvk_destruct_Heap2(tvk_Heap2* heap);

// A 16-byte aligned payload, or null. A size below 1 gives a shared marker that must not be written and may be freed.
void* tvk_Heap2_malloc(tvk_Heap2* heap, int32_t size);
// Accepts null. TVK_BAD_STATE for a damaged or already free block, TVK_BAD_ARGUMENT for one of another heap.
tvk_Result tvk_Heap2_free(tvk_Heap2* heap, void* payload);

// 1 if every header is sound. Takes no lock.
int32_t tvk_Heap2_checks(const tvk_Heap2* heap);
tvk_Result tvk_Heap2_dump(const tvk_Heap2* heap);
}
