/*
 * A camera host in C: one panorama from start to saved file, through the two public headers alone.
 *
 * The camera stands in the middle of a landscape that this program paints on a cylinder around it, and turns to the
 * right by a fixed step between preview frames. Every frame goes to the engine; whenever the engine keeps a frame,
 * the camera takes a still at that very pose. The frame at which the sweep ends is kept too, so that the panorama
 * reaches as far as the camera went. At the end of the sweep the host reads the part of the panorama without gaps and
 * saves it as a JPEG with the engine's own encoder.
 *
 *   cc -std=c11 -Iinclude examples/c/host.c build/release/libvistelo.so -lm -lpthread
 *   LD_LIBRARY_PATH=build/release ./a.out -o panorama.jpg
 *
 * On success it prints one line on standard output: the file, its size, and the clipping rectangle of the output
 * image that it holds. When no panorama comes of the capture it prints one line on standard error that says why, and
 * exits with status 1. The engine writes a few lines of its own on standard output as it tracks and composes.
 */
#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tarvek/jpeg_engine.h>
#include <tarvek/vistelo.h>

/* ---- The camera ---- */

/* NV21, a camera preview's usual layout: a luma plane, then one plane of (V, U) pairs for each 2 x 2 pixels. */
static const char kFormat[] = "YVU420_SEMIPLANAR";

enum {
  kStillWidth = 960,
  kStillHeight = 720,
  kPreviewWidth = 640, /* the still's aspect, as cameras deliver it */
  kPreviewHeight = 480,
  kShrinkRatio = 4,    /* frame pixels to a pixel of the preview image */
  kUseThreshold = 6,   /* stored frames lie 0.4 of a frame apart */
  kFrameUseEngine = 0, /* attachPreview's frameUse: the engine decides whether to store the frame */
  kFrameUseStore = 1,  /* it stores the frame */
  kStepsCompared = 3,  /* frames' steps before the last one's, to tell a jump */
  kJumpSlack = 2       /* pixels of the preview image, to which the guidance is rounded */
};

static const double kPi = 3.14159265358979323846;
static const double kFieldOfView = 70.0;   /* diagonal, in degrees: the engine's camera model wants this one */
static const double kSweepDegrees = 100.0; /* the turn that the user is asked for */
static const double kStepDegrees = 1.5;    /* between two preview frames: about 15 frame pixels */
/* Upper limits of the host images along the sweep; calcImageSize brings them down to what the sweep needs. */
static const int32_t kSideLimit = 30000;

/* EXIF orientation 1: the rows as stored are the picture upright. Another output rotation would want 6, 3 or 8. */
static const uint16_t kOrientationUpright = 1;
static const uint16_t kOrientationTag = 274;

/* ---- What the program says ---- */

/* Set by the first failure: the one line that the program prints before it gives up. */
static char failure[256];

static int fail(const char* what, tvk_Result result) {
  if (!failure[0]) snprintf(failure, sizeof failure, "%s (0x%08X)", what, (unsigned)result);
  return 0;
}

static int failWith(const char* why) {
  if (!failure[0]) snprintf(failure, sizeof failure, "%s", why);
  return 0;
}

/* ---- The landscape ---- */

/*
 * Painted once, in luma and chroma, on a cylinder around the camera: x counts the azimuth and y the height on the
 * cylinder, both in texels of 1 / texelsPerRadian of the radius. A camera of any size then samples it.
 */
typedef struct World {
  int32_t width, height;
  double firstAzimuth; /* radians, at x = 0 */
  double middleHeight; /* the row where the height on the cylinder is 0, the camera's level */
  double texelsPerRadian;
  uint8_t* planes[3]; /* Y, Cb, Cr */
} World;

static double clampUnit(double value) { return value < 0 ? 0 : value > 1 ? 1 : value; }

static uint8_t toByte(double value) { return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value + 0.5); }

/* A hashed value in 0..1 for each corner of a unit lattice. */
static double lattice(int32_t x, int32_t y) {
  uint32_t hash = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
  hash = (hash ^ (hash >> 13)) * 1274126177u;
  return (double)((hash ^ (hash >> 16)) & 0xFFFFu) / 65535.0;
}

/* Smooth value noise in 0..1. */
static double noise(double x, double y) {
  const double cellX = floor(x), cellY = floor(y);
  double fx = x - cellX, fy = y - cellY;
  const int32_t ix = (int32_t)cellX, iy = (int32_t)cellY;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * fx;
  const double bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * fx;
  return top + (bottom - top) * fy;
}

/* Three octaves, which hide the lattice of one. */
static double detail(double x, double y) {
  return (4 * noise(x, y) + 2 * noise(2 * x + 17, 2 * y + 5) + noise(4 * x + 31, 4 * y + 11)) / 7;
}

/* The horizon's height on the cylinder at an azimuth; heights grow downward, as rows do. */
static double horizonAt(double azimuth) {
  return 0.03 + 0.04 * sin(azimuth * 3.1) + 0.05 * (noise(azimuth * 8, 3) - 0.5);
}

/*
 * The colour at an azimuth and height, 0..255 each. The meadow turns steadily from russet at the world's left end to
 * green at its right end (`along` 0 to 1), so that which way a panorama runs shows in it; the sky above is blue, the
 * hills bluish grey.
 */
static void colourAt(double azimuth, double height, double along, double rgb[3]) {
  const double horizon = horizonAt(azimuth);
  const double hillTop = horizon - 0.07 - 0.07 * noise(azimuth * 5, 11);
  if (height > horizon) {
    const double light = 0.5 + 0.3 * detail(azimuth * 60, height * 60) + 0.2 * noise(azimuth * 250, height * 250);
    rgb[0] = light * (170 - 120 * along);
    rgb[1] = light * (90 + 90 * along);
    rgb[2] = light * 45;
  } else if (height > hillTop) {
    const double rock = detail(azimuth * 40, height * 40);
    rgb[0] = 70 + 50 * rock;
    rgb[1] = 95 + 45 * rock;
    rgb[2] = 125 + 40 * rock;
  } else {
    const double cloud =
        clampUnit((0.7 * noise(azimuth * 6, height * 14) + 0.3 * detail(azimuth * 30, height * 50) - 0.45) * 2.2);
    const double up = clampUnit(-height * 2);
    const double sky[3] = {130 - 60 * up, 175 - 40 * up, 240};
    for (int channel = 0; channel < 3; ++channel) rgb[channel] = sky[channel] + (250 - sky[channel]) * cloud;
  }
}

/* Stores a colour in full-range BT.601, as camera JPEGs hold it. */
static void setTexel(const World* world, size_t at, double red, double green, double blue) {
  const double luma = 0.299 * red + 0.587 * green + 0.114 * blue;
  world->planes[0][at] = toByte(luma);
  world->planes[1][at] = toByte(128 + 0.564 * (blue - luma));
  world->planes[2][at] = toByte(128 + 0.713 * (red - luma));
}

/* Houses along the horizon: walls with dark windows and a roof, whose sharp corners the tracker holds on to. */
static void paintHouses(const World* world) {
  uint32_t seed = 7;
  for (double left = world->firstAzimuth + 0.05; left < world->firstAzimuth + world->width / world->texelsPerRadian;) {
    seed = seed * 1103515245u + 12345u;
    const double wide = 0.05 + 0.04 * (double)((seed >> 16) % 100) / 100;
    const double tall = 0.04 + 0.05 * (double)((seed >> 8) % 100) / 100;
    const double base = horizonAt(left + wide / 2) + 0.02;
    const double wall = (seed & 1) ? 225 : 190;
    const int32_t x0 = (int32_t)((left - world->firstAzimuth) * world->texelsPerRadian);
    const int32_t x1 = (int32_t)((left + wide - world->firstAzimuth) * world->texelsPerRadian);
    const int32_t yRoof = (int32_t)(world->middleHeight + (base - tall - wide / 3) * world->texelsPerRadian);
    const int32_t yWall = (int32_t)(world->middleHeight + (base - tall) * world->texelsPerRadian);
    const int32_t yBase = (int32_t)(world->middleHeight + base * world->texelsPerRadian);
    for (int32_t y = yRoof < 0 ? 0 : yRoof; y < yBase && y < world->height; ++y) {
      for (int32_t x = x0; x < x1 && x < world->width; ++x) {
        const size_t at = (size_t)y * world->width + x;
        if (y < yWall) { /* a roof that narrows to its ridge */
          const int32_t inset = (int32_t)((double)(yWall - y) / (yWall - yRoof) * (x1 - x0) / 2);
          if (x - x0 < inset || x1 - x < inset) continue;
          setTexel(world, at, 160, 50, 35);
        } else if (((x - x0) / 9) % 3 == 1 && ((y - yWall) / 9) % 3 == 1) {
          setTexel(world, at, 60, 50, 40);
        } else {
          setTexel(world, at, wall, wall - 15, wall - 45);
        }
      }
    }
    left += wide + 0.04 + 0.10 * (double)((seed >> 4) % 100) / 100;
  }
}

/* A landscape wide enough for every frame of a turn by `sweep` radians of a camera with the given focal length. */
static int paintWorld(World* world, double focalLength, double sweep) {
  const double halfWidth = atan(kStillWidth / 2.0 / focalLength) + 0.05;
  const double halfHeight = kStillHeight / 2.0 / focalLength + 0.05;
  world->texelsPerRadian = focalLength;
  world->firstAzimuth = -halfWidth;
  world->width = (int32_t)((sweep + 2 * halfWidth) * focalLength) + 2;
  world->height = (int32_t)(2 * halfHeight * focalLength) + 2;
  world->middleHeight = halfHeight * focalLength;
  const size_t texels = (size_t)world->width * world->height;
  for (int plane = 0; plane < 3; ++plane) world->planes[plane] = malloc(texels);
  if (!world->planes[0] || !world->planes[1] || !world->planes[2]) return failWith("no memory for the landscape");
  for (size_t at = 0; at < texels; ++at) {
    const int32_t x = (int32_t)(at % world->width), y = (int32_t)(at / world->width);
    double rgb[3];
    colourAt(world->firstAzimuth + x / focalLength, (y - world->middleHeight) / focalLength, (double)x / world->width,
             rgb);
    setTexel(world, at, rgb[0], rgb[1], rgb[2]);
  }
  paintHouses(world);
  return 1;
}

static void freeWorld(World* world) {
  for (int plane = 0; plane < 3; ++plane) free(world->planes[plane]);
}

/* One plane of the world at a real texel position, interpolated between the four texels around it. */
static uint8_t sample(const World* world, int plane, double x, double y) {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x > world->width - 2) x = world->width - 2;
  if (y > world->height - 2) y = world->height - 2;
  const int32_t left = (int32_t)x, top = (int32_t)y;
  const double fx = x - left, fy = y - top;
  const uint8_t* row = world->planes[plane] + (size_t)top * world->width + left;
  const double upper = row[0] + (row[1] - row[0]) * fx;
  const double lower = row[world->width] + (row[world->width + 1] - row[world->width]) * fx;
  return toByte(upper + (lower - upper) * fy);
}

/*
 * What a pinhole camera of the given size and diagonal field of view sees when it faces `azimuth` radians: an NV21
 * picture in `pixels`, width x height luma bytes followed by the (V, U) pairs. Both sides are even.
 */
static void photograph(const World* world, double azimuth, int32_t width, int32_t height, uint8_t* pixels) {
  const double focal = sqrt((double)width * width + (double)height * height) / 2 / tan(kFieldOfView * kPi / 360);
  /* A ray's azimuth and the scale of its height depend on its column alone: one entry for each half pixel across,
   * for the pixels' centres (odd entries) and the middles of the 2 x 2 pixels that share chroma (even entries). */
  static double texelX[2 * kStillWidth + 1], texelsPerDown[2 * kStillWidth + 1];
  for (int32_t half = 0; half <= 2 * width; ++half) {
    const double across = half / 2.0 - width / 2.0;
    texelX[half] = (azimuth + atan2(across, focal) - world->firstAzimuth) * world->texelsPerRadian;
    texelsPerDown[half] = world->texelsPerRadian / hypot(across, focal);
  }
  uint8_t* chroma = pixels + (size_t)width * height;
  for (int32_t y = 0; y < height; ++y) {
    const double down = y + 0.5 - height / 2.0;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t centre = 2 * x + 1;
      pixels[(size_t)y * width + x] =
          sample(world, 0, texelX[centre], world->middleHeight + down * texelsPerDown[centre]);
      if ((x | y) & 1) continue;
      const int32_t middle = 2 * x + 2;
      const double pairY = world->middleHeight + (down + 0.5) * texelsPerDown[middle];
      uint8_t* pair = chroma + (size_t)(y / 2) * width + x;
      pair[0] = sample(world, 2, texelX[middle], pairY); /* V first: this is YVU */
      pair[1] = sample(world, 1, texelX[middle], pairY);
    }
  }
}

/* ---- Images ---- */

static size_t nv21Bytes(int32_t width, int32_t height) { return (size_t)width * height * 3 / 2; }

/* Points the descriptor's two planes into one block of NV21 pixels. */
static void pointPlanes(tarvek_ImageData* image, int32_t width, int32_t height, uint8_t* pixels) {
  image->width = width;
  image->height = height;
  image->planes[0] = pixels;
  image->planes[1] = pixels + (size_t)width * height;
  image->planes[2] = NULL;
}

/*
 * A still and its pixels, from attachStillImage until the engine hands it back. The engine reads the planes on its
 * still-image thread until then, so every still needs a buffer of its own: one buffer reused for every still would
 * give the earlier stills the later pictures.
 */
typedef struct Still {
  tarvek_ImageData image;
  atomic_int* released; /* the host's count of stills handed back */
} Still;

static Still* takeStill(const World* world, double azimuth, atomic_int* released) {
  Still* still = malloc(sizeof *still);
  uint8_t* pixels = malloc(nv21Bytes(kStillWidth, kStillHeight));
  if (!still || !pixels) {
    free(still);
    free(pixels);
    return NULL;
  }
  pointPlanes(&still->image, kStillWidth, kStillHeight, pixels);
  still->released = released;
  photograph(world, azimuth, kStillWidth, kStillHeight, pixels);
  return still;
}

static void freeStill(Still* still) {
  free(still->image.planes[0]);
  free(still);
}

/* Runs on the engine's still-image thread, once for each still that attachStillImage accepted. */
static void releaseStill(void* argument) {
  Still* still = argument;
  atomic_fetch_add(still->released, 1);
  freeStill(still);
}

/* ---- Saving ---- */

/* What the callbacks of one save share: the postview segment to write, and whether the file was begun. */
typedef struct SaveJob {
  const uint8_t* postview;
  int32_t postviewLength;
  int begunFile;
} SaveJob;

/* The JPEG engine reaches files through the host: a cell is one stdio stream. */
static void* createCell(void* context) {
  (void)context;
  return calloc(1, sizeof(FILE*));
}

static int32_t destroyCell(void* context, void* cell) {
  (void)context;
  free(cell);
  return 0;
}

static int32_t openFile(void* context, const char* name, const char* mode, void* cell, int32_t extra) {
  (void)extra;
  SaveJob* job = context;
  FILE** file = cell;
  *file = fopen(name, mode);
  if (*file && mode[0] == 'w') job->begunFile = 1;
  return *file ? 0 : -1;
}

/* A failed close loses the file's last bytes; the engine fails the job on a negative result. */
static int32_t closeFile(void* context, void* cell) {
  (void)context;
  FILE** file = cell;
  const int closed = *file ? fclose(*file) : 0;
  *file = NULL;
  return closed == 0 ? 0 : -1;
}

static int32_t readFile(void* context, void* buffer, int32_t size, void* cell) {
  (void)context;
  FILE** file = cell;
  return size > 0 && *file ? (int32_t)fread(buffer, 1, (size_t)size, *file) : 0;
}

static int32_t writeFile(void* context, const void* buffer, int32_t size, void* cell) {
  (void)context;
  FILE** file = cell;
  return size > 0 && *file ? (int32_t)fwrite(buffer, 1, (size_t)size, *file) : 0;
}

static int32_t seekFile(void* context, void* cell, int32_t position) {
  (void)context;
  FILE** file = cell;
  return *file ? fseek(*file, position, SEEK_SET) : -1;
}

/* The application segments to write after the EXIF data: here the postview segment alone, as index 0. */
static int32_t copySegment(void* context, void* buffer, int32_t* size, int32_t index) {
  const SaveJob* job = context;
  if (index != 0 || *size < job->postviewLength) return TVK_BAD_ARGUMENT;
  memcpy(buffer, job->postview, (size_t)job->postviewLength);
  *size = job->postviewLength;
  return TVK_OK;
}

/* Writes `crop` as a JPEG at `path`: 4:2:0 at the engine's finest quality, with a thumbnail and the postview segment.
 */
static tvk_Result encodeFile(const tarvek_ImageDataEx* crop, const char* path, SaveJob* job) {
  tarvek_JpegEngine_Callback callbacks = {0};
  callbacks.context = job;
  callbacks.create = createCell;
  callbacks.destroy = destroyCell;
  callbacks.open = openFile;
  callbacks.close = closeFile;
  callbacks.read = readFile;
  callbacks.write = writeFile;
  callbacks.seek = seekFile;
  callbacks.getAppSegment = copySegment;

  tarvek_JpegEngine engine = NULL;
  tvk_Result result = tarvek_JpegEngine_initialize(&engine, NULL, 0, &callbacks);
  if (result < 0) return result;
  const tarvek_JpegEngine_EncodeParam param = {16, 16, 3, 242, 0};
  result = tarvek_JpegEngine_setFunction(&engine, TARVEK_JPEG_ENCODE_EXIF);
  if (result >= 0) result = tarvek_JpegEngine_setImageFormat(&engine, kFormat);
  if (result >= 0) result = tarvek_JpegEngine_setEncodeParam(&engine, &param);
  if (result >= 0) result = tarvek_JpegEngine_setDcfThumbnail(&engine);
  if (result >= 0) result = tarvek_JpegEngine_setInputImageEx(&engine, crop);
  /* The length of a name leaves out its terminator. Without the file callbacks this call still succeeds, and start
   * fails. */
  if (result >= 0) result = tarvek_JpegEngine_setOutputFile(&engine, path, (int32_t)strlen(path));
  if (result >= 0) result = tarvek_JpegEngine_setAppSegment(&engine, 1);
  if (result >= 0)
    result =
        tarvek_JpegEngine_setExifTagUint16(&engine, TARVEK_EXIF_IFD_PRIMARY, kOrientationTag, &kOrientationUpright, 1);
  if (result >= 0) {
    result = tarvek_JpegEngine_start(&engine);
    while (result >= 0 && (result = tarvek_JpegEngine_process(&engine, NULL)) == TVK_IN_PROGRESS) {
    }
    /* A started job must be stopped, also after a failure; stop reports a write that failed. */
    const tvk_Result stopped = tarvek_JpegEngine_stop(&engine);
    if (result >= 0) result = stopped;
  }
  tarvek_JpegEngine_finalize(&engine);
  return result;
}

/*
 * Saves the part of the output image inside `clip`. The chroma of NV21 covers 2 x 2 pixels, so the crop starts on an
 * even column and row and has even sides, rounded inward so that it stays within the panorama's gapless part.
 */
static int savePanorama(tarvek_Vistelo* engine, const tarvek_ImageData* output, tarvek_Rect clip, const char* path) {
  const int32_t left = (clip.left + 1) & ~1, top = (clip.top + 1) & ~1;
  const int32_t width = (clip.right & ~1) - left, height = (clip.bottom & ~1) - top;
  if (width <= 0 || height <= 0) return failWith("the panorama has no gapless part to save");
  if (strlen(path) >= TARVEK_JPEG_NAME_SIZE) return failWith("the file name is too long for the JPEG engine");

  /* Rows of the crop lie an output row apart. */
  tarvek_ImageDataEx crop = {0};
  crop.width = width;
  crop.height = height;
  crop.planes[0] = (uint8_t*)output->planes[0] + (size_t)top * output->width + left;
  crop.planes[1] = (uint8_t*)output->planes[1] + (size_t)(top / 2) * output->width + left;
  crop.pitches[0] = crop.pitches[1] = output->width;

  /* The postview segment describes the saved picture: its size, centred on the origin. */
  uint8_t postview[TVK_POSTVIEW_SIZE];
  int32_t postviewLength = (int32_t)sizeof postview;
  const tarvek_Rect centred = {-(width / 2), -(height / 2), width / 2, height / 2};
  tvk_Result result = tarvek_Vistelo_getPostviewData(engine, postview, &postviewLength, &centred);
  if (result < 0) return fail("could not describe the panorama for its file", result);

  SaveJob job = {postview, postviewLength, 0};
  result = encodeFile(&crop, path, &job);
  if (result < 0) {
    if (job.begunFile) remove(path); /* what a failed job wrote is no picture */
    char why[TARVEK_JPEG_NAME_SIZE + 32];
    snprintf(why, sizeof why, "could not save %s", path);
    return fail(why, result);
  }
  printf("saved %s: %d x %d, clipping rectangle %d %d %d %d\n", path, width, height, clip.left, clip.top, clip.right,
         clip.bottom);
  return 1;
}

/* ---- The capture ---- */

typedef struct Capture {
  tarvek_Vistelo engine;
  tarvek_Vistelo_InitParam param;
  void* workBuffer;
  uint8_t* previewPixels; /* the preview canvas, which a camera application shows */
  uint8_t* outputPixels;  /* the panorama */
  uint8_t* frame;         /* one preview frame at a time: the engine reads it during attachPreview only */
  atomic_int released;    /* stills handed back by the engine */
  int32_t accepted;       /* stills that attachStillImage took */
  int32_t lostSince;      /* the first of the lost frames at the end of the sweep, or -1 */
  int32_t frames;
  /* The live frame's centre in the preview image on the last frames, newest last, and how many are held. */
  int32_t centres[kStepsCompared + 2][2];
  int32_t centresHeld;
} Capture;

/* Sizes, buffers, initialize and start. */
static int setUp(Capture* capture) {
  tarvek_Vistelo_InitParam* param = &capture->param;
  param->direction = TVK_SWEEP_HORIZONTAL; /* the first clear movement decides left or right */
  param->format = kFormat;
  param->previewWidth = kPreviewWidth;
  param->previewHeight = kPreviewHeight;
  param->stillWidth = kStillWidth;
  param->stillHeight = kStillHeight;
  param->angleOfView = kFieldOfView;
  param->previewShrinkRatio = kShrinkRatio;
  param->previewImage.width = param->previewImage.height = kSideLimit;
  param->outputImage.width = param->outputImage.height = kSideLimit;
  param->outputRotation = 0;
  param->drawCurrentImage = 1;
  param->useThreshold = kUseThreshold;

  /* The sizes of both host images for the sweep; the scratch buffer is needed during the call only. */
  const int32_t scratchSize = tarvek_Vistelo_getBufferSizeForCalc();
  void* scratch = malloc((size_t)scratchSize);
  if (!scratch) return failWith("no memory to work out the image sizes");
  tvk_Result result = tarvek_Vistelo_calcImageSize(param, kSweepDegrees, scratch, scratchSize);
  free(scratch);
  if (result < 0) return fail("could not work out the image sizes", result);

  /* The host images: the engine writes them, the host owns them until finalize. The preview image stays as it is
   * until the direction is fixed, so it starts black. */
  capture->previewPixels = calloc(1, nv21Bytes(param->previewImage.width, param->previewImage.height));
  capture->outputPixels = malloc(nv21Bytes(param->outputImage.width, param->outputImage.height));
  capture->frame = malloc(nv21Bytes(kPreviewWidth, kPreviewHeight));
  if (!capture->previewPixels || !capture->outputPixels || !capture->frame)
    return failWith("no memory for the host images");
  pointPlanes(&param->previewImage, param->previewImage.width, param->previewImage.height, capture->previewPixels);
  pointPlanes(&param->outputImage, param->outputImage.width, param->outputImage.height, capture->outputPixels);

  /* All the engine's memory comes from the work buffer, which stays the host's until finalize. */
  const int32_t workSize = tarvek_Vistelo_getBufferSize(param);
  if (workSize < 0) return fail("could not work out the work buffer's size", workSize);
  capture->workBuffer = malloc((size_t)workSize);
  if (!capture->workBuffer) return failWith("no memory for the work buffer");
  result = tarvek_Vistelo_initialize(&capture->engine, capture->workBuffer, workSize, param);
  if (result < 0) return fail("could not initialise the engine", result);
  result = tarvek_Vistelo_start(&capture->engine);
  if (result < 0) return fail("could not start the capture", result);
  return 1;
}

/* The still at the pose of the stored frame `id`. */
static int attachStill(Capture* capture, const World* world, double azimuth, int32_t id) {
  Still* still = takeStill(world, azimuth, &capture->released);
  if (!still) return failWith("no memory for a still");
  const tvk_Result result =
      tarvek_Vistelo_attachStillImage(&capture->engine, &still->image, id, NULL, releaseStill, still);
  if (result < 0) {
    freeStill(still); /* a refused still stays the host's */
    return fail("could not attach a still", result);
  }
  capture->accepted++;
  return 1;
}

/* Remembers where the preview image shows the frame just tracked. */
static int followFrame(Capture* capture) {
  int32_t x = 0, y = 0, targetX = 0, targetY = 0;
  const tvk_Result result = tarvek_Vistelo_getGuidancePos(&capture->engine, &x, &y, &targetX, &targetY);
  if (result < 0) return fail("could not read the guidance", result);
  if (capture->centresHeld == kStepsCompared + 2) {
    memmove(capture->centres[0], capture->centres[1], sizeof capture->centres - sizeof capture->centres[0]);
    --capture->centresHeld;
  }
  capture->centres[capture->centresHeld][0] = x;
  capture->centres[capture->centresHeld][1] = y;
  ++capture->centresHeld;
  return 1;
}

/*
 * Whether the frame at which the sweep ends, which the engine did not store, is to be stored after all. The panorama
 * reaches only as far as the last still, so without a still there the stretch beyond the last stored frame, up to the
 * key spacing, would be lost. Only a frame that was tracked on the sweep's axis, once the direction is fixed: a lost
 * frame's still would be placed wrongly, and one off the axis would lie across the panorama's edge. The tracker may
 * also take a featureless or jolted frame at a wrong place and report it as tracked, so the frame's centre must have
 * gone on as those before it went: its step differs from their mean step by no more than that step's length and
 * kJumpSlack (x and y added up). A camera that stops, or goes on at up to twice its pace, passes; a jump does not.
 */
static int keepsWhereItEnds(Capture* capture, int32_t status) {
  int32_t direction = TVK_SWEEP_HORIZONTAL;
  if (tarvek_Vistelo_getCurrentDirection(&capture->engine, &direction) < 0) return 0;
  const int fixed = direction != TVK_SWEEP_HORIZONTAL && direction != TVK_SWEEP_VERTICAL && direction != TVK_SWEEP_ANY;
  const int tracked = status == TVK_STATUS_NORMAL || status == TVK_STATUS_CAPTURE_DUE ||
                      status == TVK_STATUS_TOO_FAST || status == TVK_STATUS_TOO_FAR;
  if (!fixed || !tracked || capture->centresHeld < kStepsCompared + 2) return 0;
  const int32_t *first = capture->centres[0], *before = capture->centres[kStepsCompared],
                *newest = capture->centres[kStepsCompared + 1];
  double drift = 0, pace = kJumpSlack;
  for (int axis = 0; axis < 2; ++axis) {
    const double mean = (before[axis] - first[axis]) / (double)kStepsCompared;
    drift += fabs(newest[axis] - before[axis] - mean);
    pace += fabs(mean);
  }
  return drift <= pace;
}

/* One preview frame, and the still at the same pose when the engine stores the frame, or when the sweep ends there. */
static int attachFrame(Capture* capture, const World* world, double azimuth, int isLast) {
  const int32_t index = capture->frames++;
  tarvek_ImageData frame;
  pointPlanes(&frame, kPreviewWidth, kPreviewHeight, capture->frame);
  photograph(world, azimuth, kPreviewWidth, kPreviewHeight, capture->frame);

  int32_t id = -1, status = TVK_STATUS_NORMAL;
  tvk_Result result = tarvek_Vistelo_attachPreview(&capture->engine, &frame, kFrameUseEngine, &id, NULL, &status);
  if (result < 0) return fail("could not track a frame", result);
  /* The result is OK even for a frame that was lost: the status says how tracking went. Lost frames that the sweep
   * never leaves again mean that the panorama stops at the first of them. */
  const int lost = status == TVK_STATUS_TRACKING_LOST || status == TVK_STATUS_FAILED;
  if (!lost) {
    capture->lostSince = -1;
  } else if (capture->lostSince < 0) {
    capture->lostSince = index;
  }
  /* The work buffer is too small for this capture: every later frame would fare the same. */
  if (status == TVK_STATUS_OUT_OF_MEMORY) return failWith("the engine ran out of memory tracking a frame");
  if (!followFrame(capture)) return 0;

  /* A stored frame wants its still, whatever the status. */
  if (id >= 0) return attachStill(capture, world, azimuth, id);
  if (!isLast || !keepsWhereItEnds(capture, status)) return 1;
  /* The same frame again, to be stored. It is not stored at once, in the first call, because a stored frame reports
   * TVK_STATUS_NORMAL however tracking went: only a frame left to the engine says whether it was tracked. */
  result = tarvek_Vistelo_attachPreview(&capture->engine, &frame, kFrameUseStore, &id, NULL, &status);
  if (result < 0) return fail("could not store the last frame", result);
  return id >= 0 ? attachStill(capture, world, azimuth, id) : 1;
}

/* Ends the capture and checks that a panorama came of it; then `clip` holds its gapless part. */
static int finish(Capture* capture, tarvek_Rect* clip) {
  const tvk_Result ended = tarvek_Vistelo_end(&capture->engine);
  if (atomic_load(&capture->released) != capture->accepted)
    return failWith("the engine did not hand back every still by the end of the capture");
  if (capture->lostSince >= 0) {
    char why[160];
    snprintf(why, sizeof why, "tracking was lost at frame %d of %d and never regained", capture->lostSince + 1,
             capture->frames);
    return failWith(why);
  }
  if (capture->accepted == 0) return failWith("the engine kept no frame, so no still was taken");
  if ((ended & TVK_BAD_STATE) == TVK_BAD_STATE)
    return failWith("no still was composed: the camera never moved far enough to decide the sweep's direction");
  if (ended < 0) return fail("the capture did not end cleanly", ended);

  tvk_Result result = tarvek_Vistelo_getClippingRect(&capture->engine, clip);
  if (result < 0) return fail("could not read the clipping rectangle", result);
  if (clip->right - clip->left < 2 || clip->bottom - clip->top < 2) return failWith("the clipping rectangle is empty");
  /* A direction against the sweep, or a sweep too short, composes about one still and ends as well as any other. */
  if (clip->right - clip->left < kStillWidth + kStillWidth / 4)
    return failWith("the panorama is hardly longer than one still: the sweep was too short");
  return 1;
}

static void tearDown(Capture* capture) {
  /* Finalize ends a capture that still runs, and hands back any still left; then every buffer is the host's again. */
  tarvek_Vistelo_finalize(&capture->engine);
  free(capture->workBuffer);
  free(capture->previewPixels);
  free(capture->outputPixels);
  free(capture->frame);
}

static int run(const char* path) {
  const double focal = hypot(kStillWidth, kStillHeight) / 2 / tan(kFieldOfView * kPi / 360);
  const double sweep = kSweepDegrees * kPi / 180;
  World world = {0};
  if (!paintWorld(&world, focal, sweep)) {
    freeWorld(&world);
    return 0;
  }
  Capture capture = {0};
  capture.lostSince = -1;
  atomic_init(&capture.released, 0);
  int ok = setUp(&capture);
  /* A one-sided sweep ends when the host says so: here, when the planned turn is done. */
  const int32_t frameCount = (int32_t)(kSweepDegrees / kStepDegrees) + 1;
  for (int32_t frame = 0; ok && frame < frameCount; ++frame) {
    ok = attachFrame(&capture, &world, frame * kStepDegrees * kPi / 180, frame == frameCount - 1);
  }
  tarvek_Rect clip = {0};
  if (ok) ok = finish(&capture, &clip);
  if (ok) ok = savePanorama(&capture.engine, &capture.param.outputImage, clip, path);
  tearDown(&capture);
  freeWorld(&world);
  return ok;
}

int main(int argc, char** argv) {
  const char* path = "panorama.jpg";
  for (int at = 1; at < argc; ++at) {
    if (strcmp(argv[at], "-o") == 0 && at + 1 < argc) {
      path = argv[++at];
    } else {
      fprintf(stderr, "usage: %s [-o FILE]\n", argv[0]);
      return 1;
    }
  }
  if (!run(path)) {
    fprintf(stderr, "host: %s\n", failure);
    return 1;
  }
  return 0;
}
