// The native side of one capture, which the host knows by an integer handle.
#pragma once

#include <jni.h>

#include <cstdint>

#include "bridge/formats.h"
#include "tarvek/vistelo.h"

namespace tvk::bridge {

// Freed with free(); every pointer is null when nothing is held.
struct NativeObject {
  tarvek_Vistelo engine;           // its context lives at the start of `workBuffer` between initialise and finish
  tarvek_Vistelo_InitParam param;  // the two images point at buffers of ours
  int32_t workBufferSize;
  void* workBuffer;
  FormatId format;
  uint8_t* exifList;  // see exif_copy.h
  uint32_t exifCapacity;
  bool capturing;  // from start to end, while the still-image thread draws into the output image
};

// A native's hold on the object behind its handle, from the lookup to the end of the native. It is also the capture's
// turn: while one native holds it, the natives of the same capture on other threads wait, and those of other captures
// go on. The natives of one capture get the turn in the order in which they looked their handle up. Deleting the
// handle waits until every hold on it has ended. Declared first in a native, so that it outlives the native's other
// accesses; a thread that holds one must not look the same handle up again.
class HeldObject {
 public:
  HeldObject() = default;
  ~HeldObject() { release(); }
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;

  NativeObject* operator->() const { return object_; }
  NativeObject& operator*() const { return *object_; }

 private:
  friend tvk_Result findObject(jint handle, HeldObject* held);
  void release();

  NativeObject* object_ = nullptr;
  int32_t slot_ = 0;
};

// The number given out after `handle`: every positive int in turn, so that a number comes back only after all the
// others. 0 is never one.
constexpr int32_t handleAfter(int32_t handle) { return handle >= 1 && handle < INT32_MAX ? handle + 1 : 1; }

// A handle names one object until it is deleted; registering skips the numbers in use, so that one never names two.
// Returns 0 when every slot is taken.
int32_t registerObject(NativeObject* object);
// Finishes and frees the object behind the handle, once the natives called on it before the deletion have ended.
// Natives that look the handle up from now on, or that took their place in line just after the deletion, are refused.
// A deletion that finds another one of the same handle under way returns once that one has freed the object; an
// unknown handle is ignored.
void deleteObject(int32_t handle);

// Holds the object behind a handle, once the natives of the capture that looked it up before have ended, with
// TVK_FAILURE for an unknown handle or one that is being deleted.
tvk_Result findObject(jint handle, HeldObject* held);
// The same for an object that has been initialised, with TVK_BAD_STATE for one that has not been or was finished.
tvk_Result findEngine(jint handle, HeldObject* held);

// For the tests: how many calls on the handle's capture hold its turn or have their place in its line, deletions
// included; 0 for an unknown handle.
int32_t callsInLine(jint handle);
// For the tests: holds the lock of the table of handles, as registering and deleting do for a moment.
class TableGuard {
 public:
  TableGuard();
  ~TableGuard();
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
};

// Ends the capture and gives back everything it holds; the object stays usable for another initialise.
tvk_Result finishObject(NativeObject& object);

// Reads the host's parameter object by field name. The format name is the bridge's own string, or null.
tvk_Result readInitParam(JNIEnv* env, jobject source, tarvek_Vistelo_InitParam& param, FormatId& format);

}  // namespace tvk::bridge
