// Handles are indices into one table, so that they fit a Java int on every pointer width. Each slot counts its uses:
// a handle carries the count, so that a stale one is refused once its slot holds the next object.
//
// The host may call the natives of one capture from several threads: frame callbacks on a pool, a UI thread that reads
// guidance or ends the capture. The engine takes the calls of one context one at a time, so each slot has a turn, a
// mutex that a native holds from its lookup to its end; the others of that capture wait for it. The engine's own
// threads never take a turn and never wait for a native, so a native may wait for them while it holds one: end joins
// the still-image thread, whose release callbacks touch only their stills; a full still queue (the engine waits on one
// only once the canvases are laid out) empties on that thread alone; the bitmap's second thread touches only pixels.
//
// The host may also delete a capture on one thread while another thread's native still works on it. Each slot
// therefore counts the natives that hold its object, those that wait for the turn included; a deletion marks the slot
// closing, so that no new native gets the object, and waits for that count to fall to zero before it gives the object
// back. Natives of other slots never wait: the table's lock is never held while a turn is awaited.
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
  int32_t holders;  // natives that use the object now or wait for the turn
  bool closing;     // a deletion waits for the holders to end
  bool turnMade;    // `turn` is initialised; it stays so for every later object of the slot
  pthread_mutex_t turn;
};

pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t holdersEnded = PTHREAD_COND_INITIALIZER;  // a closing slot lost its last holder
std::array<Slot, kSlotCount> slots;                      // guarded by tableLock, but for the turns themselves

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
  Slot& slot = slots[slot_];
  pthread_mutex_unlock(&slot.turn);
  const MutexGuard guard(tableLock);
  if (--slot.holders == 0 && slot.closing) pthread_cond_broadcast(&holdersEnded);
}

int32_t registerObject(NativeObject* object) {
  const MutexGuard guard(tableLock);
  for (int32_t index = 0; index < kSlotCount; ++index) {
    Slot& slot = slots[index];
    if (slot.object) continue;
    if (!slot.turnMade && pthread_mutex_init(&slot.turn, nullptr) != 0) return 0;
    slot.turnMade = true;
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
  Slot* slot;
  NativeObject* object;
  {
    const MutexGuard guard(tableLock);
    slot = slotOf(handle);
    if (!slot) return TVK_FAILURE;
    ++slot->holders;  // from now on the object stays, even while the native waits for its turn
    object = slot->object;
  }
  pthread_mutex_lock(&slot->turn);
  held->object_ = object;
  held->slot_ = slotIndexOf(handle);
  return TVK_OK;
}

tvk_Result findEngine(jint handle, HeldObject* held) {
  if (const tvk_Result result = findObject(handle, held)) return result;
  return (*held)->engine.context ? TVK_OK : TVK_BAD_STATE;
}

}  // namespace tvk::bridge
