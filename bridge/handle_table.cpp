// Handles are numbers that fit a Java int on every pointer width, given out in the order of handleAfter: a stale one
// is refused, since its number comes back only after every other positive int has been given out or is in use. A
// handle's object lives in one of a fixed set of slots, at the home slot that its number points to when that one is
// free, so that a lookup searches only while some object lives away from its home.
//
// The host may call the natives of one capture from several threads: frame callbacks on a pool, a UI thread that reads
// guidance or ends the capture. The engine takes the calls of one context one at a time, so each slot has a turn, which
// a native holds from its lookup to its end. It is served in the order of arrival: a native takes the next ticket of
// the slot at its lookup and waits until the slot serves that ticket, so that no native waits behind one that came
// after it. The engine's own threads never take a turn and never wait for a native, so a native may wait for them while
// it holds one: end joins the still-image thread, whose release callbacks touch only their stills; a full still queue
// (the engine waits on one only once the canvases are laid out) empties on that thread alone; the bitmap's second
// thread touches only pixels.
//
// The host may also delete a capture on one thread while another thread's native still works on it, and on several
// threads at once. The tickets out count the natives that hold the object, those that wait for the turn included. The
// first deletion marks the slot closing, so that no new native gets a ticket, waits for the tickets out to be served,
// finishes and frees the object and only then frees the slot; a deletion that finds the slot closing waits for that.
// Natives of other slots never wait: the table's lock is held only for short steps, never across a native, and a
// native that waits for its turn or a deletion that waits for the natives lets go of it while it waits.
#include <pthread.h>

#include <array>
#include <cstdlib>

#include "bridge/mutex_guard.h"
#include "bridge/native_object.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kSlotCount = 256;

struct Slot {
  NativeObject* object;  // null while the slot is free
  int32_t handle;        // the number that names `object`, 0 while the slot is free
  uint32_t nextTicket;   // for the next native that arrives; wraps around
  uint32_t turnTicket;   // held by the native whose turn it is; nextTicket - turnTicket natives hold the object
  bool closing;          // a deletion has begun: no native gets a ticket
  bool turnMade;         // `turnChanged` is initialised; it stays so for every later object of the slot
  pthread_cond_t turnChanged;
};

pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t deletionMoved = PTHREAD_COND_INITIALIZER;  // a closing slot lost its last holder, or was freed
std::array<Slot, kSlotCount> slots;                       // guarded by tableLock
int32_t lastHandle = 0;                                   // the number given out last; guarded by tableLock
int32_t strays = 0;  // objects that live away from their home slot, which was taken; guarded by tableLock

Slot& homeOf(int32_t handle) { return slots[(handle - 1) % kSlotCount]; }

// The slot that `handle` names now, closing or not, or null.
Slot* slotOf(int32_t handle) {
  if (handle <= 0) return nullptr;
  if (homeOf(handle).handle == handle) return &homeOf(handle);
  if (strays == 0) return nullptr;
  for (Slot& slot : slots) {
    if (slot.handle == handle) return &slot;
  }
  return nullptr;
}

bool holdersRemain(const Slot& slot) { return slot.nextTicket != slot.turnTicket; }

}  // namespace

void HeldObject::release() {
  if (!object_) return;
  object_ = nullptr;
  const MutexGuard guard(tableLock);
  Slot& slot = slots[slot_];
  ++slot.turnTicket;
  if (holdersRemain(slot)) {
    pthread_cond_broadcast(&slot.turnChanged);  // each waiter looks whether the ticket served is its own
  } else if (slot.closing) {
    pthread_cond_broadcast(&deletionMoved);
  }
}

int32_t registerObject(NativeObject* object) {
  const MutexGuard guard(tableLock);
  Slot* free = nullptr;
  for (Slot& slot : slots) {
    if (slot.object) continue;
    free = &slot;
    break;
  }
  if (!free) return 0;
  do {
    lastHandle = handleAfter(lastHandle);
  } while (slotOf(lastHandle));  // alive since the numbers last came round
  Slot& slot = homeOf(lastHandle).object ? *free : homeOf(lastHandle);
  if (!slot.turnMade && pthread_cond_init(&slot.turnChanged, nullptr) != 0) return 0;
  slot.turnMade = true;
  slot.object = object;
  slot.handle = lastHandle;
  if (&slot != &homeOf(lastHandle)) ++strays;
  return lastHandle;
}

void deleteObject(int32_t handle) {
  Slot* slot;
  NativeObject* object;
  {
    const MutexGuard guard(tableLock);
    slot = slotOf(handle);
    if (!slot) return;
    if (slot->closing) {
      while (slot->handle == handle) pthread_cond_wait(&deletionMoved, &tableLock);
      return;
    }
    slot->closing = true;
    while (holdersRemain(*slot)) pthread_cond_wait(&deletionMoved, &tableLock);
    object = slot->object;
  }
  finishObject(*object);
  std::free(object);
  const MutexGuard guard(tableLock);
  if (slot != &homeOf(handle)) --strays;
  slot->object = nullptr;
  slot->handle = 0;
  slot->closing = false;
  pthread_cond_broadcast(&deletionMoved);
}

tvk_Result findObject(jint handle, HeldObject* held) {
  held->release();
  const MutexGuard guard(tableLock);
  Slot* slot = slotOf(handle);
  if (!slot || slot->closing) return TVK_FAILURE;
  const uint32_t ticket = slot->nextTicket++;  // from now on the object stays, even while the native waits
  while (slot->turnTicket != ticket) pthread_cond_wait(&slot->turnChanged, &tableLock);
  held->object_ = slot->object;
  held->slot_ = static_cast<int32_t>(slot - slots.data());
  return TVK_OK;
}

tvk_Result findEngine(jint handle, HeldObject* held) {
  if (const tvk_Result result = findObject(handle, held)) return result;
  return (*held)->engine.context ? TVK_OK : TVK_BAD_STATE;
}

}  // namespace tvk::bridge
