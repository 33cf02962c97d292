/*
 * Runs one routine on a POSIX thread and hands its result code back through the record. The join
 * pointer doubles as the state: a successful start sets it, a successful join clears it, and both
 * look at it first. Destruction goes through the same join, so it waits for the routine to end.
 */
#include "foundation/threads/thread.h"

namespace {

void* _tvk_ThreadImpl_entry(void* record) {
  auto* thread = static_cast<tvk_Thread*>(record);
  thread->result = thread->routine(thread->argument);
  return nullptr;
}

tvk_Result _tvk_ThreadImpl_join(tvk_Thread* thread, tvk_Result* routineResult) {
  tvk_Result result = TVK_OK;
  if (thread->handle != pthread_t{}) {
    if (pthread_join(thread->handle, nullptr) != 0) return TVK_SYSTEM_ERROR;
    thread->handle = {};
    result = thread->result;
  }
  if (!routineResult) return result;
  *routineResult = result;
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_construct_Thread(tvk_Thread* thread, tvk_Environment* env) {
  *thread = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Thread(tvk_Thread* thread) {
  if (const tvk_Result result = tvk_Thread_join(thread)) return result;
  *thread = {};
  return TVK_OK;
}

int32_t tvk_Thread_getBufferSize() { return tvk_ThreadImpl_getBufferSize(); }

tvk_Result tvk_Thread_start(tvk_Thread* thread, tvk_ThreadRoutine routine, void* argument) {
  if (!thread || !routine) return TVK_BAD_ARGUMENT;
  return thread->join ? TVK_BAD_STATE : tvk_ThreadImpl_start(thread, routine, argument);
}

tvk_Result tvk_Thread_join(tvk_Thread* thread) {
  tvk_Result routineResult = TVK_OK;
  const tvk_Result status = tvk_Thread_join2(thread, &routineResult);
  // A routine's failure comes out once: the join itself succeeded and cleared the pointer, so the
  // next call gives TVK_OK.
  return status | routineResult;
}

tvk_Result tvk_Thread_join2(tvk_Thread* thread, tvk_Result* routineResult) {
  if (!thread) return TVK_BAD_ARGUMENT;
  if (!thread->join) return TVK_OK;
  const tvk_Result status = thread->join(thread, routineResult);
  if (status == TVK_OK) thread->join = nullptr;
  return status;
}

pthread_t tvk_Thread_getId() { return tvk_ThreadImpl_getId(); }

tvk_Result tvk_ThreadImpl_start(tvk_Thread* thread, tvk_ThreadRoutine routine, void* argument) {
  *thread = {.env = thread->env, .routine = routine, .argument = argument};
  // The record is filled before the thread exists, since the entry reads routine and argument from
  // it at once. On failure join stays null, and start may be called again.
  if (pthread_create(&thread->handle, nullptr, _tvk_ThreadImpl_entry, thread) != 0) return TVK_SYSTEM_ERROR;
  thread->join = _tvk_ThreadImpl_join;
  return TVK_OK;
}

int32_t tvk_ThreadImpl_getBufferSize() { return 0; }

pthread_t tvk_ThreadImpl_getId() { return pthread_self(); }
