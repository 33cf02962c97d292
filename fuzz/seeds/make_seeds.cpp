// Writes a starting corpus for each fuzz target into DIRECTORY/<target>/: small files that the engine makes itself,
// and, for the targets that read JPEG files, each FILE given, behind a few settings.
//
//   fuzz_make_seeds DIRECTORY [FILE...]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../fuzz_input.h"
#include "foundation/math/motion_matrix.h"
#include "panorama/engine/engine.h"

using namespace tvk::fuzz;
using Bytes = std::vector<uint8_t>;

namespace {

// The settings headers of the targets, as their sources define them.
constexpr size_t kDecodeSettings = 24, kMapSettings = 24, kRecodeSettings = 32;
constexpr int32_t kSettingsPerFile = 4;

std::filesystem::path directory;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(directory / target);
  std::ofstream(directory / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Settings that differ from seed to seed but not from run to run.
Bytes settings(size_t count, uint32_t seed) {
  Bytes bytes(count);
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

Bytes joined(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The first APP1 segment, markers and length included; empty if there is none.
Bytes exifSegment(const Bytes& file) {
  for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
    const size_t length = file[at + 2] << 8 | file[at + 3];
    if (file[at + 1] == 0xE1) return Bytes(file.begin() + at, file.begin() + std::min(file.size(), at + 2 + length));
    at += 2 + length;
  }
  return {};
}

// An encode with EXIF data of every type and a thumbnail.
Bytes exifFile(uint32_t order) {
  tarvek_JpegEngine engine = nullptr;
  tarvek_JpegEngine_initialize(&engine, nullptr, 0, nullptr);
  const Bytes pixels = waves(48, 32);
  Bytes file(1 << 16);
  const tarvek_ImageData image = {48, 32, {const_cast<uint8_t*>(pixels.data())}};
  const tarvek_JpegEngine_EncodeParam param = {16, 16, 3, 80, 0};
  tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_ENCODE_EXIF);
  tarvek_JpegEngine_setEncodeParam(&engine, &param);
  tarvek_JpegEngine_setInputImage(&engine, &image);
  tarvek_JpegEngine_setTiffEndian(&engine, order);
  const uint8_t bytes[] = {1, 2, 3};
  const uint16_t shorts[] = {1, 2};
  const uint32_t longs[] = {7};
  const tarvek_ExifUrational fractions[] = {{1, 3}};
  const tarvek_ExifRational signedFractions[] = {{-1, 3}};
  const double doubles[] = {2.5};
  const float floats[] = {0.5f};
  tarvek_JpegEngine_setExifTagAscii(&engine, TARVEK_EXIF_IFD_PRIMARY, 0x010F, "Maker", 6);
  tarvek_JpegEngine_setExifTagUint16(&engine, TARVEK_EXIF_IFD_PRIMARY, 0x0112, shorts, 1);
  tarvek_JpegEngine_setExifTagUrational(&engine, TARVEK_EXIF_IFD_EXIF, 0x829A, fractions, 1);
  tarvek_JpegEngine_setExifTagRational(&engine, TARVEK_EXIF_IFD_EXIF, 0x9201, signedFractions, 1);
  tarvek_JpegEngine_setExifTagUndefined(&engine, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_TAG_MAKER_NOTE, bytes, 3);
  tarvek_JpegEngine_setExifTagUint8(&engine, TARVEK_EXIF_IFD_GPS, 0x0000, bytes, 3);
  tarvek_JpegEngine_setExifTagUint32(&engine, TARVEK_EXIF_IFD_INTEROPERABILITY, 0x1001, longs, 1);
  tarvek_JpegEngine_setExifTagDouble(&engine, TARVEK_EXIF_IFD_EXIF, 0xA500, doubles, 1);
  tarvek_JpegEngine_setExifTagFloat(&engine, TARVEK_EXIF_IFD_EXIF, 0xA501, floats, 1);
  tarvek_JpegEngine_setExifThumbnail(&engine, 16, 12);
  tarvek_JpegEngine_setOutputData(&engine, file.data(), static_cast<int32_t>(file.size()));
  int32_t size = 0;
  if (runJob(&engine) == TVK_OK) tarvek_JpegEngine_getOutputSize(&engine, &size);
  tarvek_JpegEngine_stop(&engine);
  tarvek_JpegEngine_finalize(&engine);
  file.resize(size);
  return file;
}

Bytes readFile(const char* path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// A block of frames that look level at the given yaws, 0.1 radians apart.
Bytes alignmentBlock(int32_t frameCount, int32_t engineType) {
  Bytes block;
  const auto append = [&](const auto& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    block.insert(block.end(), bytes, bytes + sizeof value);
  };
  for (const int32_t word : {frameCount, 320, 240, engineType}) append(word);
  append(70.0);
  for (int32_t id = 0; id < frameCount; ++id) append(id * 2);
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    tvk_Mvec8Real motion;
    tvk_Mvec8Real_setRotationAngle(&motion, 0.1 * frame, 0.01 * frame, 0, 320, 240, 70, false);
    append(motion);
  }
  return block;
}

void writeJpegSeeds(const std::string& name, const Bytes& file, uint32_t seed) {
  for (int32_t i = 0; i < kSettingsPerFile; ++i) {
    write("jpeg_decode", name + "-" + std::to_string(i), joined(settings(kDecodeSettings, seed + i), file));
    write("jpeg_recode", name + "-" + std::to_string(i), joined(settings(kRecodeSettings, seed + i), file));
  }
  const Bytes segment = exifSegment(file);
  if (!segment.empty()) write("exif", name, joined({0}, segment));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY [FILE...]\n", argv[0]);
    return 2;
  }
  directory = argv[1];

  // Files of every MCU shape, grey, with EXIF data in both byte orders, and with a map.
  const std::array<tarvek_JpegEngine_EncodeParam, 5> shapes = {
      {{16, 16, 3, 90, 0}, {16, 8, 3, 70, 0}, {8, 8, 3, 250, 0}, {8, 16, 3, 40, 0}, {8, 8, 1, 90, 0}}};
  for (size_t i = 0; i < shapes.size(); ++i)
    writeJpegSeeds("shape" + std::to_string(i), encode(TARVEK_JPEG_ENCODE, shapes[i], 37 + 8 * i, 29 - 2 * i), i);
  for (const uint32_t order : {TARVEK_EXIF_WRITE_BIG_ENDIAN, TARVEK_EXIF_WRITE_LITTLE_ENDIAN})
    writeJpegSeeds("exif" + std::to_string(order), exifFile(order), 10 + order);
  for (int32_t i = 1; i < argc - 1; ++i)
    writeJpegSeeds("file" + std::to_string(i), readFile(argv[i + 1]), 100 + 10 * i);

  // Maps: each source with its map or its file as the input.
  for (int32_t source = 0; source < kMapSourceCount; ++source) {
    for (const bool fuzzedMap : {false, true}) {
      Bytes head = settings(kMapSettings, 20 + source);
      head[0] = static_cast<uint8_t>(source);
      head[2] = fuzzedMap;
      const MapSource& made = mapSources()[source];
      write("jpeg_map", std::to_string(source) + (fuzzedMap ? "-map" : "-file"),
            joined(head, fuzzedMap ? made.map : made.file));
    }
  }

  // Calls: each kind of job in its order, from setting the function to stop.
  const Bytes decode = {0, 0, 0, 0, 3, 0, 2, 0, 0, 40, 0, 30, 0, 0, 0, 0, 12, 13, 7, 14};
  const Bytes encode = {0, 0, 0, 5, 0, 1, 0, 0, 2, 0, 0, 40, 0, 30, 0, 0, 0, 1, 5, 0, 0, 64, 12, 13, 7, 14};
  const Bytes reencode = {1, 0, 0, 10, 0, 3, 0, 11, 30, 0, 20, 0, 5, 0, 0, 64, 12, 13, 7, 13, 7, 14};
  const Bytes transcode = {2, 0, 0, 12, 0, 3, 0, 5, 0, 0, 64, 8, 1, 2, 1, 0, 0, 0, 12, 13, 7, 13, 7, 14, 19};
  for (const auto& [name, program] :
       {std::pair{"decode", decode}, {"encode", encode}, {"reencode", reencode}, {"transcode", transcode}})
    write("jpeg_calls", name, program);

  // Writing EXIF data: programs of a few tags each.
  for (uint32_t i = 0; i < 6; ++i) write("exif", "write" + std::to_string(i), joined({1}, settings(60 + 40 * i, i)));

  for (const int32_t frames : {0, 1, 3, 12})
    write("alignment_data", "frames" + std::to_string(frames), alignmentBlock(frames, tvk::kKeyImageEngine));
  write("alignment_data", "sensor", alignmentBlock(4, tvk::kSensorDrivenEngine));

  // Patches to a sound tracker's data, for each block type, and raw data.
  for (uint8_t choice = 0; choice < 32; choice += 3)
    write("feature_data", "choice" + std::to_string(choice), {choice, 1, 0, 9, 0, 0, 0});

  // Captures: start, then frames that move to the right, stills for the stored ones, and end.
  // To the right, 64 x 48 frames and stills, 70 degrees, a preview 2 times smaller, a 60-degree sweep.
  const Bytes parameters = {3, 0, 3, 0, 2, 0, 0, 1, 1, 30, 2, 0, 1, 1, 6, 1, 40, 1, 1};
  for (uint32_t variant = 0; variant < 4; ++variant) {
    Bytes program = parameters;
    program[0] = static_cast<uint8_t>(variant < 2 ? 3 : 6 + variant);
    program.push_back(0);  // start
    for (int32_t frame = 0; frame < 10; ++frame) {
      program.insert(program.end(), {3, static_cast<uint8_t>(variant & 1 ? 0xFC : 4), 0, 0});  // move and track
      program.insert(program.end(), {2, 1, 1});                                       // the still of the last id
      if (frame % 5 == 4) program.insert(program.end(), {5, 0, 2, 0, 0, 40, 40, 0});  // the getters
    }
    program.push_back(4);  // end
    program.insert(program.end(), {5, 0, 2, 0, 0, 40, 40, 1});
    write("vistelo_api", "sweep" + std::to_string(variant), program);
  }
  return 0;
}
