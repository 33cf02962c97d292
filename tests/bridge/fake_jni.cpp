/*
 * Fills a JNI function table with lambdas that work on plain C++ records in place of a JVM. A
 * handle is simply the address of a FakeArray, FakeBuffer, FakeString or FakeObject, so each
 * function casts it back and reads or writes the record. The records made by FakeJni live in its
 * deques, and their handles are good as long as it is.
 */
#include "bridge/fake_jni.h"

namespace tvk::test {
namespace {

FakeArray& arrayOf(jarray array) { return *reinterpret_cast<FakeArray*>(array); }
FakeObject::Field* fieldOf(jfieldID field) { return reinterpret_cast<FakeObject::Field*>(field); }

// Hands out the array's own storage, not a copy, so what a native writes is in the array at once
// and the release functions have nothing to do.
template <typename Element>
Element* elementsOf(JNIEnv*, jarray array, jboolean* isCopy) {
  if (isCopy) *isCopy = JNI_FALSE;
  return reinterpret_cast<Element*>(arrayOf(array).bytes.data());
}

}  // namespace

FakeJni::FakeJni() {
  // The environment points at this object's own table, so the object has to stay where it was
  // built. Entries not set below remain null, and a native that calls one crashes.
  env_.functions = &functions_;
  functions_.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
  functions_.ExceptionClear = [](JNIEnv*) {};
  // The object serves as its own class, so GetFieldID looks up the names in that very object. A
  // field ID is the address of one object's field and can't be used for another object.
  functions_.GetObjectClass = [](JNIEnv*, jobject object) { return static_cast<jclass>(object); };
  functions_.GetFieldID = [](JNIEnv*, jclass type, const char* name, const char*) {
    auto& fields = reinterpret_cast<FakeObject*>(type)->fields;
    const auto found = fields.find(name);
    // Map nodes don't move, so the address stays good when other fields are added. An unknown name
    // gives null, but ExceptionCheck still reports no exception.
    return found == fields.end() ? nullptr : reinterpret_cast<jfieldID>(&found->second);
  };
  functions_.GetIntField = [](JNIEnv*, jobject, jfieldID field) { return fieldOf(field)->intValue; };
  functions_.SetIntField = [](JNIEnv*, jobject, jfieldID field, jint value) { fieldOf(field)->intValue = value; };
  functions_.GetDoubleField = [](JNIEnv*, jobject, jfieldID field) { return fieldOf(field)->doubleValue; };
  functions_.GetObjectField = [](JNIEnv*, jobject, jfieldID field) {
    return reinterpret_cast<jobject>(fieldOf(field)->string);
  };
  functions_.GetStringUTFChars = [](JNIEnv*, jstring string, jboolean*) {
    return reinterpret_cast<FakeString*>(string)->chars.c_str();
  };
  functions_.GetStringUTFLength = [](JNIEnv*, jstring string) {
    return static_cast<jsize>(reinterpret_cast<FakeString*>(string)->chars.size());
  };
  functions_.ReleaseStringUTFChars = [](JNIEnv*, jstring, const char*) {};
  // The length counts elements, not bytes.
  functions_.GetArrayLength = [](JNIEnv*, jarray array) { return arrayOf(array).length; };
  functions_.GetByteArrayElements = [](JNIEnv* env, jbyteArray array, jboolean* isCopy) {
    return elementsOf<jbyte>(env, array, isCopy);
  };
  functions_.GetIntArrayElements = [](JNIEnv* env, jintArray array, jboolean* isCopy) {
    return elementsOf<jint>(env, array, isCopy);
  };
  functions_.GetDoubleArrayElements = [](JNIEnv* env, jdoubleArray array, jboolean* isCopy) {
    return elementsOf<jdouble>(env, array, isCopy);
  };
  functions_.ReleaseByteArrayElements = [](JNIEnv*, jbyteArray, jbyte*, jint) {};
  functions_.ReleaseIntArrayElements = [](JNIEnv*, jintArray, jint*, jint) {};
  functions_.ReleaseDoubleArrayElements = [](JNIEnv*, jdoubleArray, jdouble*, jint) {};
  functions_.GetDirectBufferAddress = [](JNIEnv*, jobject buffer) {
    return reinterpret_cast<FakeBuffer*>(buffer)->address;
  };
  functions_.GetDirectBufferCapacity = [](JNIEnv*, jobject buffer) {
    return reinterpret_cast<FakeBuffer*>(buffer)->capacity;
  };
}

jobject FakeJni::buffer(void* address, jlong capacity) {
  // A deque leaves its elements in place when it grows at the end, so handles given out earlier
  // stay good; a vector could move them.
  return reinterpret_cast<jobject>(&buffers_.emplace_back(FakeBuffer{address, capacity}));
}

jstring FakeJni::string(const std::string& chars) {
  return reinterpret_cast<jstring>(&strings_.emplace_back(FakeString{chars}));
}

}  // namespace tvk::test
