// A growable array of fixed-size elements. Like all containers it takes no lock, and it ignores what the element
// callbacks return. An element passed in must not lie in the list itself, since the array may move.
#pragma once

#include <span>

#include "foundation/containers/element.h"

struct tvk_ArrayList {
  tvk_Environment* env;
  void* data;
  int32_t count;
  int32_t capacity;
  int32_t minCapacity;
  int32_t elementSize;
  void* argument;  // for ctor; the environment unless replaced
  tvk_ElementCtor ctor;
  tvk_ElementDtor dtor;
  tvk_ElementCopy copy;
};

extern "C" {

tvk_Result tvk_construct_ArrayList(tvk_ArrayList* list, tvk_Environment* env, int32_t elementSize);
// Leaves count and capacity as they were; the list needs a new construct before further use.
tvk_Result tvk_destruct_ArrayList(tvk_ArrayList* list);
// Call before the first element goes in. A null argument keeps the current one.
tvk_Result tvk_ArrayList_setElementFunc(tvk_ArrayList* list, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor,
                                        tvk_ElementCopy copy);

// Removes all elements and gives the array back.
tvk_Result tvk_ArrayList_clear(tvk_ArrayList* list);
// The array moves when it is outgrown or falls below a quarter full. Growth that finds no memory leaves the list as it
// was; shrinking always succeeds. Without a ctor new elements are uninitialised.
tvk_Result tvk_ArrayList_resize(tvk_ArrayList* list, int32_t count);
tvk_Result tvk_ArrayList_add(tvk_ArrayList* list, const void* element);
tvk_Result tvk_ArrayList_insert(tvk_ArrayList* list, int32_t index, const void* element);
tvk_Result tvk_ArrayList_erase(tvk_ArrayList* list, int32_t index);
// TVK_BAD_ARGUMENT unless element size, argument and callbacks agree.
tvk_Result tvk_ArrayList_copy(tvk_ArrayList* dst, const tvk_ArrayList* src);
}

namespace tvk {

// The list's elements, until its count next changes.
template <typename T>
std::span<T> elements(const tvk_ArrayList& list) {
  return {static_cast<T*>(list.data), list.data ? static_cast<size_t>(list.count) : 0};
}

template <typename T>
T& elementAt(const tvk_ArrayList& list, int32_t index) {
  return static_cast<T*>(list.data)[index];
}

// A list of T for one scope.
template <typename T>
struct ScopedList : tvk_ArrayList {
  explicit ScopedList(tvk_Environment* environment) { tvk_construct_ArrayList(this, environment, sizeof(T)); }
  ~ScopedList() { tvk_destruct_ArrayList(this); }
  ScopedList(const ScopedList&) = delete;
  ScopedList& operator=(const ScopedList&) = delete;
};

namespace element {
// The array shrinks once it has more than this many slots per element.
inline constexpr int64_t kMaxSlotsPerElement = 4;
}  // namespace element

// tvk_ArrayList_resize by one element, for a list without callbacks: inline unless the array moves.
inline tvk_Result growByOne(tvk_ArrayList& list) {
  if (list.count >= list.capacity) return tvk_ArrayList_resize(&list, list.count + 1);
  ++list.count;
  return TVK_OK;
}
inline void shrinkByOne(tvk_ArrayList& list) {
  if ((list.count - 1) * element::kMaxSlotsPerElement < list.capacity) {
    tvk_ArrayList_resize(&list, list.count - 1);  // shrinking cannot fail
  } else {
    --list.count;
  }
}

}  // namespace tvk
