// Handles are indices into one table, so that they fit a Java int on every pointer width. Each slot counts its uses:
// a handle carries the count, so that a stale one is refused once its slot holds the next object.
#include <pthread.h>

#include <array>

#include "bridge/native_object.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kSlotCount = 256;
constexpr int32_t kGenerations = INT32_MAX / kSlotCount;  // keeps every handle positive

struct Slot {
  NativeObject* object;
  int32_t generation;
};

pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
std::array<Slot, kSlotCount> slots;  // guarded by tableLock

class TableGuard {
 public:
  TableGuard() { pthread_mutex_lock(&tableLock); }
  ~TableGuard() { pthread_mutex_unlock(&tableLock); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
};

constexpr int32_t handleOf(int32_t slot, int32_t generation) { return generation * kSlotCount + slot + 1; }

// The slot that `handle` names now, or null.
Slot* slotOf(int32_t handle) {
  if (handle <= 0) return nullptr;
  Slot& slot = slots[(handle - 1) % kSlotCount];
  return slot.object && handleOf((handle - 1) % kSlotCount, slot.generation) == handle ? &slot : nullptr;
}

}  // namespace

int32_t registerObject(NativeObject* object) {
  const TableGuard guard;
  for (int32_t index = 0; index < kSlotCount; ++index) {
    Slot& slot = slots[index];
    if (slot.object) continue;
    slot.object = object;
    slot.generation = (slot.generation + 1) % kGenerations;
    return handleOf(index, slot.generation);
  }
  return 0;
}

NativeObject* objectOf(int32_t handle) {
  const TableGuard guard;
  const Slot* slot = slotOf(handle);
  return slot ? slot->object : nullptr;
}

NativeObject* unregisterObject(int32_t handle) {
  const TableGuard guard;
  Slot* slot = slotOf(handle);
  if (!slot) return nullptr;
  NativeObject* object = slot->object;
  slot->object = nullptr;
  return object;
}

tvk_Result findObject(jint handle, NativeObject** object) {
  *object = objectOf(handle);
  return *object ? TVK_OK : TVK_FAILURE;
}

tvk_Result findEngine(jint handle, NativeObject** object) {
  if (const tvk_Result result = findObject(handle, object)) return result;
  return (*object)->engine.context ? TVK_OK : TVK_BAD_STATE;
}

}  // namespace tvk::bridge
