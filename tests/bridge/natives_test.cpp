// The natives without a JVM, over a fake one: every allocation of a whole capture fails in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>
#include <vector>

#include "bridge/fake_jni.h"
#include "foundation/image/format_table.h"
#include "support/picture.h"
#include "support/scene.h"
#include "tarvek/jpeg_engine.h"
#include "tarvek/vistelo.h"

// The linker sends this program's calls of malloc and calloc here. Counting down to zero makes one of them fail.
static std::atomic<int64_t> allocationCountdown = 0;
extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  return allocationCountdown.fetch_sub(1) == 1 ? nullptr : __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return allocationCountdown.fetch_sub(1) == 1 ? nullptr : __real_calloc(count, size);
}

extern "C" {
jint Java_tarvek_vistelo_TarvekVistelo_createNativeObject(JNIEnv*, jclass);
void Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(JNIEnv*, jclass, jobject, jdouble);
jint Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(JNIEnv*, jclass, jint, jobject, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeStart(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(JNIEnv*, jclass, jint, jbyteArray, jint, jintArray,
                                                           jbyteArray, jintArray, jobject);
jint Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImageExt(JNIEnv*, jclass, jint, jobject, jint, jobject);
jint Java_tarvek_vistelo_TarvekVistelo_nativeEnd(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetClippingRect(JNIEnv*, jclass, jint, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeSetJpegForCopyingExif(JNIEnv*, jclass, jint, jobject);
jint Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(JNIEnv*, jclass, jint, jstring, jint, jint, jint, jint,
                                                            jshort);
jint Java_tarvek_vistelo_TarvekVistelo_nativeFinish(JNIEnv*, jclass, jint);
}

namespace tvk::test {
namespace {

constexpr int32_t kWidth = 160, kHeight = 120, kStep = 8, kFrames = 12;

std::vector<uint8_t> yvuBytes(const Picture& picture) {
  const GuardedImage image = toImage(picture, kYvu420Semiplanar);
  const tarvek_ImageData data = image.descriptor();
  const auto* luma = static_cast<const uint8_t*>(data.planes[0]);
  const auto* chroma = static_cast<const uint8_t*>(data.planes[1]);
  std::vector<uint8_t> bytes(luma, luma + kWidth * kHeight);
  bytes.insert(bytes.end(), chroma, chroma + kWidth * kHeight / 2);
  return bytes;
}

std::vector<uint8_t> jpegOf(std::vector<uint8_t> pixels, bool withExif) {
  std::vector<uint8_t> file(1 << 16);
  tarvek_ImageData image = {kWidth, kHeight, {pixels.data(), pixels.data() + kWidth * kHeight}};
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_ENCODE_EXIF);
  tarvek_JpegEngine_setImageFormat(&engine, "YVU420_SEMIPLANAR");
  if (withExif) tarvek_JpegEngine_setExifTagAscii(&engine, TARVEK_EXIF_IFD_PRIMARY, 271, "Tarvek", 7);
  tarvek_JpegEngine_setInputImage(&engine, &image);
  tarvek_JpegEngine_setOutputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  int32_t size = 0;
  tarvek_JpegEngine_start(&engine);
  tarvek_JpegEngine_process(&engine, nullptr);
  tarvek_JpegEngine_getOutputSize(&engine, &size);
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  file.resize(size);
  return file;
}

// Of this process: several may run the test at once.
std::string savedPath() { return testing::TempDir() + "natives-" + std::to_string(getpid()) + ".jpg"; }

// What a host passes for one small capture, made before any allocation may fail.
struct Sweep {
  explicit Sweep(FakeJni& jni) {
    const Picture scene = paintClouds(kWidth + kStep * kFrames, kHeight, 8);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      std::vector<uint8_t> pixels = yvuBytes(crop(scene, kStep * frame, 0, kWidth, kHeight));
      stills.push_back(jpegOf(pixels, frame == 0));
      frames.push_back(static_cast<jbyteArray>(jni.array(pixels)));
    }
    for (std::vector<uint8_t>& still : stills) stillBuffers.push_back(jni.buffer(still.data(), still.size()));
    const std::pair<const char*, jint> ints[] = {
        {"direction", TVK_SWEEP_LEFT}, {"preview_width", kWidth},     {"preview_height", kHeight},
        {"still_width", kWidth},       {"still_height", kHeight},     {"preview_shrink_ratio", 4},
        {"preview_img_width", 30000},  {"preview_img_height", 30000}, {"dst_img_width", 30000},
        {"dst_img_height", 30000},     {"output_rotation", 0},        {"draw_cur_image", 1},
        {"use_threshold", 6}};
    for (const auto& [name, value] : ints) param.fields[name].intValue = value;
    param.fields["angle_of_view_degree"].doubleValue = 70;
    param.fields["format"].string = &format;
    path = jni.string(savedPath());
    id = static_cast<jintArray>(jni.array(std::vector<jint>(1)));
    status = static_cast<jintArray>(jni.array(std::vector<jint>(1)));
    rect = static_cast<jintArray>(jni.array(std::vector<jint>(4)));
    bufferSize = static_cast<jintArray>(jni.array(std::vector<jint>(1)));
  }

  FakeString format = {"YVU420_SEMIPLANAR"};
  FakeObject param;
  std::vector<jbyteArray> frames;
  std::vector<std::vector<uint8_t>> stills;
  std::vector<jobject> stillBuffers;
  jstring path;
  jintArray id, status, rect, bufferSize;
};

struct Call {
  const char* native;
  tvk_Result result;
};

// The whole capture; returns the first call that failed, or none.
Call capture(JNIEnv* env, Sweep& sweep) {
  const jint handle = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
  if (!handle) return {"createNativeObject", TVK_OUT_OF_MEMORY};
  Call failed = {nullptr, TVK_OK};
  const auto check = [&](const char* native, tvk_Result result) {
    if (result < 0 && !failed.native) failed = {native, result};
    return result >= 0;
  };
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  if (check("nativeCalcImageSize", Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60)) &&
      check("nativeInitialize",
            Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(env, nullptr, handle, param, sweep.bufferSize)) &&
      check("nativeStart", Java_tarvek_vistelo_TarvekVistelo_nativeStart(env, nullptr, handle))) {
    jint* id = FakeJni::elements<jint>(sweep.id);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      const jint use = frame % 6 == 0 ? 1 : -1;
      check("nativeAttachPreview",
            Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, sweep.frames[frame], use,
                                                                  sweep.id, nullptr, sweep.status, nullptr));
      if (*id >= 0) {
        check("nativeAttachStillImageExt", Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImageExt(
                                               env, nullptr, handle, sweep.stillBuffers[frame], *id, nullptr));
      }
    }
    check("nativeEnd", Java_tarvek_vistelo_TarvekVistelo_nativeEnd(env, nullptr, handle));
    check("nativeGetClippingRect",
          Java_tarvek_vistelo_TarvekVistelo_nativeGetClippingRect(env, nullptr, handle, sweep.rect));
    check("nativeSetJpegForCopyingExif",
          Java_tarvek_vistelo_TarvekVistelo_nativeSetJpegForCopyingExif(env, nullptr, handle, sweep.stillBuffers[0]));
    const jint* rect = FakeJni::elements<jint>(sweep.rect);
    check("nativeSaveOutputJpeg", Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(
                                      env, nullptr, handle, sweep.path, rect[0], rect[1], rect[2], rect[3], 1));
  }
  check("nativeFinish", Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, handle));
  Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
  return failed;
}

TEST(Natives, EveryFailedAllocationIsReported) {
  FakeJni jni;
  Sweep sweep(jni);
  const Call whole = capture(jni.env(), sweep);
  ASSERT_EQ(whole.native, nullptr) << whole.native << " " << std::hex << whole.result;
  const std::string saved = savedPath();
  int64_t failing = 1;
  for (;; ++failing) {
    std::remove(saved.c_str());
    allocationCountdown = failing;
    const Call failed = capture(jni.env(), sweep);
    const bool reached = allocationCountdown <= 0;
    allocationCountdown = 0;
    if (!reached) break;
    ASSERT_NE(failed.native, nullptr) << "allocation " << failing << " failed unseen";
    EXPECT_EQ(failed.result & TVK_OUT_OF_MEMORY, TVK_OUT_OF_MEMORY)
        << failed.native << " " << std::hex << failed.result;
    // The capture goes on after a failed still; a failed save leaves no file.
    if (std::string(failed.native) == "nativeSaveOutputJpeg") {
      EXPECT_FALSE(std::filesystem::exists(saved))
          << "a cut file, after allocation " << failing << " " << std::hex << failed.result << " size " << std::dec
          << (std::filesystem::exists(saved) ? std::filesystem::file_size(saved) : 0);
    }
  }
  RecordProperty("allocations", std::to_string(failing - 1));
}

}  // namespace
}  // namespace tvk::test
