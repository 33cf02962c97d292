/* The native half of Probe.java, built for the runtime's pointer width. */
#include <jni.h>
#include <stdio.h>
#include <string.h>

JNIEXPORT jint JNICALL Java_Probe_pointerBits(JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  return (jint)(sizeof(void*) * 8);
}

JNIEXPORT jint JNICALL Java_Probe_sum(JNIEnv* env, jclass cls, jintArray values) {
  (void)cls;
  const jsize length = (*env)->GetArrayLength(env, values);
  /* The elements may be a copy. They are only read, so JNI_ABORT can release them without writing
     back. */
  jint* elements = (*env)->GetIntArrayElements(env, values, NULL);
  /* NULL leaves an exception pending, so the 0 is never seen as a sum. */
  if (elements == NULL) return 0;
  jint total = 0;
  for (jsize i = 0; i < length; i++) total += elements[i];
  (*env)->ReleaseIntArrayElements(env, values, elements, JNI_ABORT);
  return total;
}

JNIEXPORT void JNICALL Java_Probe_fill(JNIEnv* env, jclass cls, jobject buffer) {
  (void)cls;
  unsigned char* bytes = (*env)->GetDirectBufferAddress(env, buffer);
  const jlong capacity = (*env)->GetDirectBufferCapacity(env, buffer);
  /* The value is the low byte of the capacity, so a buffer of 300 bytes is filled with 44. A
     buffer that is not direct gives NULL and is left alone. */
  if (bytes != NULL && capacity > 0) memset(bytes, (int)capacity, (size_t)capacity);
}

JNIEXPORT jstring JNICALL Java_Probe_greet(JNIEnv* env, jclass cls, jstring name) {
  (void)cls;
  const char* chars = (*env)->GetStringUTFChars(env, name, NULL);
  if (chars == NULL) return NULL;
  char greeting[64];
  /* Cuts the greeting at 63 bytes, which leaves 56 for the name. */
  snprintf(greeting, sizeof greeting, "hello, %s", chars);
  (*env)->ReleaseStringUTFChars(env, name, chars);
  return (*env)->NewStringUTF(env, greeting);
}
