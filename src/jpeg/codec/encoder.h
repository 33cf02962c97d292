// The baseline JPEG encoder. One frame: begin, a header, every MCU in raster order, end. Bytes that the stream loses
// show in its `failed`, not in the results here.
#pragma once

#include "jpeg/codec/encoder_kernels.h"
#include "jpeg/codec/map.h"
#include "jpeg/support/exif.h"

namespace tvk::jpeg {

inline constexpr int32_t kBestQuality = 256;
inline constexpr int32_t kLargestSide = 65535;
inline constexpr int32_t kLargestQuantiser = 255;
inline constexpr int32_t kTableKinds = 2;  // luma, chroma

}  // namespace tvk::jpeg

struct tvk_vyn_JpegEnc {
  // Written by the owner. An EXIF segment is written if the first is not null.
  tvk_vyn_Exif* exifLists[TARVEK_EXIF_IFD_COUNT];
  int32_t exifByteOrder;
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t mcuWidth;
  int32_t mcuHeight;
  int32_t componentCount;
  int32_t quality;
  tvk_vyn_OStream* stream;  // from the header to the end
  int32_t startPosition;
  int32_t endPosition;
  tvk_vyn_JpegMap* map;
  bool headerWritten;  // SOI and the EXIF segment are in the stream; the owner sets it again after a thumbnail
  int32_t mcuColumns;
  int32_t mcuRows;
  tvk_vyn_JpegHuffmanEnc dcTables[tvk::jpeg::kTableKinds];
  tvk_vyn_JpegHuffmanEnc acTables[tvk::jpeg::kTableKinds];
  bool tablesPreset;  // the owner has written the quantisers, each from 1 to 255
  int32_t quantisers[tvk::jpeg::kTableKinds][tvk::jpeg::kBlockSize];  // in natural order
  int32_t reciprocals[tvk::jpeg::kTableKinds][tvk::jpeg::kBlockSize];
  tvk_vyn_JpegBitOStream writer;
  int16_t predictors[tvk::jpeg::kMaxComponents];
  int32_t mcuX;  // the next MCU
  int32_t mcuY;
  int32_t coefficients[tvk::jpeg::kBlockSize];
  int32_t workspace[tvk::jpeg::kBlockSize];
  uint8_t samples[tvk::jpeg::kMaxComponents][tvk::jpeg::kMaxBlocksPerComponent * tvk::jpeg::kBlockSize];
  tvk_vyn_JpegFetchFunc* fetch;
  int32_t appSegmentCount;
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegEnc(tvk_vyn_JpegEnc* encoder, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegEnc(tvk_vyn_JpegEnc* encoder);
tvk_Result tvk_vyn_JpegEnc_init(tvk_vyn_JpegEnc* encoder);

// A grey frame always has MCUs of one block, since that is how decoders read it. TVK_BAD_ARGUMENT for a side above
// kLargestSide.
tvk_Result tvk_vyn_JpegEnc_begin(tvk_vyn_JpegEnc* encoder, int32_t format, int32_t width, int32_t height,
                                 int32_t mcuWidth, int32_t mcuHeight, int32_t componentCount, int32_t quality,
                                 int32_t appSegmentCount);

// `map` may be null. The second begins with kStartOfCachedImage.
tvk_Result tvk_vyn_JpegEnc_header(tvk_vyn_JpegEnc* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map);
tvk_Result tvk_vyn_JpegEnc_headerCache(tvk_vyn_JpegEnc* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map);
// The main SOI, the EXIF segment and the headers of a thumbnail inside it; the second omits the main SOI. A thumbnail
// has no map.
tvk_Result tvk_vyn_JpegEnc_headerWithThumb(tvk_vyn_JpegEnc* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map);
tvk_Result tvk_vyn_JpegEnc_headerWithThumb2(tvk_vyn_JpegEnc* encoder, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map);

// The next MCU, whose top left pixel is (x, y) of the image.
tvk_Result tvk_vyn_JpegEnc_writeMCU(tvk_vyn_JpegEnc* encoder, const tvk_vyn_Image* image, int32_t x, int32_t y);
// The next MCU from quantised coefficients, laid out as the decoder stores them.
tvk_Result tvk_vyn_JpegEnc_writeMCUDCTCoeff(tvk_vyn_JpegEnc* encoder, const tvk_vyn_Image* images, int32_t mcuX,
                                            int32_t mcuY);
tvk_Result tvk_vyn_JpegEnc_end(tvk_vyn_JpegEnc* encoder);
// The bytes since the header began.
int32_t tvk_vyn_JpegEnc_getWriteSize(tvk_vyn_JpegEnc* encoder);
}
