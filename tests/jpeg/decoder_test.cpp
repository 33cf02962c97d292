// The decoder, its maps and the drawer, judged by cjpeg, jpegtran and djpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "jpeg/codec/drawer.h"
#include "jpeg/codec/engine.h"
#include "jpeg/codec/map.h"
#include "jpeg/support/memory_stream.h"
#include "jpeg/support/turned_frame.h"
#include "support/random.h"
#include "support/shared_data.h"

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

Bytes filtered(const Bytes& input, const std::string& command) {
  const auto path = std::filesystem::temp_directory_path() / ("decoder_test." + std::to_string(getpid()));
  writeFile(path, input);
  const CommandResult result = runCommand("(" + command + ") < " + quoted(path));
  std::filesystem::remove(path);
  EXPECT_TRUE(result.succeeded) << command;
  return result.output;
}

// Coloured waves with a little noise.
Bytes paintedJpeg(int32_t width, int32_t height, const std::string& options) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  Random random;
  for (int32_t at = 0; at < 3 * width * height; ++at) {
    const int32_t x = at / 3 % width, y = at / 3 / width;
    ppm.push_back(128 + 90 * std::sin(0.07 * x + 0.03 * (at % 3 + 1) * y + at % 3) + random.integer(-9, 9));
  }
  return filtered(ppm, "cjpeg -quality 90 " + options);
}

// A decoder that stands at the scan head of a file, which must outlive it, and an image to decode into.
struct Decoding {
  explicit Decoding(const Bytes& file, uint32_t mode = kDecodeImage, const Bytes& mapFile = {},
                    bool coefficients = false) {
    tvk_vyn_construct_Environment(&env);
    tvk_vyn_construct_JpegDec(&decoder, &env);
    decoder.coefficientMode = coefficients;
    tvk_vyn_construct_JpegMap(&map, &env);
    tvk_vyn_construct_JpegDrawer(&drawer, &env);
    tvk_vyn_construct_IStreamMemory(&stream, &env);
    tvk_vyn_IStreamMemory_setMemory(&stream, mapFile.data(), mapFile.data() + mapFile.size());
    if (mode & kFollowMap) result = tvk_vyn_JpegMap_read(&map, &stream.base);
    tvk_vyn_IStreamMemory_setMemory(&stream, file.data(), file.data() + file.size());
    result |= tvk_vyn_JpegDec_init(&decoder, kDecoderPoolSize, kDecoderPoolSize);
    result |= tvk_vyn_JpegDec_setMode(&decoder, mode, &map, 3);
    result |= tvk_vyn_JpegDec_header(&decoder, &stream.base);
    result |= tvk_vyn_JpegDec_moveToScanHead(&decoder);
  }
  ~Decoding() {
    tvk_vyn_destruct_JpegDrawer(&drawer);
    tvk_vyn_destruct_JpegMap(&map);
    tvk_vyn_destruct_JpegDec(&decoder);
  }

  std::span<uint8_t> bytes() {
    return {image.planes[0].data, tvk_vyn_Image_getSize(image.width, image.height, image.format, kImageBytes)};
  }
  Bytes pixels() { return {bytes().begin(), bytes().end()}; }
  void makeImage(int32_t width, int32_t height, int32_t format) {
    tvk_vyn_Image_init(&image, width, height, nullptr, format);
    std::fill_n(bytes().data(), bytes().size(), 0);
  }

  // With a map to follow, from the last MCU to the first.
  Bytes decode(int32_t format, int32_t scaleIndex = 0) {
    EXPECT_EQ(result | tvk_vyn_JpegDec_begin(&decoder, format, scaleIndex, 0), TVK_OK);
    makeImage(decoder.scaledWidth, decoder.scaledHeight, format);
    if (decoder.mode & kFollowMap) {
      for (int32_t mcu = decoder.mcuColumns * decoder.mcuRows - 1; mcu >= 0; --mcu) {
        tvk_vyn_JpegDec_readMCU(&decoder, &image, 0, 0, mcu % decoder.mcuColumns, mcu / decoder.mcuColumns);
      }
    } else {
      tvk_vyn_JpegDec_read(&decoder, &image, 0, 0);
    }
    return pixels();
  }

  // Stretches the picture over a frame of that size.
  Bytes draw(int32_t format, tvk_Point frame, int32_t rotation, int32_t algorithm) {
    const tvk_Point size = turnedExtent(frame.x, frame.y, rotation);
    const tvk_Rect all = {0, 0, frame.x, frame.y};
    makeImage(size.x, size.y, format);
    drawer.rotation = rotation;
    tvk_vyn_JpegDrawer_init(&drawer, format, decoder.width, 0);
    tvk_vyn_JpegDrawer_setExpAlgo(&drawer, algorithm);
    tvk_vyn_JpegDrawer_begin(&drawer, size.x, size.y, &decoder, ceilDiv(frame.x * kQ15One, decoder.width),
                             ceilDiv(frame.y * kQ15One, decoder.height), 0, 0, &all);
    while (drawer.progress < TARVEK_JPEG_PROGRESS_DONE) tvk_vyn_JpegDrawer_run(&drawer, &image);
    return pixels();
  }

  Bytes mapFile() {
    Bytes file(1 << 16);
    tvk_vyn_OStreamMemory output;
    tvk_vyn_construct_OStreamMemory(&output, &env);
    tvk_vyn_OStreamMemory_setMemory(&output, file.data(), file.data() + file.size());
    EXPECT_EQ(tvk_vyn_JpegMap_write(&map, &output.base), TVK_OK);
    file.resize(tell(output.base));
    return file;
  }

  tvk_vyn_Environment env;
  tvk_vyn_JpegDec decoder;
  tvk_vyn_JpegMap map;
  tvk_vyn_JpegDrawer drawer;
  tvk_vyn_IStreamMemory stream;
  OwnedImage image{&env};
  tvk_Result result = TVK_OK;
};

struct Difference {
  int32_t largest = 0;
  double psnr;
};

// In RGB, or in luma alone.
Difference differenceToDjpeg(const Bytes& file, bool luma = false) {
  Bytes ours = Decoding(file).decode(luma ? kYuv444Yuv : kRgb888);
  if (luma) {
    for (size_t at = 0; at < ours.size() / 3; ++at) ours[at] = ours[3 * at];
    ours.resize(ours.size() / 3);
  }
  const Bytes ppm = filtered(file, luma ? "djpeg -nosmooth -dct int -grayscale" : "djpeg -nosmooth -dct int -rgb");
  const uint8_t* theirs = ppm.data() + ppm.size() - ours.size();
  Difference difference;
  double squares = 0;
  for (size_t at = 0; at < ours.size(); ++at) {
    difference.largest = std::max(difference.largest, std::abs(ours[at] - theirs[at]));
    squares += square(ours[at] - theirs[at]);
  }
  difference.psnr = 10 * std::log10(square(255.0) * ours.size() / squares);
  return difference;
}

TEST(JpegDecoder, AgreesWithDjpegOnEverySampling) {
  for (const std::string sampling : {"1x1", "2x1", "1x2", "2x2", "4x1", "1x4", "2x2,2x1,1x2", "1x1 -grayscale"}) {
    const Bytes file = paintedJpeg(83, 51, "-sample " + sampling);
    const Difference difference = differenceToDjpeg(file);
    EXPECT_LE(difference.largest, 5) << sampling;
    EXPECT_GE(difference.psnr, 48) << sampling;
    EXPECT_LE(differenceToDjpeg(file, /*luma=*/true).largest, 2) << sampling;
  }
}

// At the finest quality every quantiser is 1, and the coefficients of sharp patterns are large.
TEST(JpegDecoder, AgreesWithDjpegOnSharpPatternsAtTheFinestQuality) {
  const auto pattern = [](auto sample) {
    std::string header = "P5\n32 32\n255\n";
    Bytes pgm(header.begin(), header.end());
    for (int32_t at = 0; at < 32 * 32; ++at) pgm.push_back(sample(at % 32, at / 32));
    return filtered(pgm, "cjpeg -quality 100 -grayscale");
  };
  Random random;
  const Bytes files[] = {pattern([](int32_t x, int32_t y) { return (x + y) % 2 * 255; }),
                         pattern([](int32_t x, int32_t) { return x % 2 * 255; }),
                         pattern([&](int32_t, int32_t) { return random.integer(0, 1) * 255; })};
  for (const Bytes& file : files) {
    const Difference difference = differenceToDjpeg(file);
    EXPECT_LE(difference.largest, 2);
    EXPECT_GE(difference.psnr, 48);
  }
}

TEST(JpegDecoder, AllFormsOfTheSameCoefficientsGiveTheSameBytesWithAndWithoutAMap) {
  const std::string separate = "-scans /dev/fd/3 3<<END\n0;1;2;\nEND\n";
  for (const std::string sampling : {"1x1", "2x1", "2x2", "2x2,2x1,1x2"}) {
    const Bytes baseline = paintedJpeg(199, 101, "-sample " + sampling);
    const Bytes expected = Decoding(baseline).decode(kRgb888);
    for (const std::string& form :
         std::vector<std::string>{"-optimize", "-restart 3B", "-progressive", "-progressive -restart 5B", separate,
                                  "-restart 7B " + separate}) {
      SCOPED_TRACE(sampling + " " + form);
      const Bytes file = filtered(baseline, "jpegtran " + form);
      Decoding recording(file, kDecodeImage | kRecordMap);
      EXPECT_TRUE(recording.decode(kRgb888) == expected);
      EXPECT_TRUE(Decoding(file, kDecodeImage | kFollowMap, recording.mapFile()).decode(kRgb888) == expected);
    }
  }
}

TEST(JpegDecoder, EveryYuvFormatHoldsTheSameSamplesAtEveryScale) {
  const Bytes file = paintedJpeg(83, 51, "-sample 2x2");
  for (int32_t scaleIndex = 0; scaleIndex <= kEighthScale; ++scaleIndex) {
    Decoding full(file);
    full.decode(kYuv444Yuv, scaleIndex);
    const YuvChannels expected = channelsOf(full.image);
    for (int32_t format = kYuv422Yuyv; format <= kYvu420Semiplanar; ++format) {
      Decoding decoding(file);
      decoding.decode(format, scaleIndex);
      const YuvChannels got = channelsOf(decoding.image);
      for (int32_t at = 0; at < full.image.width * full.image.height; ++at) {
        const int32_t x = at % full.image.width, y = at / full.image.width, row = y >> traitsOf(format).chromaShiftY;
        ASSERT_EQ(std::tuple(got.y.at(x, y), got.u.at(x / 2, row), got.v.at(x / 2, row)),
                  std::tuple(expected.y.at(x, y), expected.u.at(x, y), expected.v.at(x, y)))
            << kFormatNames[format] << " at scale " << scaleIndex << ", " << x << ", " << y;
      }
    }
  }
}

TEST(JpegDecoder, EighthScaleLumaIsExact) {
  const Bytes file = paintedJpeg(96, 64, "-grayscale");
  const Bytes ours = Decoding(file).decode(kRgb888, kEighthScale), ppm = filtered(file, "djpeg -scale 1/8 -rgb");
  EXPECT_EQ(ours, Bytes(ppm.end() - ours.size(), ppm.end()));
}

// Each sample is the inverse transform of its block, computed here in doubles from the quantised coefficients. At half
// and quarter size it is the mean of 2 x 2 or 4 x 4 samples of the full-size transform of the block's 4 x 4 or 2 x 2
// lowest frequencies.
TEST(JpegDecoder, EveryScaleTransformsTheLowestFrequencies) {
  constexpr int32_t kWidth = 96, kHeight = 64, kBlocksAcross = kWidth / kBlockSide;
  const Bytes file = paintedJpeg(kWidth, kHeight, "-sample 1x1 -quality 95");
  Decoding reading(file, kDecodeImage, {}, /*coefficients=*/true);
  OwnedImage coefficients[kMaxComponents] = {OwnedImage(&reading.env), OwnedImage(&reading.env),
                                             OwnedImage(&reading.env)};
  for (OwnedImage& image : coefficients)
    tvk_vyn_Image_init(&image, kBlocksAcross * kBlockSize, kHeight / kBlockSide, nullptr, kInt32);
  ASSERT_EQ(reading.result | tvk_vyn_JpegDec_begin(&reading.decoder, kNoFormat, 0, 0), TVK_OK);
  ASSERT_EQ(tvk_vyn_JpegDec_readDCTCoeff(&reading.decoder, coefficients, 0, 0), TVK_OK);
  const auto coefficient = [&](int32_t component, int32_t blockX, int32_t blockY, int32_t u, int32_t v) {
    const auto* row = reinterpret_cast<const int32_t*>(coefficients[component].planes[0].row(blockY));
    const int32_t* quantisers = reading.decoder.quantisers[reading.decoder.components[component].quantiserTableId];
    return row[blockX * kBlockSize + u * kBlockSide + v] * quantisers[u * kBlockSide + v];
  };
  const auto basis = [](int32_t k, double at) {
    return (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * at + 1) * k * M_PI / 16) / 2;
  };

  for (const int32_t scaleIndex : {0, 1, 2}) {
    const int32_t side = kBlockSide >> scaleIndex, group = 1 << scaleIndex;
    Decoding decoding(file);
    const Bytes ours = decoding.decode(kYuv444Yuv, scaleIndex);
    int32_t largest = 0;
    for (int32_t at = 0; at < 3 * decoding.image.width * decoding.image.height; ++at) {
      const int32_t x = at / 3 % decoding.image.width, y = at / 3 / decoding.image.width, component = at % 3;
      double sum = 0;
      for (int32_t u = 0; u < side; ++u) {
        for (int32_t v = 0; v < side; ++v) {
          double weight = 0;
          for (int32_t dy = 0; dy < group; ++dy) {
            for (int32_t dx = 0; dx < group; ++dx)
              weight += basis(u, y % side * group + dy) * basis(v, x % side * group + dx);
          }
          sum += weight * coefficient(component, x / side, y / side, u, v);
        }
      }
      const int32_t expected = std::clamp<int32_t>(std::lround(sum / (group * group) + 128), 0, 255);
      largest = std::max(largest, std::abs(ours[at] - expected));
    }
    EXPECT_LE(largest, 1) << "scale 1/" << group;
  }
}

// The share of the MCUs that a placement shows, in Q15, for frames of up to 65535 x 65535.
TEST(JpegDecoder, DecodeAreaRatioOfLargeFrames) {
  constexpr int32_t kSide = 65535;
  tvk_vyn_JpegDec decoder = {};
  decoder.width = decoder.height = kSide;
  decoder.mcuWidth = decoder.mcuHeight = kBlockSide;
  decoder.mcuColumns = decoder.mcuRows = ceilDiv(kSide, kBlockSide);
  const struct {
    tvk_Rect clip;
    int32_t ratio;
  } cases[] = {{{0, 0, kSide, kSide}, kQ15One}, {{0, 0, kSide, kSide / 2}, kQ15One / 2}, {{0, 0, 8, 8}, 0}};
  for (const auto& [clip, expected] : cases) {
    int32_t ratio = -1;
    EXPECT_EQ(calcDecodeAreaRatio(kSide, kSide, &decoder, kQ15One, kQ15One, 0, 0, 0, &clip, &ratio), TVK_OK);
    EXPECT_NEAR(ratio, expected, 4) << clip.right << " x " << clip.bottom;
  }
}

TEST(JpegDecoder, DataThatEndsEarlyComesOutGrey) {
  Bytes file = paintedJpeg(96, 64, "");
  file.resize(file.size() / 2);
  const Bytes pixels = Decoding(file).decode(kRgb888);
  EXPECT_EQ(Bytes(pixels.end() - 96 * 3, pixels.end()), Bytes(96 * 3, 128));
  EXPECT_EQ(Decoding({0xFF, 0xD8, 0xFF, 0xE0}).result, TVK_BAD_DATA);
}

TEST(JpegDecoder, SurvivesAChangeOfAnyByteOfFileOrMap) {
  const Bytes file = paintedJpeg(35, 21, "-progressive -restart 2B");
  Decoding recording(file, kDecodeImage | kRecordMap);
  recording.decode(kRgb888);
  const Bytes map = recording.mapFile();
  Random random;
  for (size_t at = 0; at < file.size() + map.size(); ++at) {
    Bytes changedFile = file, changedMap = map;
    (at < file.size() ? changedFile[at] : changedMap[at - file.size()]) ^= random.integer(1, 255);
    Decoding decoding(changedFile, at < file.size() ? kDecodeImage : kDecodeImage | kFollowMap, changedMap);
    if (decoding.result != TVK_OK) continue;
    decoding.draw(random.integer(kRgb565, kYuv444Yuv), {random.integer(1, 50), random.integer(1, 50)}, at % 4,
                  at / 4 % 2);
  }
}

TEST(JpegDecoder, RealFilesDecodeRightlyOrAreRefused) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataPath("jpeg"))) {
    const std::string folder = entry.path().parent_path().filename();
    if (entry.path().extension() != ".jpg" || (folder != "camera" && entry.file_size() > 150'000)) continue;
    SCOPED_TRACE(entry.path());
    const Bytes file = readFile(entry.path());
    Decoding decoding(file);
    if (folder == "unsupported") {
      EXPECT_EQ(decoding.result, TVK_BAD_DATA);
    } else if (folder == "damaged") {
      if (decoding.result == TVK_OK && decoding.decoder.mcuColumns * decoding.decoder.mcuRows < 50'000)
        decoding.draw(kYuv420Semiplanar, {61, 47}, 1, TARVEK_JPEG_BILINEAR);
    } else if (entry.path().stem().string().ends_with("spectral_all")) {
      EXPECT_EQ(decoding.result, TVK_BAD_DATA) << "more scans than the decoder has room for";
    } else {
      ASSERT_EQ(decoding.result, TVK_OK);
      const Difference difference = differenceToDjpeg(file);
      EXPECT_LE(difference.largest, 5);
      EXPECT_GE(difference.psnr, 48);
      EXPECT_LE(differenceToDjpeg(file, /*luma=*/true).largest, 2);
      // Cut short anywhere, the same file decodes in part.
      for (const size_t kept : {file.size() / 3, file.size() * 2 / 3, file.size() - 2}) {
        const Bytes shorter(file.begin(), file.begin() + kept);
        Decoding cut(shorter);
        if (cut.result == TVK_OK) cut.decode(kRgb888);
      }
    }
  }
}

TEST(JpegDrawer, DoublingRepeatsEachPixelInEveryRotation) {
  constexpr int32_t kWidth = 50, kHeight = 90;
  const Bytes file = paintedJpeg(kWidth, kHeight, "");
  for (const int32_t format : {kYuv444Yuv, kYuv422Yyuv, kYuv422Semiplanar, kYuv420Planar, kYvu420Semiplanar}) {
    Decoding direct(file);
    direct.decode(format);
    for (int32_t rotation = 0; rotation < kRotationCount; ++rotation) {
      Decoding drawn(file);
      drawn.draw(format, {2 * kWidth, 2 * kHeight}, rotation, TARVEK_JPEG_NEAREST);
      const YuvChannels from = channelsOf(direct.image), to = channelsOf(drawn.image);
      const int32_t shiftX = traitsOf(format).chromaShiftX, shiftY = traitsOf(format).chromaShiftY;
      for (int32_t at = 0; at < 4 * kWidth * kHeight; ++at) {
        const int32_t x = at % (2 * kWidth), y = at / (2 * kWidth);
        const tvk_Point place = turnedPixel(x, y, drawn.image.width, drawn.image.height, rotation);
        ASSERT_EQ(std::tuple(to.y.at(place.x, place.y), to.v.at(place.x >> shiftX, place.y >> shiftY)),
                  std::tuple(from.y.at(x / 2, y / 2), from.v.at(x / 2 >> shiftX, y / 2 >> shiftY)))
            << kFormatNames[format] << " turned " << rotation << " at " << x << ", " << y;
      }
    }
  }
}

TEST(JpegDrawer, BilinearSamplingAtFullSizeChangesNothing) {
  const Bytes file = paintedJpeg(50, 90, "");
  for (const int32_t format : {kRgb565, kBgr888, kArgb8888, kYuv422Uyvy, kYuv420Semiplanar}) {
    EXPECT_TRUE(Decoding(file).draw(format, {50, 90}, 0, TARVEK_JPEG_BILINEAR) == Decoding(file).decode(format))
        << kFormatNames[format];
  }
}

}  // namespace
}  // namespace tvk::test
