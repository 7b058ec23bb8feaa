#pragma once
// Records of the planar contact imprint: the two faces of a contact pair projected into the
// pair's plane frame with their loops classified against the other face, and the loop sets
// that turn the loops left after the imprint back into faces.

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/PlanarBox.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
class LoopBox;
class LoopVertexIndex;
struct DequeHalfedge;
struct DequeFace;

// Checks of the state kept from one imprint into a face to the next: where one is on, every
// kept piece is compared with what the full passes compute, and the first difference stops
// the program. On with QUORLITEX_CHECK_KEPT_LOOPS=1, and in test runs (QUORLITEX_TESTING=1)
// unless QUORLITEX_CHECK_KEPT_LOOPS=0; read once.
bool checking_kept_loops();
[[noreturn]] void kept_loops_differ(const char* what);

// Orthonormal rows u, v (planar coordinates) and w (pair normal).
struct PairFrame {
  Vec3 u{1.0, 0.0, 0.0};
  Vec3 v{0.0, 1.0, 0.0};
  Vec3 w{0.0, 0.0, 1.0};
};

// Space boxes within which contact imprints edited the mesh or wrote planar coordinates, in
// the order they did. A face whose loops are kept between its imprints reads the boxes logged
// since its last imprint and walks again only its loops that reach into one of them.
struct TouchedBox {
  Vec3 low, high;
  int owner = -1;  // the kept face that wrote it and needs not read it; -1 any
};
class TouchLog {
 public:
  const std::vector<TouchedBox>& boxes() const { return m_boxes; }
  void add(const Vec3& low, const Vec3& high, int owner = -1) { m_boxes.push_back({low, high, owner}); }
  // Anything anywhere may have changed.
  void add_everywhere();
  static bool is_everywhere(const TouchedBox& b);

 private:
  std::vector<TouchedBox> m_boxes;
};

// The part of the other face a loop is located in: its outer loop (null: nothing to meet)
// and the holes that can matter.
struct ImprintProfile {
  const DequeHalfedge* outer = nullptr;
  std::vector<DequeHalfedge*> holes;
};

// Where the first vertex of `point_owner`'s origin lies against the profile: 0 inside, 1
// outside (also in a hole or without an outer loop), 2 within 0.00099999999 of an edge.
int locate_in_profile(const DequeHalfedge& point_owner, const ImprintProfile& profile);

// One loop of a contact face.
class ImprintLoop {
 public:
  static constexpr int kUnclassified = 3;

  explicit ImprintLoop(DequeHalfedge* first);

  DequeHalfedge* first_halfedge() const { return m_first; }
  // The id of the first half-edge (-1 without one), read without a visit to it.
  int first_id() const { return m_first_id; }
  void set_first_halfedge(DequeHalfedge* h);
  const PlanarBox& box() const { return m_box; }
  void extend(double u, double v) { m_box.extend(u, v); }
  int relation() const { return m_relation; }
  void set_relation(int relation) { m_relation = relation; }
  void classify(const ImprintProfile& profile);
  // Writes the planar coordinates of every vertex of the loop and grows the box.
  void project(const PairFrame& frame);

 private:
  DequeHalfedge* m_first;
  PlanarBox m_box;
  int m_relation = kUnclassified;
  int m_first_id = -1;
};

// The loops of one face kept from one imprint into it to the next (KeptFaceLoops), as the
// records of an imprint use them.
class KeptFaceLoops {
 public:
  // Beyond this planar distance from the other face's outer box an imprint changes no loop.
  static constexpr double kTouchReach = 0.05;

  virtual ~KeptFaceLoops() = default;
  virtual DequeFace* face() const = 0;
  // Parallel to the face's inner loops.
  virtual std::vector<ImprintLoop>& loops() = 0;
  virtual const std::vector<ImprintLoop>& loops() const = 0;
  // Projects the loops added since the last imprint (the outer loop is the side's).
  virtual void project_fresh(const PairFrame& frame, const PlanarBox& outer_box) = 0;
  // Indices, ascending, of the loops whose box is not apart from `box` by more than `slack`.
  virtual std::vector<std::size_t> near(const PlanarBox& box, double slack) const = 0;
  virtual void note_classified(std::size_t i) = 0;
  // Loop starts moved by the repair are taken over.
  virtual void refresh_starts() = 0;
  // --- hole placement ---
  virtual bool sorted() const = 0;
  virtual double largest_area() const = 0;
  virtual LoopVertexIndex& vertex_index() = 0;
  // The outer loop, the loops added since and the loops near `box` stand as recorded.
  virtual bool reachable_loops_unchanged(const PlanarBox& box) const = 0;
  // A hole placed after the kept ones.
  virtual void append(DequeHalfedge* h, double area) = 0;
  // False: the face's holes are placed the general way after every imprint, through the
  // three below.
  virtual bool keeps_holes() const { return true; }
  // Before the loops are listed, with the box beyond which the imprint changed no loop.
  virtual void prepare_placement(const PlanarBox&) {}
  // The face as the lone face of its loops, its outer loop set and handed over, `holes` in
  // the order of the general placement: 1 placed as the general placement places them, -1
  // to be placed the general way.
  virtual int place_holes(DequeFace&, const std::vector<DequeHalfedge*>&,
                          const std::function<bool(DequeHalfedge*, DequeFace*)>&) {
    return -1;
  }
  // The face's holes were placed in it the general way, the lone face of its loops.
  virtual void note_placed() {}
  // After prepare_placement: the places, ascending, of the loops within the imprint's reach;
  // every other loop stands as the imprint found it, a hole of its face (not met, not
  // deleted, outside the other face). Null when any loop may have changed.
  virtual const std::vector<std::size_t>* loops_in_reach() const { return nullptr; }
  // Storage the hole listing of every imprint into the face fills again, or null.
  virtual std::vector<LoopBox>* spare_boxes() { return nullptr; }
  virtual std::vector<DequeHalfedge*>* spare_starts() { return nullptr; }

  bool spoiled = false;  // some step left the recorded loops behind: built anew
};

// One face of a contact pair (side index 0 for the first face, 1 for the second).
class ImprintFaceSide {
 public:
  ImprintFaceSide(DequeFace* face, int side_index);

  DequeFace* face() const { return m_face; }
  int face_id() const;
  int side_index() const { return m_side; }
  DequeHalfedge* first_halfedge() const;
  const ImprintLoop& outer_loop() const { return m_outer; }
  const PlanarBox& outer_loop_box() const { return m_outer.box(); }
  const std::vector<ImprintLoop>& inner_loops() const;
  const PlanarBox& inner_loop_box(std::size_t i) const { return inner_loops()[i].box(); }
  const std::vector<DequeHalfedge*>& face_inner_loops() const;

  // The face's loops kept from the previous imprint into it: only the loops added since are
  // projected, and the loops near a box are found without a scan.
  void use_state(KeptFaceLoops* state) { m_state = state; }
  KeptFaceLoops* state() const { return m_state; }
  // Indices, ascending, of the inner loops whose box is not apart from `box` by more than
  // `slack`.
  std::vector<std::size_t> inner_loops_near(const PlanarBox& box, double slack) const;

  void project(const PairFrame& frame);
  void classify_loops(const ImprintFaceSide& other);
  void refresh_loops();
  // True when the outer loop encloses no area: every corner is doubled (another vertex of
  // the loop within 0.00099999999) or straight (|cos| >= 0.9999).
  bool has_degenerate_outer_loop() const;
  ImprintProfile overlapping_profile(const PlanarBox& box) const;

 private:
  DequeFace* m_face;
  int m_side;
  ImprintLoop m_outer;
  std::vector<ImprintLoop> m_inner;
  KeptFaceLoops* m_state = nullptr;
};

// A loop measured for the rebuild of a face.
class LoopBox {
 public:
  // kind: 1 outer loop, 0 hole, 2 built from a given area.
  LoopBox(DequeHalfedge* h, double area) : m_halfedge(h), m_area(area) {}
  // The same with the id of h known, so that reading it needs no visit to h.
  LoopBox(DequeHalfedge* h, int id, double area) : m_halfedge(h), m_area(area), m_id(id) {}
  // Walks the loop of h (marking its half-edges in `seen`), measures the area of its planar
  // box and its orientation; mode 0 files a counter-clockwise loop as outer, mode 1 a
  // clockwise one.
  static LoopBox from_loop(DequeHalfedge* h, int orientation_mode, std::set<int>& seen);
  static bool area_less(const LoopBox& a, const LoopBox& b) { return a.m_area < b.m_area; }

  double area() const { return m_area; }
  DequeHalfedge* halfedge() const { return m_halfedge; }
  int halfedge_id() const;
  int kind() const { return m_kind; }

 private:
  // Thousands of holes are listed after every imprint into a board face: the box is not
  // kept, only its area.
  DequeHalfedge* m_halfedge;
  double m_area;
  int m_kind = 2;
  int m_id = -1;  // of m_halfedge when known
};

struct LoopBoxAreaLess {
  bool operator()(const LoopBox& a, const LoopBox& b) const { return LoopBox::area_less(a, b); }
};

// Ascending area; equal areas keep their insertion order. Held in one vector that is put in
// order when it is read after insertions out of order.
class LoopBoxSet {
 public:
  // Puts `boxes` in the order of a stable sort by area, merging the runs already in order:
  // a few new boxes before a long ordered list cost about one pass.
  static void merge_runs(std::vector<LoopBox>& boxes);

  using const_iterator = std::vector<LoopBox>::const_iterator;
  using const_reverse_iterator = std::vector<LoopBox>::const_reverse_iterator;

  void insert(const LoopBox& box) {
    const double before = m_boxes.empty() ? -std::numeric_limits<double>::infinity() : m_boxes.back().area();
    if (!(box.area() >= before)) note_break(m_boxes.size(), box.area() < before);
    m_boxes.push_back(box);
  }
  // Inserts a box of every loop of [first, last): its start, the start's id, its box's area.
  void insert_loops(const ImprintLoop* first, const ImprintLoop* last);
  void reserve(std::size_t n) { m_boxes.reserve(n); }
  // Goes on in `spare`'s storage with the boxes inserted so far; `spare` gets the old one.
  void move_into(std::vector<LoopBox>& spare) {
    spare.assign(m_boxes.begin(), m_boxes.end());
    m_boxes.swap(spare);
  }
  // Hands the storage over to `spare`, leaving this set empty.
  void hand_over(std::vector<LoopBox>& spare) {
    m_boxes.swap(spare);
    m_boxes.clear();
    m_ordered = true;
    m_breaks.clear();
  }
  // The boxes in insertion order, before anything read them in order.
  const std::vector<LoopBox>& inserted() const { return m_boxes; }
  std::size_t size() const { return m_boxes.size(); }
  bool empty() const { return m_boxes.empty(); }
  const_iterator begin() const { return ordered().cbegin(); }
  const_iterator end() const { return ordered().cend(); }
  const_reverse_iterator rbegin() const { return ordered().crbegin(); }
  const_reverse_iterator rend() const { return ordered().crend(); }

 private:
  // The place of every box whose area is not at least the one before it (a smaller one, or
  // NaN on either side) is noted as it is inserted, so that putting the boxes in order needs
  // no pass over them to find their runs. Only a smaller area puts them out of order.
  void note_break(std::size_t at, bool smaller) {
    if (smaller) m_ordered = false;
    m_breaks.push_back(at);
  }
  const std::vector<LoopBox>& ordered() const {
    if (!m_ordered) {
      merge_noted_runs(m_boxes, m_breaks);
      m_ordered = true;
    }
    return m_boxes;
  }
  // merge_runs with the noted places, ascending; they are noted anew for the boxes in order.
  static void merge_noted_runs(std::vector<LoopBox>& boxes, std::vector<std::size_t>& breaks);

  mutable std::vector<LoopBox> m_boxes;
  mutable std::vector<std::size_t> m_breaks;
  mutable bool m_ordered = true;
};

struct FaceArea {
  DequeFace* face = nullptr;
  double area = 0.0;
};

// The loops of one face of the pair after the imprint.
class LoopSet {
 public:
  // assignment mode 0 hands loops over recording special electric edges, else plainly.
  LoopSet(DequeMesh& mesh, DequeFace* face, int orientation_mode, int assignment_mode);
  ~LoopSet();
  LoopSet(const LoopSet&) = delete;
  LoopSet& operator=(const LoopSet&) = delete;

  LoopBoxSet& holes() { return m_holes; }
  LoopBoxSet& outer_loops() { return m_outer; }
  DequeFace* face() const { return m_face; }
  // Measures the loop of every id not yet seen, ascending, and files it by its kind.
  void collect(const std::set<int>& ids, std::set<int>& seen);
  // One face per outer loop (the largest keeps the face), every hole in the smallest face
  // containing it. False when there are holes but no outer loop, or a hole fits no face.
  bool rebuild_faces();
  // The face's inner loops, all kept in their order, count as holes inserted at this point:
  // when every later hole orders after them, they are neither listed nor placed again.
  // `reach` is the box beyond which the imprint changed no loop.
  void keep_face_holes(KeptFaceLoops& state, const PlanarBox& reach);
  // The face's loops, kept without keeping its holes, place what they can; the holes are
  // listed in storage they keep from one imprint to the next.
  void place_through(KeptFaceLoops& state);

 private:
  bool give_loop(DequeHalfedge* h, DequeFace* face);
  // 1 placed, 0 a hole fits no face, -1 the kept holes must be listed.
  int append_after_kept_holes();
  void list_kept_holes();

  DequeMesh* m_mesh;
  DequeFace* m_face;
  int m_orientation_mode;
  LoopBoxSet m_holes;
  LoopBoxSet m_outer;
  int m_assignment_mode;
  KeptFaceLoops* m_kept = nullptr;
  KeptFaceLoops* m_placer = nullptr;
  std::size_t m_kept_after = 0;  // holes inserted before the kept ones
  PlanarBox m_reach;
};

}  // namespace KestGeometry
