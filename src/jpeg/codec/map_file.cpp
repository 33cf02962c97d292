// A map as a "JPM1" file. All numbers are big-endian:
//
//   "JPM1", width (32 bits), height (32), MCU width (8), MCU height (8), components (8),
//   scans (32), the position of each scan (32), MCUs in a group (32);
//   then for each group and scan: the growth of the bit position (from 16 bits), and for the first scan the change of
//   each DC predictor (from 8 bits, signed), for the others the end-of-band run (from 8 bits).
//
// A number that does not fit "from n bits" is replaced by an escape value and follows in twice as many.
#include <limits>
#include <span>
#include <type_traits>

#include "jpeg/codec/map.h"
#include "jpeg/support/runtime.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

constexpr uint32_t kMagic = 'J' << 24 | 'P' << 16 | 'M' << 8 | '1';
constexpr uint32_t kLargestSide = UINT16_MAX;

template <typename Number>
constexpr Number kEscape = std::is_signed_v<Number> ? std::numeric_limits<Number>::min()
                                                    : std::numeric_limits<Number>::max();

class MapWriter {
 public:
  explicit MapWriter(tvk_vyn_OStream& stream) : stream_(stream) {}

  // In the first of the types that holds the value.
  template <typename Number, typename... Wider>
  void put(int64_t value) {
    const auto narrow = static_cast<Number>(value);
    const bool fits = sizeof...(Wider) == 0 || (narrow == value && narrow != kEscape<Number>);
    if (result_ == TVK_OK)
      result_ = writeNumber<std::make_unsigned_t<Number>>(stream_, fits ? narrow : kEscape<Number>);
    if constexpr (sizeof...(Wider) > 0) {
      if (!fits) put<Wider...>(value);
    }
  }

  tvk_Result result() const { return result_; }

 private:
  tvk_vyn_OStream& stream_;
  tvk_Result result_ = TVK_OK;
};

class MapReader {
 public:
  explicit MapReader(tvk_vyn_IStream& stream) : stream_(stream) {}

  // Signed numbers come modulo 2^32. Missing bytes read as zeros.
  template <typename Number, typename... Wider>
  uint32_t get() {
    uint8_t bytes[sizeof(Number)] = {};
    if (read(stream_, bytes, sizeof bytes) != sizeof bytes) intact_ = false;
    const Number value = loadNumber<std::make_unsigned_t<Number>>(bytes, ByteOrder::kBigEndian);
    if constexpr (sizeof...(Wider) > 0) {
      if (value == kEscape<Number>) return get<Wider...>();
    }
    return value;
  }

  // Asked before allocating, so that a short file cannot claim much memory.
  bool holds(int64_t bytes) {
    const int32_t position = tell(stream_);
    if (!intact_ || bytes < 1 || position + bytes > INT32_MAX) return false;
    seek(stream_, position + bytes - 1);
    get<uint8_t>();
    seek(stream_, position);
    return intact_;
  }

  bool intact() const { return intact_; }

 private:
  tvk_vyn_IStream& stream_;
  bool intact_ = true;
};

tvk_Result readFrame(tvk_vyn_JpegMap& map, MapReader& file) {
  const uint32_t width = file.get<uint32_t>(), height = file.get<uint32_t>();
  const uint32_t mcuWidth = file.get<uint8_t>(), mcuHeight = file.get<uint8_t>(), components = file.get<uint8_t>();
  if (std::min(width, height) < 1 || std::max(width, height) > kLargestSide) return TVK_BAD_DATA;
  if (std::min(mcuWidth, mcuHeight) < kBlockSide || (components != 1 && components != kMaxComponents))
    return TVK_BAD_DATA;
  return tvk_vyn_JpegMap_init(&map, width, height, mcuWidth, mcuHeight, components);
}

tvk_Result readScans(tvk_vyn_JpegMap& map, MapReader& file) {
  const uint32_t count = file.get<uint32_t>();
  if (!file.holds(count * int64_t{sizeof(uint32_t)})) return TVK_BAD_DATA;
  if (const tvk_Result result = tvk_vyn_JpegMap_allocScanPos(&map, count)) return result;
  while (map.scanCount < map.scanCapacity) tvk_vyn_JpegMap_addScanPos(&map, file.get<uint32_t>());
  return TVK_OK;
}

tvk_Result readGroups(tvk_vyn_JpegMap& map, MapReader& file) {
  constexpr int64_t kLeastBytesPerScan = sizeof(uint16_t) + sizeof(uint8_t);
  const int32_t groupSize = file.get<uint32_t>();
  if (groupSize < 1) return TVK_BAD_DATA;
  const int32_t mcuCount = ceilDiv(map.width, map.mcuWidth) * ceilDiv(map.height, map.mcuHeight);
  if (!file.holds(kLeastBytesPerScan * map.scanCount * ceilDiv(mcuCount, groupSize))) return TVK_BAD_DATA;
  if (const tvk_Result result = tvk_vyn_JpegMap_allocMCUGroup(&map, groupSize)) return result;

  const tvk_vyn_JpegMapGroup* previous = map.groups;  // all zeros so far
  for (tvk_vyn_JpegMapGroup& group : std::span(map.groups, map.groupCount)) {
    for (int32_t scan = 0; scan < map.scanCount; ++scan) {
      group.bitPositions[scan] = previous->bitPositions[scan] + file.get<uint16_t, uint32_t>();
      if (scan > 0) group.endOfBandRuns[scan] = file.get<uint8_t, uint16_t, uint32_t>();
      for (int32_t component = 0; scan == 0 && component < map.componentCount; ++component) {
        group.predictors[component] = previous->predictors[component] + file.get<int8_t, int16_t, int32_t>();
      }
    }
    previous = &group;
  }
  return file.intact() ? TVK_OK : TVK_BAD_DATA;
}

// `previous` is null for the first group.
void writeGroup(MapWriter& file, const tvk_vyn_JpegMap& map, const tvk_vyn_JpegMapGroup& group,
                const tvk_vyn_JpegMapGroup* previous) {
  for (int32_t scan = 0; scan < map.scanCount; ++scan) {
    file.put<uint16_t, uint32_t>(group.bitPositions[scan] - (previous ? previous->bitPositions[scan] : 0));
    if (scan > 0) file.put<uint8_t, uint16_t, uint32_t>(group.endOfBandRuns[scan]);
    for (int32_t component = 0; scan == 0 && component < map.componentCount; ++component) {
      const int32_t before = previous ? previous->predictors[component] : 0;
      file.put<int8_t, int16_t, int32_t>(wrappingSub(group.predictors[component], before));
    }
  }
}

}  // namespace

tvk_Result tvk_vyn_JpegMap_write(const tvk_vyn_JpegMap* map, tvk_vyn_OStream* stream) {
  if (map->groupCount == 0) return TVK_BAD_STATE;
  MapWriter file(*stream);
  file.put<uint32_t>(kMagic);
  for (const int32_t side : {map->width, map->height}) file.put<uint32_t>(side);
  for (const int32_t small : {map->mcuWidth, map->mcuHeight, map->componentCount}) file.put<uint8_t>(small);
  file.put<uint32_t>(map->scanCount);
  for (const uint32_t position : std::span(map->scanPositions, map->scanCount)) file.put<uint32_t>(position);
  file.put<uint32_t>(map->groupSize);
  for (int32_t index = 0; index < map->groupCount; ++index) {
    writeGroup(file, *map, map->groups[index], index > 0 ? &map->groups[index - 1] : nullptr);
  }
  return file.result();
}

tvk_Result tvk_vyn_JpegMap_read(tvk_vyn_JpegMap* map, tvk_vyn_IStream* stream) {
  MapReader file(*stream);
  if (file.get<uint32_t>() != kMagic) return TVK_BAD_ARGUMENT;
  tvk_Result result = readFrame(*map, file);
  if (result == TVK_OK) result = readScans(*map, file);
  if (result == TVK_OK) result = readGroups(*map, file);
  if (result != TVK_OK) tvk_vyn_destruct_JpegMap(map);
  return result;
}
