/*
 * Implements an ordered map on a red-black tree whose elements are single blocks of map pointer,
 * key and value. The tree calls back into the element functions here, which find the key and value
 * callbacks through the pointer at the front of an entry. A lookup or removal builds just a key in
 * one scratch block, while an insertion builds a whole entry in the other and hands it to the
 * tree. Status codes are joined with a bitwise or, so later steps run even after an earlier one
 * has failed.
 */
#include "foundation/containers/tree_map.h"

namespace {

namespace element = tvk::element;
using Entry = tvk_TreeMapElement;

// Rounds the key up to the entry's alignment so that the value starts aligned. With 8-byte
// pointers a 5-byte key puts the value at 16, and a 12-byte key puts it at 24.
int32_t valueOffset(int32_t keySize) {
  constexpr int32_t kAlignment = alignof(Entry);
  return int32_t{sizeof(Entry)} + (keySize + kAlignment - 1) / kAlignment * kAlignment;
}

void* keyOf(Entry* entry) { return entry + 1; }
const void* keyOf(const Entry* entry) { return entry + 1; }
void* valueOf(Entry* entry) { return reinterpret_cast<uint8_t*>(entry) + valueOffset(entry->map->key.elementSize); }
const void* valueOf(const Entry* entry) { return valueOf(const_cast<Entry*>(entry)); }

// Holds a key in the map's lookup scratch for the length of one search.
class Probe {
 public:
  Probe(const tvk_TreeMap& map, const void* key) : entry_(map.lookupScratch) {
    // The comparison finds keyCompare through an entry's map pointer, so the probe needs it as
    // much as a stored entry does. The value is neither built nor destroyed, as this block ends
    // after the key.
    entry_->map = &map;
    element::constructFrom(map.key, keyOf(entry_), key);
  }
  // A copy would destroy the same scratch key twice.
  Probe(const Probe&) = delete;
  ~Probe() { element::destruct(entry_->map->key, keyOf(entry_)); }

  const Entry* entry() const { return entry_; }

 private:
  Entry* entry_;
};

bool hasScratch(const tvk_TreeMap& map) { return map.lookupScratch && map.insertionScratch; }

}  // namespace

tvk_Result tvk_construct_TreeMapElement(tvk_TreeMapElement* element, const tvk_TreeMap* map) {
  // Must come first: valueOf reads the key size through this pointer.
  element->map = map;
  const tvk_Result result = element::construct(map->key, keyOf(element));
  return result | element::construct(map->value, valueOf(element));
}

tvk_Result tvk_destruct_TreeMapElement(tvk_TreeMapElement* element) {
  const tvk_Result result = element::destruct(element->map->key, keyOf(element));
  return result | element::destruct(element->map->value, valueOf(element));
}

tvk_Result tvk_TreeMapElement_copy(tvk_TreeMapElement* dst, const tvk_TreeMapElement* src) {
  const tvk_Result result = element::assign(dst->map->key, keyOf(dst), keyOf(src));
  return result | element::assign(dst->map->value, valueOf(dst), valueOf(src));
}

int32_t tvk_TreeMapElement_compare(const tvk_TreeMapElement* a, const tvk_TreeMapElement* b) {
  return element::compare(a->map->keyCompare, keyOf(a), keyOf(b));
}

tvk_Result tvk_construct_TreeMap(tvk_TreeMap* map, tvk_Environment* env, int32_t keySize, int32_t valueSize) {
  *map = {};
  map->key.elementSize = keySize;
  map->value.elementSize = valueSize;
  map->key.argument = map->value.argument = env;

  const int32_t entrySize = valueOffset(keySize) + valueSize;
  // The tree hands the map back as `owner`, which is how a new entry learns which map it belongs
  // to.
  const auto constructEntry = [](void* entry, void* owner) {
    return tvk_construct_TreeMapElement(static_cast<Entry*>(entry), static_cast<tvk_TreeMap*>(owner));
  };
  tvk_construct_RedBlackTree(&map->tree, env, entrySize);
  tvk_RedBlackTree_setElementFunc(&map->tree, map, constructEntry, tvk::untyped<tvk_destruct_TreeMapElement>,
                                  tvk::untyped<tvk_TreeMapElement_copy>, tvk::untyped<tvk_TreeMapElement_compare>);

  map->lookupScratch = static_cast<Entry*>(element::allocateArray(env, 1, valueOffset(keySize)));
  map->insertionScratch = static_cast<Entry*>(element::allocateArray(env, 1, entrySize));
  return hasScratch(*map) ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_destruct_TreeMap(tvk_TreeMap* map) {
  tvk::release(map->tree.env, map->lookupScratch);
  tvk::release(map->tree.env, map->insertionScratch);
  return tvk_destruct_RedBlackTree(&map->tree);
}

tvk_Result tvk_TreeMap_setKeyFunc(tvk_TreeMap* map, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor,
                                  tvk_ElementCopy copy, tvk_ElementCompare compare) {
  element::setCallbacks(map->key, argument, ctor, dtor, copy);
  map->keyCompare = compare;
  return TVK_OK;
}

tvk_Result tvk_TreeMap_setValueFunc(tvk_TreeMap* map, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor,
                                    tvk_ElementCopy copy) {
  element::setCallbacks(map->value, argument, ctor, dtor, copy);
  return TVK_OK;
}

tvk_Result tvk_TreeMap_clear(tvk_TreeMap* map) { return tvk_RedBlackTree_clear(&map->tree); }

tvk_Result tvk_TreeMap_copy(tvk_TreeMap* dst, const tvk_TreeMap* src) {
  // Without this the clear below would empty the source.
  if (dst == src) return TVK_OK;
  if (dst->key.elementSize != src->key.elementSize || dst->value.elementSize != src->value.elementSize) {
    return TVK_BAD_ARGUMENT;
  }
  if (!hasScratch(*dst)) return TVK_OUT_OF_MEMORY;

  const tvk_Result result = tvk_TreeMap_clear(dst);  // while the callbacks that made its entries are still in place
  dst->key = src->key;
  dst->keyCompare = src->keyCompare;
  dst->value = src->value;
  // A shallow copy of the header lets the argument differ without touching src. It shares src's
  // nodes and must not be destructed.
  tvk_RedBlackTree source = src->tree;
  source.argument = dst;  // the copies belong to dst
  return result | tvk_RedBlackTree_copy(&dst->tree, &source);
}

void* tvk_TreeMap_get(const tvk_TreeMap* map, const void* key) {
  if (!hasScratch(*map)) return nullptr;
  // The temporary probe lives until the end of this full expression, so its key outlasts the
  // search and is destroyed before the value is returned.
  auto* entry = static_cast<Entry*>(tvk_RedBlackTree_get(&map->tree, Probe(*map, key).entry()));
  return entry ? valueOf(entry) : nullptr;
}

tvk_Result tvk_TreeMap_put(tvk_TreeMap* map, const void* key, const void* value) {
  if (!hasScratch(*map)) return TVK_OUT_OF_MEMORY;
  Entry* entry = map->insertionScratch;
  tvk_Result result = tvk_construct_TreeMapElement(entry, map);
  result |= element::assign(map->key, keyOf(entry), key);
  result |= element::assign(map->value, valueOf(entry), value);
  // The scratch entry is destroyed right after this, so the tree must hold its own copy.
  result |= tvk_RedBlackTree_insert(&map->tree, entry, true);
  return result | tvk_destruct_TreeMapElement(entry);
}

tvk_Result tvk_TreeMap_remove(tvk_TreeMap* map, const void* key) {
  if (!hasScratch(*map)) return TVK_BAD_ARGUMENT;
  return tvk_RedBlackTree_delete(&map->tree, Probe(*map, key).entry());
}

tvk_Result tvk_TreeMap_iterator(const tvk_TreeMap* map, tvk_TreeMapIterator* iterator) {
  iterator->map = map;
  return tvk_RedBlackTree_iterator(&map->tree, &iterator->nodes);
}

int32_t tvk_TreeMapIterator_hasNext(const tvk_TreeMapIterator* iterator) {
  return tvk_RedBlackTreeIterator_hasNext(&iterator->nodes);
}

// Clears both outputs first, since MapEntries takes a null key for the end. The pointers lead into
// the stored entry: the value may be changed in place, but a change to the key must not alter its
// order.
tvk_Result tvk_TreeMapIterator_next(tvk_TreeMapIterator* iterator, void** key, void** value) {
  *key = *value = nullptr;
  tvk_RedBlackTreeNode* node = tvk_RedBlackTreeIterator_next(&iterator->nodes);
  if (!node) return TVK_BAD_STATE;
  *key = keyOf(tvk::elementOf<Entry>(node));
  *value = valueOf(tvk::elementOf<Entry>(node));
  return TVK_OK;
}
