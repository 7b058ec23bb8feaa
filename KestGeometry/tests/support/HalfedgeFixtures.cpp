/*
 * Builds small half-edge meshes in two ways: from vertex loops that are linked here, or by merging
 * two boxes into one solid and handing it to the solid mesh builder. The loop route creates
 * surfaces, vertices, half-edges and loops in that order and then pairs twins only where the
 * pairing is unambiguous. The odd topologies rely on this: they let the automatic pairing skip an
 * edge and then leave it open or link it by hand. Half-edges are found again by their end
 * vertices.
 */
#include "KestGeometry/tests/support/HalfedgeFixtures.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

using KestGeometry::DequeFace;

namespace {


std::vector<Vec3> tetrahedron_points() {
  return {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
}

// Every loop is counter-clockwise seen from outside, so each of the six edges runs once each way:
// 1 to 0 in face 0, 0 to 1 in face 1.
std::vector<FixtureFace> tetrahedron_faces() {
  return {{{0, 2, 1}, {}, 0}, {{0, 1, 3}, {}, 1}, {{0, 3, 2}, {}, 2}, {{1, 2, 3}, {}, 3}};
}

}  // namespace

void build_faces(DequeMesh& mesh, const std::vector<Vec3>& points,
                 const std::vector<FixtureFace>& faces, const FixtureOptions& options) {
  mesh.m_state = options.state;
  mesh.m_initialized = options.state >= 0;

  int surface_count = 0;
  for (const FixtureFace& f : faces) surface_count = std::max(surface_count, f.surface + 1);
  // A number below the maximum that no face names still gets a surface, with the default origin
  // and normal +z, so that surface indices match the numbers in the faces.
  for (int s = 0; s < surface_count; ++s) {
    Vec3 origin;
    Vec3 normal(0, 0, 1);
    for (const FixtureFace& f : faces) {
      if (f.surface != s) continue;
      origin = points.at(static_cast<std::size_t>(f.outer.at(0)));
      normal = newell_normal(points, f.outer);
      break;
    }
    mesh.add_surface(origin.x, origin.y, origin.z, normal.x, normal.y, normal.z, -1, -1, -1, -1, 0,
                     0);
  }
  // Loops index the mesh's vertices directly by point number, which is why the mesh must start
  // empty.
  for (const Vec3& p : points) mesh.add_vertex(p.x, p.y, p.z);

  // Keyed by (from, to), so the two directions of an edge are counted apart.
  std::map<std::pair<int, int>, std::vector<DequeHalfedge*>> by_ends;
  for (const FixtureFace& given : faces) {
    DequeFace* face = mesh.add_face_on_surface(given.surface);
    face->normal = newell_normal(points, given.outer);
    auto make_loop = [&](const std::vector<int>& loop) {
      std::vector<DequeHalfedge*> hs;
      for (const int v : loop) {
        DequeHalfedge* h = mesh.add_halfedge();
        h->origin = &mesh.m_vertices.at(static_cast<std::size_t>(v));
        h->face = face;
        hs.push_back(h);
      }
      // Linking waits until all half-edges of the loop exist, because the last one points back to
      // the first. A loop needs at least one point, since its first half-edge is returned.
      for (std::size_t i = 0; i < hs.size(); ++i) {
        DequeHalfedge* h = hs[i];
        DequeHalfedge::link_next(*h, *hs[(i + 1) % hs.size()]);
        // The first loop to reach a vertex supplies its outgoing half-edge, so the order of the
        // faces decides which one it is.
        if (h->origin->halfedge == nullptr) h->origin->halfedge = h;
        if (mesh.m_state <= 0) {
          mesh.m_vertex_outgoing.at(static_cast<std::size_t>(h->origin->id)).insert(h->id);
        }
        by_ends[{loop[i], loop[(i + 1) % loop.size()]}].push_back(h);
      }
      return hs.front();
    };
    face->first = make_loop(given.outer);
    for (const std::vector<int>& hole : given.holes) face->inner_loops.push_back(make_loop(hole));
  }
  if (!options.pair_twins) return;
  // Both directions of an edge are keys of the map, so each visit sets one side and the opposite
  // key sets the other.
  for (auto& [ends, hs] : by_ends) {
    const auto opposite = by_ends.find({ends.second, ends.first});
    if (hs.size() == 1 && opposite != by_ends.end() && opposite->second.size() == 1) {
      hs.front()->twin = opposite->second.front();
    }
  }
}

void build_polygon(DequeMesh& mesh, const std::vector<Vec3>& points) {
  FixtureFace face;
  for (std::size_t i = 0; i < points.size(); ++i) face.outer.push_back(static_cast<int>(i));
  build_faces(mesh, points, {face}, {false, 0});
}

DequeHalfedge* find_halfedge(DequeMesh& mesh, int from, int to, int nth) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin == nullptr || h.next == nullptr || h.next->origin == nullptr) continue;
    // The count drops only when both ends match, because the tests before it cut the expression
    // short.
    if (h.origin->id == from && h.next->origin->id == to && nth-- == 0) return &h;
  }
  return nullptr;
}

void make_quad_with_hole(DequeMesh& mesh, int hole_count) {
  std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 4, 0), Vec3(0, 4, 0),
                              Vec3(1, 1, 0), Vec3(2, 1, 0), Vec3(2, 2, 0), Vec3(1, 2, 0)};
  // The hole runs 4, 7, 6, 5, clockwise against the counter-clockwise outline, which keeps the
  // face's area to the left of both loops.
  FixtureFace face{{0, 1, 2, 3}, {{4, 7, 6, 5}}, 0};
  if (hole_count > 1) {
    for (const Vec3& p :
         {Vec3(2.5, 2.5, 0), Vec3(3.5, 2.5, 0), Vec3(3.5, 3.5, 0), Vec3(2.5, 3.5, 0)}) {
      points.push_back(p);
    }
    face.holes.push_back({8, 11, 10, 9});
  }
  build_faces(mesh, points, {face}, {false, 0});
}

int make_two_cubes_sharing_corner(DequeMesh& mesh) {
  TestSolid both = make_cube(1.0, FaceStyle::Polygons);
  const TestSolid second = make_box(Vec3(1, 1, 1), Vec3(2, 2, 2), FaceStyle::Polygons);
  const int shared = 7;  // (1,1,1) of the first cube; (1,1,1) is point 0 of the second
  // Point 0 of the second cube is dropped, so its other points shift by 8 - 1 = 7: point 1 becomes
  // vertex 8, and point 0 maps to vertex 7.
  const int point_base = static_cast<int>(both.points.size()) - 1;
  const int surface_base = static_cast<int>(both.surfaces.size());
  for (std::size_t i = 1; i < second.points.size(); ++i) both.points.push_back(second.points[i]);
  for (TestFace face : second.faces) {
    for (int& v : face.loop) v = v == 0 ? shared : v + point_base;
    face.surface += surface_base;
    both.faces.push_back(face);
  }
  for (const auto& s : second.surfaces) both.surfaces.push_back(s);
  build_deque_mesh(both, mesh);
  return shared;
}

void make_two_touching_boxes(DequeMesh& mesh) {
  TestSolid both = make_cube(1.0, FaceStyle::Polygons);
  const TestSolid second = make_box(Vec3(1, 0, 0), Vec3(2, 1, 1), FaceStyle::Polygons);
  // All points are kept, so vertices 1 and 8 both lie at (1, 0, 0) yet stay separate.
  const int point_base = static_cast<int>(both.points.size());
  const int surface_base = static_cast<int>(both.surfaces.size());
  for (const Vec3& p : second.points) both.points.push_back(p);
  for (TestFace face : second.faces) {
    for (int& v : face.loop) v += point_base;
    face.surface += surface_base;
    both.faces.push_back(face);
  }
  for (const auto& s : second.surfaces) both.surfaces.push_back(s);
  build_deque_mesh(both, mesh);
}

void make_tetrahedron_with_fin(DequeMesh& mesh) {
  std::vector<Vec3> points = tetrahedron_points();
  points.emplace_back(0.5, -1, -1);
  std::vector<FixtureFace> faces = tetrahedron_faces();
  // The direction 1 to 0 now occurs in face 0 and in the fin, against a single 0 to 1, so the
  // pairing skips all three.
  faces.push_back({{1, 0, 4}, {}, 4});
  build_faces(mesh, points, faces);
}

void make_lens_tetrahedron(DequeMesh& mesh) {
  std::vector<FixtureFace> faces = tetrahedron_faces();
  faces.push_back({{1, 0}, {}, 4});
  build_faces(mesh, tetrahedron_points(), faces);
  // Each direction of the edge 0-1 occurs twice, so the builder left the four unpaired.
  DequeHalfedge* triangle_01 = find_halfedge(mesh, 0, 1, 0);
  DequeHalfedge* lens_01 = find_halfedge(mesh, 0, 1, 1);
  DequeHalfedge* triangle_10 = find_halfedge(mesh, 1, 0, 0);
  DequeHalfedge* lens_10 = find_halfedge(mesh, 1, 0, 1);
  // The lens face was added last, so its half-edges are the second matches. Each triangle is
  // twinned with the lens half-edge running the other way, which places the lens between the two
  // triangles.
  DequeHalfedge::link_twin(*triangle_01, *lens_10);
  DequeHalfedge::link_twin(*triangle_10, *lens_01);
}

void make_mis_oriented_pair(DequeMesh& mesh) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0),
                                    Vec3(0.5, -1, 0)};
  build_faces(mesh, points, {{{0, 1, 2}, {}, 0}, {{0, 1, 3}, {}, 1}});
  // Both loops run 0 to 1 and none runs back, so the builder pairs nothing here and the link has
  // to be made by hand.
  DequeHalfedge::link_twin(*find_halfedge(mesh, 0, 1, 0), *find_halfedge(mesh, 0, 1, 1));
}

void make_collinear_pentagons(DequeMesh& mesh) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0),  Vec3(2, 0, 0), Vec3(2, 1, 0),
                                    Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(2, -1, 0)};
  // Face 1 runs 2, 1, 0 against face 0, so both collinear edges pair automatically; the remaining
  // three edges of each pentagon stay open.
  build_faces(mesh, points, {{{0, 1, 2, 3, 4}, {}, 0}, {{2, 1, 0, 5, 6}, {}, 0}});
}

}  // namespace KestGeometryTest
