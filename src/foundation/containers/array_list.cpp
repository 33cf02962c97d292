/*
 * Keeps the elements in one heap block and moves them to a block of another size when their number
 * no longer suits it. Add, insert, erase and copy set the length through tvk_ArrayList_resize,
 * which destructs dropped slots, constructs new ones and lets fitCapacity move the array. The
 * slots below count are thus ready to be assigned to, which is how the elements themselves are
 * written and shifted.
 */
#include "foundation/containers/array_list.h"

namespace {

namespace element = tvk::element;

void* slotOf(const tvk_ArrayList& list, int32_t index) { return element::slot(list.data, index, list.elementSize); }

void constructRange(const tvk_ArrayList& list, int32_t begin, int32_t end) {
  if (!list.ctor) return;
  for (int32_t i = begin; i < end; ++i) element::construct(list, slotOf(list, i));
}

void destructRange(const tvk_ArrayList& list, int32_t begin, int32_t end) {
  if (!list.dtor) return;
  for (int32_t i = begin; i < end; ++i) element::destruct(list, slotOf(list, i));
}

// Both lists have the same count.
void assignAll(const tvk_ArrayList& dst, const tvk_ArrayList& src) {
  if (src.copy) {
    for (int32_t i = 0; i < src.count; ++i) src.copy(slotOf(dst, i), slotOf(src, i));
  } else if (src.count > 0) {
    // The count test keeps the null arrays of empty lists away from memcpy.
    std::memcpy(dst.data, src.data, static_cast<size_t>(src.count) * static_cast<size_t>(src.elementSize));
  }
}

// Moves the elements to an array that suits `count` of them; false, with nothing changed, when there is no memory.
bool fitCapacity(tvk_ArrayList& list, int32_t count) {
  // The constant is 64-bit, so the product cannot overflow. An empty list without an array also
  // passes and allocates nothing.
  if (count <= list.capacity && count * element::kMaxSlotsPerElement >= list.capacity) return true;
  // A fifth element in 4 slots leads to 8; dropping to 3 elements in 16 slots leads to 4, since 3
  // * 4 < 16. The result stays 64-bit until allocateArray has accepted it, because a count of 2^30
  // yields 2^31.
  const int64_t capacity = element::capacityAbove(count, list.minCapacity);
  if (capacity == list.capacity) return true;

  tvk_ArrayList moved = list;
  moved.data = element::allocateArray(list.env, capacity, list.elementSize);
  if (!moved.data) return false;
  moved.capacity = static_cast<int32_t>(capacity);
  // Growth still has the old count here and shrinking already the new one, so exactly the live
  // elements are carried over.
  constructRange(moved, 0, moved.count);
  assignAll(moved, list);
  tvk_destruct_ArrayList(&list);
  list = moved;
  return true;
}

}  // namespace

tvk_Result tvk_construct_ArrayList(tvk_ArrayList* list, tvk_Environment* env, int32_t elementSize) {
  *list = {};
  list->env = env;
  list->minCapacity = element::kDefaultMinCapacity;
  list->elementSize = elementSize;
  list->argument = env;
  return TVK_OK;
}

tvk_Result tvk_destruct_ArrayList(tvk_ArrayList* list) {
  if (!list->data) return TVK_OK;
  destructRange(*list, 0, list->count);
  tvk::release(list->env, list->data);
  return TVK_OK;
}

tvk_Result tvk_ArrayList_setElementFunc(tvk_ArrayList* list, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor,
                                        tvk_ElementCopy copy) {
  element::setCallbacks(*list, argument, ctor, dtor, copy);
  return TVK_OK;
}

tvk_Result tvk_ArrayList_clear(tvk_ArrayList* list) {
  tvk_destruct_ArrayList(list);
  list->count = list->capacity = 0;
  return TVK_OK;
}

tvk_Result tvk_ArrayList_resize(tvk_ArrayList* list, int32_t count) {
  if (count < 0) return TVK_BAD_ARGUMENT;
  if (count <= list->count) {
    destructRange(*list, count, list->count);
    list->count = count;
    fitCapacity(*list, count);  // the larger array serves as well if this fails
    return TVK_OK;
  }
  // A failed move matters only when the present array is too small for the new count.
  if (!fitCapacity(*list, count) && count > list->capacity) return TVK_OUT_OF_MEMORY;
  constructRange(*list, list->count, count);
  list->count = count;
  return TVK_OK;
}

tvk_Result tvk_ArrayList_add(tvk_ArrayList* list, const void* element) {
  return tvk_ArrayList_insert(list, list->count, element);
}

tvk_Result tvk_ArrayList_insert(tvk_ArrayList* list, int32_t index, const void* element) {
  if (index < 0 || index > list->count) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = tvk_ArrayList_resize(list, list->count + 1)) return result;
  // Runs from the back so that no element is overwritten before it has moved: inserting x at 1 in
  // a, b, c writes c to slot 3, b to slot 2, then x to slot 1.
  for (int32_t i = list->count - 1; i > index; --i) element::assign(*list, slotOf(*list, i), slotOf(*list, i - 1));
  element::assign(*list, slotOf(*list, index), element);
  return TVK_OK;
}

tvk_Result tvk_ArrayList_erase(tvk_ArrayList* list, int32_t index) {
  if (index < 0 || index >= list->count) return TVK_BAD_ARGUMENT;
  // Leaves the last element in two slots; the resize destructs the surplus one.
  for (int32_t i = index + 1; i < list->count; ++i) element::assign(*list, slotOf(*list, i - 1), slotOf(*list, i));
  return tvk_ArrayList_resize(list, list->count - 1);
}

tvk_Result tvk_ArrayList_copy(tvk_ArrayList* dst, const tvk_ArrayList* src) {
  if (dst == src) return TVK_OK;
  if (!element::sameType(*dst, *src)) return TVK_BAD_ARGUMENT;
  dst->minCapacity = src->minCapacity;
  // Gives dst as many constructed slots as src has elements, which assignAll relies on.
  if (const tvk_Result result = tvk_ArrayList_resize(dst, src->count)) return result;
  assignAll(*dst, *src);
  return TVK_OK;
}
