#pragma once
// A strip of cylinder faces between two generator lines, entered and left through its rungs
// (non-generator edges): crossing a quad leads from a rung to the opposite rung. The walker
// collects one strip forwards and backwards from a start rung, follows it onto touching
// bodies through partner faces, and decides onto which end all rungs may be collapsed.

#include <cstdint>
#include <deque>
#include <queue>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

class CylinderStripWalker {
 public:
  struct Element {
    DequeHalfedge* halfedge = nullptr;  // the rung; its face is the strip face on its side
    std::uint8_t visited = 0;
    Element* forward = nullptr;   // reached by crossing this rung's face; null at an open end
    Element* backward = nullptr;  // the element whose crossing reached this one
    std::vector<Element*> neighbours;  // facing rungs of a touching body's strip
  };
  struct PendingLink {
    Element* element = nullptr;
    DequeHalfedge* partner = nullptr;
    int kind = 2;
  };

  // Walks the strip at once; the mesh must not change while the walker exists.
  CylinderStripWalker(DequeHalfedge* start, DequeMesh* mesh, std::uint8_t mode = 0);
  CylinderStripWalker(const CylinderStripWalker&) = delete;
  CylinderStripWalker& operator=(const CylinderStripWalker&) = delete;

  Element* first_element() const { return m_first; }
  // (first element when the walk is valid, else null; true when it has a forward link).
  std::pair<Element*, bool> first_element_if_valid() const;
  const std::deque<Element>& elements() const { return m_elements; }
  bool is_empty() const { return m_elements.empty(); }
  bool is_valid() const { return m_valid != 0; }
  // Side 0: the rungs may collapse onto their targets (origins removed); side 1: onto their
  // origins. False for any other side.
  bool side_allowed(int side) const;
  static int other_side(int side);
  // Largest arc height over a chord caused by collapsing every rung of that side.
  double side_deviation(int side) const;
  void mark_elements_in(const std::unordered_set<int>& halfedge_ids);
  const std::set<int>& generator_ids() const { return m_generator_ids; }
  std::uint8_t mode() const { return m_mode; }

 private:
  Element* append(DequeHalfedge* h);
  Element* held(const DequeHalfedge* h);
  bool face_in_strip(const DequeHalfedge* x) const;
  bool step_across(DequeHalfedge*& h);
  int walk_forward(Element* e);
  bool walk_backward(Element* e);
  bool walk_from(Element* e);
  void collect_generators(const DequeHalfedge* g);
  void collect(const DequeHalfedge* x);
  void link_partners(Element* e);
  bool queueable_partner_rung(const DequeHalfedge* x);
  bool next_to_strip(const DequeHalfedge* p) const;
  bool ring_test(const DequeVertex& v, const Vec3& d, const Vec3& kept) const;
  bool blocked_by_generators(DequeVertex& v) const;
  bool seam_test(int side) const;
  bool foreign_generators(DequeVertex& v, const Vec3& d) const;
  bool partner_face_around(const DequeVertex& v, const DequeHalfedge& h) const;
  void validate_sides();

  DequeMesh* m_mesh = nullptr;
  Element* m_first = nullptr;
  std::deque<Element> m_elements;
  std::set<int> m_generator_ids;
  std::queue<PendingLink> m_pending;
  std::uint8_t m_side0_allowed = 1;
  std::uint8_t m_side1_allowed = 1;
  std::uint8_t m_valid = 1;
  std::uint8_t m_origin_side_generator = 0;
  std::uint8_t m_target_side_generator = 0;
  std::uint8_t m_mode = 0;
};

// Opposite rung of h across its cylinder face: (none, true) when h is not a rung of a
// cylinder face or the face ends the strip; ok false for a face the strip cannot cross.
std::pair<DequeHalfedge*, bool> opposite_strip_edge(DequeHalfedge* h);

// Height of the arc of cylinder `surface` over the chord between a and b; 0 for other
// kinds. For a point more than 0.00099999999 off the mantle, the larger such offset.
double cylinder_chord_sagitta(const Vec3& a, const Vec3& b, const AnalyticalSurfaceData& surface);

// Collapses every rung of the strip, side 0 onto its origin, side 1 onto its target, then
// the short edges left at each kept vertex. False when a collapse fails.
bool collapse_strip_side(const CylinderStripWalker& strip, DequeMesh& mesh, int side);
// Collapses onto v the first short (below 0.00099999999) outgoing edge of v that borders a
// non-cylinder face or another surface and touches no cylinder face beside strip edge p.
// True when none qualifies.
bool collapse_short_edges_at(DequeMesh& mesh, DequeVertex& v, const DequeHalfedge& p);

}  // namespace KestGeometry
