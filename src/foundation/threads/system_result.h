#pragma once

#include "tarvek/result.h"

namespace tvk {

// For the calls of the operating system that return 0 on success.
constexpr tvk_Result systemResult(long status) { return status == 0 ? TVK_OK : TVK_SYSTEM_ERROR; }

}  // namespace tvk
