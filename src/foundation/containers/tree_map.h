// An ordered map from fixed-size keys to fixed-size values. A lookup builds its key in the map's scratch element, so
// the owner must serialise reads as well as writes. Entries point back at the map, which therefore must not move.
#pragma once

#include <iterator>
#include <utility>

#include "foundation/containers/red_black_tree.h"

struct tvk_TreeMap;

// The key follows in the same block, then the value; both are aligned like a pointer.
struct tvk_TreeMapElement {
  const tvk_TreeMap* map;
};

// How the map handles its keys, or its values.
struct tvk_TreeMapField {
  int32_t elementSize;
  void* argument;  // for ctor; the environment unless replaced
  tvk_ElementCtor ctor;
  tvk_ElementDtor dtor;
  tvk_ElementCopy copy;
};

struct tvk_TreeMap {
  tvk_RedBlackTree tree;  // of tvk_TreeMapElement; tree.count is the number of entries
  tvk_TreeMapField key;
  tvk_ElementCompare keyCompare;
  tvk_TreeMapField value;
  tvk_TreeMapElement* lookupScratch;  // has no room for a value
  tvk_TreeMapElement* insertionScratch;
};

struct tvk_TreeMapIterator {
  tvk_RedBlackTreeIterator nodes;
  const tvk_TreeMap* map;
};

extern "C" {

tvk_Result tvk_construct_TreeMapElement(tvk_TreeMapElement* element, const tvk_TreeMap* map);
tvk_Result tvk_destruct_TreeMapElement(tvk_TreeMapElement* element);
tvk_Result tvk_TreeMapElement_copy(tvk_TreeMapElement* dst, const tvk_TreeMapElement* src);
int32_t tvk_TreeMapElement_compare(const tvk_TreeMapElement* a, const tvk_TreeMapElement* b);

// Allocates. After TVK_OUT_OF_MEMORY the map stays empty, refuses every put and must still be destructed.
tvk_Result tvk_construct_TreeMap(tvk_TreeMap* map, tvk_Environment* env, int32_t keySize, int32_t valueSize);
tvk_Result tvk_destruct_TreeMap(tvk_TreeMap* map);
// Call before the first entry goes in. A null argument keeps the current one.
tvk_Result tvk_TreeMap_setKeyFunc(tvk_TreeMap* map, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor,
                                  tvk_ElementCopy copy, tvk_ElementCompare compare);
tvk_Result tvk_TreeMap_setValueFunc(tvk_TreeMap* map, void* argument, tvk_ElementCtor ctor, tvk_ElementDtor dtor,
                                    tvk_ElementCopy copy);

tvk_Result tvk_TreeMap_clear(tvk_TreeMap* map);
// dst also takes over the callbacks and their arguments. TVK_BAD_ARGUMENT unless key and value sizes agree.
tvk_Result tvk_TreeMap_copy(tvk_TreeMap* dst, const tvk_TreeMap* src);

// The stored value, or null. It stays where it is until any entry is removed.
void* tvk_TreeMap_get(const tvk_TreeMap* map, const void* key);
// Overwrites the entry of an equal key.
tvk_Result tvk_TreeMap_put(tvk_TreeMap* map, const void* key, const void* value);
// TVK_BAD_ARGUMENT when there is no such key.
tvk_Result tvk_TreeMap_remove(tvk_TreeMap* map, const void* key);

// Iteration runs from the smallest key up; past the end next gives TVK_BAD_STATE and two null pointers.
tvk_Result tvk_TreeMap_iterator(const tvk_TreeMap* map, tvk_TreeMapIterator* iterator);
int32_t tvk_TreeMapIterator_hasNext(const tvk_TreeMapIterator* iterator);
tvk_Result tvk_TreeMapIterator_next(tvk_TreeMapIterator* iterator, void** key, void** value);
}

namespace tvk {

template <typename Value, typename Key>
Value* lookUp(const tvk_TreeMap& map, const Key& key) {
  return static_cast<Value*>(tvk_TreeMap_get(&map, &key));
}

// A map's entries in key order, as a range that is its own iterator.
template <typename Key, typename Value>
class MapEntries {
 public:
  explicit MapEntries(const tvk_TreeMap& map) {
    tvk_TreeMap_iterator(&map, &iterator_);
    ++*this;
  }

  MapEntries begin() const { return *this; }
  std::default_sentinel_t end() const { return {}; }
  bool operator==(std::default_sentinel_t) const { return key_ == nullptr; }
  void operator++() { tvk_TreeMapIterator_next(&iterator_, &key_, &value_); }
  std::pair<const Key&, Value&> operator*() const { return {*static_cast<Key*>(key_), *static_cast<Value*>(value_)}; }

 private:
  tvk_TreeMapIterator iterator_;
  void* key_;
  void* value_;
};

// for (auto [y, row] : tvk::entries<int32_t, Row*>(map)) ...
template <typename Key, typename Value>
MapEntries<Key, Value> entries(const tvk_TreeMap& map) {
  return MapEntries<Key, Value>(map);
}

}  // namespace tvk
