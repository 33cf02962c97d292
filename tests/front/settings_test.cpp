// The setters of a running capture take the values of their ranges, ends included, and refuse the rest.
#include <gtest/gtest.h>

#include "support/capture.h"

namespace tvk::test {
namespace {

// The identity rotation, valid in itself, so that only the slot can make the angle matrix setter
// refuse.
constexpr double kLevel[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(Settings, SettersTakeTheirRangeAndRefuseWhatLiesOutside) {
  Capture capture({});
  ASSERT_EQ(capture.result, TVK_OK);
  tarvek_Vistelo* handle = &capture.handle;
  // Every setter is reduced to one integer argument. The lambdas capture nothing, so they convert
  // to plain function pointers, and they hold the other argument fixed while the index or slot
  // varies.
  const struct {
    const char* setter;
    tvk_Result (*set)(tarvek_Vistelo* handle, int32_t value);
    // Both ends are inclusive. Equal ends, as for the sensor assist, mean that index 0 alone is
    // accepted and that -1 and 1 are refused.
    int32_t lowest, highest;
  } setters[] = {
      {"motionless threshold", tarvek_Vistelo_setMotionlessThreshold, 0, 32768},
      {"use threshold", tarvek_Vistelo_setUseThreshold, 0, 10},
      {"sensor threshold", tarvek_Vistelo_setUseSensorThreshold, 0, 32768},
      {"sensor assist", [](tarvek_Vistelo* h, int32_t index) { return tarvek_Vistelo_setUseSensorAssist(h, index, 1); },
       0, 0},
      {"angle matrix", [](tarvek_Vistelo* h, int32_t slot) { return tarvek_Vistelo_setAngleMatrix(h, kLevel, slot); },
       0, 1},
      {"brightness correction", tarvek_Vistelo_setBrightnessCorrection, 0, 1},
  };
  for (const auto& setter : setters) {
    EXPECT_EQ(setter.set(handle, setter.lowest), TVK_OK) << setter.setter;
    EXPECT_EQ(setter.set(handle, setter.highest), TVK_OK) << setter.setter;
    // One step outside either end must fail: for the use threshold, 0 to 10, these are -1 and 11.
    EXPECT_EQ(setter.set(handle, setter.lowest - 1), TVK_BAD_ARGUMENT) << setter.setter;
    EXPECT_EQ(setter.set(handle, setter.highest + 1), TVK_BAD_ARGUMENT) << setter.setter;
  }
}

}  // namespace
}  // namespace tvk::test
