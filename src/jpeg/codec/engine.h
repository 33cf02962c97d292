// What lies behind a tarvek_JpegEngine handle, and what the four kinds of job share.
#pragma once

#include <initializer_list>

#include "jpeg/codec/drawer.h"
#include "jpeg/codec/encoder.h"
#include "jpeg/codec/port.h"
#include "jpeg/codec/size_table.h"

namespace tvk::jpeg {

inline constexpr int32_t kDone = TARVEK_JPEG_PROGRESS_DONE;
inline constexpr tvk_Point kDcfThumbnailSize = {160, 120};
inline constexpr int32_t kImageWidthTag = 256;
inline constexpr int32_t kImageHeightTag = 257;

// With the function, this is the state of a handle.
enum class Stage { kIdle, kChosen, kStarted, kRunning, kFinished };
enum class JobKind { kNone, kDecode, kEncode, kReencode, kTranscode };
enum class ThumbnailState { kNone, kPending, kWritten };
enum class TranscodePhase { kPrepare, kRead, kWrite, kComplete, kFailed };

// The part of the source that is shown, its Q15 scales, and the output pixel at which the whole source begins.
struct Placement {
  tvk_Rect region;
  tvk_Point scale;
  int64_t x;
  int64_t y;
};

// Everything that stop forgets.
struct Job {
  Stage stage = Stage::kIdle;
  uint32_t function = 0;
  tvk_Result failure = TVK_OK;  // of start, or of a transcode
  tvk_Rect targetRect = {};
  int32_t division = 0;
  int32_t progress = 0;
  int32_t progressStep = kDone;
  int32_t unitsPerStep = 0;  // MCUs or MCU rows
  Placement placement = {};
  bool directOutput = false;
  int32_t exifByteOrder = TARVEK_EXIF_WRITE_BIG_ENDIAN;
  bool hasMakerNote = false;
  int32_t appSegmentCount = 0;
  ThumbnailState thumbnail = ThumbnailState::kNone;
  tvk_Point thumbnailBox = {};  // zeros for the bordered 160 x 120
  int32_t thumbnailQuality = 179;
  tvk_Point reencodeSize = {};
  TranscodePhase phase = TranscodePhase::kPrepare;
};

}  // namespace tvk::jpeg

struct tvk_vyn_JpegEngineContext {
  tvk::jpeg::Job job;
  tvk_vyn_JpegDec decoder;
  tvk_vyn_JpegEnc encoder;
  tvk_vyn_JpegMap inputMap;
  tvk_vyn_JpegMap outputMap;
  tvk_vyn_Exif exif[TARVEK_EXIF_IFD_COUNT];
  tvk_vyn_JpegDrawer drawer;
  tvk::jpeg::InputPort input;
  tvk::jpeg::InputPort mapInput;
  tvk::jpeg::OutputPort output;
  tvk::jpeg::OutputPort mapOutput;
  int32_t format;
  tarvek_JpegEngine_DecodeParam decodeParam;
  tarvek_JpegEngine_EncodeParam encodeParam;
  tvk_Point reencodeSize;  // zeros for the source's
  tvk_vyn_Image inputImage;
  tvk_vyn_Image outputImage;
  tvk::jpeg::SizeTable sizeTable;
  // Owned by the job: a thumbnail, a re-encode's strip, or a transcode's coefficients.
  tvk_vyn_Image workImages[tvk::jpeg::kMaxComponents];
  tvk_vyn_Environment env;
};

namespace tvk::jpeg {

using Engine = tvk_vyn_JpegEngineContext;

inline Engine* engineOf(tarvek_JpegEngine* handle) { return handle ? *handle : nullptr; }

inline bool isOneOf(const Engine& engine, std::initializer_list<uint32_t> functions) {
  return std::find(functions.begin(), functions.end(), engine.job.function) != functions.end();
}
inline bool readsExif(const Engine& engine) {
  return isOneOf(engine, {TARVEK_JPEG_DECODE_EXIF, TARVEK_JPEG_DECODE_EXIF_MAP});
}
inline bool writesExif(const Engine& engine) {
  return isOneOf(engine, {TARVEK_JPEG_ENCODE_EXIF, TARVEK_JPEG_ENCODE_EXIF_MAP});
}

JobKind kindOf(uint32_t function);
inline JobKind kindOf(const Engine& engine) { return kindOf(engine.job.function); }
inline bool isBeforeStart(const Engine& engine) { return engine.job.stage < Stage::kStarted; }
inline bool isBeforeProcess(const Engine& engine) { return engine.job.stage < Stage::kRunning; }

// Cuts so many units of work into the steps that the division asks for.
void planSteps(Job& job, int32_t units);

// Opens the input and its map, and reads up to the first scan.
tvk_Result openSource(Engine& engine, bool withExif);
// The region and scales for an output of that size; the position is left to the caller.
tvk_Result chooseScale(const Engine& engine, tvk_Point output, Placement& placement);
tvk_Result prepareDrawer(Engine& engine, int32_t ditherLevel);

tvk_Result openOutputs(Engine& engine);
tvk_Result beginFrame(Engine& engine, int32_t format, tvk_Point size, int32_t quality);
tvk_Result writeFrameHeader(Engine& engine);
// Ends the frame and writes its map. TVK_IN_PROGRESS if the file is too large: the outputs are then empty again, and
// the quality is lower.
tvk_Result finishFrame(Engine& engine);

// Keeps nothing but its length: for estimates.
struct CountingStream : tvk_vyn_OStream {
  CountingStream();
  int32_t position = 0;
};

// An even spread of a few MCUs over a grid.
struct Sampling {
  explicit Sampling(tvk_Point mcuGrid);
  tvk_Point at(int32_t index) const;

  tvk_Point grid;
  int32_t total;
  int32_t count;
  int32_t stepQ4;
};

// Each `step` returns TVK_IN_PROGRESS until the job has ended. `first` marks the first call after start.
tvk_Result stepDecode(Engine& engine, bool first);
tvk_Result startEncode(Engine& engine);
tvk_Result stepEncode(Engine& engine, bool first);
tvk_Result startReencode(Engine& engine);
tvk_Result stepReencode(Engine& engine, bool first);
tvk_Result startTranscode(Engine& engine);
tvk_Result stepTranscode(Engine& engine);

}  // namespace tvk::jpeg

// The Q15 share of the source's MCUs that reach `rect` of the output. Scales and origin are Q15, the angle in degrees.
extern "C" tvk_Result calcDecodeAreaRatio(int32_t outputWidth, int32_t outputHeight, const tvk_vyn_JpegDec* decoder,
                                          int32_t scaleX, int32_t scaleY, int64_t originX, int64_t originY,
                                          int32_t angle, const tvk_Rect* rect, int32_t* ratio);
