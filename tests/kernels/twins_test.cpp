/*
 * Runs both versions of each kernel on generators with equal seeds, 1 to 300, and compares the
 * returned bytes.
 */
#include "support/twins.h"

namespace tvk::test {

TEST_P(KernelTwins, GiveTheSameBytes) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    Random first(seed), second(seed);
    ASSERT_EQ(GetParam().run(first, true), GetParam().run(second, false)) << "seed " << seed;
  }
}
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelTwins);

}  // namespace tvk::test
