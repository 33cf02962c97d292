// A pool of worker threads, each pinned to a processor. One thread owns the pool: it forks tasks and joins them, or
// executes one function in parts. Fork, join and execute also take a null pool and then do the work on the spot.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "foundation/memory/environment.h"
#include "foundation/threads/blocking_queue.h"
#include "foundation/threads/thread.h"

// The result of work that the pool refused or dropped because it was shut down.
inline constexpr tvk_Result TVK_TASK_DROPPED = 2;

extern "C" {

using tvk_TaskFunction = tvk_Result (*)(void* argument);
using tvk_PartFunction = tvk_Result (*)(void* argument, int32_t part, int32_t parts);

// The task's own copy of its argument follows in the same block.
struct tvk_ParallelExecutorTask {
  tvk_Result result;
  tvk_TaskFunction function;
};

struct tvk_ParallelExecutor {
  tvk_Environment* env;

  // Settings, which the owner may change between construct and init.
  int32_t workerCount;      // negative (the default): one per online processor, counting a caller that takes part
  int32_t callerTakesPart;  // the owner runs queued work too while it joins or executes; off by default
  int32_t affinity;         // pin the workers, and a caller that takes part; on by default
  uint32_t processorMask;   // the processors to pin to; 0 (the default) for all of them in order

  int32_t shutdown;  // atomic
  int32_t maxThreads;
  int32_t startedThreads;
  int32_t runningWorkers;  // atomic; includes a caller that takes part
  int32_t forkedTasks;     // atomic; queued and not yet taken back
  tvk_LinkedBlockingQueue taskQueue;
  tvk_LinkedBlockingQueue finishedQueue;
  tvk_Thread* threads;
  uint8_t processors[32];  // the set bits of processorMask
  int32_t processorCount;

  // The execute in progress.
  tvk_Result partResults;  // atomic
  tvk_PartFunction partFunction;
  void* partArgument;
  int32_t nextPart;  // atomic
  int32_t parts;

  tvk_Result unjoinedResults;  // atomic; of tasks that are already released, kept for the next join
};

tvk_Result tvk_construct_ParallelExecutor(tvk_ParallelExecutor* executor, tvk_Environment* env);
// Starts the workers. A failure leaves no thread and no memory behind.
tvk_Result tvk_ParallelExecutor_init(tvk_ParallelExecutor* executor, int32_t maxThreads, int32_t queueCapacity);
// Shuts down, joins and stops the workers. The results of tasks that were never joined are ORed into the result.
tvk_Result tvk_destruct_ParallelExecutor(tvk_ParallelExecutor* executor);
// Drops the waiting tasks and refuses new ones. TVK_BAD_STATE when the finished queue had no room for a dropped task;
// join reports that task all the same, but take will never see it.
tvk_Result tvk_ParallelExecutor_shutdown(tvk_ParallelExecutor* executor);

// Queues the function with a copy of the argument bytes. TVK_BAD_STATE when the queue is full.
tvk_Result tvk_ParallelExecutor_fork(tvk_ParallelExecutor* executor, tvk_TaskFunction function, void* argument,
                                     int32_t argumentSize);
// Waits for all forked tasks and releases them. join2 gives the OR of their results apart from its own status.
tvk_Result tvk_ParallelExecutor_join(tvk_ParallelExecutor* executor);
tvk_Result tvk_ParallelExecutor_join2(tvk_ParallelExecutor* executor, tvk_Result* results);

// Runs the function once per part, or once per worker for parts < 1, and gives the OR of its results. No part is still
// running on return. TVK_BAD_STATE when the queue had no room for some parts, which then did not run, or when forked
// tasks got in between.
tvk_Result tvk_ParallelExecutor_execute(tvk_ParallelExecutor* executor, tvk_PartFunction function, void* argument,
                                        int32_t parts, tvk_Result* results);

// Tasks by hand. A task is the caller's to delete until it is queued, and again once take or poll has returned it.
tvk_ParallelExecutorTask* tvk_ParallelExecutor_newTask(tvk_ParallelExecutor* executor, tvk_TaskFunction function,
                                                       const void* argument, int32_t argumentSize);
// The argument is left zeroed, to be filled in through tvk::argumentOf.
tvk_ParallelExecutorTask* tvk_ParallelExecutor_newTask_v1(tvk_ParallelExecutor* executor, tvk_TaskFunction function,
                                                          int32_t argumentSize);
tvk_Result tvk_ParallelExecutor_deleteTask(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task);
// TVK_BAD_STATE when the queue is full.
tvk_Result tvk_ParallelExecutor_fork_v1(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task);
// These six wait and answer like their namesakes of tvk_LinkedBlockingQueue.
int32_t tvk_ParallelExecutor_put(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task);
int32_t tvk_ParallelExecutor_offer(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task);
int32_t tvk_ParallelExecutor_offerMillis(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task,
                                         int32_t millis);
tvk_ParallelExecutorTask* tvk_ParallelExecutor_take(tvk_ParallelExecutor* executor);
tvk_ParallelExecutorTask* tvk_ParallelExecutor_poll(tvk_ParallelExecutor* executor);
tvk_ParallelExecutorTask* tvk_ParallelExecutor_pollMillis(tvk_ParallelExecutor* executor, int32_t millis);

// Workers started, and workers inside their loop. Both count a caller that takes part, and are 1 for a null pool.
int32_t tvk_ParallelExecutor_getNumberOfWorkers(const tvk_ParallelExecutor* executor);
int32_t tvk_ParallelExecutor_getNumberOfActualWorkers(const tvk_ParallelExecutor* executor);
// All three are -1 for a null pool.
int32_t tvk_ParallelExecutor_getNumberOfTasks(const tvk_ParallelExecutor* executor);
int32_t tvk_ParallelExecutor_getNumberOfWaitingTasks(const tvk_ParallelExecutor* executor);
int32_t tvk_ParallelExecutor_getNumberOfFinishedTasks(const tvk_ParallelExecutor* executor);
// The bytes that a pool with so many tasks asks of the heap; -1 for sizes that make no sense.
int32_t tvk_ParallelExecutor_getBufferSize(int32_t maxThreads, int32_t queueCapacity, int32_t argumentSize,
                                           int32_t tasks);
}

namespace tvk {

template <typename T = void>
T* argumentOf(tvk_ParallelExecutorTask* task) {
  return static_cast<T*>(static_cast<void*>(task + 1));
}

// Forks a copy of a callable that returns a tvk_Result. What it captures by reference must live until the join.
template <typename Task>
tvk_Result forkTask(tvk_ParallelExecutor* executor, Task task) {
  static_assert(std::is_trivially_copyable_v<Task> && alignof(Task) <= sizeof(tvk_ParallelExecutorTask));
  const auto run = [](void* copy) -> tvk_Result { return (*static_cast<Task*>(copy))(); };
  return tvk_ParallelExecutor_fork(executor, run, &task, sizeof task);
}

// Calls body(i) for every i below count, spread over the workers, and returns when all are done. The body may return a
// tvk_Result; the results are ORed. Allocates nothing and cannot overfill the queue. Forked tasks must be joined first.
template <typename Body>
tvk_Result parallelFor(tvk_ParallelExecutor* executor, int32_t count, Body body) {
  std::atomic<int32_t> next = 0;
  auto drain = [&] {
    tvk_Result results = TVK_OK;
    for (int32_t i = next++; i < count; i = next++) {
      if constexpr (std::is_void_v<decltype(body(i))>) {
        body(i);
      } else {
        results |= body(i);
      }
    }
    return results;
  };
  const auto run = [](void* shared, int32_t, int32_t) { return (*static_cast<decltype(drain)*>(shared))(); };
  const int32_t parts = std::min(count, tvk_ParallelExecutor_getNumberOfWorkers(executor));
  tvk_Result results = TVK_OK;
  const tvk_Result status = tvk_ParallelExecutor_execute(executor, run, &drain, std::max(parts, 1), &results);
  return status | results;
}

}  // namespace tvk
