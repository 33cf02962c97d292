// A reentrant mutex or a spin lock behind one table of operations.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "foundation/memory/environment.h"

namespace tvk {

enum LockType : int32_t { kReentrantLock, kSpinLock };

}  // namespace tvk

struct tvk_Lock {
  tvk_Environment* env;
  union {
    pthread_mutex_t* mutex;  // in the heap
    int32_t spinWord;
  };
  tvk_Result (*tryLock)(tvk_Lock* lock, int32_t* acquired);
  tvk_Result (*lock)(tvk_Lock* lock);
  tvk_Result (*unlock)(tvk_Lock* lock);
  tvk_Result (*destroy)(tvk_Lock* lock);  // none for a spin lock
};

extern "C" {

tvk_Result tvk_construct_Lock(tvk_Lock* lock, tvk_Environment* env);
// If the system refuses to destroy the mutex, these two keep the record so that the caller can try again.
tvk_Result tvk_destruct_Lock(tvk_Lock* lock);
tvk_Result tvk_Lock_recycle(tvk_Lock* lock);

// `type` is a tvk::LockType.
tvk_Result tvk_Lock_init(tvk_Lock* lock, int32_t type);
// The bytes that init takes from the heap; -1 for an unknown type.
int32_t tvk_Lock_getBufferSize(int32_t type);

tvk_Result tvk_Lock_tryLock(tvk_Lock* lock, int32_t* acquired);
tvk_Result tvk_Lock_lock(tvk_Lock* lock);
tvk_Result tvk_Lock_unlock(tvk_Lock* lock);

tvk_Result tvk_ReentrantLockImpl_init(tvk_Lock* lock);
tvk_Result tvk_SpinLockImpl_init(tvk_Lock* lock);
}

namespace tvk {

// Holds a lock for a scope, unless result() says that it could not be taken.
class LockGuard {
 public:
  explicit LockGuard(tvk_Lock& lock) : lock_(lock), result_(tvk_Lock_lock(&lock)) {}
  ~LockGuard() {
    if (result_ == TVK_OK) tvk_Lock_unlock(&lock_);
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

  tvk_Result result() const { return result_; }

 private:
  tvk_Lock& lock_;
  tvk_Result result_;
};

}  // namespace tvk
