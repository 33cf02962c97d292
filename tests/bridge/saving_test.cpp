// Saving through the natives: what a failed save leaves behind, what a good one replaces, and the orientation tag.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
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
jint Java_tarvek_vistelo_TarvekVistelo_nativeDecodeJpeg(JNIEnv*, jclass, jstring, jbyteArray, jstring, jint, jint);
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

// A capture of a few frames' size, initialised, started and ended: its output image is there to save.
class EndedCapture {
 public:
  explicit EndedCapture(FakeJni& jni) : env_(jni.env()) {
    const std::pair<const char*, jint> ints[] = {
        {"direction", TVK_SWEEP_LEFT}, {"preview_width", 160},      {"preview_height", 120},
        {"still_width", 160},          {"still_height", 120},       {"preview_shrink_ratio", 4},
        {"preview_img_width", 160},    {"preview_img_height", 120}, {"dst_img_width", kWidth},
        {"dst_img_height", kHeight},   {"output_rotation", 0},      {"draw_cur_image", 1},
        {"use_threshold", 6}};
    for (const auto& [name, value] : ints) param_.fields[name].intValue = value;
    param_.fields["angle_of_view_degree"].doubleValue = 70;
    param_.fields["format"].string = &format_;
    handle_ = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env_, nullptr);
    EXPECT_EQ(
        Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(env_, nullptr, handle_, reinterpret_cast<jobject>(&param_),
                                                           static_cast<jintArray>(jni.array(std::vector<jint>(1)))),
        TVK_OK);
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeStart(env_, nullptr, handle_), TVK_OK);
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeEnd(env_, nullptr, handle_), TVK_OK);
  }
  ~EndedCapture() {
    EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeFinish(env_, nullptr, handle_), TVK_OK);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env_, nullptr, handle_);
  }
  EndedCapture(const EndedCapture&) = delete;
  EndedCapture& operator=(const EndedCapture&) = delete;

  // The whole output image.
  tvk_Result save(jstring path, jshort orientation = 1) const {
    return save(path, {0, 0, kWidth, kHeight}, orientation);
  }
  tvk_Result save(jstring path, const tarvek_Rect& crop, jshort orientation = 1) const {
    return Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(env_, nullptr, handle_, path, crop.left, crop.top,
                                                                  crop.right, crop.bottom, orientation);
  }

 private:
  JNIEnv* env_;
  FakeString format_ = {"YVU420_SEMIPLANAR"};
  FakeObject param_;
  jint handle_ = 0;
};

// The saved panorama's APP9 segment gives the capture's still size and angle of view, and the rectangle of the picture
// in the file centred on the origin: for crops of even and odd sides, and at an odd left edge.
TEST(Saving, ThePostviewSegmentCentresThePictureOnTheOrigin) {
  FakeJni jni;
  const Folder folder;
  const EndedCapture capture(jni);
  const fs::path path = folder / "postview.jpg";
  const tarvek_Rect crops[] = {{0, 0, kWidth, kHeight}, {3, 10, 61, 41}, {0, 0, kWidth - 2, kHeight - 2}, {1, 2, 8, 9}};
  for (const tarvek_Rect& crop : crops) {
    SCOPED_TRACE(testing::Message() << crop.left << ", " << crop.top << ", " << crop.right << ", " << crop.bottom);
    ASSERT_EQ(capture.save(jni.string(path), crop), TVK_OK);
    const Picture picture = loadJpeg(path);  // djpeg's size of the picture
    const Bytes file = contentsOf(path);
    constexpr uint8_t kApp9[] = {0xFF, 0xE9, 0, TVK_POSTVIEW_SIZE - 2};
    const auto segment = std::search(file.begin(), file.end(), std::begin(kApp9), std::end(kApp9));
    ASSERT_GE(file.end() - segment, TVK_POSTVIEW_SIZE) << "no postview segment";
    // After the marker, its length and a tag of seven bytes: projection, still width and height, angle, rectangle.
    constexpr size_t kFields = 11;
    const auto int32At = [&](size_t at) {
      int32_t value;
      std::memcpy(&value, &segment[kFields + at], sizeof value);
      return value;
    };
    double angle;
    std::memcpy(&angle, &segment[kFields + 12], sizeof angle);
    EXPECT_EQ(int32At(4), 160);
    EXPECT_EQ(int32At(8), 120);
    EXPECT_EQ(angle, 70);
    EXPECT_EQ(int32At(20), -(picture.width / 2));
    EXPECT_EQ(int32At(24), -(picture.height / 2));
    EXPECT_EQ(int32At(28), picture.width / 2);
    EXPECT_EQ(int32At(32), picture.height / 2);
  }
}

// An image of no size, or one that the host's array cannot hold, is a bad argument before any file is read: for a
// JPEG that is there and for a path with none, and the array is left as it was.
TEST(Saving, DecodingRefusesAnImageThatTheArrayCannotHold) {
  FakeJni jni;
  const Folder folder;
  const fs::path there = folder / "there.jpg";
  ASSERT_EQ(saveGrey(jni, there, 80), TVK_OK);
  constexpr uint8_t kUntouched = 0x5A;
  const struct {
    int32_t width, height;
    size_t bytes;  // of the host's array
  } cases[] = {{0, kHeight, 64},     {-kWidth, kHeight, 64},
               {kWidth, 0, 64},      {kWidth, kHeight, kWidth * kHeight * 3 - 1},
               {kWidth, kHeight, 0}, {1 << 16, 1 << 16, 64}};
  for (const fs::path& path : {there, folder / "none.jpg"}) {
    for (const auto& [width, height, bytes] : cases) {
      SCOPED_TRACE(testing::Message() << path << ": " << width << " x " << height << " into " << bytes << " bytes");
      const auto image = static_cast<jbyteArray>(jni.array(Bytes(bytes, kUntouched)));
      EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeDecodeJpeg(jni.env(), nullptr, jni.string(path), image,
                                                                   jni.string("RGB888"), width, height),
                TVK_BAD_ARGUMENT);
      const auto* pixels = FakeJni::elements<uint8_t>(image);
      EXPECT_EQ(std::count(pixels, pixels + bytes, kUntouched), static_cast<std::ptrdiff_t>(bytes));
    }
  }
}

TEST(Saving, RefusesAnOrientationThatExifDoesNotHave) {
  FakeJni jni;
  const Folder folder;
  const EndedCapture capture(jni);
  for (const jshort orientation : {-1, 0, 1, 2, 6, 8, 9, 274}) {
    const bool isExif = orientation >= 1 && orientation <= 8;
    // The panorama, and a host image of its own.
    for (const bool isOutput : {true, false}) {
      const fs::path path = folder / ((isOutput ? "turned-" : "host-") + std::to_string(orientation) + ".jpg");
      const tvk_Result saved =
          isOutput ? capture.save(jni.string(path), orientation) : saveGrey(jni, path, 100, orientation);
      EXPECT_EQ(saved, isExif ? TVK_OK : TVK_BAD_ARGUMENT) << orientation;
      EXPECT_EQ(fs::exists(path), isExif) << orientation;
      if (!isExif) continue;
      const CommandResult read = runCommand("exiftool -n -s3 -Orientation " + quoted(path));
      EXPECT_EQ(std::string(read.output.begin(), read.output.end()), std::to_string(orientation) + "\n");
    }
  }
}

// Characters beyond U+FFFF in UTF-8, and as JNI's modified UTF-8 gives them: their two UTF-16 halves, three bytes each.
struct Supplementary {
  std::string utf8, modified;
};
const Supplementary kSmile = {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"};  // U+1F600
const Supplementary kLast = {"\xF4\x8F\xBF\xBD", "\xED\xAF\xBF\xED\xBF\xBD"};   // U+10FFFD

// A path of `bytes` bytes in `folder` that ends with `tail`, through as many new folders as the names need.
std::string pathOfLength(const fs::path& folder, size_t bytes, const std::string& tail) {
  constexpr size_t kFolderName = 200;  // within every file system's limit for one name
  std::string path = folder.string();
  while (bytes - path.size() > kFolderName + tail.size()) {
    path += "/" + std::string(kFolderName - 1, 'd');
    fs::create_directory(path);
  }
  path += "/";
  return path + std::string(bytes - path.size() - tail.size(), 'n') + tail;
}

// The path as JNI hands it over.
std::string modifiedUtf8(std::string path) {
  for (const Supplementary& character : {kSmile, kLast}) {
    for (size_t at; (at = path.find(character.utf8)) != std::string::npos;)
      path.replace(at, character.utf8.size(), character.modified);
  }
  return path;
}

// The engine has room for a file name of 511 bytes and its terminator. The host's path is the name of the file in
// UTF-8, whichever form of it JNI gives, for the two savers and the decoder alike; a path that no file can have is a
// bad argument, and nothing is written for it.
TEST(Saving, APathNamesTheFileOfItsCharactersInUtf8UpTo511Bytes) {
  FakeJni jni;
  const Folder folder;
  const EndedCapture capture(jni);
  constexpr size_t kLongest = TARVEK_JPEG_NAME_SIZE - 1;
  const struct {
    const char* what;
    std::string path;  // in UTF-8
    bool named;        // as a file can be
  } paths[] = {
      {"the longest", pathOfLength(folder.path(), kLongest, ".jpg"), true},
      {"a byte longer", pathOfLength(folder.path(), kLongest + 1, ".jpg"), false},
      {"the longest, ending with a character beyond U+FFFF", pathOfLength(folder.path(), kLongest, kSmile.utf8), true},
      {"a byte longer, with one", pathOfLength(folder.path(), kLongest + 1, kSmile.utf8 + ".jpg"), false},
      // The last character is the one that does not fit: three of its bytes would, or only one.
      {"a byte longer, ending with one", pathOfLength(folder.path(), kLongest + 1, kSmile.utf8), false},
      {"three bytes longer, ending with one", pathOfLength(folder.path(), kLongest + 3, kLast.utf8), false},
      {"with the last character of Unicode", (folder / ("a" + kLast.utf8 + ".jpg")).string(), true},
      {"much longer", pathOfLength(folder.path(), 3000, ".jpg"), false},
      {"with U+0000, which JNI gives as two bytes", (folder / "a\xC0\x80.jpg").string(), false},
      {"with half of a UTF-16 pair", (folder / "a\xED\xA0\xBD.jpg").string(), false},
      {"with two second halves of UTF-16 pairs", (folder / "a\xED\xB0\x80\xED\xB0\x80.jpg").string(), false},
  };
  for (const auto& [what, path, named] : paths) {
    // A character beyond U+FFFF as the JVM of a desktop gives it, and as Android's does.
    for (const std::string& given : {modifiedUtf8(path), path}) {
      SCOPED_TRACE(testing::Message() << what << (given == path ? "" : ", in modified UTF-8"));
      const tvk_Result expected = named ? TVK_OK : TVK_BAD_ARGUMENT;
      const jstring host = jni.string(given);
      EXPECT_EQ(saveGrey(jni, given, 50), expected);
      EXPECT_EQ(fs::exists(path), named);
      const auto image = static_cast<jbyteArray>(jni.array(Bytes(kWidth * kHeight * 3)));
      EXPECT_EQ(Java_tarvek_vistelo_TarvekVistelo_nativeDecodeJpeg(jni.env(), nullptr, host, image,
                                                                   jni.string("RGB888"), kWidth, kHeight),
                expected);
      if (named) {
        EXPECT_NEAR(FakeJni::elements<uint8_t>(image)[kWidth * kHeight * 3 / 2], 50, 2);
      }
      fs::remove(path);
      EXPECT_EQ(capture.save(host), expected);
      EXPECT_EQ(fs::exists(path), named);
      fs::remove(path);
    }
  }
  // Only the folders that the long paths needed are left.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path()))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

}  // namespace
}  // namespace tvk::test
