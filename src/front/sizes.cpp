// What a host must allocate before a capture.
#include "foundation/image/public_adapter.h"
#include "front/sweep.h"
#include "panorama/projection/panorama_util.h"
#include "panorama/projection/projector.h"

using namespace tvk;

namespace {

constexpr int32_t kMebibyte = 1 << 20;
constexpr double kFixedBytes = 18 * kMebibyte;
constexpr double kBytesPerStill = 1.5 * kMebibyte;

int32_t even(int32_t value) { return value & ~1; }
int32_t evenPixels(double value) { return even(truncateToInt32(std::clamp<double>(value, 0, INT32_MAX))); }

// The pixels that a sweep covers on a cylinder, from a still at one end to one at the other.
tvk_Result sweepExtent(int32_t& extent, tvk_Point still, double angleOfView, double sweepAngle, tvk_Environment* env) {
  const tvk_Rect area = {0, 0, still.x, still.y};
  tvk_Result result = TVK_OK;
  const auto boundaryAt = [&](double degrees) {
    tvk_Mvec8Real motion = {};
    tvk_Rect boundary = {};
    tvk_Mvec8Real_setRotationAngle(&motion, toRadians(degrees), 0, 0, still.x, still.y, angleOfView, false);
    result |= tvk_Panorama4Util_calcBoundaryRect(&boundary, &motion, &area, kProjectionSweepHorizontal, still.x,
                                                 still.y, angleOfView, 1, env);
    return boundary;
  };
  extent = even(boundaryAt(-sweepAngle / 2).right - boundaryAt(sweepAngle / 2).left);
  return result;
}

// The length of a sweep's stills laid flat, as the composer lays them: each still lies where the tracker's
// translations put it. A turn by t moves a point at u along the frame from its centre by about f t (1 + u^2 / f^2), and
// the tracker keeps the mean over the frame, f + l^2 / (12 f) per radian for a frame of length l along the sweep. The
// longer the turn between key images, the fewer far points stay in view, so a capture reads no more than this.
int32_t flatExtent(const tarvek_Vistelo_InitParam& param, int32_t stillLength, double sweepAngle, bool vertically) {
  const double frameLength = vertically ? param.previewHeight : param.previewWidth;
  const double focalLength = tvk_RawDouble_hypot(param.previewWidth, param.previewHeight) / 2 /
                             tvk_RawDouble_tan(toRadians(param.angleOfView) / 2);
  const double perRadian = (focalLength + square(frameLength) / (12 * focalLength)) * param.stillWidth /
                           param.previewWidth;  // in still pixels, as the stills take their motions
  const double extent = stillLength + toRadians(sweepAngle) * perRadian;
  return extent < INT32_MAX - 2 ? even(truncateToInt32(tvk_RawDouble_ceil(extent)) + 1) : even(INT32_MAX);
}

// Shortens both images to the extent, and to what the other one can show.
void fitLengths(int32_t& preview, int32_t& output, int32_t extent, double previewPerOutput) {
  const int32_t shown = std::min(evenPixels(output * previewPerOutput), preview);
  output = std::min({extent, evenPixels(shown / previewPerOutput), output});
  preview = std::min(evenPixels(output * previewPerOutput), shown);
}

void finishSize(tarvek_ImageData& image, int32_t least) {
  image.width = even(std::max(image.width, least));
  image.height = even(std::max(image.height, least));
}

}  // namespace

int32_t tarvek_Vistelo_getBufferSizeForCalc() { return kMebibyte; }

tvk_Result tarvek_Vistelo_calcImageSize(tarvek_Vistelo_InitParam* param, double sweepAngle, void* buffer,
                                        int32_t size) {
  if (!param || !describesACamera(*param) || param->previewWidth < param->previewShrinkRatio || !(sweepAngle >= 0))
    return TVK_BAD_ARGUMENT;
  const bool eitherAxis = param->direction == TVK_SWEEP_ANY, sweepsVertically = isVertical(param->direction);
  const int32_t ratio = param->previewShrinkRatio;
  const tvk_PointReal angles = anglesOfView(param->previewWidth, param->previewHeight, param->angleOfView);
  // Along the sweep, then across it.
  const tvk_Point still = sweepsVertically ? tvk_Point{param->stillHeight, param->stillWidth}
                                           : tvk_Point{param->stillWidth, param->stillHeight};

  tvk_Environment env;
  if (const tvk_Result result = tvk_construct_Environment(&env, buffer, size)) return result;
  int32_t extent;
  const double sweep = std::min(sweepAngle, 360 - (sweepsVertically ? angles.y : angles.x));
  const tvk_Result result = sweepExtent(extent, still, param->angleOfView, sweep, &env);
  tvk_destruct_Environment(&env);
  if (result != TVK_OK) return result;
  // Laid flat, the stills reach further than on a cylinder; the longer of the two holds either.
  extent = std::max(extent, flatExtent(*param, still.x, sweep, sweepsVertically));

  const bool isTall =
      isVertical(canvasDirection(eitherAxis ? TVK_SWEEP_HORIZONTAL : param->direction, param->outputRotation));
  const auto length = isTall ? &tarvek_ImageData::height : &tarvek_ImageData::width;
  const auto breadth = isTall ? &tarvek_ImageData::width : &tarvek_ImageData::height;
  tarvek_ImageData &preview = param->previewImage, &output = param->outputImage;
  const int32_t shrunkPreviewWidth = param->previewWidth / ratio;
  fitLengths(preview.*length, output.*length, extent, static_cast<double>(shrunkPreviewWidth) / param->stillWidth);
  output.*breadth = still.y;
  preview.*breadth = (sweepsVertically ? param->previewWidth : param->previewHeight) / ratio;
  finishSize(output, eitherAxis ? std::max(still.x, still.y) : 0);
  finishSize(preview, eitherAxis ? std::max(param->previewWidth, param->previewHeight) / ratio : 0);
  return TVK_OK;
}

int32_t tarvek_Vistelo_getBufferSize(const tarvek_Vistelo_InitParam* param) {
  if (!param || !describesACamera(*param) || !isUseThreshold(param->useThreshold)) return TVK_BAD_ARGUMENT;
  int32_t width = param->previewWidth, height = param->previewHeight;
  if (isQuarterTurn(param->outputRotation)) std::swap(width, height);

  const double frameLength = static_cast<double>(width) / param->previewShrinkRatio;
  const int32_t canvasLength = std::max(param->previewImage.width, param->previewImage.height);
  const double stills =
      tvk_RawDouble_ceil((canvasLength - frameLength) / (frameLength * kKeySpacings[param->useThreshold]));
  const double bytes =
      std::max(stills, 0.0) * kBytesPerStill + kFixedBytes + 2.0 * tvk_IF_getImageSize(width, height, param->format);
  return bytes <= INT32_MAX ? truncateToInt32(bytes) : TVK_OUT_OF_MEMORY;
}
