// A JPEG that the engine writes into memory, for the tests to hand to the bridge.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tarvek/jpeg_engine.h"

namespace tvk::test {

using EngineSetUp = std::function<void(tarvek_JpegEngine* engine)>;

// `setUp` gives the engine, whose function is already set, its input and whatever else the file needs: a format,
// tags, parameters. Every step must succeed; the file is at most `room` bytes.
inline std::vector<uint8_t> encodeInMemory(uint32_t function, const EngineSetUp& setUp, size_t room = size_t{1} << 16) {
  std::vector<uint8_t> file(room);
  tarvek_JpegEngine engine = nullptr;
  EXPECT_EQ(tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr), TVK_OK);
  EXPECT_EQ(tarvek_JpegEngine_setFunction(&engine, function), TVK_OK);
  setUp(&engine);
  EXPECT_EQ(tarvek_JpegEngine_setOutputData(&engine, file.data(), static_cast<int32_t>(file.size())), TVK_OK);
  int32_t size = 0;
  EXPECT_EQ(tarvek_JpegEngine_start(&engine), TVK_OK);
  EXPECT_EQ(tarvek_JpegEngine_process(&engine, nullptr), TVK_OK);
  EXPECT_EQ(tarvek_JpegEngine_getOutputSize(&engine, &size), TVK_OK);
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  file.resize(size);
  return file;
}

}  // namespace tvk::test
