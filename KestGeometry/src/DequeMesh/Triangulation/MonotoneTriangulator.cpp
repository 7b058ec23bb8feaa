/*
 * Cuts a face into triangles in three steps that must run in order: loading copies the loops into
 * a private half-edge mesh in the x-y plane, a downward sweep cuts that mesh by diagonals, and a
 * stack pass turns the resulting loops into triangles. During the sweep an anchor vertex is kept
 * for each edge in the status, and an anchor of kind Merge still waits for a diagonal from a later
 * vertex. Working vertex i and half-edge i are created together, and diagonals append half-edges
 * only, so ids stay valid as indices throughout. A failed sweep leaves the mesh partly cut, and
 * the next load starts afresh.
 */
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// z of the cross product of (a.x, a.y) and (b.x, b.y).
double cross_xy(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// cross(b - a, c - a) in the x-y plane.
double cross_at(const Vec3& a, const Vec3& b, const Vec3& c) {
  return cross_xy(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}

}  // namespace

MonotoneTriangulator::MonotoneTriangulator() { reset(); }

bool MonotoneTriangulator::sweep_before(const DequeVertex& a, const DequeVertex& b) {
  return a.position.y > b.position.y ||
         (a.position.y == b.position.y && a.position.x < b.position.x);
}

// Differs from sweep_before for coinciding points alone, where is_above holds in both directions.
bool MonotoneTriangulator::is_above(const DequeVertex& a, const DequeVertex& b) {
  return a.position.y > b.position.y ||
         (a.position.y == b.position.y && a.position.x <= b.position.x);
}

// Sweep order with the working index as tie-break, so coinciding vertices keep a fixed order.
bool MonotoneTriangulator::sweep_order(const DequeVertex* a, const DequeVertex* b) {
  if (sweep_before(*a, *b)) return true;
  if (sweep_before(*b, *a)) return false;
  return index_of(*a) < index_of(*b);
}

void MonotoneTriangulator::reset() {
  m_faces.clear();
  m_vertices.clear();
  m_halfedges.clear();
  m_sweep_order.clear();
  m_anchors.clear();
  m_active.clear();
  m_active_at.clear();
  m_transform = KestMath::Matrix3x3::identity();
  m_ok = true;
  // Face 0 must exist before loading: add_loop takes it from the front of m_faces, and
  // insert_diagonal numbers further faces from 1.
  DequeFace& face = m_faces.emplace_back();
  face.id = 0;
}

// ---------------------------------------------------------------------------------------------
// Loading

template <class SourceHalfedge>
bool MonotoneTriangulator::add_loop(const SourceHalfedge* start, bool reject_one_edge) {
  if (start == nullptr) return false;
  if (reject_one_edge && start->next != nullptr && start->next->id == start->id) return false;
  const double m00 = m_transform(0, 0), m01 = m_transform(0, 1), m02 = m_transform(0, 2);
  const double m10 = m_transform(1, 0), m11 = m_transform(1, 1), m12 = m_transform(1, 2);
  const double m20 = m_transform(2, 0), m21 = m_transform(2, 1), m22 = m_transform(2, 2);
  const std::size_t first = m_halfedges.size();
  DequeFace* face = &m_faces.front();
  const SourceHalfedge* h = start;
  do {
    // This also stops a walk whose next links run into a cycle that does not contain start.
    if (m_halfedges.size() >= kMaxHalfedges) return false;  // the next one would pass the limit
    if (h->origin == nullptr) return false;
    const Vec3& p = h->origin->position;
    // A source vertex that the loop passes twice gets two working vertices with the same source
    // id, so each working vertex starts with exactly one corner.
    DequeVertex& v = m_vertices.emplace_back(
        Vec3(m00 * p.x + m01 * p.y + m02 * p.z, m10 * p.x + m11 * p.y + m12 * p.z,
             m20 * p.x + m21 * p.y + m22 * p.z),
        h->origin->id);
    DequeHalfedge& e = m_halfedges.emplace_back(static_cast<int>(m_halfedges.size()));
    e.origin = &v;
    e.face = face;
    v.halfedge = &e;
    h = h->next;
    if (h == nullptr) return false;
  } while (h != start);
  // The half-edges of this loop lie side by side from index first, so they can be linked by index:
  // with first = 4 and count = 3, half-edge 6 gets next 4 and prev 5.
  const std::size_t count = m_halfedges.size() - first;
  for (std::size_t i = 0; i < count; ++i) {
    DequeHalfedge& e = m_halfedges[first + i];
    e.next = &m_halfedges[first + (i + 1) % count];
    e.prev = &m_halfedges[first + (i + count - 1) % count];
  }
  // Face 0 is entered through the first loop loaded. A hole can be reached from there once a
  // diagonal has linked it in.
  if (first == 0) face->first = &m_halfedges.front();
  return true;
}

// Must run after all loops are linked, because the kind of a vertex depends on both its
// neighbours. The sweep and the stack pass compare x and y alone.
void MonotoneTriangulator::finish_loading() {
  for (DequeVertex& v : m_vertices) classify_vertex(v);
  for (DequeVertex& v : m_vertices) v.position.z = 0.0;
}

void MonotoneTriangulator::load_compact_face(const KestMesh& mesh, int face_index,
                                             double angle_degrees) {
  reset();
  if (!in_range(face_index, mesh.m_faces.size())) {
    m_ok = false;
    return;
  }
  const kest_Face& face = mesh.m_faces[static_cast<std::size_t>(face_index)];
  // The turn about z changes which vertices come first by y, and with that the diagonals, so an
  // attempt at another angle can succeed where this one fails.
  m_transform = KestMath::multiply3x3(
      KestMath::rotation_matrix_degrees(Vec3(0.0, 0.0, 1.0), angle_degrees), face.local_frame());
  if (!add_loop(face.halfedge, true)) {
    m_ok = false;
    return;
  }
  if (face.has_inner_loops()) {
    const auto it = mesh.m_related_halfedges_2.find(face.id);
    if (it != mesh.m_related_halfedges_2.end()) {
      for (const kest_Halfedge* start : it->second) {
        if (!add_loop(start, true)) {
          m_ok = false;
          return;
        }
      }
    }
  }
  finish_loading();
}

void MonotoneTriangulator::load_face(const DequeFace& face, double angle_degrees) {
  reset();
  const std::array<Vec3, 3> f = face.local_frame();
  const KestMath::Matrix3x3 frame(f[0].x, f[0].y, f[0].z, f[1].x, f[1].y, f[1].z, f[2].x, f[2].y,
                                  f[2].z);
  m_transform = KestMath::multiply3x3(
      KestMath::rotation_matrix_degrees(Vec3(0.0, 0.0, 1.0), angle_degrees), frame);
  if (!add_loop(face.first, true)) {
    m_ok = false;
    return;
  }
  for (const DequeHalfedge* start : face.inner_loops) {
    // A hole of one closed edge is accepted here. Its vertex is its own neighbour and becomes a
    // Start, its edge spans no height, and so no diagonal reaches it and it adds no triangle.
    if (!add_loop(start, false)) {
      m_ok = false;
      return;
    }
  }
  finish_loading();
}

void MonotoneTriangulator::classify_vertex(DequeVertex& v) const {
  const DequeVertex& p = *v.halfedge->prev->origin;
  const DequeVertex& n = *v.halfedge->next->origin;
  // The sign tells on which side of the line from p to n the vertex lies; a straight corner gives
  // 0 and is not reflex. With p = (0,0), v = (1,1), n = (2,0) the value is 1*0 - 1*2 = -2, so v is
  // reflex and, being above both, a Split. Walking from (2,0) to (0,0) instead gives +2 and a
  // Start.
  const bool reflex = (v.position.x - p.position.x) * (n.position.y - p.position.y) -
                          (v.position.y - p.position.y) * (n.position.x - p.position.x) <
                      0.0;
  const bool above_next = is_above(v, n);
  const bool above_prev = is_above(v, p);
  if (above_next && above_prev) {
    v.mark = reflex ? Split : Start;
  } else if (!above_next && !above_prev) {
    v.mark = reflex ? Merge : End;
  } else {
    v.mark = Regular;
  }
}

// ---------------------------------------------------------------------------------------------
// Partition into y-monotone pieces

int MonotoneTriangulator::partition_monotone() {
  if (!m_ok) return kNotLoaded;
  m_sweep_order.clear();
  m_sweep_order.reserve(m_vertices.size());
  for (DequeVertex& v : m_vertices) m_sweep_order.push_back(&v);
  std::sort(m_sweep_order.begin(), m_sweep_order.end(), sweep_order);
  m_anchors.assign(m_halfedges.size(), nullptr);
  m_active.clear();
  m_active_at.assign(m_halfedges.size(), 0);

  // The status holds the edges that run downwards along next and are cut by the sweep line; the
  // interior lies to their right. The anchor of such an edge is the latest vertex handled in the
  // region beside it, so a diagonal from the current vertex goes to that anchor.
  for (DequeVertex* v : m_sweep_order) {
    const DequeHalfedge* e = v->halfedge;
    const int e_id = e->id;
    // Read before any diagonal is inserted, because a diagonal at v becomes the new prev of e,
    // while the anchor belongs to the boundary edge that ends at v.
    const int prev_id = e->prev->id;
    switch (v->mark) {
      case Start:
        set_anchor(static_cast<std::size_t>(e_id), v);
        break;
      case End: {
        DequeVertex* h = m_anchors[static_cast<std::size_t>(prev_id)];
        if (h == nullptr) return kEndVertexFailed;
        if (h->mark == Merge && !insert_diagonal(v, h)) return kEndVertexFailed;
        set_anchor(static_cast<std::size_t>(prev_id), nullptr);
        break;
      }
      case Split: {
        // A split vertex hangs into a region from below, so it is joined to the anchor of the edge
        // on its left whatever the kind of that anchor. Afterwards it is the anchor of both parts:
        // the one beside that edge and the one beside its own outgoing edge.
        const int left = edge_left_of(*v);
        if (left < 0) return kSplitVertexFailed;
        if (!insert_diagonal(v, m_anchors[static_cast<std::size_t>(left)])) {
          return kSplitVertexFailed;
        }
        set_anchor(static_cast<std::size_t>(left), v);
        set_anchor(static_cast<std::size_t>(e_id), v);
        break;
      }
      case Merge:
        if (!handle_merge_vertex(v)) return kMergeOrRegularVertexFailed;
        break;
      default:
        if (!handle_regular_vertex(v)) return kMergeOrRegularVertexFailed;
        break;
    }
  }
  return 0;
}

// Two regions meet at a merge vertex: the one whose edge ends here and the one beside the edge to
// the left. Each may hold an older Merge anchor, so up to two diagonals are inserted. v then
// becomes the anchor of the joined region, and its own diagonal is left to a later vertex.
bool MonotoneTriangulator::handle_merge_vertex(DequeVertex* v) {
  const std::size_t prev_id = static_cast<std::size_t>(v->halfedge->prev->id);
  DequeVertex* h = m_anchors[prev_id];
  if (h == nullptr) return false;
  if (h->mark == Merge && !insert_diagonal(v, h)) return false;
  // Done before edge_left_of, because the edge ending at v still counts as spanning v. Its
  // distance is 0 in theory, but rounding could make it slightly positive and so the nearest one.
  set_anchor(prev_id, nullptr);
  const int left = edge_left_of(*v);
  if (left < 0) return false;
  DequeVertex* h2 = m_anchors[static_cast<std::size_t>(left)];
  if (h2 == nullptr) return false;
  if (h2->mark == Merge && !insert_diagonal(v, h2)) return false;
  set_anchor(static_cast<std::size_t>(left), v);
  return true;
}

bool MonotoneTriangulator::handle_regular_vertex(DequeVertex* v) {
  const DequeHalfedge* e = v->halfedge;
  // The boundary runs down through v, so the edge ending here hands its place in the status over
  // to the edge leaving v.
  if (is_above(*v, *e->next->origin)) {
    // The interior lies to the right of v.
    const std::size_t prev_id = static_cast<std::size_t>(e->prev->id);
    DequeVertex* h = m_anchors[prev_id];
    if (h == nullptr) return false;
    if (h->mark == Merge && !insert_diagonal(v, h)) return false;
    set_anchor(prev_id, nullptr);
    set_anchor(static_cast<std::size_t>(e->id), v);
    return true;
  }
  // The boundary rises through v, so neither edge at v is in the status. The region lies to the
  // left, and just the anchor of the edge on its far side is renewed.
  const int left = edge_left_of(*v);
  if (left < 0) return false;
  DequeVertex* h = m_anchors[static_cast<std::size_t>(left)];
  if (h == nullptr) return false;
  if (h->mark == Merge && !insert_diagonal(v, h)) return false;
  set_anchor(static_cast<std::size_t>(left), v);
  return true;
}

// An id is in m_active exactly while its anchor is non-null; replacing one vertex by another
// leaves the list alone. Removal moves the last id into the gap: dropping 7 from {7, 3, 9} leaves
// {9, 3}, with the place of 9 changed to 0.
void MonotoneTriangulator::set_anchor(std::size_t id, DequeVertex* v) {
  DequeVertex*& anchor = m_anchors[id];
  if (v != nullptr && anchor == nullptr) {
    m_active_at[id] = m_active.size();
    m_active.push_back(id);
  } else if (v == nullptr && anchor != nullptr) {
    const std::size_t at = m_active_at[id];
    const std::size_t last = m_active.back();
    m_active[at] = last;
    m_active_at[last] = at;
    m_active.pop_back();
  }
  anchor = v;
}

int MonotoneTriangulator::edge_left_of(const DequeVertex& v) const {
  // The nearest edge, the lowest id among equally near ones, whatever the order of the list.
  int best = -1;
  double best_distance = std::numeric_limits<double>::max();
  for (const std::size_t id : m_active) {
    const DequeHalfedge& h = m_halfedges[id];
    const DequeVertex& a = *h.origin;
    const DequeVertex& b = *h.next->origin;
    if (is_above(v, a) == is_above(v, b)) continue;  // does not span v
    const Vec3& pv = v.position;
    const Vec3& pa = a.position;
    const Vec3& pb = b.position;
    // Horizontal distance from the edge to v at the height of v. For an edge from (0,4) to (2,0)
    // and v = (3,2) it is 3 - (-2*2)/(-4) = 2. A level edge gets this far only when v has the same
    // height; the quotient is then 0/0, and the comparison below rejects the result.
    const double d = pv.x - pa.x - (pv.y - pa.y) * (pb.x - pa.x) / (pb.y - pa.y);
    if (d > 0.0 && (d < best_distance || (d == best_distance && static_cast<int>(id) < best))) {
      best_distance = d;
      best = static_cast<int>(id);
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Diagonals

DequeHalfedge* MonotoneTriangulator::new_halfedge(DequeVertex* origin) {
  DequeHalfedge& h = m_halfedges.emplace_back(static_cast<int>(m_halfedges.size()));
  h.origin = origin;
  // Both arrays are indexed by half-edge id and must grow with the mesh, although diagonals do not
  // enter the status.
  m_anchors.push_back(nullptr);
  m_active_at.push_back(0);
  return &h;
}

// A corner with k diagonals has k + 1 sectors, each named by the half-edge that leaves the corner
// along it. Just diagonals have twins, so the search starts at the boundary edge leaving the
// corner and turns through prev and twin until it meets the boundary edge arriving there.
DequeHalfedge* MonotoneTriangulator::find_sector(DequeVertex* corner, const DequeVertex& target,
                                                 bool include_incoming_line) const {
  // Each step moves to another sector, so more steps than half-edges mean a broken ring.
  const std::size_t step_limit = m_halfedges.size() + 1;
  DequeHalfedge* s = corner->halfedge;
  for (std::size_t step = 0; s->twin != nullptr; ++step) {
    if (step >= step_limit || s->twin->next == nullptr) return nullptr;
    s = s->twin->next;
  }
  const Vec3& c = corner->position;
  const Vec3& t = target.position;
  for (std::size_t step = 0; step < step_limit; ++step) {
    const Vec3& p = s->prev->origin->position;
    const Vec3& n = s->next->origin->position;
    const double left_of_incoming = cross_at(p, c, t);
    const double left_of_outgoing = cross_at(c, n, t);
    bool inside;
    // A convex sector is the overlap of the two left sides, a reflex or straight one their union.
    // With p = (-1,0), c = (0,0), n = (0,1), the target (-1,1) is left of both edges and inside,
    // while (1,1) is right of the outgoing edge and outside.
    if (cross_at(p, c, n) > 0.0) {
      inside = (include_incoming_line ? left_of_incoming >= 0.0 : left_of_incoming > 0.0) &&
               left_of_outgoing > 0.0;
    } else {
      inside = left_of_incoming > 0.0 || left_of_outgoing > 0.0;
    }
    if (inside) return s;
    s = s->prev->twin;
    if (s == nullptr) return nullptr;
  }
  return nullptr;
}

bool MonotoneTriangulator::insert_diagonal(DequeVertex* v, DequeVertex* w) {
  if (v == nullptr || w == nullptr) return false;
  DequeHalfedge* sv = find_sector(v, *w, false);
  if (sv == nullptr) return false;
  DequeHalfedge* sw = find_sector(w, *v, true);
  if (sw == nullptr) return false;

  // Must be settled before the links change. If both ends lie on one loop, the diagonal cuts it in
  // two; otherwise it joins two loops, as when a hole is linked in.
  bool same_loop = false;
  {
    const DequeHalfedge* h = sv;
    for (std::size_t step = 0; step <= m_halfedges.size(); ++step) {
      if (h == sw) {
        same_loop = true;
        break;
      }
      h = h->next;
      if (h == sv) break;
    }
  }

  DequeHalfedge* sv_prev = sv->prev;
  DequeHalfedge* sw_prev = sw->prev;
  DequeFace* sw_face = sw->face;
  DequeHalfedge* a = new_halfedge(v);
  DequeHalfedge* b = new_halfedge(w);
  // a runs from v to w and goes on with sw, b runs back and goes on with sv. In a loop 0, 1, 2, 3
  // with v at 2 and w at 0, the new half-edges 4 and 5 give the loops 4, 0, 1 and 5, 2, 3.
  a->next = sw;
  a->prev = sv_prev;
  b->next = sv;
  b->prev = sw_prev;
  a->twin = b;
  b->twin = a;
  sv_prev->next = a;
  sw->prev = a;
  sw_prev->next = b;
  sv->prev = b;

  // Every loop here has at most as many half-edges as the working mesh.
  const std::size_t step_limit = m_halfedges.size();
  auto assign_loop = [step_limit](DequeHalfedge* start, DequeFace* face) {
    DequeHalfedge* h = start;
    for (std::size_t step = 0; step < step_limit; ++step) {
      h->face = face;
      h = h->next;
      if (h == start) return;
    }
  };
  if (same_loop) {
    DequeFace& added = m_faces.emplace_back();
    added.id = static_cast<int>(m_faces.size()) - 1;
    added.first = a;
    assign_loop(a, &added);
    // The old entry may now lie on the loop that went to the added face, so the face is given one
    // that surely belongs to it.
    sw_face->first = b;
    assign_loop(b, sw_face);
  } else {
    // The two loops have become one, so the walk from a passes b as well.
    assign_loop(a, sw_face);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Triangulation of the monotone pieces

void MonotoneTriangulator::sorted_piece_vertices(const DequeFace& face, std::vector<char>& scratch,
                                                 std::vector<PieceCorner>& corners) const {
  corners.clear();
  const DequeHalfedge* first = face.first;
  if (first == nullptr) return;
  const DequeHalfedge* h = first;
  do {
    if (corners.size() > m_halfedges.size()) {  // the loop does not close
      corners.clear();
      return;
    }
    corners.push_back({h->origin, false});
    h = h->next;
  } while (h != first);
  // The walk above adds at least one corner, so front and back below are valid.
  std::sort(corners.begin(), corners.end(), [](const PieceCorner& a, const PieceCorner& b) {
    return sweep_order(a.vertex, b.vertex);
  });

  // From the top along next down to the bottom: the chain on the left of a
  // counter-clockwise loop, the top included and the bottom excluded.
  const DequeVertex* top = corners.front().vertex;
  const DequeVertex* bottom = corners.back().vertex;
  const std::size_t count = corners.size();
  h = first;
  for (std::size_t step = 0; step < count && h->origin != top; ++step) h = h->next;
  const DequeHalfedge* chain_start = h;
  for (std::size_t step = 0; step < count && h->origin != bottom; ++step) {
    scratch[index_of(*h->origin)] = 1;
    h = h->next;
  }
  for (PieceCorner& c : corners) c.left_chain = scratch[index_of(*c.vertex)] != 0;
  // Clears just the marks set above, which costs no more than the piece itself. A vertex at a
  // diagonal belongs to several pieces, and a mark left behind would put it on the wrong chain in
  // the next one.
  h = chain_start;
  for (std::size_t step = 0; step < count && h->origin != bottom; ++step) {
    scratch[index_of(*h->origin)] = 0;
    h = h->next;
  }
}

void MonotoneTriangulator::triangulate_pieces(std::vector<kest_Triangle>& triangles) const {
  if (!m_ok) return;
  // The pieces' room is kept from face to face (every piece leaves the chain marks all zero).
  std::vector<char>& scratch = m_piece_marks;
  scratch.assign(m_vertices.size(), 0);
  std::vector<const PieceCorner*>& stack = m_piece_stack;
  std::vector<PieceCorner>& u = m_piece_corners;
  for (const DequeFace& face : m_faces) {
    sorted_piece_vertices(face, scratch, u);
    const std::size_t m = u.size();
    if (m < 3) continue;
    auto emit = [&triangles](const PieceCorner* a, const PieceCorner* b, const PieceCorner* c) {
      triangles.push_back({a->vertex->id, b->vertex->id, c->vertex->id});
    };
    // The stack holds the corners already passed that can still take part in triangles, the lowest
    // on top. The bottom entry may belong to the other chain; the entries above it share one
    // chain.
    stack.clear();
    stack.push_back(&u[0]);
    stack.push_back(&u[1]);
    if (m >= 4) {
      // The last corner is left out, because it closes whatever remains on the stack after this
      // loop.
      for (std::size_t j = 2; j + 1 < m; ++j) {
        const PieceCorner* uj = &u[j];
        // A corner on the opposite chain sees the whole stack, so it forms a triangle with each
        // neighbouring pair. Just the previous corner and the new one stay, as their connection
        // bounds the part below.
        if (uj->left_chain != stack.back()->left_chain) {
          const PieceCorner* w = stack.back();
          stack.pop_back();
          while (!stack.empty()) {
            const PieceCorner* x = stack.back();
            stack.pop_back();
            // w is lower than x, so the side of uj fixes the counter-clockwise order: for uj =
            // (0,0) on the left, w = (2,1) and x = (2,2), the order uj, w, x gives 2*2 - 1*2 = 2,
            // which is positive.
            if (uj->left_chain) {
              emit(uj, w, x);
            } else {
              emit(uj, x, w);
            }
            w = x;
          }
          stack.push_back(&u[j - 1]);
          stack.push_back(uj);
        } else {
          const PieceCorner* w = stack.back();
          stack.pop_back();
          while (!stack.empty()) {
            const PieceCorner* x = stack.back();
            const PieceCorner* a = uj->left_chain ? x : w;
            const PieceCorner* b = uj->left_chain ? w : x;
            const Vec3& c = uj->vertex->position;
            const double ax = a->vertex->position.x - c.x;
            const double ay = a->vertex->position.y - c.y;
            const double bx = b->vertex->position.x - c.x;
            const double by = b->vertex->position.y - c.y;
            // A corner that coincides with uj has length 0, which the division below could not
            // take.
            if ((ax == 0.0 && ay == 0.0) || (bx == 0.0 && by == 0.0)) break;
            const double la = std::sqrt(ax * ax + ay * ay);
            const double lb = std::sqrt(bx * bx + by * by);
            // Cuts a corner off only while the chain bends outwards at w. For uj = (0,0) and x =
            // (0,2) on the left chain, w = (-1,1) gives a positive value and a triangle, but w =
            // (1,1) a negative one, and the corner waits for a later vertex.
            if (!(cross_xy(ax / la, ay / la, bx / lb, by / lb) > 0.0)) break;
            emit(uj, a, b);
            stack.pop_back();
            w = x;
          }
          // w is the last corner that uj could be joined to, and it goes back because it still
          // borders the part not yet triangulated.
          stack.push_back(w);
          stack.push_back(uj);
        }
      }
    }
    const PieceCorner* last = &u[m - 1];
    const PieceCorner* t = stack.back();
    stack.pop_back();
    while (!stack.empty()) {
      const PieceCorner* x = stack.back();
      stack.pop_back();
      // The flag of t, the lower of the two, decides the order. The bottom entry may lie on the
      // other chain, but it serves as x alone. A piece of three corners comes straight here and
      // gives one triangle.
      if (t->left_chain) {
        emit(last, x, t);
      } else {
        emit(last, t, x);
      }
      t = x;
    }
  }
}

}  // namespace KestGeometry
