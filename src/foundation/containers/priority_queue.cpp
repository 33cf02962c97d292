/*
 * Runs the shared heap moves of tvk::heap over a tvk_ArrayList whose element type is known only
 * through callbacks. Add lengthens the list and then sifts up into the new slot; pop sifts down
 * and then shortens the list.
 */
#include "foundation/containers/priority_queue.h"

namespace {

namespace element = tvk::element;

// Slots of any size, ordered by the queue's compare, and moved by its copy.
struct UntypedSlots {
  // Reads the array address anew on each call, as resizing the list can move it.
  const void* at(int32_t index) const { return element::slot(queue.list.data, index, queue.list.elementSize); }
  bool isBelow(const void* a, const void* b) const { return element::compare(queue.compare, a, b) < 0; }
  void move(int32_t to, int32_t from) const { place(to, at(from)); }
  void place(int32_t to, const void* value) const {
    element::assign(queue.list, element::slot(queue.list.data, to, queue.list.elementSize), value);
  }
  const tvk_PriorityQueue& queue;
};

}  // namespace

tvk_Result tvk_construct_PriorityQueue(tvk_PriorityQueue* queue, tvk_Environment* env, int32_t elementSize) {
  queue->compare = nullptr;
  return tvk_construct_ArrayList(&queue->list, env, elementSize);
}

tvk_Result tvk_destruct_PriorityQueue(tvk_PriorityQueue* queue) { return tvk_destruct_ArrayList(&queue->list); }

tvk_Result tvk_PriorityQueue_setElementFunc(tvk_PriorityQueue* queue, void* argument, tvk_ElementCtor ctor,
                                            tvk_ElementDtor dtor, tvk_ElementCopy copy, tvk_ElementCompare compare) {
  queue->compare = compare;
  return tvk_ArrayList_setElementFunc(&queue->list, argument, ctor, dtor, copy);
}

// Goes through resize, so an array that is already at its minimum capacity stays for the next add.
tvk_Result tvk_PriorityQueue_clear(tvk_PriorityQueue* queue) { return tvk_ArrayList_resize(&queue->list, 0); }

tvk_Result tvk_PriorityQueue_add(tvk_PriorityQueue* queue, const void* element) {
  const int32_t hole = queue->list.count;
  // Must come before the sift, which assigns to the new slot. Adding 8 to 9, 5, 7 then moves 5
  // down to slot 3 and places 8 in slot 1.
  if (const tvk_Result result = tvk_ArrayList_resize(&queue->list, hole + 1)) return result;
  tvk::heap::siftUp(UntypedSlots{*queue}, hole, element);
  return TVK_OK;
}

void* tvk_PriorityQueue_front(const tvk_PriorityQueue* queue) { return queue->list.data; }

tvk_Result tvk_PriorityQueue_pop(tvk_PriorityQueue* queue) {
  const int32_t last = queue->list.count - 1;
  if (last < 0) return TVK_BAD_STATE;
  const UntypedSlots slots{*queue};
  // The sinking element is read in place: the sift writes only to slots before the last, so it
  // stays intact until placed. The resize afterwards destructs that last slot.
  tvk::heap::siftDown(slots, last, slots.at(last));
  return tvk_ArrayList_resize(&queue->list, last);
}
