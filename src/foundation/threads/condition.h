// A condition variable, bound to a reentrant tvk_Lock that a waiter holds exactly once.
#pragma once

#include "foundation/threads/lock.h"

struct tvk_Condition {
  tvk_Environment* env;
  pthread_cond_t* variable;  // in the heap
  tvk_Lock* lock;            // outlives the condition
  tvk_Result (*await)(tvk_Condition* condition);
  tvk_Result (*awaitMillis)(tvk_Condition* condition, int32_t millis);
  tvk_Result (*signal)(tvk_Condition* condition);
  tvk_Result (*signalAll)(tvk_Condition* condition);
  tvk_Result (*destroy)(tvk_Condition* condition);
};

extern "C" {

tvk_Result tvk_construct_Condition(tvk_Condition* condition, tvk_Environment* env);
tvk_Result tvk_destruct_Condition(tvk_Condition* condition);
tvk_Result tvk_Condition_init(tvk_Condition* condition, tvk_Lock* lock);
tvk_Result tvk_Condition_recycle(tvk_Condition* condition);
// The bytes that init takes from the heap.
int32_t tvk_Condition_getBufferSize();

// Both may wake without a signal.
tvk_Result tvk_Condition_await(tvk_Condition* condition);
// TVK_TIMED_OUT once the wall clock has passed the deadline.
tvk_Result tvk_Condition_awaitMillis(tvk_Condition* condition, int32_t millis);
tvk_Result tvk_Condition_signal(tvk_Condition* condition);
// Succeeds on a condition that is not initialised, where nobody can be waiting.
tvk_Result tvk_Condition_signalAll(tvk_Condition* condition);

tvk_Result tvk_ConditionImpl_init(tvk_Condition* condition, tvk_Lock* lock);
int32_t tvk_ConditionImpl_getBufferSize();
}
