// Handles are numbers that fit a Java int on every pointer width, given out in the order of handleAfter: a stale one
// is refused, since its number comes back only after every other positive int has been given out or is in use. A
// handle's object lives in one of a fixed set of slots, at the home slot that its number points to when that one is
// free, so that a lookup searches only while some object lives away from its home.
//
// The host may call the natives of one capture from several threads: frame callbacks on a pool, a UI thread that reads
// guidance or ends the capture. The engine takes the calls of one context one at a time, so each slot has a line of
// calls, and a native holds the turn from its lookup to its end. The engine's own threads never take a turn and never
// wait for a native, so a native may wait for them while it holds one: end joins the still-image thread, whose release
// callbacks touch only their stills; a full still queue (the engine waits on one only once the canvases are laid out)
// empties on that thread alone; the bitmap's second thread touches only pixels.
//
// Why the line holds:
// - A call's place is one atomic increment of the slot's `drawn`, made at its lookup before it waits for anything, so
//   the natives of a capture are served in the order of their calls. `served` counts the turns given back; ticket t
//   has the turn once it reaches t, and every holder gives its turn back on every path, so no ticket waits forever.
// - The wait and the hand-off take only the slot's own lock and conditions, never the table's. A waiter looks at
//   `served` under the lock and sleeps on its ticket's condition; the hand-off raises `served` under the lock and then
//   wakes the condition of the ticket served. So a waiter either sees the raise when it looks or is asleep before it
//   and woken after it. A lookup reads the slots' names atomically; the table's lock is held only to give a name out
//   and to take one back.
// - A deletion draws a ticket as a native does, then negates the name, so that natives that look the handle up from
//   then on are refused at once. Its turn comes when every call that drew before it has ended. The first deletion to
//   get its turn finds the name negated, finishes and frees the object and frees the slot; every call that drew after
//   it, further deletions included, gets its turn with the slot free or named otherwise, passes it on and returns. So
//   each deletion returns once the object is freed, and a native is refused rather than served once it is gone.
// - A native that found its handle just before the slot was freed and given to another object draws a ticket in that
//   object's line and is refused at its turn: it has held up the new object's line only for that. A slot's lock and
//   conditions are made with the table and serve every object that lives there.
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "bridge/mutex_guard.h"
#include "bridge/native_object.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kSlotCount = 256;

// Conditions of a slot's line: ticket t waits on wakeups[t % kWakeups], so that while no more calls wait than that, a
// hand-off wakes the next one alone.
constexpr uint32_t kWakeups = 8;

struct Slot {
  // The handle of the object that lives here, negated once a deletion has begun, 0 while the slot is free. It becomes
  // a handle, and 0 again, under tableLock.
  std::atomic<int32_t> name = 0;
  std::atomic<uint32_t> drawn = 0;  // the ticket for the next call that comes; wraps around
  NativeObject* object = nullptr;   // written under tableLock before the name that publishes it; read in a turn
  pthread_mutex_t turnLock = PTHREAD_MUTEX_INITIALIZER;
  uint32_t served = 0;  // the ticket whose turn it is; guarded by turnLock
  static_assert(kWakeups == 8, "one initialiser for each");
  std::array<pthread_cond_t, kWakeups> wakeups = {
      {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
       PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER}};
};

pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
constinit std::array<Slot, kSlotCount> slots;
int32_t lastHandle = 0;           // the number given out last; guarded by tableLock
std::atomic<int32_t> strays = 0;  // objects that live away from their home slot, which was taken

Slot& homeOf(int32_t handle) { return slots[(handle - 1) % kSlotCount]; }

bool names(const Slot& slot, int32_t handle) {
  const int32_t name = slot.name;
  return name == handle || name == -handle;
}

// The slot that `handle` names now, being deleted or not, or null.
Slot* slotOf(int32_t handle) {
  if (handle <= 0) return nullptr;
  if (names(homeOf(handle), handle)) return &homeOf(handle);
  if (strays == 0) return nullptr;
  for (Slot& slot : slots) {
    if (names(slot, handle)) return &slot;
  }
  return nullptr;
}

void awaitTurn(Slot& slot, uint32_t ticket) {
  const MutexGuard guard(slot.turnLock);
  while (slot.served != ticket) pthread_cond_wait(&slot.wakeups[ticket % kWakeups], &slot.turnLock);
}

// Wakes the call whose turn comes next, and any that shares its wakeup, once the lock is let go: so the call woken
// does not find it still held.
void passTurn(Slot& slot) {
  uint32_t next;
  {
    const MutexGuard guard(slot.turnLock);
    next = ++slot.served;
  }
  pthread_cond_broadcast(&slot.wakeups[next % kWakeups]);
}

}  // namespace

void HeldObject::release() {
  if (!object_) return;
  object_ = nullptr;
  passTurn(slots[slot_]);
}

int32_t registerObject(NativeObject* object) {
  const MutexGuard guard(tableLock);
  Slot* free = nullptr;
  for (Slot& slot : slots) {
    if (slot.name != 0) continue;
    free = &slot;
    break;
  }
  if (!free) return 0;
  do {
    lastHandle = handleAfter(lastHandle);
  } while (slotOf(lastHandle));  // alive since the numbers last came round
  Slot& slot = homeOf(lastHandle).name == 0 ? homeOf(lastHandle) : *free;
  if (&slot != &homeOf(lastHandle)) ++strays;
  slot.object = object;
  slot.name = lastHandle;
  return lastHandle;
}

void deleteObject(int32_t handle) {
  Slot* slot = slotOf(handle);
  if (!slot) return;
  const uint32_t ticket = slot->drawn++;
  int32_t live = handle;
  slot->name.compare_exchange_strong(live, -handle);  // fails when a deletion came first, or the slot was freed
  awaitTurn(*slot, ticket);
  if (slot->name == -handle) {
    finishObject(*slot->object);
    std::free(slot->object);
    const MutexGuard guard(tableLock);
    if (slot != &homeOf(handle)) --strays;
    slot->object = nullptr;
    slot->name = 0;
  }
  passTurn(*slot);
}

tvk_Result findObject(jint handle, HeldObject* held) {
  held->release();
  Slot* slot = slotOf(handle);
  if (!slot || slot->name != handle) return TVK_FAILURE;
  const uint32_t ticket = slot->drawn++;
  awaitTurn(*slot, ticket);
  if (!names(*slot, handle)) {  // deleted, and perhaps given to another object, since the lookup
    passTurn(*slot);
    return TVK_FAILURE;
  }
  held->object_ = slot->object;
  held->slot_ = static_cast<int32_t>(slot - slots.data());
  return TVK_OK;
}

tvk_Result findEngine(jint handle, HeldObject* held) {
  if (const tvk_Result result = findObject(handle, held)) return result;
  return (*held)->engine.context ? TVK_OK : TVK_BAD_STATE;
}

int32_t callsInLine(jint handle) {
  Slot* slot = slotOf(handle);
  if (!slot) return 0;
  const MutexGuard guard(slot->turnLock);
  return static_cast<int32_t>(slot->drawn - slot->served);
}

TableGuard::TableGuard() { pthread_mutex_lock(&tableLock); }
TableGuard::~TableGuard() { pthread_mutex_unlock(&tableLock); }

}  // namespace tvk::bridge
