// What all containers share: the callbacks through which they handle elements of a type that they do not know.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/memory/environment.h"

extern "C" {

// Prepares a slot before it first holds an element. Null: the slot is left as it is.
using tvk_ElementCtor = tvk_Result (*)(void* element, void* argument);
// Cleans up a slot whose element was removed or has moved. Null: nothing to do.
using tvk_ElementDtor = tvk_Result (*)(void* element);
// Assigns to a prepared slot. Null: the bytes are copied.
using tvk_ElementCopy = tvk_Result (*)(void* dst, const void* src);
// Negative, zero or positive as a is below, equal to or above b. Null: the leading int32 of each decides.
using tvk_ElementCompare = int32_t (*)(const void* a, const void* b);
}

namespace tvk {

template <auto Function>
struct UntypedCallback;

template <typename Result, typename... Pointees, Result (*Function)(Pointees*...)>
struct UntypedCallback<Function> {
  static Result call(std::conditional_t<std::is_const_v<Pointees>, const void, void>*... arguments) {
    return Function(static_cast<Pointees*>(arguments)...);
  }
};

// A function of typed pointers as a callback of void pointers, where a cast would be undefined behaviour:
//   tvk_ArrayList_setElementFunc(list, nullptr, tvk::untyped<tvk_construct_Thing>, tvk::untyped<tvk_destruct_Thing>,
//                                nullptr);
template <auto Function>
inline constexpr auto untyped = &UntypedCallback<Function>::call;

// The containers' own view of the callbacks. `Traits` is any record with the fields that a function names.
namespace element {

template <typename Traits>
tvk_Result construct(const Traits& traits, void* slot) {
  return traits.ctor ? traits.ctor(slot, traits.argument) : TVK_OK;
}

template <typename Traits>
tvk_Result destruct(const Traits& traits, void* slot) {
  return traits.dtor ? traits.dtor(slot) : TVK_OK;
}

template <typename Traits>
tvk_Result assign(const Traits& traits, void* slot, const void* value) {
  if (traits.copy) return traits.copy(slot, value);
  std::memmove(slot, value, static_cast<size_t>(traits.elementSize));
  return TVK_OK;
}

template <typename Traits>
tvk_Result constructFrom(const Traits& traits, void* slot, const void* value) {
  const tvk_Result constructed = construct(traits, slot);
  return constructed | assign(traits, slot, value);
}

inline int32_t compare(tvk_ElementCompare callback, const void* a, const void* b) {
  if (callback) return callback(a, b);
  int32_t first, second;
  std::memcpy(&first, a, sizeof first);
  std::memcpy(&second, b, sizeof second);
  return (first > second) - (first < second);
}

template <typename Traits>
void setCallbacks(Traits& traits, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor, tvk_ElementCopy copy) {
  if (argument) traits.argument = argument;
  traits.ctor = ctor;
  traits.dtor = dtor;
  traits.copy = copy;
}

template <typename Traits>
bool sameType(const Traits& a, const Traits& b) {
  return a.elementSize == b.elementSize && a.argument == b.argument && a.ctor == b.ctor && a.dtor == b.dtor &&
         a.copy == b.copy;
}

inline void* slot(void* array, int32_t index, int32_t elementSize) {
  return static_cast<uint8_t*>(array) + ptrdiff_t{index} * elementSize;
}

inline constexpr int32_t kDefaultMinCapacity = 4;

// The first power of two above `count`, or `minCapacity` if that is more.
inline int64_t capacityAbove(int32_t count, int32_t minCapacity) {
  return std::max<int64_t>(int64_t{1} << std::bit_width(static_cast<uint32_t>(count)), minCapacity);
}

// Null when the heap has no room, or when the capacity or the bytes do not fit in an int32.
inline void* allocateArray(tvk_Environment* env, int64_t capacity, int32_t elementSize) {
  return allocate<uint8_t>(env, checkedSize(capacity, elementSize));
}

}  // namespace element
}  // namespace tvk
