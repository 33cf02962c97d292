/*
 * The JPEG engine: decoding, encoding, EXIF, re-encoding at another size, and lossless rotation.
 *
 * Every job follows one protocol:
 *
 *   tarvek_JpegEngine engine;
 *   tarvek_JpegEngine_initialize(&engine, NULL, 0, NULL);
 *   tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_DECODE);
 *   tarvek_JpegEngine_setImageFormat(&engine, "RGB888");
 *   tarvek_JpegEngine_setInputData(&engine, bytes, byteCount);
 *   tarvek_JpegEngine_start(&engine);
 *   tarvek_JpegEngine_getImageSize(&engine, &image.width, &image.height);
 *   ... allocate image.planes[0] ...
 *   tarvek_JpegEngine_setOutputImage(&engine, &image);
 *   while ((result = tarvek_JpegEngine_process(&engine, &progress)) == TVK_IN_PROGRESS) {}
 *   tarvek_JpegEngine_stop(&engine);      the handle can now take another job
 *   tarvek_JpegEngine_finalize(&engine);
 *
 * The comments below say when a call is allowed: "before start", "before process" (which includes the time before
 * start), or "after start" (until stop). At another time, or in a job of another kind, it gives TVK_BAD_STATE. A null
 * handle or a null pointer where one is needed gives TVK_BAD_ARGUMENT.
 *
 * Pixels and memory ranges stay the caller's and must live until stop; names, parameters and EXIF values are copied.
 * The engine takes its working memory from malloc. A handle serves one thread at a time; handles share nothing.
 */
#ifndef TARVEK_JPEG_ENGINE_H
#define TARVEK_JPEG_ENGINE_H

#include <stdint.h>

#include "tarvek/image.h"
#include "tarvek/result.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tvk_vyn_JpegEngineContext* tarvek_JpegEngine;

/* ---- Kinds of job. A map is an index into a JPEG that lets a decode begin in the middle of the picture. ---- */

/* Decodes: from a file or memory to an image. */
#define TARVEK_JPEG_DECODE 0x1u
#define TARVEK_JPEG_DECODE_MAP 0x4u
#define TARVEK_JPEG_DECODE_EXIF 0x40u
#define TARVEK_JPEG_DECODE_EXIF_MAP 0x100u
/* Reads the headers in start; process refuses it. */
#define TARVEK_JPEG_DECODE_HEADERS 0x80000001u

/* Encodes: from an image to a file or memory. */
#define TARVEK_JPEG_ENCODE 0x2u
#define TARVEK_JPEG_ENCODE_MAP 0x8u
#define TARVEK_JPEG_ENCODE_EXIF 0x80u
#define TARVEK_JPEG_ENCODE_EXIF_MAP 0x200u
/* Writes only the image fitted into 160 x 120. A target size has no effect on it. */
#define TARVEK_JPEG_ENCODE_THUMBNAIL 0x80000002u

/* Decodes, scales, turns and encodes again, 16 rows at a time. EXIF data is dropped. */
#define TARVEK_JPEG_REENCODE 0x10u
#define TARVEK_JPEG_REENCODE_MAP 0x20u
/* Turns a JPEG without loss. Keeps the EXIF data but not its thumbnail, and drops partial MCUs at the edges. */
#define TARVEK_JPEG_TRANSCODE 0x40000010u

/* The progress of a finished job. */
#define TARVEK_JPEG_PROGRESS_DONE 32768
/* The room for a file name, with its terminator. */
#define TARVEK_JPEG_NAME_SIZE 512

/* ---- Parameters ---- */

enum {
  TARVEK_JPEG_SCALE_NONE = 0, /* pixel for pixel, centred */
  TARVEK_JPEG_SCALE_FIT = 1,  /* one scale for both axes, centred */
  TARVEK_JPEG_SCALE_FILL = 2  /* each axis stretched to the output */
};
enum { TARVEK_JPEG_NEAREST = 0, TARVEK_JPEG_BILINEAR = 1 };

/* By default TARVEK_JPEG_SCALE_FILL and zeros. */
typedef struct tarvek_JpegEngine_DecodeParam {
  int32_t scaling;
  int32_t rotation; /* 0 to 3 quarter turns: counter-clockwise, but clockwise in a transcode */
  int32_t interpolation;
  int32_t dither;    /* 0 to 255, for "RGB565" */
  int32_t sharpness; /* 0 to 255 */
  int32_t curve;     /* 0 to 255: the strength of the output curve */
} tarvek_JpegEngine_DecodeParam;

/* By default 8, 8, 3, 256, 0. */
typedef struct tarvek_JpegEngine_EncodeParam {
  int32_t mcuWidth;   /* 8, or 16 to halve the chroma across */
  int32_t mcuHeight;  /* 8, or 16 to halve it down */
  int32_t components; /* 1 for grey, or 3 */
  int32_t quality;    /* 1 to 256 */
  int32_t targetSize; /* if not 0, the engine chooses a quality that keeps the file within so many bytes */
} tarvek_JpegEngine_EncodeParam;

/* ---- EXIF ---- */

enum {
  TARVEK_EXIF_IFD_PRIMARY = 0,
  TARVEK_EXIF_IFD_EXIF = 1,
  TARVEK_EXIF_IFD_INTEROPERABILITY = 2,
  TARVEK_EXIF_IFD_GPS = 3,
  TARVEK_EXIF_IFD_THUMBNAIL = 4,
  TARVEK_EXIF_IFD_COUNT = 5
};

enum {
  TARVEK_EXIF_BYTE = 1,
  TARVEK_EXIF_ASCII = 2,
  TARVEK_EXIF_SHORT = 3,
  TARVEK_EXIF_LONG = 4,
  TARVEK_EXIF_RATIONAL = 5,
  TARVEK_EXIF_SBYTE = 6,
  TARVEK_EXIF_UNDEFINED = 7,
  TARVEK_EXIF_SSHORT = 8,
  TARVEK_EXIF_SLONG = 9,
  TARVEK_EXIF_SRATIONAL = 10,
  TARVEK_EXIF_FLOAT = 11,
  TARVEK_EXIF_DOUBLE = 12
};

/* The tags that the engine writes itself. */
enum {
  TARVEK_EXIF_TAG_THUMBNAIL_OFFSET = 513,
  TARVEK_EXIF_TAG_THUMBNAIL_LENGTH = 514,
  TARVEK_EXIF_TAG_EXIF_POINTER = 34665,
  TARVEK_EXIF_TAG_GPS_POINTER = 34853,
  TARVEK_EXIF_TAG_MAKER_NOTE = 37500,
  TARVEK_EXIF_TAG_INTEROPERABILITY_POINTER = 40965
};

/* Mind that setTiffEndian and getTiffEndian number the byte orders the opposite way. */
enum { TARVEK_EXIF_WRITE_BIG_ENDIAN = 0, TARVEK_EXIF_WRITE_LITTLE_ENDIAN = 1 };
enum { TARVEK_EXIF_READ_LITTLE_ENDIAN = 0, TARVEK_EXIF_READ_BIG_ENDIAN = 1 };

typedef struct tarvek_ExifUrational {
  uint32_t numerator;
  uint32_t denominator;
} tarvek_ExifUrational;

typedef struct tarvek_ExifRational {
  int32_t numerator;
  int32_t denominator;
} tarvek_ExifRational;

typedef struct tarvek_JpegEngine_ExifTagInfo {
  uint16_t tag;
  uint16_t unused; /* left as it is */
  uint32_t type;
  uint32_t count; /* values */
  uint32_t size;  /* bytes */
} tarvek_JpegEngine_ExifTagInfo;

/* APP0 to APP15. */
#define TARVEK_JPEG_APP_MARKER_COUNT 16

/* ---- The host's side ---- */

/*
 * All that the engine needs from outside. Callbacks run on the calling thread and receive `context` first. Slots that
 * no job needs may be null; a file job without its slots fails with TVK_BAD_STATE or TVK_BAD_DATA.
 */
typedef struct tarvek_JpegEngine_Callback {
  void* context;

  /* A cell holds whatever the host needs for one file. Null if none can be made. */
  void* (*create)(void* context);
  int32_t (*destroy)(void* context, void* cell);
  /* `mode` is "rb" or "wb", `extra` is 0. Returns 0 if the file is open. */
  int32_t (*open)(void* context, const char* name, const char* mode, void* cell, int32_t extra);
  /* A negative result for a written file fails the job: its last bytes did not reach the disk. */
  int32_t (*close)(void* context, void* cell);
  /* These two return the number of bytes that they moved. */
  int32_t (*read)(void* context, void* buffer, int32_t size, void* cell);
  int32_t (*write)(void* context, const void* buffer, int32_t size, void* cell);
  /* From the start of the file. Negative for a failure. */
  int32_t (*seek)(void* context, void* cell, int32_t position);
  /* Never called. */
  int32_t (*tell)(void* context, void* cell);

  void* reserved[36];

  /* `*size` comes in as the room in `buffer` and goes out as the bytes filled. `offset` is 12 bytes past the
   * place of a maker note that is the Exif IFD's last entry, counted from the TIFF header. */
  int32_t (*getMakerNote)(void* context, int32_t offset, void* buffer, int32_t* size);
  /* The same for one whole application segment, with its marker and length. May be asked more than once. */
  int32_t (*getAppSegment)(void* context, void* buffer, int32_t* size, int32_t index);
  /* Like `open`, for a temporary file. No job uses it. */
  int32_t (*openTemporary)(void* context, const char* name, const char* mode, void* cell, int32_t extra);
} tarvek_JpegEngine_Callback;

/* ---- The life of a handle ---- */

const char* tarvek_JpegEngine_getVersion(void);

/* A rough figure for a job's working memory, given the source and output sizes; UINT32_MAX for a refused format. */
uint32_t tarvek_JpegEngine_getBufferSize(const char* format, int32_t width, int32_t height, int32_t outputWidth,
                                         int32_t outputHeight, uint32_t function);

/* The buffer is not used. `callbacks` is copied and may be null. TVK_OUT_OF_MEMORY leaves the handle unwritten. */
tvk_Result tarvek_JpegEngine_initialize(tarvek_JpegEngine* engine, void* buffer, uint32_t bufferSize,
                                        const tarvek_JpegEngine_Callback* callbacks);
/* At any time: closes what a job left open, frees everything and sets the handle to null. */
tvk_Result tarvek_JpegEngine_finalize(tarvek_JpegEngine* engine);

/* Before start, and the first call of every job. TVK_UNSUPPORTED for a code that is not listed above. */
tvk_Result tarvek_JpegEngine_setFunction(tarvek_JpegEngine* engine, uint32_t function);

/*
 * Opens the inputs and outputs, and reads a source's headers. TVK_BAD_STATE without an input; TVK_BAD_DATA for a file
 * that cannot be opened or is no JPEG that the engine reads. A decode or encode counts as started even then, and waits
 * for stop; a re-encode or transcode that could not read its source does not.
 */
tvk_Result tarvek_JpegEngine_start(tarvek_JpegEngine* engine);

/*
 * Does one share of the work: TVK_IN_PROGRESS while more remains, then TVK_OK or a failure. `progress` may be null.
 * Picture data that ends early is no failure; the rest comes out grey. TVK_BAD_DATA for a failed write, a target size
 * that cannot be met, or a memory output that was filled to its last byte. Re-encodes, transcodes and encodes with a
 * target size or a large thumbnail need several calls whatever the division.
 */
tvk_Result tarvek_JpegEngine_process(tarvek_JpegEngine* engine, int32_t* progress);

/*
 * After start: ends the job, finished or not, and closes its files. TVK_BAD_DATA if any write failed. Forgets the
 * function, inputs, outputs, rectangle, division and EXIF data; keeps the format and the parameters.
 */
tvk_Result tarvek_JpegEngine_stop(tarvek_JpegEngine* engine);

/* ---- Settings ---- */

/*
 * Before start, and before an image is given: "RGB888" (the default), "BGR888", "RGB565", a four-byte order such as
 * "RGBA8888", a "YUV422_", "YVU422_", "YUV420_" or "YVU420_" layout, or "YUV444_YUV". TVK_UNSUPPORTED for others.
 * A re-encode leaves the format at "YUV444_YUV" and a transcode at "INT32", which holds no pixels.
 */
tvk_Result tarvek_JpegEngine_setImageFormat(tarvek_JpegEngine* engine, const char* format);
/* The name, cut to fit and terminated. */
tvk_Result tarvek_JpegEngine_getImageFormat(tarvek_JpegEngine* engine, char* buffer, int32_t bufferSize);

/* Before start of an encode. Subsampled formats have their width, and for 4:2:0 their height, rounded up to even. */
tvk_Result tarvek_JpegEngine_setInputImage(tarvek_JpegEngine* engine, const tarvek_ImageData* image);
tvk_Result tarvek_JpegEngine_setInputImageEx(tarvek_JpegEngine* engine, const tarvek_ImageDataEx* image);
/*
 * Before start of any other job. Here and below, a file name is read up to its terminator and `nameLength` is only
 * checked: it may count the terminator or not, or be 0 (for a map file it must be 1 or more, else TVK_BAD_ARGUMENT).
 * TVK_FAILURE for a length above TARVEK_JPEG_NAME_SIZE or a name of TARVEK_JPEG_NAME_SIZE characters or more. These
 * calls only store the name, so they return TVK_OK also when the callbacks lack the file slots; start then fails
 * (TVK_BAD_STATE or TVK_BAD_DATA).
 */
tvk_Result tarvek_JpegEngine_setInputFile(tarvek_JpegEngine* engine, const char* name, int32_t nameLength);
tvk_Result tarvek_JpegEngine_setInputData(tarvek_JpegEngine* engine, const void* data, int32_t size);

/* Before process of a decode. Pixels that the picture does not cover may keep their contents. */
tvk_Result tarvek_JpegEngine_setOutputImage(tarvek_JpegEngine* engine, const tarvek_ImageData* image);
tvk_Result tarvek_JpegEngine_setOutputImageEx(tarvek_JpegEngine* engine, const tarvek_ImageDataEx* image);
/* Before process of any other job. */
tvk_Result tarvek_JpegEngine_setOutputFile(tarvek_JpegEngine* engine, const char* name, int32_t nameLength);
tvk_Result tarvek_JpegEngine_setOutputData(tarvek_JpegEngine* engine, void* data, int32_t size);

/* Before start of a decode or re-encode with _MAP in its name: the map that was written with the source. */
tvk_Result tarvek_JpegEngine_setInputMapFile(tarvek_JpegEngine* engine, const char* name, int32_t nameLength);
tvk_Result tarvek_JpegEngine_setInputMapData(tarvek_JpegEngine* engine, const void* data, int32_t size);
/* For an encode or re-encode with _MAP in its name, like the outputs above. */
tvk_Result tarvek_JpegEngine_setOutputMapFile(tarvek_JpegEngine* engine, const char* name, int32_t nameLength);
tvk_Result tarvek_JpegEngine_setOutputMapData(tarvek_JpegEngine* engine, void* data, int32_t size);

/* Before process of a decode or re-encode: the part of the source that is scaled and centred. Null for all of it. */
tvk_Result tarvek_JpegEngine_setTargetRect(tarvek_JpegEngine* engine, const tarvek_Rect* rect);

/* Before process. A value out of range is ignored, except that quality and target size are clamped. */
tvk_Result tarvek_JpegEngine_setDecodeParam(tarvek_JpegEngine* engine, const tarvek_JpegEngine_DecodeParam* param);
tvk_Result tarvek_JpegEngine_setEncodeParam(tarvek_JpegEngine* engine, const tarvek_JpegEngine_EncodeParam* param);
/* At any time. After a job with a target size, the quality is the one that was chosen. */
tvk_Result tarvek_JpegEngine_getDecodeParam(tarvek_JpegEngine* engine, tarvek_JpegEngine_DecodeParam* param);
tvk_Result tarvek_JpegEngine_getEncodeParam(tarvek_JpegEngine* engine, tarvek_JpegEngine_EncodeParam* param);

/* Before process: cuts the job into about `division` + 1 calls. Clamped to 0 (the default) to 32767. */
tvk_Result tarvek_JpegEngine_setDivisionNum(tarvek_JpegEngine* engine, int32_t division);
tvk_Result tarvek_JpegEngine_getDivisionNum(tarvek_JpegEngine* engine, int32_t* division);

/* Before process of a re-encode. If it was never set, the size is the source's. */
tvk_Result tarvek_JpegEngine_setReencodeOutputSize(tarvek_JpegEngine* engine, int32_t width, int32_t height);

/* ---- Sizes ---- */

/* After start of a decode or re-encode: the size of the source. */
tvk_Result tarvek_JpegEngine_getImageSize(tarvek_JpegEngine* engine, int32_t* width, int32_t* height);
/*
 * After start of a decode: the size at which TARVEK_JPEG_SCALE_FIT draws the picture in an output of the given size,
 * and its place: x and y are half the room left over, rounded up and then down to even (ceil((width - fittedWidth) / 2)
 * & ~1). The decode centres the picture with its own rounding, which puts it 2 px before x (or y) where that room is 3
 * more than a multiple of 4.
 */
tvk_Result tarvek_JpegEngine_getFitSize(tarvek_JpegEngine* engine, int32_t width, int32_t height, int32_t* fittedWidth,
                                        int32_t* fittedHeight, int32_t* x, int32_t* y);
/* Before process of an encode: an estimate of the file's size from a sample of the input image. */
tvk_Result tarvek_JpegEngine_getExpectedOutputSize(tarvek_JpegEngine* engine, int32_t* size);
/* Between the last process and stop: the bytes written. */
tvk_Result tarvek_JpegEngine_getOutputSize(tarvek_JpegEngine* engine, int32_t* size);
tvk_Result tarvek_JpegEngine_getOutputMapSize(tarvek_JpegEngine* engine, int32_t* size);

/* ---- Writing EXIF data: before start of an encode with _EXIF in its name ---- */

/*
 * Each appends a tag with `count` values, even if the IFD has that tag already. TVK_BAD_ARGUMENT for a tag that the
 * engine writes itself (but a maker note may be given as Undefined, once), for the 65th entry of an IFD, and when the
 * data would no longer fit one segment of 65535 bytes. The count of a text includes its terminator.
 */
tvk_Result tarvek_JpegEngine_setExifTagUint8(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const uint8_t* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagAscii(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const char* values,
                                             int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagUint16(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                              const uint16_t* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagUint32(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                              const uint32_t* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagUrational(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                                 const tarvek_ExifUrational* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagInt8(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const int8_t* values,
                                            int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagUndefined(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                                 const uint8_t* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagInt16(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const int16_t* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagInt32(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const int32_t* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagRational(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                                const tarvek_ExifRational* values, int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagFloat(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const float* values,
                                             int32_t count);
tvk_Result tarvek_JpegEngine_setExifTagDouble(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                              const double* values, int32_t count);

/* TARVEK_EXIF_WRITE_BIG_ENDIAN (the default) or TARVEK_EXIF_WRITE_LITTLE_ENDIAN. */
tvk_Result tarvek_JpegEngine_setTiffEndian(tarvek_JpegEngine* engine, uint32_t order);
/* Announces a maker note, which start fetches through getMakerNote. TVK_BAD_STATE if there is one already. */
tvk_Result tarvek_JpegEngine_setExifMakernote(tarvek_JpegEngine* engine);
/* Asks for a thumbnail of exactly 160 x 120, with the picture centred on black. */
tvk_Result tarvek_JpegEngine_setDcfThumbnail(tarvek_JpegEngine* engine);
/* Asks for a thumbnail without borders that fits a box of at least 4 x 4 and at most 76800 pixels. */
tvk_Result tarvek_JpegEngine_setExifThumbnail(tarvek_JpegEngine* engine, int32_t width, int32_t height);

/* ---- Reading EXIF data: after start of a decode with _EXIF in its name ---- */

/*
 * Each finds the first entry with the tag. `*values` is the engine's and lives until stop; it is null if `*count` is 0.
 * TVK_NOT_FOUND if there is no such entry, TVK_BAD_ARGUMENT if it has another type.
 */
tvk_Result tarvek_JpegEngine_getExifTagUint8(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const uint8_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagAscii(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag, const char** values,
                                             int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagUint16(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                              const uint16_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagUint32(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                              const uint32_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagUrational(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                                 const tarvek_ExifUrational** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagInt8(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                            const int8_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagUndefined(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                                 const uint8_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagInt16(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const int16_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagInt32(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const int32_t** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagRational(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                                const tarvek_ExifRational** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagFloat(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                             const float** values, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagDouble(tarvek_JpegEngine* engine, uint32_t ifd, uint16_t tag,
                                              const double** values, int32_t* count);

/* The number of entries of an IFD, and a description of the first `capacity` of them. */
tvk_Result tarvek_JpegEngine_getExifTagCount(tarvek_JpegEngine* engine, uint32_t ifd, int32_t* count);
tvk_Result tarvek_JpegEngine_getExifTagsInfo(tarvek_JpegEngine* engine, uint32_t ifd,
                                             tarvek_JpegEngine_ExifTagInfo* infos, int32_t capacity);
/* TARVEK_EXIF_READ_LITTLE_ENDIAN or TARVEK_EXIF_READ_BIG_ENDIAN; -1 if the EXIF data names neither. */
tvk_Result tarvek_JpegEngine_getTiffEndian(tarvek_JpegEngine* engine, int32_t* order);

/* ---- Application segments ---- */

/* Before start of TARVEK_JPEG_ENCODE, _ENCODE_MAP or _ENCODE_EXIF: writes `count` segments from getAppSegment. */
tvk_Result tarvek_JpegEngine_setAppSegment(tarvek_JpegEngine* engine, int32_t count);
/* Between start and process of TARVEK_JPEG_DECODE, _DECODE_MAP or _DECODE_EXIF: how often each APPn marker occurs. */
tvk_Result tarvek_JpegEngine_getAppSegmentInfo(tarvek_JpegEngine* engine, int32_t counts[TARVEK_JPEG_APP_MARKER_COUNT]);
/*
 * At the same time: reads up to `*size` bytes of the `index`-th APP`number` segment, starting `offset` bytes after the
 * first byte of its marker, and stores how many it read. TVK_BAD_STATE if there is no such segment.
 */
tvk_Result tarvek_JpegEngine_getAppSegmentPartial(tarvek_JpegEngine* engine, uint32_t number, int32_t index,
                                                  void* buffer, int32_t* size, uint16_t offset);

#ifdef __cplusplus
}
#endif

#endif
