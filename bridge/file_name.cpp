#include "bridge/file_name.h"

#include <span>
#include <string_view>

#include "bridge/jni_access.h"

namespace tvk::bridge {
namespace {

constexpr uint8_t kNulLead = 0xC0;   // U+0000 is C0 80 in modified UTF-8; no other character starts so
constexpr uint8_t kHalfLead = 0xED;  // each UTF-16 half, D800 to DFFF, is ED A0 80 to ED BF BF
constexpr uint8_t kHalfMark = 0xA0;  // the second byte of a half has these bits
constexpr uint8_t kHalfMarkMask = 0xE0;
constexpr uint8_t kSixBits = 0x3F;  // of a continuation byte
constexpr uint8_t kContinuation = 0x80;
constexpr uint8_t kFourByteLead = 0xF0;
constexpr char16_t kHalvesFirst = 0xD000;  // what the lead byte gives a half
constexpr char16_t kFirstHigh = 0xD800, kFirstLow = 0xDC00;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr size_t kHalfBytes = 3;
constexpr int32_t kHalfBits = 10;  // of the character, in each half of a pair

// The UTF-16 half that modified UTF-8 writes as the three bytes at `at`, or 0 where there is none.
char16_t halfAt(std::string_view text, size_t at) {
  if (at + kHalfBytes > text.size() || uint8_t(text[at]) != kHalfLead ||
      (uint8_t(text[at + 1]) & kHalfMarkMask) != kHalfMark)
    return 0;
  return char16_t(kHalvesFirst | (uint8_t(text[at + 1]) & kSixBits) << 6 | (uint8_t(text[at + 2]) & kSixBits));
}

// Writes the UTF-8 of `modified` and a terminator into `name`; returns its length, or -1 when it has none or it does
// not fit.
int32_t utf8Of(std::string_view modified, std::span<char> name) {
  size_t length = 0;
  const auto put = [&](uint32_t byte) {
    if (length + 1 >= name.size()) return false;
    name[length++] = static_cast<char>(byte);
    return true;
  };
  for (size_t at = 0; at < modified.size();) {
    if (uint8_t(modified[at]) == kNulLead) return -1;
    const char16_t high = halfAt(modified, at);
    if (!high) {
      if (!put(uint8_t(modified[at++]))) return -1;
      continue;
    }
    const char16_t low = halfAt(modified, at + kHalfBytes);
    if (high >= kFirstLow || low < kFirstLow) return -1;
    const char32_t point = kFirstSupplementary + ((high - kFirstHigh) << kHalfBits) + (low - kFirstLow);
    // Its four bytes of UTF-8 hold 3, 6, 6 and 6 of its bits.
    if (!put(kFourByteLead | point >> 18) || !put(kContinuation | (point >> 12 & kSixBits)) ||
        !put(kContinuation | (point >> 6 & kSixBits)) || !put(kContinuation | (point & kSixBits)))
      return -1;
    at += 2 * kHalfBytes;
  }
  name[length] = 0;
  return static_cast<int32_t>(length);
}

}  // namespace

FileName::FileName(JNIEnv* env, jstring path) {
  const StringChars chars(env, path);
  if (chars) length_ = utf8Of({chars.chars(), static_cast<size_t>(chars.length())}, bytes_);
}

}  // namespace tvk::bridge
