// What the bridge needs of the Android bitmap and log libraries. On Android these come from the platform; elsewhere
// desktop/ supplies them over a plain Java bitmap class. The names and the record's layout are the platform's ABI.
#pragma once

#include <jni.h>

#include <cstdint>

extern "C" {

struct AndroidBitmapInfo {
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // bytes from one row to the next
  int32_t format;
  uint32_t flags;
};

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info);
int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels);
int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap);

// The platform's logger, under the name its library gives it.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
int __android_log_print(int priority, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
}

namespace tvk::bridge {

constexpr int kBitmapSucceeded = 0;
constexpr int kBitmapBadParameter = -1;
constexpr int32_t kBitmapRgba8888 = 1;
constexpr int kLogInfo = 4;

}  // namespace tvk::bridge
