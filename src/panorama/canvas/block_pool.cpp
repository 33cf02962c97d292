/*
 * Hands out blocks of equal size under a spin lock. A request is served from the freed blocks
 * first, then from the unused rest of the newest chunk, and only then from a new chunk. The chunk
 * list exists so that freeAll can return the memory, which invalidates every block at once.
 */
#include "panorama/canvas/block_pool.h"

#include <cstring>
#include <utility>

#include "foundation/threads/spin.h"

namespace {

using tvk::BlockPoolState;

// Called when the newest chunk is used up, with the pool's lock held by alloc.
bool addChunk(tvk_Panorama4BlockAllocator& pool) {
  if (pool.maxChunkCount >= 0 && pool.chunkCount >= pool.maxChunkCount) {
    pool.state = BlockPoolState::kChunkLimitReached;
    return false;
  }
  uint8_t* chunk = pool.chunkSize > 0 ? tvk::allocate<uint8_t>(pool.env, pool.chunkSize) : nullptr;
  if (!chunk || tvk_ArrayList_add(&pool.chunks, &chunk) != TVK_OK) {
    // A chunk that could not be listed would never be found by freeAll, so it is released here.
    tvk::release(pool.env, chunk);
    pool.state = BlockPoolState::kHeapExhausted;
    return false;
  }
  pool.freshBlock = chunk;
  pool.freshBlockCount = pool.blocksPerChunk;
  ++pool.chunkCount;
  return true;
}

}  // namespace

tvk_Result tvk_construct_Panorama4BlockAllocator(tvk_Panorama4BlockAllocator* pool, tvk_Environment* env) {
  *pool = {.env = env};
  return tvk_construct_ArrayList(&pool->chunks, env, sizeof(uint8_t*));
}

tvk_Result tvk_destruct_Panorama4BlockAllocator(tvk_Panorama4BlockAllocator* pool) {
  tvk_Panorama4BlockAllocator_freeAll(pool);
  tvk_destruct_ArrayList(&pool->chunks);
  *pool = {};
  return TVK_OK;
}

tvk_Result tvk_Panorama4BlockAllocator_init(tvk_Panorama4BlockAllocator* pool, int32_t blockSize,
                                            int32_t blocksPerChunk, int32_t maxChunkCount) {
  const tvk_Result result = tvk_Panorama4BlockAllocator_freeAll(pool);
  // A free block must have room for the link to the next one: with 8-byte pointers, a requested
  // size of 5 becomes 8.
  pool->blockSize = static_cast<int32_t>(std::max<uint32_t>(blockSize, sizeof pool->freeList));
  pool->blocksPerChunk = blocksPerChunk;
  pool->chunkSize = tvk::checkedSize(pool->blockSize, blocksPerChunk);
  pool->maxChunkCount = maxChunkCount;
  pool->state = BlockPoolState::kReady;
  // The lock is reset without being taken, so no other thread may be using the pool during
  // initialisation.
  pool->lock = tvk::kSpinFree;
  return result;
}

// The links are copied bytewise, since a block of an odd size is not aligned for a pointer.
void* tvk_Panorama4BlockAllocator_alloc(tvk_Panorama4BlockAllocator* pool) {
  const tvk::SpinGuard guard(pool->lock);
  if (void* block = pool->freeList) {
    std::memcpy(&pool->freeList, block, sizeof pool->freeList);
    return block;
  }
  if (pool->freshBlockCount == 0 && !addChunk(*pool)) return nullptr;
  --pool->freshBlockCount;
  return std::exchange(pool->freshBlock, pool->freshBlock + pool->blockSize);
}

tvk_Result tvk_Panorama4BlockAllocator_free(tvk_Panorama4BlockAllocator* pool, void* block) {
  const tvk::SpinGuard guard(pool->lock);
  // The link overwrites the first bytes of the block, so its content is lost on return. The block
  // freed last is the first to be handed out again.
  std::memcpy(block, &pool->freeList, sizeof pool->freeList);
  pool->freeList = block;
  return TVK_OK;
}

tvk_Result tvk_Panorama4BlockAllocator_freeAll(tvk_Panorama4BlockAllocator* pool) {
  pool->freeList = nullptr;
  pool->freshBlock = nullptr;
  pool->freshBlockCount = 0;
  // The chunk limit counts from zero again, while the block and chunk sizes stay, so the pool can
  // go on allocating.
  pool->chunkCount = 0;
  for (uint8_t*& chunk : tvk::elements<uint8_t*>(pool->chunks)) tvk::release(pool->env, chunk);
  return tvk_ArrayList_clear(&pool->chunks);
}
