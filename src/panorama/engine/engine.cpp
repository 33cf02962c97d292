#include "panorama/engine/engine.h"

#include "alignment/erased.h"
#include "panorama/engine/key_image_tracker.h"
#include "panorama/engine/sensor_tracker.h"

using namespace tvk;

namespace {

constexpr tvk_Panorama4EngineOperations kKeyImageOperations = {
    .destruct = Erased<tvk_destruct_Panorama4EngineV1>::call,
    .memClear = Erased<tvk_Panorama4EngineV1_memClear>::call,
    .init = Erased<tvk_Panorama4EngineV1_init>::call,
    .detectMotion = Erased<tvk_Panorama4EngineV1_detectMotion>::call,
    .outputMvec = Erased<tvk_Panorama4EngineV1_outputMvec>::call,
    .getCurMotionId = Erased<tvk_Panorama4EngineV1_getCurMotionId>::call,
    .getMotion = Erased<tvk_Panorama4EngineV1_getMotion>::call,
    .end = Erased<tvk_Panorama4EngineV1_end>::call,
    .acceptSGAddImageResult = Erased<tvk_Panorama4EngineV1_acceptSGAddImageResult>::call,
    .acceptSolveMiLsmResult = Erased<tvk_Panorama4EngineV1_acceptSolveMiLsmResult>::call,
    .perturbStart = Erased<tvk_Panorama4EngineV1_perturbStart>::call,
    .perturbAddImage = Erased<tvk_Panorama4EngineV1_perturbAddImage>::call,
    .perturbEnd = Erased<tvk_Panorama4EngineV1_perturbEnd>::call,
    .getVelocity = Erased<tvk_Panorama4EngineV1_getVelocity>::call,
    .getSensorVelocity = Erased<tvk_Panorama4EngineV1_getSensorVelocity>::call,
    .getGuideRotationMatrix = Erased<tvk_Panorama4EngineV1_getGuideRotationMatrix>::call,
    .outputSensorMvec = Erased<tvk_Panorama4EngineV1_outputSensorMvec>::call,
    .setSensorRotationMatrix = Erased<tvk_Panorama4EngineV1_setSensorRotationMatrix>::call,
    .getBlockTracker = Erased<tvk_Panorama4EngineV1_getBlockTracker>::call,
};

constexpr tvk_Panorama4EngineOperations kSensorDrivenOperations = {
    .destruct = Erased<tvk_destruct_Panorama4EngineV2>::call,
    .memClear = Erased<tvk_Panorama4EngineV2_memClear>::call,
    .init = Erased<tvk_Panorama4EngineV2_init>::call,
    .detectMotion = Erased<tvk_Panorama4EngineV2_detectMotion>::call,
    .outputMvec = Erased<tvk_Panorama4EngineV2_outputMvec>::call,
    .getCurMotionId = Erased<tvk_Panorama4EngineV2_getCurMotionId>::call,
    .getMotion = Erased<tvk_Panorama4EngineV2_getMotion>::call,
    .end = Erased<tvk_Panorama4EngineV2_end>::call,
    .acceptSGAddImageResult = Erased<tvk_Panorama4EngineV2_acceptSGAddImageResult>::call,
    .acceptSolveMiLsmResult = Erased<tvk_Panorama4EngineV2_acceptSolveMiLsmResult>::call,
    .perturbStart = Erased<tvk_Panorama4EngineV2_perturbStart>::call,
    .perturbAddImage = Erased<tvk_Panorama4EngineV2_perturbAddImage>::call,
    .perturbEnd = Erased<tvk_Panorama4EngineV2_perturbEnd>::call,
    .getVelocity = Erased<tvk_Panorama4EngineV2_getVelocity>::call,
    .getSensorVelocity = Erased<tvk_Panorama4EngineV2_getSensorVelocity>::call,
    .getGuideRotationMatrix = Erased<tvk_Panorama4EngineV2_getGuideRotationMatrix>::call,
    .outputSensorMvec = Erased<tvk_Panorama4EngineV2_outputSensorMvec>::call,
    .setSensorRotationMatrix = Erased<tvk_Panorama4EngineV2_setSensorRotationMatrix>::call,
    .getBlockTracker = Erased<tvk_Panorama4EngineV2_getBlockTracker>::call,
    .eraseImage = Erased<tvk_Panorama4EngineV2_eraseImage>::call,
};

template <typename Variant>
tvk_Result createVariant(tvk_Panorama4Engine& engine, tvk_Result (*construct)(Variant*, tvk_Environment*),
                         const tvk_Panorama4EngineOperations& operations) {
  Variant* variant = allocate<Variant>(engine.env);
  if (!variant) return TVK_OUT_OF_MEMORY;
  engine.variant = engine.visibleVariant = variant;
  engine.operations = operations;
  return construct(variant, engine.env);
}

tvk_Result createVariant(tvk_Panorama4Engine& engine, int32_t type) {
  switch (type) {
    case kKeyImageEngine: return createVariant(engine, tvk_construct_Panorama4EngineV1, kKeyImageOperations);
    case kSensorDrivenEngine: return createVariant(engine, tvk_construct_Panorama4EngineV2, kSensorDrivenOperations);
    default: return TVK_BAD_ARGUMENT;
  }
}

template <typename Operation, typename... Arguments>
tvk_Result dispatch(tvk_Panorama4Engine* engine, Operation function, Arguments... arguments) {
  return engine->variant && function ? function(engine->variant, arguments...) : TVK_BAD_STATE;
}

}  // namespace

const tvk_Mvec8Real* tvk::keyRecord(const tvk_Panorama4Engine& engine, int32_t index) {
  if (engine.type != kKeyImageEngine || !engine.visibleVariant) return nullptr;
  const tvk_ArrayList& records = static_cast<const tvk_Panorama4EngineV1*>(engine.visibleVariant)->keyRecords;
  return index >= 0 && index < records.count ? &elementAt<tvk_Mvec8Real>(records, index) : nullptr;
}

tvk_Result tvk_construct_Panorama4Engine(tvk_Panorama4Engine* engine, tvk_Environment* env) {
  *engine = {.type = kSensorDrivenEngine, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4Engine(tvk_Panorama4Engine* engine) {
  const tvk_Result result = tvk_Panorama4Engine_memClear(engine);
  *engine = {};
  return result;
}

tvk_Result tvk_Panorama4Engine_init(tvk_Panorama4Engine* engine, int32_t width, int32_t height, double angleOfView,
                                    int32_t type) {
  tvk_Result result = tvk_Panorama4Engine_memClear(engine);
  result |= createVariant(*engine, type);
  if (!engine->variant) return result;

  engine->type = type;
  engine->param.width = width;
  engine->param.height = height;
  engine->param.angleOfView = angleOfView;
  return result | dispatch(engine, engine->operations.init, &engine->param);
}

tvk_Result tvk_Panorama4Engine_memClear(tvk_Panorama4Engine* engine) {
  if (!engine->variant) return TVK_OK;
  const tvk_Result result = dispatch(engine, engine->operations.destruct);
  engine->visibleVariant = nullptr;
  release(engine->env, engine->variant);
  return result;
}

tvk_Result tvk_Panorama4Engine_detectMotion(tvk_Panorama4Engine* engine, const tvk_Image* image) {
  return dispatch(engine, engine->operations.detectMotion, image);
}

tvk_Result tvk_Panorama4Engine_outputMvec(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motion) {
  return dispatch(engine, engine->operations.outputMvec, motion);
}

tvk_Result tvk_Panorama4Engine_getCurMotionId(tvk_Panorama4Engine* engine, tvk_Panorama4MotionId* id) {
  return dispatch(engine, engine->operations.getCurMotionId, id);
}

tvk_Result tvk_Panorama4Engine_getMotion(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motion,
                                         const tvk_Panorama4MotionId* id) {
  return dispatch(engine, engine->operations.getMotion, motion, id);
}

tvk_Result tvk_Panorama4Engine_end(tvk_Panorama4Engine* engine) { return dispatch(engine, engine->operations.end); }

tvk_Result tvk_Panorama4Engine_acceptSGAddImageResult(tvk_Panorama4Engine* engine,
                                                      const tvk_Panorama4RegistrationResult* registration) {
  return dispatch(engine, engine->operations.acceptSGAddImageResult, registration);
}

tvk_Result tvk_Panorama4Engine_acceptSolveMiLsmResult(tvk_Panorama4Engine* engine,
                                                      const tvk_Panorama4SolveResult* solution) {
  return dispatch(engine, engine->operations.acceptSolveMiLsmResult, solution);
}

tvk_Result tvk_Panorama4Engine_perturbStart(tvk_Panorama4Engine* engine, int32_t width, int32_t height,
                                            double angleOfView, int32_t count) {
  return dispatch(engine, engine->operations.perturbStart, width, height, angleOfView, count);
}

tvk_Result tvk_Panorama4Engine_perturbAddImage(tvk_Panorama4Engine* engine, const tvk_Image* image,
                                               const tvk_Mvec8Real* motion, int32_t index) {
  return dispatch(engine, engine->operations.perturbAddImage, image, motion, index);
}

tvk_Result tvk_Panorama4Engine_perturbEnd(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motions) {
  return dispatch(engine, engine->operations.perturbEnd, motions);
}

tvk_Result tvk_Panorama4Engine_getVelocity(tvk_Panorama4Engine* engine, int32_t* velocity) {
  return dispatch(engine, engine->operations.getVelocity, velocity);
}

tvk_Result tvk_Panorama4Engine_getSensorVelocity(tvk_Panorama4Engine* engine, int32_t* velocity) {
  return dispatch(engine, engine->operations.getSensorVelocity, velocity);
}

tvk_Result tvk_Panorama4Engine_getGuideRotationMatrix(tvk_Panorama4Engine* engine, int32_t* count,
                                                      double (*rotations)[9], int32_t capacity) {
  return dispatch(engine, engine->operations.getGuideRotationMatrix, count, rotations, capacity);
}

tvk_Result tvk_Panorama4Engine_outputSensorMvec(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motion, int32_t slot,
                                                int32_t origin) {
  return dispatch(engine, engine->operations.outputSensorMvec, motion, slot, origin);
}

tvk_Result tvk_Panorama4Engine_setSensorRotationMatrix(tvk_Panorama4Engine* engine, const double rotation[9],
                                                       int32_t slot) {
  return dispatch(engine, engine->operations.setSensorRotationMatrix, rotation, slot);
}

tvk_Result tvk_Panorama4Engine_getBlockTracker(tvk_Panorama4Engine* engine, tvk_BlockTracker** tracker) {
  return dispatch(engine, engine->operations.getBlockTracker, tracker);
}

tvk_Result tvk_Panorama4Engine_eraseImage(tvk_Panorama4Engine* engine, int32_t index) {
  return dispatch(engine, engine->operations.eraseImage, index);
}
