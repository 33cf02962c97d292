// The JPEG decoder: baseline and progressive Huffman frames of one or three 8-bit components.
//
// It never holds more than one MCU. All scans of a frame are read side by side, each from its own place in the stream,
// and each adds its share to the MCU before that is transformed and written out.
//
// One decode: [setMode], header, moveToScanHead, begin, the read functions, end.
#pragma once

#include <cstdint>

#include "jpeg/codec/block.h"
#include "jpeg/codec/inverse_transform.h"
#include "jpeg/codec/mcu_output.h"
#include "jpeg/codec/scan_decoder.h"
#include "jpeg/support/exif.h"
#include "jpeg/support/image.h"

struct tvk_vyn_JpegMap;

namespace tvk::jpeg {

// Bits of a decoder's mode.
inline constexpr uint32_t kDecodeImage = 1;
inline constexpr uint32_t kRecordMap = 2;
inline constexpr uint32_t kFollowMap = 4;

// How many Huffman table definitions, and how many scans, the engine makes room for.
inline constexpr int32_t kDecoderPoolSize = 16;

inline constexpr int32_t kTableIdCount = 4;
inline constexpr int32_t kMaxAppSegmentRecords = 128;

struct AppSegmentRecord {
  uint32_t position;  // of the marker's first byte
  uint16_t number;    // the n of APPn
};

struct FrameComponent {
  int32_t blocksAcross;  // in one MCU: the sampling factors
  int32_t blocksDown;
  int32_t quantiserTableId;
};

// The index of the smallest transform that loses nothing at these Q15 scales.
constexpr int32_t scaleIndexFor(int32_t scaleX, int32_t scaleY) {
  int32_t index = 0;
  while (index < kEighthScale && std::max(scaleX, scaleY) <= kQ15One >> (index + 1)) ++index;
  return index;
}

}  // namespace tvk::jpeg

struct tvk_vyn_JpegDec {
  uint32_t mode;
  tvk_vyn_JpegMap* map;
  int32_t mapGroupFactor;  // a recorded map has this many MCUs in a group for each scan
  // Written by the owner before begin. Without direct output, dithered RGB565 is decoded as RGB888.
  int32_t ditherLevel;
  int32_t directOutput;
  tvk_vyn_IStream* stream;
  int32_t headerRead;

  // Written by the owner. EXIF data is read if the first is not null.
  tvk_vyn_Exif* exifLists[TARVEK_EXIF_IFD_COUNT];
  int32_t exifByteOrder;
  tvk_vyn_ExifThumbnail thumbnail;
  tvk::jpeg::AppSegmentRecord appSegments[tvk::jpeg::kMaxAppSegmentRecords];  // those before the frame header
  int32_t appSegmentCount;
  int32_t appSegmentCounts[TARVEK_JPEG_APP_MARKER_COUNT];
  int32_t app0Position;  // of the payload of the last APP0
  int32_t app0Length;

  int32_t frameMarker;  // kBaselineFrame or kProgressiveFrame
  int32_t width;
  int32_t height;
  int32_t mcuWidth;
  int32_t mcuHeight;
  int32_t mcuColumns;
  int32_t mcuRows;
  int32_t componentCount;
  tvk::jpeg::FrameComponent components[tvk::jpeg::kMaxComponents];  // Y, Cb, Cr; zeros for those that are missing
  int32_t firstComponentId;
  int32_t restartInterval;
  // Written by the owner before header. 1: the quantisers stay as in the file, in natural order, for a transcode.
  // 0: they are in zigzag order, and scaled for the inverse transform.
  int32_t coefficientMode;
  int32_t quantisers[tvk::jpeg::kTableIdCount][tvk::jpeg::kPaddedBlockSize];  // zeros for a table that is not defined

  const tvk_vyn_JpegHuffmanDec* dcTables[tvk::jpeg::kTableIdCount];
  const tvk_vyn_JpegHuffmanDec* acTables[tvk::jpeg::kTableIdCount];
  int32_t huffmanCapacity;
  int32_t huffmanCount;
  tvk_vyn_JpegHuffmanDec* huffmanTables;  // owned; every definition has its own, since earlier scans keep theirs
  int32_t scanCapacity;
  int32_t scanCount;
  tvk_vyn_JpegScanDec* scans;  // owned

  int32_t outputFormat;
  int32_t scaleIndex;
  int32_t rotation;  // quarter turns clockwise, for reading coefficients
  int32_t scaledWidth;
  int32_t scaledHeight;
  int32_t scaledMcuWidth;
  int32_t scaledMcuHeight;
  tvk_vyn_JpegIDCTFunc* inverseTransform;
  tvk_vyn_JpegClearFunc* clearImage;
  tvk_vyn_JpegOutputFunc* toImage;

  int32_t mcuX;  // the next MCU
  int32_t mcuY;
  int32_t coefficients[tvk::jpeg::kMaxComponents][tvk::jpeg::kMaxBlocksPerComponent][tvk::jpeg::kBlockSize];
  int32_t workspace[tvk::jpeg::kBlockSize];
  uint8_t samples[tvk::jpeg::kMaxComponents][tvk::jpeg::kMaxBlocksPerComponent * tvk::jpeg::kBlockSize];
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegDec(tvk_vyn_JpegDec* decoder, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegDec(tvk_vyn_JpegDec* decoder);

// Makes the pools anew and resets all else, the mode included, except `exifLists` and `coefficientMode`.
tvk_Result tvk_vyn_JpegDec_init(tvk_vyn_JpegDec* decoder, int32_t huffmanCapacity, int32_t scanCapacity);
// The map stays the caller's.
tvk_Result tvk_vyn_JpegDec_setMode(tvk_vyn_JpegDec* decoder, uint32_t mode, tvk_vyn_JpegMap* map, int32_t groupFactor);

// Reads from the stream's position to the end of the frame header. TVK_BAD_DATA for all that the decoder cannot take.
tvk_Result tvk_vyn_JpegDec_header(tvk_vyn_JpegDec* decoder, tvk_vyn_IStream* stream);
// The same, but also takes kStartOfCachedImage.
tvk_Result tvk_vyn_JpegDec_headerCache(tvk_vyn_JpegDec* decoder, tvk_vyn_IStream* stream);
// Finds and opens every scan. TVK_BAD_DATA also without a header, and for a map of another frame. After a
// failure the decoder has no scans, and the read functions refuse.
tvk_Result tvk_vyn_JpegDec_moveToScanHead(tvk_vyn_JpegDec* decoder);

// Takes sharpness and curve strength from the environment. tvk::kNoFormat is for reading coefficients.
tvk_Result tvk_vyn_JpegDec_begin(tvk_vyn_JpegDec* decoder, int32_t format, int32_t scaleIndex, int32_t rotation);
tvk_Result tvk_vyn_JpegDec_end(tvk_vyn_JpegDec* decoder);

// Data that ends early is no failure of the read functions: the scan is marked, and gives nothing more until
// clearFailsToRead. They give TVK_BAD_STATE without scans or begin; readMCUScanline and readDCTCoeffMCUScanline also
// after the last row, where read and readDCTCoeff give TVK_OK and read nothing. `image` may be null; the picture's top
// left corner is drawn at (x, y).
tvk_Result tvk_vyn_JpegDec_readMCUScanline(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y);
tvk_Result tvk_vyn_JpegDec_read(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y);
// In the mode kDecodeImage | kFollowMap: any one MCU, or all that cover `rect` of the image.
tvk_Result tvk_vyn_JpegDec_readMCU(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y, int32_t mcuX,
                                   int32_t mcuY);
tvk_Result tvk_vyn_JpegDec_readMCUs(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y,
                                    const tvk_Rect* rect);
tvk_Result tvk_vyn_JpegDec_clearFailsToRead(tvk_vyn_JpegDec* decoder);

// Quantised coefficients, turned by the decoder's rotation. `images` is an array of one tvk::kInt32 image for each
// component, with a row of blocks in each row and 64 values in natural order for each block. The offset is in MCUs.
tvk_Result tvk_vyn_JpegDec_readDCTCoeffMCUScanline(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* images, int32_t x,
                                                   int32_t y);
tvk_Result tvk_vyn_JpegDec_readDCTCoeff(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* images, int32_t x, int32_t y);

// The steps of the read functions. The first three move on by one MCU.
tvk_Result tvk_vyn_JpegDec_decodeMCU(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, const tvk_Rect* rect);
tvk_Result tvk_vyn_JpegDec_decodeMCUDCTCoeff(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* images, const tvk_Rect* position);
tvk_Result tvk_vyn_JpegDec_skipMCU(tvk_vyn_JpegDec* decoder);
// At the start of an MCU row, moves each scan's first lane to where its second stands, and the second a row of blocks
// further. With `force` the first lane is already in place, anywhere in a row.
tvk_Result tvk_vyn_JpegDec_nextMCULine(tvk_vyn_JpegDec* decoder, int32_t force);
}

namespace tvk::jpeg {

// Whether the read functions can work: the scans are open and begin has succeeded.
inline bool hasBegun(const tvk_vyn_JpegDec& decoder) { return decoder.scanCount > 0 && decoder.inverseTransform; }

// Moves on to the start of MCU row `mcuY` (at most the end of the frame) without drawing, as readMCUScanline with no
// image does row by row. Rows after the data has run out read nothing, and are passed over at once.
void skipMcuRowsTo(tvk_vyn_JpegDec& decoder, int32_t mcuY);

}  // namespace tvk::jpeg
