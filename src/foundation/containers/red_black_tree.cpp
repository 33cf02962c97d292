/*
 * Keeps elements in a binary search tree whose colours bound its height: a red node has no red
 * child, and every path from a node down to an empty link passes equally many black nodes. Lookup,
 * insertion and deletion start from search. Insertion and deletion then change one link and hand
 * over to a balancing loop, which recolours upwards and ends with a few rotations at most. Both
 * loops build on rotate, which swaps colours as well as links.
 */
#include "foundation/containers/red_black_tree.h"

#include <utility>

namespace {

namespace element = tvk::element;
using tvk::elementOf;
using Node = tvk_RedBlackTreeNode;
using enum tvk_NodeColour;

// Each balancing case has a mirror image; naming sides by a value lets one text serve both.
enum class Side { kLeft, kRight };

Side opposite(Side side) { return side == Side::kLeft ? Side::kRight : Side::kLeft; }
Node*& child(Node* node, Side side) { return side == Side::kLeft ? node->left : node->right; }
// Also works for a null node, provided that the other side of the parent is not empty.
Side sideOf(const Node* node, const Node* parent) { return parent->left == node ? Side::kLeft : Side::kRight; }
// Empty links count as black.
bool isRed(const Node* node) { return node && node->colour == kRed; }

Node* outermost(Node* node, Side side) {
  while (child(node, side)) node = child(node, side);
  return node;
}

// Hangs `successor`, which may be null, where `node` hung.
void replaceNode(tvk_RedBlackTree& tree, const Node* node, Node* successor) {
  (node->parent ? child(node->parent, sideOf(node, node->parent)) : tree.root) = successor;
  // The node's own parent link stays as it was; rotate overwrites it later, and deletion still
  // reads it.
  if (successor) successor->parent = node->parent;
}

// `node` goes down on the given side.
void rotate(tvk_RedBlackTree& tree, Node* node, Side down) {
  // This child must exist, since it rises into the node's place.
  Node* risen = child(node, opposite(down));
  Node* handedOver = child(risen, down);
  replaceNode(tree, node, risen);
  child(node, opposite(down)) = handedOver;
  if (handedOver) handedOver->parent = node;
  child(risen, down) = node;
  node->parent = risen;
  // The risen node takes over the colour that the parent saw before, so nothing changes for the
  // tree above.
  std::swap(node->colour, risen->colour);
}

// Where a search ends: at the equal node, or else at the empty side of the last node visited.
struct Place {
  Node* found = nullptr;
  Node* parent = nullptr;
  Side side = Side::kLeft;
};

// Leaves parent null in an empty tree, which tells insertion to set the root.
Place search(const tvk_RedBlackTree& tree, const void* key) {
  Place place{.found = tree.root};
  while (place.found) {
    const int32_t order = element::compare(tree.compare, key, elementOf(place.found));
    if (order == 0) break;
    place.parent = place.found;
    place.side = order < 0 ? Side::kLeft : Side::kRight;
    place.found = child(place.parent, place.side);
  }
  return place;
}

// Counts the node; the caller links it and constructs its element.
Node* newNode(tvk_RedBlackTree& tree, Node* parent, tvk_NodeColour colour) {
  // One block holds node and element; the 64-bit sum leaves the range check to allocateArray.
  auto* node = static_cast<Node*>(element::allocateArray(tree.env, int64_t{sizeof(Node)} + tree.elementSize, 1));
  if (!node) return nullptr;
  *node = {parent, nullptr, nullptr, colour};
  ++tree.count;
  return node;
}

tvk_Result deleteNode(tvk_RedBlackTree& tree, Node* node) {
  const tvk_Result result = element::destruct(tree, elementOf(node));
  tvk::release(tree.env, node);
  --tree.count;
  return result;
}

tvk_Result deleteSubtree(tvk_RedBlackTree& tree, Node* node) {
  if (!node) return TVK_OK;
  // Children go first, because the node's block holds the links to them.
  tvk_Result result = deleteSubtree(tree, node->left);
  result |= deleteSubtree(tree, node->right);
  return result | deleteNode(tree, node);
}

// False as soon as a node finds no memory. The callbacks' results are ORed into `result`.
bool copySubtree(tvk_RedBlackTree& tree, Node* source, Node* parent, Node*& link, tvk_Result& result) {
  if (!source) return true;
  // Shape and colours are taken over, so no balancing is needed. Each node is linked before its
  // children are copied, which lets a clear after a failure reach all of them.
  link = newNode(tree, parent, source->colour);
  if (!link) return false;
  result |= element::constructFrom(tree, elementOf(link), elementOf(source));
  return copySubtree(tree, source->left, link, link->left, result) &&
         copySubtree(tree, source->right, link, link->right, result);
}

// `node` is red and its parent may be red too.
void balanceAfterInsertion(tvk_RedBlackTree& tree, Node* node) {
  while (isRed(node->parent)) {
    Node* parent = node->parent;
    // Not null: the root is black between operations, so a red parent has a parent of its own.
    Node* grandparent = parent->parent;
    const Side outer = sideOf(parent, grandparent);
    Node* uncle = child(grandparent, opposite(outer));
    if (!isRed(uncle)) {
      // Turns an inner child into an outer one, so that a single rotation of the grandparent
      // finishes. Inserting 10, 5, 7 first lifts 7 above 5, then above 10; the colour swap leaves
      // 7 black over red 5 and 10.
      if (sideOf(node, parent) != outer) rotate(tree, parent, outer);
      rotate(tree, grandparent, opposite(outer));
      return;
    }
    // Each path below the grandparent keeps its number of black nodes, but the grandparent, now
    // red, may clash with its own parent, so the loop goes on from there.
    parent->colour = uncle->colour = kBlack;
    grandparent->colour = kRed;
    node = grandparent;
  }
  if (!node->parent) node->colour = kBlack;
}

// The paths through `node`, a child of `parent` that may be null, are one black node short.
void balanceAfterDeletion(tvk_RedBlackTree& tree, Node* node, Node* parent) {
  while (parent && !isRed(node)) {
    const Side near = sideOf(node, parent);
    const Side far = opposite(near);
    // A red sibling has black children; the rotation makes one of them the new sibling and the
    // parent red, so the cases below can assume a black sibling. It is never null, since the far
    // side has more black nodes.
    if (isRed(child(parent, far))) rotate(tree, parent, near);

    Node* sibling = child(parent, far);
    if (isRed(sibling->left) || isRed(sibling->right)) {
      // The last rotation needs the red nephew on the far side; this one lifts a near one into the
      // sibling's place, which is why the next line looks the sibling up again.
      if (!isRed(child(sibling, far))) rotate(tree, sibling, far);
      child(child(parent, far), far)->colour = kBlack;
      // The sibling takes the parent's colour and the parent turns black, which gives the near
      // side its missing black node.
      rotate(tree, parent, near);
      return;
    }
    // Now both sides are one short, so the shortage moves up to the parent. If that is red, the
    // loop ends and blackening it makes up for the loss.
    sibling->colour = kRed;
    node = parent;
    parent = node->parent;
  }
  if (node) node->colour = kBlack;
}

// Without a right subtree, the successor is the first ancestor reached from its left side; null
// after the largest element.
Node* successorOf(Node* node) {
  if (node->right) return outermost(node->right, Side::kLeft);
  while (node->parent && node->parent->right == node) node = node->parent;
  return node->parent;
}

}  // namespace

tvk_Result tvk_construct_RedBlackTree(tvk_RedBlackTree* tree, tvk_Environment* env, int32_t elementSize) {
  *tree = {};
  tree->env = env;
  tree->elementSize = elementSize;
  tree->argument = env;
  return TVK_OK;
}

tvk_Result tvk_destruct_RedBlackTree(tvk_RedBlackTree* tree) { return tvk_RedBlackTree_clear(tree); }

tvk_Result tvk_RedBlackTree_setElementFunc(tvk_RedBlackTree* tree, void* argument, tvk_ElementCtor ctor,
                                           tvk_ElementDtor dtor, tvk_ElementCopy copy, tvk_ElementCompare compare) {
  element::setCallbacks(*tree, argument, ctor, dtor, copy);
  tree->compare = compare;
  return TVK_OK;
}

tvk_Result tvk_RedBlackTree_clear(tvk_RedBlackTree* tree) {
  // The root is detached first, so callbacks that run during the deletion see no half-freed tree.
  return deleteSubtree(*tree, std::exchange(tree->root, nullptr));
}

tvk_Result tvk_RedBlackTree_copy(tvk_RedBlackTree* dst, const tvk_RedBlackTree* src) {
  if (dst == src) return TVK_OK;
  // Must precede the new callbacks, because the old elements need the dtor they were stored with.
  tvk_Result result = tvk_RedBlackTree_clear(dst);
  dst->elementSize = src->elementSize;
  tvk_RedBlackTree_setElementFunc(dst, src->argument, src->ctor, src->dtor, src->copy, src->compare);
  if (copySubtree(*dst, src->root, nullptr, dst->root, result)) return result;
  // Part of a tree is not balanced, and deleting from it would not be safe.
  return result | tvk_RedBlackTree_clear(dst) | TVK_OUT_OF_MEMORY;
}

// The caller may change the element only in ways that compare does not notice, as the node keeps
// its position.
void* tvk_RedBlackTree_get(const tvk_RedBlackTree* tree, const void* key) {
  Node* node = search(*tree, key).found;
  return node ? elementOf(node) : nullptr;
}

tvk_Result tvk_RedBlackTree_insert(tvk_RedBlackTree* tree, const void* element, int32_t replace) {
  const Place place = search(*tree, element);
  if (place.found) return replace ? element::assign(*tree, elementOf(place.found), element) : TVK_OK;

  Node* node = newNode(*tree, place.parent, kRed);
  if (!node) return TVK_OUT_OF_MEMORY;
  // A callback's failure is reported, yet the node is still linked.
  const tvk_Result result = element::constructFrom(*tree, elementOf(node), element);
  (place.parent ? child(place.parent, place.side) : tree->root) = node;
  balanceAfterInsertion(*tree, node);
  return result;
}

tvk_Result tvk_RedBlackTree_delete(tvk_RedBlackTree* tree, const void* key) {
  Node* node = search(*tree, key).found;
  if (!node) return TVK_BAD_ARGUMENT;

  tvk_Result result = TVK_OK;
  if (node->left && node->right) {
    // The predecessor has no right child, so after its element is copied up, a node with at most
    // one child remains to be unlinked.
    Node* predecessor = outermost(node->left, Side::kRight);
    result = element::assign(*tree, elementOf(node), elementOf(predecessor));
    node = predecessor;
  }
  Node* onlyChild = node->left ? node->left : node->right;
  replaceNode(*tree, node, onlyChild);
  // Removing a red node shortens no black path. The node must still be alive here for its parent
  // link.
  if (!isRed(node)) balanceAfterDeletion(*tree, onlyChild, node->parent);
  return result | deleteNode(*tree, node);
}

// The node needs a right child. Element order survives, but keeping the colour rules is up to the
// caller.
tvk_Result tvk_RedBlackTree_rotateLeft(tvk_RedBlackTree* tree, tvk_RedBlackTreeNode* node) {
  rotate(*tree, node, Side::kLeft);
  return TVK_OK;
}

tvk_Result tvk_RedBlackTree_rotateRight(tvk_RedBlackTree* tree, tvk_RedBlackTreeNode* node) {
  rotate(*tree, node, Side::kRight);
  return TVK_OK;
}

tvk_Result tvk_RedBlackTree_iterator(const tvk_RedBlackTree* tree, tvk_RedBlackTreeIterator* iterator) {
  *iterator = {tree, tree->root ? outermost(tree->root, Side::kLeft) : nullptr};
  return TVK_OK;
}

int32_t tvk_RedBlackTreeIterator_hasNext(const tvk_RedBlackTreeIterator* iterator) { return iterator->next != nullptr; }

tvk_RedBlackTreeNode* tvk_RedBlackTreeIterator_next(tvk_RedBlackTreeIterator* iterator) {
  // The successor is found before the node is handed out. Deleting the returned element frees its
  // node or its predecessor's, not the one stored as next.
  return iterator->next ? std::exchange(iterator->next, successorOf(iterator->next)) : nullptr;
}

tvk_Result tvk_RedBlackTree_print(const tvk_RedBlackTree*) { return TVK_OK; }
