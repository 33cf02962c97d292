/*
 * Drives each container with random operations next to a standard container that serves as its
 * model, and compares the two as they go. The model changes only when the container reports
 * success, so a failed operation that altered anything shows up as a difference. The parameterised
 * tests share a fixture with a heap, a random source and a registry of live elements, and must
 * destroy their containers before the fixture checks that the registry is empty. The other tests
 * pin down capacities, the order of ties, error results and copies of a container onto itself.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/containers/array_deque.h"
#include "foundation/containers/array_list.h"
#include "foundation/containers/priority_queue.h"
#include "foundation/containers/priority_queue_int32.h"
#include "foundation/containers/tree_map.h"
#include "support/random.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// An element that notices a missing or doubled callback, and being moved without one.
struct Tracked {
  int32_t value;
  // Holds the addresses of constructed elements. Sources such as a test's fresh element leave it
  // null, because the copy callback reads nothing but their value.
  std::set<const Tracked*>* registry = nullptr;
};
using Registry = std::set<const Tracked*>;

tvk_Result constructTracked(Tracked* element, Registry* registry) {
  *element = {0, registry};
  // An address already present means a second construction without a destruction in between.
  EXPECT_TRUE(registry->insert(element).second);
  return TVK_OK;
}
tvk_Result destructTracked(Tracked* element) {
  // Nothing is erased if the element was moved here as raw bytes, since its registered address is
  // still the old one.
  EXPECT_EQ(element->registry->erase(element), 1u);
  return TVK_OK;
}
tvk_Result copyTracked(Tracked* dst, const Tracked* src) {
  // The destination must have been constructed first and keeps its own registry. The source is not
  // checked, as it is often a local of the test that was never registered.
  EXPECT_TRUE(dst->registry->contains(dst));
  dst->value = src->value;
  return TVK_OK;
}

// Each container runs once with callbacks and once on plain bytes.
class Container : public testing::TestWithParam<bool> {
 protected:
  // Runs after the test body, so an address left here belongs to an element whose destruction was
  // missed. On plain bytes nothing is ever registered and the check holds trivially.
  ~Container() override { EXPECT_TRUE(alive.empty()); }

  template <typename Record, typename Setter>
  void setCallbacks(Record& record, Setter setter) {
    // The registry's address is handed over as the callbacks' context and reaches constructTracked
    // as its second argument.
    if (GetParam()) setter(&record, &alive, untyped<constructTracked>, untyped<destructTracked>, untyped<copyTracked>);
  }

  // Now and then the operation's first allocation fails. Returns whether it succeeded.
  template <typename Operation>
  bool attempt(Operation operation) {
    // One call in four is armed to fail at its first allocation. An operation that allocates
    // nothing still succeeds then, which is why callers can demand success from an erase or a pop.
    const FailingAllocation failing(random.integer(0, 3) == 0 ? 1 : INT32_MAX);
    const tvk_Result result = operation();
    // Running out of memory is accepted only if the armed failure was really met, so a container
    // cannot report it for another reason.
    EXPECT_TRUE(result == TVK_OK || (result == TVK_OUT_OF_MEMORY && allocationFailed())) << result;
    return result == TVK_OK;
  }

  // Leans towards growing and shrinking in turn, so that capacities change often.
  bool shouldGrow(int32_t step) { return random.integer(0, 9) < (step / 150 % 2 == 0 ? 8 : 2); }

  TestHeap heap{1 << 20};
  Registry alive;
  Random random;
};
INSTANTIATE_TEST_SUITE_P(Callbacks, Container, testing::Bool());

// Phases of 150 steps alternate between adding eight times in ten and two times in ten, so the
// list gains about 90 elements and then loses them again, passing through several capacities.
TEST_P(Container, ListFollowsAVectorEvenWhenMemoryFails) {
  tvk_ArrayList list, other;
  for (tvk_ArrayList* each : {&list, &other}) {
    tvk_construct_ArrayList(each, heap, sizeof(Tracked));
    setCallbacks(*each, tvk_ArrayList_setElementFunc);
  }
  const auto valuesOf = [](const tvk_ArrayList& of) {
    std::vector<int32_t> values;
    for (const Tracked& element : elements<Tracked>(of)) values.push_back(element.value);
    return values;
  };
  std::vector<int32_t> model;
  for (int32_t step = 0; step < 3000; ++step) {
    const Tracked fresh = {step};
    if (shouldGrow(step)) {
      // The position may equal the count, which appends; for the erase below the last valid
      // position is one less.
      const int32_t at = random.integer(0, list.count);
      if (attempt([&] { return tvk_ArrayList_insert(&list, at, &fresh); })) model.insert(model.begin() + at, step);
    } else if (!model.empty()) {
      const int32_t at = random.integer(0, list.count - 1);
      // Must succeed even when an allocation would fail: giving back memory is optional, removing
      // the element is not.
      ASSERT_TRUE(attempt([&] { return tvk_ArrayList_erase(&list, at); }));
      model.erase(model.begin() + at);
    }
    // The destination still holds the previous copy, so it is overwritten while longer or shorter
    // than the source. After a failed copy its contents are not looked at.
    if (step % 50 == 0 && attempt([&] { return tvk_ArrayList_copy(&other, &list); })) {
      ASSERT_EQ(valuesOf(other), model);
      ASSERT_EQ(tvk_ArrayList_copy(&list, &list), TVK_OK);
    }
    ASSERT_EQ(valuesOf(list), model);
  }
  tvk_destruct_ArrayList(&list);
  tvk_destruct_ArrayList(&other);
}

TEST(ArrayList, ResizesWithHysteresisAndRefusesNonsense) {
  TestHeap heap(1 << 16);
  tvk_ArrayList list, bytes;
  tvk_construct_ArrayList(&list, heap, sizeof(int64_t));
  tvk_construct_ArrayList(&bytes, heap, 1);
  // The rows act on one list in turn, so the capacity depends on the path as well as the count: 4
  // elements have room for 4 in the second row but keep 16 in the fifth, after 9. Dropping to 3
  // brings it down to 4.
  for (const auto& [count, capacity] : {std::pair{1, 4}, {4, 4}, {5, 8}, {9, 16}, {4, 16}, {3, 4}, {0, 4}, {16, 32}}) {
    ASSERT_EQ(tvk_ArrayList_resize(&list, count), TVK_OK);
    EXPECT_EQ(list.capacity, capacity) << count;
  }
  const int64_t value = 0;
  EXPECT_EQ(tvk_ArrayList_resize(&list, -1), TVK_BAD_ARGUMENT);
  // At 8 bytes each this is 2^31 bytes, one more than a signed 32-bit size can hold. The next call
  // asks for still more, and neither may wrap round to a small request that the heap would grant.
  EXPECT_EQ(tvk_ArrayList_resize(&list, 1 << 28), TVK_OUT_OF_MEMORY);
  EXPECT_EQ(tvk_ArrayList_resize(&list, INT32_MAX), TVK_OUT_OF_MEMORY);
  // The list holds 16 elements, so 17 is the first position refused for an insertion and 16 the
  // first for an erase.
  EXPECT_EQ(tvk_ArrayList_insert(&list, 17, &value), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_ArrayList_erase(&list, 16), TVK_BAD_ARGUMENT);
  EXPECT_EQ(tvk_ArrayList_copy(&list, &bytes), TVK_BAD_ARGUMENT);
  // None of the refused calls may have changed the count.
  EXPECT_EQ(list.count, 16);
  tvk_ArrayList_clear(&list);
}

TEST_P(Container, DequeFollowsADequeEvenWhenMemoryFails) {
  tvk_ArrayDeque deque, other;
  for (tvk_ArrayDeque* each : {&deque, &other}) {
    tvk_construct_ArrayDeque(each, heap, sizeof(Tracked));
    setCallbacks(*each, tvk_ArrayDeque_setElementFunc);
  }
  std::deque<int32_t> model;
  for (int32_t step = 0; step < 3000; ++step) {
    const Tracked fresh = {step};
    const bool front = random.integer(0, 1);
    if (shouldGrow(step)) {
      const auto add = front ? tvk_ArrayDeque_addFirst : tvk_ArrayDeque_addLast;
      // Both ends are used at random, so the elements wander around the ring and wrap past its
      // end.
      if (attempt([&] { return add(&deque, &fresh); })) front ? model.push_front(step) : model.push_back(step);
    } else {
      const auto pop = front ? tvk_ArrayDeque_popFirst : tvk_ArrayDeque_popLast;
      ASSERT_EQ(pop(&deque), model.empty() ? TVK_BAD_STATE : TVK_OK);
      if (!model.empty()) front ? model.pop_front() : model.pop_back();
    }
    ASSERT_EQ(tvk_ArrayDeque_copy(&deque, &deque), TVK_OK);
    ASSERT_EQ(size_t(countOf(deque)), model.size());
    if (model.empty()) {
      ASSERT_EQ(lastOf<Tracked>(deque), nullptr);
      // Clearing an empty deque must leave it usable, since the loop goes on adding to it.
      tvk_ArrayDeque_clear(&deque);
      continue;
    }
    ASSERT_EQ(lastOf<Tracked>(deque)->value, model.back());
    // The comparison pops the copy from the front, which checks the order and leaves the copy
    // empty for the next round.
    if (step % 10 == 0 && attempt([&] { return tvk_ArrayDeque_copy(&other, &deque); })) {
      for (const int32_t value : model) {
        ASSERT_EQ(firstOf<Tracked>(other)->value, value);
        tvk_ArrayDeque_popFirst(&other);
      }
    }
  }
  tvk_destruct_ArrayDeque(&deque);
  tvk_destruct_ArrayDeque(&other);
}

TEST_P(Container, PriorityQueueGivesTheLargestFirst) {
  tvk_PriorityQueue queue;
  tvk_construct_PriorityQueue(&queue, heap, sizeof(Tracked));
  // The queue keeps its elements in an array list, so the callbacks are set there. No comparison
  // is given, and the largest value must still come first.
  setCallbacks(queue.list, tvk_ArrayList_setElementFunc);
  std::multiset<int32_t, std::greater<>> model;
  for (int32_t step = 0; step < 3000; ++step) {
    // The values lie up to 4,000,000,000 apart, more than 32 bits can hold with a sign, so a
    // comparison by subtraction would give wrong answers. With 41 possible values there are also
    // many duplicates.
    const Tracked fresh = {random.integer(-20, 20) * 100'000'000};
    if (shouldGrow(step)) {
      if (attempt([&] { return tvk_PriorityQueue_add(&queue, &fresh); })) model.insert(fresh.value);
    } else if (model.empty()) {
      ASSERT_EQ(tvk_PriorityQueue_pop(&queue), TVK_BAD_STATE);
    } else {
      ASSERT_EQ(frontOf<Tracked>(queue).value, *model.begin());
      ASSERT_TRUE(attempt([&] { return tvk_PriorityQueue_pop(&queue); }));
      // Erasing through the iterator removes one element; erasing by value would remove all its
      // duplicates.
      model.erase(model.begin());
    }
  }
  tvk_destruct_PriorityQueue(&queue);
}

TEST(PriorityQueue, BreaksTiesTheSameWayForEver) {
  TestHeap heap(1 << 16);
  tvk_PriorityQueue queue;
  tvk_construct_PriorityQueue(&queue, heap, 1);
  // Ignores case, so b and B are equal to the queue but can still be told apart in the output.
  const auto byLetter = [](const void* a, const void* b) {
    return std::tolower(*static_cast<const char*>(a)) - std::tolower(*static_cast<const char*>(b));
  };
  tvk_PriorityQueue_setElementFunc(&queue, nullptr, nullptr, nullptr, nullptr, byLetter);
  for (const char letter : std::string("cbBaC")) tvk_PriorityQueue_add(&queue, &letter);
  std::string order;
  for (; countOf(queue) > 0; tvk_PriorityQueue_pop(&queue)) order += frontOf<char>(queue);
  // The c comes out before the later C, yet the B before the earlier b. Ties thus follow neither
  // the order of adding nor its reverse but the heap's own moves, and a change to those shows
  // here.
  EXPECT_EQ(order, "cCBba");
  tvk_destruct_PriorityQueue(&queue);
}

// The typed functions inline the same heap: with many equal keys, the order of their tags shows any difference.
TEST(PriorityQueue, TypedRecordsComeOutInTheSameOrder) {
  struct Record {
    int32_t key;
    int32_t tag;
  };
  TestHeap heap(1 << 20);
  Random random;
  tvk_PriorityQueue untypedQueue, typedQueue;
  tvk_construct_PriorityQueue(&untypedQueue, heap, sizeof(Record));
  tvk_construct_PriorityQueue(&typedQueue, heap, sizeof(Record));
  for (int32_t step = 0; step < 20000; ++step) {
    // Two steps in three add, so the queues grow to several thousand records that share nine keys.
    if (countOf(untypedQueue) == 0 || random.integer(0, 2) > 0) {
      const Record fresh = {random.integer(-4, 4), step};
      ASSERT_EQ(tvk_PriorityQueue_add(&untypedQueue, &fresh), TVK_OK);
      ASSERT_EQ(push(typedQueue, fresh), TVK_OK);
    } else {
      const Record expected = frontOf<Record>(untypedQueue);
      tvk_PriorityQueue_pop(&untypedQueue);
      // Each tag is used once, so equal tags mean the very same record came out, not just one with
      // an equal key.
      ASSERT_EQ(takeFront<Record>(typedQueue).tag, expected.tag);
    }
    ASSERT_EQ(countOf(typedQueue), countOf(untypedQueue));
  }
  tvk_destruct_PriorityQueue(&untypedQueue);
  tvk_destruct_PriorityQueue(&typedQueue);
}

TEST(PriorityQueueInt32, FollowsAMultiset) {
  TestHeap heap(1 << 20);
  Random random;
  tvk_PriorityQueueInt32 queue;
  tvk_construct_PriorityQueueInt32(&queue, heap);
  std::multiset<int32_t, std::greater<>> model;
  while (model.size() <= 4096) {
    const int32_t value = random.integer(-3000, 3000);
    if (random.integer(0, 3) > 0) {
      ASSERT_EQ(tvk_PriorityQueueInt32_add(&queue, value), TVK_OK);
      model.insert(value);
    } else {
      // Both sides remove a single occurrence. The node that extract returns is empty if the value
      // was absent, and the queue must then report that it found nothing.
      ASSERT_EQ(tvk_PriorityQueueInt32_removeX(&queue, value), model.extract(value) ? TVK_OK : TVK_NOT_FOUND);
    }
  }
  // The loop stops at 4097 elements, one more than a capacity of 4096 holds, so the capacity has
  // just doubled.
  EXPECT_EQ(queue.capacity, 8192);
  // This would take 2^32 bytes, which is 0 in 32-bit arithmetic. The request has to be refused,
  // and draining the queue next shows that its contents survived.
  EXPECT_EQ(tvk_PriorityQueueInt32_setCapacity(&queue, 1 << 30), TVK_OUT_OF_MEMORY);
  for (const int32_t value : model) ASSERT_EQ(tvk_PriorityQueueInt32_remove(&queue), value);
  // The result for an empty queue is also a value it can hold, so a caller cannot tell the two
  // apart by it alone.
  EXPECT_EQ(tvk_PriorityQueueInt32_remove(&queue), -1);
  tvk_destruct_PriorityQueueInt32(&queue);
}

// Checks links and colours, and returns the number of black nodes on every path down.
int32_t blackHeight(const tvk_RedBlackTreeNode* node, const tvk_RedBlackTreeNode* parent = nullptr) {
  if (!node) return 0;
  const bool red = node->colour == tvk_NodeColour::kRed;
  EXPECT_EQ(node->parent, parent);
  // A red node needs a black parent, which also means that the root must be black.
  EXPECT_FALSE(red && (!parent || parent->colour == tvk_NodeColour::kRed));
  const int32_t height = blackHeight(node->left, node);
  EXPECT_EQ(blackHeight(node->right, node), height);
  // Only black nodes count: a black root with two red leaves has height 1, as each leaf adds
  // nothing to the 0 of its missing children.
  return height + !red;
}

TEST_P(Container, MapFollowsAMapAndStaysBalanced) {
  tvk_TreeMap map, other;
  tvk_construct_TreeMap(&map, heap, sizeof(int32_t), sizeof(Tracked));
  tvk_construct_TreeMap(&other, heap, sizeof(int32_t), sizeof(Tracked));
  setCallbacks(map, tvk_TreeMap_setValueFunc);
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  const auto pairsOf = [](const tvk_TreeMap& of) {
    Pairs pairs;
    for (const auto [key, value] : entries<int32_t, Tracked>(of)) pairs.emplace_back(key, value.value);
    EXPECT_EQ(size_t(of.tree.count), pairs.size());
    // Called for the checks it makes on the way; the height itself is not needed.
    blackHeight(of.tree.root);
    return pairs;
  };
  std::map<int32_t, int32_t> model;
  for (int32_t step = 0; step < 3000; ++step) {
    const int32_t key = random.integer(-40, 40) * 50'000'000;  // too far apart to subtract
    const Tracked fresh = {step};
    ASSERT_EQ(lookUp<Tracked>(map, key) != nullptr, model.contains(key));
    if (shouldGrow(step)) {
      // The key may be present already, in which case its value is replaced. If that fails, the
      // old value must remain.
      if (attempt([&] { return tvk_TreeMap_put(&map, &key, &fresh); })) model[key] = step;
    } else {
      ASSERT_EQ(tvk_TreeMap_remove(&map, &key), model.erase(key) ? TVK_OK : TVK_BAD_ARGUMENT);
    }
    if (step % 50 == 0) {
      // The failure may strike at any point of the copy, or not at all when the copy needs fewer
      // allocations than the number drawn.
      const FailingAllocation failing(random.integer(1, 100));
      const tvk_Result result = tvk_TreeMap_copy(&other, &map);
      ASSERT_EQ(result, allocationFailed() ? TVK_OUT_OF_MEMORY : TVK_OK);
      // A copy that fails midway must leave the destination empty, not partly filled.
      ASSERT_EQ(pairsOf(other), allocationFailed() ? Pairs() : pairsOf(map));
      ASSERT_EQ(tvk_TreeMap_copy(&map, &map), TVK_OK);
    }
    ASSERT_EQ(pairsOf(map), Pairs(model.begin(), model.end()));
  }
  tvk_TreeMap_copy(&other, &map);
  tvk_destruct_TreeMap(&map);
  map = {};  // the copy must not depend on it
  EXPECT_EQ(pairsOf(other), Pairs(model.begin(), model.end()));
  tvk_destruct_TreeMap(&other);
}

TEST(TreeMap, ReportsEveryFailedAllocation) {
  expectEveryFailureReported([](tvk_Environment* env) {
    tvk_TreeMap map;
    tvk_Result result = tvk_construct_TreeMap(&map, env, sizeof(int32_t), sizeof(int32_t));
    // Results are combined with a bitwise or, so one failure is enough to show in the total. The
    // calls go on after a failure, so the map must accept further puts and its destruction in that
    // state.
    for (const int32_t key : {5, -3, 12}) result |= tvk_TreeMap_put(&map, &key, &key);
    return result | tvk_destruct_TreeMap(&map);
  });
}

TEST(RedBlackTree, ReplacesAnEqualElementOnlyWhenAsked) {
  TestHeap heap(1 << 16);
  tvk_RedBlackTree tree;
  tvk_construct_RedBlackTree(&tree, heap, sizeof(int32_t[2]));
  // The two are equal to the tree, which goes by the first number here; the second number tells
  // which of them it holds.
  const int32_t first[] = {7, 1}, second[] = {7, 2};
  tvk_RedBlackTree_insert(&tree, first, false);
  for (const bool replace : {false, true}) {
    EXPECT_EQ(tvk_RedBlackTree_insert(&tree, second, replace), TVK_OK);
    EXPECT_EQ(tvk_RedBlackTree_copy(&tree, &tree), TVK_OK);
    EXPECT_EQ(static_cast<int32_t*>(tvk_RedBlackTree_get(&tree, first))[1], replace ? 2 : 1);
  }
  EXPECT_EQ(tree.count, 1);
  tvk_destruct_RedBlackTree(&tree);
}

// An element that owns a block of the heap, with the copy that a deep copy usually is: the destination's block gives
// way to a duplicate of the source's. Handed one element as both, it would lose what the element holds.
struct Owned {
  int32_t key;
  int32_t* payload;  // in a block of its own
  tvk_Environment* env;
};

tvk_Result constructOwned(Owned* element, tvk_Environment* env) {
  *element = {0, nullptr, env};
  return TVK_OK;
}
tvk_Result destructOwned(Owned* element) { return release(element->env, element->payload); }
tvk_Result copyOwned(Owned* dst, const Owned* src) {
  const tvk_Result released = release(dst->env, dst->payload);
  dst->key = src->key;
  dst->payload = allocate<int32_t>(dst->env);
  // The element is left with the new key and no payload, which can still be released or copied
  // into later.
  if (!dst->payload) return released | TVK_OUT_OF_MEMORY;
  *dst->payload = *src->payload;
  return released;
}
// Yields -1, 0 or 1 without a subtraction that could overflow.
int32_t compareOwned(const Owned* a, const Owned* b) { return (a->key > b->key) - (a->key < b->key); }

// Every container copied onto itself keeps its elements as they were and asks nothing of the heap, so that neither a
// failing allocation nor elements that cannot be copied onto themselves can harm it.
TEST(Containers, CopiedOntoThemselvesStayAsTheyWere) {
  TestHeap heap(1 << 16);
  using Contents = std::vector<std::pair<int32_t, int32_t>>;  // key and payload, in the container's order
  const auto contentOf = [](const Owned& element) {
    // A missing payload reads as INT32_MIN, which no expected payload equals: those run from -26
    // to 121.
    return std::pair(element.key, element.payload ? *element.payload : INT32_MIN);
  };
  tvk_ArrayList list;
  tvk_ArrayDeque deque;
  tvk_RedBlackTree tree;
  tvk_TreeMap map;
  tvk_construct_ArrayList(&list, heap, sizeof(Owned));
  tvk_construct_ArrayDeque(&deque, heap, sizeof(Owned));
  tvk_construct_RedBlackTree(&tree, heap, sizeof(Owned));
  ASSERT_EQ(tvk_construct_TreeMap(&map, heap, sizeof(int32_t), sizeof(Owned)), TVK_OK);
  tvk_ArrayList_setElementFunc(&list, nullptr, untyped<constructOwned>, untyped<destructOwned>, untyped<copyOwned>);
  tvk_ArrayDeque_setElementFunc(&deque, nullptr, untyped<constructOwned>, untyped<destructOwned>, untyped<copyOwned>);
  tvk_RedBlackTree_setElementFunc(&tree, nullptr, untyped<constructOwned>, untyped<destructOwned>, untyped<copyOwned>,
                                  untyped<compareOwned>);
  tvk_TreeMap_setValueFunc(&map, nullptr, untyped<constructOwned>, untyped<destructOwned>, untyped<copyOwned>);
  for (int32_t key : {5, -3, 12, 0, 7, 40, -9}) {
    int32_t payload = 3 * key + 1;
    // The payload is a local variable here. Each container must duplicate it through copyOwned,
    // since a plain byte copy would later release memory that the heap never gave out.
    const Owned element = {key, &payload, heap};
    ASSERT_EQ(tvk_ArrayList_add(&list, &element), TVK_OK);
    // Even keys go to the front and odd ones to the back, giving 40, 0, 12, 5, -3, 7, -9.
    ASSERT_EQ((key % 2 == 0 ? tvk_ArrayDeque_addFirst : tvk_ArrayDeque_addLast)(&deque, &element), TVK_OK);
    ASSERT_EQ(tvk_RedBlackTree_insert(&tree, &element, false), TVK_OK);
    ASSERT_EQ(tvk_TreeMap_put(&map, &key, &element), TVK_OK);
  }

  const struct {
    const char* name;
    std::function<tvk_Result()> copyOntoItself;
    std::function<Contents()> contents;
  } containers[] = {
      {"list", [&] { return tvk_ArrayList_copy(&list, &list); },
       [&] {
         Contents contents;
         for (const Owned& element : elements<Owned>(list)) contents.push_back(contentOf(element));
         return contents;
       }},
      {"deque", [&] { return tvk_ArrayDeque_copy(&deque, &deque); },
       [&] {
         Contents contents;
         // The tail may run past the capacity, so positions are wrapped on reading: with capacity
         // 8, head 5 and tail 12 the slots are 5, 6, 7, 0, 1, 2, 3.
         for (int32_t at = deque.head; at < deque.tail; ++at) {
           contents.push_back(contentOf(static_cast<const Owned*>(deque.data)[at % deque.capacity]));
         }
         return contents;
       }},
      {"tree", [&] { return tvk_RedBlackTree_copy(&tree, &tree); },
       [&] {
         Contents contents;
         tvk_RedBlackTreeIterator iterator;
         tvk_RedBlackTree_iterator(&tree, &iterator);
         while (tvk_RedBlackTreeNode* node = tvk_RedBlackTreeIterator_next(&iterator)) {
           contents.push_back(contentOf(*elementOf<Owned>(node)));
         }
         return contents;
       }},
      {"map", [&] { return tvk_TreeMap_copy(&map, &map); },
       [&] {
         Contents contents;
         for (const auto [key, value] : entries<int32_t, Owned>(map))
           contents.emplace_back(key, contentOf(value).second);
         return contents;
       }},
  };
  for (const auto& [name, copyOntoItself, contents] : containers) {
    const Contents before = contents();
    ASSERT_EQ(before.size(), 7u) << name;
    // Confirms that filling the containers worked, so that the comparison after the copy means
    // something.
    for (const auto& [key, payload] : before) ASSERT_EQ(payload, 3 * key + 1) << name;
    // The first round lets allocations through and the second fails the very first one; the result
    // must be the same.
    for (const int64_t failing : {int64_t{INT32_MAX}, int64_t{1}}) {
      const uint32_t bytesInUse = heap.bytesInUse();
      const FailingAllocation failure(failing);
      EXPECT_EQ(copyOntoItself(), TVK_OK) << name;
      EXPECT_EQ(contents(), before) << name;
      // An unchanged total shows that the copy neither leaked a block nor gave one up.
      EXPECT_EQ(heap.bytesInUse(), bytesInUse) << name;
    }
  }
  tvk_destruct_ArrayList(&list);
  tvk_destruct_ArrayDeque(&deque);
  tvk_destruct_RedBlackTree(&tree);
  tvk_destruct_TreeMap(&map);
}

}  // namespace
}  // namespace tvk::test
