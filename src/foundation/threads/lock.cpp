/*
 * Gives two kinds of lock one interface: init picks a set of functions by type and stores them in
 * the record, and the public calls check their arguments and jump through those pointers. Where a
 * pointer is null, as after construct, the call answers TVK_BAD_STATE. Construct must run before
 * init, because init begins with a recycle, which reads the record.
 */
#include "foundation/threads/lock.h"

#include <cerrno>

#include "foundation/memory/scratch.h"
#include "foundation/threads/spin.h"
#include "foundation/threads/system_result.h"

using namespace tvk;

namespace {

bool initRecursiveMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool ready = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                     pthread_mutex_init(mutex, &attributes) == 0;
  // The attributes matter only while the mutex is made, so they are destroyed whether or not that
  // worked.
  return pthread_mutexattr_destroy(&attributes) == 0 && ready;
}

tvk_Result _tvk_ReentrantLockImpl_tryLock(tvk_Lock* lock, int32_t* acquired) {
  const int status = pthread_mutex_trylock(lock->mutex);
  *acquired = status == 0;
  // A mutex held by another thread is no error: the status is EBUSY, `acquired` becomes 0 and the
  // result is TVK_OK. The holder itself succeeds again and then owes one more unlock.
  return status == EBUSY ? TVK_OK : systemResult(status);
}

tvk_Result _tvk_ReentrantLockImpl_lock(tvk_Lock* lock) { return systemResult(pthread_mutex_lock(lock->mutex)); }

tvk_Result _tvk_ReentrantLockImpl_unlock(tvk_Lock* lock) { return systemResult(pthread_mutex_unlock(lock->mutex)); }

tvk_Result _tvk_ReentrantLockImpl_destroy(tvk_Lock* lock) {
  if (lock->mutex && pthread_mutex_destroy(lock->mutex) != 0) return TVK_SYSTEM_ERROR;
  return release(lock->env, lock->mutex);
}

tvk_Result _tvk_SpinLockImpl_tryLock(tvk_Lock* lock, int32_t* acquired) {
  *acquired = trySpinLock(lock->spinWord);
  return TVK_OK;
}

tvk_Result _tvk_SpinLockImpl_lock(tvk_Lock* lock) {
  spinLock(lock->spinWord);
  return TVK_OK;
}

tvk_Result _tvk_SpinLockImpl_unlock(tvk_Lock* lock) {
  spinUnlock(lock->spinWord);
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_construct_Lock(tvk_Lock* lock, tvk_Environment* env) {
  *lock = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Lock(tvk_Lock* lock) {
  if (const tvk_Result result = tvk_Lock_recycle(lock)) return result;
  *lock = {};
  return TVK_OK;
}

tvk_Result tvk_Lock_recycle(tvk_Lock* lock) {
  if (!lock) return TVK_BAD_ARGUMENT;
  // A spin lock has nothing to give back and passes through unchanged, as does a record that was
  // only constructed.
  if (!lock->destroy) return TVK_OK;
  if (const tvk_Result result = lock->destroy(lock)) return result;
  // Clears the operations but keeps the environment, so that init can follow.
  return tvk_construct_Lock(lock, lock->env);
}

tvk_Result tvk_Lock_init(tvk_Lock* lock, int32_t type) {
  // Without this, a second init would overwrite the pointer to a live mutex and leak it.
  if (const tvk_Result result = tvk_Lock_recycle(lock)) return result;
  switch (type) {
    case kReentrantLock: return tvk_ReentrantLockImpl_init(lock);
    case kSpinLock: return tvk_SpinLockImpl_init(lock);
    default: return TVK_UNSUPPORTED;
  }
}

int32_t tvk_Lock_getBufferSize(int32_t type) {
  return type == kReentrantLock ? int32_t{sizeof(pthread_mutex_t)} : type == kSpinLock ? 0 : -1;
}

tvk_Result tvk_Lock_tryLock(tvk_Lock* lock, int32_t* acquired) {
  if (!lock || !acquired) return TVK_BAD_ARGUMENT;
  return lock->tryLock ? lock->tryLock(lock, acquired) : TVK_BAD_STATE;
}

tvk_Result tvk_Lock_lock(tvk_Lock* lock) {
  if (!lock) return TVK_BAD_ARGUMENT;
  return lock->lock ? lock->lock(lock) : TVK_BAD_STATE;
}

tvk_Result tvk_Lock_unlock(tvk_Lock* lock) {
  if (!lock) return TVK_BAD_ARGUMENT;
  return lock->unlock ? lock->unlock(lock) : TVK_BAD_STATE;
}

tvk_Result tvk_ReentrantLockImpl_init(tvk_Lock* lock) {
  Scratch<pthread_mutex_t> mutex(lock->env, 1);
  if (!mutex) return TVK_OUT_OF_MEMORY;
  if (!initRecursiveMutex(mutex.data())) return TVK_SYSTEM_ERROR;

  // Nothing is written before the mutex is ready, so an early return leaves the record as recycle
  // left it.
  lock->mutex = mutex.keep();
  lock->tryLock = _tvk_ReentrantLockImpl_tryLock;
  lock->lock = _tvk_ReentrantLockImpl_lock;
  lock->unlock = _tvk_ReentrantLockImpl_unlock;
  lock->destroy = _tvk_ReentrantLockImpl_destroy;
  return TVK_OK;
}

tvk_Result tvk_SpinLockImpl_init(tvk_Lock* lock) {
  // The word shares its storage with the mutex pointer, so it needs a value of its own here.
  lock->spinWord = kSpinFree;
  lock->tryLock = _tvk_SpinLockImpl_tryLock;
  lock->lock = _tvk_SpinLockImpl_lock;
  lock->unlock = _tvk_SpinLockImpl_unlock;
  return TVK_OK;
}
