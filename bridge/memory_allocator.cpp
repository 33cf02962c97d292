// The natives of tarvek.vistelo.NativeMemoryAllocator: direct buffers over memory of the C heap.
#include <jni.h>

#include <cstdlib>

#include "tarvek/result.h"

extern "C" {

JNIEXPORT jobject JNICALL Java_tarvek_vistelo_NativeMemoryAllocator_allocateBuffer(JNIEnv* env, jclass, jint size) {
  if (size <= 0) return nullptr;
  void* memory = std::malloc(size);
  if (!memory) return nullptr;
  const jobject buffer = env->NewDirectByteBuffer(memory, size);
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (!buffer) std::free(memory);
  return buffer;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_NativeMemoryAllocator_freeBuffer(JNIEnv* env, jclass, jobject buffer) {
  void* memory = buffer ? env->GetDirectBufferAddress(buffer) : nullptr;
  if (!memory) return TVK_BAD_ARGUMENT;
  std::free(memory);
  return TVK_OK;
}

}  // extern "C"
