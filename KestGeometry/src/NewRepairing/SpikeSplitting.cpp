// Splitting a triangle at a vertex on one of its edges, and the split point of a spike.

#include <algorithm>
#include <array>
#include <cmath>

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairGeometry.h"

namespace KestGeometry {

namespace {

// The bounds are 0.9999 and 1.0001 squared, so the length is held to within 1e-4 of one without a
// square root. A NaN fails both comparisons and gives false.
bool is_unit(const Vec3& n) {
  const double l2 = n.squared_length();
  return l2 > 0.9998000100000001 && l2 < 1.00020001;
}

// Newell normal of the polygon with its first corner at `first`, as the loop normal of a
// moved origin gives it.
Vec3 corner_moved_normal(const Vec3& first, const std::array<Vec3, 3>& corners) {
  std::array<Vec3, 3> p = corners;
  // The first entry of `corners` is overwritten, so both calls in the orientation test can pass
  // the same array.
  p[0] = first;
  Vec3 n;
  for (std::size_t i = 0; i < 3; ++i) {
    const Vec3& P = p[i];
    const Vec3& Q = p[(i + 1) % 3];
    n.x += (P.y - Q.y) * (P.z + Q.z);
    n.y += (P.z - Q.z) * (P.x + Q.x);
    n.z += (P.x - Q.x) * (P.y + Q.y);
  }
  // The Newell sum can come out exactly zero; the cross product of the two edges leaving the moved
  // corner is a second attempt at a direction. The caller still checks the length of the result.
  if (n.length() == 0.0) n = Vec3::cross(p[1] - first, p[2] - first);
  n.normalize();
  return n;
}

// The triangle (V, b, c) keeps facing the same way when V moves from `from` to `to`.
bool corner_move_keeps_orientation(const Vec3& from, const Vec3& to, const Vec3& b, const Vec3& c) {
  const Vec3 current = corner_moved_normal(from, {from, b, c});
  const Vec3 moved = corner_moved_normal(to, {from, b, c});
  // A triangle without a usable normal has no orientation to keep, so the move is refused.
  if (!is_unit(moved) || !is_unit(current)) return false;
  // For unit normals, 0.001 lets the triangle turn by just under 90 degrees, about 89.94.
  return !(Vec3::dot(current, moved) < 0.001);
}

void grow_colors(MeshRepairContext& context, const MeshRepairContext::Color& halfedge_color,
                 const MeshRepairContext::Color& face_color) {
  // resize gives the colours only to the added entries; those already stored keep theirs.
  context.halfedge_colors.resize(context.mesh.m_halfedges.size(),
                                 MeshRepairContext::ColorPair{halfedge_color, halfedge_color});
  context.face_colors.resize(context.mesh.m_faces.size(), face_color);
}

}  // namespace

// Takes the two shortest edges as unit vectors and tests their cross product, so the answer
// depends on the angle and not on the size of the triangle. Corners at x = 0, 1 and 2 on one line
// give edge lengths 1, 1 and 2, and the two short edges are parallel: degenerate. The negated
// comparison makes a NaN degenerate too.
bool is_degenerate_triangle(const Vec3& P, const Vec3& Q, const Vec3& R) {
  const std::array<Vec3, 3> edges{Q - P, R - Q, P - R};
  std::array<int, 3> order{0, 1, 2};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return edges[static_cast<std::size_t>(a)].squared_length() <
           edges[static_cast<std::size_t>(b)].squared_length();
  });
  const Vec3 a = edges[static_cast<std::size_t>(order[0])].normalized();
  const Vec3 b = edges[static_cast<std::size_t>(order[1])].normalized();
  return !(Vec3::cross(a, b).length() > 0.0);
}

// Foot of the perpendicular from S, or nothing when it falls outside the segment; both ends count
// as inside. With P = (0,0,0) and E = (4,0,0), S = (1,2,0) gives l = 1 and the foot (1,0,0), while
// S = (5,2,0) gives l = 5 and no foot.
std::optional<Vec3> project_onto_segment(const Vec3& P, const Vec3& E, const Vec3& S) {
  const Vec3 d = (E - P).normalized();
  const double l = Vec3::dot(S - P, d);
  if (l < 0.0 || l > (E - P).length()) return std::nullopt;
  return P + d * l;
}

bool is_close_projection(const Vec3& S, const Vec3& T, const Vec3& F) {
  const Vec3 to_foot = (F - T).normalized();
  const Vec3 to_point = (S - T).normalized();
  // A cosine above 0.8 means that S and F are seen from T less than about 37 degrees apart. A foot
  // 1 from T with S 0.04 beside it gets the limit 0.05 and is close; a foot 0.01 from T with the
  // same offset has cosine 0.24, gets 0.001 and is not.
  const double limit = Vec3::dot(to_foot, to_point) > 0.8 ? 0.05 : 0.001;
  return (S - F).length() < limit;
}

Vec3 blended_merge_point(const Vec3& A, const Vec3& nA, const Vec3& B, const Vec3& nB) {
  const Vec3 midpoint = (A + B) * 0.5;
  const double c = (A - B).length();
  // The midpoint is used where the normals cannot steer the result: one is not a unit vector, the
  // points nearly coincide so that their direction means little, or the normals are almost
  // parallel.
  if (!(nA.length() > 0.99) || !(nB.length() > 0.99) || c < 0.001 || Vec3::dot(nA, nB) > 0.99) {
    return midpoint;
  }
  const Vec3 u = (A - B) / c;
  const double f = std::abs(Vec3::dot(u, nA));
  const double g = std::abs(Vec3::dot(u, nB));
  // The line A-B lies nearly in both planes here, and dividing by f + g would blow up small
  // errors.
  if (f + g < 0.01) return midpoint;
  // The weights put the point equally far from the plane at A and the plane at B. With c = 1, f =
  // 0.6 and g = 0.2, A weighs 0.75: the point is 0.25 from A, so 0.25 * 0.6 = 0.15 off A's plane,
  // and 0.75 * 0.2 = 0.15 off B's.
  return A * (f / (f + g)) + B * (g / (f + g));
}

// Splits (A, B, C) at V on the edge A-B: F0 keeps (A, V, C) with h0 and r, and a new face takes
// (V, B, C) with q. Returns the half-edge V -> B. The checks come before the first change, so a
// null result leaves the mesh untouched. The neighbour across A-B is not split here.
DequeHalfedge* MeshRepairContext::split_triangle_edge_at_vertex(int a, DequeVertex* V) {
  DequeHalfedge* h0 = mesh.halfedge_at(a);
  if (h0 == nullptr || V == nullptr || h0->next == nullptr || h0->next->next == nullptr ||
      h0->face == nullptr) {
    return nullptr;
  }
  DequeHalfedge* q = h0->next;
  DequeHalfedge* r = q->next;
  if (h0->origin == nullptr || q->origin == nullptr || r->origin == nullptr) return nullptr;
  const Vec3 A = h0->origin->position;
  const Vec3 B = q->origin->position;
  DequeVertex* C = r->origin;
  if (is_degenerate_triangle(A, C->position, V->position) ||
      is_degenerate_triangle(B, C->position, V->position)) {
    return nullptr;
  }
  DequeFace* F0 = h0->face;
  // h0, q and r are used after these additions, so the half-edge container must keep its elements
  // in place when it grows.
  DequeHalfedge* R = mesh.copy_halfedge(a);
  DequeHalfedge* P = mesh.copy_halfedge(a);
  DequeHalfedge* Q = mesh.copy_halfedge(a);
  R->origin = V;
  R->twin = nullptr;
  P->origin = V;
  P->face = F0;
  Q->origin = C;
  // P and Q are the two sides of the new edge V-C; R, on the split edge, starts without a twin.
  P->twin = Q;
  Q->twin = P;
  auto list_at_origin = [this](DequeHalfedge* h) {
    const auto index = static_cast<std::size_t>(h->origin->id);
    if (mesh.m_vertex_outgoing.size() <= index) mesh.m_vertex_outgoing.resize(index + 1);
    mesh.m_vertex_outgoing[index].insert(h->id);
  };
  // The list is chosen by the origin's id, so this must follow the origin assignments above.
  list_at_origin(R);
  list_at_origin(P);
  list_at_origin(Q);

  h0->next = P;
  P->prev = h0;
  P->next = r;
  r->prev = P;
  // The old first half-edge may have been q, which moves to the new face; P is sure to stay in
  // this one.
  F0->first = P;

  DequeFace* F1 = mesh.copy_face(F0->id);
  F1->first = R;
  F1->inner_loops.clear();
  R->next = q;
  q->prev = R;
  q->next = Q;
  Q->prev = q;
  Q->next = R;
  R->prev = Q;
  R->face = F1;
  q->face = F1;
  Q->face = F1;

  // The colour lists are grown before the two faces are painted, so the new face has an entry.
  grow_colors(*this, Color{1.0f, 0.0f, 1.0f}, Color{0.0f, 0.0f, 0.0f});
  face_color(F0->id) = Color{0.5f, 0.0f, 0.5f};
  face_color(F1->id) = Color{1.0f, 0.0f, 1.0f};
  F0->update_normal();
  F1->update_normal();
  return R;
}

// Tests both halves of a split that has not been made yet, reading the triangle without changing
// it. Missing links give false, which makes zip_split_point stay with the foot F.
bool MeshRepairContext::split_keeps_orientation(const Vec3& F, const Vec3& M, int a) {
  const DequeHalfedge* h0 = mesh.halfedge_at(a);
  if (h0 == nullptr || h0->next == nullptr || h0->next->next == nullptr) return false;
  const DequeHalfedge* q = h0->next;
  const DequeHalfedge* r = q->next;
  if (h0->origin == nullptr || q->origin == nullptr || r->origin == nullptr) return false;
  const Vec3 A = h0->origin->position;
  const Vec3 B = q->origin->position;
  const Vec3 C = r->origin->position;
  // V -> B in (V, B, C) and V -> C in (A, V, C), whose loop from V runs V, C, A.
  return corner_move_keeps_orientation(F, M, B, C) && corner_move_keeps_orientation(F, M, C, A);
}

// Reads the two half-edges as X -> T -> Y and projects the far end of the shorter one onto the
// longer. With T = (0,0,0), X = (3,0,0) and Y = (2,0.01,0), the foot is (2,0,0), 0.01 from Y and
// within 0.05, so a split point is returned.
std::optional<Vec3> zip_split_point(const DequeHalfedge& earlier, const DequeHalfedge& later,
                                    MeshRepairContext& context) {
  if (earlier.origin == nullptr || later.origin == nullptr || later.target_vertex() == nullptr ||
      earlier.face == nullptr || later.face == nullptr) {
    return std::nullopt;
  }
  const bool earlier_longer = earlier.length() > later.length();
  const DequeHalfedge& longer = earlier_longer ? earlier : later;
  const DequeHalfedge& shorter = earlier_longer ? later : earlier;
  const Vec3 T = later.origin->position;
  const Vec3 X = earlier.origin->position;
  const Vec3 Y = later.target_vertex()->position;
  const Vec3 E = earlier_longer ? X : Y;
  const Vec3 S = earlier_longer ? Y : X;
  const std::optional<Vec3> F = project_onto_segment(T, E, S);
  if (!F || !is_close_projection(S, T, *F)) return std::nullopt;
  const Vec3 M = blended_merge_point(*F, longer.face->normal, S, shorter.face->normal);
  // The foot lies on the edge itself, so it is the fallback when the blended point would turn one
  // of the halves over.
  return context.split_keeps_orientation(*F, M, longer.id) ? M : *F;
}

}  // namespace KestGeometry
