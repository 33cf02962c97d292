/*
 * Tests the heap by comparing its placement of blocks with a simple first-fit model, then by
 * misuse, extreme sizes, alignment and threads. HeapModel works on offsets alone and needs the
 * same sequence of allocations and frees as the real heap, since one call missed would shift the
 * later offsets.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "foundation/memory/poison.h"
#include "foundation/memory/scratch.h"
#include "support/random.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// First fit, computed from the gaps between the blocks in use.
class HeapModel {
 public:
  explicit HeapModel(int32_t size) : size_(size) {}

  // The offset of the block's header, or -1.
  int32_t allocate(int32_t bytes) {
    // Adds 8 bytes of header and rounds up to a multiple of 16: a request for 8 bytes takes 16,
    // one for 9 takes 32.
    const int32_t need = (bytes + 23) & ~15;
    int32_t at = 0;
    // The map is sorted by offset, so at is the end of the previous block and offset - at the gap
    // before this one. If no gap fits, at ends up behind the last block.
    for (const auto& [offset, size] : blocks_) {
      if (offset - at >= need) break;
      at = offset + size;
    }
    if (at + need > size_) return -1;
    blocks_[at] = need;
    bytesInUse_ += need;
    return at;
  }

  // The offset must belong to a block in use: extract returns an empty handle for any other, and
  // that has no mapped value.
  void free(int32_t offset) { bytesInUse_ -= blocks_.extract(offset).mapped(); }
  uint32_t bytesInUse() const { return bytesInUse_; }

 private:
  int32_t size_;
  uint32_t bytesInUse_ = 0;
  std::map<int32_t, int32_t> blocks_;
};

TEST(Heap, PlacesRandomRequestsAsFirstFitDoes) {
  TestHeap env(20'003);
  tvk_Heap2* heap = heapOf(env);
  uint8_t* const firstPayload = reinterpret_cast<uint8_t*>(heap->firstBlock) + 8;
  ASSERT_EQ(reinterpret_cast<uintptr_t>(firstPayload) % 16, 0u);

  HeapModel model(heap->size);
  Random random;
  std::vector<uint8_t*> live;
  for (int32_t step = 0; step < 20'000 || !live.empty(); ++step) {
    // Six steps in ten allocate, so the heap fills up and refusals occur too. After 20,000 steps
    // the loop just frees until nothing is live.
    if (step < 20'000 && (live.empty() || random.integer(0, 9) < 6)) {
      const int32_t size = random.integer(1, 700);
      const int32_t offset = model.allocate(size);
      uint8_t* block = allocate<uint8_t>(env, size);
      ASSERT_EQ(block, offset < 0 ? nullptr : firstPayload + offset);
      // Filling the payload would damage a neighbour's header if the blocks overlapped.
      if (block) std::fill_n(live.emplace_back(block), size, 0xFF);
    } else {
      std::swap(live[random.integer(0, live.size() - 1)], live.back());
      model.free(live.back() - firstPayload);
      ASSERT_EQ(release(env, live.back()), TVK_OK);
      live.pop_back();
    }
    ASSERT_EQ(heap->bytesInUse, model.bytesInUse());
  }
  // Freed neighbours must have merged back into a single block.
  EXPECT_EQ(heap->blockCount, 1u);
}

TEST(Heap, RefusesWhatItDidNotHandOut) {
  TestHeap env(4096), other(4096);
  tvk_Heap2* heap = heapOf(env);
  const Scratch<uint8_t> foreign(other, 8);
  EXPECT_EQ(tvk_Heap2_free(heap, foreign.data()), TVK_BAD_ARGUMENT);

  uint8_t* block = allocate<uint8_t>(env, 40);
  EXPECT_EQ(tvk_destruct_Heap2(heap), TVK_BAD_STATE);  // also lifts the poison from the header
  // The header starts 8 bytes before the payload, so this flips a bit in its second byte. The same
  // flip below restores it.
  block[-7] ^= 1;
  EXPECT_FALSE(tvk_Heap2_checks(heap));
  EXPECT_EQ(tvk_Heap2_free(heap, block), TVK_BAD_STATE);
  block[-7] ^= 1;
  EXPECT_EQ(tvk_Heap2_free(heap, block), TVK_OK);
  EXPECT_EQ(tvk_Heap2_free(heap, block), TVK_BAD_STATE);
}

TEST(Heap, NothingIsAMarkerAndTooMuchIsNull) {
  TestHeap env(4096);
  void* marker = tvk_Heap2_malloc(nullptr, -5);
  EXPECT_NE(marker, nullptr);
  EXPECT_EQ(allocate<double>(env, 0), marker);
  EXPECT_EQ(tvk_Heap2_free(heapOf(env), marker), TVK_OK);

  EXPECT_EQ(tvk_Heap2_malloc(heapOf(env), INT32_MAX), nullptr);
  // 2^29 doubles are 2^32 bytes, which would wrap to 0 in 32 bits and yield the marker instead of
  // null.
  EXPECT_EQ(allocate<double>(env, 1 << 29), nullptr);
  EXPECT_EQ(tvk_Env_mallocAlignment(env, INT32_MAX - 8, 64), nullptr);
  EXPECT_EQ(tvk_Env_mallocAlignment(env, 8, INT32_MAX), nullptr);
  TestHeap tiny(5);
  EXPECT_EQ(allocate<uint8_t>(tiny), nullptr);
}

TEST(Heap, AlignedBlocksGoBackWhole) {
  TestHeap env(4096);
  for (const auto& [asked, given] : {std::pair{0, 4}, {4, 4}, {8, 8}, {24, 32}, {256, 256}}) {
    auto* block = static_cast<uint8_t*>(tvk_Env_mallocAlignment(env, 100, asked));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % given, 0u);
    std::fill_n(block, 100, 0xFF);
    EXPECT_EQ(tvk_Env_freeAlignment(env, block), TVK_OK);
  }
}

#if TVK_ASAN
TEST(Heap, ShowsTheSanitizerWhereBlocksEnd) {
  TestHeap env(4096);
  uint8_t* block = allocate<uint8_t>(env, 21);
  // Poison starts right after the 21 bytes asked for, although the rounded block has room for 24.
  EXPECT_EQ(__asan_region_is_poisoned(block, 22), block + 21);
  EXPECT_TRUE(__asan_address_is_poisoned(block - 1));
  tvk_Heap2_free(heapOf(env), block);
  EXPECT_TRUE(__asan_address_is_poisoned(block));
}
#endif

TEST(HeapThreads, NeverShareABlock) {
  TestHeap env(1 << 20);
  // Declared after env, so the threads are joined before the heap goes away.
  std::vector<std::jthread> threads;
  for (uint8_t mark = 1; mark <= 4; ++mark) {
    threads.emplace_back([&env, mark] {
      Random random(mark);
      for (int32_t step = 0; step < 3000; ++step) {
        const Scratch<uint8_t> block(env, random.integer(1, 300), mark);
        const Scratch<uint8_t> spacer(env, 40, 0);
        ASSERT_EQ(size_t(std::count(block.begin(), block.end(), mark)), block.size());
      }
    });
  }
}

}  // namespace
}  // namespace tvk::test
