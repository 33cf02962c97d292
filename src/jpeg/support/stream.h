// The two interfaces through which the JPEG engine reads and writes bytes, and numbers on top of them.
#pragma once

#include <cstdint>

#include "tarvek/result.h"

struct tvk_vyn_Environment;

// A concrete stream begins with its interface and points `self` at itself, so it must not be moved.
struct tvk_vyn_IStream {
  void* self;
  tvk_Result (*open)(void* self, const char* name);
  tvk_Result (*openExt)(void* self, const char* name, int32_t extra);
  tvk_Result (*close)(void* self);
  int32_t (*read)(void* self, void* buffer, int32_t count);  // the bytes delivered; never negative
  int32_t (*tell)(void* self);
  tvk_Result (*seek)(void* self, int32_t position);
};

struct tvk_vyn_OStream {
  void* self;
  tvk_Result (*open)(void* self, const char* name);
  tvk_Result (*close)(void* self);
  int32_t (*write)(void* self, const void* buffer, int32_t count);  // the bytes accepted
  int32_t (*tell)(void* self);
  tvk_Result (*seek)(void* self, int32_t position);
  tvk_Result (*sync)(void* self);
  // Set when any byte is lost, until the stream is opened anew: writers need not check every call.
  bool failed;
};

extern "C" {

// These always succeed; bytes beyond the end of the data count as zeros.
tvk_Result tvk_vyn_IStream_read16BE(tvk_vyn_IStream* stream, uint16_t* value);
tvk_Result tvk_vyn_IStream_read32BE(tvk_vyn_IStream* stream, uint32_t* value);
tvk_Result tvk_vyn_IStream_read64BE(tvk_vyn_IStream* stream, uint64_t* value);
tvk_Result tvk_vyn_IStream_read16LE(tvk_vyn_IStream* stream, uint16_t* value);
tvk_Result tvk_vyn_IStream_read32LE(tvk_vyn_IStream* stream, uint32_t* value);
tvk_Result tvk_vyn_IStream_read64LE(tvk_vyn_IStream* stream, uint64_t* value);

// TVK_BAD_DATA for a short write.
tvk_Result tvk_vyn_OStream_write16BE(tvk_vyn_OStream* stream, const uint16_t* value);
tvk_Result tvk_vyn_OStream_write32BE(tvk_vyn_OStream* stream, const uint32_t* value);
tvk_Result tvk_vyn_OStream_write64BE(tvk_vyn_OStream* stream, const uint64_t* value);
tvk_Result tvk_vyn_OStream_write16LE(tvk_vyn_OStream* stream, const uint16_t* value);
tvk_Result tvk_vyn_OStream_write32LE(tvk_vyn_OStream* stream, const uint32_t* value);
tvk_Result tvk_vyn_OStream_write64LE(tvk_vyn_OStream* stream, const uint64_t* value);
}

namespace tvk::jpeg {

inline int32_t read(tvk_vyn_IStream& stream, void* buffer, int32_t count) {
  return stream.read(stream.self, buffer, count);
}
inline int32_t tell(tvk_vyn_IStream& stream) { return stream.tell(stream.self); }
inline tvk_Result seek(tvk_vyn_IStream& stream, int32_t position) { return stream.seek(stream.self, position); }

inline tvk_Result write(tvk_vyn_OStream& stream, const void* buffer, int32_t count) {
  return stream.write(stream.self, buffer, count) == count ? TVK_OK : TVK_BAD_DATA;
}
inline int32_t tell(tvk_vyn_OStream& stream) { return stream.tell(stream.self); }
inline tvk_Result seek(tvk_vyn_OStream& stream, int32_t position) { return stream.seek(stream.self, position); }

enum class ByteOrder { kBigEndian, kLittleEndian };

// The place of a number's byte in the data, as a shift.
template <typename Number>
constexpr int32_t shiftOfByte(int32_t index, ByteOrder order) {
  return 8 * (order == ByteOrder::kBigEndian ? int32_t{sizeof(Number)} - 1 - index : index);
}

template <typename Number>
constexpr Number loadNumber(const uint8_t* bytes, ByteOrder order) {
  Number value = 0;
  for (int32_t i = 0; i < int32_t{sizeof(Number)}; ++i) value |= Number{bytes[i]} << shiftOfByte<Number>(i, order);
  return value;
}

template <typename Number>
tvk_Result writeNumber(tvk_vyn_OStream& stream, Number value, ByteOrder order = ByteOrder::kBigEndian) {
  uint8_t bytes[sizeof(Number)];
  for (int32_t i = 0; i < int32_t{sizeof(Number)}; ++i) bytes[i] = value >> shiftOfByte<Number>(i, order);
  return write(stream, bytes, sizeof bytes);
}

// Makes an operation of a concrete stream fit a slot of its interface:  .read = asSlot<tvk_vyn_IStreamFile_read>
template <auto kOperation, typename = decltype(kOperation)>
inline constexpr auto asSlot = nullptr;
template <auto kOperation, typename Result, typename Stream, typename... Arguments>
inline constexpr auto asSlot<kOperation, Result (*)(Stream*, Arguments...)> = +[](void* self,
                                                                                  Arguments... arguments) -> Result {
  return kOperation(static_cast<Stream*>(self), arguments...);
};

}  // namespace tvk::jpeg
