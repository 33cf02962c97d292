// An ordered set of fixed-size elements, one heap block each. What the element callbacks return is ORed into an
// operation's result but never stops it.
#pragma once

#include "foundation/containers/element.h"

enum class tvk_NodeColour : int32_t { kBlack, kRed };

// The element follows the node in the same block.
struct tvk_RedBlackTreeNode {
  tvk_RedBlackTreeNode* parent;
  tvk_RedBlackTreeNode* left;
  tvk_RedBlackTreeNode* right;
  tvk_NodeColour colour;
};

struct tvk_RedBlackTree {
  tvk_Environment* env;
  int32_t count;
  tvk_RedBlackTreeNode* root;
  int32_t elementSize;
  void* argument;  // for ctor; the environment unless replaced
  tvk_ElementCtor ctor;
  tvk_ElementDtor dtor;
  tvk_ElementCopy copy;
  tvk_ElementCompare compare;
};

struct tvk_RedBlackTreeIterator {
  const tvk_RedBlackTree* tree;
  tvk_RedBlackTreeNode* next;
};

extern "C" {

tvk_Result tvk_construct_RedBlackTree(tvk_RedBlackTree* tree, tvk_Environment* env, int32_t elementSize);
tvk_Result tvk_destruct_RedBlackTree(tvk_RedBlackTree* tree);
// Call before the first element goes in. A null argument keeps the current one.
tvk_Result tvk_RedBlackTree_setElementFunc(tvk_RedBlackTree* tree, void* argument, tvk_ElementCtor ctor,
                                           tvk_ElementDtor dtor, tvk_ElementCopy copy, tvk_ElementCompare compare);

tvk_Result tvk_RedBlackTree_clear(tvk_RedBlackTree* tree);
// dst also takes over element size, argument and callbacks. It is left empty when a node finds no memory.
tvk_Result tvk_RedBlackTree_copy(tvk_RedBlackTree* dst, const tvk_RedBlackTree* src);

// The stored element that equals the key, or null. It stays where it is until any element is deleted.
void* tvk_RedBlackTree_get(const tvk_RedBlackTree* tree, const void* key);
// An equal element that is already there is overwritten only if `replace` is set.
tvk_Result tvk_RedBlackTree_insert(tvk_RedBlackTree* tree, const void* element, int32_t replace);
// TVK_BAD_ARGUMENT when no element equals the key.
tvk_Result tvk_RedBlackTree_delete(tvk_RedBlackTree* tree, const void* key);

// The node and the child that takes its place also swap colours.
tvk_Result tvk_RedBlackTree_rotateLeft(tvk_RedBlackTree* tree, tvk_RedBlackTreeNode* node);
tvk_Result tvk_RedBlackTree_rotateRight(tvk_RedBlackTree* tree, tvk_RedBlackTreeNode* node);

// Iteration runs from the smallest element up; next gives null at the end.
tvk_Result tvk_RedBlackTree_iterator(const tvk_RedBlackTree* tree, tvk_RedBlackTreeIterator* iterator);
int32_t tvk_RedBlackTreeIterator_hasNext(const tvk_RedBlackTreeIterator* iterator);
tvk_RedBlackTreeNode* tvk_RedBlackTreeIterator_next(tvk_RedBlackTreeIterator* iterator);

// A debugging hook that prints nothing.
tvk_Result tvk_RedBlackTree_print(const tvk_RedBlackTree* tree);
}

namespace tvk {

template <typename T = void>
T* elementOf(tvk_RedBlackTreeNode* node) {
  return static_cast<T*>(static_cast<void*>(node + 1));
}

}  // namespace tvk
