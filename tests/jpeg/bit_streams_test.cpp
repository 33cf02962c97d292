// The entropy-coded bit streams, judged by packing and unpacking bit by bit.
#include <gtest/gtest.h>

#include <vector>

#include "jpeg/support/bit_reader.h"
#include "jpeg/support/bit_writer.h"
#include "jpeg/support/memory_stream.h"
#include "support/random.h"

namespace tvk::test {
namespace {

using namespace tvk::jpeg;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEscape = 0xFF;

struct Code {
  uint32_t bits;
  int32_t length;
};

// Most significant bit first, the last byte completed with ones, and a zero byte after every 0xFF.
Bytes packedBitByBit(const std::vector<Code>& codes) {
  std::vector<bool> bits;
  for (const Code& code : codes) {
    for (int32_t bit = code.length - 1; bit >= 0; --bit) bits.push_back(code.bits >> bit & 1);
  }
  while (bits.size() % 8 != 0) bits.push_back(true);
  Bytes bytes;
  for (size_t at = 0; at < bits.size(); at += 8) {
    uint8_t byte = 0;
    for (size_t bit = 0; bit < 8; ++bit) byte = static_cast<uint8_t>(byte << 1 | bits[at + bit]);
    bytes.push_back(byte);
    if (byte == kEscape) bytes.push_back(0);
  }
  return bytes;
}

TEST(JpegBitStreams, WriteCodesAsTheyArePackedBitByBit) {
  Random random;
  for (const int32_t count : {1, 2, 5, 3000, 20000}) {
    std::vector<Code> codes;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t length = random.integer(1, 16);
      // Runs of ones make bytes that need stuffing.
      const uint32_t ones = (1u << length) - 1;
      codes.push_back({random.integer(0, 2) == 0 ? ones : random.integer(0, static_cast<int32_t>(ones)), length});
    }
    Bytes output(4 * codes.size() + 16);
    tvk_vyn_OStreamMemory stream;
    tvk_vyn_construct_OStreamMemory(&stream, nullptr);
    tvk_vyn_OStreamMemory_setMemory(&stream, output.data(), output.data() + output.size());
    tvk_vyn_JpegBitOStream writer;
    ASSERT_EQ(tvk_vyn_construct_JpegBitOStream(&writer, nullptr), TVK_OK);
    tvk_vyn_JpegBitOStream_open(&writer, &stream.base);
    for (const Code& code : codes) {
      writer.cursor.put(code.bits, code.length);
      if (writer.cursor.next >= writer.bufferEnd) drain(writer);
    }
    tvk_vyn_JpegBitOStream_close(&writer);
    output.resize(tvk_vyn_OStreamMemory_tell(&stream));
    EXPECT_EQ(output, packedBitByBit(codes)) << count << " codes";
    tvk_vyn_destruct_JpegBitOStream(&writer);
    tvk_vyn_destruct_OStreamMemory(&stream);
  }
}

// A stuffed 0xFF, and fill bytes before a marker, at each place around the end of the reader's first read of the
// stream: the bytes that come out are those of the stream without its stuffing, and the marker is found.
TEST(JpegBitStreams, ReadStuffingAndMarkersWhereverAReadEnds) {
  constexpr size_t kFirstRead = 4096;
  const struct {
    Bytes inserted;  // into the stream
    Bytes read;      // what the reader gives for it; none for a marker
  } cases[] = {{{kEscape, 0}, {kEscape}}, {{kEscape, kEscape, 0xD3}, {}}, {{kEscape, kEscape, kEscape, 0xD5}, {}}};
  Random random;
  for (const auto& [inserted, read] : cases) {
    for (size_t at = kFirstRead - 4; at <= kFirstRead + 1; ++at) {
      SCOPED_TRACE(testing::Message() << inserted.size() << " bytes at " << at);
      Bytes plain(2 * kFirstRead);
      for (uint8_t& byte : plain) byte = static_cast<uint8_t>(random.integer(0, kEscape - 1));
      Bytes source(plain.begin(), plain.begin() + at);
      source.insert(source.end(), inserted.begin(), inserted.end());
      source.insert(source.end(), plain.begin() + at, plain.end());
      plain.insert(plain.begin() + at, read.begin(), read.end());

      tvk_vyn_IStreamMemory stream;
      tvk_vyn_construct_IStreamMemory(&stream, nullptr);
      tvk_vyn_IStreamMemory_setMemory(&stream, source.data(), source.data() + source.size());
      tvk_vyn_JpegBitIStream reader;
      ASSERT_EQ(tvk_vyn_construct_JpegBitIStream(&reader, nullptr), TVK_OK);
      ASSERT_EQ(tvk_vyn_JpegBitIStream_open(&reader, &stream.base, 1), TVK_OK);
      const auto readBytes = [&reader](size_t from, size_t to, const Bytes& expected) {
        for (size_t index = from; index < to; ++index) {
          BitCursor bits(reader);
          ASSERT_EQ(bits.take(8), expected[index]) << "byte " << index;
          bits.commit(reader);
        }
      };
      if (read.empty()) {
        readBytes(0, at, plain);
        EXPECT_TRUE(takeMarker(reader));
        readBytes(at, at + 64, plain);
      } else {
        readBytes(0, at + 64, plain);
      }
      tvk_vyn_destruct_JpegBitIStream(&reader);
      tvk_vyn_destruct_IStreamMemory(&stream);
    }
  }
}

}  // namespace
}  // namespace tvk::test
