/*
 * Tells how many processors are online and pins the calling thread to a set of them.
 */
#include "foundation/threads/processors.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/threads/system_result.h"

int32_t tvk_Syscall_getNumberOfProcessors() {
  // sysconf gives -1 on failure, which becomes 1 here.
  return static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

tvk_Result tvk_Syscall_setThreadAffinityMask(tvk_Environment*, uint32_t mask) {
  constexpr pid_t kCallingThread = 0;
  const unsigned long word = mask;
  return tvk::systemResult(syscall(SYS_sched_setaffinity, kCallingThread, sizeof word, &word));
}
