/*
 * Gives all projections one interface, chosen at run time by a type number. init looks up the kind
 * for the type, allocates and constructs its variant, applies what is special to the type and
 * copies the kind's operation table into the projector. Later calls go through that table to the
 * variant, and fail with a status if there is no variant or no such operation. The projector owns
 * the variant, which init replaces and memClear frees. The bounding rectangle is found by sending
 * a grid of source points through the inverse mapping.
 */
#include "panorama/projection/projector.h"

#include <algorithm>
#include <cstddef>

#include "alignment/erased.h"
#include "foundation/memory/primitives.h"
#include "panorama/projection/cylindrical.h"
#include "panorama/projection/map_projections.h"
#include "panorama/projection/perspective.h"

using namespace tvk;

namespace {

// What init needs to create a variant without knowing its type. The table leaves out the copy
// operation, which is therefore null and makes the projector copy bytes; a projection whose bytes
// cannot be copied would need an entry there.
struct ProjectionKind {
  int32_t size;
  tvk_Result (*construct)(void*, tvk_Environment*);
  tvk_Panorama4ProjectorOperations operations;
};

// clang-format off
#define PROJECTION_KIND(Name, fillMesh)                                                        \
  ProjectionKind{sizeof(tvk_Panorama4Projector##Name),                                         \
                 Erased<tvk_construct_Panorama4Projector##Name>::call,                         \
                 {.init = Erased<tvk_Panorama4Projector##Name##_init>::call,                   \
                  .setMvec = Erased<tvk_Panorama4Projector##Name##_setMvec>::call,             \
                  .transF32 = Erased<tvk_Panorama4Projector##Name##_transF32>::call,           \
                  .invTransF32 = Erased<tvk_Panorama4Projector##Name##_invTransF32>::call,     \
                  .transReal = Erased<tvk_Panorama4Projector##Name##_transReal>::call,         \
                  .invTransReal = Erased<tvk_Panorama4Projector##Name##_invTransReal>::call,   \
                  .setTransWarpMesh = (fillMesh),                                              \
                  .destruct = Erased<tvk_destruct_Panorama4Projector##Name>::call}}
// clang-format on

constexpr auto kPerspective =
    PROJECTION_KIND(Perspective, Erased<tvk_Panorama4ProjectorPerspective_setTransWarpMesh>::call);
constexpr auto kCylindrical =
    PROJECTION_KIND(Cylindrical, Erased<tvk_Panorama4ProjectorCylindrical_setTransWarpMesh>::call);
// With a null mesh operation, setTransWarpMesh returns TVK_UNSUPPORTED for this kind and the
// others below.
constexpr auto kMercator = PROJECTION_KIND(Mercator, nullptr);
constexpr auto kMiller = PROJECTION_KIND(Miller, nullptr);
constexpr auto kMollweide = PROJECTION_KIND(Mollweide, nullptr);
constexpr auto kEquirectangular = PROJECTION_KIND(Equirectangular, nullptr);
constexpr auto kFisheye = PROJECTION_KIND(Fisheye, nullptr);
constexpr auto kConical = PROJECTION_KIND(Conical, nullptr);

// Several types can share one kind and differ only in what setUpType changes. A new type needs a
// case here, or init rejects it with TVK_BAD_ARGUMENT.
const ProjectionKind* kindOf(int32_t type) {
  switch (type) {
    case kProjectionPerspective: return &kPerspective;
    case kProjectionMercator:
    case kProjectionMercatorVertical: return &kMercator;
    case kProjectionMiller: return &kMiller;
    case kProjectionMollweide: return &kMollweide;
    case kProjectionEquirectangular: return &kEquirectangular;
    case kProjectionFisheye: return &kFisheye;
    case kProjectionConical: return &kConical;
    case kProjectionCylindrical:
    case kProjectionCylindricalVertical:
    case kProjectionSweepHorizontal:
    case kProjectionSweepVertical:
    case kProjectionPostview: return &kCylindrical;
    default: return nullptr;
  }
}

// What sets a type apart from the others of its kind.
void setUpType(const tvk_Panorama4Projector& projector) {
  // The cast holds only for types that kindOf maps to the cylindrical kind; the Mercator variant
  // is reached through its base instead.
  const auto cylindrical = [&] { return static_cast<tvk_Panorama4ProjectorCylindrical*>(projector.variant); };
  switch (projector.type) {
    case kProjectionMercatorVertical:
      static_cast<tvk_Panorama4ProjectorMercator*>(projector.variant)->base.flags = 0;
      break;
    // Clearing the flags also clears kLongitudeAlongX, so the longitude runs along y.
    case kProjectionCylindricalVertical: cylindrical()->flags = 0; break;
    case kProjectionSweepVertical: cylindrical()->flags = kRealScales; break;
    case kProjectionPostview:
      // Half the angle of view less half a turn, in Q15 radians. For 90 degrees this is (0.785 -
      // 3.142) * 32768, or about -77208.
      cylindrical()->angleOffsetQ15 = truncateToInt32((toRadians(projector.aovDeg) / 2 - kPi) * kQ15One);
      break;
    default: break;
  }
}

// The variant is tested as well as the operation, because memClear leaves the old operation
// pointers in the table. The projector is const, but its variant is passed as mutable: an inverse
// mapping may store a cached inverse in it, so concurrent calls on one projector are not purely
// reads.
template <typename Operation, typename... Arguments>
tvk_Result dispatch(const tvk_Panorama4Projector* projector, Operation operation, Arguments... arguments) {
  if (!projector->ownedVariant) return TVK_BAD_STATE;
  return operation ? operation(projector->ownedVariant, arguments...) : TVK_UNSUPPORTED;
}

// Whole pixels beyond this have no Q15 form.
int32_t withinQ15Range(int32_t pixels) { return std::clamp(pixels, -(INT32_MAX >> kQ15Shift), INT32_MAX >> kQ15Shift); }

// Calls `visit` for first, first + step, ... and for `last` itself.
template <typename Visit>
void forEachSample(int32_t first, int32_t last, int32_t step, Visit visit) {
  // From 0 to 100 in steps of 32 this visits 0, 32, 64, 96 and 100; up to 96 it visits 96 just
  // once. The 64-bit counter can pass `last` without overflow.
  for (int64_t sample = first; sample < int64_t{last} + step; sample += step) {
    visit(static_cast<int32_t>(std::min<int64_t>(sample, last)));
  }
}

}  // namespace

tvk_Result tvk_construct_Panorama4Projector(tvk_Panorama4Projector* projector, tvk_Environment* env) {
  *projector = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4Projector(tvk_Panorama4Projector* projector) {
  return tvk_Panorama4Projector_memClear(projector);
}

tvk_Result tvk_Panorama4Projector_memClear(tvk_Panorama4Projector* projector) {
  // Makes the call harmless on a projector that was constructed but never initialized.
  if (!projector->ownedVariant) return TVK_OK;
  // The destructor needs the variant's storage, so it runs before the release.
  const tvk_Result result = projector->operations.destruct(projector->ownedVariant);
  release(projector->env, projector->ownedVariant);
  projector->variant = nullptr;
  return result;
}

tvk_Result tvk_Panorama4Projector_init(tvk_Panorama4Projector* projector, int32_t type, int32_t width, int32_t height,
                                       double angleOfView) {
  // Frees the variant of an earlier init, so a projector can be initialized again with another
  // type. A failure here is carried into the result and makes the whole init fail.
  tvk_Result result = tvk_Panorama4Projector_memClear(projector);
  projector->type = type;
  projector->width = width;
  projector->height = height;
  // setUpType reads the type and the angle from the projector, and copy passes all four values to
  // init again, so they are stored before any of that.
  projector->aovDeg = angleOfView;
  const ProjectionKind* kind = kindOf(type);
  if (!kind) return result | TVK_BAD_ARGUMENT;

  void* projection = allocate<std::byte>(projector->env, kind->size);
  if (!projection) return result | TVK_OUT_OF_MEMORY;
  projector->variant = projector->ownedVariant = projection;
  projector->variantSize = kind->size;
  projector->operations = kind->operations;

  result |= kind->construct(projection, projector->env);
  // Has to follow construct, which would overwrite these settings, and comes before init so that
  // init finds them in place.
  setUpType(*projector);
  result |= kind->operations.init(projection, width, height, angleOfView);
  // A failed init leaves no half-made variant behind; the status of this cleanup is dropped in
  // favour of the first error.
  if (result != TVK_OK) tvk_Panorama4Projector_memClear(projector);
  return result;
}

tvk_Result tvk_Panorama4Projector_copy(tvk_Panorama4Projector* dst, const tvk_Panorama4Projector* src) {
  // A source without a variant empties the destination too, so no earlier projection lives on
  // there.
  if (!src->ownedVariant) return tvk_Panorama4Projector_memClear(dst) | TVK_BAD_STATE;
  // init would free the very variant that is to be copied.
  if (dst == src) return TVK_OK;
  if (const tvk_Result result = tvk_Panorama4Projector_init(dst, src->type, src->width, src->height, src->aovDeg)) {
    return result;
  }
  if (src->operations.copy) return src->operations.copy(dst->ownedVariant, src->ownedVariant);
  // init has allocated a variant of the same type and so of the same size. The bytes then bring
  // over the rest of the state, such as the motion.
  tvk_custom_memcpy(dst->ownedVariant, src->ownedVariant, src->variantSize);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Projector_setMvec(tvk_Panorama4Projector* projector, const tvk_Mvec8Real* motion) {
  return dispatch(projector, projector->operations.setMvec, motion);
}

tvk_Result tvk_Panorama4Projector_transF32(const tvk_Panorama4Projector* projector, int32_t* srcX, int32_t* srcY,
                                           int32_t dstX, int32_t dstY) {
  return dispatch(projector, projector->operations.transF32, srcX, srcY, dstX, dstY);
}

tvk_Result tvk_Panorama4Projector_invTransF32(const tvk_Panorama4Projector* projector, int32_t* dstX, int32_t* dstY,
                                              int32_t srcX, int32_t srcY) {
  return dispatch(projector, projector->operations.invTransF32, dstX, dstY, srcX, srcY);
}

tvk_Result tvk_Panorama4Projector_transReal(const tvk_Panorama4Projector* projector, double* srcX, double* srcY,
                                            double dstX, double dstY) {
  return dispatch(projector, projector->operations.transReal, srcX, srcY, dstX, dstY);
}

tvk_Result tvk_Panorama4Projector_invTransReal(const tvk_Panorama4Projector* projector, double* dstX, double* dstY,
                                               double srcX, double srcY) {
  return dispatch(projector, projector->operations.invTransReal, dstX, dstY, srcX, srcY);
}

tvk_Result tvk_Panorama4Projector_setTransWarpMesh(const tvk_Panorama4Projector* projector, tvk_Panorama4WarpMesh* mesh,
                                                   int32_t meshShift) {
  return dispatch(projector, projector->operations.setTransWarpMesh, mesh, meshShift);
}

// Samples the inside of the rectangle as well as its edges, since a curved projection can have its
// extremes there. Points without an image are not skipped: kNoMapping enters the bounds as -32768
// pixels. Errors are collected while the sampling goes on, and the bounds are written even then.
tvk_Result tvk_Panorama4Projector_getBoundingRect(const tvk_Panorama4Projector* projector, tvk_Rect* bounds,
                                                  const tvk_Rect* source, int32_t step) {
  // A step of zero would never advance the sampling loops.
  if (step < 1) return TVK_BAD_ARGUMENT;
  // Limited to 65535 pixels either way, so that the products with kQ15One below fit in 32 bits.
  const tvk_Rect sampled = {withinQ15Range(source->left), withinQ15Range(source->top), withinQ15Range(source->right),
                            withinQ15Range(source->bottom)};

  tvk_Result result = TVK_OK;
  tvk_Point low = {INT32_MAX, INT32_MAX}, high = {INT32_MIN, INT32_MIN};
  const auto include = [&](int32_t x, int32_t y) {
    tvk_Point mapped = {};
    result |= tvk_Panorama4Projector_invTransF32(projector, &mapped.x, &mapped.y, x, y);
    low = {std::min(low.x, mapped.x), std::min(low.y, mapped.y)};
    high = {std::max(high.x, mapped.x), std::max(high.y, mapped.y)};
  };
  // The sum times one half is the midpoint in Q15: edges 0 and 101 give 50.5 pixels. The largest
  // sum, 131070, gives 2147450880, which still fits. As this point is included unconditionally,
  // low and high are set even if the grid below visits nothing.
  include((sampled.left + sampled.right) * kQ15Half, (sampled.top + sampled.bottom) * kQ15Half);
  // The right and bottom edges are sampled too, even where the step does not divide the size.
  forEachSample(sampled.top, sampled.bottom, step, [&](int32_t y) {
    forEachSample(sampled.left, sampled.right, step, [&](int32_t x) { include(x * kQ15One, y * kQ15One); });
  });
  *bounds = {low.x >> kQ15Shift, low.y >> kQ15Shift, high.x >> kQ15Shift, high.y >> kQ15Shift};
  return result;
}
