// A double-ended queue of fixed-size elements in a ring that doubles when it is full and never shrinks. An element
// passed in must not lie in the deque itself, since the ring may move.
#pragma once

#include "foundation/containers/element.h"

struct tvk_ArrayDeque {
  tvk_Environment* env;
  void* data;
  int32_t head;  // position of the first element, below the capacity
  int32_t tail;  // position behind the last one; a position's slot is its remainder by the capacity
  int32_t capacity;
  int32_t minCapacity;
  int32_t elementSize;
  void* argument;  // for ctor; the environment unless replaced
  tvk_ElementCtor ctor;
  tvk_ElementDtor dtor;
  tvk_ElementCopy copy;
};

extern "C" {

tvk_Result tvk_construct_ArrayDeque(tvk_ArrayDeque* deque, tvk_Environment* env, int32_t elementSize);
tvk_Result tvk_destruct_ArrayDeque(tvk_ArrayDeque* deque);
// Call before the first element goes in. A null argument keeps the current one.
tvk_Result tvk_ArrayDeque_setElementFunc(tvk_ArrayDeque* deque, void* argument, tvk_ElementCtor ctor,
                                         tvk_ElementDtor dtor, tvk_ElementCopy copy);

// Removes all elements and gives the ring back.
tvk_Result tvk_ArrayDeque_clear(tvk_ArrayDeque* deque);
// TVK_OUT_OF_MEMORY leaves the deque as it was.
tvk_Result tvk_ArrayDeque_addFirst(tvk_ArrayDeque* deque, const void* element);
tvk_Result tvk_ArrayDeque_addLast(tvk_ArrayDeque* deque, const void* element);
// Null when empty.
void* tvk_ArrayDeque_getFirst(const tvk_ArrayDeque* deque);
void* tvk_ArrayDeque_getLast(const tvk_ArrayDeque* deque);
// TVK_BAD_STATE when empty.
tvk_Result tvk_ArrayDeque_popFirst(tvk_ArrayDeque* deque);
tvk_Result tvk_ArrayDeque_popLast(tvk_ArrayDeque* deque);
// TVK_BAD_ARGUMENT unless element size, argument and callbacks agree. TVK_OUT_OF_MEMORY leaves dst empty.
tvk_Result tvk_ArrayDeque_copy(tvk_ArrayDeque* dst, const tvk_ArrayDeque* src);
}

namespace tvk {

inline int32_t countOf(const tvk_ArrayDeque& deque) { return deque.tail - deque.head; }

// Null when empty.
template <typename T>
T* firstOf(const tvk_ArrayDeque& deque) {
  return static_cast<T*>(tvk_ArrayDeque_getFirst(&deque));
}

template <typename T>
T* lastOf(const tvk_ArrayDeque& deque) {
  return static_cast<T*>(tvk_ArrayDeque_getLast(&deque));
}

}  // namespace tvk
