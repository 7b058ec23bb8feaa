/*
 * Builds the box tree into two flat arrays: the boxes, reordered in place so that each subtree
 * owns one contiguous range, and the nodes, whose positions are worked out before any is filled.
 * The node array is sized once, then nodes are filled by splitting a box range at its median and
 * descending into both halves. Large inputs have their top levels split first, and the subtrees
 * left over are then built in parallel by the same recursion.
 */
#include "electrics/src/Clearance/NearestBoxTree.h"

#include <omp.h>

#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

namespace {
constexpr std::int32_t kLeafBoxes = 8;

double axisOf(const KestMath::Vec3d& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The nodes below a node of `count` boxes, split as buildNode splits.
std::int32_t descendants(std::int32_t count) {
  if (count <= kLeafBoxes) return 0;
  return 2 + descendants(count / 2) + descendants(count - count / 2);
}
}  // namespace

void NearestBoxTree::clear() {
  m_nodes.clear();
  m_boxes.clear();
}

void NearestBoxTree::build(const std::vector<Box>& boxes) {
  clear();
  if (boxes.empty()) return;
  m_boxes = boxes;
  const std::int32_t count = std::int32_t(m_boxes.size());
  // Every node's place follows from the counts alone (a node's children side by side, then the
  // first child's nodes, then the second's), so subtrees can be built side by side in place.
  m_nodes.resize(std::size_t(1 + descendants(count)));
  if (m_boxes.size() < kSharedBuildBoxes || !KestUtil::parallel_region_has_team()) {
    buildNode(0, 0, count, 1);
    return;
  }
  // The top levels one after another, until there are a few subtrees for each thread.
  struct Part {
    std::int32_t self, first, count, next;
  };
  std::vector<Part> parts{{0, 0, count, 1}}, below;
  const std::size_t wanted = 4 * std::size_t(std::max(1, omp_get_max_threads()));
  while (parts.size() < wanted) {
    below.clear();
    for (const Part& p : parts) {
      // A part under 32 boxes stays whole and its node unfilled; buildNode fills it later.
      if (p.count < 4 * kLeafBoxes || !splitNode(p.self, p.first, p.count, p.next)) {
        below.push_back(p);
        continue;
      }
      const std::int32_t half = p.count / 2;
      below.push_back({p.next, p.first, half, p.next + 2});
      // The second child's nodes start where the first child's end, the place buildNode would
      // return for it.
      below.push_back({p.next + 1, p.first + half, p.count - half, p.next + 2 + descendants(half)});
    }
    // No part was split in this round, so another would change nothing and the loop would not end.
    if (below.size() == parts.size()) break;
    parts.swap(below);
  }
  // The parts' node and box ranges are disjoint and neither array is resized here, so the threads
  // need no lock.
  KestUtil::dynamic_for(std::ptrdiff_t(parts.size()), 1, true, [&](std::ptrdiff_t i) {
    const Part& p = parts[std::size_t(i)];
    buildNode(p.self, p.first, p.count, p.next);
  });
}

bool NearestBoxTree::splitNode(std::int32_t self, std::int32_t first, std::int32_t count, std::int32_t next) {
  KestMath::Vec3d low = m_boxes[std::size_t(first)].low, high = m_boxes[std::size_t(first)].high;
  KestMath::Vec3d cLow = (low + high) * 0.5, cHigh = cLow;
  for (std::int32_t i = first; i < first + count; ++i) {
    const Box& b = m_boxes[std::size_t(i)];
    low = KestMath::Vec3d(std::min(low.x, b.low.x), std::min(low.y, b.low.y), std::min(low.z, b.low.z));
    high = KestMath::Vec3d(std::max(high.x, b.high.x), std::max(high.y, b.high.y), std::max(high.z, b.high.z));
    const KestMath::Vec3d c = (b.low + b.high) * 0.5;
    cLow = KestMath::Vec3d(std::min(cLow.x, c.x), std::min(cLow.y, c.y), std::min(cLow.z, c.z));
    cHigh = KestMath::Vec3d(std::max(cHigh.x, c.x), std::max(cHigh.y, c.y), std::max(cHigh.z, c.z));
  }
  m_nodes[std::size_t(self)].low = low;
  m_nodes[std::size_t(self)].high = high;
  if (count <= kLeafBoxes) {
    m_nodes[std::size_t(self)].first = first;
    m_nodes[std::size_t(self)].count = count;
    return false;
  }
  // Split at the median centre along the widest spread of centres.
  const KestMath::Vec3d spread = cHigh - cLow;
  const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
  const std::int32_t half = count / 2;
  const auto begin = m_boxes.begin() + first;
  // Corner sums are twice the centres, so they order alike. Breaking ties by the distinct orders
  // fixes which boxes fall in each half.
  std::nth_element(begin, begin + half, begin + count, [axis](const Box& l, const Box& r) {
    const double a = axisOf(l.low, axis) + axisOf(l.high, axis), b = axisOf(r.low, axis) + axisOf(r.high, axis);
    return a < b || (a == b && l.order < r.order);
  });
  m_nodes[std::size_t(self)].first = next;
  // A zero count marks an inner node for the walks, as a leaf holds at least one box.
  m_nodes[std::size_t(self)].count = 0;
  return true;
}

std::int32_t NearestBoxTree::buildNode(std::int32_t self, std::int32_t first, std::int32_t count, std::int32_t next) {
  if (!splitNode(self, first, count, next)) return next;
  const std::int32_t half = count / 2;
  const std::int32_t end = buildNode(next, first, half, next + 2);
  return buildNode(next + 1, first + half, count - half, end);
}

}  // namespace KestElectrics
