// The handles of captures: the numbers that the host keeps.
#include <gtest/gtest.h>

#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/native_object.h"
#include "tarvek/result.h"

extern "C" {
jint Java_tarvek_vistelo_TarvekVistelo_createNativeObject(JNIEnv*, jclass);
void Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeStart(JNIEnv*, jclass, jint);
}

namespace tvk::test {
namespace {

jint create() { return Java_tarvek_vistelo_TarvekVistelo_createNativeObject(nullptr, nullptr); }
void destroy(jint handle) { Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(nullptr, nullptr, handle); }
// FAILURE for a handle that names nothing, BAD_STATE for one that names a capture not yet initialised.
tvk_Result start(jint handle) { return Java_tarvek_vistelo_TarvekVistelo_nativeStart(nullptr, nullptr, handle); }

struct Walk {
  int64_t repeatsAfter;  // steps from the start to the first number met twice; 0 for none within the steps asked
  bool positive;         // every number met is
};

// The numbers that follow `start` one after another, searched for a repeat by Brent's method: the hare runs ahead in
// stretches of doubling length and the tortoise waits at the start of each. A walk whose first repeat comes within
// `steps` (its tail and its cycle together no longer) is caught before the hare has run four times as far.
template <typename Next>
Walk walk(const Next& next, int32_t start, int64_t steps) {
  Walk result = {0, start > 0};
  int32_t tortoise = start, hare = next(start);
  int64_t stretch = 1, cycle = 1;
  for (int64_t run = 1; tortoise != hare; ++run, ++cycle) {
    if (run > 4 * steps) return result;
    if (cycle == stretch) {
      tortoise = hare;
      stretch *= 2;
      cycle = 0;
    }
    hare = next(hare);
    result.positive = result.positive && hare > 0;
  }
  // The cycle is `cycle` long; a walker that far ahead of another meets it where the cycle begins.
  tortoise = hare = start;
  for (int64_t step = 0; step < cycle; ++step) hare = next(hare);
  int64_t tail = 0;
  for (; tortoise != hare; ++tail) {
    tortoise = next(tortoise);
    hare = next(hare);
  }
  result.repeatsAfter = tail + cycle;
  return result;
}

// A host that keeps a stale handle must never reach another capture through it: no number comes back within twenty
// million handles. Twenty million captures would take too long on an emulated processor, so this holds the numbering
// to it, from the first number and across the top of the range, where it must not go to 0 or
// below. The search itself is held to walks whose first repeat is known: a counter that wraps early, and numbers that
// step through one slot of 256 and wrap when 32 bits would no longer hold them positive.
TEST(Handles, TheNumberingComesBackToNoNumberWithinTwentyMillion) {
  constexpr int64_t kSteps = 20'000'000;
  const auto numbering = [](int32_t handle) { return bridge::handleAfter(handle); };
  for (const int32_t start : {1, INT32_MAX - 10'000'000}) {
    const Walk numbers = walk(numbering, start, kSteps);
    EXPECT_EQ(numbers.repeatsAfter, 0) << "from " << start;
    EXPECT_TRUE(numbers.positive) << "from " << start;
  }
  // Consecutive: each number the one after the last, and 1 after the top of the range or anything not given out.
  for (const auto& [handle, next] : {std::pair{1, 2},
                                     {2, 3},
                                     {255, 256},
                                     {256, 257},
                                     {1'000'000, 1'000'001},
                                     {INT32_MAX - 1, INT32_MAX},
                                     {INT32_MAX, 1},
                                     {0, 1},
                                     {-1, 1},
                                     {INT32_MIN, 1}})
    EXPECT_EQ(bridge::handleAfter(handle), next) << handle;

  constexpr int32_t kSlots = 256, kGenerations = INT32_MAX / kSlots;
  const auto early = [](int32_t handle) { return handle % 1'000'000 + 1; };
  const auto oneSlot = [](int32_t handle) {
    return handle / kSlots + 1 < kGenerations ? handle + kSlots : handle % kSlots;
  };
  EXPECT_EQ(walk(early, 1, kSteps).repeatsAfter, 1'000'000);
  EXPECT_EQ(walk(early, 1'500'000, kSteps).repeatsAfter, 1'000'001) << "a tail before the cycle";
  EXPECT_EQ(walk(oneSlot, 7, kSteps).repeatsAfter, kGenerations);
}

// The table gives out the numbering's numbers in turn while a host makes and deletes captures on end and keeps a few
// others, which therefore stay where they are; each new capture is found by its number, wherever its slot lies, and
// a stale number is refused as unknown.
TEST(Handles, CapturesGetTheNumbersInTurnAndStaleOnesAreRefused) {
  constexpr int32_t kCreations = 300'000;
  std::vector<jint> kept;
  for (int32_t capture = 0; capture < 3; ++capture) kept.push_back(create());
  std::vector<jint> given = kept;
  for (int32_t creation = 0; creation < kCreations; ++creation) {
    const jint handle = create();
    ASSERT_EQ(handle, given.back() + 1) << "creation " << creation;  // far from the top of the range
    given.push_back(handle);
    ASSERT_EQ(start(handle), TVK_BAD_STATE) << "creation " << creation << " is not found by its handle " << handle;
    destroy(handle);
    ASSERT_EQ(start(handle), TVK_FAILURE) << "creation " << creation << " is found after its deletion";
  }
  for (const jint handle : kept) {
    EXPECT_EQ(start(handle), TVK_BAD_STATE) << handle;
    destroy(handle);
  }
  std::sort(given.begin(), given.end());
  EXPECT_EQ(std::adjacent_find(given.begin(), given.end()), given.end()) << "a number came back";
  for (const jint stale : {given.front(), given[given.size() / 2], given.back()}) EXPECT_EQ(start(stale), TVK_FAILURE);
}

// With every slot but one taken, each new capture lives in the one slot left, where the calls of the capture before it
// that are still under way meet it. A creator makes and deletes captures on end while other threads call natives with
// the latest handle, delete it too, and use the captures kept. A call that begins after its handle's deletion has
// returned is refused; no call holds up the line of the capture after its own, so every creation and deletion ends;
// no capture is freed twice; and the captures kept are found throughout.
TEST(Handles, CallsWithAHandleBeingDeletedNeitherReachNorHoldUpTheNextCaptureInItsSlot) {
  constexpr int32_t kCreations = 20'000;
  std::vector<jint> kept;
  for (jint handle = create(); handle; handle = create()) kept.push_back(handle);
  ASSERT_GE(kept.size(), 2u) << "no slot was taken";
  destroy(kept.back());
  kept.pop_back();
  std::atomic<jint> latest = create(), freed = 0;  // the capture made last, and the last whose deletion returned
  destroy(latest);
  freed = latest.load();
  std::atomic<bool> done = false;
  std::atomic<int32_t> refusedCreations = 0, newRefused = 0, servedAfterDeletion = 0, keptRefused = 0;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int32_t creation = 0; creation < kCreations; ++creation) {
      const jint handle = create();
      if (!handle) {
        ++refusedCreations;
        continue;
      }
      newRefused += start(handle) != TVK_BAD_STATE;  // before any other thread knows it
      latest = handle;
      destroy(handle);
      freed = handle;
    }
    done = true;
  });
  const auto callLatest = [&] {
    while (!done) {
      const jint deleted = freed, handle = latest;
      if (start(handle) != TVK_FAILURE && handle <= deleted) ++servedAfterDeletion;
    }
  };
  threads.emplace_back(callLatest);
  threads.emplace_back(callLatest);
  threads.emplace_back([&] {
    while (!done) destroy(latest);
  });
  threads.emplace_back([&] {
    for (size_t next = 0; !done; next = (next + 1) % kept.size()) keptRefused += start(kept[next]) != TVK_BAD_STATE;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done) {
    std::fprintf(stderr, "a creation or a deletion never ended\n");
    std::abort();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refusedCreations, 0);
  EXPECT_EQ(newRefused, 0);
  EXPECT_EQ(servedAfterDeletion, 0);
  EXPECT_EQ(keptRefused, 0);
  for (const jint handle : kept) {
    EXPECT_EQ(start(handle), TVK_BAD_STATE) << handle;
    destroy(handle);
  }
}

}  // namespace
}  // namespace tvk::test
