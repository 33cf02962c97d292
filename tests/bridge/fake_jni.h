// Just enough of a JVM to call the natives from a test: arrays, direct buffers, strings and one object with fields.
// Every handle the natives receive points at one of the records below.
#pragma once

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace tvk::test {

struct FakeArray {
  std::vector<uint8_t> bytes;  // the elements, of whatever type
  jsize length;
};

struct FakeBuffer {
  void* address;  // null for a heap buffer
  jlong capacity;
};

struct FakeString {
  std::string chars;
};

// Its fields by name: an int, a double or a string each.
struct FakeObject {
  struct Field {
    jint intValue;
    jdouble doubleValue;
    FakeString* string;
  };
  std::map<std::string, Field> fields;
};

class FakeJni {
 public:
  FakeJni();
  JNIEnv* env() { return &env_; }

  template <typename Element>
  jarray array(std::vector<Element> values) {
    FakeArray& array = arrays_.emplace_back(
        FakeArray{std::vector<uint8_t>(values.size() * sizeof(Element)), static_cast<jsize>(values.size())});
    std::copy_n(reinterpret_cast<const uint8_t*>(values.data()), array.bytes.size(), array.bytes.data());
    return reinterpret_cast<jarray>(&array);
  }
  template <typename Element>
  static Element* elements(jarray array) {
    return reinterpret_cast<Element*>(reinterpret_cast<FakeArray*>(array)->bytes.data());
  }
  jobject buffer(void* address, jlong capacity);
  jstring string(const std::string& chars);

 private:
  JNINativeInterface_ functions_ = {};
  JNIEnv env_;
  std::deque<FakeArray> arrays_;
  std::deque<FakeBuffer> buffers_;
  std::deque<FakeString> strings_;
};

}  // namespace tvk::test
