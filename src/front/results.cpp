#include <bit>

#include "foundation/memory/primitives.h"
#include "front/context.h"

using namespace tvk;

namespace {

// The postview's record is a JPEG application segment of its own: marker, big-endian length past the marker, tag.
constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kApp9Marker = 0xE9;

struct [[gnu::packed]] PostviewSegment {
  uint8_t header[11] = {kMarkerPrefix, kApp9Marker, 0, TVK_POSTVIEW_SIZE - 2, 'K', 'Z', 'R', 'W', 0, 1, 2};
  int32_t projectionType;
  int32_t stillWidth;
  int32_t stillHeight;
  double angleOfView;
  tvk_Rect rect;
};
static_assert(sizeof(PostviewSegment) == TVK_POSTVIEW_SIZE && std::endian::native == std::endian::little);

tvk_Result measureOutput(tarvek_Vistelo* handle, tvk_Result (*getRect)(tvk_Panorama4ImageMaker2*, tvk_Rect*),
                         tvk_Rect* rect) {
  CaptureContext* context = contextOf(handle);
  if (!context || !rect) return TVK_BAD_ARGUMENT;
  *rect = {};
  const LockGuard guard(context->setupLock);
  return context->canvasReady ? getRect(&context->outputComposer, rect) : TVK_OK;
}

}  // namespace

tvk_Result tarvek_Vistelo_getBoundingRect(tarvek_Vistelo* handle, tarvek_Rect* rect) {
  if (const tvk_Result result = measureOutput(handle, tvk_Panorama4ImageMaker2_getBoundingRect, rect)) return result;
  const tvk_Image& output = handle->context->outputImage;
  for (int32_t* x : {&rect->left, &rect->right}) *x = std::clamp(*x, 0, output.width);
  for (int32_t* y : {&rect->top, &rect->bottom}) *y = std::clamp(*y, 0, output.height);
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getClippingRect(tarvek_Vistelo* handle, tarvek_Rect* rect) {
  return measureOutput(handle, tvk_Panorama4ImageMaker2_getClippingRect, rect);
}

tvk_Result tarvek_Vistelo_getPreviewClippingRect(tarvek_Vistelo* handle, tarvek_Rect* rect) {
  CaptureContext* context = contextOf(handle);
  if (!context || !rect) return TVK_BAD_ARGUMENT;
  *rect = {};
  return context->canvasReady ? tvk_Panorama4ImageMaker_getClippingRect(&context->canvasMaker, rect) : TVK_OK;
}

tvk_Result tarvek_Vistelo_getGuidancePos(tarvek_Vistelo* handle, int32_t* x, int32_t* y, int32_t* targetX,
                                         int32_t* targetY) {
  if (!targetX || !targetY) return TVK_BAD_ARGUMENT;
  int32_t count, targets[4];
  if (const tvk_Result result = tarvek_Vistelo_getGuidancePos2(handle, x, y, &count, targets)) return result;
  *targetX = targets[0];
  *targetY = targets[1];
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getGuidancePos2(tarvek_Vistelo* handle, int32_t* x, int32_t* y, int32_t* count,
                                          int32_t targets[4]) {
  const CaptureContext* context = contextOf(handle);
  if (!context || !x || !y || !count || !targets) return TVK_BAD_ARGUMENT;
  *x = context->guideCurrentX;
  *y = context->guideCurrentY;
  *count = isTwoSided(context->direction) ? 2 : 1;
  for (int32_t target = 0; target < *count; ++target) {
    targets[2 * target] = context->guideTargetX[target];
    targets[2 * target + 1] = context->guideTargetY[target];
  }
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getCurrentDirection(tarvek_Vistelo* handle, int32_t* direction) {
  if (!contextOf(handle) || !direction) return TVK_BAD_ARGUMENT;
  *direction = handle->context->direction;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getImageSize(tarvek_Vistelo* handle, int32_t* previewWidth, int32_t* previewHeight,
                                       int32_t* outputWidth, int32_t* outputHeight) {
  const CaptureContext* context = contextOf(handle);
  if (!context || !previewWidth || !previewHeight || !outputWidth || !outputHeight) return TVK_BAD_ARGUMENT;
  *previewWidth = context->previewCanvasImage.width;
  *previewHeight = context->previewCanvasImage.height;
  *outputWidth = context->outputImage.width;
  *outputHeight = context->outputImage.height;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getPostviewData(tarvek_Vistelo* handle, void* buffer, int32_t* length,
                                          const tarvek_Rect* rect) {
  const CaptureContext* context = contextOf(handle);
  if (!context || !buffer || !length || !rect || *length < TVK_POSTVIEW_SIZE) return TVK_BAD_ARGUMENT;
  const PostviewSegment segment = {.projectionType = context->controller.projectionType,
                                   .stillWidth = context->stillWidth,
                                   .stillHeight = context->stillHeight,
                                   .angleOfView = context->controller.engine.param.angleOfView,
                                   .rect = *rect};
  tvk_custom_memcpy(buffer, &segment, sizeof segment);
  *length = TVK_POSTVIEW_SIZE;
  return TVK_OK;
}
