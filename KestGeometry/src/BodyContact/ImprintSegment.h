#pragma once
// Imprint segments of two touching coaxial cylinder regions: where the boundaries of the two
// regions meet, each side holds the two axial boundary half-edges (the upper one in slot 0,
// the lower one in slot 1) with their extents along the common axis.

#include <array>
#include <optional>
#include <set>
#include <utility>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
struct DequeVertex;

// Axial coordinate of p in a cylinder frame: row 2 applied to p shifted by the fourth column.
double axial_parameter(const KestMath::Matrix4x4& frame, const Vec3& p);

// Slides v along `axis` onto the plane of `across` when that face is planar with
// |normal . axis| > 0.2, v is not pinned and its partner group may move there within
// 0.00099999999. True when v moved.
bool snap_to_end_plane(DequeMesh& mesh, DequeVertex* v, const DequeFace* across, const Vec3& axis);

struct EdgeSpan {
  // Axial parameters of the span's start and end.
  std::array<double, 2> param{0.0, 0.0};
  // 0: from the half-edge's origin to its target; 1: the other way.
  int reversed = 1;
  DequeHalfedge* halfedge = nullptr;

  EdgeSpan() = default;
  EdgeSpan(DequeHalfedge* h, int reversed_, const KestMath::Matrix4x4& frame);

  void refresh(const KestMath::Matrix4x4& frame);
  // Sets the start (index 0) or end (1) parameter; any other index throws std::out_of_range.
  void set_coordinate(double value, int index);
  // Vertex and parameter at the start (0) or end (1) of the span.
  std::pair<DequeVertex*, double> end(int k) const;
  DequeFace* face() const;
  // a starts lower; on starts within 1e-10, b ends higher.
  static bool before(const EdgeSpan& a, const EdgeSpan& b);
};

// A point at one end of a span: its position and axial parameter.
struct SpanPoint {
  Vec3 position;
  double param = 0.0;
};

// Two spans of a pair in loop order (first.halfedge.next is second.halfedge).
struct SpanOrder {
  EdgeSpan* first = nullptr;
  EdgeSpan* second = nullptr;

  bool second_reversed() const { return second->reversed != 0; }
  // Writes x into param[1] of both spans when second is reversed, else into param[0].
  void set_shared_param(double x);
};

class EdgeSpanPair {
 public:
  EdgeSpanPair() = default;
  // Slot 0 receives the span that starts higher (on equal starts, ends higher); two equal
  // spans keep `a` in slot 0.
  EdgeSpanPair(const EdgeSpan& a, const EdgeSpan& b);

  // span(first, reversed) and span(second, forward).
  static EdgeSpanPair from_halfedges(DequeHalfedge* first, DequeHalfedge* second,
                                     const KestMath::Matrix4x4& frame);
  // span(h.next, forward) and span(h.prev, reversed).
  static EdgeSpanPair around(DequeHalfedge* h, const KestMath::Matrix4x4& frame);

  // Throws std::out_of_range for k other than 0 and 1.
  EdgeSpan& at(int k);
  const EdgeSpan& at(int k) const;
  EdgeSpan& operator[](int k) { return at(k); }
  const EdgeSpan& operator[](int k) const { return at(k); }

  // Slot k in the order of slot 0's direction: with slot 0 reversed slot k, else slot 1 - k.
  const EdgeSpan& logical(int k) const;
  // Slot k's half-edge when its reversed flag equals `flag`, else that half-edge's next.
  DequeHalfedge* end_halfedge(int k, int flag) const;
  // Slot k's half-edge's prev when its reversed flag equals `flag`, else its next.
  DequeHalfedge* neighbour_halfedge(int flag, int k) const;
  // The two half-edges follow each other in the loop, in the order given by `direction`
  // against slot 0's reversed flag.
  bool adjacent(int direction) const;
  std::optional<SpanOrder> ordered_along_loop();
  // The points at end k of the two spans, starting with the one whose half-edge follows a
  // generator; empty when that predecessor is no generator.
  std::optional<std::pair<SpanPoint, SpanPoint>> end_points(int k) const;
  // Twin ids of the loop half-edges strictly between the two half-edges (mode 0 and 1 pick
  // the direction); any other mode: the whole loop but one half-edge.
  std::set<int> twin_ids_between(int mode) const;
  // Refreshes both spans and clears their half-edges' generator flags.
  void refresh(const KestMath::Matrix4x4& frame);

 private:
  std::array<EdgeSpan, 2> m_spans;
};

class ImprintSegment {
 public:
  ImprintSegment(DequeMesh& mesh, const KestMath::Matrix4x4& frame, const Vec3& axis);

  // Corner entry: h.origin snapped onto the end planes across h and across prev, then
  // sides[side] = from_halfedges(prev, h).
  void set_side_from_corner(DequeHalfedge* prev, DequeHalfedge* h, int side);
  // Edge entry: h.target and h.origin snapped onto the end planes across h.next and h.prev,
  // then sides[side] = around(h).
  void set_side_from_edge(DequeHalfedge* h, int side);
  // sides[side] = around(h), nothing moved.
  void set_side_spans(int side, DequeHalfedge* h);
  // Re-measures all four spans and clears their generator flags; the last half-edge handled.
  DequeHalfedge* refresh_spans();
  // False when the lower span of one side lies at or above (within 1e-5) the upper span of
  // the other at both ends.
  bool sides_overlap() const;

  DequeHalfedge* halfedge(int side, int slot) const { return m_sides.at(side).at(slot).halfedge; }
  EdgeSpanPair& side(int s) { return m_sides.at(static_cast<std::size_t>(s)); }
  const EdgeSpanPair& side(int s) const { return m_sides.at(static_cast<std::size_t>(s)); }
  DequeMesh& mesh() const { return *m_mesh; }
  KestMath::Matrix4x4 frame() const { return m_frame; }
  const Vec3& axis() const { return m_axis; }

  double param_gap(int slot, int end) const;
  double cross_param_gap(int i, int j, int end) const;
  bool first_side_above(int slot, int end) const;
  // End of sides[side][slot] against the other side: 2 at its upper span, 3 at its lower
  // span (within 1e-5), 1 outside, 0 strictly between.
  int classify_end(int side, int slot, int end) const;
  bool spans_cross(int i, int j) const;
  bool ends_coincide(int slot, int end) const;
  bool side_touches_face(int side, const DequeHalfedge* h) const;
  // Relates the edges where one side's lower span meets the other's upper span end to end.
  void relate_touching_spans();
  bool side_adjacent(int side, int direction) const { return this->side(side).adjacent(direction); }
  bool both_sides_adjacent(int direction) const {
    return side_adjacent(0, direction) && side_adjacent(1, direction);
  }

 private:
  std::array<EdgeSpanPair, 2> m_sides;
  DequeMesh* m_mesh;
  KestMath::Matrix4x4 m_frame;
  Vec3 m_axis;
};

}  // namespace KestGeometry
