/*
 * Links the directories of a run into trees by parent pointers, and answers questions of order and
 * ancestry by climbing them. A root is sought by path with KnownRoot before NewRoot makes one;
 * Child then adds nodes below it on demand. Listings are filled in from outside, and Child needs
 * the parent's in place.
 */
#include "platform/file_system/directory_tree.h"

#include <algorithm>

namespace kolvaxen::platform {

bool WalkedBefore(const TreeNode* a, const TreeNode* b) {
  if (a == b) return false;
  while (a->depth > b->depth) {
    if (a->parent == b) return false;
    a = a->parent;
  }
  while (b->depth > a->depth) {
    if (b->parent == a) return true;
    b = b->parent;
  }
  // Both are now distinct nodes of equal depth, so they climb in step until they are siblings or
  // both roots (null parents).
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  return a->parent ? a->index < b->index : a->id < b->id;
}

TreeNode* DirectoryTree::KnownRoot(const std::string& path) {
  auto known = roots_.find(path);
  return known == roots_.end() ? nullptr : &nodes_[known->second];
}

// An earlier entry for the same path would stay in `roots_`, so KnownRoot has to be asked first.
TreeNode& DirectoryTree::NewRoot(const std::string& path) {
  TreeNode& root = NewNode(nullptr, 0, std::string_view());
  roots_.emplace(path, root.id);
  return root;
}

TreeNode* DirectoryTree::Child(TreeNode& parent, std::size_t index) {
  // Met in listing order, as a rule: the last one first.
  std::vector<TreeNode*>& children = parent.children;
  auto at = children.end();
  if (!children.empty() && children.back()->index >= index) {
    // Keeps `children` sorted by index: with 2 and 7 present, 5 goes in before 7.
    at = std::lower_bound(children.begin(), children.end(), index,
                          [](const TreeNode* child, std::size_t i) { return child->index < i; });
    if (at != children.end() && (*at)->index == index) return *at;
  }
  Entry entry = parent.listing.at(index);
  if (!(entry.attributes & kDirectory) || entry.is_link) return nullptr;
  TreeNode& child = NewNode(&parent, index, entry.name);
  children.insert(at, &child);
  return &child;
}

TreeNode* DirectoryTree::Listed(DirectoryId id, std::size_t index) {
  TreeNode& node = nodes_[id];
  // The state and range are tested first because Listing::at checks no bounds.
  if (node.state != TreeNode::kListed || index >= node.listing.size() ||
      node.listing.at(index).deleted) {
    return nullptr;
  }
  return &node;
}

TreeNode& DirectoryTree::RootOf(TreeNode& node) { return node.parent ? *node.root : node; }

bool DirectoryTree::IsAbove(const TreeNode& a, const TreeNode& b) {
  for (const TreeNode* n = b.parent; n; n = n->parent) {
    if (n == &a) return true;
  }
  return false;
}

TreeNode* DirectoryTree::CommonAncestor(TreeNode& a, TreeNode* b) {
  TreeNode* x = &a;
  while (b && x && x != b) {
    // On equal depth `x` climbs first and `b` follows; from two different roots `x` becomes null,
    // which ends the loop without a match.
    if (x->depth >= b->depth) {
      x = x->parent;
    } else {
      b = b->parent;
    }
  }
  return x == b ? x : nullptr;
}

TreeNode& DirectoryTree::NewNode(TreeNode* parent, std::size_t index, std::string_view name) {
  TreeNode& node = nodes_.emplace_back();
  node.id = nodes_.size() - 1;
  node.parent = parent;
  node.index = index;
  node.name = name;
  if (parent) {
    node.depth = parent->depth + 1;
    node.concurrency = parent->concurrency;
    // A root's own `root` is null, so its children take the parent itself.
    node.root = parent->parent ? parent->root : parent;
  }
  return node;
}

}  // namespace kolvaxen::platform
