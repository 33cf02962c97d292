#include "foundation/containers/priority_queue.h"

namespace {

namespace element = tvk::element;

void* slotOf(const tvk_PriorityQueue& queue, int32_t index) {
  return element::slot(queue.list.data, index, queue.list.elementSize);
}

bool isBelow(const tvk_PriorityQueue& queue, const void* a, const void* b) {
  return element::compare(queue.compare, a, b) < 0;
}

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

tvk_Result tvk_PriorityQueue_clear(tvk_PriorityQueue* queue) { return tvk_ArrayList_resize(&queue->list, 0); }

tvk_Result tvk_PriorityQueue_add(tvk_PriorityQueue* queue, const void* element) {
  int32_t hole = queue->list.count;
  if (const tvk_Result result = tvk_ArrayList_resize(&queue->list, hole + 1)) return result;
  while (hole > 0) {
    const int32_t parent = (hole - 1) / 2;
    if (!isBelow(*queue, slotOf(*queue, parent), element)) break;
    element::assign(queue->list, slotOf(*queue, hole), slotOf(*queue, parent));
    hole = parent;
  }
  element::assign(queue->list, slotOf(*queue, hole), element);
  return TVK_OK;
}

void* tvk_PriorityQueue_front(const tvk_PriorityQueue* queue) { return queue->list.data; }

tvk_Result tvk_PriorityQueue_pop(tvk_PriorityQueue* queue) {
  const int32_t last = queue->list.count - 1;
  if (last < 0) return TVK_BAD_STATE;

  const void* sinking = slotOf(*queue, last);
  int32_t hole = 0;
  for (int32_t child = 1; child < last; child = 2 * hole + 1) {
    if (child + 1 < last && !isBelow(*queue, slotOf(*queue, child + 1), slotOf(*queue, child))) ++child;
    if (!isBelow(*queue, sinking, slotOf(*queue, child))) break;
    element::assign(queue->list, slotOf(*queue, hole), slotOf(*queue, child));
    hole = child;
  }
  if (hole != last) element::assign(queue->list, slotOf(*queue, hole), sinking);
  return tvk_ArrayList_resize(&queue->list, last);
}
