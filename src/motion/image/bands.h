// Splits a range of rows or blocks among the threads of a pool.
#pragma once

#include <cstdint>

#include "foundation/threads/parallel_executor.h"

namespace tvk {

inline constexpr int32_t kRowBands = 4;

// Calls work(first, end) for `bandCount` equal parts of [begin, end) and waits for them all. Without an executor it
// calls it once, for the whole range.
template <typename Work>
tvk_Result forEachBand(tvk_ParallelExecutor* executor, int32_t bandCount, int32_t begin, int32_t end,
                       const Work& work) {
  if (!executor) return work(begin, end);

  struct Band {
    const Work* work;
    int32_t first, end;
  };
  const auto run = [](void* argument) -> tvk_Result {
    const Band& band = *static_cast<const Band*>(argument);
    return (*band.work)(band.first, band.end);
  };
  const auto bound = [&](int32_t index) { return begin + int32_t(int64_t{end - begin} * index / bandCount); };

  tvk_Result result = TVK_OK;
  for (int32_t index = 0; index < bandCount; ++index) {
    Band band = {&work, bound(index), bound(index + 1)};
    result |= tvk_ParallelExecutor_fork(executor, run, &band, sizeof band);
  }
  return result | tvk_ParallelExecutor_join(executor);
}

}  // namespace tvk
