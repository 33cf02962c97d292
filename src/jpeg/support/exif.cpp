/*
 * Keeps the tagged values of an image's IFDs in fixed-capacity lists and tracks how large they
 * would be as a segment. Slots past a list's count stay empty, so adding merely claims the next
 * one and tvk_vyn_ExifData_init then fills it. Init and release keep the list's two byte totals in
 * step with its entries, and the layout and limit checks rely on those totals instead of walking
 * the values. Setting an entry also adds the pointer entries on the way from the primary IFD.
 * Entries point back at their list, so a list must stay at its address while it has slots.
 */
#include "jpeg/support/exif.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "foundation/math/numeric.h"
#include "jpeg/support/exif_layout.h"
#include "jpeg/support/runtime.h"

namespace {

using namespace tvk::jpeg;

constexpr int32_t kMaxDataSize = 65535;  // of an entry, and of all entries of a list

// The print-settings tag: a text header, a count, and records of a 16-bit and a 32-bit number.
constexpr int32_t kPrintSettingsTag = 50341;
constexpr int32_t kPrintSettingsCountOffset = 14;
constexpr int32_t kPrintSettingsRecordSize = 6;

// Even an empty slot needs its owner, because init and release reach the totals through it.
constexpr tvk_vyn_ExifData emptyEntry(tvk_vyn_Exif* owner) {
  return {.type = TARVEK_EXIF_UNDEFINED, .fileOffset = -1, .owner = owner};
}

// A zero count alone is not empty: such an entry with another tag or type is kept and takes 12
// bytes in the file.
constexpr bool meansEmpty(int32_t tag, int32_t type, int32_t count) {
  return tag == 0 && type == TARVEK_EXIF_UNDEFINED && count == 0;
}

// A negative count is a huge one.
int64_t valueSize(int32_t type, int32_t count) {
  // Worked out in 64 bits: a count of -1 with an 8-byte type gives 34359738360, which the size
  // limits then refuse instead of wrapping to something small.
  return int64_t{static_cast<uint32_t>(count)} * tvk_vyn_ExifDataType_componentSize(type);
}

void release(tvk_vyn_ExifData& entry) {
  // An empty slot was never added to the totals, so subtracting its 12 bytes would make them
  // drift.
  if (meansEmpty(entry.tag, entry.type, entry.count)) return;
  std::free(entry.data);
  entry.owner->byteSize -= storedSize(entry.size);
  entry.owner->dataTotal -= entry.size;
  entry = emptyEntry(entry.owner);
}

// Init frees the old value before the copy, so `values` must not point into the entry's own data.
// If init fails, the entry leaves its list altogether.
tvk_Result assign(tvk_vyn_ExifData& entry, int32_t type, int32_t tag, const void* values, int32_t count) {
  const tvk_Result result = tvk_vyn_ExifData_init(&entry, tag, type, count);
  // An entry that init released is left empty, of size 0.
  // NOLINTNEXTLINE(clang-analyzer-unix.Malloc)
  if (entry.size > 0) tvk_vyn_custom_memcpy(entry.data, values, entry.size);
  dropIfEmpty(entry);
  return result;
}

tvk_Result append(tvk_vyn_Exif& list, int32_t type, int32_t tag, const void* values, int32_t count) {
  if (tvk_vyn_Exif_add(&list) != TVK_OK) return TVK_BAD_ARGUMENT;
  return assign(entriesOf(list).back(), type, tag, values, count);
}

// Visits the pointer entries that are missing on the way from the primary IFD to this one, innermost first.
template <typename Visit>
void forEachMissingLink(const tvk_vyn_Exif* lists, int32_t ifd, Visit visit) {
  // The recursion climbs one parent at a time and ends at the primary IFD, which no link leads to.
  // For interoperability it checks the pointer in the Exif list, then the one in the primary list.
  for (const IfdLink& link : kIfdLinks) {
    if (link.ifd != ifd) continue;
    if (!findEntry(lists[link.parent], link.tag)) visit(link);
    forEachMissingLink(lists, link.parent, visit);
  }
}

tvk_Result addMissingLinks(tvk_vyn_Exif* lists, int32_t ifd) {
  tvk_Result result = TVK_OK;
  // Offsets are known only once the lists are laid out. A zero holds the place, so that counts and
  // sizes are already right.
  const uint32_t notYetKnown = 0;
  forEachMissingLink(lists, ifd, [&](const IfdLink& link) {
    if (result == TVK_OK) result = append(lists[link.parent], TARVEK_EXIF_LONG, link.tag, &notYetKnown, 1);
  });
  return result;
}

// By how much the segment grows with one more entry.
int64_t growth(const tvk_vyn_Exif* lists, int32_t ifd, int64_t size) {
  // The primary IFD's overhead is in the layout even when it is empty, so only another IFD's first
  // entry adds it. One LONG in an empty GPS list costs 12 + 6 = 18 bytes.
  return storedSize(size) + (ifd != TARVEK_EXIF_IFD_PRIMARY && lists[ifd].count == 0 ? kIfdOverhead : 0);
}

bool fitsSegment(const tvk_vyn_Exif* lists, int64_t addedBytes) {
  // The last offset counts from the TIFF header; the overhead adds the 8 bytes of length field and
  // signature before it.
  return kSegmentOverhead + layOutIfds(lists).back() + addedBytes <= kMaxSegmentLength;
}

void reversePrintSettings(tvk_vyn_ExifData& entry) {
  int32_t offset = kPrintSettingsCountOffset + sizeof(uint16_t);
  if (entry.size < offset) return;
  tvk_vyn_swapbo2(entry.data + kPrintSettingsCountOffset);
  // Records start at byte 16, so a value of 28 bytes has them at 16 and 22. An incomplete record
  // at the end stays as it is, and so does the text header.
  for (; offset + kPrintSettingsRecordSize <= entry.size; offset += kPrintSettingsRecordSize) {
    tvk_vyn_swapbo2(entry.data + offset);
    tvk_vyn_swapbo4(entry.data + offset + sizeof(uint16_t));
  }
}

}  // namespace

namespace tvk::jpeg {

tvk_vyn_ExifData* findEntry(const tvk_vyn_Exif& list, int32_t tag) {
  const int32_t index = tvk_vyn_Exif_find(&list, tag);
  return index < list.count ? &list.entries[index] : nullptr;
}

// Finds the index by pointer distance, so `entry` must be an element of its owner's array and not
// a copy.
void dropIfEmpty(tvk_vyn_ExifData& entry) {
  const auto index = static_cast<int32_t>(&entry - entry.owner->entries);
  if (meansEmpty(entry.tag, entry.type, entry.count)) tvk_vyn_Exif_del(entry.owner, index, index + 1);
}

IfdOffsets layOutIfds(const tvk_vyn_Exif* const* table) {
  IfdOffsets offsets = {kTiffHeaderSize};
  for (int32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
    // The primary IFD is laid out even without entries, so its list must not be null. An IFD that
    // isn't written gets the same offset as the next: a primary list of 24 bytes ends at 8 + 24 +
    // 6 = 38, and an empty Exif list leaves 38 for the one after.
    const bool isWritten = ifd == TARVEK_EXIF_IFD_PRIMARY || (table[ifd] && table[ifd]->count > 0);
    offsets[ifd + 1] = offsets[ifd] + (isWritten ? table[ifd]->byteSize + kIfdOverhead : 0);
  }
  return offsets;
}

IfdOffsets layOutIfds(const tvk_vyn_Exif* lists) {
  const tvk_vyn_Exif* table[TARVEK_EXIF_IFD_COUNT];
  for (int32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) table[ifd] = &lists[ifd];
  return layOutIfds(table);
}

void convertByteOrder(tvk_vyn_ExifData& entry, ByteOrder order) {
  if ((order == ByteOrder::kBigEndian) == (std::endian::native == std::endian::big)) return;
  if (entry.tag == kPrintSettingsTag && entry.type == TARVEK_EXIF_UNDEFINED) return reversePrintSettings(entry);

  // A fraction is two 32-bit numbers. Reversing its 8 bytes as a whole would also exchange
  // numerator and denominator.
  const bool isFraction = entry.type == TARVEK_EXIF_RATIONAL || entry.type == TARVEK_EXIF_SRATIONAL;
  const int32_t numberSize = isFraction ? sizeof(uint32_t) : tvk_vyn_ExifDataType_componentSize(entry.type);
  for (int32_t offset = 0; offset < entry.size; offset += numberSize) {
    std::reverse(entry.data + offset, entry.data + offset + numberSize);
  }
}

tvk_Result relinkWithoutThumbnail(tvk_vyn_Exif* lists) {
  tvk_vyn_Exif_clear(&lists[TARVEK_EXIF_IFD_THUMBNAIL]);
  // The reader follows and drops only the first of each pointer; any further one would point nowhere.
  for (const IfdLink& link : kIfdLinks) {
    tvk_vyn_Exif& parent = lists[link.parent];
    while (findEntry(parent, link.tag)) tvk_vyn_Exif_getOffsetAndDelPointerExif(&parent, link.tag);
  }
  // A filled interoperability list brings back the Exif pointer too, even if the Exif list was
  // empty until then.
  for (const IfdLink& link : kIfdLinks) {
    if (lists[link.ifd].count == 0) continue;
    if (const tvk_Result result = addMissingLinks(lists, link.ifd)) return result;
  }
  // Entries that shared their bytes in the source each have their own now.
  return fitsSegment(lists, 0) ? TVK_OK : TVK_BAD_DATA;
}

}  // namespace tvk::jpeg

int32_t tvk_vyn_ExifDataType_componentSize(int32_t type) {
  switch (type) {
    case TARVEK_EXIF_BYTE:
    case TARVEK_EXIF_SBYTE:
    case TARVEK_EXIF_ASCII:
    case TARVEK_EXIF_UNDEFINED: return 1;
    case TARVEK_EXIF_SHORT:
    case TARVEK_EXIF_SSHORT: return 2;
    case TARVEK_EXIF_LONG:
    case TARVEK_EXIF_SLONG:
    case TARVEK_EXIF_FLOAT: return 4;
    case TARVEK_EXIF_RATIONAL:
    case TARVEK_EXIF_SRATIONAL:
    case TARVEK_EXIF_DOUBLE: return 8;
    default: return 0;
  }
}

tvk_Result tvk_vyn_ExifData_init(tvk_vyn_ExifData* entry, int32_t tag, int32_t type, int32_t count) {
  // Releasing first leaves the entry empty on each failure below and keeps its old size out of the
  // limit check.
  release(*entry);
  if (tvk_vyn_ExifDataType_componentSize(type) == 0) return TVK_BAD_ARGUMENT;
  if (meansEmpty(tag, type, count)) return TVK_OK;

  tvk_vyn_Exif& owner = *entry->owner;
  const int64_t size = valueSize(type, count);
  if (owner.dataTotal + size > kMaxDataSize) return TVK_BAD_DATA;
  // A value without bytes keeps null data but still counts as an entry.
  if (size > 0) {
    entry->data = static_cast<uint8_t*>(std::malloc(size));
    if (!entry->data) return TVK_OUT_OF_MEMORY;
    tvk_vyn_custom_memset(entry->data, 0, size);
  }
  entry->tag = tag;
  entry->type = type;
  entry->count = count;
  entry->size = static_cast<int32_t>(size);
  owner.dataTotal += size;
  owner.byteSize += storedSize(size);
  return TVK_OK;
}

tvk_Result tvk_vyn_construct_Exif(tvk_vyn_Exif* list, tvk_vyn_Environment* env) {
  *list = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_Exif(tvk_vyn_Exif* list) { return tvk_vyn_Exif_init(list, 0, 0); }

// Only the environment survives: the old entries are freed, and a capacity of 0 leaves no storage,
// which is how the destructor uses it. If memory runs out, the list is left valid with capacity 0.
tvk_Result tvk_vyn_Exif_init(tvk_vyn_Exif* list, int32_t ifd, int32_t capacity) {
  if (capacity < 0) return TVK_BAD_ARGUMENT;
  tvk_vyn_Exif_clear(list);
  std::free(list->entries);
  *list = {.ifd = ifd, .env = list->env};
  if (capacity == 0) return TVK_OK;

  const int32_t size = tvk::checkedSize(capacity, sizeof(tvk_vyn_ExifData));
  if (size > 0) list->entries = static_cast<tvk_vyn_ExifData*>(std::malloc(size));
  if (!list->entries) return TVK_OUT_OF_MEMORY;
  std::fill_n(list->entries, capacity, emptyEntry(list));
  list->capacity = capacity;
  return TVK_OK;
}

tvk_Result tvk_vyn_Exif_clear(tvk_vyn_Exif* list) {
  std::for_each_n(list->entries, list->capacity, release);
  list->count = 0;
  return TVK_OK;
}

tvk_Result tvk_vyn_Exif_add(tvk_vyn_Exif* list) {
  if (list->count >= list->capacity) return TVK_BAD_STATE;
  ++list->count;
  return TVK_OK;
}

tvk_Result tvk_vyn_Exif_del(tvk_vyn_Exif* list, int32_t from, int32_t to) {
  from = std::max(from, 0);
  to = std::min(to, list->count);
  if (from >= to) return TVK_OK;
  std::for_each(list->entries + from, list->entries + to, release);
  // Moves the released slots behind the live ones, so that tvk_vyn_Exif_add finds empty slots
  // there. Deleting 1 up to 3 of five entries gives the order 0, 3, 4, 1, 2 and a count of 3.
  std::rotate(list->entries + from, list->entries + to, list->entries + list->count);
  list->count -= to - from;
  return TVK_OK;
}

int32_t tvk_vyn_Exif_find(const tvk_vyn_Exif* list, int32_t tag) {
  int32_t index = 0;
  while (index < list->count && list->entries[index].tag != tag) ++index;
  return index;
}

int32_t tvk_vyn_Exif_findExistence(const tvk_vyn_Exif* list, int32_t tag) {
  const int32_t index = tvk_vyn_Exif_find(list, tag);
  return index < list->count ? index : TVK_NOT_FOUND;
}

int32_t tvk_vyn_Exif_getOffset(const tvk_vyn_Exif* list, int32_t tag) {
  const tvk_vyn_ExifData* entry = findEntry(*list, tag);
  int32_t offset = -1;
  // The type and count guarantee the 4 bytes that are copied. An unsigned value from 2^31 up comes
  // out negative.
  if (entry && entry->count == 1 && (entry->type == TARVEK_EXIF_LONG || entry->type == TARVEK_EXIF_SLONG)) {
    tvk_vyn_custom_memcpy(&offset, entry->data, sizeof offset);
  }
  return offset;
}

int32_t tvk_vyn_Exif_getOffsetAndDelPointerExif(tvk_vyn_Exif* list, int32_t tag) {
  const int32_t offset = tvk_vyn_Exif_getOffset(list, tag);
  const int32_t index = tvk_vyn_Exif_find(list, tag);
  // Without the tag, the index equals the count and the deletion does nothing.
  tvk_vyn_Exif_del(list, index, index + 1);
  return offset;
}

tvk_Result tvk_vyn_Exif_setEntry(tvk_vyn_Exif* lists, int32_t ifd, int32_t type, int32_t tag, const void* values,
                                 int32_t count) {
  bool hasRoom = true;
  // Sums the cost of the entry and its missing pointers before anything changes. A first SHORT in
  // the interoperability IFD, with all lists empty, needs 18 bytes there, 18 in the Exif IFD and
  // 12 in the primary one: 48.
  int64_t addedBytes = growth(lists, ifd, valueSize(type, count));
  forEachMissingLink(lists, ifd, [&](const IfdLink& link) {
    hasRoom &= lists[link.parent].count < lists[link.parent].capacity;
    addedBytes += growth(lists, link.parent, sizeof(uint32_t));
  });
  if (!hasRoom || !fitsSegment(lists, addedBytes)) return TVK_BAD_ARGUMENT;

  const int32_t index = lists[ifd].count;
  tvk_Result result = append(lists[ifd], type, tag, values, count);
  // An unchanged count means that nothing was added, be it a failure or a value that means empty,
  // so no pointers are needed.
  if (lists[ifd].count == index) return result;
  result = addMissingLinks(lists, ifd);
  if (result != TVK_OK) tvk_vyn_Exif_del(&lists[ifd], index, index + 1);
  return result;
}

tvk_Result tvk_vyn_Exif_setReEntry(tvk_vyn_Exif* lists, int32_t ifd, int32_t type, int32_t tag, const void* values,
                                   int32_t count) {
  tvk_vyn_ExifData* entry = findEntry(lists[ifd], tag);
  // The old value still counts here, so the new one must fit beside it.
  if (!entry || !fitsSegment(lists, growth(lists, ifd, valueSize(type, count)))) return TVK_BAD_ARGUMENT;
  return assign(*entry, type, tag, values, count);
}

tvk_Result tvk_vyn_Exif_getMakerNoteOffset(const tvk_vyn_Exif* lists, int32_t* offset) {
  constexpr int32_t kMakerNoteLead = 12;
  *offset = kTiffHeaderSize + kMakerNoteLead;
  for (const int32_t ifd : {TARVEK_EXIF_IFD_PRIMARY, TARVEK_EXIF_IFD_EXIF}) {
    // With 24 bytes of primary entries and 40 of Exif entries, the result is 20 + 30 + 46 = 96.
    if (lists[ifd].count > 0) *offset += lists[ifd].byteSize + kIfdOverhead;
  }
  return TVK_OK;
}
