// Saving through the natives: what a failed save leaves behind, what a good one replaces, and the orientation tag.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bridge/fake_jni.h"
#include "bridge/jpeg_jobs.h"
#include "support/picture.h"
#include "support/shared_data.h"
#include "tarvek/vistelo.h"

extern "C" {
jint Java_tarvek_vistelo_TarvekVistelo_createNativeObject(JNIEnv*, jclass);
void Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(JNIEnv*, jclass, jint, jobject, jintArray);
jint Java_tarvek_vistelo_TarvekVistelo_nativeStart(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeEnd(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(JNIEnv*, jclass, jint, jstring, jint, jint, jint, jint,
                                                            jshort);
jint Java_tarvek_vistelo_TarvekVistelo_nativeSaveJpeg(JNIEnv*, jclass, jstring, jbyteArray, jstring, jint, jint,
                                                      jshort);
jint Java_tarvek_vistelo_TarvekVistelo_nativeFinish(JNIEnv*, jclass, jint);
}

namespace tvk::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 64, kHeight = 48;

Bytes contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An empty folder for the test, removed with all it holds.
class Folder {
 public:
  Folder()
      : path_(fs::path(testing::TempDir()) / ("saving-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }
  std::set<std::string> names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename());
    return names;
  }

 private:
  fs::path path_;
};

// A host image of one grey saved with nativeSaveJpeg.
tvk_Result saveGrey(FakeJni& jni, const fs::path& path, uint8_t grey, jshort orientation = 1) {
  const auto pixels = static_cast<jbyteArray>(jni.array(Bytes(kWidth * kHeight * 3, grey)));
  return Java_tarvek_vistelo_TarvekVistelo_nativeSaveJpeg(jni.env(), nullptr, jni.string(path), pixels,
                                                          jni.string("RGB888"), kWidth, kHeight, orientation);
}

// Its middle, as djpeg reads it.
int32_t greyOf(const fs::path& path) {
  const Picture picture = loadJpeg(path);
  return picture.width == kWidth && picture.height == kHeight ? picture.at(kWidth / 2, kHeight / 2)[1] : -1;
}

// Writes past `bytes` into any file fail for as long as it lives, as on a full disk.
class WriteLimit {
 public:
  explicit WriteLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {bytes, saved_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~WriteLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_ = {};
  void (*previousHandler_)(int) = nullptr;
};

TEST(Saving, AFailedSaveLeavesTheEarlierFileAndNothingElse) {
  FakeJni jni;
  const Folder folder;
  const fs::path earlier = folder / "panorama.jpg";
  ASSERT_EQ(saveGrey(jni, earlier, 40), TVK_OK);
  const Bytes kept = contentsOf(earlier);
  const auto size = static_cast<rlim_t>(kept.size());

  // The writes that fail: the first, and only the last bytes, which stdio holds back until the file is closed.
  for (const rlim_t limit : {rlim_t{100}, size - 16}) {
    tvk_Result result;
    {
      const WriteLimit full(limit);
      result = saveGrey(jni, earlier, 200);
    }
    EXPECT_EQ(result, TVK_BAD_DATA) << limit;
    EXPECT_TRUE(contentsOf(earlier) == kept) << limit;
    EXPECT_EQ(folder.names(), std::set<std::string>{"panorama.jpg"}) << limit;
  }

  // A job that fails after its file was written and closed, and one whose file cannot be closed.
  for (const bool closes : {true, false}) {
    bridge::FileJob job = {};
    const tarvek_JpegEngine_Callback callbacks = bridge::fileCallbacks(job);
    void* cell = callbacks.create(callbacks.context);
    ASSERT_EQ(callbacks.open(callbacks.context, earlier.c_str(), "wb", cell, 0), 0);
    EXPECT_EQ(callbacks.write(callbacks.context, "cut", 3, cell), 3);
    if (!closes) ::close(fileno(*static_cast<FILE**>(cell)));  // the bytes held back have nowhere to go
    EXPECT_EQ(callbacks.close(callbacks.context, cell) == 0, closes);
    callbacks.destroy(callbacks.context, cell);
    EXPECT_EQ(bridge::finishWriting(job, TVK_BAD_DATA), TVK_BAD_DATA);
    EXPECT_TRUE(contentsOf(earlier) == kept) << closes;
    EXPECT_EQ(folder.names(), std::set<std::string>{"panorama.jpg"}) << closes;
  }

  // A file that the saver may not write, in a folder where it may make and remove files: root, who may write anything,
  // saves as another user.
  constexpr uid_t kNobody = 65534;
  fs::permissions(earlier, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder.path(), fs::perms::all);
  const bool isRoot = geteuid() == 0;
  const bool otherUser = !isRoot || seteuid(kNobody) == 0;
  const tvk_Result refused = saveGrey(jni, earlier, 200);
  if (isRoot && otherUser) seteuid(0);
  ASSERT_TRUE(otherUser);
  EXPECT_EQ(refused, TVK_BAD_DATA);
  EXPECT_TRUE(contentsOf(earlier) == kept);
  EXPECT_EQ(folder.names(), std::set<std::string>{"panorama.jpg"});
}

// A new file gets the permissions that stdio gives one; an earlier file keeps its own, a link stays a link, and a
// device is written, not replaced.
TEST(Saving, ASaveReplacesOnlyWhatAPlainWriteWouldChange) {
  FakeJni jni;
  const Folder folder;
  const auto modeOf = [](const fs::path& path) {
    struct stat status = {};
    lstat(path.c_str(), &status);
    return status.st_mode;
  };
  const mode_t umaskBefore = umask(027);
  std::fclose(std::fopen((folder / "plain").c_str(), "wb"));
  const fs::path fresh = folder / "fresh.jpg", kept = folder / "kept.jpg", link = folder / "link.jpg";
  ASSERT_EQ(saveGrey(jni, fresh, 60), TVK_OK);
  EXPECT_EQ(modeOf(fresh), modeOf(folder / "plain"));

  std::ofstream(kept) << "earlier";
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_symlink("kept.jpg", link);
  ASSERT_EQ(saveGrey(jni, kept, 90), TVK_OK);
  ASSERT_EQ(saveGrey(jni, link, 120), TVK_OK);
  umask(umaskBefore);
  EXPECT_EQ(modeOf(kept), S_IFREG | S_IRUSR | S_IWUSR | S_IROTH);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NEAR(greyOf(fresh), 60, 2);
  EXPECT_NEAR(greyOf(kept), 120, 2);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"plain", "fresh.jpg", "kept.jpg", "link.jpg"}));

  EXPECT_EQ(saveGrey(jni, "/dev/null", 60), TVK_OK);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Saving, RefusesAnOrientationThatExifDoesNotHave) {
  FakeJni jni;
  const Folder folder;
  FakeString format = {"YVU420_SEMIPLANAR"};
  FakeObject param;
  const std::pair<const char*, jint> ints[] = {
      {"direction", TVK_SWEEP_LEFT}, {"preview_width", 160},      {"preview_height", 120},
      {"still_width", 160},          {"still_height", 120},       {"preview_shrink_ratio", 4},
      {"preview_img_width", 160},    {"preview_img_height", 120}, {"dst_img_width", kWidth},
      {"dst_img_height", kHeight},   {"output_rotation", 0},      {"draw_cur_image", 1},
      {"use_threshold", 6}};
  for (const auto& [name, value] : ints) param.fields[name].intValue = value;
  param.fields["angle_of_view_degree"].doubleValue = 70;
  param.fields["format"].string = &format;
  const jint handle = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(jni.env(), nullptr);
  const jobject object = reinterpret_cast<jobject>(&param);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(jni.env(), nullptr, handle, object,
                                                               static_cast<jintArray>(jni.array(std::vector<jint>(1)))),
            TVK_OK);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeStart(jni.env(), nullptr, handle), TVK_OK);
  ASSERT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeEnd(jni.env(), nullptr, handle), TVK_OK);

  for (const jshort orientation : {-1, 0, 1, 2, 6, 8, 9, 274}) {
    const bool isExif = orientation >= 1 && orientation <= 8;
    // The panorama, and a host image of its own.
    for (const bool isOutput : {true, false}) {
      const fs::path path = folder / ((isOutput ? "turned-" : "host-") + std::to_string(orientation) + ".jpg");
      const tvk_Result saved =
          isOutput ? Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(
                         jni.env(), nullptr, handle, jni.string(path), 0, 0, kWidth, kHeight, orientation)
                   : saveGrey(jni, path, 100, orientation);
      EXPECT_EQ(saved, isExif ? TVK_OK : TVK_BAD_ARGUMENT) << orientation;
      EXPECT_EQ(fs::exists(path), isExif) << orientation;
      if (!isExif) continue;
      const CommandResult read = runCommand("exiftool -n -s3 -Orientation " + quoted(path));
      EXPECT_EQ(std::string(read.output.begin(), read.output.end()), std::to_string(orientation) + "\n");
    }
  }
  EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(jni.env(), nullptr, handle), TVK_OK);
  Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(jni.env(), nullptr, handle);
}

}  // namespace
}  // namespace tvk::test
