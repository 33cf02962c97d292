// A binary heap of plain integers with the largest in front. It grows in fixed steps and never shrinks.
#pragma once

#include <cstdint>

#include "foundation/memory/environment.h"

struct tvk_PriorityQueueInt32 {
  tvk_Environment* env;
  int32_t* data;
  int32_t count;
  int32_t capacity;
};

extern "C" {

tvk_Result tvk_construct_PriorityQueueInt32(tvk_PriorityQueueInt32* queue, tvk_Environment* env);
tvk_Result tvk_destruct_PriorityQueueInt32(tvk_PriorityQueueInt32* queue);

// Makes room for at least `capacity` values. Here and in add, TVK_OUT_OF_MEMORY leaves the queue as it was.
tvk_Result tvk_PriorityQueueInt32_setCapacity(tvk_PriorityQueueInt32* queue, int32_t capacity);
tvk_Result tvk_PriorityQueueInt32_add(tvk_PriorityQueueInt32* queue, int32_t value);
// Takes the largest value out; -1 when there is none.
int32_t tvk_PriorityQueueInt32_remove(tvk_PriorityQueueInt32* queue);
// Takes one occurrence of the value out, or returns TVK_NOT_FOUND.
tvk_Result tvk_PriorityQueueInt32_removeX(tvk_PriorityQueueInt32* queue, int32_t value);
}
