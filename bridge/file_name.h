// A path from the host as the name that the system's file calls take, which is UTF-8. JNI gives a string in modified
// UTF-8, which writes U+0000 as two bytes and a character beyond U+FFFF as its two UTF-16 halves of three bytes each
// (Android's JVM writes such a character in four bytes, as UTF-8 does); either way the name is the character's UTF-8.
#pragma once

#include <jni.h>

#include <cstdint>

#include "tarvek/jpeg_engine.h"

namespace tvk::bridge {

// Empty for null, and for a path that no file can have or that the JPEG engine has no room for: one that holds U+0000
// or half of a UTF-16 pair, or whose UTF-8 takes TARVEK_JPEG_NAME_SIZE bytes or more.
class FileName {
 public:
  FileName(JNIEnv* env, jstring path);

  explicit operator bool() const { return length_ >= 0; }
  const char* chars() const { return bytes_; }
  // In bytes, without the terminator.
  int32_t length() const { return length_; }

 private:
  char bytes_[TARVEK_JPEG_NAME_SIZE] = {};
  int32_t length_ = -1;
};

}  // namespace tvk::bridge
