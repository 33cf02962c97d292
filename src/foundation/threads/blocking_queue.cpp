#include "foundation/threads/blocking_queue.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

using Queue = tvk_LinkedBlockingQueue;
using Node = tvk_LinkedBlockingQueueNode;

// One for the empty head and one to keep the cursor off a node that a consumer is still reading.
constexpr int32_t kSpareNodes = 2;

// Patience is in milliseconds.
constexpr int32_t kNoPatience = 0;
constexpr int32_t kEndlessPatience = -1;

std::atomic_ref<int32_t> countOf(const Queue& queue) { return std::atomic_ref(const_cast<int32_t&>(queue.count)); }

// Waits, with the condition's lock held, for `ready`; false when patience runs out or the wait fails.
template <typename Predicate>
bool awaitUntil(tvk_Condition& condition, int32_t patience, Predicate ready) {
  while (!ready()) {
    if (patience == kNoPatience) return false;
    const tvk_Result woken = patience == kEndlessPatience ? tvk_Condition_await(&condition)
                                                          : tvk_Condition_awaitMillis(&condition, patience);
    if (woken != TVK_OK) return false;
  }
  return true;
}

void wakeOtherSide(tvk_Lock& lock, tvk_Condition& condition) {
  tvk_Lock_lock(&lock);
  tvk_Condition_signal(&condition);
  tvk_Lock_unlock(&lock);
}

Node* newNode(Queue& queue, void* item) {
  Node* node = &queue.pool[queue.poolCursor];
  if (++queue.poolCursor == queue.capacity + kSpareNodes) queue.poolCursor = 0;
  *node = {item, nullptr};
  return node;
}

// The answer is whether the item changed hands, whatever happens afterwards: its ownership depends on it.
bool insert(Queue* queue, void* item, int32_t patience) {
  if (!queue || !queue->pool || !item || tvk_Lock_lock(&queue->putLock) != TVK_OK) return false;
  const bool hasRoom = awaitUntil(queue->notFull, patience, [&] { return countOf(*queue) < queue->capacity; });
  bool wasEmpty = false;
  if (hasRoom) {
    queue->tail = queue->tail->next = newNode(*queue, item);
    const int32_t countBefore = countOf(*queue)++;
    wasEmpty = countBefore == 0;
    if (countBefore + 1 < queue->capacity) tvk_Condition_signal(&queue->notFull);  // passes the turn on
  }
  tvk_Lock_unlock(&queue->putLock);
  if (wasEmpty) wakeOtherSide(queue->takeLock, queue->notEmpty);
  return hasRoom;
}

void* removeOldest(Queue* queue, int32_t patience) {
  if (!queue || !queue->pool || tvk_Lock_lock(&queue->takeLock) != TVK_OK) return nullptr;
  void* item = nullptr;
  bool wasFull = false;
  if (awaitUntil(queue->notEmpty, patience, [&] { return countOf(*queue) > 0; })) {
    queue->head = queue->head->next;
    item = std::exchange(queue->head->item, nullptr);
    const int32_t countBefore = countOf(*queue)--;
    wasFull = countBefore == queue->capacity;
    if (countBefore > 1) tvk_Condition_signal(&queue->notEmpty);  // passes the turn on
  }
  tvk_Lock_unlock(&queue->takeLock);
  if (wasFull) wakeOtherSide(queue->putLock, queue->notFull);
  return item;
}

tvk_Result initSide(tvk_Lock& lock, tvk_Condition& condition) {
  const tvk_Result result = tvk_Lock_init(&lock, tvk::kReentrantLock);
  return result != TVK_OK ? result : tvk_Condition_init(&condition, &lock);
}

tvk_Result destructSide(tvk_Lock& lock, tvk_Condition& condition) {
  const tvk_Result result = tvk_destruct_Condition(&condition);
  return result != TVK_OK ? result : tvk_destruct_Lock(&lock);
}

}  // namespace

tvk_Result tvk_construct_LinkedBlockingQueue(tvk_LinkedBlockingQueue* queue, tvk_Environment* env) {
  *queue = {};
  queue->env = env;
  tvk_construct_Lock(&queue->putLock, env);
  tvk_construct_Lock(&queue->takeLock, env);
  tvk_construct_Condition(&queue->notFull, env);
  tvk_construct_Condition(&queue->notEmpty, env);
  return TVK_OK;
}

tvk_Result tvk_LinkedBlockingQueue_init(tvk_LinkedBlockingQueue* queue, int32_t capacity) {
  if (!queue || capacity < 1) return TVK_BAD_ARGUMENT;
  tvk_Environment* env = queue->env;
  if (const tvk_Result result = tvk_destruct_LinkedBlockingQueue(queue)) return result;
  tvk_construct_LinkedBlockingQueue(queue, env);

  if (const tvk_Result result = initSide(queue->putLock, queue->notFull)) return result;
  if (const tvk_Result result = initSide(queue->takeLock, queue->notEmpty)) return result;
  queue->pool = tvk::allocate<Node>(env, int64_t{capacity} + kSpareNodes);
  if (!queue->pool) return TVK_OUT_OF_MEMORY;
  queue->capacity = capacity;
  queue->head = queue->tail = newNode(*queue, nullptr);
  return TVK_OK;
}

tvk_Result tvk_destruct_LinkedBlockingQueue(tvk_LinkedBlockingQueue* queue) {
  if (!queue) return TVK_BAD_ARGUMENT;
  if (queue->head != queue->tail) return TVK_BAD_STATE;
  tvk::release(queue->env, queue->pool);
  if (const tvk_Result result = destructSide(queue->putLock, queue->notFull)) return result;
  if (const tvk_Result result = destructSide(queue->takeLock, queue->notEmpty)) return result;
  *queue = {};
  return TVK_OK;
}

int32_t tvk_LinkedBlockingQueue_getBufferSize(int32_t capacity) {
  const int32_t side = tvk_Lock_getBufferSize(tvk::kReentrantLock) + tvk_Condition_getBufferSize();
  const int64_t bytes = (int64_t{capacity} + kSpareNodes) * int64_t{sizeof(Node)} + 2 * side;
  return tvk::saturateToInt32(bytes);
}

int32_t tvk_LinkedBlockingQueue_getCapacity(const tvk_LinkedBlockingQueue* queue) {
  return queue ? queue->capacity : -1;
}

int32_t tvk_LinkedBlockingQueue_size(const tvk_LinkedBlockingQueue* queue) {
  return queue ? countOf(*queue).load() : -1;
}

int32_t tvk_LinkedBlockingQueue_put(tvk_LinkedBlockingQueue* queue, void* item) {
  return insert(queue, item, kEndlessPatience);
}

int32_t tvk_LinkedBlockingQueue_offer(tvk_LinkedBlockingQueue* queue, void* item) {
  return insert(queue, item, kNoPatience);
}

int32_t tvk_LinkedBlockingQueue_offerMillis(tvk_LinkedBlockingQueue* queue, void* item, int32_t millis) {
  return insert(queue, item, std::max(millis, kNoPatience));
}

void* tvk_LinkedBlockingQueue_take(tvk_LinkedBlockingQueue* queue) { return removeOldest(queue, kEndlessPatience); }

void* tvk_LinkedBlockingQueue_poll(tvk_LinkedBlockingQueue* queue) { return removeOldest(queue, kNoPatience); }

void* tvk_LinkedBlockingQueue_pollMillis(tvk_LinkedBlockingQueue* queue, int32_t millis) {
  return removeOldest(queue, std::max(millis, kNoPatience));
}
