// A binary heap of fixed-size elements with the largest in front. The order in which equal elements come out shapes
// the seams, so the tie rules are part of the contract: a new element stays below its equals, and of two equal
// children the right one moves up.
#pragma once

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

}  // namespace tvk
