#pragma once

#include <cstdint>

#include "foundation/memory/environment.h"

extern "C" {

// Those online; at least 1.
int32_t tvk_Syscall_getNumberOfProcessors();
// Keeps the calling thread on the processors whose bits are set.
tvk_Result tvk_Syscall_setThreadAffinityMask(tvk_Environment* env, uint32_t mask);
}
