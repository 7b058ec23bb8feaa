#pragma once
// Small hand-built board sides for the planar face builder: two-sided sheets whose top face
// carries the loops as given and whose bottom face carries the reversed twin loops.

#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Vector.h"

namespace KestGeometryTest {

using KestMath::Vec2d;

// A closed loop through the points at height z; its twins form the reversed loop. Returns
// the half-edge leaving the first point.
inline KestGeometry::DequeHalfedge* add_planar_loop(KestGeometry::DequeMesh& mesh,
                                                    const std::vector<Vec2d>& points,
                                                    double z = 0.0) {
  using namespace KestGeometry;
  const std::size_t n = points.size();
  std::vector<DequeVertex*> v;
  std::vector<DequeHalfedge*> a;
  std::vector<DequeHalfedge*> b;
  for (const Vec2d& p : points) v.push_back(mesh.add_vertex(p.x, p.y, z));
  for (std::size_t i = 0; i < n; ++i) {
    a.push_back(mesh.add_halfedge());
    b.push_back(mesh.add_halfedge());
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const std::size_t k = (i + n - 1) % n;
    a[i]->origin = v[i];
    a[i]->twin = b[i];
    a[i]->next = a[j];
    a[i]->prev = a[k];
    b[i]->origin = v[j];
    b[i]->twin = a[i];
    b[i]->next = b[k];
    b[i]->prev = b[j];
    v[i]->halfedge = a[i];
  }
  return a[0];
}

inline std::vector<Vec2d> rect(double x0, double y0, double x1, double y1, bool ccw = true) {
  if (ccw) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

struct Sheet {
  KestGeometry::DequeFace* top = nullptr;
  KestGeometry::DequeFace* bottom = nullptr;
};

// A sheet with its outer loop (counter-clockwise) and holes (clockwise) on the top face,
// which gets `attribute` and a plane surface of its own with that attribute.
inline Sheet add_sheet(KestGeometry::DequeMesh& mesh, const std::vector<Vec2d>& outer,
                       const std::vector<std::vector<Vec2d>>& holes, int attribute,
                       double z = 0.0) {
  using namespace KestGeometry;
  const int top_surface = mesh.add_surface(0, 0, z, 0, 0, 1, 1, 0, 0, attribute, 0, 0);
  const int bottom_surface = mesh.add_surface(0, 0, z, 0, 0, -1, 1, 0, 0, -1, 0, 0);
  Sheet s;
  s.top = mesh.add_face(top_surface, 0, 0, 1, attribute);
  s.bottom = mesh.add_face(bottom_surface, 0, 0, 1, -1);
  DequeHalfedge* loop = add_planar_loop(mesh, outer, z);
  s.top->first = loop;
  s.bottom->first = loop->twin;
  mesh.assign_loop_to_face(loop, s.top);
  mesh.assign_loop_to_face(loop->twin, s.bottom);
  for (const std::vector<Vec2d>& hole : holes) {
    DequeHalfedge* h = add_planar_loop(mesh, hole, z);
    s.top->inner_loops.push_back(h);
    s.bottom->inner_loops.push_back(h->twin);
    mesh.assign_loop_to_face(h, s.top);
    mesh.assign_loop_to_face(h->twin, s.bottom);
  }
  return s;
}

// Every live half-edge has a live twin that points back and a loop that closes through live
// half-edges; the problems found, empty when none.
inline std::vector<std::string> planar_mesh_problems(const KestGeometry::DequeMesh& mesh) {
  using namespace KestGeometry;
  std::vector<std::string> out;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    const std::string id = std::to_string(h.id);
    if (h.twin == nullptr || mesh.is_halfedge_deleted(h.twin) || h.twin->twin != &h) {
      out.push_back("half-edge " + id + " has no live twin pointing back");
    }
    if (h.next == nullptr || h.next->prev != &h) out.push_back("half-edge " + id + " next/prev");
    const DequeHalfedge* g = &h;
    std::size_t steps = 0;
    do {
      g = g->next;
      if (g == nullptr || mesh.is_halfedge_deleted(g) || ++steps > mesh.m_halfedges.size()) {
        out.push_back("loop of half-edge " + id + " does not close");
        break;
      }
    } while (g != &h);
    if (h.next != nullptr && h.next->origin != nullptr && h.twin != nullptr &&
        h.twin->origin != h.next->origin) {
      out.push_back("half-edge " + id + " ends elsewhere than its twin starts");
    }
  }
  return out;
}

inline std::vector<Vec2d> loop_points(const KestGeometry::DequeHalfedge* start) {
  std::vector<Vec2d> out;
  const KestGeometry::DequeHalfedge* h = start;
  do {
    out.push_back({h->origin->position.x, h->origin->position.y});
    h = h->next;
  } while (h != start && out.size() < 10000);
  return out;
}

inline double loop_signed_area(const KestGeometry::DequeHalfedge* start) {
  const std::vector<Vec2d> p = loop_points(start);
  double a = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) a += Vec2d::cross(p[i], p[(i + 1) % p.size()]);
  return 0.5 * a;
}

}  // namespace KestGeometryTest
