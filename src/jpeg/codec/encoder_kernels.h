// The encoder's work on one MCU: fetching its samples, transforming a block, and coding it.
#pragma once

#include "jpeg/codec/block.h"
#include "jpeg/codec/huffman_encoder.h"
#include "jpeg/support/bit_writer.h"
#include "jpeg/support/image.h"

// Fills up to four luma blocks (two rows of two) and the chroma blocks from the MCU at (x, y). Samples of pixels at or
// beyond the limits keep their values.
using tvk_vyn_JpegFetchFunc = tvk_Result(uint8_t* luma, uint8_t* cb, uint8_t* cr, const tvk_vyn_Image* image,
                                         int32_t columnLimit, int32_t rowLimit, int32_t x, int32_t y,
                                         int32_t blocksAcross, int32_t blocksDown);

extern "C" {

tvk_vyn_JpegFetchFunc tvk_vyn_JpegEncFunc_fromImageRgb565, tvk_vyn_JpegEncFunc_fromImageRgb888,
    tvk_vyn_JpegEncFunc_fromImageUint8888, tvk_vyn_JpegEncFunc_fromImageYuv422Interleaved,
    tvk_vyn_JpegEncFunc_fromImageYuv422Planar, tvk_vyn_JpegEncFunc_fromImageYuv422Semiplanar,
    tvk_vyn_JpegEncFunc_fromImageYuv420Planar, tvk_vyn_JpegEncFunc_fromImageYuv420Semiplanar,
    tvk_vyn_JpegEncFunc_fromImageYuv444Yuv;

// Removes the level of 128. The result is scaled by 8 and by kAanScales.
tvk_Result tvk_vyn_JpegEncFunc_forwardDCT(int32_t* coefficients, int32_t* workspace, const uint8_t* samples);
// Quantises with Q18 reciprocals and codes. TVK_BAD_DATA, and nothing written, for values that baseline cannot hold.
tvk_Result tvk_vyn_JpegEncFunc_huffmanEncBaseline(tvk_vyn_JpegBitOStream* writer, int16_t* predictor,
                                                  const tvk_vyn_JpegHuffmanEnc* dcTable,
                                                  const tvk_vyn_JpegHuffmanEnc* acTable, const int32_t* coefficients,
                                                  const uint8_t* naturalOrder, const int32_t* reciprocals);
}

namespace tvk::jpeg {

inline constexpr int32_t kReciprocalShift = 18;

// Null for a format that cannot be encoded.
tvk_vyn_JpegFetchFunc* fetchKernelFor(int32_t format);

// Bit k is set when the value at zigzag position k of a block in natural order is not zero; bit 0 is the DC value's.
uint64_t nonzeroInZigzagOrder(const int32_t* values);
uint64_t nonzeroInZigzagOrderPortable(const int32_t* values);

// The portable twin of tvk_vyn_JpegEncFunc_fromImageYuv420Semiplanar.
tvk_vyn_JpegFetchFunc fetchYuv420SemiplanarPortable;

// The portable twin of tvk_vyn_JpegEncFunc_forwardDCT.
tvk_Result forwardTransformPortable(int32_t* coefficients, int32_t* workspace, const uint8_t* samples);

}  // namespace tvk::jpeg
