/* How the public interfaces describe images. The pixels always stay the caller's. */
#ifndef TARVEK_IMAGE_H
#define TARVEK_IMAGE_H

#include <stdint.h>

/*
 * An image whose rows follow each other without padding. Its format travels separately, by name, and decides how many
 * planes count: three for planar formats (Y, U, V), two for semi-planar ones (Y, interleaved chroma), else one.
 */
typedef struct tarvek_ImageData {
  int32_t width;
  int32_t height;
  void* planes[3];
} tarvek_ImageData;

/* The same with the distance in bytes from one row of each plane to the next. */
typedef struct tarvek_ImageDataEx {
  int32_t width;
  int32_t height;
  void* planes[3];
  int32_t pitches[3];
} tarvek_ImageDataEx;

/* In pixels; right and bottom lie just outside. */
typedef struct tarvek_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} tarvek_Rect;

#endif
