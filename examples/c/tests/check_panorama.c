/*
 * Judges a panorama of the C host's painted landscape, decoded by djpeg into a binary PPM, by what the landscape is
 * known to hold: a blue sky above a meadow, a meadow that turns steadily from russet on the left to green on the
 * right, texture everywhere, no edges on the JPEG's block grid, and no gap. The meadow's colour tells where on the
 * landscape each column lies, so the panorama must also begin where the first frame begins and end where the last
 * frame ends. Also reads the JPEG's postview segment, which must describe the saved size.
 *
 *   check_panorama PANORAMA.jpg PANORAMA.ppm WIDTH HEIGHT
 *
 * WIDTH and HEIGHT are the size that the host reported. Prints what is wrong and exits 1, or exits 0.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  kBands = 8,        /* column bands along the panorama, for the meadow's colour */
  kBandStep = 5,     /* the least fall of the meadow's red less green from one band to the next */
  kSkyBlue = 40,     /* the least excess of blue over red in the top fifth */
  kBlock = 32,       /* the side of the squares in which texture is measured */
  kJpegBlock = 8,    /* the side of the JPEG's blocks */
  kGapLevel = 16,    /* no channel above this: a pixel that nothing was drawn into */
  kStillWidth = 960, /* the host's stills */
  kStillHeight = 720,
  kMarkerPrefix = 0xFF,
  kStartOfImage = 0xD8,
  kStartOfScan = 0xDA,
  kPostviewMarker = 0xE9,  /* APP9 */
  kPostviewLength = 45,    /* its length field */
  kPostviewStillSize = 11, /* offsets in the segment: width and height, after the identifier, version and projection */
  kPostviewRect = 27,      /* left, top, right, bottom, after the still size and the angle of view */
};

/* A step at the block edges this many times the step inside the blocks is an edge that the landscape lacks. */
static const double kBlockEdgeRatio = 1.5;

/*
 * The host's camera and sweep, and its landscape: a meadow whose red and green at `along` (0 at the landscape's left
 * end, 1 at its right end) are light x (170 - 120 along) and light x (90 + 90 along), on a cylinder of the still's
 * focal length in radius, with a margin beyond the outer edges of the first and the last frame.
 */
static const double kPi = 3.14159265358979323846;
static const double kFieldOfView = 70.0; /* diagonal, in degrees */
static const double kSweepDegrees = 100.0;
static const double kStepDegrees = 1.5;
static const double kLandscapeMargin = 0.05; /* radians */
static const double kRedAtLeft = 170, kRedFall = 120, kGreenAtLeft = 90, kGreenRise = 90;
enum {
  kEndBand = 16, /* the columns at either end of the panorama whose meadow tells where the end lies */
  /* The output canvas's cells for these stills: a tenth of the shorter side as a power of two, at most 32. The
   * clipping rectangle holds whole cells, so each end of the panorama may fall short of its frame's edge by one. */
  kCell = 32,
};

static int failures;

static void complain(const char* what) {
  fprintf(stderr, "check_panorama: %s\n", what);
  ++failures;
}

typedef struct Picture {
  int32_t width, height;
  uint8_t* rgb;
} Picture;

static const uint8_t* pixelAt(const Picture* picture, int32_t x, int32_t y) {
  return picture->rgb + ((size_t)y * picture->width + x) * 3;
}

/* A decimal number of the PPM header, after white space; -1 if there is none. */
static int32_t readNumber(FILE* file) {
  int c = fgetc(file);
  while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = fgetc(file);
  int32_t number = -1;
  for (; c >= '0' && c <= '9' && number < 100000; c = fgetc(file)) number = (number < 0 ? 0 : 10 * number) + (c - '0');
  return number; /* the one white space character after it is gone too */
}

static int readPpm(const char* path, Picture* picture) {
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  const int magic = fgetc(file), kind = fgetc(file);
  const int isPpm = magic == 'P' && kind == '6';
  picture->width = isPpm ? readNumber(file) : -1;
  picture->height = isPpm ? readNumber(file) : -1;
  const int32_t most = isPpm ? readNumber(file) : -1;
  if (picture->width <= 0 || picture->height <= 0 || most != 255) {
    fclose(file);
    return 0;
  }
  const size_t bytes = (size_t)picture->width * picture->height * 3;
  picture->rgb = malloc(bytes);
  const int read = picture->rgb && fread(picture->rgb, 1, bytes, file) == bytes;
  fclose(file);
  return read;
}

/* A size given on the command line; -1 if it is none. */
static int32_t sizeArgument(const char* text) {
  char* end = NULL;
  const long value = strtol(text, &end, 10);
  return *text && !*end && value > 0 && value < 100000 ? (int32_t)value : -1;
}

enum { kRed, kGreen, kBlue, kNoChannel = -1 };

/* The mean of channel `first` less channel `second` (or of `first` alone for kNoChannel) over a rectangle. */
static double meanOf(const Picture* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int first, int second) {
  double sum = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t* pixel = pixelAt(picture, x, y);
      sum += pixel[first] - (second >= 0 ? pixel[second] : 0);
    }
  }
  return sum / ((double)(x1 - x0) * (y1 - y0));
}

/* BT.601 luma, with weights in 256ths. */
static int luma(const uint8_t* pixel) { return (77 * pixel[0] + 150 * pixel[1] + 29 * pixel[2] + 128) >> 8; }

static void checkNoGap(const Picture* picture) {
  size_t empty = 0;
  for (int32_t y = 0; y < picture->height; ++y) {
    for (int32_t x = 0; x < picture->width; ++x) {
      const uint8_t* pixel = pixelAt(picture, x, y);
      empty += pixel[0] <= kGapLevel && pixel[1] <= kGapLevel && pixel[2] <= kGapLevel;
    }
  }
  if (empty * 1000 > (size_t)picture->width * picture->height) complain("more than 0.1% of the pixels are black");
}

/* The sky's blue on top and the meadow's green or russet at the bottom: the panorama is upright. */
static void checkUpright(const Picture* picture) {
  const int32_t width = picture->width, height = picture->height, fifth = height / 5;
  const double skyBlue = meanOf(picture, 0, 0, width, fifth, kBlue, kRed);
  const double meadowBlue = meanOf(picture, 0, height - fifth, width, height, kBlue, kNoChannel);
  const double meadowRed = meanOf(picture, 0, height - fifth, width, height, kRed, kNoChannel);
  const double meadowGreen = meanOf(picture, 0, height - fifth, width, height, kGreen, kNoChannel);
  if (skyBlue < kSkyBlue) complain("the top fifth is not sky: blue is not well above red");
  if (meadowRed + meadowGreen < 3 * meadowBlue)
    complain("the bottom fifth is not meadow: blue is not well below red and green");
}

/* Red less green in the meadow falls from band to band, left to right: the stills lie in the order of the turn. */
static void checkRunsLeftToRight(const Picture* picture) {
  const int32_t top = picture->height - picture->height / 3;
  double previous = 0;
  for (int band = 0; band < kBands; ++band) {
    const int32_t x0 = picture->width * band / kBands, x1 = picture->width * (band + 1) / kBands;
    const double redOverGreen = meanOf(picture, x0, top, x1, picture->height, kRed, kGreen);
    if (band > 0 && redOverGreen > previous - kBandStep) {
      char what[160];
      snprintf(what, sizeof what, "the meadow's red less green goes from %.1f to %.1f between bands %d and %d of %d",
               previous, redOverGreen, band, band + 1, kBands);
      complain(what);
    }
    previous = redOverGreen;
  }
}

/* Every square of the bottom third, all meadow, has its detail: nothing is smeared or flat. */
static void checkTexture(const Picture* picture) {
  int32_t flat = 0, squares = 0;
  for (int32_t y0 = picture->height - picture->height / 3; y0 + kBlock <= picture->height; y0 += kBlock) {
    for (int32_t x0 = 0; x0 + kBlock + 1 <= picture->width; x0 += kBlock) {
      int64_t steps = 0;
      for (int32_t y = y0; y < y0 + kBlock; ++y) {
        for (int32_t x = x0; x < x0 + kBlock; ++x) {
          steps += abs(luma(pixelAt(picture, x + 1, y)) - luma(pixelAt(picture, x, y)));
        }
      }
      flat += 2 * steps < kBlock * kBlock; /* less than half a level a pixel */
      ++squares;
    }
  }
  if (flat > 0) {
    char what[96];
    snprintf(what, sizeof what, "%d of %d squares of the bottom third are flat", flat, squares);
    complain(what);
  }
}

/*
 * The landscape has no edges on a grid of 8 pixels, so luma steps across the rows and columns of the JPEG's blocks
 * are no larger than those between the other rows and columns: no block is drawn, fetched or coded out of place.
 */
static void checkBlockGrid(const Picture* picture) {
  double steps[2][2] = {{0}}; /* across rows, across columns; at block edges, inside blocks */
  double counts[2][2] = {{0}};
  for (int32_t y = 1; y < picture->height; ++y) {
    for (int32_t x = 1; x < picture->width; ++x) {
      const int here = luma(pixelAt(picture, x, y));
      const int insideRow = y % kJpegBlock != 0, insideColumn = x % kJpegBlock != 0;
      steps[0][insideRow] += abs(here - luma(pixelAt(picture, x, y - 1)));
      steps[1][insideColumn] += abs(here - luma(pixelAt(picture, x - 1, y)));
      counts[0][insideRow] += 1;
      counts[1][insideColumn] += 1;
    }
  }
  for (int axis = 0; axis < 2; ++axis) {
    const double atEdges = steps[axis][0] / counts[axis][0], inside = steps[axis][1] / counts[axis][1];
    if (atEdges > kBlockEdgeRatio * inside) {
      char what[160];
      snprintf(what, sizeof what, "luma steps %.2f between the %s of blocks, %.2f inside them", atEdges,
               axis == 0 ? "rows" : "columns", inside);
      complain(what);
    }
  }
}

static int32_t littleEndian32(const uint8_t* bytes) {
  return (int32_t)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24);
}

/* The postview segment holds the stills' size and the saved picture's size as a rectangle centred on the origin. */
static void checkPostview(const char* path, int32_t width, int32_t height) {
  FILE* file = fopen(path, "rb");
  uint8_t head[4], segment[kPostviewLength];
  int found = 0;
  if (file && fread(head, 1, 2, file) == 2 && head[0] == kMarkerPrefix && head[1] == kStartOfImage) {
    while (!found && fread(head, 1, 4, file) == 4 && head[0] == kMarkerPrefix && head[1] != kStartOfScan) {
      const int32_t length = head[2] << 8 | head[3];
      if (head[1] == kPostviewMarker && length == kPostviewLength) {
        found = fread(segment, 1, kPostviewLength - 2, file) == kPostviewLength - 2;
      } else if (length < 2 || fseek(file, length - 2, SEEK_CUR) != 0) {
        break;
      }
    }
  }
  if (file) fclose(file);
  if (!found || memcmp(segment, "KZRW", 4) != 0) {
    complain("no postview segment before the picture data");
    return;
  }
  const uint8_t* rect = segment + kPostviewRect;
  if (littleEndian32(segment + kPostviewStillSize) != kStillWidth ||
      littleEndian32(segment + kPostviewStillSize + 4) != kStillHeight)
    complain("the postview segment gives another still size than the host's");
  if (littleEndian32(rect) != -(width / 2) || littleEndian32(rect + 4) != -(height / 2) ||
      littleEndian32(rect + 8) != width / 2 || littleEndian32(rect + 12) != height / 2)
    complain("the postview rectangle is not the saved size centred on the origin");
}

/*
 * The column of the frame that faces `facing` radians which shows what columns x0 to x1 of the meadow show, from the
 * ratio of their red to their green, which the light does not change.
 */
static double frameColumnShowing(const Picture* picture, int32_t x0, int32_t x1, double facing) {
  const double focal = hypot(kStillWidth, kStillHeight) / 2 / tan(kFieldOfView * kPi / 360);
  const double halfWidth = atan(kStillWidth / 2.0 / focal) + kLandscapeMargin;
  const int32_t landscapeWidth = (int32_t)((kSweepDegrees * kPi / 180 + 2 * halfWidth) * focal) + 2;
  const int32_t top = picture->height - picture->height / 3;
  const double redToGreen = meanOf(picture, x0, top, x1, picture->height, kRed, kNoChannel) /
                            meanOf(picture, x0, top, x1, picture->height, kGreen, kNoChannel);
  const double along = (kRedAtLeft - kGreenAtLeft * redToGreen) / (kRedFall + kGreenRise * redToGreen);
  const double azimuth = along * landscapeWidth / focal - halfWidth;
  return kStillWidth / 2.0 + focal * tan(azimuth - facing);
}

/* The panorama begins at the first frame's left edge and ends at the last frame's right edge, within a cell each. */
static void checkReachesTheSweepsEnds(const Picture* picture) {
  const int32_t frames = (int32_t)(kSweepDegrees / kStepDegrees) + 1;
  const double lastFacing = (frames - 1) * kStepDegrees * kPi / 180;
  /* Each band's colour is that of its middle column, half a band from the panorama's end. */
  const double begins = frameColumnShowing(picture, 0, kEndBand, 0) - kEndBand / 2.0;
  const double ends =
      frameColumnShowing(picture, picture->width - kEndBand, picture->width, lastFacing) + kEndBand / 2.0;
  char what[160];
  if (fabs(begins) > kCell) {
    snprintf(what, sizeof what, "the panorama begins at column %.0f of the first frame, not at its left edge", begins);
    complain(what);
  }
  if (fabs(kStillWidth - ends) > kCell) {
    snprintf(what, sizeof what, "the panorama ends at column %.0f of the last frame, not at its right edge (%d)", ends,
             kStillWidth);
    complain(what);
  }
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: check_panorama PANORAMA.jpg PANORAMA.ppm WIDTH HEIGHT\n");
    return 2;
  }
  const int32_t width = sizeArgument(argv[3]), height = sizeArgument(argv[4]);
  Picture picture = {0};
  if (!readPpm(argv[2], &picture)) {
    complain("cannot read the decoded picture");
    return 1;
  }
  if (picture.width != width || picture.height != height) {
    char what[128];
    snprintf(what, sizeof what, "the file holds %d x %d pixels, the host reported %d x %d", picture.width,
             picture.height, width, height);
    complain(what);
  } else {
    checkNoGap(&picture);
    checkUpright(&picture);
    checkRunsLeftToRight(&picture);
    checkReachesTheSweepsEnds(&picture);
    checkTexture(&picture);
    checkBlockGrid(&picture);
  }
  checkPostview(argv[1], width, height);
  free(picture.rgb);
  return failures ? 1 : 0;
}
