#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"

#include <cmath>

#include "KestGeometry/tests/support/ContactFixtures.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {

bool near(const Vec3& a, const Vec3& b) { return (a - b).length() < 1e-9; }

double loop_centroid_angle(const DequeHalfedge& h) {
  Vec3 sum;
  int n = 0;
  const DequeHalfedge* e = &h;
  do {
    sum = sum + e->origin->position;
    ++n;
    e = e->next;
  } while (e != &h && n < 100);
  const double a = std::atan2(sum.y, sum.x);
  return a < 0.0 ? a + 6.283185307179586 : a;
}

}  // namespace

QuadLoop::QuadLoop(DequeMesh& mesh, const std::vector<Vec3>& points) {
  const int n = static_cast<int>(points.size());
  for (const Vec3& p : points) vertices.push_back(mesh.add_vertex(p.x, p.y, p.z));
  const int surface = mesh.add_surface(0, 0, 0, 0, 1, 0, 1, 0, 0, -1, 0, 0);
  face = mesh.add_face(surface, 0, 0, Plane, -1);
  DequeFace* back = mesh.add_face(surface, 0, 0, Plane, -1);
  std::vector<DequeHalfedge*> twins;
  for (int i = 0; i < n; ++i) edges.push_back(mesh.add_halfedge());
  for (int i = 0; i < n; ++i) twins.push_back(mesh.add_halfedge());
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const std::size_t kn = static_cast<std::size_t>((i + 1) % n);
    const std::size_t kp = static_cast<std::size_t>((i + n - 1) % n);
    edges[k]->set_links(vertices[k], twins[k], edges[kn], edges[kp], face, false);
    // twins[k] runs from point k + 1 to point k; its loop goes the other way round.
    twins[k]->set_links(vertices[kn], edges[k], twins[kp], twins[kn], back, false);
    vertices[k]->halfedge = edges[k];
  }
  face->first = edges[0];
  back->first = twins[0];
  face->normal = loop_normal(*edges[0]);
  back->normal = face->normal * -1.0;
}

DequeHalfedge* strip_halfedge(DequeMesh& mesh, const Vec3& a, const Vec3& b, int component,
                              double from, double to) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (!mesh.is_live(&h) || !has_ends(&h) || !is_cylinder_face(h.face)) continue;
    if (h.face->component != component) continue;
    if (!near(h.origin->position, a) || !near(h.target_vertex()->position, b)) continue;
    const double angle = loop_centroid_angle(h);
    if (angle > from && angle < to) return &h;
  }
  return nullptr;
}

DequeHalfedge* strip_generator(DequeMesh& mesh, const Vec3& a, const Vec3& b, int component,
                               double from, double to) {
  DequeHalfedge* h = strip_halfedge(mesh, a, b, component, from, to);
  return h != nullptr ? h : strip_halfedge(mesh, b, a, component, from, to);
}

QuadStrips::QuadStrips(double pin_z0, double pin_z1, double bore_z0, double bore_z1)
    : heights{pin_z0, pin_z1, bore_z0, bore_z1} {
  ids = build_pin_in_bore(make_pin(16, 1.0, pin_z0, pin_z1),
                          make_bored_block(16, 1.0, bore_z0, bore_z1), mesh);
  pin_generator = strip_generator(mesh, Vec3(1, 0, pin_z0), Vec3(1, 0, pin_z1), 0);
  bore_generator = strip_generator(mesh, Vec3(1, 0, bore_z0), Vec3(1, 0, bore_z1), 1);
}

ImprintSegment QuadStrips::segment() {
  ImprintSegment seg(mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.set_side_from_edge(pin_generator, 0);
  seg.set_side_from_edge(bore_generator, 1);
  return seg;
}

ImprintSegment QuadStrips::segment_at(int slot) {
  const double step = 6.283185307179586 / 16;
  const double a = slot * step;
  const Vec3 r(std::cos(a), std::sin(a), 0.0);
  DequeHalfedge* pin =
      strip_generator(mesh, r + Vec3(0, 0, heights[0]), r + Vec3(0, 0, heights[1]), 0, a, a + step);
  DequeHalfedge* bore =
      strip_generator(mesh, r + Vec3(0, 0, heights[2]), r + Vec3(0, 0, heights[3]), 1, a, a + step);
  ImprintSegment seg(mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.set_side_from_edge(pin, 0);
  seg.set_side_from_edge(bore, 1);
  return seg;
}

DequeVertex* QuadStrips::pin_top() const {
  return pin_generator->origin->position.z > pin_generator->target_vertex()->position.z
             ? pin_generator->origin
             : pin_generator->target_vertex();
}

StackedPins::StackedPins() {
  build_contact_mesh({{make_pin(16, 1.0, 0.0, 5.0)}, {make_pin(16, 1.0, 5.0, 10.0)}}, mesh);
  lower_generator = strip_generator(mesh, Vec3(1, 0, 0), Vec3(1, 0, 5), 0);
  upper_generator = strip_generator(mesh, Vec3(1, 0, 5), Vec3(1, 0, 10), 1);
}

ImprintSegment StackedPins::segment() {
  ImprintSegment seg(mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.set_side_spans(0, lower_generator);
  seg.set_side_spans(1, upper_generator);
  return seg;
}

}  // namespace KestGeometryTest
