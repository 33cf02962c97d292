/*
 * Stores the heap in an array where the children of slot i are 2i + 1 and 2i + 2 and no parent is
 * smaller than its child. Both sifts carry a hole along and write the value once, where the hole
 * stops. Add fills a hole at the end, while both removals go through removeSlot.
 */
#include "foundation/containers/priority_queue_int32.h"

#include <algorithm>

namespace {

constexpr int32_t kGrowthStep = 4096;
constexpr int32_t kNoValue = -1;

void siftUp(tvk_PriorityQueueInt32& queue, int32_t hole, int32_t value) {
  while (hole > 0) {
    const int32_t parent = (hole - 1) / 2;
    // An equal parent does not stop the climb; plain integers that are equal cannot be told apart,
    // so the heap stays valid.
    if (value < queue.data[parent]) break;
    queue.data[hole] = queue.data[parent];
    hole = parent;
  }
  queue.data[hole] = value;
}

// Returns the slot where the value came to rest.
int32_t siftDown(tvk_PriorityQueueInt32& queue, int32_t hole, int32_t value) {
  for (int32_t child = 2 * hole + 1; child < queue.count; child = 2 * hole + 1) {
    if (child + 1 < queue.count && queue.data[child + 1] > queue.data[child]) ++child;
    if (value > queue.data[child]) break;
    queue.data[hole] = queue.data[child];
    hole = child;
  }
  queue.data[hole] = value;
  return hole;
}

// Fills the gap with the last value, which may come from another branch and so have to rise
// instead of sink. Taking 3 out of 10, 4, 9, 3, 2, 8, 7 puts 7 below 4, and siftUp then swaps
// them. If the removed slot was itself the last, lowering the count is enough.
void removeSlot(tvk_PriorityQueueInt32& queue, int32_t slot) {
  const int32_t filler = queue.data[--queue.count];
  if (slot < queue.count && siftDown(queue, slot, filler) == slot) siftUp(queue, slot, filler);
}

}  // namespace

tvk_Result tvk_construct_PriorityQueueInt32(tvk_PriorityQueueInt32* queue, tvk_Environment* env) {
  *queue = {};
  queue->env = env;
  return TVK_OK;
}

tvk_Result tvk_destruct_PriorityQueueInt32(tvk_PriorityQueueInt32* queue) {
  // The env is cleared below along with the rest, so release has to come first.
  tvk::release(queue->env, queue->data);
  *queue = {};
  return TVK_OK;
}

tvk_Result tvk_PriorityQueueInt32_setCapacity(tvk_PriorityQueueInt32* queue, int32_t capacity) {
  if (capacity <= queue->capacity) return TVK_OK;
  int32_t* grown = tvk::allocate<int32_t>(queue->env, capacity);
  if (!grown) return TVK_OUT_OF_MEMORY;
  // The old array is given up only after the new one is filled, so a failed allocation changes
  // nothing.
  std::copy_n(queue->data, queue->count, grown);
  tvk::release(queue->env, queue->data);
  queue->data = grown;
  queue->capacity = capacity;
  return TVK_OK;
}

tvk_Result tvk_PriorityQueueInt32_add(tvk_PriorityQueueInt32* queue, int32_t value) {
  if (queue->count == queue->capacity) {
    const tvk_Result result = tvk_PriorityQueueInt32_setCapacity(queue, queue->capacity + kGrowthStep);
    if (result != TVK_OK) return result;
  }
  siftUp(*queue, queue->count++, value);
  return TVK_OK;
}

int32_t tvk_PriorityQueueInt32_remove(tvk_PriorityQueueInt32* queue) {
  // A stored -1 comes out looking the same; only the count tells the two cases apart.
  if (queue->count == 0) return kNoValue;
  const int32_t largest = queue->data[0];
  removeSlot(*queue, 0);
  return largest;
}

tvk_Result tvk_PriorityQueueInt32_removeX(tvk_PriorityQueueInt32* queue, int32_t value) {
  if (!queue) return TVK_BAD_ARGUMENT;
  // Heap order does not tell where a value lies, so this scans the whole array. For an empty queue
  // the slot is 0, which equals the count.
  const auto slot = static_cast<int32_t>(std::find(queue->data, queue->data + queue->count, value) - queue->data);
  if (slot == queue->count) return TVK_NOT_FOUND;
  removeSlot(*queue, slot);
  return TVK_OK;
}
