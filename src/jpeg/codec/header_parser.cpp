// Everything of a JPEG file that is not entropy-coded: tables, application segments, the frame and its scans.
#include <algorithm>
#include <bit>

#include "jpeg/codec/decoder.h"
#include "jpeg/codec/map.h"
#include "jpeg/codec/markers.h"
#include "jpeg/support/runtime.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// Caps how far findStartOfImage looks for the image's first marker. An attempt costs one byte, or
// two if the first could begin a marker, so at most 2048 bytes are read.
constexpr int32_t kStartAttempts = 1024;
constexpr int32_t kSampleBits = 8;
constexpr int32_t kLargestComponentId = 3;
constexpr int32_t kLargestSamplingFactor = 4;
constexpr int32_t kLengthBytes = 2;
// In the byte that introduces a table: the quantisers have 16 bits, or the Huffman codes are for AC coefficients.
constexpr uint8_t kTableKindBit = 0x10;

constexpr int32_t highNibble(int32_t byte) { return byte >> 4; }
constexpr int32_t lowNibble(int32_t byte) { return byte & 15; }

// The fields of one segment, starting with its length. Missing bytes read as zeros and spoil the status.
class Segment {
 public:
  // The length in the file counts its own two bytes. A word of 67 therefore leaves a payload of
  // 65, the kind byte and 64 quantisers of one byte each, while a word of 0 or 1 gives a negative
  // length and spoils the status. The word must be read before tell, so that start_ is the first
  // byte of the payload.
  explicit Segment(tvk_vyn_IStream& stream) : stream_(stream) {
    length_ = word() - kLengthBytes;
    start_ = tell(stream);
    intact_ = intact_ && length_ >= 0;
  }

  // Clears the buffer first, so that callers can go on computing with defined values after a short
  // read and check status() once at the end.
  void bytes(uint8_t* into, int32_t count) {
    std::fill_n(into, count, 0);
    if (read(stream_, into, count) != count) intact_ = false;
  }
  int32_t byte() { return number<uint8_t>(); }
  int32_t word() { return number<uint16_t>(); }

  // Of the payload.
  int32_t start() const { return start_; }
  int32_t length() const { return length_; }
  // Without the test of intact_, a stream that ends inside the segment would stop advancing short
  // of length_, and the loops over tables would never finish.
  bool hasMore() const { return intact_ && tell(stream_) - start_ < length_; }
  tvk_Result status() const { return intact_ ? TVK_OK : TVK_BAD_DATA; }

  // Goes to the end of the payload from start_, not from the present position, so it doesn't
  // matter how much of it was read before. The sum is made in 64 bits because a start near the top
  // of int32_t plus a length would overflow.
  tvk_Result skip() const {
    if (intact_) seek(stream_, saturateToInt32(int64_t{start_} + length_));
    return status();
  }

 private:
  template <typename Number>
  Number number() {
    uint8_t raw[sizeof(Number)];
    bytes(raw, sizeof raw);
    return loadNumber<Number>(raw, ByteOrder::kBigEndian);
  }

  tvk_vyn_IStream& stream_;
  bool intact_ = true;
  int32_t start_;
  int32_t length_;
};

// One segment may hold several tables, each led by a byte with the table id in its low nibble and
// the width of the entries in kTableKindBit. The entries come in zigzag order.
tvk_Result readQuantisationTables(tvk_vyn_JpegDec& decoder) {
  constexpr int32_t kShift = kAanScaleShift - kCoefficientFractionBits;
  Segment segment(*decoder.stream);
  while (segment.hasMore()) {
    const int32_t kind = segment.byte();
    if (lowNibble(kind) >= kTableIdCount) return TVK_BAD_DATA;
    int32_t* table = decoder.quantisers[lowNibble(kind)];
    for (int32_t position = 0; position < kBlockSize; ++position) {
      const int32_t quantiser = kind & kTableKindBit ? segment.word() : segment.byte();
      const int32_t natural = kNaturalOrder[position];
      // The two modes lay the table out differently. Coefficient mode keeps the plain quantisers
      // in natural order. Otherwise the entries stay in zigzag order, which is how the entropy
      // decoder indexes them, and each is multiplied by the scale of its natural position and
      // rounded to nearest by adding half of the divisor.
      if (decoder.coefficientMode) {
        table[natural] = quantiser;
      } else {
        table[position] = (quantiser * kAanScales[natural] + (1 << (kShift - 1))) >> kShift;
      }
    }
  }
  return segment.status();
}

// Each definition takes a new slot, and only the pointer for its id is moved. A table that
// redefines an id thus leaves the contents of the earlier one as they were. Slots are given out
// until huffmanCapacity is reached, and forgetFrame starts the count again.
tvk_Result readHuffmanTables(tvk_vyn_JpegDec& decoder) {
  Segment segment(*decoder.stream);
  while (segment.hasMore()) {
    if (decoder.huffmanCount >= decoder.huffmanCapacity) return TVK_BAD_DATA;
    const int32_t kind = segment.byte();
    uint8_t counts[kLongestCode], symbols[kMaxHuffmanSymbols];
    segment.bytes(counts, kLongestCode);
    int32_t symbolCount = 0;
    for (const uint8_t count : counts) symbolCount += count;
    // Sixteen counts of up to 255 can add up to 4080, so the sum has to be checked before that
    // many symbols are read into the array of 256.
    if (symbolCount > kMaxHuffmanSymbols) return TVK_BAD_DATA;
    segment.bytes(symbols, symbolCount);

    tvk_vyn_JpegHuffmanDec* table = &decoder.huffmanTables[decoder.huffmanCount++];
    tvk_vyn_JpegHuffmanDec_init(table, counts, symbols);
    (kind & kTableKindBit ? decoder.acTables : decoder.dcTables)[kind % kTableIdCount] = table;
  }
  return segment.status();
}

tvk_Result readRestartInterval(tvk_vyn_JpegDec& decoder) {
  Segment segment(*decoder.stream);
  if (segment.length() != sizeof(uint16_t)) return TVK_BAD_DATA;
  decoder.restartInterval = segment.word();
  return segment.status();
}

tvk_Result readApplicationSegment(tvk_vyn_JpegDec& decoder, int32_t marker) {
  // Taken before the Segment is built, since its constructor reads the length and moves the stream
  // on. At this point only the marker has been consumed, so stepping back over it gives the place
  // where the segment begins.
  const uint32_t position = tell(*decoder.stream) - sizeof(Marker);
  const Segment segment(*decoder.stream);
  if (segment.status() != TVK_OK) return segment.status();

  // Segments that turn up between scans, once headerRead is set, are not recorded. The count by
  // number grows together with the records, so it leaves out what no longer fits in them.
  if (!decoder.headerRead && decoder.appSegmentCount < kMaxAppSegmentRecords) {
    // From 0 to 15, because readMarkers passes on nothing outside kApp0 to kApp15. That keeps the
    // index into appSegmentCounts in range.
    const uint16_t number = marker - kApp0;
    decoder.appSegments[decoder.appSegmentCount++] = {position, number};
    ++decoder.appSegmentCounts[number];
  }
  if (marker == kApp0) {
    decoder.app0Position = segment.start();
    decoder.app0Length = segment.length();
  }
  if (marker == kApp1 && decoder.exifLists[0]) {
    // Damaged EXIF data does not spoil the picture.
    const tvk_Result result = tvk_vyn_Exif_read(decoder.exifLists, &decoder.thumbnail, &decoder.exifByteOrder,
                                                decoder.stream, segment.length());
    // Results are combined with | elsewhere, so the code is looked for as a set of bits and not by
    // plain equality.
    if ((result & TVK_OUT_OF_MEMORY) == TVK_OUT_OF_MEMORY) return TVK_OUT_OF_MEMORY;
  }
  // The EXIF reader may have left the stream anywhere, and this brings it to the end of the
  // segment.
  return segment.skip();
}

// Passes over whatever is not a marker. False at the end of the data.
bool findMarker(tvk_vyn_IStream& stream, int32_t& marker) {
  bool afterPrefix = false;
  // The prefix is noted only after the body has looked at the byte, so a prefix never counts as
  // its own second byte. Repeated prefixes are passed over: FF FF C4 yields the marker FFC4.
  for (uint8_t byte; read(stream, &byte, 1) == 1; afterPrefix |= byte == kMarkerPrefix) {
    if (afterPrefix && byte != kMarkerPrefix && byte != 0) {
      marker = kMarkerPrefix << 8 | byte;
      return true;
    }
  }
  return false;
}

// Takes in segments up to the marker of a frame, a scan or the end of the image.
tvk_Result readMarkers(tvk_vyn_JpegDec& decoder, int32_t& marker) {
  while (findMarker(*decoder.stream, marker)) {
    tvk_Result result = TVK_OK;
    // On TVK_OK the stream stands right behind the marker, where the caller can build a Segment
    // from the length that follows. A marker without a case here is ignored, and the search goes
    // on with the next byte.
    switch (marker) {
      case kBaselineFrame:
      case kExtendedFrame:
      case kProgressiveFrame:
      case kStartOfScan:
      case kEndOfImage: return TVK_OK;
      case kHuffmanTables: result = readHuffmanTables(decoder); break;
      case kQuantisationTables: result = readQuantisationTables(decoder); break;
      case kRestartInterval: result = readRestartInterval(decoder); break;
      case kComment: result = Segment(*decoder.stream).skip(); break;
      default:
        if (marker >= kApp0 && marker <= kApp15) result = readApplicationSegment(decoder, marker);
    }
    if (result != TVK_OK) return result;
  }
  return TVK_BAD_DATA;
}

// With allowsCache the first byte may also be that of kStartOfCachedImage, but the second must
// equal the low byte of kStartOfImage in both cases.
bool findStartOfImage(tvk_vyn_IStream& stream, bool allowsCache) {
  for (int32_t attempt = 0; attempt < kStartAttempts; ++attempt) {
    uint8_t first, second;
    if (read(stream, &first, 1) != 1) return false;
    if (first != kMarkerPrefix && !(allowsCache && first == kStartOfCachedImage >> 8)) continue;
    if (read(stream, &second, 1) != 1) return false;
    if (second == static_cast<uint8_t>(kStartOfImage)) return true;
  }
  return false;
}

// Admits 1, 2 and 4. A factor of 0 has no bit set and 3 has two, so both are refused.
constexpr bool isSamplingFactor(int32_t factor) {
  return factor <= kLargestSamplingFactor && std::has_single_bit(static_cast<uint32_t>(factor));
}

// Stores the components in the order of their ids, which must be consecutive.
tvk_Result readFrameComponents(tvk_vyn_JpegDec& decoder, Segment& segment, int32_t count) {
  FrameComponent byId[kLargestComponentId + 1];
  uint32_t ids = 0;
  for (int32_t index = 0; index < count; ++index) {
    const int32_t id = segment.byte(), sampling = segment.byte(), tableId = segment.byte();
    if (id > kLargestComponentId || tableId >= kTableIdCount) return TVK_BAD_DATA;
    // A lone component is given one block per MCU whatever its sampling byte says, so factors that
    // would be refused among several components do no harm here.
    byId[id] =
        count == 1 ? FrameComponent{1, 1, tableId} : FrameComponent{highNibble(sampling), lowNibble(sampling), tableId};
    if (!isSamplingFactor(byId[id].blocksAcross) || !isSamplingFactor(byId[id].blocksDown)) return TVK_BAD_DATA;
    ids |= 1 << id;
  }
  // Bit n of ids stands for component id n. Ids 3, 1, 2 give 1110 in binary: the first id is 1,
  // and the shifted value 111 has three trailing ones, which matches the count. A gap or a
  // duplicate leaves fewer, as ids 1, 1, 2 give only two. The caller has made sure of at least one
  // component, so ids isn't 0 here.
  decoder.firstComponentId = std::countr_zero(ids);
  if (std::countr_one(ids >> decoder.firstComponentId) != count) return TVK_BAD_DATA;
  std::copy_n(byId + decoder.firstComponentId, count, decoder.components);
  return segment.status();
}

tvk_Result readFrameHeader(tvk_vyn_JpegDec& decoder) {
  Segment segment(*decoder.stream);
  // The declarators are evaluated from left to right, and this order is that of the bytes in the
  // file, height before width. Reordering them would mix up the fields.
  const int32_t sampleBits = segment.byte(), height = segment.word(), width = segment.word(), count = segment.byte();
  if (sampleBits != kSampleBits || width < 1 || height < 1) return TVK_BAD_DATA;
  if (count != 1 && count != kMaxComponents) return TVK_BAD_DATA;
  // The status returned here covers the fields read above as well, because both use the same
  // segment.
  if (const tvk_Result result = readFrameComponents(decoder, segment, count)) return result;

  int32_t blocksAcross = 1, blocksDown = 1;
  // Goes over all slots, also the unused ones of a picture with one component. forgetFrame has
  // zeroed those, so they can't raise a maximum that starts at 1.
  for (const FrameComponent& component : decoder.components) {
    blocksAcross = std::max(blocksAcross, component.blocksAcross);
    blocksDown = std::max(blocksDown, component.blocksDown);
  }
  if (blocksAcross * blocksDown > kMaxBlocksPerComponent) return TVK_BAD_DATA;
  if (decoder.frameMarker == kProgressiveFrame && blocksDown > kMaxLanes) return TVK_BAD_DATA;

  // The sizes are stored only after the checks, so a refused frame header leaves them at the zeros
  // set by forgetFrame. With two blocks of 8 pixels across, an MCU is 16 wide and a width of 100
  // takes 7 columns, the last one partly outside the picture.
  decoder.width = width;
  decoder.height = height;
  decoder.componentCount = count;
  decoder.mcuWidth = blocksAcross * kBlockSide;
  decoder.mcuHeight = blocksDown * kBlockSide;
  decoder.mcuColumns = ceilDiv(width, decoder.mcuWidth);
  decoder.mcuRows = ceilDiv(height, decoder.mcuHeight);
  return TVK_OK;
}

void forgetFrame(tvk_vyn_JpegDec& decoder) {
  // Takes the field by reference, so that sizeof sees a whole array and not a pointer.
  const auto clear = [](auto& field) { tvk_vyn_custom_memset(&field, 0, sizeof field); };
  tvk_vyn_JpegDec_end(&decoder);
  decoder.frameMarker = kBaselineFrame;
  decoder.width = decoder.height = decoder.mcuWidth = decoder.mcuHeight = decoder.mcuColumns = decoder.mcuRows = 0;
  decoder.componentCount = decoder.firstComponentId = decoder.restartInterval = 0;
  decoder.huffmanCount = decoder.appSegmentCount = 0;
  decoder.thumbnail = {};
  clear(decoder.components);
  clear(decoder.quantisers);
  clear(decoder.dcTables);
  clear(decoder.acTables);
  clear(decoder.appSegmentCounts);
}

// The old frame is dropped before the stream is even checked. A call that fails can't leave the
// sizes or tables of the previous picture behind.
tvk_Result readHeader(tvk_vyn_JpegDec& decoder, tvk_vyn_IStream* stream, bool allowsCache) {
  forgetFrame(decoder);
  decoder.stream = stream;
  if (!stream) return TVK_BAD_ARGUMENT;
  if (!findStartOfImage(*stream, allowsCache)) return TVK_BAD_DATA;

  int32_t marker;
  if (const tvk_Result result = readMarkers(decoder, marker)) return result;
  if (marker == kStartOfScan || marker == kEndOfImage) return TVK_BAD_DATA;
  // Extended frames are decoded like baseline ones. The marker has to be set before
  // readFrameHeader runs, which applies a further limit to progressive frames.
  decoder.frameMarker = marker == kProgressiveFrame ? kProgressiveFrame : kBaselineFrame;
  if (const tvk_Result result = readFrameHeader(decoder)) return result;
  decoder.headerRead = 1;
  return TVK_OK;
}

tvk_Result readScanHeader(tvk_vyn_JpegDec& decoder) {
  constexpr int32_t kBytesPerComponent = 2, kOtherBytes = 4;
  if (decoder.scanCount >= decoder.scanCapacity) return TVK_BAD_DATA;
  Segment segment(*decoder.stream);
  tvk_vyn_JpegScanParams params = {.componentCount = segment.byte()};
  if (params.componentCount < 1 || params.componentCount > kMaxComponents) return TVK_BAD_DATA;
  // The other bytes are the component count and the three that follow the component list. Three
  // components need 2 * 3 + 4 = 10 bytes of payload.
  if (segment.length() != kBytesPerComponent * params.componentCount + kOtherBytes) return TVK_BAD_DATA;

  for (int32_t member = 0; member < params.componentCount; ++member) {
    params.componentIds[member] = segment.byte();
    const int32_t tableIds = segment.byte();
    params.dcTableIds[member] = highNibble(tableIds) % kTableIdCount;
    params.acTableIds[member] = lowNibble(tableIds) % kTableIdCount;
  }
  const int32_t bandStart = segment.byte(), bandEnd = segment.byte(), bits = segment.byte();
  // The first scan starts at position 0 whatever the file says. The first progressive pass clears
  // a block only when its band starts there, and would otherwise add to what the block held
  // before.
  params.bandStart = decoder.scanCount == 0 ? 0 : bandStart % kBlockSize;
  params.bandEnd = bandEnd % kBlockSize;
  params.previousBit = highNibble(bits);
  params.lowestBit = lowNibble(bits);
  if (segment.status() != TVK_OK || params.bandEnd < params.bandStart) return TVK_BAD_DATA;

  // The scan is set up in the next free slot but counted only on success, so a refused one isn't
  // seen by loops over scanCount.
  const tvk_Result result = tvk_vyn_JpegScanDec_init(&decoder.scans[decoder.scanCount], &params, &decoder);
  if (result == TVK_OK) ++decoder.scanCount;
  return result;
}

// Reads the tables before a scan and its header. The end of the image may stand in place of any scan but the first.
tvk_Result readNextScan(tvk_vyn_JpegDec& decoder) {
  int32_t marker;
  if (const tvk_Result result = readMarkers(decoder, marker)) return result;
  if (marker == kStartOfScan) return readScanHeader(decoder);
  // The end of the image gives TVK_OK without adding a scan. Callers must compare scanCount to
  // tell the two cases apart.
  return marker == kEndOfImage && decoder.scanCount > 0 ? TVK_OK : TVK_BAD_DATA;
}

// Whether the scans so far give every coefficient of every component down to its last bit.
bool scansAreComplete(const tvk_vyn_JpegDec& decoder) {
  constexpr uint64_t kAll = UINT64_MAX;
  uint64_t finished[kMaxComponents] = {};
  for (const tvk_vyn_JpegScanDec& scan : std::span(decoder.scans, decoder.scanCount)) {
    if (scan.params.lowestBit != 0) continue;
    // One bit per zigzag position. A band from 1 to 5 gives (kAll << 1) & (kAll >> 58), which is
    // 0x3E. Both shifts stay within 0 to 63 because readScanHeader reduces the band limits modulo
    // kBlockSize.
    const uint64_t band = (kAll << scan.params.bandStart) & (kAll >> (kBlockSize - 1 - scan.params.bandEnd));
    for (const int32_t component : std::span(scan.components, scan.params.componentCount)) finished[component] |= band;
  }
  return std::count(finished, finished + decoder.componentCount, kAll) == decoder.componentCount;
}

// Leaves the stream at the marker after a scan's data. False if the image or the stream ends there.
bool skipScanData(tvk_vyn_IStream& stream) {
  uint8_t chunk[1024];
  // Kept from one chunk to the next, so that a marker split between two reads is still found.
  uint8_t previous = 0;
  for (int32_t count; (count = read(stream, chunk, sizeof chunk)) > 0;) {
    for (int32_t index = 0; index < count; previous = chunk[index++]) {
      // Within entropy-coded data a prefix followed by 0 is a data byte, and one followed by
      // another prefix is filling. Restart markers belong to the scan as well and are passed over
      // below.
      if (previous != kMarkerPrefix || chunk[index] == 0 || chunk[index] == kMarkerPrefix) continue;
      const int32_t marker = kMarkerPrefix << 8 | chunk[index];
      if (marker >= kFirstRestart && marker <= kLastRestart) continue;
      // The stream stands at the end of the chunk. For a chunk of 1024 bytes read from 5000 and a
      // match at index 10, 6024 - 1024 + 10 - 1 = 5009 is the place of the prefix, which
      // findMarker has to see again.
      seek(stream, tell(stream) - count + index - 1);
      return marker != kEndOfImage;
    }
  }
  return false;
}

tvk_Result collectScans(tvk_vyn_JpegDec& decoder) {
  do {
    // Noted before the tables that precede the scan, so that collectScansFromMap, starting from
    // this position, reads those tables again too.
    const int32_t position = tell(*decoder.stream), scansBefore = decoder.scanCount;
    if (const tvk_Result result = readNextScan(decoder)) return result;
    if (decoder.scanCount == scansBefore) break;
    if (decoder.mode & kRecordMap) tvk_vyn_JpegMap_addScanPos(decoder.map, position);
  } while (!scansAreComplete(decoder) && skipScanData(*decoder.stream));
  return TVK_OK;
}

tvk_Result collectScansIntoMap(tvk_vyn_JpegDec& decoder) {
  tvk_vyn_JpegMap* map = decoder.map;
  tvk_vyn_JpegMap_init(map, decoder.width, decoder.height, decoder.mcuWidth, decoder.mcuHeight, decoder.componentCount);
  // Room for the positions must exist before collectScans adds to it, whereas the group size below
  // depends on the number of scans and can only be worked out afterwards.
  if (const tvk_Result result = tvk_vyn_JpegMap_allocScanPos(map, decoder.scanCapacity)) return result;
  if (const tvk_Result result = collectScans(decoder)) return result;
  const int32_t groupSize = checkedSize(decoder.mapGroupFactor, map->scanCount);
  return tvk_vyn_JpegMap_allocMCUGroup(map, groupSize) | tvk_vyn_JpegMap_begin(map, &decoder);
}

tvk_Result collectScansFromMap(tvk_vyn_JpegDec& decoder) {
  tvk_vyn_JpegMap* map = decoder.map;
  if (!fitsFrame(*map, decoder)) return TVK_BAD_DATA;
  for (int32_t scan = 0; scan < map->scanCount; ++scan) {
    const int32_t position = tvk_vyn_JpegMap_scanPos(map, scan);
    if (position < 0) return TVK_BAD_DATA;
    seek(*decoder.stream, position);
    if (const tvk_Result result = readNextScan(decoder)) return result;
    // A position that leads to the end of the image would pass readNextScan without yielding a
    // scan.
    if (decoder.scanCount != scan + 1) return TVK_BAD_DATA;
  }
  return tvk_vyn_JpegMap_begin(map, &decoder);
}

}  // namespace

tvk_Result tvk_vyn_JpegDec_header(tvk_vyn_JpegDec* decoder, tvk_vyn_IStream* stream) {
  return readHeader(*decoder, stream, /*allowsCache=*/false);
}

tvk_Result tvk_vyn_JpegDec_headerCache(tvk_vyn_JpegDec* decoder, tvk_vyn_IStream* stream) {
  return readHeader(*decoder, stream, /*allowsCache=*/true);
}

// Needs a header that was read successfully. Scans are counted from 0 again, and following a map
// takes precedence over recording one if both mode bits are set. After a failure no partial list
// of scans remains.
tvk_Result tvk_vyn_JpegDec_moveToScanHead(tvk_vyn_JpegDec* decoder) {
  // The code of a header that was refused: callers combine the two results.
  if (!decoder->headerRead) return TVK_BAD_DATA;
  decoder->scanCount = 0;
  decoder->inverseTransform = nullptr;
  const tvk_Result result = decoder->mode & kFollowMap   ? collectScansFromMap(*decoder)
                            : decoder->mode & kRecordMap ? collectScansIntoMap(*decoder)
                                                         : collectScans(*decoder);
  if (result != TVK_OK) decoder->scanCount = 0;
  return result;
}
