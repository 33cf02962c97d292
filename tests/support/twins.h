// The table that holds every vector kernel to the bytes of its portable twin. Each file in tests/kernels/ adds rows:
//
//   INSTANTIATE_TEST_SUITE_P(Motion, KernelTwins, testing::Values(Twin{"halveRow", runHalveRow}), twinName);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/random.h"

namespace tvk::test {

struct Twin {
  const char* name;
  // Draws sizes and input from `random`, runs the portable kernel or the one that the library uses, and returns
  // everything that the kernel may write. Called with many seeds, each for both kernels.
  std::vector<uint8_t> (*run)(Random& random, bool portable);
};

class KernelTwins : public testing::TestWithParam<Twin> {};

inline std::string twinName(const testing::TestParamInfo<Twin>& info) { return info.param.name; }
inline void PrintTo(const Twin& twin, std::ostream* out) { *out << twin.name; }

}  // namespace tvk::test
