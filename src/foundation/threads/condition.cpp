#include "foundation/threads/condition.h"

#include <cerrno>
#include <ctime>

#include "foundation/memory/scratch.h"
#include "foundation/threads/system_result.h"

using namespace tvk;

namespace {

constexpr int32_t kMillisPerSecond = 1000;
constexpr int32_t kNanosPerMilli = 1'000'000;
constexpr int32_t kNanosPerSecond = kMillisPerSecond * kNanosPerMilli;

tvk_Result _tvk_ConditionImpl_await(tvk_Condition* condition) {
  return systemResult(pthread_cond_wait(condition->variable, condition->lock->mutex));
}

tvk_Result _tvk_ConditionImpl_awaitMillis(tvk_Condition* condition, int32_t millis) {
  timespec deadline;
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return TVK_SYSTEM_ERROR;
  const long nanos = deadline.tv_nsec + millis % kMillisPerSecond * kNanosPerMilli;
  deadline.tv_sec += millis / kMillisPerSecond + nanos / kNanosPerSecond;
  deadline.tv_nsec = nanos % kNanosPerSecond;

  const int status = pthread_cond_timedwait(condition->variable, condition->lock->mutex, &deadline);
  return status == ETIMEDOUT ? TVK_TIMED_OUT : systemResult(status);
}

tvk_Result _tvk_ConditionImpl_signal(tvk_Condition* condition) {
  return systemResult(pthread_cond_signal(condition->variable));
}

tvk_Result _tvk_ConditionImpl_signalAll(tvk_Condition* condition) {
  return systemResult(pthread_cond_broadcast(condition->variable));
}

tvk_Result _tvk_ConditionImpl_destroy(tvk_Condition* condition) {
  if (condition->variable && pthread_cond_destroy(condition->variable) != 0) return TVK_SYSTEM_ERROR;
  return release(condition->env, condition->variable);
}

}  // namespace

tvk_Result tvk_construct_Condition(tvk_Condition* condition, tvk_Environment* env) {
  *condition = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Condition(tvk_Condition* condition) {
  if (const tvk_Result result = tvk_Condition_recycle(condition)) return result;
  *condition = {};
  return TVK_OK;
}

tvk_Result tvk_Condition_init(tvk_Condition* condition, tvk_Lock* lock) {
  if (!lock) return TVK_BAD_ARGUMENT;
  if (const tvk_Result result = tvk_Condition_recycle(condition)) return result;
  return tvk_ConditionImpl_init(condition, lock);
}

tvk_Result tvk_Condition_recycle(tvk_Condition* condition) {
  if (!condition) return TVK_BAD_ARGUMENT;
  if (!condition->destroy) return TVK_OK;
  if (const tvk_Result result = condition->destroy(condition)) return result;
  return tvk_construct_Condition(condition, condition->env);
}

int32_t tvk_Condition_getBufferSize() { return tvk_ConditionImpl_getBufferSize(); }

tvk_Result tvk_Condition_await(tvk_Condition* condition) {
  if (!condition) return TVK_BAD_ARGUMENT;
  return condition->await ? condition->await(condition) : TVK_BAD_STATE;
}

tvk_Result tvk_Condition_awaitMillis(tvk_Condition* condition, int32_t millis) {
  if (!condition) return TVK_BAD_ARGUMENT;
  return condition->awaitMillis ? condition->awaitMillis(condition, std::max(millis, 0)) : TVK_BAD_STATE;
}

tvk_Result tvk_Condition_signal(tvk_Condition* condition) {
  if (!condition) return TVK_BAD_ARGUMENT;
  return condition->signal ? condition->signal(condition) : TVK_BAD_STATE;
}

tvk_Result tvk_Condition_signalAll(tvk_Condition* condition) {
  if (!condition) return TVK_BAD_ARGUMENT;
  return condition->signalAll ? condition->signalAll(condition) : TVK_OK;
}

tvk_Result tvk_ConditionImpl_init(tvk_Condition* condition, tvk_Lock* lock) {
  Scratch<pthread_cond_t> variable(condition->env, 1);
  if (!variable) return TVK_OUT_OF_MEMORY;
  if (pthread_cond_init(variable.data(), nullptr) != 0) return TVK_SYSTEM_ERROR;

  *condition = {.env = condition->env,
                .variable = variable.keep(),
                .lock = lock,
                .await = _tvk_ConditionImpl_await,
                .awaitMillis = _tvk_ConditionImpl_awaitMillis,
                .signal = _tvk_ConditionImpl_signal,
                .signalAll = _tvk_ConditionImpl_signalAll,
                .destroy = _tvk_ConditionImpl_destroy};
  return TVK_OK;
}

int32_t tvk_ConditionImpl_getBufferSize() { return sizeof(pthread_cond_t); }
