// Blocks of one size, cut from chunks of the heap. Chunks go back to the heap only all at once.
#pragma once

#include <cstdint>

#include "foundation/containers/array_list.h"
#include "foundation/memory/environment.h"

namespace tvk {

// The last two only report why a request was refused; later requests may still succeed.
enum class BlockPoolState : int32_t { kConstructed, kReady, kChunkLimitReached, kHeapExhausted };

inline constexpr int32_t kUnlimitedChunks = -1;

}  // namespace tvk

struct tvk_Panorama4BlockAllocator {
  tvk::BlockPoolState state;
  int32_t blockSize;
  int32_t freshBlockCount;  // never handed out, in the newest chunk
  int32_t blocksPerChunk;
  int32_t chunkSize;  // bytes
  int32_t chunkCount;
  int32_t maxChunkCount;  // negative: no limit
  void* freeList;         // each free block starts with the address of the next
  uint8_t* freshBlock;
  tvk_ArrayList chunks;  // of uint8_t*
  tvk_Environment* env;
  int32_t lock;
};

extern "C" {

tvk_Result tvk_construct_Panorama4BlockAllocator(tvk_Panorama4BlockAllocator* pool, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4BlockAllocator(tvk_Panorama4BlockAllocator* pool);
// Drops all blocks. A block is at least as large as a pointer.
tvk_Result tvk_Panorama4BlockAllocator_init(tvk_Panorama4BlockAllocator* pool, int32_t blockSize,
                                            int32_t blocksPerChunk, int32_t maxChunkCount);

// Any thread may call these two. The block is uninitialised; null when there is none.
void* tvk_Panorama4BlockAllocator_alloc(tvk_Panorama4BlockAllocator* pool);
tvk_Result tvk_Panorama4BlockAllocator_free(tvk_Panorama4BlockAllocator* pool, void* block);

// Takes no lock: no other thread may be using the pool.
tvk_Result tvk_Panorama4BlockAllocator_freeAll(tvk_Panorama4BlockAllocator* pool);
}
