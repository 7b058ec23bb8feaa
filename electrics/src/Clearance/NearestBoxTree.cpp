#include "electrics/src/Clearance/NearestBoxTree.h"

namespace KestElectrics {

namespace {
constexpr std::int32_t kLeafBoxes = 8;

double axisOf(const KestMath::Vec3d& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
}  // namespace

void NearestBoxTree::clear() {
  m_nodes.clear();
  m_boxes.clear();
}

void NearestBoxTree::build(const std::vector<Box>& boxes) {
  clear();
  if (boxes.empty()) return;
  m_boxes = boxes;
  m_nodes.reserve(2 * (boxes.size() / std::size_t(kLeafBoxes) + 1));
  m_nodes.emplace_back();
  buildNode(0, 0, std::int32_t(m_boxes.size()));
}

void NearestBoxTree::buildNode(std::int32_t self, std::int32_t first, std::int32_t count) {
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
    return;
  }
  // Split at the median centre along the widest spread of centres.
  const KestMath::Vec3d spread = cHigh - cLow;
  const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
  const std::int32_t half = count / 2;
  const auto begin = m_boxes.begin() + first;
  std::nth_element(begin, begin + half, begin + count, [axis](const Box& l, const Box& r) {
    const double a = axisOf(l.low, axis) + axisOf(l.high, axis), b = axisOf(r.low, axis) + axisOf(r.high, axis);
    return a < b || (a == b && l.order < r.order);
  });
  const std::int32_t children = std::int32_t(m_nodes.size());
  m_nodes[std::size_t(self)].first = children;
  m_nodes[std::size_t(self)].count = 0;
  m_nodes.emplace_back();
  m_nodes.emplace_back();
  buildNode(children, first, half);
  buildNode(children + 1, first + half, count - half);
}

}  // namespace KestElectrics
