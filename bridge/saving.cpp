// Saving: the panorama, cropped, with the camera's EXIF data and the postview segment; or any host image.
#include <cstdlib>
#include <cstring>

#include "bridge/exif_copy.h"
#include "bridge/file_name.h"
#include "bridge/jni_access.h"
#include "bridge/jpeg_jobs.h"
#include "bridge/mirror.h"
#include "bridge/native_object.h"

namespace tvk::bridge {
namespace {

// The values that EXIF gives its orientation tag: 1 as shot, 2 to 8 the mirrorings and quarter turns.
constexpr bool isExifOrientation(jshort orientation) { return orientation >= 1 && orientation <= 8; }

// The part of the output image between two corners, on the even columns and rows that the chroma needs. Null planes
// for a rectangle that is empty or reaches outside.
tarvek_ImageDataEx cropOf(const tarvek_ImageData& output, FormatId format, int32_t x0, int32_t y0, int32_t x1,
                          int32_t y1) {
  // Zeroed from the start, so the early return hands back null planes; nativeSaveOutputJpeg tests
  // planes[0] to reject the rectangle.
  tarvek_ImageDataEx crop = {};
  if (x0 < 0 || y0 < 0 || x1 > output.width || y1 > output.height || x0 >= x1 || y0 >= y1) return crop;
  // Masking with ~1 drops the lowest bit, so the corner moves left or up by at most one and the
  // size rounds down; the crop therefore never passes x1 or y1. With chroma shared across, x0 = 5
  // and x1 = 10 give left 4 and width 4, that is columns 4 to 7.
  const int32_t acrossMask = sharesChromaAcross(format) ? ~1 : ~0, downMask = sharesChromaDown(format) ? ~1 : ~0;
  const int32_t left = x0 & acrossMask, top = y0 & downMask;
  crop.width = (x1 - x0) & acrossMask;
  crop.height = (y1 - y0) & downMask;
  // A rectangle one pixel wide or high passes the first test but rounds to zero here when that
  // direction shares chroma.
  if (crop.width <= 0 || crop.height <= 0) return {};
  const tarvek_ImageDataEx whole = pitchedImage(output, format);
  const int64_t pixelBytes = rowBytes(format, 2) / 2;
  // The offset uses the pitch of the whole image, and the crop keeps that pitch: its rows are not
  // contiguous but lie inside the output image.
  crop.planes[0] = static_cast<uint8_t*>(output.planes[0]) + int64_t{top} * whole.pitches[0] + left * pixelBytes;
  crop.pitches[0] = whole.pitches[0];
  if (isSemiplanar(format)) {
    // Chroma has one row for two of luma, hence top / 2. One interleaved pair serves two columns,
    // so the byte offset across stays left: top 6 and left 4 lead to chroma row 3, byte 4. An odd
    // left would start in the middle of a pair and swap the two components.
    crop.planes[1] = static_cast<uint8_t*>(output.planes[1]) + int64_t{top / 2} * whole.pitches[1] + left;
    crop.pitches[1] = whole.pitches[1];
  }
  return crop;
}

// Works on the engine's own pixels, since the crop's planes point into the output image. Needs
// both planes, so call it for semiplanar formats only; a second call with the same crop undoes the
// first.
void mirrorCrop(const tarvek_ImageDataEx& crop) {
  mirrorSemiplanar(static_cast<uint8_t*>(crop.planes[0]), crop.pitches[0], static_cast<uint8_t*>(crop.planes[1]),
                   crop.pitches[1], crop.width, crop.height);
}

}  // namespace
}  // namespace tvk::bridge

using namespace tvk::bridge;

extern "C" {

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSetJpegForCopyingExif(JNIEnv* env, jclass, jint handle,
                                                                                     jobject jpeg) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const DirectBuffer data(env, jpeg, 1);
  if (!data || data.size > INT32_MAX) return TVK_BAD_ARGUMENT;
  std::free(object->exifList);
  // The capacity drops to zero before the allocation, so that a failure leaves a null list with no
  // capacity rather than the old size.
  object->exifCapacity = 0;
  object->exifList = static_cast<uint8_t*>(std::calloc(1, kExifListCapacity));
  if (!object->exifList) return TVK_OUT_OF_MEMORY;
  object->exifCapacity = kExifListCapacity;
  // The list stays with the object whatever the parser returns. Later saves pass it on, until
  // another call here replaces it.
  return readExifList(data.bytes, static_cast<int32_t>(data.size), object->exifList, object->exifCapacity);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSaveOutputJpeg(JNIEnv* env, jclass, jint handle,
                                                                              jstring path, jint x0, jint y0, jint x1,
                                                                              jint y1, jshort orientation) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  // The still-image thread may still draw into the output image, which the save mirrors in place.
  if (object->capturing) return TVK_BAD_STATE;
  const FileName name(env, path);
  const tarvek_ImageDataEx crop = cropOf(object->param.outputImage, object->format, x0, y0, x1, y1);
  if (!name || !crop.planes[0] || !isExifOrientation(orientation)) return TVK_BAD_ARGUMENT;

  uint8_t postview[TVK_POSTVIEW_SIZE];
  // Holds the buffer's capacity going in and the segment's length afterwards. The segments record
  // below keeps a pointer to it, so it has to live until the encoder returns.
  int32_t postviewSize = TVK_POSTVIEW_SIZE;
  // The rectangle is measured from the centre of the crop: 640 by 480 becomes -320, -240, 320,
  // 240.
  const tarvek_Rect centred = {-(crop.width / 2), -(crop.height / 2), crop.width / 2, crop.height / 2};
  const tvk_Result described = tarvek_Vistelo_getPostviewData(&object->engine, postview, &postviewSize, &centred);
  const uint8_t* segmentData[] = {postview};
  const AppSegments segments = {segmentData, &postviewSize, 1};

  // The engine composed what the user saw; the file shows the scene. The output image is turned back afterwards.
  const bool mirrored = isSemiplanar(object->format);
  if (mirrored) mirrorCrop(crop);
  int32_t fileSize = 0;
  // Without postview data the picture is still written, only without that segment; the failure is
  // reported through the return value.
  const EncodeExtras extras = {described ? nullptr : &segments, true, object->exifList,
                               static_cast<uint16_t>(orientation)};
  const tvk_Result encoded = encodeJpegFile(crop, object->param.format, name.chars(), name.length(), extras, &fileSize);
  // Has to run whether or not the encoding succeeded, so the result is kept in a variable and
  // nothing returns between the two calls.
  if (mirrored) mirrorCrop(crop);
  // Zero only if both the postview data and the encoding gave zero.
  return described | encoded;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSaveJpeg(JNIEnv* env, jclass, jstring path,
                                                                        jbyteArray imageBytesArray, jstring formatName,
                                                                        jint width, jint height, jshort orientation) {
  const FileName name(env, path);
  const StringChars formatChars(env, formatName);
  if (!name || !formatChars || !isExifOrientation(orientation)) return TVK_BAD_ARGUMENT;
  const FormatId format = formatIdOf(formatChars.chars());
  if (format == kNoFormat) return TVK_UNSUPPORTED;
  // The byte count comes first because it is also the least length the host's array must have. The
  // range test below is still needed, as a count of zero or less would demand nothing of the
  // array.
  const int64_t bytes = imageBytes(format, width, height);
  const ByteElements pixels(env, imageBytesArray, bytes, Return::kNothing);
  if (bytes <= 0 || bytes > INT32_MAX || !pixels) return TVK_BAD_ARGUMENT;
  tarvek_ImageData image = {width, height, {}};
  pointPlanes(image, format, pixels.bytes());
  // A host image carries neither application segments nor copied EXIF entries, just the
  // orientation.
  const EncodeExtras extras = {nullptr, false, nullptr, static_cast<uint16_t>(orientation)};
  int32_t fileSize = 0;
  return encodeJpegFile(pitchedImage(image, format), formatNameOf(format), name.chars(), name.length(), extras,
                        &fileSize);
}

}  // extern "C"
