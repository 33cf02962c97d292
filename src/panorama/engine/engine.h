// The one object through which the controller drives tracking. It holds no logic of its own: a variant fills its table
// of operations. All calls come from the thread that feeds preview frames.
//
// A frame's motion maps the first key image into that frame.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"
#include "foundation/memory/environment.h"
#include "panorama/engine/engine_param.h"

struct tvk_BlockTracker;
struct tvk_Panorama4RegistrationResult;
struct tvk_Panorama4SolveResult;

namespace tvk {

enum EngineType : int32_t { kKeyImageEngine = 1, kSensorDrivenEngine = 2 };

// What a sensor motion is measured from.
enum SensorOrigin : int32_t { kSinceFirstFrame = 0, kSincePreviousFrame = 1 };

}  // namespace tvk

struct tvk_Panorama4EngineOperations {
  tvk_Result (*destruct)(void* variant);
  tvk_Result (*memClear)(void* variant);
  tvk_Result (*init)(void* variant, tvk_Panorama4EngineParam* param);
  tvk_Result (*detectMotion)(void* variant, const tvk_Image* image);
  tvk_Result (*outputMvec)(void* variant, tvk_Mvec8Real* motion);
  tvk_Result (*getCurMotionId)(void* variant, tvk_Panorama4MotionId* id);
  tvk_Result (*getMotion)(void* variant, tvk_Mvec8Real* motion, const tvk_Panorama4MotionId* id);
  tvk_Result (*end)(void* variant);
  tvk_Result (*acceptSGAddImageResult)(void* variant, const tvk_Panorama4RegistrationResult* registration);
  tvk_Result (*acceptSolveMiLsmResult)(void* variant, const tvk_Panorama4SolveResult* solution);
  tvk_Result (*perturbStart)(void* variant, int32_t width, int32_t height, double angleOfView, int32_t count);
  tvk_Result (*perturbAddImage)(void* variant, const tvk_Image* image, const tvk_Mvec8Real* motion, int32_t index);
  tvk_Result (*perturbEnd)(void* variant, tvk_Mvec8Real* motions);
  tvk_Result (*getVelocity)(void* variant, int32_t* velocity);
  tvk_Result (*getSensorVelocity)(void* variant, int32_t* velocity);
  tvk_Result (*getGuideRotationMatrix)(void* variant, int32_t* count, double (*rotations)[9], int32_t capacity);
  tvk_Result (*outputSensorMvec)(void* variant, tvk_Mvec8Real* motion, int32_t slot, int32_t origin);
  tvk_Result (*setSensorRotationMatrix)(void* variant, const double* rotation, int32_t slot);
  tvk_Result (*getBlockTracker)(void* variant, tvk_BlockTracker** tracker);
  tvk_Result (*eraseImage)(void* variant, int32_t index);
};

struct tvk_Panorama4Engine {
  int32_t type;          // tvk::EngineType
  void* visibleVariant;  // for readers outside the engine, who go by `type`
  void* variant;         // owned; the same object
  tvk_Panorama4EngineParam param;
  tvk_Panorama4EngineOperations operations;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4Engine(tvk_Panorama4Engine* engine, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4Engine(tvk_Panorama4Engine* engine);
// The variant writes its defaults into the parameter block, and stays in place even if its own init fails.
tvk_Result tvk_Panorama4Engine_init(tvk_Panorama4Engine* engine, int32_t width, int32_t height, double angleOfView,
                                    int32_t type);
tvk_Result tvk_Panorama4Engine_memClear(tvk_Panorama4Engine* engine);

// Each of the following gives TVK_BAD_STATE if there is no variant, or the variant lacks the operation.

// Leaves the frame result and the status word in the parameter block.
tvk_Result tvk_Panorama4Engine_detectMotion(tvk_Panorama4Engine* engine, const tvk_Image* image);
// The motion of the frame last tracked, and a name for that frame.
tvk_Result tvk_Panorama4Engine_outputMvec(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4Engine_getCurMotionId(tvk_Panorama4Engine* engine, tvk_Panorama4MotionId* id);
// The best motion now known for a named frame, also after end. The identity and TVK_FAILURE if its key is unknown.
tvk_Result tvk_Panorama4Engine_getMotion(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motion,
                                         const tvk_Panorama4MotionId* id);
tvk_Result tvk_Panorama4Engine_end(tvk_Panorama4Engine* engine);

// Results from the controller's worker.
tvk_Result tvk_Panorama4Engine_acceptSGAddImageResult(tvk_Panorama4Engine* engine,
                                                      const tvk_Panorama4RegistrationResult* registration);
tvk_Result tvk_Panorama4Engine_acceptSolveMiLsmResult(tvk_Panorama4Engine* engine,
                                                      const tvk_Panorama4SolveResult* solution);

// Registers `count` further images against the key images and solves for their motions. A variant that does not do this
// leaves `motions` as they are.
tvk_Result tvk_Panorama4Engine_perturbStart(tvk_Panorama4Engine* engine, int32_t width, int32_t height,
                                            double angleOfView, int32_t count);
tvk_Result tvk_Panorama4Engine_perturbAddImage(tvk_Panorama4Engine* engine, const tvk_Image* image,
                                               const tvk_Mvec8Real* motion, int32_t index);
tvk_Result tvk_Panorama4Engine_perturbEnd(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motions);

// The way that the frame's centre has made in the last four frames, in Q15 of the longer frame side.
tvk_Result tvk_Panorama4Engine_getVelocity(tvk_Panorama4Engine* engine, int32_t* velocity);
tvk_Result tvk_Panorama4Engine_getSensorVelocity(tvk_Panorama4Engine* engine, int32_t* velocity);

// The guide sphere's targets to aim at now, each as the rotation from the target into the first frame.
tvk_Result tvk_Panorama4Engine_getGuideRotationMatrix(tvk_Panorama4Engine* engine, int32_t* count,
                                                      double (*rotations)[9], int32_t capacity);

// `origin` is a tvk::SensorOrigin. TVK_UNSUPPORTED if nothing was delivered for the slot.
tvk_Result tvk_Panorama4Engine_outputSensorMvec(tvk_Panorama4Engine* engine, tvk_Mvec8Real* motion, int32_t slot,
                                                int32_t origin);
// The rotation goes from the camera into the world.
tvk_Result tvk_Panorama4Engine_setSensorRotationMatrix(tvk_Panorama4Engine* engine, const double rotation[9],
                                                       int32_t slot);

// The tracker that follows the preview frames. It stays the variant's.
tvk_Result tvk_Panorama4Engine_getBlockTracker(tvk_Panorama4Engine* engine, tvk_BlockTracker** tracker);
// Undoes the newest key image, which `index` must name.
tvk_Result tvk_Panorama4Engine_eraseImage(tvk_Panorama4Engine* engine, int32_t index);
}

namespace tvk {

// The key-image tracker's record of a key image: its motion chained from the motions as measured, with their
// perspective. Null for another variant or an index without a key image; valid until the next frame.
const tvk_Mvec8Real* keyRecord(const tvk_Panorama4Engine& engine, int32_t index);

}  // namespace tvk
