// A bounded first-in-first-out queue of non-null pointers for any number of producers and consumers. Each side has a
// lock of its own, and no thread ever holds both. Nothing is allocated after init.
#pragma once

#include <cstdint>

#include "foundation/memory/environment.h"
#include "foundation/threads/condition.h"
#include "foundation/threads/lock.h"

struct tvk_LinkedBlockingQueueNode {
  void* item;
  tvk_LinkedBlockingQueueNode* next;
};

struct tvk_LinkedBlockingQueue {
  tvk_Environment* env;
  int32_t capacity;
  tvk_LinkedBlockingQueueNode* pool;  // capacity + 2 nodes, handed out in a ring
  tvk_LinkedBlockingQueueNode* head;  // an empty node before the oldest item; under takeLock
  tvk_LinkedBlockingQueueNode* tail;  // under putLock
  int32_t count;                      // atomic
  int32_t poolCursor;                 // under putLock
  tvk_Lock putLock;
  tvk_Lock takeLock;
  tvk_Condition notFull;   // on putLock
  tvk_Condition notEmpty;  // on takeLock
};

extern "C" {

tvk_Result tvk_construct_LinkedBlockingQueue(tvk_LinkedBlockingQueue* queue, tvk_Environment* env);
// Init and destruct refuse a queue that still holds items with TVK_BAD_STATE: the owner drains it first. After a failed
// init the queue takes no items and must still be destructed.
tvk_Result tvk_LinkedBlockingQueue_init(tvk_LinkedBlockingQueue* queue, int32_t capacity);
tvk_Result tvk_destruct_LinkedBlockingQueue(tvk_LinkedBlockingQueue* queue);

// The bytes that init asks of the heap, without the heap's own overhead.
int32_t tvk_LinkedBlockingQueue_getBufferSize(int32_t capacity);
// Both give -1 for a null queue.
int32_t tvk_LinkedBlockingQueue_getCapacity(const tvk_LinkedBlockingQueue* queue);
int32_t tvk_LinkedBlockingQueue_size(const tvk_LinkedBlockingQueue* queue);

// 1 when the item went in, else 0. On a full queue put waits, offer does not, and offerMillis gives up when one wait
// runs out.
int32_t tvk_LinkedBlockingQueue_put(tvk_LinkedBlockingQueue* queue, void* item);
int32_t tvk_LinkedBlockingQueue_offer(tvk_LinkedBlockingQueue* queue, void* item);
int32_t tvk_LinkedBlockingQueue_offerMillis(tvk_LinkedBlockingQueue* queue, void* item, int32_t millis);

// The oldest item, or null. On an empty queue take waits, poll does not, and pollMillis gives up when one wait runs
// out.
void* tvk_LinkedBlockingQueue_take(tvk_LinkedBlockingQueue* queue);
void* tvk_LinkedBlockingQueue_poll(tvk_LinkedBlockingQueue* queue);
void* tvk_LinkedBlockingQueue_pollMillis(tvk_LinkedBlockingQueue* queue, int32_t millis);
}
