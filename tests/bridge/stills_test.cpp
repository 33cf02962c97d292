// Camera JPEG data decoded into stills of the capture's size, in every format that the bridge lays out.
#include "bridge/stills.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/fake_jni.h"
#include "bridge/memory_jpeg.h"
#include "foundation/image/format.h"
#include "foundation/image/image.h"
#include "foundation/image/public_adapter.h"
#include "support/picture.h"
#include "support/scene.h"
#include "tarvek/vistelo.h"

extern "C" {
// These prototypes are written out by hand. With C linkage the symbol carries no parameter types,
// so a list that drifts from the definition still links and then passes wrong arguments. Change
// both together.
jint Java_tarvek_vistelo_TarvekVistelo_createNativeObject(JNIEnv*, jclass);
void Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(JNIEnv*, jclass, jint, jobject, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeStart(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(JNIEnv*, jclass, jint, jbyteArray, jint, jintArray,
                                                           jbyteArray, jintArray, jobject);
jint Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImage(JNIEnv*, jclass, jint, jbyteArray, jint, jbyteArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeEnd(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeFinish(JNIEnv*, jclass, jint);
}

namespace tvk::test {
namespace {

constexpr int32_t kStillWidth = 64, kStillHeight = 48;

// The camera's JPEG bytes with a reference decoding of the same bytes. Tests compare against this
// decoding and not the painted picture, so the loss from encoding does not count as a difference.
struct CameraFile {
  std::vector<uint8_t> bytes;
  Picture decoded;  // by djpeg
};

// A painted picture as a camera would send it.
CameraFile cameraFile(int32_t width, int32_t height) {
  const Picture painted = paintClouds(width, height, 4);
  // Packed RGB with no padding between rows. The cast comes first so that the whole product is
  // computed as size_t.
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  for (size_t at = 0; at < painted.pixels.size(); ++at) {
    for (int32_t channel = 0; channel < 3; ++channel) pixels[3 * at + channel] = painted.pixels[at][channel];
  }
  // The descriptor only points at the pixels, so both locals have to outlive the encoding below.
  const tarvek_ImageData image = {width, height, {pixels.data()}};
  const std::vector<uint8_t> file = encodeInMemory(TARVEK_JPEG_ENCODE, [&](tarvek_JpegEngine* engine) {
    tarvek_JpegEngine_setImageFormat(engine, "RGB888");
    tarvek_JpegEngine_setInputImage(engine, &image);
  });

  // The process id keeps test processes that run side by side apart. Within one process each call
  // reuses the name, which is why the file is removed before returning.
  const std::string path = testing::TempDir() + "camera-" + std::to_string(getpid()) + ".jpg";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file, so loadJpeg finds it whole.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  CameraFile camera = {file, loadJpeg(path)};
  std::remove(path.c_str());
  return camera;
}

// Views the still's planes through its pitched layout and converts them to RGB, so one comparison
// serves every format. The still must stay alive until this returns. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
Picture pictureOf(const bridge::Still& still, bridge::FormatId format) {
  ScopedImage image(nullptr);
  const tarvek_ImageDataEx pitched = bridge::pitchedImage(still.image, format);
  EXPECT_EQ(tvk_IF_initImageEx(&image, &pitched, tvk_Image_getImageFormat(bridge::formatNameOf(format))), TVK_OK);
  return toPicture(image);
}

// Smaller on both sides, smaller on one, the still's own size, and larger: the still shows the middle of the picture.
TEST(Stills, APictureOfAnotherSizeLiesCentredOnBlack) {
  // The offsets that follow are (16, 12), (12, 0), (0, 0) and (-16, -8). A negative offset means
  // that the picture is cropped on that side. All differences are even, so halving them is exact.
  const tvk_Point sizes[] = {{32, 24}, {40, 48}, {64, 48}, {96, 64}};
  for (const tvk_Point size : sizes) {
    const CameraFile camera = cameraFile(size.x, size.y);
    const tvk_Point offset = {(kStillWidth - size.x) / 2, (kStillHeight - size.y) / 2};
    // Walks the enum by value, so it covers just the formats numbered from the first to the last
    // named here.
    for (int32_t id = bridge::kYuv420Semiplanar; id <= bridge::kRgb888; ++id) {
      const auto format = static_cast<bridge::FormatId>(id);
      for (const bool mirror : {false, true}) {
        // Mirroring is expected for semiplanar formats only. For the others the request must leave
        // the still as it is.
        const bool mirrored = mirror && bridge::isSemiplanar(format);
        const std::string what = std::string(bridge::formatNameOf(format)) + (mirror ? " mirrored, " : ", ") +
                                 std::to_string(size.x) + " x " + std::to_string(size.y);
        bridge::NativeObject object = {};
        object.format = format;
        object.param.format = bridge::formatNameOf(format);
        object.param.stillWidth = kStillWidth;
        object.param.stillHeight = kStillHeight;
        // Starts as a failure, so the TVK_OK expected below has to come from decodeStill.
        tvk_Result result = TVK_FAILURE;
        const bridge::JpegSource source = {camera.bytes.data(), static_cast<int32_t>(camera.bytes.size())};
        bridge::Still* still = bridge::decodeStill(object, source, mirror, result);
        ASSERT_NE(still, nullptr) << what;
        EXPECT_EQ(result, TVK_OK) << what;
        const Picture picture = pictureOf(*still, format);
        bridge::releaseStill(still);

        double difference = 0;
        int32_t covered = 0, notBlack = 0;
        for (int32_t y = 0; y < kStillHeight; ++y) {
          for (int32_t x = 0; x < kStillWidth; ++x) {
            // Maps a still pixel back to the camera picture. For 32 x 24, x = 16 gives column 0,
            // or 63 - 16 - 16 = 31 when mirrored. For 96 x 64, x = 0 gives column 16, so the whole
            // still is covered.
            const int32_t column = (mirrored ? kStillWidth - 1 - x : x) - offset.x, row = y - offset.y;
            const Rgb& pixel = picture.at(x, y);
            if (column >= 0 && column < size.x && row >= 0 && row < size.y) {
              difference += std::abs(lumaOf(pixel) - lumaOf(camera.decoded.at(column, row)));
              ++covered;
            } else {
              // The border has to be exactly black, with no tolerance, unlike the picture itself.
              notBlack += pixel != Rgb{};
            }
          }
        }
        EXPECT_EQ(notBlack, 0) << what;
        // A mean over the covered pixels, of which there are at least 32 * 24 = 768, so the
        // division is never by zero.
        EXPECT_LT(difference / covered, 3) << what;
      }
    }
  }
}

// A capture whose direction was never decided has composed none of its stills, and its end says so to the host.
TEST(Stills, EndSaysSoToTheHostWhenNoneCouldBeComposed) {
  constexpr int32_t kFrameWidth = 160, kFrameHeight = 120;
  const CameraFile camera = cameraFile(kFrameWidth, kFrameHeight);
  const GuardedImage frame = toImage(camera.decoded, kYvu420Semiplanar);
  // Joins the two planes into one array as the host passes it: 19200 bytes of luma, then 9600 of
  // interleaved chroma. Copying each plane in one piece relies on rows without padding.
  std::vector<uint8_t> frameBytes(
      static_cast<const uint8_t*>(frame.descriptor().planes[0]),
      static_cast<const uint8_t*>(frame.descriptor().planes[0]) + kFrameWidth * kFrameHeight);
  const auto* chroma = static_cast<const uint8_t*>(frame.descriptor().planes[1]);
  frameBytes.insert(frameBytes.end(), chroma, chroma + kFrameWidth * kFrameHeight / 2);

  const struct {
    int32_t direction;
    // One frame is attached in each case, so there is no movement from which to settle an open
    // direction. TVK_SWEEP_LEFT is settled from the start and shows that the same calls otherwise
    // succeed.
    tvk_Result expected;
  } cases[] = {{TVK_SWEEP_ANY, TVK_BAD_STATE}, {TVK_SWEEP_HORIZONTAL, TVK_BAD_STATE}, {TVK_SWEEP_LEFT, TVK_OK}};
  for (const auto& [direction, expected] : cases) {
    FakeJni jni;
    JNIEnv* env = jni.env();
    FakeString format = {"YVU420_SEMIPLANAR"};
    FakeObject param;
    const std::pair<const char*, jint> ints[] = {
        {"direction", direction},     {"preview_width", kFrameWidth}, {"preview_height", kFrameHeight},
        {"still_width", kFrameWidth}, {"still_height", kFrameHeight}, {"preview_shrink_ratio", 4},
        {"preview_img_width", 640},   {"preview_img_height", 640},    {"dst_img_width", 640},
        {"dst_img_height", 640},      {"output_rotation", 0},         {"draw_cur_image", 1},
        {"use_threshold", 6}};
    for (const auto& [name, value] : ints) param.fields[name].intValue = value;
    param.fields["angle_of_view_degree"].doubleValue = 70;
    param.fields["format"].string = &format;
    // Each call makes a new array of one int, so outputs of different calls cannot overwrite each
    // other.
    const auto ints1 = [&] { return static_cast<jintArray>(jni.array(std::vector<jint>(1))); };
    const jintArray id = ints1(), status = ints1();

    const jint handle = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
    ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(env, nullptr, handle,
                                                                 reinterpret_cast<jobject>(&param), ints1()),
              TVK_OK);
    ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeStart(env, nullptr, handle), TVK_OK);
    EXPECT_EQ(
        Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(
            env, nullptr, handle, static_cast<jbyteArray>(jni.array(frameBytes)), 1, id, nullptr, status, nullptr),
        TVK_OK);
    const jint stored = FakeJni::elements<jint>(id)[0];
    // The number is handed on as the still's id below, so the test stops here if it is negative.
    ASSERT_GE(stored, 0) << direction;
    // Attaching succeeds for every direction. The undecided ones are reported by nativeEnd alone.
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImage(
                  env, nullptr, handle, static_cast<jbyteArray>(jni.array(camera.bytes)), stored, nullptr),
              TVK_OK);
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeEnd(env, nullptr, handle), expected) << direction;
    // Finishing must succeed even after nativeEnd has returned TVK_BAD_STATE, and it comes before
    // the handle is deleted.
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env, nullptr, handle), TVK_OK);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, handle);
  }
}

}  // namespace
}  // namespace tvk::test
