#pragma once
// The component pairs that need no contact test. The answer follows from a few facts per
// component (its box, its kind of part, whether it is excluded), so they are kept instead of
// the pairs themselves: memory grows with the components, not with their pairs.

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "foundation/math/BoundingBox.h"

namespace KestGeometry {

class NonContactPairs {
 public:
  // Boxes further apart than this on some axis need no contact test.
  static constexpr double kMargin = 0.005;

  struct Component {
    KestMath::BoundingBox box;
    // Pairs with a later component are recorded (the component is not excluded).
    bool records = true;
    bool ecad_component = false;  // its part is an ECAD component
    bool board = false;           // its part is board-derived
  };

  NonContactPairs() = default;
  explicit NonContactPairs(std::vector<Component> components)
      : m_components(std::move(components)) {}

  // Number of components.
  std::size_t size() const { return m_components.size(); }

  // True when the pair of components a and b needs no contact test: the lower one records
  // its pairs and the two are both ECAD components, both board-derived or boxed apart; or
  // the pair was marked. False for a component paired with itself, and for an unknown index
  // unless the pair was marked.
  bool contains(int a, int b) const;

  // Marks the pair (either order) as needing no test.
  void mark(int a, int b);

  static bool boxes_apart(const KestMath::BoundingBox& a, const KestMath::BoundingBox& b) {
    return b.xmin > a.xmax + kMargin || a.xmin > b.xmax + kMargin || b.ymin > a.ymax + kMargin ||
           a.ymin > b.ymax + kMargin || b.zmin > a.zmax + kMargin || a.zmin > b.zmax + kMargin;
  }

 private:
  std::vector<Component> m_components;
  std::set<std::pair<int, int>> m_marked;  // lower index first
};

inline bool NonContactPairs::contains(int a, int b) const {
  if (a == b) return false;
  if (a > b) std::swap(a, b);
  if (a >= 0 && static_cast<std::size_t>(b) < m_components.size()) {
    const Component& x = m_components[static_cast<std::size_t>(a)];
    const Component& y = m_components[static_cast<std::size_t>(b)];
    if (x.records && ((x.ecad_component && y.ecad_component) || (x.board && y.board) ||
                      boxes_apart(x.box, y.box))) {
      return true;
    }
  }
  return !m_marked.empty() && m_marked.count({a, b}) != 0;
}

inline void NonContactPairs::mark(int a, int b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  m_marked.emplace(a, b);
}

}  // namespace KestGeometry
