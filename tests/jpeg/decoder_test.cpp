// The decoder, its maps and the drawer, judged by cjpeg, jpegtran and djpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "jpeg/codec/drawer.h"
#include "jpeg/codec/engine.h"
#include "jpeg/codec/map.h"
#include "jpeg/support/exif.h"
#include "jpeg/support/memory_stream.h"
#include "jpeg/support/turned_frame.h"
#include "support/random.h"
#include "support/shared_data.h"

namespace tvk::test {
namespace {

using namespace tvk::jpeg;

// Runs a shell command on the input and returns what it prints. The input goes through a temporary
// file named after the process, so test processes that run side by side keep apart; calls within
// one process reuse the name, which works because the file is written, read and removed before the
// next call. A command that fails is recorded as a test failure, and whatever it printed is still
// returned.
Bytes filtered(const Bytes& input, const std::string& command) {
  const auto path = std::filesystem::temp_directory_path() / ("decoder_test." + std::to_string(getpid()));
  writeFile(path, input);
  // The redirection belongs to the whole group in parentheses, so a command may carry a fallback
  // after || or end in a here-document. The closing word of a here-document has to stand alone on
  // its line, so the scan options passed here end in a newline, which puts the parenthesis on the
  // line after it.
  const CommandResult result = runCommand("(" + command + ") < " + quoted(path));
  std::filesystem::remove(path);
  EXPECT_TRUE(result.succeeded) << command;
  return result.output;
}

// Coloured waves with a little noise.
Bytes paintedJpeg(int32_t width, int32_t height, const std::string& options) {
  // A binary PPM: this header, then three bytes a pixel from the top left, without padding.
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  Random random;
  // One step a sample, not a pixel: at % 3 is the channel and at / 3 the pixel. For a width of 83,
  // sample 250 is channel 1 of pixel 83, which is x 0 in row 1.
  for (int32_t at = 0; at < 3 * width * height; ++at) {
    const int32_t x = at / 3 % width, y = at / 3 / width;
    // The channel changes both the slope down the picture and the phase, so the three channels
    // differ and the chroma is not flat. The wave reaches 90 and the noise 9 on either side of
    // 128, so values stay between 29 and 227 and fit a byte without clamping.
    ppm.push_back(128 + 90 * std::sin(0.07 * x + 0.03 * (at % 3 + 1) * y + at % 3) + random.integer(-9, 9));
  }
  // The caller's options come after the quality, so a string that names a quality of its own
  // replaces the 90, as the test of the scaled transforms does with 95.
  return filtered(ppm, "cjpeg -quality 90 " + options);
}

// A decoder that stands at the scan head of a file, which must outlive it, and an image to decode into.
struct Decoding {
  // Takes the decoder through init, setMode, header and the search for the scans, and leaves begin
  // to decode() or to the test. The codes are joined by bitwise or in `result`, so it stays TVK_OK
  // only when each step gave that. No step stops the ones after it: a test reads `result` first
  // when the file may be refused.
  explicit Decoding(const Bytes& file, uint32_t mode = kDecodeImage, const Bytes& mapFile = {},
                    bool coefficients = false) {
    tvk_vyn_construct_Environment(&env);
    tvk_vyn_construct_JpegDec(&decoder, &env);
    // Only the test that recomputes the transforms asks for this; it then calls begin with
    // kNoFormat and reads quantised coefficients instead of pixels.
    decoder.coefficientMode = coefficients;
    tvk_vyn_construct_JpegMap(&map, &env);
    tvk_vyn_construct_JpegDrawer(&drawer, &env);
    tvk_vyn_construct_IStreamMemory(&stream, &env);
    // The one stream serves twice: first for the map, which is read here to its end, then for the
    // JPEG file. That is why `mapFile` may be a temporary such as the result of mapFile(), while
    // `file` is still read from when decoding goes on later. Without kFollowMap the map bytes are
    // not read.
    tvk_vyn_IStreamMemory_setMemory(&stream, mapFile.data(), mapFile.data() + mapFile.size());
    if (mode & kFollowMap) result = tvk_vyn_JpegMap_read(&map, &stream.base);
    tvk_vyn_IStreamMemory_setMemory(&stream, file.data(), file.data() + file.size());
    result |= tvk_vyn_JpegDec_init(&decoder, kDecoderPoolSize, kDecoderPoolSize);
    result |= tvk_vyn_JpegDec_setMode(&decoder, mode, &map, 3);
    result |= tvk_vyn_JpegDec_header(&decoder, &stream.base);
    result |= tvk_vyn_JpegDec_moveToScanHead(&decoder);
  }
  // The reverse of the order of construction. The image is a member that cleans up after itself,
  // once this body has run.
  ~Decoding() {
    tvk_vyn_destruct_JpegDrawer(&drawer);
    tvk_vyn_destruct_JpegMap(&map);
    tvk_vyn_destruct_JpegDec(&decoder);
  }

  // A view of the image's own memory, from the start of the first plane over the size of the whole
  // image. For planar formats it counts on the planes lying one after another. makeImage() sets
  // the image up anew, so a span taken before it must not be used after; pixels() gives a copy
  // that lasts.
  std::span<uint8_t> bytes() {
    return {image.planes[0].data, tvk_vyn_Image_getSize(image.width, image.height, image.format, kImageBytes)};
  }
  Bytes pixels() { return {bytes().begin(), bytes().end()}; }
  // The zeros make images comparable byte for byte: pixels that a decode leaves unwritten hold the
  // same value in both, instead of whatever the memory held.
  void makeImage(int32_t width, int32_t height, int32_t format) {
    tvk_vyn_Image_init(&image, width, height, nullptr, format);
    std::fill_n(bytes().data(), bytes().size(), 0);
  }

  // With a map to follow, from the last MCU to the first.
  Bytes decode(int32_t format, int32_t scaleIndex = 0) {
    // The codes of the constructor's steps are checked here together with that of begin. The image
    // can be made only after begin, because begin settles the scaled size. The check is an EXPECT,
    // as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(result | tvk_vyn_JpegDec_begin(&decoder, format, scaleIndex, 0), TVK_OK);
    makeImage(decoder.scaledWidth, decoder.scaledHeight, format);
    if (decoder.mode & kFollowMap) {
      // A decoder that merely read on from where it stood would give wrong pixels in this order,
      // so the bytes come out right only if the map leads to each MCU. With 3 columns and 2 rows
      // the first is MCU 5, at column 2 of row 1.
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
    // `frame` is the size before turning. The image takes the turned size, with the sides
    // exchanged for a quarter turn, while the clip rectangle and the scales below stay in unturned
    // measures.
    const tvk_Point size = turnedExtent(frame.x, frame.y, rotation);
    const tvk_Rect all = {0, 0, frame.x, frame.y};
    makeImage(size.x, size.y, format);
    drawer.rotation = rotation;
    tvk_vyn_JpegDrawer_init(&drawer, format, decoder.width, 0);
    tvk_vyn_JpegDrawer_setExpAlgo(&drawer, algorithm);
    // The scales are in Q15 and rounded up, so that the scaled picture does not fall short of the
    // frame. From 83 to 61 pixels, 61 * 32768 / 83 is 24082.5: with 24083, 83 source pixels cover
    // 61.001, but with 24082 only 60.999. The loop below goes by the drawer's progress alone, so
    // damaged data too has to bring the drawing to its end.
    tvk_vyn_JpegDrawer_begin(&drawer, size.x, size.y, &decoder, ceilDiv(frame.x * kQ15One, decoder.width),
                             ceilDiv(frame.y * kQ15One, decoder.height), 0, 0, &all);
    while (drawer.progress < TARVEK_JPEG_PROGRESS_DONE) tvk_vyn_JpegDrawer_run(&drawer, &image);
    return pixels();
  }

  // The recorded map in its file form. It is complete only after a decode of the whole picture
  // with kRecordMap, so callers decode first. The buffer starts at 64 KiB and is cut to what the
  // stream reports as written.
  Bytes mapFile() {
    Bytes file(1 << 16);
    tvk_vyn_OStreamMemory output;
    tvk_vyn_construct_OStreamMemory(&output, &env);
    tvk_vyn_OStreamMemory_setMemory(&output, file.data(), file.data() + file.size());
    EXPECT_EQ(tvk_vyn_JpegMap_write(&map, &output.base), TVK_OK);
    file.resize(tell(output.base));
    return file;
  }

  // The other objects are given the address of this one, so it comes first and, members being
  // destroyed in reverse order, goes last.
  tvk_vyn_Environment env;
  tvk_vyn_JpegDec decoder;
  tvk_vyn_JpegMap map;
  tvk_vyn_JpegDrawer drawer;
  tvk_vyn_IStreamMemory stream;
  // The image receives the address of `env` before the constructor's body has set `env` up;
  // makeImage() uses it only later.
  OwnedImage image{&env};
  tvk_Result result = TVK_OK;
};

// `largest` is the greatest distance between two samples at the same place, and `psnr` is in
// decibels over the whole picture. The first catches a single bad pixel, the second a small error
// spread over many.
struct Difference {
  int32_t largest = 0;
  double psnr;
};

// In RGB, or in luma alone. djpeg may warn of damage that it passes over, but not give up.
Difference differenceToDjpeg(const Bytes& file, bool luma = false, bool warns = false, int32_t scaleIndex = 0) {
  // Both sides are reduced to the same run of samples: interleaved RGB, or luma alone. Luma is
  // taken from the decoder's 4:4:4 output, so that no conversion to RGB stands between the inverse
  // transform and the comparison.
  Bytes ours = Decoding(file).decode(luma ? kYuv444Yuv : kRgb888, scaleIndex);
  if (luma) {
    // Gathers every third byte at the front in place. The source index 3 * at is never behind the
    // target, so nothing is overwritten before it is read.
    for (size_t at = 0; at < ours.size() / 3; ++at) ours[at] = ours[3 * at];
    ours.resize(ours.size() / 3);
  }
  // Without smoothing djpeg repeats chroma samples instead of interpolating between them, and
  // `-dct int` picks its accurate integer transform. A scale index of 0 to 3 becomes 1/1, 1/2, 1/4
  // or 1/8.
  const std::string djpeg =
      std::string(luma ? "djpeg -nosmooth -dct int -grayscale" : "djpeg -nosmooth -dct int -rgb") + " -scale 1/" +
      std::to_string(1 << scaleIndex);
  // djpeg ends with status 2 when it only warned. The test after || turns that one status into
  // success, and any other failure still reaches the check in filtered().
  const Bytes ppm = filtered(file, warns ? djpeg + " 2>/dev/null || [ $? -eq 2 ]" : djpeg);
  // Counting back from the end skips the PPM or PGM header without parsing it. This holds only
  // while both programs give a picture of the same size; with other sides the samples would no
  // longer line up.
  const uint8_t* theirs = ppm.data() + ppm.size() - ours.size();
  Difference difference;
  double squares = 0;
  for (size_t at = 0; at < ours.size(); ++at) {
    difference.largest = std::max(difference.largest, std::abs(ours[at] - theirs[at]));
    squares += square(ours[at] - theirs[at]);
  }
  // For identical pictures `squares` is 0 and the quotient infinite, so the result is infinity and
  // passes any lower bound. The 48 dB that the tests ask for mean a mean squared error of at most
  // 65025 / 10^4.8, about 1.03.
  difference.psnr = 10 * std::log10(square(255.0) * ours.size() / squares);
  return difference;
}

// The sides 83 and 51 are no multiple of any MCU here, so the last column and row of MCUs are cut.
// A sampling with one pair of factors sets luma and leaves chroma at 1x1; the one with three pairs
// sets each component. RGB gets the wider bound because the rounding of three channels adds up in
// the conversion.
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
  // Makes a grey JPEG of 32 x 32 pixels, sixteen blocks, from a function that gives the sample at
  // x, y.
  const auto pattern = [](auto sample) {
    std::string header = "P5\n32 32\n255\n";
    Bytes pgm(header.begin(), header.end());
    for (int32_t at = 0; at < 32 * 32; ++at) pgm.push_back(sample(at % 32, at / 32));
    return filtered(pgm, "cjpeg -quality 100 -grayscale");
  };
  Random random;
  // A checkerboard, single-pixel columns, and black and white noise: all of them jump between 0
  // and 255, the widest step a sample can make.
  const Bytes files[] = {pattern([](int32_t x, int32_t y) { return (x + y) % 2 * 255; }),
                         pattern([](int32_t x, int32_t) { return x % 2 * 255; }),
                         pattern([&](int32_t, int32_t) { return random.integer(0, 1) * 255; })};
  for (const Bytes& file : files) {
    const Difference difference = differenceToDjpeg(file);
    EXPECT_LE(difference.largest, 2);
    EXPECT_GE(difference.psnr, 48);
  }
}

// jpegtran rewrites the coefficients without loss, so the order of scans, the Huffman tables and
// the restart intervals change while the picture must not, and the bytes are compared for
// equality. Comparing with == inside EXPECT_TRUE keeps a failure to one line instead of printing
// both pictures.
TEST(JpegDecoder, AllFormsOfTheSameCoefficientsGiveTheSameBytesWithAndWithoutAMap) {
  // Three scans of one component each. The script arrives on descriptor 3, because standard input
  // already carries the JPEG file.
  const std::string separate = "-scans /dev/fd/3 3<<END\n0;1;2;\nEND\n";
  for (const std::string sampling : {"1x1", "2x1", "2x2", "2x2,2x1,1x2"}) {
    const Bytes baseline = paintedJpeg(199, 101, "-sample " + sampling);
    const Bytes expected = Decoding(baseline).decode(kRgb888);
    for (const std::string& form :
         std::vector<std::string>{"-optimize", "-restart 3B", "-progressive", "-progressive -restart 5B", separate,
                                  "-restart 7B " + separate}) {
      SCOPED_TRACE(sampling + " " + form);
      const Bytes file = filtered(baseline, "jpegtran " + form);
      // The recorder has to finish its decode before mapFile() is called below, as the map fills
      // while the scans are read. The first check also shows that recording leaves the pixels
      // alone.
      Decoding recording(file, kDecodeImage | kRecordMap);
      EXPECT_TRUE(recording.decode(kRgb888) == expected);
      EXPECT_TRUE(Decoding(file, kDecodeImage | kFollowMap, recording.mapFile()).decode(kRgb888) == expected);
    }
  }
}

// A writer may send the scans of a frame in any order, and each scan may add to blocks that another scan began. Every
// file here holds the coefficients of the one baseline file it was rewritten from, in scans sent as jpegtran's scripts
// say: so it decodes to the same bytes, at every scale, with a map and without one, and djpeg sees the same picture in
// it, in luma also at half and quarter size. Width and height are odd, so that scans of one component end in part
// MCUs.
TEST(JpegDecoder, EveryOrderOfTheScansGivesThePictureOfTheFrameOrder) {
  // Sequential scans: each component alone or with others, in every order. A scan names its components in the order
  // of the frame.
  std::set<std::string> scripts;
  // Sorted at the start, as next_permutation goes on from the current order and stops once it
  // would wrap round to the sorted one; so all six orders are met.
  std::array<int32_t, kMaxComponents> order = {0, 1, 2};
  do {
    for (uint32_t breaks = 0; breaks < 4; ++breaks) {  // bit n: a scan ends after component n of the order
      std::string script;
      bool inFrameOrder = true;
      for (size_t at = 0; at < order.size(); ++at) {
        const bool ends = at + 1 == order.size() || (breaks >> at & 1);
        // Two neighbours in one scan have to rise. For the order 1, 0, 2, breaks of 1 give "1;0
        // 2;", which is kept, while breaks of 0 give "1 0 2;", which is dropped since 1 comes
        // before 0 in the same scan.
        inFrameOrder = inFrameOrder && (ends || order[at] < order[at + 1]);
        script += std::to_string(order[at]) + (ends ? ";" : " ");
      }
      if (inFrameOrder) scripts.insert(script);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  // Each scan reads as components, then first and last coefficient, then the bit position that an
  // earlier pass reached and the one that this pass reaches. So "1 2: 0-0, 0, 1" is a first pass
  // over the DC of two components without its lowest bit. Adjacent literals join into one script,
  // and only a comma starts the next; the count asserted below catches a comma lost or added.
  scripts.insert({
      // Progressive: each component's DC alone, the last one first, and the AC bands from the chroma on.
      "2: 0-0, 0, 0; 1: 0-0, 0, 0; 0: 0-0, 0, 0; 1: 1-63, 0, 0; 2: 1-63, 0, 0; 0: 1-63, 0, 0;",
      "1: 0-0, 0, 0; 0: 0-0, 0, 0; 2: 0-0, 0, 0; 2: 1-63, 0, 0; 1: 1-63, 0, 0; 0: 1-63, 0, 0;",
      // Chroma before luma throughout, every band and the DC in two or three steps of bits.
      "1 2: 0-0, 0, 1; 0: 0-0, 0, 1; 2: 1-5, 0, 2; 1: 1-63, 0, 1; 2: 6-63, 0, 2; 0: 1-5, 0, 2; 0: 6-63, 0, 2;"
      "2: 1-63, 2, 1; 1 2: 0-0, 1, 0; 0: 0-0, 1, 0; 0: 1-63, 2, 1; 2: 1-63, 1, 0; 0: 1-63, 1, 0; 1: 1-63, 1, 0;",
      // The refinements of luma between the first passes of chroma, and the last bit of the DC at the end.
      "0 1 2: 0-0, 0, 2; 0: 1-63, 0, 1; 2: 1-63, 0, 0; 0 1 2: 0-0, 2, 1; 0: 1-63, 1, 0; 1: 1-63, 0, 0;"
      "0 1 2: 0-0, 1, 0;",
  });
  // Three scans in six orders, a pair and a single in six, and all three together; and the progressive four.
  ASSERT_EQ(scripts.size(), 6 + 6 + 1 + 4);
  // The newline before the closing word ends the last line of the script, which the generated
  // scripts do not do themselves.
  const auto rewritten = [](const Bytes& baseline, const std::string& options, const std::string& script) {
    return filtered(baseline, "jpegtran " + options + " -scans /dev/fd/3 3<<END\n" + script + "\nEND\n");
  };
  for (const std::string sampling : {"2x2", "2x1", "1x1"}) {
    const Bytes baseline = paintedJpeg(83, 51, "-sample " + sampling);
    // One reference a scale, decoded from the baseline file itself; jpegtran's files are held to
    // these and not to each other.
    std::array<Bytes, kEighthScale + 1> expected;
    for (int32_t scaleIndex = 0; scaleIndex <= kEighthScale; ++scaleIndex)
      expected[scaleIndex] = Decoding(baseline).decode(kRgb888, scaleIndex);
    for (const std::string restarts : {"", "-restart 2B"}) {
      for (const std::string& script : scripts) {
        SCOPED_TRACE(sampling + " " + restarts + " " + script);
        // The file stays alive for the whole body of the loop, since each Decoding below reads
        // from it and keeps no copy.
        const Bytes file = rewritten(baseline, restarts, script);
        for (int32_t scaleIndex = 0; scaleIndex <= kEighthScale; ++scaleIndex)
          EXPECT_TRUE(Decoding(file).decode(kRgb888, scaleIndex) == expected[scaleIndex]) << "scale " << scaleIndex;
        Decoding recording(file, kDecodeImage | kRecordMap);
        EXPECT_TRUE(recording.decode(kRgb888) == expected[0]) << "recording a map";
        EXPECT_TRUE(Decoding(file, kDecodeImage | kFollowMap, recording.mapFile()).decode(kRgb888) == expected[0])
            << "following the map";
        const Difference difference = differenceToDjpeg(file);
        EXPECT_LE(difference.largest, 5);
        EXPECT_GE(difference.psnr, 48);
        // At one eighth djpeg rounds the sides up, and the decoder to the nearest.
        for (const int32_t scaleIndex : {1, 2}) {
          // At half and quarter size 83 x 51 becomes 42 x 26 and 21 x 13 for both programs. At one
          // eighth it is 11 x 7 for djpeg but 10 x 6 here, and differenceToDjpeg() cannot line up
          // pictures of different sizes.
          const Difference luma = differenceToDjpeg(file, /*luma=*/true, /*warns=*/false, scaleIndex);
          EXPECT_LE(luma.largest, 3) << "luma at scale " << scaleIndex;
          EXPECT_GE(luma.psnr, 48) << "luma at scale " << scaleIndex;
        }
      }
    }
  }
}

// A refinement whose run of zeros carries past the end of its band, in a grey 8 x 8 frame of four scans: the DC; the
// coefficient at zigzag position 6 as 50, from a first pass of the band 6-63; nothing in the band 1-5 down to its last
// bit; and the refinement of that band. A run of sixteen zeros that passes the band's end leaves the coefficient after
// it as it was, and a new value placed there replaces it, as djpeg takes them.
TEST(JpegDecoder, ARefinementThatRunsPastItsBandAgreesWithDjpeg) {
  // The length of 8 counts itself (2), the number of components (1), the one component with its
  // table ids (2), and the band and bits (3). The coded data follows outside that length. In
  // `bits` the high half is the bit position reached before and the low half the one reached now.
  const auto scan = [](uint8_t bandStart, uint8_t bandEnd, uint8_t bits, Bytes data) {
    Bytes segment = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, bandStart, bandEnd, bits};
    segment.insert(segment.end(), data.begin(), data.end());
    return segment;
  };
  const auto frame = [&](uint8_t refinement) {
    // The start of the image and one quantisation table: the length 67 is 2 for itself, 1 for the
    // table's id and 64 quantisers. With each of them 1, the coefficients in the scans are those
    // that the transform gets.
    Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    file.insert(file.end(), kBlockSize, 1);
    for (const Bytes& part : {
             // A progressive frame of 8 x 8 with one component. Its length 11 is 2 + 6 + 3. In the
             // AC table below, sixteen counts say that no code has one bit, three have two bits
             // and one has three; numbering them in order gives 00, 01, 10 and 110 for the four
             // values listed.
             Bytes{0xFF, 0xC2, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0},
             // DC: the category 0 as 0. AC: the end of a band as 00, the size 6 as 01, sixteen zeros as 10, and a
             // run of five zeros before a value of size 1 as 110.
             Bytes{0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00},
             Bytes{0xFF, 0xC4, 0, 23, 0x10, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0xF0, 0x51},
             scan(0, 0, 0x00, {0x7F}),         // 0
             scan(6, 63, 0x00, {0x72, 0x3F}),  // 01 110010 00: the value 50, then the end of the band
             scan(1, 5, 0x01, {0x3F}),         // 00
             scan(1, 5, 0x10, {refinement}),   // the refinement, padded with ones
             Bytes{0xFF, 0xD9},
         })
      file.insert(file.end(), part.begin(), part.end());
    return file;
  };
  // In the second case the run starts at position 1 and passes 1 to 5, which are all zero, so the
  // new value lands on position 6, outside the band, where the 50 stands.
  const struct {
    const char* what;
    uint8_t refinement;
    bool keeps50;  // else the picture is flat
  } cases[] = {
      {"sixteen zeros", 0xBF, true},                  // 10
      {"five zeros, then the value 1", 0xDF, false},  // 110 1
  };
  for (const auto& [what, refinement, keeps50] : cases) {
    SCOPED_TRACE(what);
    const Bytes file = frame(refinement);
    EXPECT_LE(differenceToDjpeg(file, /*luma=*/true).largest, 1);
    // This part looks at djpeg's picture, not the decoder's, and shows that the two files really
    // do what the cases say; the agreement of the two decoders was checked just before.
    const Bytes luma = filtered(file, "djpeg -grayscale");
    const auto [darkest, brightest] = std::minmax_element(luma.end() - kBlockSize, luma.end());
    // Position 6 varies along one axis only, so a 50 there swings the samples by about 50 / (4 *
    // sqrt(2)), close to 9, on both sides of 128: some 17 from darkest to brightest. A 1 in its
    // place swings them by less than 0.2, which rounding removes.
    EXPECT_EQ(*brightest - *darkest > 10, keeps50);
  }
}

TEST(JpegDecoder, EveryYuvFormatHoldsTheSameSamplesAtEveryScale) {
  const Bytes file = paintedJpeg(83, 51, "-sample 2x2");
  for (int32_t scaleIndex = 0; scaleIndex <= kEighthScale; ++scaleIndex) {
    Decoding full(file);
    // The 4:4:4 decode is the reference, as it gives each pixel chroma of its own.
    full.decode(kYuv444Yuv, scaleIndex);
    const YuvChannels expected = channelsOf(full.image);
    // Runs over the formats by number, so it counts on the YUV formats with shared chroma standing
    // together in the enumeration, from the first to the last named here. A format added between
    // them is tested without a change.
    for (int32_t format = kYuv422Yuyv; format <= kYvu420Semiplanar; ++format) {
      Decoding decoding(file);
      decoding.decode(format, scaleIndex);
      const YuvChannels got = channelsOf(decoding.image);
      for (int32_t at = 0; at < full.image.width * full.image.height; ++at) {
        // The chroma sample for a pixel is at half its x, and at half its y only in formats that
        // share chroma between two rows. Each pixel of a group is compared, so the pixels that
        // share a sample must have equal chroma in the 4:4:4 decode as well, which a file of 2x2
        // sampling gives.
        const int32_t x = at % full.image.width, y = at / full.image.width, row = y >> traitsOf(format).chromaShiftY;
        ASSERT_EQ(std::tuple(got.y.at(x, y), got.u.at(x / 2, row), got.v.at(x / 2, row)),
                  std::tuple(expected.y.at(x, y), expected.u.at(x, y), expected.v.at(x, y)))
            << kFormatNames[format] << " at scale " << scaleIndex << ", " << x << ", " << y;
      }
    }
  }
}

// Where the chroma of a pair of pixels comes from, in every YUV format with shared chroma, when the two pixels' own
// chroma differ, told by the same decode into 4:4:4. A frame of full chroma averages the pair, but at one eighth U
// comes from the even pixel and V from the odd one (in the two YVU formats, whose V byte comes first, the other way
// round). Frames whose chroma needs more than one block an MCU take both from the even pixel, save the semi-planar
// formats, whose bytes come from the two pixels as at one eighth, in the pair's last row.
TEST(JpegDecoder, EachFormatTakesAPairsChromaFromThePixelsThatItsPathNames) {
  enum class Rule { kAverage, kByParity, kEven, kByParityLastRow };
  for (const std::string sampling : {"1x1", "2x2,2x1,1x2", "4x1"}) {
    // Both sides stay even at each scale, down to 10 x 6 at one eighth, so no pair of pixels or
    // rows is cut by the edge.
    const Bytes file = paintedJpeg(80, 48, "-sample " + sampling);
    const bool fullChroma = sampling == "1x1";
    for (int32_t scaleIndex = 0; scaleIndex <= kEighthScale; ++scaleIndex) {
      Decoding full(file);
      full.decode(kYuv444Yuv, scaleIndex);
      const YuvChannels source = channelsOf(full.image);
      for (int32_t format = kYuv422Yuyv; format <= kYvu420Semiplanar; ++format) {
        const FormatTraits traits = traitsOf(format);
        // Only the first sampling has chroma at full resolution. The other two have MCUs with
        // several blocks, and for them the scale makes no difference to the rule.
        const Rule rule = fullChroma              ? (scaleIndex == kEighthScale ? Rule::kByParity : Rule::kAverage)
                          : traits.isSemiplanar() ? Rule::kByParityLastRow
                                                  : Rule::kEven;
        const std::string name = kFormatNames[format];
        // Decided by the start of the format's name, so the names in the table have to keep that
        // form.
        const bool vFirst = name.starts_with("YVU");
        Decoding decoding(file);
        decoding.decode(format, scaleIndex);
        const YuvChannels got = channelsOf(decoding.image);
        for (int32_t row = 0; row < full.image.height >> traits.chromaShiftY; ++row) {
          for (int32_t pair = 0; pair < full.image.width / 2; ++pair) {
            // For chroma row 2 of a 4:2:0 format this is pixel row 5 under the last-row rule and 4
            // under the others. Where rows share no chroma, the shift is 0 and both forms give the
            // row itself.
            const int32_t y =
                rule == Rule::kByParityLastRow ? ((row + 1) << traits.chromaShiftY) - 1 : row << traits.chromaShiftY;
            // `second` says whether the component's byte is the second of the two. It matters only
            // to the rules by parity; the average rounds down, so 101 and 102 give 101.
            const auto from = [&](const Channel& channel, bool second) {
              const uint8_t even = channel.at(2 * pair, y), odd = channel.at(2 * pair + 1, y);
              switch (rule) {
                case Rule::kAverage: return uint8_t((even + odd) >> 1);
                case Rule::kEven: return even;
                default: return second ? odd : even;
              }
            };
            // In the YUV order U is the first byte and takes the even pixel, and V takes the odd
            // one. With V first both flags turn over.
            ASSERT_EQ(std::pair(got.u.at(pair, row), got.v.at(pair, row)),
                      std::pair(from(source.u, vFirst), from(source.v, !vFirst)))
                << sampling << " in " << name << " at scale " << scaleIndex << ", pair " << pair << " of row " << row;
          }
        }
      }
    }
  }
}

// Sides that are multiples of 8 give 12 x 8 pixels with either way of rounding, so the pictures
// can be compared from their ends. Both write a grey pixel as three equal bytes.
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
  // This decoder stops at the quantised coefficients, the input of the calculation below; the
  // decoders in the loop make the pixels that it judges.
  Decoding reading(file, kDecodeImage, {}, /*coefficients=*/true);
  OwnedImage coefficients[kMaxComponents] = {OwnedImage(&reading.env), OwnedImage(&reading.env),
                                             OwnedImage(&reading.env)};
  // One row of the image holds a row of blocks, with the 64 coefficients of each block side by
  // side: 12 * 64 = 768 values a row and 8 rows. With 1x1 sampling the three components are of the
  // same size.
  for (OwnedImage& image : coefficients)
    tvk_vyn_Image_init(&image, kBlocksAcross * kBlockSize, kHeight / kBlockSide, nullptr, kInt32);
  ASSERT_EQ(reading.result | tvk_vyn_JpegDec_begin(&reading.decoder, kNoFormat, 0, 0), TVK_OK);
  ASSERT_EQ(tvk_vyn_JpegDec_readDCTCoeff(&reading.decoder, coefficients, 0, 0), TVK_OK);
  const auto coefficient = [&](int32_t component, int32_t blockX, int32_t blockY, int32_t u, int32_t v) {
    // Here `u` is the vertical frequency and `v` the horizontal one, and a block lies row by row,
    // not in zigzag order. Quantisers are looked up through the component's table id, as
    // components may share a table.
    const auto* row = reinterpret_cast<const int32_t*>(coefficients[component].planes[0].row(blockY));
    const int32_t* quantisers = reading.decoder.quantisers[reading.decoder.components[component].quantiserTableId];
    return row[blockX * kBlockSize + u * kBlockSide + v] * quantisers[u * kBlockSide + v];
  };
  // One dimension of the 8-point inverse transform; the product of two such values weighs one
  // coefficient. For the DC both are sqrt(0.5) / 2, so the product is 1/8 and a DC of 80 raises
  // the block by 10.
  const auto basis = [](int32_t k, double at) {
    return (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * at + 1) * k * M_PI / 16) / 2;
  };

  for (const int32_t scaleIndex : {0, 1, 2}) {
    // At half size `side` is 4 and `group` 2. Pixel x = 9 is then in block 2 at position 1, and
    // stands for samples 2 and 3 of the eight across that block.
    const int32_t side = kBlockSide >> scaleIndex, group = 1 << scaleIndex;
    Decoding decoding(file);
    const Bytes ours = decoding.decode(kYuv444Yuv, scaleIndex);
    int32_t largest = 0;
    for (int32_t at = 0; at < 3 * decoding.image.width * decoding.image.height; ++at) {
      const int32_t x = at / 3 % decoding.image.width, y = at / 3 / decoding.image.width, component = at % 3;
      double sum = 0;
      for (int32_t u = 0; u < side; ++u) {
        for (int32_t v = 0; v < side; ++v) {
          // The weight sums the basis over the samples that the pixel stands for; the sum is
          // divided by their number only at the end, together with all frequencies.
          double weight = 0;
          for (int32_t dy = 0; dy < group; ++dy) {
            for (int32_t dx = 0; dx < group; ++dx)
              weight += basis(u, y % side * group + dy) * basis(v, x % side * group + dx);
          }
          sum += weight * coefficient(component, x / side, y / side, u, v);
        }
      }
      // Samples are coded around zero, so 128 is added back before rounding and clamping. The
      // decoder may differ by 1, since it rounds in integers where this works in doubles.
      const int32_t expected = std::clamp<int32_t>(std::lround(sum / (group * group) + 128), 0, 255);
      largest = std::max(largest, std::abs(ours[at] - expected));
    }
    EXPECT_LE(largest, 1) << "scale 1/" << group;
  }
}

// The share of the MCUs that a placement shows, in Q15, for frames of up to 65535 x 65535.
TEST(JpegDecoder, DecodeAreaRatioOfLargeFrames) {
  constexpr int32_t kSide = 65535;
  // No file is read: the calculation is given a decoder in which only the sizes are filled in and
  // everything else is zero. The frame has 8192 x 8192 MCUs, which is 2^26, and that count in Q15
  // needs more than 32 bits.
  tvk_vyn_JpegDec decoder = {};
  decoder.width = decoder.height = kSide;
  decoder.mcuWidth = decoder.mcuHeight = kBlockSide;
  decoder.mcuColumns = decoder.mcuRows = ceilDiv(kSide, kBlockSide);
  const struct {
    tvk_Rect clip;
    int32_t ratio;
  } cases[] = {{{0, 0, kSide, kSide}, kQ15One}, {{0, 0, kSide, kSide / 2}, kQ15One / 2}, {{0, 0, 8, 8}, 0}};
  // Half the height shows 4096 of 8192 rows of MCUs, which is half. A clip of 8 x 8 shows one MCU
  // of 2^26, far below the smallest step of Q15, so the ratio is 0.
  for (const auto& [clip, expected] : cases) {
    int32_t ratio = -1;
    EXPECT_EQ(calcDecodeAreaRatio(kSide, kSide, &decoder, kQ15One, kQ15One, 0, 0, 0, &clip, &ratio), TVK_OK);
    EXPECT_NEAR(ratio, expected, 4) << clip.right << " x " << clip.bottom;
  }
}

// Coefficients that the data no longer gives count as zero, which is the grey 128 in each channel.
// Only the last row of pixels is checked, as it is sure to lie behind the cut.
TEST(JpegDecoder, DataThatEndsEarlyComesOutGrey) {
  Bytes file = paintedJpeg(96, 64, "");
  file.resize(file.size() / 2);
  const Bytes pixels = Decoding(file).decode(kRgb888);
  EXPECT_EQ(Bytes(pixels.end() - 96 * 3, pixels.end()), Bytes(96 * 3, 128));
  // The other side of the rule: data that ends before there is a scan to decode is refused. Here
  // it ends at the marker of a segment, without even a length.
  EXPECT_EQ(Decoding({0xFF, 0xD8, 0xFF, 0xE0}).result, TVK_BAD_DATA);
}

// Passes if nothing crashes or hangs, as the pixels are not looked at. A refusal is as good as a
// picture.
TEST(JpegDecoder, SurvivesAChangeOfAnyByteOfFileOrMap) {
  const Bytes file = paintedJpeg(35, 21, "-progressive -restart 2B");
  Decoding recording(file, kDecodeImage | kRecordMap);
  // The pixels are dropped; the decode is needed to fill the map.
  recording.decode(kRgb888);
  const Bytes map = recording.mapFile();
  Random random;
  // One index runs over the file first and then over the map, so each round damages a single byte
  // of one of them while the other stays whole. The exclusive or is with a value from 1 up, so the
  // byte does change.
  for (size_t at = 0; at < file.size() + map.size(); ++at) {
    Bytes changedFile = file, changedMap = map;
    (at < file.size() ? changedFile[at] : changedMap[at - file.size()]) ^= random.integer(1, 255);
    Decoding decoding(changedFile, at < file.size() ? kDecodeImage : kDecodeImage | kFollowMap, changedMap);
    if (decoding.result != TVK_OK) continue;
    // Rotation and algorithm come from the index, so eight rounds in a row go through all their
    // pairs, while format and frame size are random. Sizes start at 1, which takes in frames far
    // smaller than the picture.
    decoding.draw(random.integer(kRgb565, kYuv444Yuv), {random.integer(1, 50), random.integer(1, 50)}, at % 4,
                  at / 4 % 2);
  }
}

TEST(JpegDecoder, RealFilesDecodeRightlyOrAreRefused) {
  SKIP_WITHOUT_PHOTOGRAPHS();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataPath("jpeg"))) {
    const std::string folder = entry.path().parent_path().filename();
    // The name of the folder that holds a file says what to expect of it. Files of more than
    // 150,000 bytes are left out everywhere but in the camera folder, which keeps the run short.
    if (entry.path().extension() != ".jpg" || (folder != "camera" && entry.file_size() > 150'000)) continue;
    SCOPED_TRACE(entry.path());
    const Bytes file = readFile(entry.path());
    Decoding decoding(file);
    if (folder == "unsupported") {
      EXPECT_EQ(decoding.result, TVK_BAD_DATA);
    } else if (folder == "damaged") {
      // Damaged files have no right picture, so they need only be refused or drawn to the end. The
      // bound on MCUs keeps a damaged size field from asking for an enormous picture.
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
        // A cut may fall inside the headers, and then the file may be refused; otherwise only the
        // end of the decode is asked for, not its pixels. The last cut takes just the two final
        // bytes, the size of an end marker.
        const Bytes shorter(file.begin(), file.begin() + kept);
        Decoding cut(shorter);
        if (cut.result == TVK_OK) cut.decode(kRgb888);
      }
    }
  }
}

// A JPEG file as its list of segments, to be changed one field at a time and written out again.
struct Segment {
  uint8_t marker;           // 0 for bytes that are written as they are
  Bytes payload;            // after the length
  Bytes data = {};          // the entropy-coded data after a scan header, restart markers included
  int32_t length = -1;      // written in place of the payload's own when not negative
  // Bytes that are to go out exactly as given need both a marker of 0 and this flag, since the
  // length is written whatever the marker is.
  bool standalone = false;  // without a length
};

// The second byte of each marker, after the 0xFF. The frame markers C0 to C2 are the ones that
// Layout::frame() looks for.
constexpr uint8_t kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kSof3 = 0xC3, kDht = 0xC4, kSof9 = 0xC9, kEoi = 0xD9,
                  kSos = 0xDA, kDqt = 0xDB, kDri = 0xDD, kCom = 0xFE;
// Byte positions in the payloads of a frame and a scan header.
constexpr size_t kFramePrecision = 0, kFrameHeight = 1, kFrameWidth = 3, kFrameCount = 5;
// A frame payload starts with six bytes for precision, height, width and count, then has three for
// each component: id, sampling, table. So component 1 has its id at 9, its sampling at 10 and its
// table at 11.
constexpr size_t frameId(size_t component) { return 6 + 3 * component; }
constexpr size_t frameSampling(size_t component) { return frameId(component) + 1; }
constexpr size_t frameTable(size_t component) { return frameId(component) + 2; }
// A scan payload is the count, two bytes for each member and three bytes for band and bits.
// scanId(3) is 7, which in a scan of three members is the first byte after them; the changes below
// use it as the end of the members.
constexpr size_t scanId(size_t member) { return 1 + 2 * member; }
constexpr size_t scanTables(size_t member) { return scanId(member) + 1; }

struct Layout {
  // Splits a well-formed file. It starts behind the two bytes of the start marker and takes each
  // marker to follow directly on the segment before it, so it is for the encoders' files, not for
  // files that were changed already. What follows the end marker is dropped.
  explicit Layout(const Bytes& file) {
    for (size_t at = 2; at + 1 < file.size();) {
      const uint8_t marker = file[at + 1];
      if (marker == kEoi) {
        segments.push_back({marker, {}, {}, -1, true});
        break;
      }
      // The length counts its own two bytes but not the marker: a length of 67 at offset 20 puts
      // the end at 89 and leaves 65 bytes of payload from 24 on.
      const size_t end = at + 2 + (file[at + 2] << 8 | file[at + 3]);
      Segment segment = {marker, Bytes(file.begin() + at + 4, file.begin() + end)};
      // For a scan header the loop goes on through the coded data up to the next real marker. An
      // 0xFF before 0 is a stuffed byte, and before D0 to D7 a restart marker, which the mask F8
      // recognises; both stay in the data. For other segments the loop only moves on to the end.
      for (at = end; marker == kSos && at + 1 < file.size(); segment.data.push_back(file[at++])) {
        if (file[at] == 0xFF && file[at + 1] != 0 && (file[at + 1] & 0xF8) != 0xD0) break;
      }
      segments.push_back(std::move(segment));
    }
  }

  // Of the segments before `end`.
  Bytes file(size_t end = SIZE_MAX) const {
    // The start marker is not among the segments and is written here. Besides making files, the
    // tests use the size of this result as an offset: file(index).size() is where the marker of
    // segment `index` stands in the whole file.
    Bytes file = {0xFF, 0xD8};
    for (const Segment& segment : std::span(segments).first(std::min(end, segments.size()))) {
      if (segment.marker) file.insert(file.end(), {0xFF, segment.marker});
      if (!segment.standalone) {
        // The length of a payload of 4 bytes is 6. An explicit length changes only the two bytes
        // written here; the payload still goes out whole, which is how a header can claim more or
        // less than it has.
        const int32_t length = segment.length >= 0 ? segment.length : int32_t(segment.payload.size()) + 2;
        file.insert(file.end(), {uint8_t(length >> 8), uint8_t(length)});
      }
      file.insert(file.end(), segment.payload.begin(), segment.payload.end());
      file.insert(file.end(), segment.data.begin(), segment.data.end());
    }
    return file;
  }

  // `occurrence` counts from 0, so 2 asks for the third segment with that marker. A marker that is
  // not found is recorded as a failure, and the index of the last segment is returned so that the
  // caller does not index beyond the vector.
  size_t indexOf(uint8_t marker, int32_t occurrence = 0) const {
    for (size_t index = 0; index < segments.size(); ++index) {
      if (segments[index].marker == marker && occurrence-- == 0) return index;
    }
    ADD_FAILURE() << "no marker " << int32_t{marker};
    return segments.size() - 1;
  }
  // Like frame(), gives a reference into the vector, which holds only until segments are inserted
  // or erased.
  Segment& operator()(uint8_t marker, int32_t occurrence = 0) { return segments[indexOf(marker, occurrence)]; }
  Segment& frame() {
    // A frame header of one of the three kinds has to be there. A change that turns its marker
    // into another kind must therefore be the last to call this.
    const auto found = std::find_if(segments.begin(), segments.end(), [](const Segment& segment) {
      return segment.marker >= kSof0 && segment.marker <= kSof2;
    });
    return *found;
  }
  // The list holds copies, so a segment of the same layout can be given without regard to the
  // vector moving its elements.
  void insert(size_t before, std::initializer_list<Segment> added) {
    segments.insert(segments.begin() + before, added);
  }

  std::vector<Segment> segments;
};

template <typename Change>
Bytes patched(const Bytes& file, Change change) {
  // Without a change the result is the encoder's file again, so a row of the table differs from
  // its fixture only in what its change did.
  Layout layout(file);
  change(layout);
  return layout.file();
}

// Every bound of the headers, from both sides: refused with the code for malformed data, or read as the picture that
// the unchanged file holds, or as djpeg reads it. ASan watches that no refusal comes after a read out of bounds.
TEST(JpegDecoder, HoldsEveryBoundOfTheHeaders) {
  // The picture is 3 x 2 MCUs of 16 x 16 with a restart after each row of them. Both sides are
  // below 256, so the rows that change width or height touch the low byte alone.
  const Bytes baseline = paintedJpeg(40, 32, "-sample 2x2 -restart 1");
  const Bytes progressive = filtered(baseline, "jpegtran -progressive -restart 1");
  const Bytes grey = paintedJpeg(24, 16, "-grayscale");
  const auto script = [](const std::string& scans) { return "-scans /dev/fd/3 3<<END\n" + scans + "END\n"; };
  const auto greyScans = [&](int32_t count) {
    // The DC coefficients bit by bit, which needs no Huffman tables after the first scan, then one AC coefficient per
    // scan until the last scan takes the rest.
    constexpr int32_t kDcBits = 11;
    // The first scan sends the DC down to bit 10 and ten more add bits 9 to 0, which makes 11
    // scans. For 16 scans `lastBand` is then 5: coefficients 1 to 4 get a scan each and the last
    // takes 5 to 63.
    std::string scans = "0: 0-0, 0, " + std::to_string(kDcBits - 1) + ";\n";
    for (int32_t bit = kDcBits - 2; bit >= 0; --bit)
      scans += "0: 0-0, " + std::to_string(bit + 1) + ", " + std::to_string(bit) + ";\n";
    const int32_t lastBand = count - kDcBits;
    for (int32_t band = 1; band < lastBand; ++band)
      scans += "0: " + std::to_string(band) + "-" + std::to_string(band) + ", 0, 0;\n";
    return filtered(grey, "jpegtran " + script(scans + "0: " + std::to_string(lastBand) + "-63, 0, 0;\n"));
  };
  const Bytes sixteenScans = greyScans(16), seventeenScans = greyScans(17);
  // Each component is in a scan of its own, while the frame still declares luma two blocks high,
  // or four in the next one.
  const Bytes separateHalfHeight = filtered(paintedJpeg(40, 32, "-sample 1x2"), "jpegtran " + script("0;1;2;\n"));
  const Bytes separateQuarterHeight = filtered(paintedJpeg(40, 32, "-sample 1x4"), "jpegtran " + script("0;1;2;\n"));

  // kAccepted is for changes that leave the coded data at odds with the headers: the file has to
  // decode, but there is no picture to compare with. kSamePicture compares with the fixture, byte
  // for byte.
  enum Outcome { kRefused, kAccepted, kSamePicture, kAsDjpeg };
  struct Row {
    std::string what;
    // A reference, unlike the file beside it: the fixtures are locals of the test and have to
    // outlive the rows.
    const Bytes& fixture;
    Bytes file;
    Outcome outcome;
  };
  const Segment comment = {kCom, {'n', 'o', 't', 'e'}};
  const auto junk = [](size_t count, const Bytes& file) {
    Bytes junked(count, 0);
    junked.insert(junked.end(), file.begin(), file.end());
    return junked;
  };
  // Frame and scans call the components of ids 1, 2, 3 by these.
  const auto renamed = [](std::array<uint8_t, 3> ids) {
    // Turns both places where ids occur, so that frame and scans still agree. Scans are translated
    // through their old id: with ids 0, 1, 2 a member 3 becomes ids[2], which is 2.
    return [ids](Layout& layout) {
      for (size_t component = 0; component < ids.size(); ++component)
        layout.frame().payload[frameId(component)] = ids[component];
      for (Segment& scan : layout.segments) {
        if (scan.marker != kSos) continue;
        for (size_t member = 0; member < scan.payload[0]; ++member)
          scan.payload[scanId(member)] = ids[scan.payload[scanId(member)] - 1];
      }
    };
  };
  // The high half of a sampling byte is the horizontal factor and the low half the vertical one,
  // so 0x41 is 4x1. Only the header changes, while the data stays coded for the old sampling; that
  // is why the accepted rows promise no picture.
  const auto sampled = [](uint8_t luma, uint8_t chroma) {
    return [=](Layout& layout) {
      layout.frame().payload[frameSampling(0)] = luma;
      layout.frame().payload[frameSampling(1)] = layout.frame().payload[frameSampling(2)] = chroma;
    };
  };
  // The first scan of a file of three components with its first `count` members, or with members for ids 4 and on.
  const auto scanOf = [](uint8_t count) {
    // For four members the loop inserts id 4 behind the third and the erase below removes nothing.
    // For two it removes bytes 5 and 6, the third member, and for none all of 1 to 6. The count is
    // set last and the three bytes of band and bits stay.
    return [count](Layout& layout) {
      Bytes& payload = layout(kSos).payload;
      constexpr uint8_t kEveryTable = 0x11;
      for (uint8_t id = 4; id <= count; ++id) payload.insert(payload.begin() + scanId(id - 1), {id, kEveryTable});
      payload.erase(payload.begin() + scanId(std::min<uint8_t>(count, 3)), payload.begin() + scanId(3));
      payload[0] = count;
    };
  };
  const auto copiesOfTheFirstHuffmanTable = [](int32_t count) {
    return [count](Layout& layout) {
      // The copies define the same table again, so they add to the number of tables and leave
      // their content as it was. The baseline file has four tables, so 12 copies make sixteen; the
      // progressive one has ten, so 6 do.
      const size_t first = layout.indexOf(kDht);
      for (int32_t copy = 0; copy < count; ++copy) layout.insert(first, {layout.segments[first]});
    };
  };
  // The mask picks the half to replace: F0 for the DC table's id, 0F for the AC table's. A byte
  // 0x00 with mask F0 and value 0x20 becomes 0x20: DC table 2, and the AC table as before.
  const auto scanTable = [](int32_t scan, uint8_t mask, uint8_t value) {
    return [=](Layout& layout) {
      uint8_t& tables = layout(kSos, scan).payload[scanTables(0)];
      tables = (tables & ~mask) | value;
    };
  };

  // Most limits appear as two neighbouring rows, the last value taken and the first refused, so
  // that a bound moved by one in either direction fails a row.
  std::vector<Row> rows = {
      {"1023 bytes before the start of the image", baseline, junk(1023, baseline), kSamePicture},
      {"1024 bytes before the start of the image", baseline, junk(1024, baseline), kRefused},
      {"fill bytes before a marker", baseline,
       patched(baseline,
               [](Layout& layout) {
                 // Raw bytes in front of the table's own 0xFF, so that four of them come before
                 // the marker's code.
                 layout.insert(layout.indexOf(kDqt), {{0, {0xFF, 0xFF, 0xFF}, {}, -1, true}});
               }),
       kAsDjpeg},
      {"a comment", baseline,
       patched(baseline, [&](Layout& layout) { layout.insert(layout.indexOf(kSof0), {comment}); }), kAsDjpeg},
      {"a comment longer than the data", baseline,
       patched(baseline,
               [&](Layout& layout) {
                 layout.insert(layout.indexOf(kSof0), {comment});
                 // The length now reaches beyond the end of the file, while the comment's four
                 // bytes are written as before.
                 layout(kCom).length = 0xFFFF;
               }),
       kRefused},
      {"markers that the decoder passes over", baseline,
       patched(baseline,
               [](Layout& layout) {
                 // A second start marker, a DNL segment whose height of 0x20 is the 32 that the
                 // frame has, and the marker 01; the first and the last of them have no length.
                 layout.insert(layout.indexOf(kSof0),
                               {{0xD8, {}, {}, -1, true}, {0xDC, {0x00, 0x20}}, {0x01, {}, {}, -1, true}});
               }),
       kSamePicture},
      {"an extended sequential frame", baseline,
       patched(baseline, [](Layout& layout) { layout.frame().marker = kSof1; }), kAsDjpeg},
      {"a scan header in place of the frame header", baseline,
       patched(baseline, [](Layout& layout) { layout.frame().marker = kSos; }), kRefused},
      {"zeros between a marker's prefix and its code", baseline,
       patched(baseline,
               [](Layout& layout) {
                 Segment& tables = layout(kDqt);
                 // Taken before the insert below, which makes the payload longer. The header is
                 // then written by hand as part of the raw bytes, with two zeros between 0xFF and
                 // the code DB, and file() adds neither marker nor length.
                 const uint8_t length = tables.payload.size() + 2;
                 tables.payload.insert(tables.payload.begin(), {0xFF, 0x00, 0x00, kDqt, 0, length});
                 tables.marker = 0;
                 tables.standalone = true;
               }),
       kSamePicture},
      {"a lossless frame", baseline, patched(baseline, [](Layout& layout) { layout.frame().marker = kSof3; }),
       kRefused},
      {"an arithmetic-coded frame", baseline, patched(baseline, [](Layout& layout) { layout.frame().marker = kSof9; }),
       kRefused},
      {"no frame header", baseline,
       patched(baseline,
               [](Layout& layout) { layout.segments.erase(layout.segments.begin() + layout.indexOf(kSof0)); }),
       kRefused},
      {"a second frame header", baseline,
       patched(baseline, [](Layout& layout) { layout.insert(layout.indexOf(kSos), {layout.frame()}); }), kRefused},
      {"the end of the image in place of the scan", baseline,
       patched(baseline, [](Layout& layout) { layout.segments.erase(layout.segments.begin() + layout.indexOf(kSos)); }),
       kRefused},
      {"no end of the image", baseline, patched(baseline, [](Layout& layout) { layout.segments.pop_back(); }),
       kSamePicture},

      {"chroma quantisers in table 3", baseline,
       patched(baseline,
               [](Layout& layout) {
                 // The first payload byte holds the precision in its high half and the table's id
                 // in its low half, so 3 means table 3 with 8-bit quantisers. Both chroma
                 // components have to follow the table to its new id.
                 layout(kDqt, 1).payload[0] = 3;
                 layout.frame().payload[frameTable(1)] = layout.frame().payload[frameTable(2)] = 3;
               }),
       kAsDjpeg},
      {"a component that names quantisation table 4", baseline,
       patched(baseline, [](Layout& layout) { layout.frame().payload[frameTable(2)] = 4; }), kRefused},
      {"a grey frame that names quantisation table 4", grey,
       patched(grey, [](Layout& layout) { layout.frame().payload[frameTable(0)] = 4; }), kRefused},
      {"quantisation table 4", baseline, patched(baseline, [](Layout& layout) { layout(kDqt, 1).payload[0] = 4; }),
       kRefused},
      {"16-bit quantisers", baseline,
       patched(baseline,
               [](Layout& layout) {
                 Bytes& table = layout(kDqt).payload;
                 // Sets the precision bit and gives each quantiser a high byte of zero, which
                 // takes the payload from 65 to 129 bytes and leaves the values as they were.
                 Bytes wide = {uint8_t(table[0] | 0x10)};
                 for (size_t at = 1; at < table.size(); ++at) wide.insert(wide.end(), {0, table[at]});
                 table = wide;
               }),
       kSamePicture},
      {"other high bits of the byte before the quantisers", baseline,
       patched(baseline,
               [](Layout& layout) {
                 // Bit 4, which stands for 16-bit quantisers, remains clear in both bytes, so the
                 // tables must still be read as 8-bit ones.
                 layout(kDqt, 0).payload[0] |= 0x20;
                 layout(kDqt, 1).payload[0] |= 0xE0;
               }),
       kSamePicture},
      {"two quantisation tables in one segment", baseline,
       patched(baseline,
               [](Layout& layout) {
                 Bytes& first = layout(kDqt, 0).payload;
                 // Found before anything is erased. The reference `first` stays good, because
                 // erasing an element of a vector moves only those behind it.
                 const size_t second = layout.indexOf(kDqt, 1);
                 first.insert(first.end(), layout.segments[second].payload.begin(),
                              layout.segments[second].payload.end());
                 layout.segments.erase(layout.segments.begin() + second);
               }),
       kSamePicture},
      {"a quantisation segment of length 1", baseline,
       patched(baseline, [](Layout& layout) { layout(kDqt, 1).length = 1; }), kRefused},
      {"a quantisation segment longer than the data", baseline,
       patched(baseline, [](Layout& layout) { layout(kDqt, 1).length = 0xFFFF; }), kRefused},

      {"sixteen Huffman tables", baseline, patched(baseline, copiesOfTheFirstHuffmanTable(12)), kSamePicture},
      {"seventeen Huffman tables", baseline, patched(baseline, copiesOfTheFirstHuffmanTable(13)), kRefused},
      {"sixteen Huffman tables in a progressive file", progressive,
       patched(progressive, copiesOfTheFirstHuffmanTable(6)), kSamePicture},
      {"seventeen Huffman tables in a progressive file", progressive,
       patched(progressive, copiesOfTheFirstHuffmanTable(7)), kRefused},
      {"Huffman table ids with bit 2 set", baseline,
       patched(baseline,
               [](Layout& layout) {
                 for (Segment& segment : layout.segments) {
                   // The ids 0 and 1 become 4 and 5, while the scan goes on naming 0 and 1: the
                   // picture stays only if the low two bits alone count.
                   if (segment.marker == kDht) segment.payload[0] |= 4;
                 }
               }),
       kSamePicture},
      {"four Huffman tables in one segment", baseline,
       patched(baseline,
               [](Layout& layout) {
                 Bytes& first = layout(kDht).payload;
                 for (int32_t table = 1; table < 4; ++table) {
                   // Occurrence 1 each time, not `table`: the segment just merged is erased, so
                   // the next one moves up into its place.
                   const size_t next = layout.indexOf(kDht, 1);
                   first.insert(first.end(), layout.segments[next].payload.begin(),
                                layout.segments[next].payload.end());
                   layout.segments.erase(layout.segments.begin() + next);
                 }
               }),
       kSamePicture},
      {"a Huffman segment of length 0", baseline, patched(baseline, [](Layout& layout) { layout(kDht, 2).length = 0; }),
       kRefused},
      {"a Huffman segment with a byte to spare, which opens a table that runs into the next segment", baseline,
       patched(baseline, [](Layout& layout) { layout(kDht).payload.push_back(0x01); }), kRefused},
      {"a Huffman segment longer than the data", baseline,
       patched(baseline, [](Layout& layout) { layout(kDht, 3).length = 0xFFFF; }), kRefused},
      {"a scan that names a DC table that the file lacks", baseline, patched(baseline, scanTable(0, 0xF0, 0x20)),
       kRefused},
      {"a scan that names an AC table that the file lacks", baseline, patched(baseline, scanTable(0, 0x0F, 0x02)),
       kRefused},
      {"higher bits of the scan's table ids", baseline,
       patched(baseline,
               [](Layout& layout) {
                 // CC sets the upper two bits of both table ids in each of the three members.
                 for (size_t member = 0; member < 3; ++member) layout(kSos).payload[scanTables(member)] |= 0xCC;
               }),
       kSamePicture},

      {"a restart interval of length 3", baseline, patched(baseline, [](Layout& layout) { layout(kDri).length = 3; }),
       kRefused},
      {"a restart interval of length 5", baseline, patched(baseline, [](Layout& layout) { layout(kDri).length = 5; }),
       kRefused},

      {"a precision of 12 bits", baseline,
       patched(baseline, [](Layout& layout) { layout.frame().payload[kFramePrecision] = 12; }), kRefused},
      {"a width of 1", baseline, patched(baseline, [](Layout& layout) { layout.frame().payload[kFrameWidth + 1] = 1; }),
       kAsDjpeg},
      {"a height of 1", baseline,
       patched(baseline, [](Layout& layout) { layout.frame().payload[kFrameHeight + 1] = 1; }), kAsDjpeg},
      {"a height of 0, given later in a DNL segment", baseline,
       patched(baseline,
               [](Layout& layout) {
                 // The segment before the end of the image gives the true height, 0x20, after the
                 // scan. The header is refused without looking that far.
                 layout.frame().payload[kFrameHeight + 1] = 0;
                 layout.insert(layout.indexOf(kEoi), {{0xDC, {0x00, 0x20}}});
               }),
       kRefused},
      {"no components", baseline, patched(baseline, [](Layout& layout) { layout.frame().payload[kFrameCount] = 0; }),
       kRefused},
      {"two components", baseline, patched(baseline, [](Layout& layout) { layout.frame().payload[kFrameCount] = 2; }),
       kRefused},
      {"two components, and a scan of both", baseline,
       patched(baseline,
               [](Layout& layout) {
                 layout.frame().payload[kFrameCount] = 2;
                 // The third member goes from the scan too, so that the scan agrees with the frame
                 // and the count of two is the only thing to object to.
                 Bytes& payload = layout(kSos).payload;
                 payload.erase(payload.begin() + scanId(2), payload.begin() + scanId(3));
                 payload[0] = 2;
               }),
       kRefused},
      {"four components", baseline, patched(baseline, [](Layout& layout) { layout.frame().payload[kFrameCount] = 4; }),
       kRefused},
      {"component ids 0, 1, 2", baseline, patched(baseline, renamed({{0, 1, 2}})), kAsDjpeg},
      {"component ids 0, 1, 2 in a progressive file", progressive, patched(progressive, renamed({{0, 1, 2}})),
       kAsDjpeg},
      {"component ids 2, 3, 4", baseline, patched(baseline, renamed({{2, 3, 4}})), kRefused},
      {"component ids 0, 1, 3", baseline, patched(baseline, renamed({{0, 1, 3}})), kRefused},
      {"component ids 0, 1, 3, and a scan of the first two", baseline,
       patched(baseline,
               [&](Layout& layout) {
                 // The scan names only ids 0 and 1, so the refusal has to come from the frame's
                 // third id and not from the scan's.
                 renamed({{0, 1, 3}})(layout);
                 Bytes& payload = layout(kSos).payload;
                 payload.erase(payload.begin() + scanId(2), payload.begin() + scanId(3));
                 payload[0] = 2;
               }),
       kRefused},
      {"components listed from the last", baseline,
       patched(baseline,
               [](Layout& layout) {
                 Bytes& payload = layout.frame().payload;
                 // Moves the nine bytes of the three entries round by one, so the frame lists ids
                 // 2, 3, 1. The scan still has luma first, so the decoder has to match the two by
                 // id and not by place.
                 std::rotate(payload.begin() + frameId(0), payload.begin() + frameId(1), payload.end());
               }),
       kSamePicture},

      {"luma 4x1", baseline, patched(baseline, sampled(0x41, 0x11)), kAccepted},
      {"luma 1x4", baseline, patched(baseline, sampled(0x14, 0x11)), kAccepted},
      {"luma 4x2", baseline, patched(baseline, sampled(0x42, 0x11)), kRefused},
      {"luma 2x4", baseline, patched(baseline, sampled(0x24, 0x11)), kRefused},
      {"luma 4x1 and chroma 1x4", baseline, patched(baseline, sampled(0x41, 0x14)), kRefused},
      {"luma 0x2", baseline, patched(baseline, sampled(0x02, 0x11)), kRefused},
      {"luma 2x0", baseline, patched(baseline, sampled(0x20, 0x11)), kRefused},
      {"luma 3x1", baseline, patched(baseline, sampled(0x31, 0x11)), kRefused},
      {"chroma 1x3", baseline, patched(baseline, sampled(0x11, 0x13)), kRefused},
      {"luma 8x1", baseline, patched(baseline, sampled(0x81, 0x11)), kRefused},
      {"chroma 1x8", baseline, patched(baseline, sampled(0x11, 0x18)), kRefused},
      {"progressive luma 2x1", progressive, patched(progressive, sampled(0x21, 0x11)), kAccepted},
      {"progressive luma 1x2", progressive, patched(progressive, sampled(0x12, 0x11)), kAccepted},
      {"progressive luma 1x3", progressive, patched(progressive, sampled(0x13, 0x11)), kRefused},
      {"progressive chroma 1x3", progressive, patched(progressive, sampled(0x11, 0x13)), kRefused},
      {"progressive luma 1x4", progressive, patched(progressive, sampled(0x14, 0x11)), kRefused},
      {"progressive luma 1x4, in its DC scan alone", progressive,
       patched(progressive,
               [&](Layout& layout) {
                 sampled(0x14, 0x11)(layout);
                 // Keeps everything up to the first scan and the end marker behind the last one.
                 // The first scan carries only the DC.
                 layout.segments.erase(layout.segments.begin() + layout.indexOf(kSos) + 1, layout.segments.end() - 1);
               }),
       kRefused},
      {"progressive chroma 1x4", progressive, patched(progressive, sampled(0x11, 0x14)), kRefused},
      {"grey sampling 0x0", grey,
       patched(grey, [](Layout& layout) { layout.frame().payload[frameSampling(0)] = 0x00; }), kSamePicture},
      {"grey sampling 3x3", grey,
       patched(grey, [](Layout& layout) { layout.frame().payload[frameSampling(0)] = 0x33; }), kSamePicture},

      {"a scan of no components", baseline, patched(baseline, scanOf(0)), kRefused},
      {"a scan of four components", baseline, patched(baseline, scanOf(4)), kRefused},
      {"a scan header one byte too long", baseline,
       patched(baseline, [](Layout& layout) { layout(kSos).length = int32_t(layout(kSos).payload.size()) + 3; }),
       kRefused},
      {"a scan header one byte too short", baseline,
       patched(baseline, [](Layout& layout) { layout(kSos).length = int32_t(layout(kSos).payload.size()) + 1; }),
       kRefused},
      {"a scan of two of three components", baseline, patched(baseline, scanOf(2)), kAccepted},
      {"a scan of component 4", baseline,
       patched(baseline, [](Layout& layout) { layout(kSos).payload[scanId(2)] = 4; }), kRefused},
      {"a baseline scan that names a band and bits", baseline,
       patched(baseline,
               [](Layout& layout) {
                 Bytes& payload = layout(kSos).payload;
                 // The last three bytes are the start of the band, its end, and the bits. They
                 // mean something only in a progressive file, so a sequential scan is to read as
                 // if they were not there.
                 payload.end()[-3] = 5;
                 payload.end()[-2] = 9;
                 payload.end()[-1] = 0x21;
               }),
       kSamePicture},
      {"successive approximation from bit 15", progressive,
       patched(progressive,
               [](Layout& layout) {
                 // The first DC scan now stops at bit 15, and the later DC refinement, which is
                 // scan 6, goes from 15 to 14. The halves still fit together, but the values are
                 // not those of the fixture.
                 layout(kSos, 0).payload.end()[-1] = 0x0F;
                 layout(kSos, 6).payload.end()[-1] = 0xFE;
               }),
       kAccepted},
      {"a first progressive scan that starts at coefficient 5", progressive,
       patched(progressive, [](Layout& layout) { layout(kSos, 0).payload.end()[-3] = 5; }), kSamePicture},
      {"a band that ends before it starts", progressive,
       patched(progressive, [](Layout& layout) { layout(kSos, 1).payload.end()[-3] = 6; }), kRefused},
      {"a band of one coefficient", progressive,
       patched(progressive, [](Layout& layout) { layout(kSos, 1).payload.end()[-3] = 5; }), kAccepted},
      {"band limits with bit 6 set", progressive,
       patched(progressive,
               [](Layout& layout) {
                 // Adds 64 to the limits: 0 becomes 64 in the DC scan, and 1 and 5 become 65 and
                 // 69 in the next. The picture stays the same only if the low six bits alone are
                 // used.
                 layout(kSos, 0).payload.end()[-2] |= 0x40;
                 layout(kSos, 1).payload.end()[-3] |= 0x40;
                 layout(kSos, 1).payload.end()[-2] |= 0x40;
               }),
       kSamePicture},
      {"a DC scan that names an AC table that the file lacks", progressive,
       patched(progressive, scanTable(0, 0x0F, 0x03)), kSamePicture},
      {"an AC scan that names a DC table that the file lacks", progressive,
       patched(progressive, scanTable(1, 0xF0, 0x30)), kSamePicture},
      {"a DC refinement that names a DC table that the file lacks", progressive,
       patched(progressive, scanTable(6, 0xF0, 0x30)), kSamePicture},
      {"a DC scan that names a DC table that the file lacks", progressive,
       patched(progressive, scanTable(0, 0xF0, 0x30)), kRefused},
      {"an AC scan that names an AC table that the file lacks", progressive,
       patched(progressive, scanTable(1, 0x0F, 0x03)), kRefused},
      {"sixteen scans", sixteenScans, sixteenScans, kAsDjpeg},
      {"seventeen scans", seventeenScans, seventeenScans, kRefused},
      {"a damaged scan header after the last coefficient", progressive,
       patched(progressive,
               [](Layout& layout) {
                 // A header that claims nine components and ends there. All coefficients have been
                 // sent by then, so it must not lead to a refusal.
                 layout.insert(layout.indexOf(kEoi), {{kSos, {9}}});
               }),
       kSamePicture},
      {"the end of the image after three scans", progressive,
       patched(progressive,
               [](Layout& layout) {
                 // Erases from behind the third scan up to the end marker, later Huffman tables
                 // included. What the missing scans would have added stays as the first three left
                 // it.
                 layout.segments.erase(layout.segments.begin() + layout.indexOf(kSos, 2) + 1,
                                       layout.segments.end() - 1);
               }),
       kAccepted},
      {"one-component scans of a frame two blocks high", separateHalfHeight, separateHalfHeight, kAsDjpeg},
      {"one-component scans of a frame four blocks high", separateQuarterHeight, separateQuarterHeight, kRefused},
  };
  // The data ends inside each kind of segment, five bytes after its marker.
  for (const auto& [what, fixture, marker, occurrence] : {std::tuple{"a quantisation segment", &baseline, kDqt, 1},
                                                          {"the frame header", &baseline, kSof0, 0},
                                                          {"a Huffman segment", &baseline, kDht, 3},
                                                          {"the restart interval", &baseline, kDri, 0},
                                                          {"the scan header", &baseline, kSos, 0},
                                                          {"a later Huffman segment", &progressive, kDht, 4},
                                                          {"a later scan header", &progressive, kSos, 3}}) {
    const Layout layout(*fixture);
    const size_t index = layout.indexOf(marker, occurrence);
    // Written only as far as the segment itself and then cut to five bytes from where it starts:
    // the marker, the length and one byte of payload.
    Bytes file = layout.file(index + 1);
    file.resize(layout.file(index).size() + 5);
    rows.push_back({std::string("the end of the data inside ") + what, *fixture, file, kRefused});
  }

  // The refusals are judged from the constructor's result alone, as it covers the headers and the
  // search for the scans. ASSERT ends the test at the first file wrongly refused, since there is
  // nothing to decode.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Decoding decoding(row.file);
    if (row.outcome == kRefused) {
      EXPECT_EQ(decoding.result, TVK_BAD_DATA);
      continue;
    }
    ASSERT_EQ(decoding.result, TVK_OK);
    const Bytes pixels = decoding.decode(kRgb888);
    if (row.outcome == kSamePicture) {
      EXPECT_TRUE(pixels == Decoding(row.fixture).decode(kRgb888));
    }
    if (row.outcome == kAsDjpeg) {
      // The changes may leave djpeg something to warn about, so its warnings are let through here.
      const Difference difference = differenceToDjpeg(row.file, /*luma=*/false, /*warns=*/true);
      EXPECT_LE(difference.largest, 5);
      EXPECT_GE(difference.psnr, 48);
    }
  }
}

// The first 128 application segments before the frame header are recorded where they stand; the last APP0 is kept
// wherever it stands.
// A cached picture is the encoder's file with 0xEE in place of the 0xFF of its first marker: djpeg and the decoder's
// plain header refuse it, and the header that takes a cache reads it to the picture of the plain file.
TEST(JpegDecoder, ACachedPictureIsTheFileWithAnotherStartThatOnlyTheCacheHeaderTakes) {
  constexpr int32_t kWidth = 37, kHeight = 21;
  tvk_vyn_Environment env;
  tvk_vyn_construct_Environment(&env);
  Bytes pixels(3 * kWidth * kHeight);
  for (size_t at = 0; at < pixels.size(); ++at) pixels[at] = uint8_t(at * 7 % 251);
  OwnedImage picture(&env);
  tvk_vyn_Image_init(&picture, kWidth, kHeight, pixels.data(), kRgb888);
  // Encodes the picture with either of the two header calls and is otherwise the same, so a
  // difference between the files can come only from the header.
  const auto encoded = [&](bool cached) {
    tvk_vyn_JpegEnc encoder;
    tvk_vyn_construct_JpegEnc(&encoder, &env);
    Bytes file(1 << 16);
    tvk_vyn_OStreamMemory output;
    tvk_vyn_construct_OStreamMemory(&output, &env);
    tvk_vyn_OStreamMemory_setMemory(&output, file.data(), file.data() + file.size());
    tvk_Result result =
        tvk_vyn_JpegEnc_init(&encoder) | tvk_vyn_JpegEnc_begin(&encoder, kRgb888, kWidth, kHeight, 16, 16, 3, 200, 0) |
        (cached ? tvk_vyn_JpegEnc_headerCache : tvk_vyn_JpegEnc_header)(&encoder, &output.base, nullptr);
    // The picture of 37 x 21 takes 3 x 2 MCUs of 16 x 16, and those at the right and the bottom
    // reach beyond its edge.
    for (int32_t mcu = 0; mcu < encoder.mcuColumns * encoder.mcuRows; ++mcu)
      result |=
          tvk_vyn_JpegEnc_writeMCU(&encoder, &picture, mcu % encoder.mcuColumns * 16, mcu / encoder.mcuColumns * 16);
    result |= tvk_vyn_JpegEnc_end(&encoder);
    EXPECT_EQ(result, TVK_OK);
    tvk_vyn_destruct_JpegEnc(&encoder);
    file.resize(tell(output.base));
    return file;
  };
  const Bytes plain = encoded(false), cached = encoded(true);
  ASSERT_EQ(cached.size(), plain.size());
  EXPECT_EQ(std::pair(cached[0], cached[1]), std::pair(uint8_t(0xEE), uint8_t(0xD8)));
  EXPECT_TRUE(std::equal(cached.begin() + 1, cached.end(), plain.begin() + 1));
  const Bytes expected = Decoding(plain).decode(kRgb888);
  // The check that makes the refusal below mean something: djpeg does read the plain file, so the
  // first byte alone makes it refuse the cached one.
  EXPECT_FALSE(filtered(plain, "djpeg").empty());
  const auto path = std::filesystem::temp_directory_path() / ("cached." + std::to_string(getpid()));
  writeFile(path, cached);
  // Calls runCommand() directly, because filtered() would count the expected failure of djpeg as a
  // failure of the test.
  EXPECT_FALSE(runCommand("djpeg " + quoted(path) + " > /dev/null 2>&1").succeeded);
  std::filesystem::remove(path);

  Decoding refusing(cached);
  EXPECT_EQ(refusing.result, TVK_BAD_DATA);
  Decoding taking(cached);
  // The constructor has already tried the plain header on this file and been refused. The stream
  // is set to the start again, so that the cache header sees the file from its first byte.
  tvk_vyn_IStreamMemory_setMemory(&taking.stream, cached.data(), cached.data() + cached.size());
  ASSERT_EQ(tvk_vyn_JpegDec_headerCache(&taking.decoder, &taking.stream.base) |
                tvk_vyn_JpegDec_moveToScanHead(&taking.decoder),
            TVK_OK);
  // Still holds the constructor's refusal, which decode() would join to the code of begin and
  // report as a failure.
  taking.result = TVK_OK;
  EXPECT_TRUE(taking.decode(kRgb888) == expected);
}

// Where the decoder finds the EXIF thumbnail of a file: the bytes there are the thumbnail that exiftool takes out, in
// either byte order and with entries before and after it.
TEST(JpegDecoder, FindsTheExifThumbnailWhereExiftoolDoes) {
  constexpr int32_t kWidth = 90, kHeight = 70;
  Bytes pixels(3 * kWidth * kHeight);
  for (size_t at = 0; at < pixels.size(); ++at) pixels[at] = uint8_t(at * 13 % 241);
  for (const uint32_t order : {TARVEK_EXIF_WRITE_BIG_ENDIAN, TARVEK_EXIF_WRITE_LITTLE_ENDIAN}) {
    SCOPED_TRACE(order);
    tarvek_JpegEngine engine = nullptr;
    ASSERT_EQ(tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr), TVK_OK);
    const tarvek_ImageData image = {kWidth, kHeight, {pixels.data()}};
    tarvek_JpegEngine_EncodeParam param = {16, 16, 3, 200, 0};
    Bytes file(1 << 17);
    int32_t size = 0;
    tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_ENCODE_EXIF);
    tarvek_JpegEngine_setImageFormat(&engine, "RGB888");
    tarvek_JpegEngine_setEncodeParam(&engine, &param);
    tarvek_JpegEngine_setInputImage(&engine, &image);
    tarvek_JpegEngine_setOutputData(&engine, file.data(), file.size());
    tarvek_JpegEngine_setTiffEndian(&engine, order);
    // An entry in the primary list and one in the GPS list, to put other data around the
    // thumbnail's own. The lengths count the terminating zero: six letters make 7, ten characters
    // make 11.
    tarvek_JpegEngine_setExifTagAscii(&engine, TARVEK_EXIF_IFD_PRIMARY, 271, "Tarvek", 7);
    tarvek_JpegEngine_setExifTagAscii(&engine, TARVEK_EXIF_IFD_GPS, 29, "2026:12:30", 11);
    tarvek_JpegEngine_setDcfThumbnail(&engine);
    tvk_Result result = tarvek_JpegEngine_start(&engine);
    // TVK_IN_PROGRESS asks for another call and TVK_OK from process means done. Any other code,
    // whether from start or from process, also ends the loop and then fails the check below.
    while (result == TVK_OK || result == TVK_IN_PROGRESS) {
      result = tarvek_JpegEngine_process(&engine, nullptr);
      if (result == TVK_OK) break;
    }
    EXPECT_EQ(result, TVK_OK);
    tarvek_JpegEngine_getOutputSize(&engine, &size);
    tarvek_JpegEngine_stop(&engine);
    tarvek_JpegEngine_finalize(&engine);
    file.resize(size);

    const Bytes expected = filtered(file, "exiftool -b -ThumbnailImage -");
    // Keeps an empty answer of exiftool from agreeing with a thumbnail that was not found.
    ASSERT_GT(expected.size(), 100u);
    Decoding decoding(file);
    // The constructor read the header without any lists. They are attached now, one for each
    // directory and at its index, and the stream is set back so that the header can be read a
    // second time with them.
    std::array<tvk_vyn_Exif, TARVEK_EXIF_IFD_COUNT> lists;
    for (int32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
      tvk_vyn_construct_Exif(&lists[ifd], &decoding.env);
      ASSERT_EQ(tvk_vyn_Exif_init(&lists[ifd], ifd, kIfdCapacity), TVK_OK);
      decoding.decoder.exifLists[ifd] = &lists[ifd];
    }
    tvk_vyn_IStreamMemory_setMemory(&decoding.stream, file.data(), file.data() + file.size());
    ASSERT_EQ(tvk_vyn_JpegDec_header(&decoding.decoder, &decoding.stream.base), TVK_OK);
    // Copied out before the lists are taken down.
    const tvk_vyn_ExifThumbnail found = decoding.decoder.thumbnail;
    for (tvk_vyn_Exif& list : lists) tvk_vyn_destruct_Exif(&list);
    EXPECT_EQ(found.kind, tvk_vyn_ExifThumbnail::kJpeg);
    // The size and the end of the thumbnail are asserted first, because the comparison below reads
    // that many bytes from both vectors. The position counts from the start of the file, not of
    // the EXIF data.
    ASSERT_EQ(size_t(found.length), expected.size());
    ASSERT_LE(size_t(found.position) + found.length, file.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + found.position));
  }
}

// What the EXIF reader gives for APP1 payloads that are not EXIF or end early: the byte order that the TIFF mark
// names, -1 where no mark is whole, and never an entry or a thumbnail.
TEST(JpegDecoder, ExifReaderNamesTheByteOrderOnlyOfAWholeMark) {
  // Rows with a counted length have zeros inside: a string_view made from a bare literal would end
  // at the first one.
  const auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // The empty directories have 20 bytes: 6 of signature, 8 of TIFF header with the offset 8 of the
  // first directory, 2 for its count of zero and 4 for the next offset. The rows of 10 bytes end
  // right after the mark, so the order is known and the data still refused.
  const struct {
    std::string what;
    Bytes payload;
    int32_t byteOrder;
    bool refused;
  } rows[] = {
      {"empty", {}, -1, true},
      {"other data", bytes("http://ns.example/xmp\0<x/>"), -1, true},
      {"a signature cut short", bytes(std::string_view("Exif\0", 5)), -1, true},
      {"a signature alone", bytes(std::string_view("Exif\0\0", 6)), -1, true},
      {"three bytes of a mark", bytes(std::string_view("Exif\0\0MM\0", 9)), -1, true},
      {"mixed marks", bytes(std::string_view("Exif\0\0MI\0*", 10)), -1, true},
      {"a big-endian mark in little-endian order", bytes(std::string_view("Exif\0\0MM*\0", 10)), -1, true},
      {"a signature without its padding", bytes(std::string_view("ExifMM\0*\0\0\0\x08\0\0", 14)), -1, true},
      {"a big-endian mark alone", bytes(std::string_view("Exif\0\0MM\0*", 10)), TARVEK_EXIF_READ_BIG_ENDIAN, true},
      {"a little-endian mark alone", bytes(std::string_view("Exif\0\0II*\0", 10)), TARVEK_EXIF_READ_LITTLE_ENDIAN,
       true},
      {"an empty big-endian IFD", bytes(std::string_view("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20)),
       TARVEK_EXIF_READ_BIG_ENDIAN, false},
      {"an empty little-endian IFD", bytes(std::string_view("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20)),
       TARVEK_EXIF_READ_LITTLE_ENDIAN, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    tvk_vyn_Environment env;
    tvk_vyn_construct_Environment(&env);
    std::array<tvk_vyn_Exif, TARVEK_EXIF_IFD_COUNT> lists;
    // The reader takes an array of pointers, so the lists live in one array and this one points to
    // them in the same order.
    std::array<tvk_vyn_Exif*, TARVEK_EXIF_IFD_COUNT> table;
    for (int32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
      tvk_vyn_construct_Exif(&lists[ifd], &env);
      ASSERT_EQ(tvk_vyn_Exif_init(&lists[ifd], ifd, kIfdCapacity), TVK_OK);
      table[ifd] = &lists[ifd];
    }
    tvk_vyn_IStreamMemory stream;
    tvk_vyn_construct_IStreamMemory(&stream, &env);
    tvk_vyn_IStreamMemory_setMemory(&stream, row.payload.data(), row.payload.data() + row.payload.size());
    tvk_vyn_ExifThumbnail thumbnail = {tvk_vyn_ExifThumbnail::kNone, 0, 0};
    // A start value other than the expected -1, so that a row without a whole mark passes only if
    // the reader itself writes the -1, even while it refuses the data.
    int32_t byteOrder = 5;
    const tvk_Result result =
        tvk_vyn_Exif_read(table.data(), &thumbnail, &byteOrder, &stream.base, int32_t(row.payload.size()));
    EXPECT_EQ(byteOrder, row.byteOrder);
    EXPECT_EQ(result, row.refused ? TVK_BAD_DATA : TVK_OK);
    EXPECT_EQ(thumbnail.kind, tvk_vyn_ExifThumbnail::kNone);
    // Checked in refused rows too: a refusal must leave no entry behind in any of the lists.
    for (const tvk_vyn_Exif& list : lists) EXPECT_EQ(list.count, 0);
    for (tvk_vyn_Exif& list : lists) tvk_vyn_destruct_Exif(&list);
  }
}

TEST(JpegDecoder, RecordsTheApplicationSegmentsBeforeTheFrame) {
  const Bytes grey = paintedJpeg(16, 16, "-grayscale");
  // 140 segments go past the 128 that can be recorded, and 3 stay well below.
  for (const int32_t before : {140, 3}) {
    SCOPED_TRACE(before);
    Layout layout(grey);
    for (int32_t segment = 0; segment < before; ++segment) {
      // Steps of 7 meet all sixteen numbers in sixteen segments, starting 0, 7, 14, 5. The
      // payloads have 0 to 4 bytes, so the positions are not evenly spaced, and segments without a
      // payload are among them.
      const uint8_t number = segment * 7 % 16;
      layout.insert(layout.indexOf(kSof0), {{uint8_t(0xE0 + number), Bytes(segment % 5, 'a')}});
    }
    // Behind the frame header come an APP0 that must become the last one known and an APP3;
    // neither may enter the records or the counts.
    layout.insert(layout.indexOf(kSof0) + 1, {{0xE0, Bytes(9, 'b')}, {0xE3, {}}});
    const Bytes file = layout.file();

    std::vector<AppSegmentRecord> expected;
    int32_t counts[TARVEK_JPEG_APP_MARKER_COUNT] = {};
    for (size_t index = 0; layout.segments[index].marker != kSof0; ++index) {
      const int32_t number = layout.segments[index].marker - 0xE0;
      // Tables give a number below 0 and comments one above 15. The segment that the encoder wrote
      // itself counts like the inserted ones. Once the records are full nothing more is counted
      // either, so `counts` has to match the records and not the file.
      if (number < 0 || number > 15 || expected.size() == kMaxAppSegmentRecords) continue;
      expected.push_back({uint32_t(layout.file(index).size()), uint16_t(number)});
      ++counts[number];
    }
    Decoding decoding(file);
    ASSERT_EQ(decoding.result, TVK_OK);
    ASSERT_EQ(decoding.decoder.appSegmentCount, int32_t(expected.size()));
    for (size_t record = 0; record < expected.size(); ++record) {
      EXPECT_EQ(decoding.decoder.appSegments[record].position, expected[record].position) << record;
      EXPECT_EQ(decoding.decoder.appSegments[record].number, expected[record].number) << record;
    }
    EXPECT_TRUE(std::equal(counts, std::end(counts), decoding.decoder.appSegmentCounts));
    const size_t lastApp0 = layout.indexOf(kSof0) + 1;
    // The position of the payload: 4 bytes behind the start of the segment, past marker and
    // length. The length is that of the payload too, the nine bytes inserted above.
    EXPECT_EQ(decoding.decoder.app0Position, int32_t(layout.file(lastApp0).size()) + 4);
    EXPECT_EQ(decoding.decoder.app0Length, 9);
  }
}

// A map holds the frame it was made for and where that frame's scans begin; followed over another frame, or to a
// place where no scan begins, it is refused.
TEST(JpegDecoder, FollowsAMapOnlyOverItsOwnFrame) {
  const Bytes file = filtered(paintedJpeg(40, 32, "-sample 2x2"), "jpegtran -progressive");
  Decoding recording(file, kDecodeImage | kRecordMap);
  const Bytes expected = recording.decode(kRgb888), map = recording.mapFile();
  ASSERT_EQ(recording.decoder.scanCount, 10);
  // Gives a copy of the map in which one scan begins elsewhere. Positions are stored with the high
  // byte first, so 0x0102 is written as 0, 0, 1, 2. Scans count from 0.
  const auto withScanAt = [&](int32_t scan, uint32_t position) {
    constexpr size_t kFirstScanPosition = 19;  // after the tag, the sizes, the MCU, the components and the count
    Bytes changed = map;
    for (size_t byte = 0; byte < sizeof position; ++byte)
      changed[kFirstScanPosition + 4 * scan + byte] = position >> (24 - 8 * byte);
    return changed;
  };
  // The unchanged map works on its own file, so the refusals below come from what each case
  // changes.
  EXPECT_TRUE(Decoding(file, kDecodeImage | kFollowMap, map).decode(kRgb888) == expected);

  // At 41 pixels wide the frame still has 3 columns of MCUs, just as at 40, so a comparison of MCU
  // counts would not be enough. The place two bytes before the end of the file holds the end
  // marker, and the last position is -1 when read as a signed number.
  const struct {
    const char* what;
    Bytes file;
    Bytes map;
  } cases[] = {
      {"a wider frame", filtered(paintedJpeg(41, 32, "-sample 2x2"), "jpegtran -progressive"), map},
      {"a higher frame", filtered(paintedJpeg(40, 33, "-sample 2x2"), "jpegtran -progressive"), map},
      {"a lower MCU", filtered(paintedJpeg(40, 32, "-sample 2x1"), "jpegtran -progressive"), map},
      {"a narrower MCU", filtered(paintedJpeg(40, 32, "-sample 1x2"), "jpegtran -progressive"), map},
      {"one component", filtered(paintedJpeg(40, 32, "-sample 2x2 -grayscale"), "jpegtran -progressive"), map},
      {"a scan at the end of the image", file, withScanAt(1, file.size() - 2)},
      {"a scan beyond the data", file, withScanAt(1, file.size() + 100)},
      {"a scan at a negative position", file, withScanAt(1, UINT32_MAX)},
  };
  for (const auto& [what, other, otherMap] : cases)
    EXPECT_EQ(Decoding(other, kDecodeImage | kFollowMap, otherMap).result, TVK_BAD_DATA) << what;
}

// Rows passed over without drawing leave the decoder where reading them would have, so the rows after them come out
// the same: in files whose data ends early inside any one of their scans, and in whole ones.
TEST(JpegDecoder, SkippedRowsLeaveTheRowsAfterThemAsReadingThemWould) {
  const Bytes baseline = paintedJpeg(61, 83, "-sample 2x2");
  for (const std::string form : {"-restart 1", "-progressive"}) {
    const Bytes whole = filtered(baseline, "jpegtran " + form);
    const Layout layout(whole);
    // The whole file, and cuts half way through the data of each scan.
    std::vector<size_t> ends = {whole.size()};
    for (size_t index = 0; index < layout.segments.size(); ++index) {
      const Segment& segment = layout.segments[index];
      // The offset of the segment, 4 bytes for marker and length, the scan header's payload, and
      // then half of the coded data. A progressive file gives one such cut for each of its scans.
      if (segment.marker == kSos)
        ends.push_back(layout.file(index).size() + 4 + segment.payload.size() + segment.data.size() / 2);
    }
    for (const size_t end : ends) {
      const Bytes file(whole.begin(), whole.begin() + end);
      Decoding reading(file);
      ASSERT_EQ(reading.result | tvk_vyn_JpegDec_begin(&reading.decoder, kRgb888, 0, 0), TVK_OK);
      // One row of MCUs takes 3 * 61 * 16 = 2928 bytes of the image, and the height of 83 gives 6
      // such rows, the last of them cut.
      const int32_t rows = reading.decoder.mcuRows, rowBytes = 3 * reading.decoder.width * reading.decoder.mcuHeight;
      reading.makeImage(reading.decoder.width, reading.decoder.height, kRgb888);
      tvk_vyn_JpegDec_read(&reading.decoder, &reading.image, 0, 0);
      const Bytes expected = reading.pixels();
      // One row, half of them, all but the last, and all. In the last case nothing is left to read
      // and the comparison is over an empty range.
      for (const int32_t skipped : {1, rows / 2, rows - 1, rows}) {
        SCOPED_TRACE(testing::Message() << form << ", " << end << " of " << whole.size() << " bytes, " << skipped
                                        << " rows passed over");
        Decoding skipping(file);
        ASSERT_EQ(skipping.result | tvk_vyn_JpegDec_begin(&skipping.decoder, kRgb888, 0, 0), TVK_OK);
        skipping.makeImage(skipping.decoder.width, skipping.decoder.height, kRgb888);
        skipMcuRowsTo(skipping.decoder, skipped);
        EXPECT_EQ(skipping.decoder.mcuY, skipped);
        // Goes on from the row where the skipping ended. The rows passed over stay zero in this
        // image, so only those from `from` on are compared.
        tvk_vyn_JpegDec_read(&skipping.decoder, &skipping.image, 0, 0);
        const Bytes got = skipping.pixels();
        // With all 6 rows skipped the product is 17568, more than the 15189 bytes of the image, so
        // it is limited to keep the iterators within the vectors.
        const size_t from = std::min<size_t>(size_t(skipped) * rowBytes, got.size());
        EXPECT_TRUE(std::equal(got.begin() + from, got.end(), expected.begin() + from));
      }
    }
  }
}

// The range of bytes that a map gives for a rectangle holds all the coded data of its MCUs: with every other byte of
// the scan's data overwritten, the rectangle still decodes to the same pixels through the map. The range begins at the
// first coded byte for the first MCU row and runs to the end for the last, and for rows in between it leaves out data
// on both sides. Of several scans, the decoder reads from the first scan's data to the end of the file.
TEST(JpegDecoder, AMapsRangeOfBytesHoldsAllThatARectangleNeeds) {
  constexpr int32_t kWidth = 150, kHeight = 120;  // 10 x 8 MCUs of 16 x 16
  const Bytes baseline = paintedJpeg(kWidth, kHeight, "-sample 2x2");
  const Bytes expected = Decoding(baseline).decode(kRgb888);
  const auto dataOf = [](const Bytes& file) {
    const Layout layout(file);
    const size_t scan = layout.indexOf(kSos);
    // The first scan's coded data begins behind its marker, length and payload. A baseline file
    // has only this one scan, so there the range is all its coded data.
    const size_t start = layout.file(scan).size() + 4 + layout.segments[scan].payload.size();
    return std::pair(start, start + layout.segments[scan].data.size());
  };
  const auto [dataStart, dataEnd] = dataOf(baseline);
  Decoding recording(baseline, kDecodeImage | kRecordMap);
  recording.decode(kRgb888);
  const Bytes map = recording.mapFile();
  // An end of INT32_MAX stands for "to the end of the file". The map is taken as not const because
  // the call asks for a pointer to it.
  const auto rangeOf = [](tvk_vyn_JpegMap& of, const tvk_Rect& rect) {
    int32_t begin = -1, end = -1;
    EXPECT_EQ(tvk_vyn_JpegMap_getPosition(&of, &rect, &begin, &end), TVK_OK);
    return std::pair(begin, end);
  };

  // The third rectangle covers columns 3 to 5 of rows 3 and 4, in the middle, so data is left out
  // on both sides. The fourth ends at the right edge of row 3, and the last two reach row 7, the
  // last one.
  const struct {
    tvk_Rect rect;
    bool fromStart, toEnd;
  } cases[] = {
      {{0, 0, 1, 1}, true, false},        {{0, 0, kWidth, kHeight}, true, true}, {{60, 50, 90, 70}, false, false},
      {{140, 48, 150, 64}, false, false}, {{0, 112, 8, kHeight}, false, true},   {{100, 90, 150, 120}, false, true},
  };
  for (const auto& [rect, fromStart, toEnd] : cases) {
    SCOPED_TRACE(testing::Message() << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom);
    const auto [begin, end] = rangeOf(recording.map, rect);
    ASSERT_GE(begin, int32_t(dataStart));
    ASSERT_LE(begin, end);
    EXPECT_EQ(begin == int32_t(dataStart), fromStart);
    EXPECT_EQ(end == INT32_MAX, toEnd);
    if (!toEnd) {
      EXPECT_LT(end, int32_t(dataEnd));
    }

    Bytes damaged = baseline;
    Random random;
    for (size_t at = dataStart; at < dataEnd; ++at) {
      // Values stop at FE, so the damage puts in no new 0xFF that would read as a marker or a
      // stuffed byte. Where the range runs to the end, nothing behind it is touched.
      if (at < size_t(begin) || at >= size_t(end)) damaged[at] = random.integer(0, 0xFE);
    }
    Decoding decoding(damaged, kDecodeImage | kFollowMap, map);
    ASSERT_EQ(decoding.result | tvk_vyn_JpegDec_begin(&decoding.decoder, kRgb888, 0, 0), TVK_OK);
    decoding.makeImage(kWidth, kHeight, kRgb888);
    ASSERT_EQ(tvk_vyn_JpegDec_readMCUs(&decoding.decoder, &decoding.image, 0, 0, &rect), TVK_OK);
    const Bytes got = decoding.pixels();
    // Only the rectangle itself is compared; MCUs at its border may write pixels around it.
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      const size_t row = 3 * (size_t(y) * kWidth + rect.left), bytes = 3 * size_t(rect.right - rect.left);
      ASSERT_TRUE(std::equal(got.begin() + row, got.begin() + row + bytes, expected.begin() + row)) << "row " << y;
    }
  }

  const Bytes progressive = filtered(baseline, "jpegtran -progressive");
  Decoding progressiveRecording(progressive, kDecodeImage | kRecordMap);
  progressiveRecording.decode(kRgb888);
  EXPECT_EQ(rangeOf(progressiveRecording.map, {60, 50, 90, 70}),
            std::pair(int32_t(dataOf(progressive).first), INT32_MAX));
}

// Each read call, and the search for the scans, made where the decoder cannot serve it: it gives the code that the
// header promises (OK from the whole-picture reads after the last row) and touches neither the image nor the scans, so
// that the decode that goes on from there, or starts again, gives the bytes of one that was never disturbed. The
// decoder follows a map in all states but one, so that the calls that need a map are refused for the state alone.
TEST(JpegDecoder, RefusesEveryCallThatItsStateDoesNotAllow) {
  constexpr int32_t kWidth = 45, kHeight = 37;
  constexpr uint32_t kMapped = kDecodeImage | kFollowMap;
  constexpr uint8_t kUnwritten = 0x5A;
  const Bytes file = filtered(paintedJpeg(kWidth, kHeight, "-sample 2x2"), "jpegtran -progressive -restart 1B");
  Decoding recording(file, kDecodeImage | kRecordMap);
  const Bytes expected = recording.decode(kRgb888), map = recording.mapFile();
  // Ends inside the header of the second scan.
  const std::array<uint8_t, 2> startOfScan = {0xFF, 0xDA};
  // The inner search finds the first scan header and the outer one goes on from the byte behind
  // its start. Coded data cannot be mistaken for a header, as an 0xFF there is followed by a zero
  // or a restart code. The cut below then keeps the marker, the length and one more byte.
  const auto secondScan = std::search(std::search(file.begin(), file.end(), startOfScan.begin(), startOfScan.end()) + 1,
                                      file.end(), startOfScan.begin(), startOfScan.end());
  const Bytes cut(file.begin(), secondScan + 5);

  // The steps of a decode, in order.
  enum Step { kHeader, kFindScans, kBegin, kReadAll, kEnd };
  // Where a decode stands after the first `taken` steps, made with these settings; it goes on from step `resumeAt`.
  struct State {
    // The first `taken` steps are made with the mode, file, scale and rotation given here, and
    // `reachedWith` is the code that they should give together. The steps from `resumeAt` on use
    // the whole file at full size without a turn, so a state that a setting spoiled resumes at or
    // before the step that used it.
    const char* what;
    int32_t taken;
    int32_t resumeAt;
    tvk_Result reachedWith = TVK_OK;
    uint32_t mode = kMapped;
    const Bytes* source = nullptr;  // the file
    int32_t scaleIndex = 0;
    int32_t rotation = 0;
  };
  const State nothingRead = {"nothing read", 0, kHeader}, headerRead = {"the header read", 1, kFindScans},
              scansOpen = {"the scans open", 2, kBegin}, allRead = {"every row read", 4, kHeader},
              ended = {"ended", 5, kHeader},
              withoutMap = {.what = "begun without a map", .taken = 3, .resumeAt = kReadAll, .mode = kDecodeImage},
              beginRefused = {.what = "begin refused",
                              .taken = 3,
                              .resumeAt = kBegin,
                              .reachedWith = TVK_UNSUPPORTED,
                              .scaleIndex = kEighthScale + 1},
              turnedTooFar = {.what = "begun with a turn of four quarters",
                              .taken = 3,
                              .resumeAt = kBegin,
                              .rotation = kRotationCount},
              scansRefused = {.what = "the scans refused",
                              .taken = 2,
                              .resumeAt = kHeader,
                              .reachedWith = TVK_BAD_DATA,
                              .source = &cut},
              begunWithoutScans = {.what = "the scans refused, then begun",
                                   .taken = 3,
                                   .resumeAt = kHeader,
                                   .reachedWith = TVK_BAD_DATA,
                                   .source = &cut};

  enum Call { kRead, kReadScanline, kReadMcu, kReadMcus, kReadCoefficients, kReadCoefficientScanline, kSearch };
  constexpr const char* kCallNames[] = {"read",         "readMCUScanline",         "readMCU",       "readMCUs",
                                        "readDCTCoeff", "readDCTCoeffMCUScanline", "moveToScanHead"};
  struct Row {
    State state;
    Call call;
    tvk_Result expected;
  };
  // The rows with an answer or a state of their own; the loop below adds the seven states in which
  // each of the six read calls is refused, 42 rows more.
  std::vector<Row> rows = {
      {nothingRead, kSearch, TVK_BAD_DATA},
      {ended, kSearch, TVK_BAD_DATA},
      {withoutMap, kReadMcu, TVK_BAD_STATE},
      {withoutMap, kReadMcus, TVK_BAD_STATE},
      {turnedTooFar, kReadMcus, TVK_BAD_STATE},
      {allRead, kReadScanline, TVK_BAD_STATE},
      {allRead, kReadCoefficientScanline, TVK_BAD_STATE},
      {allRead, kRead, TVK_OK},
      {allRead, kReadCoefficients, TVK_OK},
  };
  for (const State& state :
       {nothingRead, headerRead, scansOpen, beginRefused, ended, scansRefused, begunWithoutScans}) {
    for (const Call call : {kRead, kReadScanline, kReadMcu, kReadMcus, kReadCoefficients, kReadCoefficientScanline})
      rows.push_back({state, call, TVK_BAD_STATE});
  }

  for (const Row& row : rows) {
    const State& state = row.state;
    const Call call = row.call;
    SCOPED_TRACE(std::string(kCallNames[call]) + " with " + state.what);
    // The constructor reads the map and also takes the decoder up to the scans. The init below
    // puts it back to the beginning while the map remains, so the steps start from a fresh decoder
    // with the mode of the state.
    Decoding decoding(file, kMapped, map);
    tvk_vyn_JpegDec& decoder = decoding.decoder;
    ASSERT_EQ(tvk_vyn_JpegDec_init(&decoder, kDecoderPoolSize, kDecoderPoolSize) |
                  tvk_vyn_JpegDec_setMode(&decoder, state.mode, &decoding.map, 3),
              TVK_OK);
    // Makes one step. Reading the header sets the stream to the start of the file, so a decode can
    // begin again from there in any state. The image is made anew for the read, as its size comes
    // from begin.
    const auto take = [&](int32_t step, const Bytes& source, int32_t scaleIndex, int32_t rotation) {
      switch (step) {
        case kHeader:
          tvk_vyn_IStreamMemory_setMemory(&decoding.stream, source.data(), source.data() + source.size());
          return tvk_vyn_JpegDec_header(&decoder, &decoding.stream.base);
        case kFindScans: return tvk_vyn_JpegDec_moveToScanHead(&decoder);
        case kBegin:
          // A begin refused after one that succeeded.
          if (scaleIndex > kEighthScale) tvk_vyn_JpegDec_begin(&decoder, kRgb888, 0, 0);
          return tvk_vyn_JpegDec_begin(&decoder, kRgb888, scaleIndex, rotation);
        case kReadAll:
          decoding.makeImage(decoder.scaledWidth, decoder.scaledHeight, kRgb888);
          return tvk_vyn_JpegDec_read(&decoder, &decoding.image, 0, 0);
        default: return tvk_vyn_JpegDec_end(&decoder);
      }
    };
    tvk_Result reached = TVK_OK;
    for (int32_t step = 0; step < state.taken; ++step)
      reached |= take(step, state.source ? *state.source : file, state.scaleIndex, state.rotation);
    ASSERT_EQ(reached, state.reachedWith);

    OwnedImage untouched(&decoding.env);
    tvk_vyn_Image_init(&untouched, kWidth, kHeight, nullptr, kRgb888);
    const std::span<uint8_t> pixels(untouched.planes[0].data, 3 * kWidth * kHeight);
    // A picture of one fixed byte, apart from the one that the steps decode into, so that a single
    // pixel written by the refused call shows.
    std::fill(pixels.begin(), pixels.end(), kUnwritten);
    OwnedImage coefficients[kMaxComponents] = {OwnedImage(&decoding.env), OwnedImage(&decoding.env),
                                               OwnedImage(&decoding.env)};
    for (OwnedImage& image : coefficients)
      tvk_vyn_Image_init(&image, ceilDiv(kWidth, kBlockSide) * kBlockSize, ceilDiv(kHeight, kBlockSide), nullptr,
                         kInt32);
    const tvk_Rect whole = {0, 0, kWidth, kHeight};
    const auto refused = [&] {
      switch (call) {
        case kRead: return tvk_vyn_JpegDec_read(&decoder, &untouched, 0, 0);
        case kReadScanline: return tvk_vyn_JpegDec_readMCUScanline(&decoder, &untouched, 0, 0);
        case kReadMcu: return tvk_vyn_JpegDec_readMCU(&decoder, &untouched, 0, 0, 1, 1);
        case kReadMcus: return tvk_vyn_JpegDec_readMCUs(&decoder, &untouched, 0, 0, &whole);
        case kReadCoefficients: return tvk_vyn_JpegDec_readDCTCoeff(&decoder, coefficients, 0, 0);
        case kReadCoefficientScanline: return tvk_vyn_JpegDec_readDCTCoeffMCUScanline(&decoder, coefficients, 0, 0);
        default: return tvk_vyn_JpegDec_moveToScanHead(&decoder);
      }
    };
    EXPECT_EQ(refused(), row.expected);
    // Holds for the calls that answer TVK_OK after the last row as well: they have nothing left to
    // draw.
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t value) { return value == kUnwritten; }));

    tvk_Result result = TVK_OK;
    // Goes on as far as the read of the whole picture. Had the refused call moved the decoder or
    // lost its scans, either a code or the pixels would differ here.
    for (int32_t step = state.resumeAt; step <= kReadAll; ++step) result |= take(step, file, 0, 0);
    EXPECT_EQ(result, TVK_OK);
    EXPECT_TRUE(decoding.pixels() == expected);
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
      // Walks over the doubled frame before turning, 100 x 180 pixels, which is four times the
      // source.
      for (int32_t at = 0; at < 4 * kWidth * kHeight; ++at) {
        const int32_t x = at % (2 * kWidth), y = at / (2 * kWidth);
        const tvk_Point place = turnedPixel(x, y, drawn.image.width, drawn.image.height, rotation);
        // Pixel x, y of the doubled frame comes from x / 2, y / 2 of the source, wherever the turn
        // puts it: 7, 4 comes from 3, 2. Chroma places are shifted down on both sides by the
        // format's own sharing. The division binds tighter than the shift, so the halving comes
        // first.
        ASSERT_EQ(std::tuple(to.y.at(place.x, place.y), to.v.at(place.x >> shiftX, place.y >> shiftY)),
                  std::tuple(from.y.at(x / 2, y / 2), from.v.at(x / 2 >> shiftX, y / 2 >> shiftY)))
            << kFormatNames[format] << " turned " << rotation << " at " << x << ", " << y;
      }
    }
  }
}

// At this frame size both scales are exactly one, so each sample falls on a source pixel and has
// nothing to blend. The drawer's bytes can then be held to those of the decoder alone, in RGB and
// in formats with shared chroma.
TEST(JpegDrawer, BilinearSamplingAtFullSizeChangesNothing) {
  const Bytes file = paintedJpeg(50, 90, "");
  for (const int32_t format : {kRgb565, kBgr888, kArgb8888, kYuv422Uyvy, kYuv420Semiplanar}) {
    EXPECT_TRUE(Decoding(file).draw(format, {50, 90}, 0, TARVEK_JPEG_BILINEAR) == Decoding(file).decode(format))
        << kFormatNames[format];
  }
}

}  // namespace
}  // namespace tvk::test
