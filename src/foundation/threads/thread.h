// One thread of the operating system, running a routine that returns a result code.
#pragma once

#include <pthread.h>

#include "foundation/memory/environment.h"

using tvk_ThreadRoutine = tvk_Result (*)(void* argument);

// Must stay in place while its thread runs.
struct tvk_Thread {
  tvk_Environment* env;
  tvk_Result (*join)(tvk_Thread* thread, tvk_Result* routineResult);  // set from start to the successful join
  pthread_t handle;
  tvk_Result result;
  tvk_ThreadRoutine routine;
  void* argument;
};

extern "C" {

tvk_Result tvk_construct_Thread(tvk_Thread* thread, tvk_Environment* env);
// Joins. If that gives anything but TVK_OK, the record is kept and a second call succeeds.
tvk_Result tvk_destruct_Thread(tvk_Thread* thread);
int32_t tvk_Thread_getBufferSize();

// TVK_BAD_STATE until the previous thread has been joined.
tvk_Result tvk_Thread_start(tvk_Thread* thread, tvk_ThreadRoutine routine, void* argument);
// The status of the join, combined with the routine's result. TVK_OK when there is nothing to join.
tvk_Result tvk_Thread_join(tvk_Thread* thread);
// The same with the routine's result apart, if there is a place for it.
tvk_Result tvk_Thread_join2(tvk_Thread* thread, tvk_Result* routineResult);
// Of the calling thread.
pthread_t tvk_Thread_getId();

tvk_Result tvk_ThreadImpl_start(tvk_Thread* thread, tvk_ThreadRoutine routine, void* argument);
int32_t tvk_ThreadImpl_getBufferSize();
pthread_t tvk_ThreadImpl_getId();
}
