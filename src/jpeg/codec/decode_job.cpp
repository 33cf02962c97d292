// Decoding into the caller's image: straight from the decoder where that is possible, else through the drawer.
#include "jpeg/codec/engine.h"
#include "jpeg/support/turned_frame.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// With less of the source in view, the drawer is faster: it skips the rest.
constexpr int32_t kLeastDirectRatio = 26213;
// These keep every product of a position and a scale inside 64 bits.
constexpr int64_t kLargestScale = 1 << 30;
constexpr int32_t kLargestCoordinate = 4 * kLargestSide;

constexpr int64_t ratioOf(int64_t output, int64_t source) { return (output * kQ15One + source / 2) / source; }
constexpr int64_t ceilQ15(int64_t value) { return (value + kQ15One - 1) >> kQ15Shift; }

// The even output position of source pixel 0 that puts the middle of [begin, end) in the middle of the output.
constexpr int64_t centredOrigin(int32_t output, int64_t scale, int32_t begin, int32_t end) {
  return (output / 2 - ((scale * (int64_t{begin} + end) + kQ15Half) >> (kQ15Shift + 1))) & ~1;
}

tvk_Result setUp(Engine& engine) {
  Job& job = engine.job;
  Placement& place = job.placement;
  const tarvek_JpegEngine_DecodeParam& param = engine.decodeParam;
  const tvk_vyn_Image& image = engine.outputImage;
  if (image.format != engine.format) return TVK_BAD_STATE;
  if (const tvk_Result result = chooseScale(engine, {image.width, image.height}, place)) return result;
  const tvk_Point frame = turnedExtent(image.width, image.height, param.rotation);
  const tvk_Rect clip = {0, 0, frame.x, frame.y};
  place.x = centredOrigin(frame.x, place.scale.x, place.region.left, place.region.right);
  place.y = centredOrigin(frame.y, place.scale.y, place.region.top, place.region.bottom);

  int32_t ratio = 0;
  calcDecodeAreaRatio(image.width, image.height, &engine.decoder, place.scale.x, place.scale.y, place.x * kQ15One,
                      place.y * kQ15One, param.rotation * 90, &clip, &ratio);
  const int32_t scaleIndex = scaleIndexFor(place.scale.x, place.scale.y);
  const int32_t ownScale = kQ15One >> scaleIndex;
  job.directOutput = param.rotation == 0 && ratio >= kLeastDirectRatio && place.scale == tvk_Point{ownScale, ownScale};

  engine.env.ditherLevel = engine.decoder.ditherLevel = param.dither;
  engine.env.directOutput = engine.decoder.directOutput = job.directOutput;
  engine.env.sharpness = param.sharpness;
  engine.env.curveStrength = param.curve;
  if (const tvk_Result result = tvk_vyn_JpegDec_begin(&engine.decoder, engine.format, scaleIndex, 0)) return result;
  job.progress = 1;
  if (job.directOutput) {
    planSteps(job, engine.decoder.mcuRows);
    return TVK_OK;
  }
  if (const tvk_Result result = prepareDrawer(engine, param.dither)) return result;
  const tvk_Rect bounds = boundsOf(image);
  tvk_vyn_JpegDrawer_setOutputSize(&engine.drawer, image.width, image.height, &bounds);
  return tvk_vyn_JpegDrawer_begin(&engine.drawer, image.width, image.height, &engine.decoder, place.scale.x,
                                  place.scale.y, place.x * kQ15One, place.y * kQ15One, &clip);
}

tvk_Result stepDirect(Engine& engine) {
  tvk_vyn_JpegDec& decoder = engine.decoder;
  const Placement& place = engine.job.placement;
  for (int32_t row = 0; row < engine.job.unitsPerStep && decoder.mcuY < decoder.mcuRows; ++row) {
    if (const tvk_Result result = tvk_vyn_JpegDec_readMCUScanline(&decoder, &engine.outputImage,
                                                                  saturateToInt32(place.x), saturateToInt32(place.y)))
      return result;
  }
  engine.job.progress = decoder.mcuY * kDone / decoder.mcuRows;
  return decoder.mcuY < decoder.mcuRows ? TVK_IN_PROGRESS : TVK_OK;
}

tvk_Result stepDrawer(Engine& engine) {
  Job& job = engine.job;
  for (const int32_t limit = std::min(job.progress + job.progressStep, kDone); job.progress < limit;) {
    if (const tvk_Result result = tvk_vyn_JpegDrawer_run(&engine.drawer, &engine.outputImage)) return result;
    job.progress = engine.drawer.progress;
  }
  return job.progress < kDone ? TVK_IN_PROGRESS : TVK_OK;
}

}  // namespace

tvk_Result tvk::jpeg::openSource(Engine& engine, bool withExif) {
  tvk_vyn_JpegDec* decoder = &engine.decoder;
  tvk_Result result = tvk_vyn_JpegDec_init(decoder, kDecoderPoolSize, kDecoderPoolSize);
  decoder->exifLists[0] = withExif ? engine.exif : nullptr;
  if (result == TVK_OK) result = engine.input.open(&engine.env);
  if (result == TVK_OK) result = engine.mapInput.open(&engine.env);
  if (result == TVK_OK && engine.mapInput.stream) {
    result = tvk_vyn_JpegMap_read(&engine.inputMap, engine.mapInput.stream);
    if (result == TVK_OK) result = tvk_vyn_JpegDec_setMode(decoder, kDecodeImage | kFollowMap, &engine.inputMap, 0);
  }
  if (result == TVK_OK) result = tvk_vyn_JpegDec_header(decoder, engine.input.stream);
  return result == TVK_OK ? tvk_vyn_JpegDec_moveToScanHead(decoder) : result;
}

tvk_Result tvk::jpeg::chooseScale(const Engine& engine, tvk_Point output, Placement& placement) {
  const tvk_Rect& target = engine.job.targetRect;
  const tvk_vyn_JpegDec& decoder = engine.decoder;
  const bool usesTarget = target.right > 0 && target.bottom > 0 &&
                          int64_t{target.right} - target.left <= decoder.width &&
                          int64_t{target.bottom} - target.top <= decoder.height;
  const tvk_Rect region = usesTarget ? target : tvk_Rect{0, 0, decoder.width, decoder.height};
  if (output.x < 1 || output.y < 1 || isEmpty(region) || std::max(region.right, region.bottom) > kLargestCoordinate)
    return TVK_BAD_ARGUMENT;

  const tvk_Point frame = turnedExtent(output.x, output.y, engine.decodeParam.rotation);
  int64_t scaleX = ratioOf(frame.x, width(region)), scaleY = ratioOf(frame.y, height(region));
  if (engine.decodeParam.scaling == TARVEK_JPEG_SCALE_NONE) scaleX = scaleY = kQ15One;
  if (engine.decodeParam.scaling == TARVEK_JPEG_SCALE_FIT) scaleX = scaleY = std::min(scaleX, scaleY);
  if (std::max(scaleX, scaleY) > kLargestScale) return TVK_BAD_ARGUMENT;
  placement = {region, {static_cast<int32_t>(scaleX), static_cast<int32_t>(scaleY)}};
  return TVK_OK;
}

tvk_Result tvk::jpeg::prepareDrawer(Engine& engine, int32_t ditherLevel) {
  tvk_vyn_JpegDrawer& drawer = engine.drawer;
  drawer.rotation = drawer.reducer.rotation = drawer.expander.rotation = engine.decodeParam.rotation;
  drawer.ditherLevel = ditherLevel;
  if (const tvk_Result result = tvk_vyn_JpegDrawer_init(&drawer, engine.format, engine.decoder.width, 0)) return result;
  return tvk_vyn_JpegDrawer_setExpAlgo(&drawer, engine.decodeParam.interpolation);
}

tvk_Result tvk::jpeg::stepDecode(Engine& engine, bool first) {
  if (const tvk_Result result = first ? setUp(engine) : TVK_OK) return result;
  return engine.job.directOutput ? stepDirect(engine) : stepDrawer(engine);
}

tvk_Result calcDecodeAreaRatio(int32_t outputWidth, int32_t outputHeight, const tvk_vyn_JpegDec* decoder,
                               int32_t scaleX, int32_t scaleY, int64_t originX, int64_t originY, int32_t angle,
                               const tvk_Rect* rect, int32_t* ratio) {
  const int32_t scaleIndex = scaleIndexFor(scaleX, scaleY);
  const auto visibleMcus = [=](int64_t scale, int64_t origin, int32_t source, int32_t mcuSide, int64_t output,
                               int64_t clipBegin, int64_t clipEnd) {
    const int64_t step = std::max<int64_t>(scale, 1) << scaleIndex, side = mcuSide >> scaleIndex;
    const int64_t first = std::max<int64_t>(ceilQ15(origin), 0);
    const int64_t end = std::min({std::max(first + 1, ceilQ15(step * source + origin)), output, clipEnd});
    const auto toSource = [=](int64_t position) {
      return ((position * kQ15One - origin) * (kLargestScale / step) + kQ15Half) >> kQ15Shift;
    };
    return std::max<int64_t>(
        (ceilQ15(toSource(end)) + side - 1) / side - (toSource(std::max(first, clipBegin)) >> kQ15Shift) / side, 0);
  };
  const int64_t total = int64_t{decoder->mcuColumns} * decoder->mcuRows;
  *ratio = 0;
  if (total == 0) return TVK_OK;
  const tvk_Point frame = turnedExtent(outputWidth, outputHeight, angle / 90);
  const int64_t visible =
      visibleMcus(scaleX, originX, decoder->width, decoder->mcuWidth, frame.x, rect->left, rect->right) *
      visibleMcus(scaleY, originY, decoder->height, decoder->mcuHeight, frame.y, rect->top, rect->bottom);
  *ratio = saturateToInt32(ratioOf(visible, total));
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getFitSize(tarvek_JpegEngine* handle, int32_t areaWidth, int32_t areaHeight,
                                        int32_t* fittedWidth, int32_t* fittedHeight, int32_t* x, int32_t* y) {
  const Engine* engine = engineOf(handle);
  if (!engine || !fittedWidth || !fittedHeight || !x || !y) return TVK_BAD_ARGUMENT;
  if (kindOf(*engine) != JobKind::kDecode || isBeforeStart(*engine) || !engine->decoder.headerRead)
    return TVK_BAD_STATE;
  const tvk_Rect source = {0, 0, engine->decoder.width, engine->decoder.height}, target = engine->job.targetRect;
  const tvk_Rect region = target.right > 0 && target.bottom > 0 ? intersection(target, source) : source;
  if (isEmpty(region) || areaWidth < 1 || areaHeight < 1) return TVK_BAD_ARGUMENT;

  const int32_t rotation = engine->decodeParam.rotation;
  const tvk_Point frame = turnedExtent(areaWidth, areaHeight, rotation);
  const int32_t scale = saturateToInt32(std::min(ratioOf(frame.x, width(region)), ratioOf(frame.y, height(region))));
  const int32_t scaleIndex = scaleIndexFor(scale, scale);
  const auto extent = [=](int32_t output, int32_t side, int32_t begin, int32_t end) {
    const int64_t origin = centredOrigin(output, scale, begin, end);
    const int64_t reduced = (side + (1 << scaleIndex >> 1)) >> scaleIndex;
    const int64_t edgeQ15 = reduced * (int64_t{scale} << scaleIndex) + origin * kQ15One;
    const int64_t edge = ceilQ15(edgeQ15) < output ? edgeQ15 >> kQ15Shift : output;
    return saturateToInt32(std::min<int64_t>(edge - origin, output));
  };
  const tvk_Point fitted = turnedExtent(extent(frame.x, source.right, region.left, region.right),
                                        extent(frame.y, source.bottom, region.top, region.bottom), rotation);
  *x = ceilDiv(areaWidth - fitted.x, 2) & ~1;
  *y = ceilDiv(areaHeight - fitted.y, 2) & ~1;
  const FormatTraits traits = traitsOf(engine->format);
  *fittedWidth = wrappingAdd(fitted.x, fitted.x & traits.chromaShiftX);
  *fittedHeight = wrappingAdd(fitted.y, fitted.y & traits.chromaShiftY);
  return TVK_OK;
}
