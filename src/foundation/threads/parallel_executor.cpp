/*
 * Moves work in a circle: the owner puts items in the task queue, workers take and run them and
 * pass them to the finished queue, and the owner collects them there. A join ORs the result of
 * each collected task into unjoinedResults and frees the task, while an execute only counts its
 * parts, whose results gather in partResults. forkedTasks tells a join how many tasks are still
 * out. Construct comes first, then the settings, then init; destruct shuts down, joins and stops
 * the workers before it takes the queues apart.
 */
#include "foundation/threads/parallel_executor.h"

#include <cstring>
#include <span>

#include "foundation/threads/processors.h"

// Three kinds of item travel through the queues: a task record; the executor's own address, which stands for one part
// of the execute in progress; and the stop marker, which each worker passes on to the next as it ends.

namespace {

using Executor = tvk_ParallelExecutor;
using Task = tvk_ParallelExecutorTask;

constexpr int32_t kMaskBits = 32;
constexpr uint32_t kAllProcessors = ~uint32_t{0};
constexpr int32_t kCallerIndex = 0;

// The address of a private static can equal neither a task nor an executor, so comparing pointers
// is enough to recognise it. Nothing is ever written through it.
void* stopMarker() {
  static constexpr char kMarker = 0;
  return const_cast<char*>(&kMarker);
}

// Gives atomic access to a plain field, which leaves the executor a struct that init can assign as
// a whole. The cast lets the const getters load through it too.
template <typename Word>
std::atomic_ref<Word> shared(const Word& word) {
  return std::atomic_ref<Word>(const_cast<Word&>(word));
}

int32_t helpingCallers(const Executor& executor) { return executor.callerTakesPart ? 1 : 0; }

std::span<tvk_Thread> threadsOf(const Executor& executor, int32_t count) {
  return {executor.threads, static_cast<size_t>(count)};
}

// A system that refuses costs some cache locality and nothing else.
void pin(const Executor& executor, int32_t workerIndex) {
  // Each thread calls this for itself. With processorMask 0b1010 the list is {1, 3}, so worker 2
  // gets entry 2 % 2 = 0, processor 1. Without a list the index is the processor, and worker 35
  // wraps round to 35 % 32 = 3.
  if (!executor.affinity) return;
  const int32_t listed = executor.processorCount;
  const int32_t processor = listed > 0 ? executor.processors[workerIndex % listed] : workerIndex;
  tvk_Syscall_setThreadAffinityMask(executor.env, uint32_t{1} << (processor % kMaskBits));
}

void runItem(Executor& executor, void* item) {
  if (item == &executor) {
    // The same address is queued once per part, so an item does not know its number. The counter
    // hands each number to exactly one taker, in whatever order the threads arrive.
    const int32_t part = shared(executor.nextPart)++;
    shared(executor.partResults) |= executor.partFunction(executor.partArgument, part, executor.parts);
  } else {
    Task* task = static_cast<Task*>(item);
    // The result stays in the task until retire, or a caller of take or poll, reads it.
    task->result = task->function(tvk::argumentOf(task));
  }
}

void dropItem(Executor& executor, void* item) {
  if (item == &executor) {
    shared(executor.partResults) |= TVK_TASK_DROPPED;
  } else {
    static_cast<Task*>(item)->result = TVK_TASK_DROPPED;
  }
}

// Releases a task that is over and keeps its result for the join.
tvk_Result retire(Executor& executor, void* item) {
  Task* task = static_cast<Task*>(item);
  // The result goes in before the count goes down, so a join that sees a count of zero also finds
  // this result. Both must happen before the delete, which ends the task's life.
  shared(executor.unjoinedResults) |= task->result;
  --shared(executor.forkedTasks);
  return tvk_ParallelExecutor_deleteTask(&executor, task);
}

// The next item that is over: one that a helping caller has just run, or else one from a worker. Null when the queue
// fails.
void* awaitItem(Executor& executor) {
  // An item that the caller runs itself comes straight back and never enters the finished queue.
  // Once nothing is left to run, the outstanding items are with workers or already finished, so
  // the owner can wait on the finished queue.
  void* item = executor.callerTakesPart ? tvk_LinkedBlockingQueue_poll(&executor.taskQueue) : nullptr;
  if (!item) return tvk_LinkedBlockingQueue_take(&executor.finishedQueue);
  runItem(executor, item);
  return item;
}

tvk_Result workerLoop(void* pool) {
  Executor& executor = *static_cast<Executor*>(pool);
  // The counter starts at 1 when the caller takes part, which leaves index 0 to the caller, and at
  // 0 otherwise.
  const int32_t index = shared(executor.runningWorkers)++;
  for (;;) {
    pin(executor, index);  // every time, since the system unpins a thread whose processor was put to sleep
    void* item = tvk_LinkedBlockingQueue_take(&executor.taskQueue);
    if (!item || item == stopMarker()) break;
    // Covers an item taken just as the shutdown began: it still travels to the finished queue, so
    // that whoever is counting gets it back, but its function is not run.
    if (shared(executor.shutdown)) {
      dropItem(executor, item);
    } else {
      runItem(executor, item);
    }
    // Must come last, because the owner may free the task as soon as it is in this queue.
    tvk_LinkedBlockingQueue_put(&executor.finishedQueue, item);
  }
  // One marker therefore ends all workers in turn, and the last one leaves it in the queue for
  // stopWorkers to remove.
  tvk_LinkedBlockingQueue_put(&executor.taskQueue, stopMarker());
  --shared(executor.runningWorkers);
  return TVK_OK;
}

tvk_Result startMissingWorkers(Executor& executor) {
  const int32_t callers = helpingCallers(executor);
  // Keeps workers plus caller within the queue's capacity, so that an execute with one part per
  // worker fits. With maxThreads 8, capacity 4 and a helping caller the limit is 3, and 3 + 1
  // parts fill the queue exactly.
  const int32_t limit = std::min(executor.maxThreads, executor.taskQueue.capacity - callers);
  if (executor.startedThreads >= limit) return TVK_OK;  // spares each fork the question to the system

  // Asked anew on each call below the limit, so processors that come online later get their
  // workers at the next fork or execute. The number of workers never shrinks here. On one
  // processor a helping caller makes this 0 and does all the work itself.
  const int32_t wanted =
      executor.workerCount < 0 ? tvk_Syscall_getNumberOfProcessors() - callers : executor.workerCount;
  // The count rises only after a successful start, so after a failure the next call tries the same
  // slot again.
  for (; executor.startedThreads < std::min(wanted, limit); ++executor.startedThreads) {
    const tvk_Result result = tvk_Thread_start(&executor.threads[executor.startedThreads], workerLoop, &executor);
    if (result != TVK_OK) return result;
  }
  return TVK_OK;
}

// The task queue must be empty, and is so again afterwards.
tvk_Result stopWorkers(Executor& executor) {
  // There are no thread records if init never ran or failed before it could allocate them.
  if (!executor.threads) return TVK_OK;
  tvk_LinkedBlockingQueue_put(&executor.taskQueue, stopMarker());
  tvk_Result result = TVK_OK;
  // setUp constructed all maxThreads records, so all are destructed, whether or not they were
  // started.
  for (tvk_Thread& thread : threadsOf(executor, executor.maxThreads)) result |= tvk_destruct_Thread(&thread);
  executor.startedThreads = 0;
  tvk::release(executor.env, executor.threads);

  // Takes out the marker that the last worker passed on, or the one put in above if no worker was
  // ever started.
  const bool markerCameBack = tvk_LinkedBlockingQueue_poll(&executor.taskQueue) == stopMarker();
  const bool allEnded = shared(executor.runningWorkers) == helpingCallers(executor);
  return markerCameBack && allEnded ? result : result | TVK_BAD_STATE;
}

tvk_Result destructQueues(Executor& executor) {
  const tvk_Result result = tvk_destruct_LinkedBlockingQueue(&executor.taskQueue);
  return result != TVK_OK ? result : tvk_destruct_LinkedBlockingQueue(&executor.finishedQueue);
}

tvk_Result setUp(Executor& executor, int32_t maxThreads, int32_t queueCapacity) {
  for (tvk_LinkedBlockingQueue* queue : {&executor.taskQueue, &executor.finishedQueue}) {
    if (const tvk_Result result = tvk_LinkedBlockingQueue_init(queue, queueCapacity)) return result;
  }
  for (uint8_t processor = 0; processor < kMaskBits; ++processor) {
    // Lists the set bits in rising order: mask 0b1010 gives {1, 3} and a count of 2. The array has
    // room for all 32.
    if (executor.processorMask >> processor & 1) executor.processors[executor.processorCount++] = processor;
  }
  executor.threads = tvk::allocate<tvk_Thread>(executor.env, maxThreads);
  if (!executor.threads) return TVK_OUT_OF_MEMORY;
  for (tvk_Thread& thread : threadsOf(executor, maxThreads)) tvk_construct_Thread(&thread, executor.env);
  executor.maxThreads = maxThreads;
  // Must precede the first start, since each worker draws its index from this counter.
  executor.runningWorkers = helpingCallers(executor);
  return startMissingWorkers(executor);
}

// The count goes up first, so that it never misses a task that a worker already has.
template <typename Insert>
bool submit(Executor* executor, Task* task, Insert insert) {
  if (!executor || !task) return false;
  ++shared(executor->forkedTasks);
  if (insert(&executor->taskQueue, task)) return true;
  // The queue did not take the task, so it still belongs to the caller and must not hold up a
  // join.
  --shared(executor->forkedTasks);
  return false;
}

Task* takeBack(Executor& executor, void* finished) {
  // Null means that nothing was collected, so the count stays. The result of a task taken this way
  // is left in the task and does not reach the next join.
  if (finished) --shared(executor.forkedTasks);
  return static_cast<Task*>(finished);
}

tvk_Result awaitParts(Executor& executor, int32_t pending) {
  tvk_Result status = TVK_OK;
  while (pending > 0) {
    void* item = awaitItem(executor);
    if (!item) return status | TVK_SYSTEM_ERROR;
    if (item == &executor) {
      --pending;
    } else {
      // A forked task that finishes meanwhile is not a part and leaves `pending` alone. Its own
      // result is kept for the next join; here it shows only as TVK_BAD_STATE.
      status |= retire(executor, item) | TVK_BAD_STATE;
    }
  }
  return status;
}

tvk_Result executeOnWorkers(Executor& executor, tvk_PartFunction function, void* argument, int32_t parts) {
  // A worker that fails to start is reported but does not stop the execute.
  tvk_Result status = startMissingWorkers(executor);
  // These fields must all be set before the first offer, because a worker reads them as soon as it
  // has taken an item.
  executor.partResults = TVK_OK;
  executor.partFunction = function;
  executor.partArgument = argument;
  executor.nextPart = 0;
  executor.parts = parts < 1 ? tvk_ParallelExecutor_getNumberOfWorkers(&executor) : parts;

  int32_t queued = 0;
  while (queued < executor.parts && tvk_LinkedBlockingQueue_offer(&executor.taskQueue, &executor)) ++queued;
  // Only the parts that were queued are waited for. If 6 of 10 got in, the function sees parts 0
  // to 5, each with a total of 10.
  if (queued < executor.parts) status |= TVK_BAD_STATE;
  return status | awaitParts(executor, queued);
}

}  // namespace

tvk_Result tvk_construct_ParallelExecutor(tvk_ParallelExecutor* executor, tvk_Environment* env) {
  if (!executor) return TVK_BAD_ARGUMENT;
  *executor = {};
  executor->env = env;
  executor->workerCount = -1;
  executor->affinity = true;
  // The queues are constructed already here because init destructs the executor before setting it
  // up, even the first time.
  tvk_construct_LinkedBlockingQueue(&executor->taskQueue, env);
  return tvk_construct_LinkedBlockingQueue(&executor->finishedQueue, env);
}

tvk_Result tvk_ParallelExecutor_init(tvk_ParallelExecutor* executor, int32_t maxThreads, int32_t queueCapacity) {
  if (!executor || maxThreads < 1 || queueCapacity < 1) return TVK_BAD_ARGUMENT;
  // With no workers and no helping caller, nobody would ever run a task.
  if (executor->workerCount == 0 && !executor->callerTakesPart) return TVK_BAD_ARGUMENT;

  // Carries the settings across the destruct below, which wipes the record. Everything else starts
  // from its default, including the shutdown flag, so a pool that was shut down can be initialised
  // again.
  Executor fresh;
  tvk_construct_ParallelExecutor(&fresh, executor->env);
  fresh.workerCount = executor->workerCount;
  fresh.callerTakesPart = executor->callerTakesPart;
  fresh.affinity = executor->affinity;
  fresh.processorMask = executor->processorMask;
  if (const tvk_Result result = tvk_destruct_ParallelExecutor(executor)) return result;
  *executor = fresh;

  tvk_Result result = setUp(*executor, maxThreads, queueCapacity);
  if (result != TVK_OK) {
    // The workers must end first, since they use the queues until then. Afterwards the record is
    // as it was after construct, settings included, and init can be tried again.
    result |= stopWorkers(*executor);
    result |= destructQueues(*executor);
    *executor = fresh;
  } else if (executor->callerTakesPart) {
    // Only a successful init pins the caller, so a failed one leaves its affinity alone.
    pin(*executor, kCallerIndex);
  }
  return result;
}

tvk_Result tvk_destruct_ParallelExecutor(tvk_ParallelExecutor* executor) {
  if (!executor) return TVK_BAD_ARGUMENT;
  // Undoes the pinning of the caller that init did.
  if (executor->callerTakesPart && executor->affinity) tvk_Syscall_setThreadAffinityMask(executor->env, kAllProcessors);

  // The order matters: shutdown empties the task queue, join collects what is finished or still
  // running, and only then may stopWorkers put its marker into the empty queue.
  tvk_Result status = tvk_ParallelExecutor_shutdown(executor);
  status |= tvk_ParallelExecutor_join(executor);
  status |= stopWorkers(*executor);
  if (const tvk_Result result = destructQueues(*executor)) return status | result;
  *executor = {};
  return status;
}

tvk_Result tvk_ParallelExecutor_shutdown(tvk_ParallelExecutor* executor) {
  if (!executor) return TVK_BAD_ARGUMENT;
  // The flag goes up before the queue is drained, so that workers drop what they still take in the
  // meantime.
  shared(executor->shutdown) = true;
  tvk_Result status = TVK_OK;
  while (void* item = tvk_LinkedBlockingQueue_poll(&executor->taskQueue)) {
    dropItem(*executor, item);
    if (item == executor) {
      tvk_LinkedBlockingQueue_put(&executor->finishedQueue, item);  // its execute is waiting for it
    } else if (!tvk_LinkedBlockingQueue_offer(&executor->finishedQueue, item)) {
      // Waiting for room could last forever, because in a destruct this thread is the one that
      // would empty the finished queue. The task is retired on the spot instead.
      status |= retire(*executor, item) | TVK_BAD_STATE;
    }
  }
  return status;
}

tvk_Result tvk_ParallelExecutor_fork(tvk_ParallelExecutor* executor, tvk_TaskFunction function, void* argument,
                                     int32_t argumentSize) {
  if (!function || argumentSize < 0 || (!argument && argumentSize != 0)) return TVK_BAD_ARGUMENT;
  // The function gets the caller's own argument here, not a copy, and its result comes back at
  // once instead of at the join.
  if (!executor) return function(argument);
  if (shared(executor->shutdown)) return TVK_TASK_DROPPED;

  Task* task = tvk_ParallelExecutor_newTask(executor, function, argument, argumentSize);
  if (!task) return TVK_OUT_OF_MEMORY;
  const tvk_Result status = tvk_ParallelExecutor_fork_v1(executor, task);
  // The status may also report a worker that did not start although the task was queued, so the
  // delete depends on the TVK_BAD_STATE bits and not on just any failure.
  const bool refused = (status & TVK_BAD_STATE) == TVK_BAD_STATE;
  return refused ? status | tvk_ParallelExecutor_deleteTask(executor, task) : status;
}

tvk_Result tvk_ParallelExecutor_join(tvk_ParallelExecutor* executor) {
  tvk_Result results = TVK_OK;
  const tvk_Result status = tvk_ParallelExecutor_join2(executor, &results);
  return status | results;
}

tvk_Result tvk_ParallelExecutor_join2(tvk_ParallelExecutor* executor, tvk_Result* results) {
  tvk_Result status = TVK_OK;
  // Stops at the first failure of its own. Tasks not yet collected stay counted, so another join
  // can go on with them.
  while (executor && status == TVK_OK && shared(executor->forkedTasks) > 0) {
    void* task = awaitItem(*executor);
    status = task ? retire(*executor, task) : TVK_SYSTEM_ERROR;
  }
  // Reads and clears in one step, so each result is reported once: tasks that returned 0, 4 and 1
  // give 5, and a second join gives 0. The results are cleared even if `results` is null.
  const tvk_Result joined = executor ? shared(executor->unjoinedResults).exchange(TVK_OK) : TVK_OK;
  if (results) *results = joined;
  return status;
}

tvk_Result tvk_ParallelExecutor_execute(tvk_ParallelExecutor* executor, tvk_PartFunction function, void* argument,
                                        int32_t parts, tvk_Result* results) {
  if (!function) return TVK_BAD_ARGUMENT;
  tvk_Result status = TVK_OK;
  tvk_Result partResults = TVK_OK;
  if (!executor) {
    // Without workers, parts < 1 means a single call with part 0 of 1.
    parts = std::max(parts, 1);
    for (int32_t part = 0; part < parts; ++part) partResults |= function(argument, part, parts);
  } else if (shared(executor->shutdown)) {
    status = partResults = TVK_TASK_DROPPED;
  } else {
    status = executeOnWorkers(*executor, function, argument, parts);
    // Read only now, when the queued parts have come back.
    partResults = shared(executor->partResults);
  }
  if (results) *results = partResults;
  return status;
}

tvk_ParallelExecutorTask* tvk_ParallelExecutor_newTask(tvk_ParallelExecutor* executor, tvk_TaskFunction function,
                                                       const void* argument, int32_t argumentSize) {
  if (!argument && argumentSize != 0) return nullptr;
  Task* task = tvk_ParallelExecutor_newTask_v1(executor, function, argumentSize);
  if (task && argument) std::memcpy(tvk::argumentOf(task), argument, static_cast<size_t>(argumentSize));
  return task;
}

tvk_ParallelExecutorTask* tvk_ParallelExecutor_newTask_v1(tvk_ParallelExecutor* executor, tvk_TaskFunction function,
                                                          int32_t argumentSize) {
  if (!executor || !function || argumentSize < 0) return nullptr;
  // One block holds the record and then the argument: with a 16-byte record and 24 bytes of
  // argument it is 40 bytes long. The sum is made in 64 bits, so a size near INT32_MAX cannot
  // overflow it.
  void* block = tvk::allocate<uint8_t>(executor->env, int64_t{sizeof(Task)} + argumentSize);
  if (!block) return nullptr;
  Task* task = static_cast<Task*>(block);
  *task = {TVK_OK, function};
  std::memset(tvk::argumentOf(task), 0, static_cast<size_t>(argumentSize));
  return task;
}

tvk_Result tvk_ParallelExecutor_deleteTask(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task) {
  return executor && task ? tvk::release(executor->env, task) : TVK_BAD_ARGUMENT;
}

tvk_Result tvk_ParallelExecutor_fork_v1(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task) {
  if (!executor || !task) return TVK_BAD_ARGUMENT;
  const tvk_Result status = startMissingWorkers(*executor);
  // On TVK_BAD_STATE from a full queue the task still belongs to the caller; fork then deletes it.
  return tvk_ParallelExecutor_offer(executor, task) ? status : status | TVK_BAD_STATE;
}

int32_t tvk_ParallelExecutor_put(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task) {
  return submit(executor, task, tvk_LinkedBlockingQueue_put);
}

int32_t tvk_ParallelExecutor_offer(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task) {
  return submit(executor, task, tvk_LinkedBlockingQueue_offer);
}

int32_t tvk_ParallelExecutor_offerMillis(tvk_ParallelExecutor* executor, tvk_ParallelExecutorTask* task,
                                         int32_t millis) {
  // Binds the time limit, so that the call has the two-argument form that submit expects.
  return submit(executor, task, [millis](tvk_LinkedBlockingQueue* queue, void* item) {
    return tvk_LinkedBlockingQueue_offerMillis(queue, item, millis);
  });
}

tvk_ParallelExecutorTask* tvk_ParallelExecutor_take(tvk_ParallelExecutor* executor) {
  // Looks at the finished queue alone and, unlike a join, runs no queued work even when the caller
  // takes part.
  return executor ? takeBack(*executor, tvk_LinkedBlockingQueue_take(&executor->finishedQueue)) : nullptr;
}

tvk_ParallelExecutorTask* tvk_ParallelExecutor_poll(tvk_ParallelExecutor* executor) {
  return tvk_ParallelExecutor_pollMillis(executor, 0);
}

tvk_ParallelExecutorTask* tvk_ParallelExecutor_pollMillis(tvk_ParallelExecutor* executor, int32_t millis) {
  return executor ? takeBack(*executor, tvk_LinkedBlockingQueue_pollMillis(&executor->finishedQueue, millis)) : nullptr;
}

int32_t tvk_ParallelExecutor_getNumberOfWorkers(const tvk_ParallelExecutor* executor) {
  return executor ? executor->startedThreads + helpingCallers(*executor) : 1;
}

int32_t tvk_ParallelExecutor_getNumberOfActualWorkers(const tvk_ParallelExecutor* executor) {
  // Can lag behind the number of started workers, since a new thread counts itself only on
  // entering its loop.
  return executor ? shared(executor->runningWorkers).load() : 1;
}

int32_t tvk_ParallelExecutor_getNumberOfTasks(const tvk_ParallelExecutor* executor) {
  return executor ? shared(executor->forkedTasks).load() : -1;
}

int32_t tvk_ParallelExecutor_getNumberOfWaitingTasks(const tvk_ParallelExecutor* executor) {
  return executor ? tvk_LinkedBlockingQueue_size(&executor->taskQueue) : -1;
}

int32_t tvk_ParallelExecutor_getNumberOfFinishedTasks(const tvk_ParallelExecutor* executor) {
  return executor ? tvk_LinkedBlockingQueue_size(&executor->finishedQueue) : -1;
}

int32_t tvk_ParallelExecutor_getBufferSize(int32_t maxThreads, int32_t queueCapacity, int32_t argumentSize,
                                           int32_t tasks) {
  if (maxThreads < 1 || queueCapacity < 1 || argumentSize < 0 || tasks < 0) return -1;
  // Every product is made in 64 bits, so a total too large for the return type is noticed below
  // and gives -1. Ten tasks with 24 bytes of argument and a 16-byte record add 10 * 40 = 400
  // bytes.
  const int64_t bytes = maxThreads * int64_t{sizeof(tvk_Thread)} +
                        2 * int64_t{tvk_LinkedBlockingQueue_getBufferSize(queueCapacity)} +
                        tasks * (int64_t{sizeof(Task)} + argumentSize);
  return bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : -1;
}
