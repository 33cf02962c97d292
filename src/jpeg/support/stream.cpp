/*
 * Moves 16-, 32- and 64-bit numbers between a stream and memory in either byte order. The entry
 * points fix the type and the order; reads go through readNumber and writes through writeNumber.
 * Both build the number with shifts from a byte buffer, so the machine's own byte order plays no
 * part. A short read is hidden from the caller, while a short write is reported.
 */
#include "jpeg/support/stream.h"

namespace {

using namespace tvk::jpeg;
constexpr ByteOrder kBig = ByteOrder::kBigEndian;
constexpr ByteOrder kLittle = ByteOrder::kLittleEndian;

template <typename Number>
tvk_Result readNumber(tvk_vyn_IStream* stream, Number* value, ByteOrder order) {
  // The zeros stand in for bytes that the stream does not deliver: with only 0x12 left, a 16-bit
  // read gives 0x1200 big-endian and 0x0012 little-endian.
  uint8_t bytes[sizeof(Number)] = {};
  read(*stream, bytes, sizeof bytes);
  *value = loadNumber<Number>(bytes, order);
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_vyn_IStream_read16BE(tvk_vyn_IStream* in, uint16_t* value) { return readNumber(in, value, kBig); }
tvk_Result tvk_vyn_IStream_read32BE(tvk_vyn_IStream* in, uint32_t* value) { return readNumber(in, value, kBig); }
tvk_Result tvk_vyn_IStream_read64BE(tvk_vyn_IStream* in, uint64_t* value) { return readNumber(in, value, kBig); }
tvk_Result tvk_vyn_IStream_read16LE(tvk_vyn_IStream* in, uint16_t* value) { return readNumber(in, value, kLittle); }
tvk_Result tvk_vyn_IStream_read32LE(tvk_vyn_IStream* in, uint32_t* value) { return readNumber(in, value, kLittle); }
tvk_Result tvk_vyn_IStream_read64LE(tvk_vyn_IStream* in, uint64_t* value) { return readNumber(in, value, kLittle); }

tvk_Result tvk_vyn_OStream_write16BE(tvk_vyn_OStream* out, const uint16_t* value) {
  return writeNumber(*out, *value, kBig);
}
tvk_Result tvk_vyn_OStream_write32BE(tvk_vyn_OStream* out, const uint32_t* value) {
  return writeNumber(*out, *value, kBig);
}
tvk_Result tvk_vyn_OStream_write64BE(tvk_vyn_OStream* out, const uint64_t* value) {
  return writeNumber(*out, *value, kBig);
}
tvk_Result tvk_vyn_OStream_write16LE(tvk_vyn_OStream* out, const uint16_t* value) {
  return writeNumber(*out, *value, kLittle);
}
tvk_Result tvk_vyn_OStream_write32LE(tvk_vyn_OStream* out, const uint32_t* value) {
  return writeNumber(*out, *value, kLittle);
}
tvk_Result tvk_vyn_OStream_write64LE(tvk_vyn_OStream* out, const uint64_t* value) {
  return writeNumber(*out, *value, kLittle);
}
