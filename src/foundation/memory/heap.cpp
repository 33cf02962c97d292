#include "foundation/memory/heap.h"

#include <algorithm>
#include <cstddef>

#include "foundation/memory/poison.h"
#include "foundation/threads/spin.h"

namespace {

using Block = tvk_Heap2BlockHeader;

constexpr uint32_t kHeaderSize = offsetof(Block, next);
constexpr uint32_t kGranule = 16;
constexpr uint32_t kInUse = 1;
constexpr uint32_t kReservedBits = (kGranule - 1) & ~kInUse;
constexpr uint32_t kCheckConstant = 0x7A3C96E5;
static_assert(kHeaderSize == 8 && sizeof(Block) <= kGranule);

// Aligned like any payload, since callers cast it to their element type.
alignas(kGranule) constexpr uint32_t kZeroByteMarker = kCheckConstant;

uintptr_t addressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
uint8_t* bytesOf(void* pointer) { return static_cast<uint8_t*>(pointer); }
Block* blockAt(void* base, ptrdiff_t offset) { return reinterpret_cast<Block*>(bytesOf(base) + offset); }

TVK_READS_POISON uint32_t sizeOf(const Block* block) { return block->sizeWord & ~kInUse; }
TVK_READS_POISON bool isInUse(const Block* block) { return block->sizeWord & kInUse; }
TVK_READS_POISON Block* nextFree(const Block* block) { return block->next; }
TVK_READS_POISON void link(Block* block, Block* next) { block->next = next; }

TVK_READS_POISON bool isSound(const Block* block) {
  return !(block->sizeWord & kReservedBits) && block->checkWord == (block->sizeWord ^ kCheckConstant);
}

TVK_READS_POISON void setSizeWord(Block* block, uint32_t sizeWord) {
  block->sizeWord = sizeWord;
  block->checkWord = sizeWord ^ kCheckConstant;
}

bool isSoundAndFree(const Block* block) { return isSound(block) && !isInUse(block); }

bool liesInside(const tvk_Heap2& heap, const Block* block) {
  const uintptr_t offset = addressOf(block) - addressOf(heap.firstBlock);
  return offset < heap.size && sizeOf(block) <= heap.size - offset;
}

// Whether every header is sound and every block passes the test.
template <typename Test>
bool allBlocks(const tvk_Heap2& heap, Test test) {
  for (uint32_t offset = 0; offset < heap.size;) {
    const Block* block = blockAt(heap.firstBlock, offset);
    if (!isSound(block) || !test(block)) return false;
    offset += sizeOf(block);
  }
  return true;
}

// The last free block, or the list's head, before the first one that passes the test. Null if the list is damaged.
template <typename Test>
Block* findPredecessor(tvk_Heap2& heap, Test test) {
  Block* previous = &heap.freeList;
  for (Block* block; (block = nextFree(previous)); previous = block) {
    if (!isSoundAndFree(block)) return nullptr;
    if (test(block)) break;
  }
  return previous;
}

void split(tvk_Heap2& heap, Block* block, uint32_t size) {
  Block* rest = blockAt(block, size);
  setSizeWord(rest, sizeOf(block) - size);
  link(rest, nextFree(block));
  link(block, rest);
  heap.peakBlockCount = std::max(heap.peakBlockCount, ++heap.blockCount);
}

void absorbNextIfAdjacent(tvk_Heap2& heap, Block* block) {
  const Block* next = nextFree(block);
  if (next != blockAt(block, sizeOf(block))) return;
  setSizeWord(block, sizeOf(block) + sizeOf(next));
  link(block, nextFree(next));
  --heap.blockCount;
}

}  // namespace

tvk_Result tvk_construct_Heap2(tvk_Heap2* heap, void* buffer, int32_t size) {
  if (!heap || !buffer || size < 1) return TVK_BAD_ARGUMENT;

  const int32_t offset = std::min<int32_t>(size, -(addressOf(buffer) + kHeaderSize) % kGranule);
  *heap = {.firstBlock = blockAt(buffer, offset), .size = (size - offset) & ~(kGranule - 1)};
  heap->blockCount = heap->peakBlockCount = 1;
  if (heap->size > 0) {
    setSizeWord(heap->firstBlock, heap->size);
    link(heap->firstBlock, nullptr);
    heap->freeList.next = heap->firstBlock;
    tvk::poison(heap->firstBlock, heap->size);
  }
  return TVK_OK;
}

tvk_Result tvk_destruct_Heap2(tvk_Heap2* heap) {
  if (!heap) return TVK_BAD_ARGUMENT;
  tvk::unpoison(heap->firstBlock, heap->size);
  return allBlocks(*heap, [](const Block* block) { return !isInUse(block); }) ? TVK_OK : TVK_BAD_STATE;
}

void* tvk_Heap2_malloc(tvk_Heap2* heap, int32_t size) {
  if (size < 1) return const_cast<uint32_t*>(&kZeroByteMarker);
  if (!heap) return nullptr;

  const uint32_t need = (uint32_t(size) + kHeaderSize + kGranule - 1) & ~(kGranule - 1);
  const tvk::SpinGuard guard(heap->lock);
  Block* previous = findPredecessor(*heap, [need](const Block* block) { return sizeOf(block) >= need; });
  Block* block = previous ? nextFree(previous) : nullptr;
  if (!block) return nullptr;

  if (sizeOf(block) > need) split(*heap, block, need);
  link(previous, nextFree(block));
  link(block, nullptr);
  setSizeWord(block, need | kInUse);
  heap->bytesInUse += need;
  heap->peakBytesInUse = std::max(heap->peakBytesInUse, heap->bytesInUse);

  uint8_t* payload = bytesOf(block) + kHeaderSize;
  tvk::unpoison(payload, size);
  return payload;
}

tvk_Result tvk_Heap2_free(tvk_Heap2* heap, void* payload) {
  if (!payload || payload == &kZeroByteMarker) return TVK_OK;
  if (!heap) return TVK_BAD_ARGUMENT;

  Block* block = blockAt(payload, -ptrdiff_t{kHeaderSize});
  if (!isSound(block) || !isInUse(block)) return TVK_BAD_STATE;
  if (!liesInside(*heap, block)) return TVK_BAD_ARGUMENT;
  setSizeWord(block, sizeOf(block));
  tvk::poison(block, sizeOf(block));

  const tvk::SpinGuard guard(heap->lock);
  Block* previous = findPredecessor(*heap, [block](const Block* other) { return other > block; });
  if (!previous) return TVK_BAD_STATE;

  heap->bytesInUse -= sizeOf(block);
  link(block, nextFree(previous));
  link(previous, block);
  absorbNextIfAdjacent(*heap, block);
  absorbNextIfAdjacent(*heap, previous);
  return TVK_OK;
}

int32_t tvk_Heap2_checks(const tvk_Heap2* heap) {
  return heap && allBlocks(*heap, [](const Block*) { return true; });
}

tvk_Result tvk_Heap2_dump(const tvk_Heap2*) { return TVK_OK; }
