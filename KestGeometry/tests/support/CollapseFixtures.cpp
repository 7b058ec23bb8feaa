/*
 * Builds small solids and half-edge meshes with awkward topology: coincident faces, zero-length
 * edges, collinear triangles and a loop that runs out to a point and back. Some builders return a
 * LoopSolid, which still has to be turned into a mesh; the others fill the caller's DequeMesh and
 * then add by hand the links that depend on the finished half-edges. Solids with plane faces are
 * assembled through add_plane_face, which reads the body's points, so those must be filled in
 * first. Partnered boxes are built as one mesh, then searched for facing faces with equal corners,
 * which partner_faces ties together. Vertex, face and surface numbers are written out literally,
 * so reordering points or faces breaks the loops and links that name them.
 */
#include "KestGeometry/tests/support/CollapseFixtures.h"

#include <cmath>
#include <cstddef>
#include <set>

#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {

// Absolute distance, not scaled to the model: corners must be closer than this to count as one
// point.
constexpr double kSame = 1e-9;

bool same_point(const Vec3& a, const Vec3& b) { return (a - b).length() < kSame; }

// Needs a non-null first half-edge and a next on each one it visits. The cap of 1000 entries ends
// the walk on a loop that never comes back to its start.
std::vector<DequeHalfedge*> outer_loop(DequeFace& face) {
  std::vector<DequeHalfedge*> loop;
  DequeHalfedge* h = face.first;
  do {
    loop.push_back(h);
    h = h->next;
  } while (h != face.first && loop.size() < 1000);
  return loop;
}

// The corner positions of the face's outer loop cover the same points as those of `other`.
bool same_corners(DequeFace& a, DequeFace& b) {
  const std::vector<DequeHalfedge*> la = outer_loop(a);
  const std::vector<DequeHalfedge*> lb = outer_loop(b);
  // With equal sizes, one-way matching is enough as long as no loop repeats a position; order and
  // winding are ignored, since facing faces run opposite ways.
  if (la.size() != lb.size()) return false;
  for (const DequeHalfedge* h : la) {
    bool found = false;
    for (const DequeHalfedge* g : lb)
      found = found || same_point(h->origin->position, g->origin->position);
    if (!found) return false;
  }
  return true;
}

void add_plane_face(LoopSolid& body, const std::vector<int>& loop, const Vec3& normal) {
  AnalyticalSurfaceData s;
  s.set_plane(body.points.at(static_cast<std::size_t>(loop.at(0))), normal);
  // Taken before the push_back below, so the index is the slot the surface is about to occupy.
  // Each call adds a surface of its own, even for coplanar faces.
  s.index = static_cast<int>(body.surfaces.size());
  s.local_index = s.index;
  body.faces.push_back({loop, {}, s.index});
  body.surfaces.push_back(s);
}

}  // namespace

// Records the partnership both ways, then compares each half-edge of one loop with each of the
// other. The faces must already coincide: corners without a match are simply left unlinked.
void partner_faces(DequeMesh& mesh, int a, int b) {
  DequeFace& fa = mesh.m_faces.at(static_cast<std::size_t>(a));
  DequeFace& fb = mesh.m_faces.at(static_cast<std::size_t>(b));
  fa.partner = b;
  fb.partner = a;
  for (DequeHalfedge* h : outer_loop(fa)) {
    for (DequeHalfedge* g : outer_loop(fb)) {
      // Partnered faces are wound oppositely, so h matches g when h's start is g's end and h's end
      // is g's start.
      if (same_point(h->origin->position, g->next->origin->position) &&
          same_point(h->next->origin->position, g->origin->position)) {
        DequeHalfedge::link_related(*h, *g);
      }
      if (same_point(h->origin->position, g->origin->position)) {
        DequeVertex::link_related(*h->origin, *g->origin);
      }
    }
  }
}

// Merges the boxes into one solid without sharing points, so touching boxes stay topologically
// separate and meet only through the related links.
void make_partnered_boxes(DequeMesh& mesh, const std::vector<std::pair<Vec3, Vec3>>& boxes,
                          int state) {
  TestSolid all;
  for (const auto& [low, high] : boxes) {
    const TestSolid box = make_box(low, high, FaceStyle::Polygons);
    const int point_base = static_cast<int>(all.points.size());
    const int surface_base = static_cast<int>(all.surfaces.size());
    all.points.insert(all.points.end(), box.points.begin(), box.points.end());
    for (TestFace face : box.faces) {
      // Shifts box-local numbers past those already stored: with eight points per box, corner 3 of
      // the second box becomes 11.
      for (int& v : face.loop) v += point_base;
      face.surface += surface_base;
      all.faces.push_back(face);
    }
    for (AnalyticalSurfaceData s : box.surfaces) {
      s.index += surface_base;
      s.local_index = s.index;
      all.surfaces.push_back(s);
    }
  }
  build_deque_mesh(all, mesh, {0, 0, state, true});
  for (std::size_t a = 0; a < mesh.m_faces.size(); ++a) {
    for (std::size_t b = a + 1; b < mesh.m_faces.size(); ++b) {
      // Relies on six faces per box, kept in box order: faces 0 to 5 give 0, faces 6 to 11 give 1.
      if (a / 6 == b / 6) continue;  // same box
      DequeFace& fa = mesh.m_faces[a];
      DequeFace& fb = mesh.m_faces[b];
      if (Vec3::dot(fa.normal, fb.normal) < -0.99 && same_corners(fa, fb)) {
        partner_faces(mesh, static_cast<int>(a), static_cast<int>(b));
      }
    }
  }
}

LoopSolid make_box_with_edge_vertex(double size) {
  LoopSolid body =
      to_loop_solid(make_box(Vec3(0, 0, 0), Vec3(size, size, size), FaceStyle::Polygons));
  body.name = "box with an edge vertex";
  body.points.emplace_back(size / 2, 0, 0);
  // Point 8 is the midpoint just appended. Both faces on the edge between 0 and 1 get it, here as
  // 1 -> 8 -> 0 and in face 2 as 0 -> 8 -> 1, so their half-edges still run opposite ways.
  body.faces[0].loop = {0, 2, 3, 1, 8};
  body.faces[2].loop = {0, 8, 1, 5, 4};
  return body;
}

LoopSolid make_sliver_on_edge() {
  LoopSolid body;
  body.name = "sliver on an edge";
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0.5, 0, 0)};
  add_plane_face(body, {0, 2, 1}, Vec3(0, 0, -1));
  add_plane_face(body, {0, 4, 1, 3}, Vec3(0, -1, 0));
  add_plane_face(body, {0, 3, 2}, Vec3(-1, 0, 0));
  add_plane_face(body, {1, 2, 3}, Vec3(1, 1, 1).normalized());
  // Points 0, 1 and 4 are collinear, so this triangle has no area and its normal must be given. It
  // fills the gap between 1 -> 0 of the first face and 0 -> 4 -> 1 of the second.
  add_plane_face(body, {0, 1, 4}, Vec3(0, -1, 0));
  return body;
}

LoopSolid make_zero_length_loop_cube() {
  LoopSolid body;
  body.name = "zero-length loop edge";
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0),
                 Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1), Vec3(0, 1, 1)};
  add_plane_face(body, {0, 3, 2, 1}, Vec3(0, 0, -1));
  add_plane_face(body, {4, 5, 6, 6, 7}, Vec3(0, 0, 1));
  add_plane_face(body, {0, 1, 5, 4}, Vec3(0, -1, 0));
  add_plane_face(body, {3, 7, 6, 6, 2}, Vec3(0, 1, 0));
  add_plane_face(body, {0, 4, 7, 3}, Vec3(-1, 0, 0));
  add_plane_face(body, {1, 2, 6, 5}, Vec3(1, 0, 0));
  // The edge 6 -> 6 has the same ends in both directions, so the pair is named explicitly:
  // position 2 in the loop of face 1 and position 2 in that of face 3.
  body.twins.push_back({1, 2, 3, 2});
  return body;
}

LoopSolid make_stacked_cylinder(double radius, double height, int segments, int rows) {
  LoopSolid body;
  body.name = "stacked cylinder";
  const double kTwoPi = 6.283185307179586;
  for (int r = 0; r <= rows; ++r) {
    for (int i = 0; i < segments; ++i) {
      const double angle = kTwoPi * i / segments;
      body.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle),
                               height * r / rows);
    }
  }
  // Wraps around the ring: with 4 segments, at(1, 4) is 4 again, so the quad at r = 1, i = 3 is 7,
  // 4, 8, 11.
  auto at = [segments](int r, int i) { return r * segments + (i % segments); };
  std::vector<int> bottom;
  // Runs backwards so that the bottom cap is wound to face down, against the top cap.
  for (int i = segments - 1; i >= 0; --i) bottom.push_back(at(0, i));
  std::vector<int> top;
  for (int i = 0; i < segments; ++i) top.push_back(at(rows, i));
  add_plane_face(body, bottom, Vec3(0, 0, -1));
  add_plane_face(body, top, Vec3(0, 0, 1));
  AnalyticalSurfaceData mantle;
  mantle.type = Cylinder;
  mantle.axis = Vec3(0, 0, 1);
  mantle.radius = radius;
  mantle.reversed = true;
  // The two caps added above took surfaces 0 and 1; the mantle must follow them, as its quads name
  // surface 2.
  mantle.index = 2;
  mantle.local_index = 2;
  body.surfaces.push_back(mantle);
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < segments; ++i) {
      body.faces.push_back({{at(r, i), at(r, i + 1), at(r + 1, i + 1), at(r + 1, i)}, {}, 2});
    }
  }
  return body;
}

void make_zero_length_triangles(DequeMesh& mesh, int state) {
  const LoopSolid quads = make_zero_length_edge_cube();
  LoopSolid triangles = quads;
  triangles.faces.clear();
  for (const LoopFace& f : quads.faces) {
    // Fans each loop out from its first corner: five corners give the triangles (0, 1, 2), (0, 2,
    // 3) and (0, 3, 4).
    for (std::size_t i = 1; i + 1 < f.loop.size(); ++i) {
      triangles.faces.push_back({{f.loop[0], f.loop[i], f.loop[i + 1]}, {}, f.surface});
    }
  }
  build_loop_mesh(triangles, mesh, {0, 0, state, true});
  DequeVertex& kept = mesh.m_vertices.at(6);
  DequeVertex& merged = mesh.m_vertices.at(8);
  // Merges vertex 8 into 6 only after the build, which therefore still sees two vertices. An edge
  // between them ends up with both ends on 6, while its triangles stay in the mesh.
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin != &merged) continue;
    h.origin = &kept;
    // The outgoing sets are moved along only for a state of zero or less; for other states just
    // the origins change.
    if (state <= 0) {
      mesh.m_vertex_outgoing.at(8).erase(h.id);
      mesh.m_vertex_outgoing.at(6).insert(h.id);
    }
  }
  mesh.m_deleted_vertices.insert(8);
}

// The last face walks 1 -> 0 -> 4 -> 0 -> 1, so vertex 0 occurs twice in its loop and the edge to
// 4 is used in both directions by the same face.
void make_spiked_lens_tetrahedron(DequeMesh& mesh) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1),
                                    Vec3(0.5, -0.5, -0.5)};
  build_faces(mesh, points,
              {{{0, 2, 1}, {}, 0},
               {{0, 1, 3}, {}, 1},
               {{0, 3, 2}, {}, 2},
               {{1, 2, 3}, {}, 3},
               {{1, 0, 4, 0}, {}, 4}});
  // Each direction of the edge 0-1 occurs twice: pair the triangles' with the lens's.
  DequeHalfedge::link_twin(*find_halfedge(mesh, 0, 1, 0), *find_halfedge(mesh, 1, 0, 1));
  DequeHalfedge::link_twin(*find_halfedge(mesh, 1, 0, 0), *find_halfedge(mesh, 0, 1, 1));
}

void make_coincident_pentagons(DequeMesh& mesh) {
  const std::vector<Vec3> copy = {Vec3(0, 0, 0), Vec3(1, 0, 0),  Vec3(2, 0, 0), Vec3(2, 1, 0),
                                  Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(2, -1, 0)};
  std::vector<Vec3> points = copy;
  points.insert(points.end(), copy.begin(), copy.end());
  build_faces(mesh, points,
              {{{0, 1, 2, 3, 4}, {}, 0},
               {{2, 1, 0, 5, 6}, {}, 0},
               {{7, 8, 9, 10, 11}, {}, 1},
               {{9, 8, 7, 12, 13}, {}, 1}});
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {1, 0}, {2, 1}}) {
    // Related half-edges run opposite ways, so the ends swap: 0 -> 1 of the first face is tied to
    // 8 -> 7 of the fourth, which lies across the line.
    DequeHalfedge::link_related(*find_halfedge(mesh, from, to),
                                *find_halfedge(mesh, to + 7, from + 7));
  }
  for (int v : {0, 1, 2}) {
    DequeVertex::link_related(mesh.m_vertices[static_cast<std::size_t>(v)],
                               mesh.m_vertices[static_cast<std::size_t>(v + 7)]);
  }
}

// Deleted elements keep their slots and are only listed in the deleted sets, so the live number is
// the difference of the two sizes.
LiveCounts live_counts(const DequeMesh& mesh) {
  LiveCounts c;
  c.vertices = mesh.m_vertices.size() - mesh.m_deleted_vertices.size();
  c.halfedges = mesh.m_halfedges.size() - mesh.m_deleted_halfedges.size();
  c.faces = mesh.m_faces.size() - mesh.m_deleted_faces.size();
  return c;
}

}  // namespace KestGeometryTest
