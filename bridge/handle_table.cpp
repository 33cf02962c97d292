// Handles are indices into one table, so that they fit a Java int on every pointer width. Each slot counts its uses:
// a handle carries the count, so that a stale one is refused once its slot holds the next object.
//
// The host may delete a capture on one thread while another thread's native still works on it. Each slot therefore
// counts the natives that hold its object; a deletion marks the slot closing, so that no new native gets the object,
// and waits for that count to fall to zero before it gives the object back. Natives of other slots never wait.
#include <pthread.h>

#include <array>

#include "bridge/mutex_guard.h"
#include "bridge/native_object.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kSlotCount = 256;
constexpr int32_t kGenerations = INT32_MAX / kSlotCount;  // keeps every handle positive

struct Slot {
  NativeObject* object;
  int32_t generation;
  int32_t holders;  // natives that use the object now
  bool closing;     // a deletion waits for the holders to end
};

pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t holdersEnded = PTHREAD_COND_INITIALIZER;  // a closing slot lost its last holder
std::array<Slot, kSlotCount> slots;                      // guarded by tableLock

constexpr int32_t handleOf(int32_t slot, int32_t generation) { return generation * kSlotCount + slot + 1; }
constexpr int32_t slotIndexOf(int32_t handle) { return (handle - 1) % kSlotCount; }

// The open slot that `handle` names now, or null.
Slot* slotOf(int32_t handle) {
  if (handle <= 0) return nullptr;
  Slot& slot = slots[slotIndexOf(handle)];
  const bool named = slot.object && handleOf(slotIndexOf(handle), slot.generation) == handle;
  return named && !slot.closing ? &slot : nullptr;
}

}  // namespace

void HeldObject::release() {
  if (!object_) return;
  object_ = nullptr;
  const MutexGuard guard(tableLock);
  Slot& slot = slots[slot_];
  if (--slot.holders == 0 && slot.closing) pthread_cond_broadcast(&holdersEnded);
}

int32_t registerObject(NativeObject* object) {
  const MutexGuard guard(tableLock);
  for (int32_t index = 0; index < kSlotCount; ++index) {
    Slot& slot = slots[index];
    if (slot.object) continue;
    slot.object = object;
    slot.generation = (slot.generation + 1) % kGenerations;
    return handleOf(index, slot.generation);
  }
  return 0;
}

NativeObject* unregisterObject(int32_t handle) {
  const MutexGuard guard(tableLock);
  Slot* slot = slotOf(handle);
  if (!slot) return nullptr;
  slot->closing = true;
  while (slot->holders > 0) pthread_cond_wait(&holdersEnded, &tableLock);
  NativeObject* object = slot->object;
  slot->object = nullptr;
  slot->closing = false;
  return object;
}

tvk_Result findObject(jint handle, HeldObject* held) {
  held->release();
  const MutexGuard guard(tableLock);
  Slot* slot = slotOf(handle);
  if (!slot) return TVK_FAILURE;
  ++slot->holders;
  held->object_ = slot->object;
  held->slot_ = slotIndexOf(handle);
  return TVK_OK;
}

tvk_Result findEngine(jint handle, HeldObject* held) {
  if (const tvk_Result result = findObject(handle, held)) return result;
  return (*held)->engine.context ? TVK_OK : TVK_BAD_STATE;
}

}  // namespace tvk::bridge
