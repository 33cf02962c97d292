#include "foundation/containers/array_deque.h"

namespace {

namespace element = tvk::element;

// Positions stay below twice the capacity.
void* slotOf(const tvk_ArrayDeque& deque, int32_t position) {
  const int32_t index = position < deque.capacity ? position : position - deque.capacity;
  return element::slot(deque.data, index, deque.elementSize);
}

void releaseRing(tvk_ArrayDeque& deque) {
  if (!deque.data) return;
  for (int32_t at = deque.head; at < deque.tail; ++at) element::destruct(deque, slotOf(deque, at));
  tvk::release(deque.env, deque.data);
}

// Moves the elements to a larger ring, where they keep their positions.
tvk_Result reallocate(tvk_ArrayDeque& deque, int64_t capacity) {
  tvk_ArrayDeque moved = deque;
  moved.data = element::allocateArray(deque.env, capacity, deque.elementSize);
  if (!moved.data) return TVK_OUT_OF_MEMORY;
  moved.capacity = static_cast<int32_t>(capacity);
  for (int32_t at = deque.head; at < deque.tail; ++at) {
    element::constructFrom(deque, slotOf(moved, at), slotOf(deque, at));
  }
  releaseRing(deque);
  deque = moved;
  return TVK_OK;
}

tvk_Result makeRoomForOne(tvk_ArrayDeque& deque) {
  if (tvk::countOf(deque) < deque.capacity) return TVK_OK;
  return reallocate(deque, element::capacityAbove(deque.capacity, deque.minCapacity));
}

}  // namespace

tvk_Result tvk_construct_ArrayDeque(tvk_ArrayDeque* deque, tvk_Environment* env, int32_t elementSize) {
  *deque = {};
  deque->env = env;
  deque->minCapacity = element::kDefaultMinCapacity;
  deque->elementSize = elementSize;
  deque->argument = env;
  return TVK_OK;
}

tvk_Result tvk_destruct_ArrayDeque(tvk_ArrayDeque* deque) { return tvk_ArrayDeque_clear(deque); }

tvk_Result tvk_ArrayDeque_setElementFunc(tvk_ArrayDeque* deque, void* argument, tvk_ElementCtor ctor,
                                         tvk_ElementDtor dtor, tvk_ElementCopy copy) {
  element::setCallbacks(*deque, argument, ctor, dtor, copy);
  return TVK_OK;
}

tvk_Result tvk_ArrayDeque_clear(tvk_ArrayDeque* deque) {
  releaseRing(*deque);
  deque->head = deque->tail = deque->capacity = 0;
  return TVK_OK;
}

tvk_Result tvk_ArrayDeque_addFirst(tvk_ArrayDeque* deque, const void* element) {
  if (const tvk_Result result = makeRoomForOne(*deque)) return result;
  if (--deque->head < 0) {
    deque->head += deque->capacity;
    deque->tail += deque->capacity;
  }
  element::constructFrom(*deque, slotOf(*deque, deque->head), element);
  return TVK_OK;
}

tvk_Result tvk_ArrayDeque_addLast(tvk_ArrayDeque* deque, const void* element) {
  if (const tvk_Result result = makeRoomForOne(*deque)) return result;
  element::constructFrom(*deque, slotOf(*deque, deque->tail++), element);
  return TVK_OK;
}

void* tvk_ArrayDeque_getFirst(const tvk_ArrayDeque* deque) {
  return tvk::countOf(*deque) > 0 ? slotOf(*deque, deque->head) : nullptr;
}

void* tvk_ArrayDeque_getLast(const tvk_ArrayDeque* deque) {
  return tvk::countOf(*deque) > 0 ? slotOf(*deque, deque->tail - 1) : nullptr;
}

tvk_Result tvk_ArrayDeque_popFirst(tvk_ArrayDeque* deque) {
  if (tvk::countOf(*deque) == 0) return TVK_BAD_STATE;
  element::destruct(*deque, slotOf(*deque, deque->head));
  if (++deque->head == deque->capacity) {
    deque->head = 0;
    deque->tail -= deque->capacity;
  }
  return TVK_OK;
}

tvk_Result tvk_ArrayDeque_popLast(tvk_ArrayDeque* deque) {
  if (tvk::countOf(*deque) == 0) return TVK_BAD_STATE;
  element::destruct(*deque, slotOf(*deque, --deque->tail));
  return TVK_OK;
}

tvk_Result tvk_ArrayDeque_copy(tvk_ArrayDeque* dst, const tvk_ArrayDeque* src) {
  if (dst == src) return TVK_OK;
  if (!element::sameType(*dst, *src)) return TVK_BAD_ARGUMENT;
  dst->minCapacity = src->minCapacity;
  tvk_ArrayDeque_clear(dst);
  if (src->capacity == 0) return TVK_OK;

  tvk_Result result = reallocate(*dst, src->capacity);
  for (int32_t at = src->head; at < src->tail && result == TVK_OK; ++at) {
    result = tvk_ArrayDeque_addLast(dst, slotOf(*src, at));
  }
  return result;
}
