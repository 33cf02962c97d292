// Scoped access to what the host passes: arrays, strings and direct buffers. Nothing here throws a Java exception;
// a missing or short argument shows as an empty access, which the natives turn into TVK_BAD_ARGUMENT.
#pragma once

#include <jni.h>

#include <cstdint>

namespace tvk::bridge {

// Whether the elements go back to the Java array when the access ends.
enum class Return { kChanges, kNothing };

template <typename Element>
struct ArrayKind;

template <>
struct ArrayKind<jbyte> {
  using Array = jbyteArray;
  static jbyte* take(JNIEnv* env, Array array) { return env->GetByteArrayElements(array, nullptr); }
  static void give(JNIEnv* env, Array array, jbyte* data, jint mode) {
    env->ReleaseByteArrayElements(array, data, mode);
  }
};

template <>
struct ArrayKind<jint> {
  using Array = jintArray;
  static jint* take(JNIEnv* env, Array array) { return env->GetIntArrayElements(array, nullptr); }
  static void give(JNIEnv* env, Array array, jint* data, jint mode) { env->ReleaseIntArrayElements(array, data, mode); }
};

template <>
struct ArrayKind<jdouble> {
  using Array = jdoubleArray;
  static jdouble* take(JNIEnv* env, Array array) { return env->GetDoubleArrayElements(array, nullptr); }
  static void give(JNIEnv* env, Array array, jdouble* data, jint mode) {
    env->ReleaseDoubleArrayElements(array, data, mode);
  }
};

// The elements of an array of at least `minimum` elements; empty for a null or shorter array.
template <typename Element>
class ArrayElements {
 public:
  using Kind = ArrayKind<Element>;

  ArrayElements(JNIEnv* env, typename Kind::Array array, int64_t minimum, Return back)
      : env_(env), array_(array), mode_(back == Return::kChanges ? 0 : JNI_ABORT) {
    if (!array_) return;
    length_ = env_->GetArrayLength(array_);
    if (length_ < minimum) return;
    if (length_ == 0) {  // nothing to take: valid, without elements
      valid_ = true;
      return;
    }
    data_ = Kind::take(env_, array_);
    if (env_->ExceptionCheck()) env_->ExceptionClear();  // out of memory for a copy: data_ stays null
    valid_ = data_ != nullptr;
  }
  ~ArrayElements() {
    if (data_) Kind::give(env_, array_, data_, mode_);
  }
  ArrayElements(const ArrayElements&) = delete;
  ArrayElements& operator=(const ArrayElements&) = delete;

  explicit operator bool() const { return valid_; }
  // Null for an empty array.
  Element* data() const { return data_; }
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(data_); }
  int64_t length() const { return length_; }
  Element& operator[](int64_t index) const { return data_[index]; }

 private:
  JNIEnv* env_;
  typename Kind::Array array_;
  jint mode_;
  jsize length_ = 0;
  Element* data_ = nullptr;
  bool valid_ = false;
};

using ByteElements = ArrayElements<jbyte>;
using IntElements = ArrayElements<jint>;
using DoubleElements = ArrayElements<jdouble>;

// A string as modified UTF-8, with its length in bytes of that form.
class StringChars {
 public:
  StringChars(JNIEnv* env, jstring string) : env_(env), string_(string) {
    if (!string_) return;
    chars_ = env_->GetStringUTFChars(string_, nullptr);
    if (env_->ExceptionCheck()) env_->ExceptionClear();
    if (chars_) length_ = env_->GetStringUTFLength(string_);
  }
  ~StringChars() {
    if (chars_) env_->ReleaseStringUTFChars(string_, chars_);
  }
  StringChars(const StringChars&) = delete;
  StringChars& operator=(const StringChars&) = delete;

  explicit operator bool() const { return chars_ != nullptr; }
  const char* chars() const { return chars_; }
  int32_t length() const { return length_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_ = nullptr;
  int32_t length_ = 0;
};

// The memory of a direct buffer of at least `minimum` bytes; empty for null, a heap buffer or a shorter one.
struct DirectBuffer {
  DirectBuffer(JNIEnv* env, jobject buffer, int64_t minimum) {
    if (!buffer) return;
    void* address = env->GetDirectBufferAddress(buffer);
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    if (!address || capacity < minimum) return;
    bytes = static_cast<uint8_t*>(address);
    size = capacity;
  }

  explicit operator bool() const { return bytes != nullptr; }

  uint8_t* bytes = nullptr;
  int64_t size = 0;
};

}  // namespace tvk::bridge
