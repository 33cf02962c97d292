// A binary heap of fixed-size elements with the largest in front. The order in which equal elements come out shapes
// the seams, so the tie rules are part of the contract: a new element stays below its equals, and of two equal
// children the right one moves up.
#pragma once

#include <cstring>
#include <type_traits>

#include "foundation/containers/array_list.h"

struct tvk_PriorityQueue {
  tvk_ArrayList list;
  tvk_ElementCompare compare;
};

extern "C" {

tvk_Result tvk_construct_PriorityQueue(tvk_PriorityQueue* queue, tvk_Environment* env, int32_t elementSize);
tvk_Result tvk_destruct_PriorityQueue(tvk_PriorityQueue* queue);
// Call before the first element goes in. A null argument keeps the current one.
tvk_Result tvk_PriorityQueue_setElementFunc(tvk_PriorityQueue* queue, void* argument, tvk_ElementCtor ctor,
                                            tvk_ElementDtor dtor, tvk_ElementCopy copy, tvk_ElementCompare compare);

tvk_Result tvk_PriorityQueue_clear(tvk_PriorityQueue* queue);
// TVK_OUT_OF_MEMORY leaves the queue as it was. The element must not lie in the queue itself.
tvk_Result tvk_PriorityQueue_add(tvk_PriorityQueue* queue, const void* element);
// The largest element; meaningless for an empty queue.
void* tvk_PriorityQueue_front(const tvk_PriorityQueue* queue);
// TVK_BAD_STATE when empty.
tvk_Result tvk_PriorityQueue_pop(tvk_PriorityQueue* queue);
}

namespace tvk {

inline int32_t countOf(const tvk_PriorityQueue& queue) { return queue.list.count; }

template <typename T>
const T& frontOf(const tvk_PriorityQueue& queue) {
  return elementAt<T>(queue.list, 0);
}

namespace heap {

// The moves of the heap, over any array: `isBelow(a, b)`, `move(to, from)` between slots, and `place(slot, value)`.
template <typename Slots, typename Value>
void siftUp(const Slots& slots, int32_t hole, const Value& value) {
  while (hole > 0) {
    const int32_t parent = (hole - 1) / 2;
    if (!slots.isBelow(slots.at(parent), value)) break;
    slots.move(hole, parent);
    hole = parent;
  }
  slots.place(hole, value);
}

// Fills the front from below with the element at `last`, which then leaves the heap.
template <typename Slots, typename Value>
void siftDown(const Slots& slots, int32_t last, const Value& sinking) {
  int32_t hole = 0;
  for (int32_t child = 1; child < last; child = 2 * hole + 1) {
    if (child + 1 < last && !slots.isBelow(slots.at(child + 1), slots.at(child))) ++child;
    if (!slots.isBelow(sinking, slots.at(child))) break;
    slots.move(hole, child);
    hole = child;
  }
  if (hole != last) slots.place(hole, sinking);
}

// A plain record ordered by its leading int32, as in a queue without callbacks.
template <typename T>
struct TypedSlots {
  static int32_t keyOf(const T& element) {
    int32_t key;
    std::memcpy(&key, &element, sizeof key);
    return key;
  }
  const T& at(int32_t index) const { return data[index]; }
  bool isBelow(const T& a, const T& b) const { return keyOf(a) < keyOf(b); }
  void move(int32_t to, int32_t from) const { data[to] = data[from]; }
  void place(int32_t to, const T& value) const { data[to] = value; }
  T* data;
};

}  // namespace heap

// The same queue and order as the functions above, for a queue of plain records without element callbacks, with no
// call per step of the heap.
template <typename T>
tvk_Result push(tvk_PriorityQueue& queue, const T& element) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= sizeof(int32_t));
  const int32_t hole = queue.list.count;
  if (const tvk_Result result = growByOne(queue.list)) return result;
  heap::siftUp(heap::TypedSlots<T>{static_cast<T*>(queue.list.data)}, hole, element);
  return TVK_OK;
}

// Takes the largest element out; the queue must not be empty.
template <typename T>
T takeFront(tvk_PriorityQueue& queue) {
  T* data = static_cast<T*>(queue.list.data);
  const T front = data[0];
  const int32_t last = queue.list.count - 1;
  heap::siftDown(heap::TypedSlots<T>{data}, last, T(data[last]));
  shrinkByOne(queue.list);
  return front;
}

}  // namespace tvk
