/*
 * Writes baseline JPEG frames to a stream, from image pixels or from coefficients that are already
 * quantised. A frame goes through begin, one of the header calls, a write call for each MCU, and
 * end. The header sets the stream pointer and end clears it; without it the write calls refuse.
 * Both write calls go through codeMcu, which visits the blocks of an MCU and advances mcuX and
 * mcuY, and codeBlock, which codes a block against its component's DC predictor.
 */
#include "jpeg/codec/encoder.h"

#include "jpeg/codec/markers.h"
#include "jpeg/support/runtime.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;
using Encoder = tvk_vyn_JpegEnc;

// The quantisers at half the best quality.
// clang-format off
constexpr uint8_t kBaseQuantisers[kTableKinds][kBlockSize] = {
  {16, 12,  14,  16,  24,  40,  58,  72,    12, 14,  16,  24,  40,  58,  72,  92,
   14, 16,  24,  40,  58,  72,  92, 109,    16, 24,  40,  58,  72,  92, 109, 109,
   24, 40,  58,  72,  92, 109, 109, 121,    40, 58,  72,  92, 109, 109, 121, 128,
   58, 72,  92, 109, 109, 121, 128, 160,    72, 92, 109, 109, 112, 128, 160, 192},
  {17, 18,  24,  47,  99,  99,  99,  99,    18, 21,  26,  66,  99,  99,  99,  99,
   24, 26,  56,  99,  99,  99,  99, 109,    47, 66,  99,  99,  99,  99, 109, 109,
   99, 99,  99,  99,  99, 109, 109, 121,    99, 99,  99,  99, 109, 109, 121, 128,
   99, 99,  99, 109, 109, 121, 128, 160,    99, 99, 109, 109, 121, 128, 160, 192}};
// clang-format on

constexpr int32_t kAppSegmentRoom = kMaxSegmentLength + 2;
constexpr int32_t kMapScanCapacity = 16;
constexpr int32_t kMapGroupSize = 16;

// Component 0 has table 0 to itself; the others share table 1.
constexpr int32_t tableOf(int32_t component) { return component > 0; }
int32_t tableCount(const Encoder& encoder) { return tableOf(encoder.componentCount - 1) + 1; }

// An MCU of 16 by 8 holds 2 by 1 blocks of component 0 and a single block of each other component,
// which then covers the whole MCU at lower resolution.
tvk_Point blocksOf(const Encoder& encoder, int32_t component) {
  return component > 0 ? tvk_Point{1, 1} : tvk_Point{encoder.mcuWidth / kBlockSide, encoder.mcuHeight / kBlockSide};
}

// A scaleQ8 of 256 leaves the base tables as they are. Quality 64 gives 32768 / 64 = 512, which
// doubles them; the best quality gives 0, and the clamp then makes each quantiser 1. Preset
// quantisers are not scaled, but are still clamped and turned into reciprocals.
void setQuantisers(Encoder& encoder) {
  constexpr int32_t kScaledOne = 1 << (kReciprocalShift + kAanScaleShift - 3);  // the transform's gain is 8
  const int32_t quality = std::clamp(encoder.quality, 1, kBestQuality);
  const int32_t scaleQ8 = quality <= kBestQuality / 2 ? kQ15One / quality : 2 * (kBestQuality - quality);
  for (int32_t table = 0; table < kTableKinds; ++table) {
    for (int32_t i = 0; i < kBlockSize; ++i) {
      int32_t& quantiser = encoder.quantisers[table][i];
      if (!encoder.tablesPreset) quantiser = kBaseQuantisers[table][i] * scaleQ8 >> 8;
      // Has to precede the reciprocal, which divides by the quantiser. writeTables also has just
      // one byte for each.
      quantiser = std::clamp(quantiser, 1, kLargestQuantiser);
      // Folds the quantiser, the AAN scale and the transform's gain into one factor, so that
      // quantising needs no division.
      encoder.reciprocals[table][i] = kScaledOne / (quantiser * kAanScales[i]);
    }
  }
}

void putByte(Encoder& encoder, int32_t value) { writeNumber<uint8_t>(*encoder.stream, value); }
void putWord(Encoder& encoder, int32_t value) { writeNumber<uint16_t>(*encoder.stream, value); }

// The length counts its own two bytes but not the marker: one quantiser table has 65 bytes of
// payload and a length of 67.
void beginSegment(Encoder& encoder, Marker marker, int32_t payloadSize) {
  putWord(encoder, marker);
  putWord(encoder, payloadSize + 2);
}

void writeExif(Encoder& encoder) {
  if (encoder.exifLists[0]) tvk_vyn_ExifList_write(encoder.exifLists, encoder.stream, encoder.exifByteOrder);
}

// The host supplies complete segments, marker included, hence the room for 2 bytes above the
// largest length. A size of 0 adds nothing. One out of range ends the loop, and the segments
// before it stay in the stream.
tvk_Result writeAppSegments(Encoder& encoder) {
  const tarvek_JpegEngine_Callback& host = encoder.env->callbacks;
  if (encoder.appSegmentCount <= 0 || !host.getAppSegment) return TVK_OK;
  uint8_t* buffer = allocateZeroedArray<uint8_t>(kAppSegmentRoom);
  if (!buffer) return TVK_OUT_OF_MEMORY;
  tvk_Result result = TVK_OK;
  for (int32_t index = 0; index < encoder.appSegmentCount; ++index) {
    int32_t size = kAppSegmentRoom;
    host.getAppSegment(host.context, buffer, &size, index);
    if (size < 0 || size > kAppSegmentRoom) {
      result = TVK_BAD_DATA;
      break;
    }
    write(*encoder.stream, buffer, size);
  }
  free(buffer);
  return result;
}

void writeTables(Encoder& encoder) {
  const int32_t tables = tableCount(encoder);
  beginSegment(encoder, kQuantisationTables, tables * (1 + kBlockSize));
  // The segment's length goes out before its contents, so it is summed here: for each DC and AC
  // pair, two identifying bytes, two lists of code counts, and the symbols.
  int32_t huffmanSize = 0;
  for (int32_t table = 0; table < tables; ++table) {
    putByte(encoder, table);
    // The file wants zigzag order, while the array holds the quantisers row by row.
    for (int32_t i = 0; i < kBlockSize; ++i) putByte(encoder, encoder.quantisers[table][kNaturalOrder[i]]);
    huffmanSize += 2 * (1 + kLongestCode) + encoder.dcTables[table].symbolCount + encoder.acTables[table].symbolCount;
  }

  beginSegment(encoder, kHuffmanTables, huffmanSize);
  for (int32_t table = 0; table < tables; ++table) {
    for (const bool isAc : {false, true}) {
      const tvk_vyn_JpegHuffmanEnc& codes = isAc ? encoder.acTables[table] : encoder.dcTables[table];
      uint8_t definition[kLongestCode + kSymbolValues];
      tvk_vyn_JpegHuffmanEnc_getHuffmanTable(&codes, definition, definition + kLongestCode);
      putByte(encoder, isAc << 4 | table);
      write(*encoder.stream, definition, kLongestCode + codes.symbolCount);
    }
  }
}

// Returns the position of the scan's marker.
int32_t writeFrameAndOpenScan(Encoder& encoder) {
  constexpr int32_t kSampleBits = 8;
  writeTables(encoder);
  beginSegment(encoder, kBaselineFrame, 6 + 3 * encoder.componentCount);
  putByte(encoder, kSampleBits);
  putWord(encoder, encoder.height);
  putWord(encoder, encoder.width);
  putByte(encoder, encoder.componentCount);
  for (int32_t component = 0; component < encoder.componentCount; ++component) {
    const tvk_Point blocks = blocksOf(encoder, component);
    for (const int32_t byte : {component + 1, blocks.x << 4 | blocks.y, tableOf(component)}) putByte(encoder, byte);
  }

  const int32_t scanPosition = tell(*encoder.stream);
  beginSegment(encoder, kStartOfScan, 4 + 2 * encoder.componentCount);
  putByte(encoder, encoder.componentCount);
  for (int32_t component = 0; component < encoder.componentCount; ++component) {
    for (const int32_t byte : {component + 1, tableOf(component) << 4 | tableOf(component)}) putByte(encoder, byte);
  }
  for (const int32_t byte : {0, kBlockSize - 1, 0}) putByte(encoder, byte);  // all coefficients, all their bits
  tvk_vyn_JpegBitOStream_open(&encoder.writer, encoder.stream);
  encoder.headerWritten = true;
  return scanPosition;
}

void attach(Encoder& encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map) {
  encoder.stream = stream;
  encoder.startPosition = tell(*stream);
  encoder.map = map;
}

tvk_Result beginMap(Encoder& encoder, int32_t scanPosition) {
  tvk_vyn_JpegMap* map = encoder.map;
  tvk_vyn_JpegMap_init(map, encoder.width, encoder.height, encoder.mcuWidth, encoder.mcuHeight, encoder.componentCount);
  if (const tvk_Result result = tvk_vyn_JpegMap_allocScanPos(map, kMapScanCapacity)) return result;
  tvk_vyn_JpegMap_addScanPos(map, scanPosition);
  if (const tvk_Result result = tvk_vyn_JpegMap_allocMCUGroup(map, kMapGroupSize)) return result;
  return tvk_vyn_JpegMap_begin(map, nullptr);
}

tvk_Result writeHeader(Encoder& encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map, Marker first) {
  attach(encoder, stream, map);
  // begin leaves the flag false. A caller sets it when a thumbnail's header has already written
  // the marker and the Exif.
  if (!encoder.headerWritten) {
    putWord(encoder, first);
    writeExif(encoder);
  }
  const tvk_Result result = writeAppSegments(encoder);
  const int32_t scanPosition = writeFrameAndOpenScan(encoder);
  // A failed application segment is reported, but by now the rest of the header is out and the
  // scan is open, so end can close the frame.
  return result | (map ? beginMap(encoder, scanPosition) : TVK_OK);
}

tvk_Result writeThumbnailHeader(Encoder& encoder, tvk_vyn_OStream* stream, bool opensFile) {
  attach(encoder, stream, nullptr);
  // An embedded thumbnail needs two start markers: the file's, before the Exif, and its own, after
  // it. A thumbnail that stands alone has just the second.
  if (opensFile) putWord(encoder, kStartOfImage);
  writeExif(encoder);
  putWord(encoder, kStartOfImage);
  writeFrameAndOpenScan(encoder);
  return TVK_OK;
}

// Repeats the last column and row of a block that the frame's edge cuts.
void padBlock(uint8_t* block, int32_t columns, int32_t rows) {
  // A block wholly outside the frame has no pixel to repeat, and is left as it is.
  if (columns <= 0 || rows <= 0) return;
  // Rows are widened first, so that the copies below fill the corner too. With 3 columns, pixels 3
  // to 7 take the value of pixel 2.
  for (int32_t y = 0; columns < kBlockSide && y < kBlockSide; ++y) {
    uint8_t* row = block + y * kBlockSide;
    std::fill(row + columns, row + kBlockSide, row[columns - 1]);
  }
  for (int32_t y = rows; y < kBlockSide; ++y)
    std::copy_n(block + (rows - 1) * kBlockSide, kBlockSide, block + y * kBlockSide);
}

// Calls code(component, block column, block row) for the blocks of an MCU, and moves on to the next.
template <typename Code>
tvk_Result codeMcu(Encoder& encoder, Code code) {
  // Component by component and row by row is the order that an interleaved scan requires. A block
  // that fails does not stop the others, and the position moves on regardless.
  tvk_Result result = TVK_OK;
  for (int32_t component = 0; component < encoder.componentCount; ++component) {
    const tvk_Point blocks = blocksOf(encoder, component);
    for (int32_t row = 0; row < blocks.y; ++row) {
      for (int32_t column = 0; column < blocks.x; ++column) result |= code(component, column, row);
    }
  }
  if (++encoder.mcuX == encoder.mcuColumns) {
    encoder.mcuX = 0;
    ++encoder.mcuY;
  }
  return result;
}

tvk_Result codeBlock(Encoder& encoder, int32_t component, const int32_t* coefficients, const int32_t* reciprocals) {
  const int32_t table = tableOf(component);
  return tvk_vyn_JpegEncFunc_huffmanEncBaseline(&encoder.writer, &encoder.predictors[component],
                                                &encoder.dcTables[table], &encoder.acTables[table], coefficients,
                                                kNaturalOrder.data(), reciprocals);
}

// Factors of one for coefficients that are already quantised: multiplying and shifting back
// returns the same value.
constexpr auto kUnitReciprocals = [] {
  std::array<int32_t, kBlockSize> reciprocals;
  reciprocals.fill(1 << kReciprocalShift);
  return reciprocals;
}();

}  // namespace

tvk_Result tvk_vyn_construct_JpegEnc(Encoder* encoder, tvk_vyn_Environment* env) {
  *encoder = {.format = kNoFormat, .env = env};
  tvk_vyn_JpegEnc_init(encoder);
  return tvk_vyn_construct_JpegBitOStream(&encoder->writer, env);
}

tvk_Result tvk_vyn_destruct_JpegEnc(Encoder* encoder) { return tvk_vyn_destruct_JpegBitOStream(&encoder->writer); }

// Fills the slots that tableOf selects. begin does not reload them, so tables that were changed
// stay in force until this is called again.
tvk_Result tvk_vyn_JpegEnc_init(Encoder* encoder) {
  return tvk_vyn_JpegHuffmanEnc_startLuminanceDC(&encoder->dcTables[0]) |
         tvk_vyn_JpegHuffmanEnc_startChrominanceDC(&encoder->dcTables[1]) |
         tvk_vyn_JpegHuffmanEnc_startLuminanceAC(&encoder->acTables[0]) |
         tvk_vyn_JpegHuffmanEnc_startChrominanceAC(&encoder->acTables[1]);
}

tvk_Result tvk_vyn_JpegEnc_begin(Encoder* encoder, int32_t format, int32_t width, int32_t height, int32_t mcuWidth,
                                 int32_t mcuHeight, int32_t componentCount, int32_t quality, int32_t appSegmentCount) {
  // With several components, a side other than 8 becomes 16. A single component has no
  // subsampling, so its MCU is one block. Likewise, a component count other than 1 becomes
  // kMaxComponents.
  const auto mcuSide = [=](int32_t side) {
    return componentCount == 1 || side == kBlockSide ? kBlockSide : 2 * kBlockSide;
  };
  encoder->format = format;
  encoder->width = width;
  encoder->height = height;
  encoder->mcuWidth = mcuSide(mcuWidth);
  encoder->mcuHeight = mcuSide(mcuHeight);
  encoder->componentCount = componentCount == 1 ? 1 : kMaxComponents;
  encoder->quality = quality;
  encoder->appSegmentCount = appSegmentCount;
  encoder->mcuColumns = ceilDiv(width, encoder->mcuWidth);
  encoder->mcuRows = ceilDiv(height, encoder->mcuHeight);
  encoder->fetch = fetchKernelFor(format);
  encoder->stream = nullptr;
  encoder->map = nullptr;
  encoder->headerWritten = false;
  encoder->startPosition = encoder->endPosition = encoder->mcuX = encoder->mcuY = 0;
  // DC values are coded as differences, and the first in a scan is taken from 0.
  std::fill_n(encoder->predictors, kMaxComponents, 0);
  // Blocks outside the frame are coded as they stand, and must not show an earlier picture.
  tvk_vyn_custom_memset(encoder->samples, 0, sizeof encoder->samples);
  setQuantisers(*encoder);
  return std::max(width, height) > kLargestSide ? TVK_BAD_ARGUMENT : TVK_OK;
}

tvk_Result tvk_vyn_JpegEnc_header(Encoder* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map) {
  return writeHeader(*encoder, stream, map, kStartOfImage);
}

tvk_Result tvk_vyn_JpegEnc_headerCache(Encoder* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map) {
  return writeHeader(*encoder, stream, map, kStartOfCachedImage);
}

tvk_Result tvk_vyn_JpegEnc_headerWithThumb(Encoder* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap*) {
  return writeThumbnailHeader(*encoder, stream, true);
}

tvk_Result tvk_vyn_JpegEnc_headerWithThumb2(Encoder* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap*) {
  return writeThumbnailHeader(*encoder, stream, false);
}

// x and y say where the pixels are read, but the place in the frame comes from mcuX and mcuY. They
// differ when an estimate codes scattered MCUs one after another.
tvk_Result tvk_vyn_JpegEnc_writeMCU(Encoder* encoder, const tvk_vyn_Image* image, int32_t x, int32_t y) {
  if (!encoder->stream) return TVK_BAD_STATE;
  if (!encoder->fetch || image->format != encoder->format) return TVK_UNSUPPORTED;
  // Has to come before the MCU is coded: the map wants the bit position and predictors with which
  // decoding can start at this MCU.
  if (encoder->map)
    tvk_vyn_JpegMap_saveState4Enc(encoder->map, tvk_vyn_JpegBitOStream_pos(&encoder->writer), encoder->predictors,
                                  nullptr);

  // What is left of the frame from this MCU on.
  const int32_t columns = encoder->width - encoder->mcuX * encoder->mcuWidth;
  const int32_t rows = encoder->height - encoder->mcuY * encoder->mcuHeight;
  const tvk_Point luma = blocksOf(*encoder, 0);
  encoder->fetch(encoder->samples[0], encoder->samples[1], encoder->samples[2], image, x + columns, y + rows, x, y,
                 luma.x, luma.y);
  return codeMcu(*encoder, [&](int32_t component, int32_t column, int32_t row) {
    // Samples lie two blocks to a row even if the MCU is one block wide, so an 8 by 16 MCU uses
    // blocks 0 and 2. The other components use block 0.
    uint8_t* block = encoder->samples[component] + (2 * row + column) * kBlockSize;
    if (component == 0) {
      // With 4 columns left in a 16-wide MCU, the first block is padded after its fourth column;
      // the second gets -4 and is left alone.
      padBlock(block, columns - column * kBlockSide, rows - row * kBlockSide);
    } else {
      // A sample that the frame covers in part still counts: 5 columns left at half resolution
      // give 3.
      padBlock(block, ceilDiv(columns, luma.x), ceilDiv(rows, luma.y));
    }
    tvk_vyn_JpegEncFunc_forwardDCT(encoder->coefficients, encoder->workspace, block);
    return codeBlock(*encoder, component, encoder->coefficients, encoder->reciprocals[tableOf(component)]);
  });
}

tvk_Result tvk_vyn_JpegEnc_writeMCUDCTCoeff(Encoder* encoder, const tvk_vyn_Image* images, int32_t mcuX, int32_t mcuY) {
  if (!encoder->stream) return TVK_BAD_STATE;
  return codeMcu(*encoder, [&](int32_t component, int32_t column, int32_t row) {
    const tvk_vyn_Image& image = images[component];
    const tvk_Point blocks = blocksOf(*encoder, component);
    // An image row holds one row of blocks, 64 values to each: in MCU 3, at 2 blocks across, the
    // second block starts at (3 * 2 + 1) * 64 = 448.
    const int32_t x = (mcuX * blocks.x + column) * kBlockSize, y = mcuY * blocks.y + row;
    // Since the width is a whole number of blocks, a first value inside the image means that all
    // 64 are.
    if (image.format != kInt32 || image.width % kBlockSize || !contains(boundsOf(image), x, y)) return TVK_BAD_ARGUMENT;
    const int32_t* block = image.planes[0].row<int32_t>(y) + x;
    // A larger value would wrap in the quantiser and pass for a small one.
    const auto wraps = [](int32_t value) {
      return wrappingMul(value, 1 << kReciprocalShift) >> kReciprocalShift != value;
    };
    if (std::any_of(block, block + kBlockSize, wraps)) return TVK_BAD_DATA;
    return codeBlock(*encoder, component, block, kUnitReciprocals.data());
  });
}

// The writer is closed first, because its last bits belong before the end marker. Clearing the
// stream makes a second call do nothing.
tvk_Result tvk_vyn_JpegEnc_end(Encoder* encoder) {
  if (!encoder->stream) return TVK_OK;
  tvk_vyn_JpegBitOStream_close(&encoder->writer);
  putWord(*encoder, kEndOfImage);
  encoder->endPosition = tell(*encoder->stream);
  encoder->stream = nullptr;
  return TVK_OK;
}

int32_t tvk_vyn_JpegEnc_getWriteSize(Encoder* encoder) {
  if (!encoder->stream) return encoder->endPosition - encoder->startPosition;
  // Bytes that the writer still holds are pushed out first, so that the stream's position includes
  // them. After end, the two saved positions are enough.
  drain(encoder->writer);
  return tell(*encoder->stream) - encoder->startPosition;
}
