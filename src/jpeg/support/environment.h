// What all objects of one engine handle share: the host's callbacks and the settings of the decode in progress.
#pragma once

#include <cstdint>

#include "tarvek/jpeg_engine.h"

struct tvk_vyn_Environment {
  tarvek_JpegEngine_Callback callbacks;
  int32_t ditherLevel;
  uint32_t noiseState;  // one sequence runs through all dithered drawing of a handle
  int32_t directOutput;
  int32_t sharpness;
  int32_t sharpnessGains[64];  // Q8, in natural order; filled when a decode begins
  int32_t curveStrength;
  int32_t curve[256];  // by decoded luma: Q15 for RGB output, bytes for YUV; filled when a decode begins
};

extern "C" {

tvk_Result tvk_vyn_construct_Environment(tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_Environment(tvk_vyn_Environment* env);
void tvk_vyn_swap_Environment(tvk_vyn_Environment* a, tvk_vyn_Environment* b);
tvk_Result tvk_vyn_IF_setCallback(tvk_vyn_Environment* env, const tarvek_JpegEngine_Callback* callbacks);

// From malloc, at a power of two that is at least `alignment` and at least 4. Null when there is no room.
void* tvk_vyn_Env_mallocAlignment(tvk_vyn_Environment* env, uint32_t size, uint32_t alignment);
tvk_Result tvk_vyn_Env_freeAlignment(tvk_vyn_Environment* env, void* block);
}
