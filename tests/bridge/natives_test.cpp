// The natives without a JVM, over a fake one: every allocation of a whole capture fails in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <unistd.h>
#include <vector>

#include "bridge/fake_jni.h"
#include "bridge/memory_jpeg.h"
#include "bridge/native_object.h"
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
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(JNIEnv*, jclass, jint, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetBoundingRect(JNIEnv*, jclass, jint, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(JNIEnv*, jclass, jint, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetCurrentDirection(JNIEnv*, jclass, jint, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetImageSize(JNIEnv*, jclass, jint, jintArray, jintArray);
jobject Java_tarvek_vistelo_NativeMemoryAllocator_allocateBuffer(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_NativeMemoryAllocator_freeBuffer(JNIEnv*, jclass, jobject);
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
  const tarvek_ImageData image = {kWidth, kHeight, {pixels.data(), pixels.data() + kWidth * kHeight}};
  return encodeInMemory(TARVEK_JPEG_ENCODE_EXIF, [&](tarvek_JpegEngine* engine) {
    tarvek_JpegEngine_setImageFormat(engine, "YVU420_SEMIPLANAR");
    if (withExif) tarvek_JpegEngine_setExifTagAscii(engine, TARVEK_EXIF_IFD_PRIMARY, 271, "Tarvek", 7);
    tarvek_JpegEngine_setInputImage(engine, &image);
  });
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

// The fake JVM with what some tests need beyond it: direct buffers made by the natives, one of which may fail, and
// one byte array whose elements are handed out only when the test opens a gate, which holds a native in flight.
class HookedJni {
 public:
  HookedJni() : functions_(*jni_.env()->functions) {
    env_.functions = &functions_;
    functions_.NewDirectByteBuffer = [](JNIEnv* env, void* address, jlong capacity) -> jobject {
      HookedJni& self = of(env);
      if (self.failNextBuffer_.exchange(false)) return nullptr;
      return self.jni_.buffer(address, capacity);
    };
    functions_.GetByteArrayElements = [](JNIEnv* env, jbyteArray array, jboolean* isCopy) {
      HookedJni& self = of(env);
      if (array == self.gated_) {
        std::unique_lock<std::mutex> lock(self.gateLock_);
        self.waiting_ = true;
        self.gateChanged_.notify_all();
        self.gateChanged_.wait(lock, [&] { return self.open_; });
      }
      if (self.touched_) self.touched_(array);
      return self.fakeFunctions().GetByteArrayElements(self.jni_.env(), array, isCopy);
    };
    functions_.GetIntArrayElements = [](JNIEnv* env, jintArray array, jboolean* isCopy) {
      HookedJni& self = of(env);
      if (self.touched_) self.touched_(array);
      return self.fakeFunctions().GetIntArrayElements(self.jni_.env(), array, isCopy);
    };
  }

  JNIEnv* env() { return &env_; }
  FakeJni& fake() { return jni_; }
  void failNextBuffer() { failNextBuffer_ = true; }

  void gate(jbyteArray array) { gated_ = array; }
  // Until a native has reached the gated array.
  void awaitNative() {
    std::unique_lock<std::mutex> lock(gateLock_);
    gateChanged_.wait(lock, [&] { return waiting_; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(gateLock_);
    open_ = true;
    gateChanged_.notify_all();
  }
  // Called with every byte or int array that a native takes the elements of, on the native's thread: inside its turn.
  void onElements(std::function<void(jarray)> touched) { touched_ = std::move(touched); }

 private:
  static HookedJni& of(JNIEnv* env) { return *reinterpret_cast<HookedJni*>(env); }
  const JNINativeInterface_& fakeFunctions() { return *jni_.env()->functions; }

  JNIEnv env_;  // first, so that the natives' env leads back here
  FakeJni jni_;
  JNINativeInterface_ functions_;
  std::atomic<bool> failNextBuffer_ = false;
  jbyteArray gated_ = nullptr;
  std::mutex gateLock_;
  std::condition_variable gateChanged_;
  bool waiting_ = false, open_ = false;
  std::function<void(jarray)> touched_;
};

jobject allocateBuffer(JNIEnv* env, jint size) {
  return Java_tarvek_vistelo_NativeMemoryAllocator_allocateBuffer(env, nullptr, size);
}
jint freeBuffer(JNIEnv* env, jobject buffer) {
  return Java_tarvek_vistelo_NativeMemoryAllocator_freeBuffer(env, nullptr, buffer);
}

// Freeing memory that the allocator did not hand out, or no longer holds, would corrupt the heap of the whole process.
TEST(NativeMemory, FreeRefusesWhatItDidNotHandOut) {
  constexpr jint kSize = 64;
  HookedJni jni;
  JNIEnv* env = jni.env();
  const jobject freed = allocateBuffer(env, kSize);
  const jobject kept = allocateBuffer(env, kSize);
  ASSERT_TRUE(freed && kept);
  ASSERT_EQ(freeBuffer(env, freed), TVK_OK);
  auto* keptBytes = static_cast<uint8_t*>(env->GetDirectBufferAddress(kept));
  static uint8_t elsewhere[kSize];
  std::vector<uint8_t> onTheHeap(kSize);
  const struct {
    const char* what;
    jobject buffer;
  } cases[] = {
      {"freed already", freed},
      {"a slice", jni.fake().buffer(keptBytes + 16, kSize - 16)},
      {"a shorter slice at its start", jni.fake().buffer(keptBytes, kSize - 1)},
      {"the Java heap's own direct buffer", jni.fake().buffer(elsewhere, kSize)},
      {"a block of the C heap that it did not hand out", jni.fake().buffer(onTheHeap.data(), kSize)},
      {"a heap buffer", jni.fake().buffer(nullptr, kSize)},
      {"null", nullptr},
  };
  for (const auto& refused : cases) EXPECT_EQ(freeBuffer(env, refused.buffer), TVK_BAD_ARGUMENT) << refused.what;
  EXPECT_EQ(freeBuffer(env, kept), TVK_OK) << "the buffer whose slices were refused";
  EXPECT_EQ(freeBuffer(env, kept), TVK_BAD_ARGUMENT) << "that one again";
}

// A buffer that cannot be made leaves nothing behind: no memory (the leak check of the address sanitizer), and nothing
// that a later free would accept or walk over.
TEST(NativeMemory, AFailedAllocationLeavesNothingBehind) {
  constexpr jint kSize = 48;
  HookedJni jni;
  JNIEnv* env = jni.env();
  std::vector<jobject> held;
  for (int32_t failing = 0; failing < 4; ++failing) {
    const jobject before = allocateBuffer(env, kSize);
    if (failing % 2) {
      jni.failNextBuffer();
    } else {
      allocationCountdown = 1;
    }
    EXPECT_EQ(allocateBuffer(env, kSize), nullptr) << failing;
    allocationCountdown = 0;
    held.push_back(before);
    held.push_back(allocateBuffer(env, kSize));
  }
  for (const jobject buffer : held) ASSERT_TRUE(buffer);
  for (const jobject buffer : held) EXPECT_EQ(freeBuffer(env, buffer), TVK_OK);
  for (const jobject buffer : held) EXPECT_EQ(freeBuffer(env, buffer), TVK_BAD_ARGUMENT);
}

}  // namespace
}  // namespace tvk::test

namespace tvk::test {
namespace {

TEST(NativeMemory, ThreadsFreeingTheSameBuffersFreeEachOnce) {
  constexpr int32_t kBuffers = 200;
  HookedJni jni;
  JNIEnv* env = jni.env();
  std::vector<jobject> buffers;
  for (int32_t index = 0; index < kBuffers; ++index) buffers.push_back(allocateBuffer(env, 16 + index));
  std::atomic<int32_t> freed = 0;
  const auto freeAll = [&] {
    for (const jobject buffer : buffers) freed += freeBuffer(env, buffer) == TVK_OK;
  };
  std::thread other(freeAll);
  freeAll();
  other.join();
  EXPECT_EQ(freed, kBuffers);
}

// Creates a capture over the sweep's parameters and starts it. Gives 0, the step named in a failure, if one is refused.
jint startedCapture(JNIEnv* env, Sweep& sweep) {
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  const jint handle = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
  const jint initialized =
      Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(env, nullptr, handle, param, sweep.bufferSize);
  EXPECT_EQ(initialized, TVK_OK) << "nativeInitialize";
  if (initialized != TVK_OK) return 0;
  const jint started = Java_tarvek_vistelo_TarvekVistelo_nativeStart(env, nullptr, handle);
  EXPECT_EQ(started, TVK_OK) << "nativeStart";
  return started == TVK_OK ? handle : 0;
}

// Waits for `ended`, set by a thread that must end soon. A native that deadlocks would hang the whole program: after a
// while this ends it instead, saying what never ended.
void awaitEnd(const std::atomic<bool>& ended, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended) return;
  std::fprintf(stderr, "%s never ended\n", what);
  std::abort();
}

// Runs `work` on a thread of its own, which must end soon.
template <typename Work>
void runSoon(const char* what, const Work& work) {
  std::atomic<bool> ended = false;
  std::thread worker([&] {
    work();
    ended = true;
  });
  awaitEnd(ended, what);
  worker.join();
}

// The host may call one capture's natives from several threads: camera callbacks on a pool deliver frames, the UI
// reads guidance, and the app pauses and deletes the capture. A native that finds another of its capture in flight
// waits until that one has ended, and so does the deletion, which also waits for every native that came before it;
// whatever comes once the deletion has begun is refused at once, but for another deletion of the handle, which waits
// as the first does. The natives of other captures go on meanwhile.
TEST(NativesThread, ANativeWaitsForTheOneInFlightOnItsCaptureAndDeletionForBoth) {
  constexpr tvk_Result kRunning = TVK_IN_PROGRESS;  // no native returns it
  HookedJni jni;
  JNIEnv* env = jni.env();
  Sweep sweep(jni.fake());
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60), TVK_OK);
  const jint busy = startedCapture(env, sweep);
  const jint other = startedCapture(env, sweep);
  ASSERT_TRUE(busy > 0 && other > 0);
  // Every array is made before the threads start: the fake does not make them from two threads at once.
  const auto* firstPixels = FakeJni::elements<uint8_t>(sweep.frames[0]);
  const auto gated = static_cast<jbyteArray>(
      jni.fake().array(std::vector<uint8_t>(firstPixels, firstPixels + kWidth * kHeight * 3 / 2)));
  const auto intArray = [&](jsize length) {
    return static_cast<jintArray>(jni.fake().array(std::vector<jint>(length, -1)));
  };
  const jintArray firstId = intArray(1), secondId = intArray(1), otherId = intArray(1), guidance = intArray(7);
  const jintArray value = intArray(1);  // only read
  const jintArray statuses[] = {intArray(1), intArray(1), intArray(1)};
  const auto attach = [&](jint handle, jbyteArray pixels, jintArray id, jintArray status) {
    return Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, pixels, 1, id, nullptr, status,
                                                                 nullptr);
  };
  const auto idle = [&](jint handle) {
    return Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(env, nullptr, handle, value);
  };
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };

  jni.gate(gated);
  std::atomic<tvk_Result> first = kRunning, second = kRunning, guided = kRunning;
  std::thread camera([&] { first = attach(busy, gated, firstId, statuses[0]); });
  jni.awaitNative();
  std::thread pool([&] { second = attach(busy, sweep.frames[1], secondId, statuses[1]); });
  std::thread ui(
      [&] { guided = Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(env, nullptr, busy, guidance); });
  runSoon("the natives of another capture", [&] {
    EXPECT_EQ(idle(other), TVK_OK);
    EXPECT_EQ(attach(other, sweep.frames[2], otherId, statuses[2]), TVK_OK);
    const jint fresh = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
    EXPECT_GT(fresh, 0);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, fresh);
  });
  settle();
  EXPECT_EQ(second, kRunning) << "a frame went to the capture beside the one in flight";
  EXPECT_EQ(guided, kRunning) << "the guidance was read while a frame was in flight";

  std::atomic<bool> deleted = false;
  std::thread pause([&] {
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, busy);
    deleted = true;
  });
  // Each probe on a thread of its own: one that comes before the deletion has begun waits for its turn as any native
  // does, and the first that comes after is refused at once.
  std::deque<std::atomic<tvk_Result>> probed;
  std::vector<std::thread> probes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (probed.empty() || probed.back() != TVK_FAILURE) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the deletion never began";
    std::atomic<tvk_Result>& result = probed.emplace_back(kRunning);
    probes.emplace_back([&result, &idle, busy] { result = idle(busy); });
    for (int32_t wait = 0; wait < 20 && result == kRunning; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Deletions on other threads, which begin while the first waits, wait as long as it does.
  std::atomic<int32_t> deletedAgain = 0;
  std::vector<std::thread> pausesAgain;
  for (int32_t again = 0; again < 2; ++again) {
    pausesAgain.emplace_back([&] {
      Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, busy);
      ++deletedAgain;
    });
  }
  runSoon("another capture's native during the deletion", [&] { EXPECT_EQ(idle(other), TVK_OK); });
  settle();
  EXPECT_FALSE(deleted) << "the capture was deleted under the frame";
  EXPECT_EQ(deletedAgain, 0) << "a second deletion returned under the frame";

  jni.open();
  awaitEnd(deleted, "the deletion");
  for (std::thread& again : pausesAgain) again.join();
  for (std::thread* thread : {&camera, &pool, &ui, &pause}) thread->join();
  for (std::thread& probe : probes) probe.join();
  EXPECT_EQ(first, TVK_OK) << "the frame in flight";
  EXPECT_EQ(second, TVK_OK) << "the frame that waited for it";
  EXPECT_EQ(guided, TVK_OK) << "the guidance that waited";
  // Stored frames take ids in the order in which the engine sees them.
  EXPECT_EQ(FakeJni::elements<jint>(firstId)[0], 0);
  EXPECT_EQ(FakeJni::elements<jint>(secondId)[0], 1);
  for (size_t index = 0; index + 1 < probed.size(); ++index)
    EXPECT_EQ(probed[index], TVK_OK) << "probe " << index << ", which came before the deletion";
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeStart(env, nullptr, busy), TVK_FAILURE);
  EXPECT_EQ(idle(busy), TVK_FAILURE);
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, other), TVK_OK);
  Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, other);
}

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

// The bytes of every frame, from which each capture gets frames of its own: the bridge mirrors them in place.
std::vector<std::vector<uint8_t>> pixelsOf(const Sweep& sweep) {
  std::vector<std::vector<uint8_t>> pixels;
  for (const jbyteArray frame : sweep.frames) {
    const auto* bytes = FakeJni::elements<uint8_t>(frame);
    pixels.emplace_back(bytes, bytes + kWidth * kHeight * 3 / 2);
  }
  return pixels;
}

// The UI ends the capture while a camera thread still delivers frames. The end waits for the frame in flight, and
// then for the still-image thread to compose what is queued, whose release of each still needs no turn; frames and
// stills that come after it are refused as after any end. The panorama is the one that a single thread gets with the
// same calls in the same order, to the last byte of the file.
TEST(NativesThread, EndingWaitsForTheFrameInFlightAndRefusesWhatComesAfter) {
  constexpr tvk_Result kRunning = TVK_IN_PROGRESS;
  constexpr int32_t kInFlight = kFrames - 2;
  HookedJni jni;
  JNIEnv* env = jni.env();
  Sweep sweep(jni.fake());
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60), TVK_OK);
  const std::vector<std::vector<uint8_t>> pixels = pixelsOf(sweep);
  jint* id = FakeJni::elements<jint>(sweep.id);

  // Returns the file saved at the end.
  const auto capture = [&](bool endingOnAnotherThread) {
    std::vector<jbyteArray> frames;
    for (const std::vector<uint8_t>& frame : pixels) frames.push_back(static_cast<jbyteArray>(jni.fake().array(frame)));
    const jint handle = startedCapture(env, sweep);
    const auto track = [&](int32_t frame, jint use) {
      return Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, frames[frame], use, sweep.id,
                                                                   nullptr, sweep.status, nullptr);
    };
    const auto attachStill = [&](int32_t frame, jint still) {
      return Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImageExt(env, nullptr, handle,
                                                                         sweep.stillBuffers[frame], still, nullptr);
    };
    int32_t stills = 0;
    for (int32_t frame = 0; frame < kInFlight; ++frame) {
      EXPECT_EQ(track(frame, frame % 4 == 0 ? 1 : -1), TVK_OK) << "frame " << frame;
      if (*id < 0) continue;
      EXPECT_EQ(attachStill(frame, *id), TVK_OK) << "the still of frame " << frame;
      ++stills;
    }
    EXPECT_GE(stills, 2);

    if (endingOnAnotherThread) {
      jni.gate(frames[kInFlight]);
      std::atomic<tvk_Result> tracked = kRunning, ended = kRunning;
      std::atomic<bool> returned = false;
      std::thread camera([&] { tracked = track(kInFlight, 1); });
      jni.awaitNative();
      std::thread ui([&] {
        ended = Java_tarvek_vistelo_TarvekVistelo_nativeEnd(env, nullptr, handle);
        returned = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(ended, kRunning) << "the capture ended under the frame";
      jni.open();
      awaitEnd(returned, "the end");
      camera.join();
      ui.join();
      EXPECT_EQ(tracked, TVK_OK);
      EXPECT_EQ(ended, TVK_OK);
    } else {
      EXPECT_EQ(track(kInFlight, 1), TVK_OK);
      EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeEnd(env, nullptr, handle), TVK_OK);
    }
    const jint lastId = *id;
    EXPECT_GE(lastId, 0) << "the frame in flight was stored, as it asked";
    EXPECT_EQ(track(kInFlight + 1, 1), TVK_BAD_STATE) << "a frame after the end";
    EXPECT_EQ(attachStill(kInFlight, lastId), TVK_BAD_STATE) << "a still after the end";

    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeGetClippingRect(env, nullptr, handle, sweep.rect), TVK_OK);
    const jint* rect = FakeJni::elements<jint>(sweep.rect);
    const std::string saved = savedPath();
    std::remove(saved.c_str());
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(env, nullptr, handle, sweep.path, rect[0], rect[1],
                                                                     rect[2], rect[3], 1),
              TVK_OK);
    const Picture panorama = loadJpeg(saved);
    EXPECT_EQ(panorama.width, (rect[2] - rect[0]) & ~1);
    EXPECT_EQ(panorama.height, (rect[3] - rect[1]) & ~1);
    std::vector<uint8_t> file = bytesOf(saved);
    std::remove(saved.c_str());
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, handle), TVK_OK);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
    return file;
  };
  const std::vector<uint8_t> alone = capture(false);
  ASSERT_GT(alone.size(), 0u);
  EXPECT_TRUE(capture(true) == alone) << "the files differ";
}

// Eight camera threads call with frames back to back while the UI reads the guidance once. The read waits for the
// frame in flight and for the frames that had come before it, but for none that came after it, however fast the
// feeders come back: the turn goes in the order of arrival.
TEST(NativesThread, AGuidanceReadIsNotOvertakenByFramesThatCameAfterIt) {
  constexpr int32_t kFeeders = 8, kLaterFrames = 6;
  HookedJni jni;
  JNIEnv* env = jni.env();
  Sweep sweep(jni.fake());
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60), TVK_OK);
  const jint handle = startedCapture(env, sweep);
  ASSERT_GT(handle, 0);
  // The same frame again and again, restored before each call since the bridge mirrors it in place.
  const std::vector<uint8_t> pixels = pixelsOf(sweep)[0];
  const auto byteArray = [&] { return static_cast<jbyteArray>(jni.fake().array(pixels)); };
  const auto intArray = [&](jsize length) {
    return static_cast<jintArray>(jni.fake().array(std::vector<jint>(length, -1)));
  };
  const jbyteArray gated = byteArray();
  std::vector<jbyteArray> frames;
  std::vector<jintArray> ids, statuses;
  for (int32_t feeder = 0; feeder <= kFeeders; ++feeder) {  // the last for the frame in flight
    if (feeder < kFeeders) frames.push_back(byteArray());
    ids.push_back(intArray(1));
    statuses.push_back(intArray(1));
  }
  const jintArray guidance = intArray(7);
  const auto attach = [&](int32_t feeder, jbyteArray frame) {
    return Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, frame, -1, ids[feeder], nullptr,
                                                                 statuses[feeder], nullptr);
  };

  // One clock orders the calls and the turns; a native's turn is when it takes the elements of its first array.
  struct Frame {
    int64_t called, turn;
  };
  std::atomic<int64_t> clock = 0, readTurn = -1, openedAt = INT64_MAX;
  std::vector<std::vector<Frame>> calls(kFeeders);  // each feeder's, written on its own thread
  jni.onElements([&](jarray array) {
    if (array == guidance) readTurn = clock++;
    for (int32_t feeder = 0; feeder < kFeeders; ++feeder) {
      if (array == frames[feeder]) calls[feeder].back().turn = clock++;
    }
  });
  jni.gate(gated);
  std::thread camera([&] { EXPECT_EQ(attach(kFeeders, gated), TVK_OK); });
  jni.awaitNative();
  std::vector<std::thread> feeders;
  for (int32_t feeder = 0; feeder < kFeeders; ++feeder) {
    feeders.emplace_back([&, feeder] {
      for (int32_t later = 0; later < kLaterFrames;) {
        std::copy(pixels.begin(), pixels.end(), FakeJni::elements<uint8_t>(frames[feeder]));
        calls[feeder].push_back({clock++, -1});
        if (calls[feeder].back().called > openedAt) ++later;
        EXPECT_EQ(attach(feeder, frames[feeder]), TVK_OK) << "feeder " << feeder;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every feeder waits with its first frame
  std::atomic<tvk_Result> read = TVK_IN_PROGRESS;
  std::thread ui(
      [&] { read = Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(env, nullptr, handle, guidance); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read, TVK_IN_PROGRESS) << "the guidance was read while a frame was in flight";
  openedAt = clock++;
  jni.open();
  runSoon("the frames and the read", [&] {
    camera.join();
    for (std::thread& feeder : feeders) feeder.join();
    ui.join();
  });
  EXPECT_EQ(read, TVK_OK);
  int32_t overtaking = 0, before = 0;
  for (const std::vector<Frame>& feederCalls : calls) {
    for (const Frame& frame : feederCalls) {
      if (frame.turn > readTurn) continue;
      ++(frame.called > openedAt ? overtaking : before);
    }
  }
  EXPECT_EQ(overtaking, 0) << "frames called after the read had its turn before it";
  EXPECT_EQ(before, kFeeders) << "the frames that had come before the read did not all go first";
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, handle), TVK_OK);
  Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
}

// Until `done` holds, or false after a while far longer than any native here takes: a native that waits for what it
// should not then fails the test, and the test lets it go.
template <typename Condition>
bool becomes(const Condition& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Natives of four kinds on one capture, each with arrays of its own, by which the fake JVM knows whose turn it is.
class LineOfCalls {
 public:
  LineOfCalls(HookedJni& jni, jint handle, const std::vector<uint8_t>& frame, int32_t calls) : results_(calls) {
    for (std::atomic<tvk_Result>& result : results_) result = TVK_IN_PROGRESS;  // which no native returns
    JNIEnv* env = jni.env();
    const auto intArray = [&](jsize length) {
      return static_cast<jintArray>(jni.fake().array(std::vector<jint>(length, -1)));
    };
    for (int32_t call = 0; call < calls; ++call) {
      switch (call % 4) {
        case 0: {
          const auto pixels = static_cast<jbyteArray>(jni.fake().array(frame));
          const jintArray id = intArray(1), status = intArray(1);
          calls_.push_back([=] {
            return Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, pixels, -1, id, nullptr,
                                                                         status, nullptr);
          });
          for (const jarray array : {jarray(pixels), jarray(id), jarray(status)}) callOf_[array] = call;
          break;
        }
        case 1: {
          const jintArray guidance = intArray(7);
          calls_.push_back(
              [=] { return Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(env, nullptr, handle, guidance); });
          callOf_[guidance] = call;
          break;
        }
        case 2: {
          const jintArray value = intArray(1);
          calls_.push_back(
              [=] { return Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(env, nullptr, handle, value); });
          callOf_[value] = call;
          break;
        }
        default: {
          const jintArray direction = intArray(1);
          calls_.push_back([=] {
            return Java_tarvek_vistelo_TarvekVistelo_nativeGetCurrentDirection(env, nullptr, handle, direction);
          });
          callOf_[direction] = call;
        }
      }
    }
  }

  // Calls `call` on a thread of its own.
  void start(int32_t call) {
    threads_.emplace_back([this, call] { results_[call] = calls_[call](); });
  }
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  // The calls in the order in which they had their turns, and what each returned.
  std::vector<int32_t> served() {
    const std::lock_guard<std::mutex> guard(lock_);
    return served_;
  }
  tvk_Result result(int32_t call) const { return results_[call]; }
  bool ended() const {
    return std::none_of(results_.begin(), results_.end(), [](tvk_Result result) { return result == TVK_IN_PROGRESS; });
  }
  // For the fake JVM's hook, which sees the natives take the elements of their arrays inside their turns.
  void touched(jarray array) {
    const auto found = callOf_.find(array);
    if (found == callOf_.end()) return;
    const std::lock_guard<std::mutex> guard(lock_);
    if (served_.empty() || served_.back() != found->second) served_.push_back(found->second);
  }

 private:
  std::vector<std::function<tvk_Result()>> calls_;
  std::map<jarray, int32_t> callOf_;
  std::deque<std::atomic<tvk_Result>> results_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::vector<int32_t> served_;
};

// Until the line of `handle` holds `calls`, or false after the while of `becomes`.
bool lineReaches(jint handle, int32_t calls) {
  return becomes([&] { return bridge::callsInLine(handle) == calls; });
}

// A native takes its place in its capture's line at its call, before it waits for anything, even for the table of
// handles while another thread holds it, and the line is served in that order. Behind a frame held inside its turn,
// natives of four kinds are called one after another, each once the one before has its place, and then a deletion:
// each is served in its place, the deletion waits for them all, and a native that comes after it is refused at once.
TEST(NativesThread, TheNativesOfACaptureAreServedInTheOrderOfTheirCalls) {
  constexpr int32_t kCalls = 10;
  for (const bool tableHeld : {false, true}) {
    SCOPED_TRACE(tableHeld ? "while the table of handles is held" : "with the table of handles free");
    HookedJni jni;
    JNIEnv* env = jni.env();
    Sweep sweep(jni.fake());
    const jobject param = reinterpret_cast<jobject>(&sweep.param);
    ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60), TVK_OK);
    const jint handle = startedCapture(env, sweep);
    ASSERT_GT(handle, 0);
    const std::vector<uint8_t> pixels = pixelsOf(sweep)[0];
    const auto gated = static_cast<jbyteArray>(jni.fake().array(pixels));
    const jintArray value = static_cast<jintArray>(jni.fake().array(std::vector<jint>(1)));
    LineOfCalls line(jni, handle, pixels, kCalls);
    jni.onElements([&](jarray array) { line.touched(array); });

    jni.gate(gated);
    std::atomic<tvk_Result> held = TVK_IN_PROGRESS;
    std::thread camera([&] {
      held = Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, gated, -1, sweep.id, nullptr,
                                                                   sweep.status, nullptr);
    });
    jni.awaitNative();
    std::optional<bridge::TableGuard> table;
    if (tableHeld) table.emplace();
    bool inLine = true;
    int32_t placed = 0;
    for (; placed < kCalls && inLine; ++placed) {
      line.start(placed);
      inLine = lineReaches(handle, placed + 2);
    }
    EXPECT_TRUE(inLine) << "call " << placed - 1 << " took no place in the line";
    std::atomic<bool> deleted = false;
    std::thread pause([&] {
      Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
      deleted = true;
    });
    if (inLine) {
      inLine = lineReaches(handle, kCalls + 2);
      EXPECT_TRUE(inLine) << "the deletion took no place in the line";
    }
    if (inLine) {
      runSoon("a native after the deletion", [&] {
        EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(env, nullptr, handle, value), TVK_FAILURE);
      });
    }
    table.reset();
    EXPECT_FALSE(deleted) << "the deletion went before the natives called before it";
    jni.open();
    awaitEnd(deleted, "the deletion");
    camera.join();
    pause.join();
    line.join();
    EXPECT_EQ(held, TVK_OK) << "the frame held in its turn";
    std::vector<int32_t> inOrder(placed);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(line.served(), inOrder);
    for (int32_t call = 0; call < placed; ++call) EXPECT_EQ(line.result(call), TVK_OK) << "call " << call;
  }
}

// The wait for a turn and its hand-off are the capture's own. While another thread holds the table of handles, a
// capture's line moves on from a frame held inside its turn through the natives that wait behind it, and the natives of
// another capture run; registering and deleting, which take the table for a moment, go on once it is let go.
TEST(NativesThread, TurnsPassWithoutTheTableOfHandles) {
  constexpr int32_t kWaiting = 4, kOthers = 4;
  HookedJni jni;
  JNIEnv* env = jni.env();
  Sweep sweep(jni.fake());
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60), TVK_OK);
  const jint busy = startedCapture(env, sweep), other = startedCapture(env, sweep);
  ASSERT_TRUE(busy > 0 && other > 0);
  const std::vector<uint8_t> pixels = pixelsOf(sweep)[0];
  const auto gated = static_cast<jbyteArray>(jni.fake().array(pixels));
  LineOfCalls waiting(jni, busy, pixels, kWaiting), others(jni, other, pixels, kOthers);

  jni.gate(gated);
  std::thread camera([&] {
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, busy, gated, -1, sweep.id, nullptr,
                                                                    sweep.status, nullptr),
              TVK_OK);
  });
  jni.awaitNative();
  for (int32_t call = 0; call < kWaiting; ++call) {
    waiting.start(call);
    EXPECT_TRUE(lineReaches(busy, call + 2)) << "call " << call;
  }
  {
    const bridge::TableGuard table;
    jni.open();
    EXPECT_TRUE(becomes([&] { return bridge::callsInLine(busy) == 0; }))
        << bridge::callsInLine(busy) << " calls on the busy capture stood still while the table was held";
    for (int32_t call = 0; call < kOthers; ++call) others.start(call);
    EXPECT_TRUE(becomes([&] { return others.ended(); })) << "the natives of another capture waited for the table";
  }
  camera.join();
  waiting.join();
  others.join();
  for (int32_t call = 0; call < kWaiting; ++call) EXPECT_EQ(waiting.result(call), TVK_OK) << "waiting call " << call;
  for (int32_t call = 0; call < kOthers; ++call) EXPECT_EQ(others.result(call), TVK_OK) << "other call " << call;
  runSoon("creating and deleting once the table is let go", [&] {
    const jint fresh = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
    EXPECT_GT(fresh, 0);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, fresh);
  });
  for (const jint handle : {busy, other}) {
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, handle), TVK_OK);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
  }
}

// What a capture gave: every frame's id and status, the clipping rectangle and the saved file.
struct Outcome {
  std::vector<jint> ids, statuses, clip;
  std::vector<uint8_t> file;
};

// Hands frames to the two feeders in turn, each once the one before has been tracked, and the ids that the engine
// gave to the still taker, in the order of their frames.
class Turns {
 public:
  void await(int32_t frame) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return tracked_ == frame; });
  }
  void tracked(int32_t id) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (id >= 0) kept_.emplace_back(tracked_, id);
    ++tracked_;
    changed_.notify_all();
  }
  // The frame and id of the next kept frame, or frame -1 once all `frames` have been tracked.
  std::pair<int32_t, int32_t> nextKept(int32_t frames) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return !kept_.empty() || tracked_ == frames; });
    if (kept_.empty()) return {-1, -1};
    const std::pair<int32_t, int32_t> next = kept_.front();
    kept_.pop_front();
    return next;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int32_t tracked_ = 0;
  std::deque<std::pair<int32_t, int32_t>> kept_;
};

// The sweep on one capture, saved. On one thread, or on four at once: two feeders that take the frames by turns, a
// still taker that attaches the still of each kept frame, and a UI thread that reads guidance and direction until the
// last frame has been tracked. The frames are copies of `pixels`, since the bridge mirrors them in place.
Outcome sweepAndSave(FakeJni& jni, Sweep& sweep, const std::vector<std::vector<uint8_t>>& pixels, bool onFourThreads) {
  JNIEnv* env = jni.env();
  const jint handle = startedCapture(env, sweep);
  Outcome outcome = {std::vector<jint>(kFrames), std::vector<jint>(kFrames), std::vector<jint>(4), {}};
  // Every array is made before the threads start: the fake does not make them from two threads at once.
  const auto intArray = [&](jsize length) { return static_cast<jintArray>(jni.array(std::vector<jint>(length))); };
  const jintArray ids[] = {intArray(1), intArray(1)}, statuses[] = {intArray(1), intArray(1)};
  const jintArray guidance = intArray(7), direction = intArray(1);
  std::vector<jbyteArray> frames;
  for (const std::vector<uint8_t>& frame : pixels) frames.push_back(static_cast<jbyteArray>(jni.array(frame)));

  const auto track = [&](int32_t frame, int32_t feeder) {
    const jint use = frame % 6 == 0 ? 1 : -1;
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, frames[frame], use,
                                                                    ids[feeder], nullptr, statuses[feeder], nullptr),
              TVK_OK)
        << "frame " << frame;
    outcome.ids[frame] = FakeJni::elements<jint>(ids[feeder])[0];
    outcome.statuses[frame] = FakeJni::elements<jint>(statuses[feeder])[0];
    return outcome.ids[frame];
  };
  const auto attachStill = [&](int32_t frame, int32_t id) {
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImageExt(env, nullptr, handle,
                                                                          sweep.stillBuffers[frame], id, nullptr),
              TVK_OK)
        << "the still of frame " << frame;
  };
  if (onFourThreads) {
    Turns turns;
    std::atomic<bool> sweeping = true;
    std::thread ui([&] {
      do {
        EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(env, nullptr, handle, guidance), TVK_OK);
        EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeGetCurrentDirection(env, nullptr, handle, direction), TVK_OK);
        EXPECT_EQ(FakeJni::elements<jint>(direction)[0], TVK_SWEEP_LEFT);
      } while (sweeping);
    });
    std::thread stillTaker([&] {
      for (auto [frame, id] = turns.nextKept(kFrames); frame >= 0; std::tie(frame, id) = turns.nextKept(kFrames))
        attachStill(frame, id);
    });
    std::vector<std::thread> feeders;
    for (int32_t feeder = 0; feeder < 2; ++feeder) {
      feeders.emplace_back([&, feeder] {
        for (int32_t frame = feeder; frame < kFrames; frame += 2) {
          turns.await(frame);
          turns.tracked(track(frame, feeder));
        }
      });
    }
    for (std::thread& feeder : feeders) feeder.join();
    stillTaker.join();
    sweeping = false;
    ui.join();
  } else {
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      const int32_t id = track(frame, 0);
      if (id >= 0) attachStill(frame, id);
    }
  }
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeEnd(env, nullptr, handle), TVK_OK);
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeGetClippingRect(env, nullptr, handle, sweep.rect), TVK_OK);
  const jint* rect = FakeJni::elements<jint>(sweep.rect);
  outcome.clip.assign(rect, rect + 4);
  const std::string saved = savedPath();
  std::remove(saved.c_str());
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(env, nullptr, handle, sweep.path, rect[0], rect[1],
                                                                   rect[2], rect[3], 1),
            TVK_OK);
  outcome.file = bytesOf(saved);
  std::remove(saved.c_str());
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, handle), TVK_OK);
  Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
  return outcome;
}

// Frames, stills and getters from four threads at once: the capture is the one that a single thread makes of the same
// frames, to the last byte of the file. The frames reach the engine in their order; the stills and the reads come in
// between wherever they happen to.
TEST(NativesThread, FourThreadsOnOneCaptureMakeWhatOneThreadMakes) {
  FakeJni jni;
  Sweep sweep(jni);
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(jni.env(), nullptr, param, 60), TVK_OK);
  const std::vector<std::vector<uint8_t>> pixels = pixelsOf(sweep);
  const Outcome alone = sweepAndSave(jni, sweep, pixels, false);
  ASSERT_GE(std::count_if(alone.ids.begin(), alone.ids.end(), [](jint id) { return id >= 0; }), 2);
  ASSERT_GT(alone.clip[2] - alone.clip[0], kWidth);
  ASSERT_GT(alone.file.size(), 0u);
  for (int32_t round = 0; round < 3; ++round) {
    const Outcome together = sweepAndSave(jni, sweep, pixels, true);
    EXPECT_EQ(together.ids, alone.ids) << "round " << round;
    EXPECT_EQ(together.statuses, alone.statuses) << "round " << round;
    EXPECT_EQ(together.clip, alone.clip) << "round " << round;
    EXPECT_TRUE(together.file == alone.file) << "round " << round << ": the files differ";
  }
}

}  // namespace
}  // namespace tvk::test

namespace tvk::test {
namespace {

// The getters copy what the panorama interface reports, each value into the element that the host reads it from.
TEST(Natives, GettersCopyWhatTheInterfaceReports) {
  FakeJni jni;
  JNIEnv* env = jni.env();
  Sweep sweep(jni);
  const jobject param = reinterpret_cast<jobject>(&sweep.param);
  sweep.param.fields["direction"].intValue = TVK_SWEEP_LEFT_AND_RIGHT;
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(env, nullptr, param, 60), TVK_OK);
  const jint handle = startedCapture(env, sweep);
  ASSERT_GT(handle, 0);
  for (int32_t frame = 0; frame < kFrames / 2; ++frame) {
    ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(env, nullptr, handle, sweep.frames[frame], 1,
                                                                    sweep.id, nullptr, sweep.status, nullptr),
              TVK_OK);
  }
  std::vector<jint> guidance(7), targets(4), sizes(4);
  tarvek_Rect bounds, clip;
  jint direction = -1;
  {
    bridge::HeldObject object;  // let go before the deletion, which waits for it
    ASSERT_EQ(bridge::findEngine(handle, &object), TVK_OK);
    tarvek_Vistelo* engine = &object->engine;
    ASSERT_EQ(tarvek_Vistelo_getGuidancePos2(engine, &guidance[0], &guidance[1], &guidance[2], targets.data()), TVK_OK);
    ASSERT_EQ(tarvek_Vistelo_getBoundingRect(engine, &bounds), TVK_OK);
    ASSERT_EQ(tarvek_Vistelo_getClippingRect(engine, &clip), TVK_OK);
    ASSERT_EQ(tarvek_Vistelo_getCurrentDirection(engine, &direction), TVK_OK);
    ASSERT_EQ(tarvek_Vistelo_getImageSize(engine, &sizes[0], &sizes[1], &sizes[2], &sizes[3]), TVK_OK);
  }
  ASSERT_EQ(guidance[2], 2);
  std::copy(targets.begin(), targets.end(), guidance.begin() + 3);

  using Native = tvk_Result (*)(JNIEnv*, jint, std::vector<jintArray>&);
  const struct {
    const char* native;
    std::vector<jint> expected;  // the elements of every array, one after another
    std::vector<jsize> lengths;
    Native call;
    tvk_Result result;
  } cases[] = {
      {"nativeGetGuidancePos",
       guidance,
       {7},
       [](JNIEnv* host, jint capture, std::vector<jintArray>& out) {
         return Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(host, nullptr, capture, out[0]);
       },
       TVK_OK},
      {"nativeGetBoundingRect",
       {bounds.left, bounds.top, bounds.right, bounds.bottom},
       {4},
       [](JNIEnv* host, jint capture, std::vector<jintArray>& out) {
         return Java_tarvek_vistelo_TarvekVistelo_nativeGetBoundingRect(host, nullptr, capture, out[0]);
       },
       TVK_OK},
      {"nativeGetClippingRect",
       {clip.left, clip.top, clip.right, clip.bottom},
       {4},
       [](JNIEnv* host, jint capture, std::vector<jintArray>& out) {
         return Java_tarvek_vistelo_TarvekVistelo_nativeGetClippingRect(host, nullptr, capture, out[0]);
       },
       TVK_OK},
      {"nativeGetCurrentDirection",
       {direction},
       {1},
       [](JNIEnv* host, jint capture, std::vector<jintArray>& out) {
         return Java_tarvek_vistelo_TarvekVistelo_nativeGetCurrentDirection(host, nullptr, capture, out[0]);
       },
       TVK_OK},
      {"nativeGetImageSize",
       sizes,
       {2, 2},
       [](JNIEnv* host, jint capture, std::vector<jintArray>& out) {
         return Java_tarvek_vistelo_TarvekVistelo_nativeGetImageSize(host, nullptr, capture, out[0], out[1]);
       },
       TVK_OK},
  };
  for (const auto& getter : cases) {
    std::vector<jintArray> arrays;
    for (const jsize length : getter.lengths)
      arrays.push_back(static_cast<jintArray>(jni.array(std::vector<jint>(length, -77))));
    EXPECT_EQ(getter.call(env, handle, arrays), getter.result) << getter.native;
    std::vector<jint> written;
    for (size_t index = 0; index < arrays.size(); ++index) {
      const jint* elements = FakeJni::elements<jint>(arrays[index]);
      written.insert(written.end(), elements, elements + getter.lengths[index]);
    }
    EXPECT_EQ(written, getter.expected) << getter.native;
  }
  Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
}

}  // namespace
}  // namespace tvk::test
