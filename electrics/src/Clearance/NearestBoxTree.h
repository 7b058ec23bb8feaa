#pragma once
// Axis-aligned boxes, each with an order, in a bounding-box tree walked nearest first: the
// boxes come in ascending (bound, order), as a sort of all their bounds would give them, and
// the walk stops at the first bound above a limit that the visitor may lower as it goes.
// Only the boxes whose bounds lie under the limit are looked at. Read-only once built.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestElectrics {

class NearestBoxTree {
 public:
  struct Box {
    int order;
    KestMath::Vec3d low, high;
  };
  // From this many boxes a build at top level shares its subtrees out (the same tree).
  static constexpr std::size_t kSharedBuildBoxes = 8192;
  // The boxes in any order, their corners finite and orders distinct.
  void build(const std::vector<Box>& boxes);
  void clear();
  bool empty() const { return m_boxes.empty(); }
  std::size_t size() const { return m_boxes.size(); }

  // Calls visit(order) for the boxes in ascending (bound(low, high), order) while that bound
  // does not lie above `limit`, which visit may lower; visit(order, bound) when it takes the
  // bound too, which then lies at most at every bound of the boxes not yet visited. `bound` must not fall when its box
  // grows (up to rounding far below 1e-12 of its value): a node's bound, taken a little lower,
  // is then no more than any of its boxes'.
  template <class Bound, class Visit>
  void visitNearestFirst(const Bound& bound, const double& limit, Visit&& visit) const;

 private:
  struct Entry;

 public:
  using WalkHeap = std::vector<Entry>;
  // No box passed over.
  struct PassNone {
    bool operator()(const KestMath::Vec3d&, const KestMath::Vec3d&) const { return false; }
  };
  // The same walk taken one box at a time, so that several trees can be walked side by side:
  // the boxes come as visitNearestFirst hands them out under a fixed `limit`. `heap` is the
  // walk's storage, one per walk alive at a time. A node or box whose bound lies under the
  // limit is asked `passOver(low, high)` once, when it comes next (not when it is met): when
  // true it is left out with everything in it, as if its bound lay above the limit.
  template <class Bound, class PassOver = PassNone>
  class Walk {
   public:
    Walk(const NearestBoxTree& tree, const Bound& bound, double limit, WalkHeap& heap,
         PassOver passOver = PassOver());
    // The bound of the next box, at most that of every box after it; infinity when no box is
    // left whose bound lies at or under the limit.
    double next();
    // Takes the next box, after next() gave a finite bound: its order.
    int take();

   private:
    const NearestBoxTree& m_tree;
    const Bound& m_bound;
    double m_limit;
    WalkHeap& m_heap;
    PassOver m_passOver;
    std::int32_t m_asked = -1;  // the box on top of the heap, asked and kept
  };

 private:
  struct Node {
    KestMath::Vec3d low, high;
    // Inner node: children first and first + 1 in m_nodes (count 0); leaf: boxes
    // m_boxes[first, first + count).
    std::int32_t first = 0;
    std::int32_t count = 0;
  };
  struct Entry {
    double key;
    // Below 0 for a node, before the boxes of the same key: -1, or in a walk -2 where the
    // node's bound (its key lies a little under it) lies above the limit.
    int order;
    std::int32_t ref;
  };
  // A function object, so the heap operations take the comparison inline.
  struct Later {
    bool operator()(const Entry& l, const Entry& r) const {
      return l.key > r.key || (l.key == r.key && l.order > r.order);
    }
  };
  // Puts `e` where the top stood and sifts it down: the entries a pop followed by a push of
  // `e` leave, without the pop's walk to a leaf.
  static void replaceTop(std::vector<Entry>& heap, const Entry& e) {
    const std::size_t n = heap.size();
    std::size_t at = 0;
    for (;;) {
      std::size_t c = 2 * at + 1;
      if (c >= n) break;
      if (c + 1 < n && Later{}(heap[c], heap[c + 1])) ++c;
      if (!Later{}(e, heap[c])) break;
      heap[at] = heap[c];
      at = c;
    }
    heap[at] = e;
  }
  // Fills node `self` with boxes [first, first + count); when they are too many for a leaf,
  // orders them about the split and places its children at `next` and `next` + 1.
  bool splitNode(std::int32_t self, std::int32_t first, std::int32_t count, std::int32_t next);
  // As splitNode, and builds the children below, their nodes from `next` + 2 on: the end of
  // the subtree's nodes.
  std::int32_t buildNode(std::int32_t self, std::int32_t first, std::int32_t count, std::int32_t next);

  std::vector<Node> m_nodes;
  std::vector<Box> m_boxes;
};

template <class Bound, class PassOver>
NearestBoxTree::Walk<Bound, PassOver>::Walk(const NearestBoxTree& tree, const Bound& bound, double limit,
                                            WalkHeap& heap, PassOver passOver)
    : m_tree(tree), m_bound(bound), m_limit(limit), m_heap(heap), m_passOver(std::move(passOver)) {
  m_heap.clear();
  if (m_tree.m_nodes.empty()) return;
  const Node& root = m_tree.m_nodes.front();
  const double b = m_bound(root.low, root.high);
  m_heap.push_back({b - 1e-12 * (1.0 + std::abs(b)), b > m_limit ? -2 : -1, 0});
}

template <class Bound, class PassOver>
double NearestBoxTree::Walk<Bound, PassOver>::next() {
  while (!m_heap.empty()) {
    const Entry top = m_heap.front();
    if (top.key > m_limit) return std::numeric_limits<double>::infinity();
    if (top.order >= 0) {
      if constexpr (std::is_same_v<PassOver, PassNone>) {
        return top.key;
      } else {
        if (top.ref == m_asked) return top.key;
        const Box& b = m_tree.m_boxes[std::size_t(top.ref)];
        if (!m_passOver(b.low, b.high)) {
          m_asked = top.ref;
          return top.key;
        }
        std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
        m_heap.pop_back();
        continue;
      }
    }
    // The node's first entry takes its place on top; the rest are pushed.
    bool open = true;
    const auto push = [&](const Entry& e) {
      if (open) {
        replaceTop(m_heap, e);
        open = false;
        return;
      }
      m_heap.push_back(e);
      std::push_heap(m_heap.begin(), m_heap.end(), Later{});
    };
    const Node& n = m_tree.m_nodes[std::size_t(top.ref)];
    bool passed = false;
    if constexpr (!std::is_same_v<PassOver, PassNone>) {
      // Only a node whose bound does not lie above the limit is asked.
      passed = top.order == -1 && m_passOver(n.low, n.high);
    }
    if (!passed && n.count == 0) {
      for (std::int32_t c = n.first; c < n.first + 2; ++c) {
        const Node& child = m_tree.m_nodes[std::size_t(c)];
        const double b = m_bound(child.low, child.high);
        const double key = b - 1e-12 * (1.0 + std::abs(b));
        if (!(key > m_limit)) push({key, b > m_limit ? -2 : -1, c});
      }
    } else if (!passed) {
      for (std::int32_t i = n.first; i < n.first + n.count; ++i) {
        const Box& b = m_tree.m_boxes[std::size_t(i)];
        const double key = m_bound(b.low, b.high);
        if (!(key > m_limit)) push({key, b.order, i});
      }
    }
    if (open) {
      std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
      m_heap.pop_back();
    }
  }
  return std::numeric_limits<double>::infinity();
}

template <class Bound, class PassOver>
int NearestBoxTree::Walk<Bound, PassOver>::take() {
  const int order = m_heap.front().order;
  std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
  m_heap.pop_back();
  m_asked = -1;
  return order;
}

template <class Bound, class Visit>
void NearestBoxTree::visitNearestFirst(const Bound& bound, const double& limit, Visit&& visit) const {
  if (m_nodes.empty()) return;
  thread_local std::vector<Entry> heapScratch;
  std::vector<Entry>& heap = heapScratch;
  heap.clear();
  const auto nodeKey = [&](const Node& n) {
    const double b = bound(n.low, n.high);
    return b - 1e-12 * (1.0 + std::abs(b));
  };
  const auto push = [&](const Entry& e) {
    heap.push_back(e);
    std::push_heap(heap.begin(), heap.end(), Later{});
  };
  push({nodeKey(m_nodes.front()), -1, 0});
  while (!heap.empty()) {
    const Entry top = heap.front();
    if (top.key > limit) return;
    if (top.order >= 0) {
      std::pop_heap(heap.begin(), heap.end(), Later{});
      heap.pop_back();
      if constexpr (std::is_invocable_v<Visit&, int, double>) {
        visit(top.order, top.key);
      } else {
        visit(top.order);
      }
      continue;
    }
    // The node's first entry takes its place on top; the rest are pushed.
    bool open = true;
    const auto take = [&](const Entry& e) {
      if (!open) return push(e);
      replaceTop(heap, e);
      open = false;
    };
    const Node& n = m_nodes[std::size_t(top.ref)];
    if (n.count == 0) {
      for (std::int32_t c = n.first; c < n.first + 2; ++c) {
        const double key = nodeKey(m_nodes[std::size_t(c)]);
        if (!(key > limit)) take({key, -1, c});
      }
    } else {
      for (std::int32_t i = n.first; i < n.first + n.count; ++i) {
        const Box& b = m_boxes[std::size_t(i)];
        const double key = bound(b.low, b.high);
        if (!(key > limit)) take({key, b.order, i});
      }
    }
    if (open) {
      std::pop_heap(heap.begin(), heap.end(), Later{});
      heap.pop_back();
    }
  }
}

}  // namespace KestElectrics
