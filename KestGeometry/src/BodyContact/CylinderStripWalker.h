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

class ContactSurfaceContext;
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

    // The strip passes carry a generator line that ends on this rung through the faces of
    // the strip: the first pass forwards (across this rung's face and on), the second
    // backwards. They insert the crossing vertices on the rungs ahead, cut each face along
    // the line (DequeMesh::insert_generator_edge), mark the elements they handle visited and
    // queue the facing rungs they meet. Where the line cannot be carried on, the faces along
    // the chain leave the cylinder (detach_partner_chain) or the pass just stops. Both
    // always return true.
    bool imprint_first_pass(DequeMesh& mesh, std::deque<Element*>& queue,
                            ContactSurfaceContext* context, std::uint8_t mode);
    bool imprint_second_pass(DequeMesh& mesh, std::deque<Element*>& queue,
                             ContactSurfaceContext* context, std::uint8_t mode);
    // Visited: this element, its forward element, its neighbours and theirs.
    void mark_done();
    // Carries the line through this rung's end across its face: the crossing vertex on the
    // forward rung, then the new edge. When the vertex cannot be placed the chain is
    // detached; false then, and when the new edge is no generator.
    bool try_extend(DequeMesh& mesh, ContactSurfaceContext* context, std::uint8_t mode);
    // Inserts on the forward rung the point where the generator line through x crosses it.
    // True without a change when the forward element is visited; false (nothing inserted)
    // when this face's generators are bent (arc above 0.001), there is no such point or it
    // lies within 1e-5 of x, or a neighbour of the forward element has no forward element.
    bool insert_partner_point(const Vec3& x, DequeMesh& mesh);
    // The first half-edge after this rung (along its loop) without the generator flag is the
    // twin of the forward rung: the face between them needs no cut.
    bool face_is_cut() const;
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

// Cuts the face of p and q (one loop) by a new edge from p's end to q's origin, together
// with its partner face (DequeMesh::split_face_with_partner). An edge spanning at most 1e-5
// of arc on its cylinder becomes a generator on both sides, its copy in the partner face too:
// true. Otherwise the faces on both sides of it, and of its copy, go to free-form surfaces,
// the regions of the cylinders they left are split apart (`context` told) and the partner
// links of those faces are cleared: false. When the two ends are already joined (by p.next,
// or by p itself when q is p) no edge is added: true, and the flag set on its cylinder sides,
// when that edge spans no arc, else false without a change. False without a change when the
// ends are one vertex or the face could not be cut. `mode` is handed on unchanged.
bool insert_generator_edge(DequeMesh& mesh, DequeHalfedge* p, DequeHalfedge* q,
                           ContactSurfaceContext* context, int mode = 0);

// Runs both strip passes on the elements of a walk, breadth-first from `first` and its
// neighbours: an element without a forward element or off the cylinder is passed over, one
// whose face is already cut at its rung's end is marked visited with its forward element,
// and the neighbours of each element handled that are not visited follow. Every element is
// handled at most once.
void process_strip_breadth_first(CylinderStripWalker::Element* first, DequeMesh& mesh,
                                 ContactSurfaceContext* context, std::uint8_t mode);

// Moves the faces along h off their cylinders: h's face and, while it has a cylindrical
// partner face, that partner face, going on across the partner's copy of h to the face
// beyond it. Every face that leaves keeps its neighbours' region apart (the cylinder region
// beyond its first generator is split off, `context` told).
void detach_partner_chain(DequeHalfedge* h, DequeMesh& mesh, ContactSurfaceContext* context);

}  // namespace KestGeometry
