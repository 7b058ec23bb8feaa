/*
 * Describes small solids as points plus loops of point indices, and turns such descriptions into
 * linked half-edge meshes. The shape functions mostly go through add_plane_face, which gives every
 * face a plane of its own; build_loop_mesh then creates the faces, links each loop and pairs twins
 * by their end indices. Since vertices and faces keep the order of the description, tests can name
 * elements by index and reach the half-edges with find_edge or loop_edge. Reordering points or
 * faces in a shape therefore changes what those tests address.
 */
#include "KestGeometry/tests/support/KernelFixtures.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {

// Adds a face on a new plane through its first point with the loop's normal.
void add_plane_face(LoopSolid& body, LoopFace face, const Vec3& normal) {
  AnalyticalSurfaceData s;
  s.set_plane(body.points.at(static_cast<std::size_t>(face.loop.at(0))), normal);
  // Taken before the push, so the index equals the position the surface is about to get.
  s.index = static_cast<int>(body.surfaces.size());
  s.local_index = s.index;
  // Replaces the surface given by the caller, which is why callers can pass 0.
  face.surface = s.index;
  body.surfaces.push_back(s);
  body.faces.push_back(std::move(face));
}

// The normal follows from the direction of the loop, so the indices must run counter-clockwise
// seen from outside.
void add_plane_face(LoopSolid& body, const std::vector<int>& loop) {
  add_plane_face(body, LoopFace{loop, {}, 0}, newell_normal(body.points, loop));
}

}  // namespace

LoopSolid to_loop_solid(const TestSolid& body) {
  LoopSolid result;
  result.name = body.name;
  result.points = body.points;
  result.surfaces = body.surfaces;
  for (const TestFace& f : body.faces) result.faces.push_back({f.loop, {}, f.surface});
  return result;
}

void build_loop_mesh(const LoopSolid& body, DequeMesh& mesh, const BuildOptions& options) {
  // Surfaces and points go in first, because the faces and half-edges below refer to them by
  // index.
  add_surfaces_and_points(body.surfaces, body.points, mesh, options);

  // Keyed by direction: 2 -> 3 and 3 -> 2 are separate entries, and an entry with more than one
  // half-edge marks an edge that cannot be paired without doubt.
  std::map<std::pair<int, int>, std::vector<DequeHalfedge*>> by_ends;
  std::vector<std::vector<DequeHalfedge*>> outer_loops;
  for (const LoopFace& lf : body.faces) {
    DequeFace* face = mesh.add_face_on_surface(lf.surface);
    const BrepSurfaceData& surface = mesh.m_surfaces.at(static_cast<std::size_t>(lf.surface));
    // A curved surface has no single normal, so the facet takes the one of its own loop.
    if (surface.type != Plane) face->normal = newell_normal(body.points, lf.loop);

    auto make_loop = [&](const std::vector<int>& indices) {
      std::vector<DequeHalfedge*> loop;
      for (int v : indices) {
        DequeHalfedge* h = mesh.add_halfedge();
        h->origin = &mesh.m_vertices.at(static_cast<std::size_t>(v));
        h->face = face;
        loop.push_back(h);
      }
      // A second pass, because next and prev can be linked only when the whole loop exists.
      for (std::size_t i = 0; i < loop.size(); ++i) {
        DequeHalfedge* h = loop[i];
        h->next = loop[(i + 1) % loop.size()];
        h->prev = loop[(i + loop.size() - 1) % loop.size()];
        // The first half-edge to leave a vertex stays its outgoing one; later faces do not replace
        // it.
        if (h->origin->halfedge == nullptr) h->origin->halfedge = h;
        if (mesh.m_state <= 0) {
          mesh.m_vertex_outgoing.at(static_cast<std::size_t>(h->origin->id)).insert(h->id);
        }
        const int from = indices[i];
        const int to = indices[(i + 1) % indices.size()];
        by_ends[{from, to}].push_back(h);
        if (surface.type == Cylinder) {
          const Vec3 d = body.points[static_cast<std::size_t>(to)] -
                         body.points[static_cast<std::size_t>(from)];
          // Marks edges within about 0.08 degrees of the cylinder's axis, in either direction. The
          // length is tested first, since a zero-length edge has no direction to normalise.
          h->generator = d.squared_length() > 0 &&
                         std::fabs(Vec3::dot(d.normalized(), surface.axis)) > 0.999999;
        }
      }
      return loop;
    };
    outer_loops.push_back(make_loop(lf.loop));
    // Every loop, holes included, needs at least one index, as its first half-edge is taken here.
    face->first = outer_loops.back().front();
    for (const std::vector<int>& hole : lf.holes)
      face->inner_loops.push_back(make_loop(hole).front());
  }
  if (!options.twins) return;
  for (auto& [ends, list] : by_ends) {
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (list.size() == 1 && opposite != by_ends.end() && opposite->second.size() == 1) {
      // Only one side is written here; the other is written when the loop reaches the reversed
      // key. With 2 -> 3 present twice and 3 -> 2 once, neither visit links anything.
      list.front()->twin = opposite->second.front();
    }
  }
  // Positions count along outer loops only, so half-edges of holes cannot be named here. An index
  // out of range throws.
  for (const std::array<int, 4>& t : body.twins) {
    DequeHalfedge* a =
        outer_loops.at(static_cast<std::size_t>(t[0])).at(static_cast<std::size_t>(t[1]));
    DequeHalfedge* b =
        outer_loops.at(static_cast<std::size_t>(t[2])).at(static_cast<std::size_t>(t[3]));
    a->twin = b;
    b->twin = a;
  }
}

// The end is read from the next half-edge and not from the twin, so open edges are found as well.
DequeHalfedge* find_edge(DequeMesh& mesh, int from, int to) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.origin == nullptr || h.next == nullptr) continue;
    if (h.origin->id == from && h.next->origin != nullptr && h.next->origin->id == to) return &h;
  }
  return nullptr;
}

DequeHalfedge* loop_edge(DequeMesh& mesh, int face, int position) {
  DequeHalfedge* h = mesh.m_faces.at(static_cast<std::size_t>(face)).first;
  // A position past the end wraps round: position 5 of a four-edge loop is position 1.
  for (int i = 0; i < position && h != nullptr; ++i) h = h->next;
  return h;
}

TestSolid make_octahedron() {
  TestSolid body;
  body.name = "octahedron";
  body.points = {Vec3(1, 0, 0),  Vec3(-1, 0, 0), Vec3(0, 1, 0),
                 Vec3(0, -1, 0), Vec3(0, 0, 1),  Vec3(0, 0, -1)};
  // Loop 0, 2, 4 has a normal along (1, 1, 1), which points outwards. The lower four loops swap
  // the first two indices of the upper ones to point outwards too.
  const std::vector<std::vector<int>> loops = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                               {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const std::vector<int>& loop : loops) {
    AnalyticalSurfaceData s;
    s.set_plane(body.points[static_cast<std::size_t>(loop[0])], newell_normal(body.points, loop));
    s.index = static_cast<int>(body.surfaces.size());
    s.local_index = s.index;
    body.faces.push_back({loop, s.index});
    body.surfaces.push_back(s);
  }
  return body;
}

LoopSolid make_vertex_fan(const std::vector<double>& arm_lengths) {
  LoopSolid body;
  body.name = "vertex fan";
  body.points.emplace_back(0, 0, 0);
  const double kTwoPi = 6.283185307179586;
  const int n = static_cast<int>(arm_lengths.size());
  for (int i = 0; i < n; ++i) {
    const double angle = kTwoPi * i / n;
    const double length = arm_lengths[static_cast<std::size_t>(i)];
    body.points.emplace_back(length * std::cos(angle), length * std::sin(angle), 0.0);
  }
  AnalyticalSurfaceData s;
  s.set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  s.index = 0;
  s.local_index = 0;
  body.surfaces.push_back(s);
  // The last triangle wraps to the first arm: with four arms, i = 4 gives 0, 4, 1.
  for (int i = 1; i <= n; ++i) body.faces.push_back({{0, i, i % n + 1}, {}, 0});
  return body;
}

LoopSolid make_holed_plate(const std::vector<KestMath::Vec2d>& hole) {
  LoopSolid body;
  body.name = "holed plate";
  const int k = static_cast<int>(hole.size());
  for (double z : {0.0, 1.0}) {
    body.points.insert(body.points.end(),
                       {Vec3(0, 0, z), Vec3(4, 0, z), Vec3(4, 4, z), Vec3(0, 4, z)});
  }
  for (double z : {0.0, 1.0}) {
    for (const KestMath::Vec2d& p : hole) body.points.emplace_back(p.x, p.y, z);
  }
  // The modulo lets callers pass i + 1 at the last edge: for a square hole, hole_bottom(4) is 8
  // again, while hole_top(1) is 13.
  auto hole_bottom = [&](int i) { return 8 + (i % k); };
  auto hole_top = [&](int i) { return 8 + k + (i % k); };

  LoopFace top{{4, 5, 6, 7}, {{}}, 0};
  // The top's hole runs backwards and the bottom's forwards, so that each is clockwise seen from
  // its own side of the plate.
  for (int i = k - 1; i >= 0; --i) top.holes[0].push_back(hole_top(i));
  LoopFace bottom{{0, 3, 2, 1}, {{}}, 0};
  for (int i = 0; i < k; ++i) bottom.holes[0].push_back(hole_bottom(i));
  add_plane_face(body, top, Vec3(0, 0, 1));
  add_plane_face(body, bottom, Vec3(0, 0, -1));
  // Wall 0 is 0, 1, 5, 4, and wall 3 wraps to 3, 0, 4, 7.
  for (int i = 0; i < 4; ++i) add_plane_face(body, {i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i});
  for (int i = 0; i < k; ++i) {
    // Starts at i + 1, opposite to the outer walls, because these walls face into the hole: the
    // first one of the square hole is 9, 8, 12, 13.
    add_plane_face(body, {hole_bottom(i + 1), hole_bottom(i), hole_top(i), hole_top(i + 1)});
  }
  return body;
}

LoopSolid make_square_hole_plate() { return make_holed_plate({{1, 1}, {3, 1}, {3, 3}, {1, 3}}); }

LoopSolid make_spike_face() {
  LoopSolid body;
  body.name = "spike";
  body.points = {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(3, 3, 0)};
  // Point 2 occurs twice, and 2 -> 3 and 3 -> 2 each occur once, so the automatic pairing joins
  // them within this one face.
  add_plane_face(body, LoopFace{{0, 1, 2, 3, 2}, {}, 0}, Vec3(0, 0, 1));
  return body;
}

LoopSolid make_zero_length_edge_cube() {
  LoopSolid body;
  body.name = "zero-length edge";
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0, 0, 1),
                 Vec3(1, 0, 1), Vec3(1, 1, 1), Vec3(0, 1, 1), Vec3(1, 1, 1)};
  add_plane_face(body, LoopFace{{0, 3, 2, 1}, {}, 0}, Vec3(0, 0, -1));
  // Pairing goes by index and not by position, so 6 -> 8 here finds 8 -> 6 in the back face
  // although both ends coincide.
  add_plane_face(body, LoopFace{{4, 5, 6, 8, 7}, {}, 0}, Vec3(0, 0, 1));
  add_plane_face(body, LoopFace{{0, 1, 5, 4}, {}, 0}, Vec3(0, -1, 0));
  add_plane_face(body, LoopFace{{3, 7, 8, 6, 2}, {}, 0}, Vec3(0, 1, 0));
  add_plane_face(body, LoopFace{{0, 4, 7, 3}, {}, 0}, Vec3(-1, 0, 0));
  add_plane_face(body, LoopFace{{1, 2, 6, 5}, {}, 0}, Vec3(1, 0, 0));
  return body;
}

LoopSolid make_collapsed_corner_quad() {
  LoopSolid body;
  body.name = "collapsed corner";
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)};
  // By position this loop runs out to point 1 through (0, 1, 0) and back the same way. It encloses
  // no area, so no normal can be computed from it and one has to be given.
  add_plane_face(body, LoopFace{{0, 2, 1, 4}, {}, 0}, Vec3(0, 0, -1));
  add_plane_face(body, {0, 4, 1, 3});
  add_plane_face(body, {0, 3, 2});
  add_plane_face(body, {1, 2, 3});
  return body;
}

}  // namespace KestGeometryTest
