/*
 * Prepares meshes of cylinder facets in contact and seats an ImprintSegment on a chosen pair of
 * their generator edges. Each of the pin fixtures builds its mesh first and then finds its
 * half-edges again by end positions, component and the angle of the facet, with component 0 as
 * side 0 and component 1 as side 1. The segment methods start from the half-edges found this way.
 * QuadLoop stands apart: it links two opposite faces by hand in a mesh the caller supplies.
 */
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"

#include <cmath>

#include "KestGeometry/tests/support/ContactFixtures.h"

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {

bool near(const Vec3& a, const Vec3& b) { return (a - b).length() < 1e-9; }

// Two facets meet at each generator, and the centroid angle tells them apart. With 16 facets, the
// one just after angle 0 has its centroid at pi / 16, about 0.196, and the one just before it at
// about 6.087.
double loop_centroid_angle(const DequeHalfedge& h) {
  Vec3 sum;
  int n = 0;
  const DequeHalfedge* e = &h;
  do {
    sum = sum + e->origin->position;
    ++n;
    e = e->next;
  } while (e != &h && n < 100);
  // The sum is not divided by n, since atan2 depends only on the direction.
  const double a = std::atan2(sum.y, sum.x);
  return a < 0.0 ? a + 6.283185307179586 : a;
}

// Index of the point at p (within 1e-9); -1 if none.
int point_index(const LoopSolid& solid, const Vec3& p) {
  for (std::size_t i = 0; i < solid.points.size(); ++i) {
    if (near(solid.points[i], p)) return static_cast<int>(i);
  }
  return -1;
}

// Puts point m between a and b in the loop wherever one of them follows the other.
void insert_between(std::vector<int>& loop, int a, int b, int m) {
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const int x = loop[i];
    // The modulo also covers the closing pair: for the loop 3, 5, 9 with a = 9 and b = 3 the match
    // is at i = 2, and m is appended after 9.
    const int y = loop[(i + 1) % loop.size()];
    if ((x == a && y == b) || (x == b && y == a)) {
      loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(i + 1), m);
      return;
    }
  }
}

// Searches through half-edges because the component is held by the face. Bodies in contact can
// have separate vertices at the same position, and the component picks the right one.
DequeVertex* vertex_at(DequeMesh& mesh, const Vec3& p, int component) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_live(&h) && h.origin != nullptr && h.face != nullptr &&
        h.face->component == component && near(h.origin->position, p)) {
      return h.origin;
    }
  }
  return nullptr;
}

}  // namespace

QuadLoop::QuadLoop(DequeMesh& mesh, const std::vector<Vec3>& points) {
  const int n = static_cast<int>(points.size());
  for (const Vec3& p : points) vertices.push_back(mesh.add_vertex(p.x, p.y, p.z));
  const int surface = mesh.add_surface(0, 0, 0, 0, 1, 0, 1, 0, 0, -1, 0, 0);
  face = mesh.add_face(surface, 0, 0, Plane, -1);
  DequeFace* back = mesh.add_face(surface, 0, 0, Plane, -1);
  std::vector<DequeHalfedge*> twins;
  // All half-edges must exist before the linking below, as each one points ahead to its next and
  // across to its twin.
  for (int i = 0; i < n; ++i) edges.push_back(mesh.add_halfedge());
  for (int i = 0; i < n; ++i) twins.push_back(mesh.add_halfedge());
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const std::size_t kn = static_cast<std::size_t>((i + 1) % n);
    // Adding n keeps the index from going negative: for i = 0 of 4 points it gives 3. So twins[0],
    // from point 1 to 0, is followed by twins[3], from point 0 to 3.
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
    // The test for both ends comes before the position tests, which follow those pointers.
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
  // A facet holds the generator in one direction only, set by the way its loop runs, so the
  // reverse is tried when the first search finds nothing.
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

// Slots run from 0 to 15. Slot 4 gives a = pi / 2, the generators through (0, 1), and the facets
// with centroids between pi / 2 and 5 pi / 8. From slot 16 on the range lies beyond 2 pi, where no
// centroid angle falls.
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

// Compares the two ends because the generator may have been found running up or down.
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

// The shapes are changed as loop solids, before the mesh is built, so the twins are paired on the
// final loops.
SliverRimTouch::SliverRimTouch(double fraction, double height, bool shared_corner) {
  const double a = 6.283185307179586 / 16;
  const Vec3 A(1, 0, 8);
  const Vec3 C(std::cos(a), std::sin(a), 8);

  LoopSolid pin = make_pin(16, 1.0, 8.5, 10.0);
  // Both indices are looked up while the lower rim is still flat at z 8.5; once a corner has
  // moved, a search at its old position finds nothing.
  const int low0 = point_index(pin, Vec3(1, 0, 8.5));
  const int low1 = point_index(pin, Vec3(C.x, C.y, 8.5));
  pin.points[static_cast<std::size_t>(low0)].z = 7.9;
  if (shared_corner) pin.points[static_cast<std::size_t>(low1)].z = 8.0;
  // A fraction of 0 gives A and 1 gives C; 0.5 gives about (0.962, 0.191). Only x and y are used,
  // since z comes from `height`.
  const Vec3 on_chord = A + (C - A) * fraction;
  const int m = static_cast<int>(pin.points.size());
  pin.points.emplace_back(on_chord.x, on_chord.y, height);
  // Every outer loop that uses the rim edge gets the new point, so the faces on both sides stay
  // joined along the two halves.
  for (LoopFace& face : pin.faces) insert_between(face.loop, low0, low1, m);

  LoopSolid block = make_bored_block(16, 1.0, 2.0, 8.0);
  const int ia = point_index(block, A);
  const int ic = point_index(block, C);
  const Vec3 middle = (A + C) * 0.5;
  const Vec3 outward = Vec3(middle.x, middle.y, 0).normalized();
  const int ix = static_cast<int>(block.points.size());
  // The chord's middle is about 0.981 from the axis, so X lies at about 0.986, still inside the
  // circle of radius 1.
  block.points.push_back(middle + outward * 0.005);
  LoopFace& top = block.faces[0];
  // The hole's edge between C and A now goes by way of X, and the sliver added next takes over the
  // chord itself. This relies on the block's first face being the top with the bore as its first
  // hole.
  insert_between(top.holes[0], ic, ia, ix);
  // `top` refers into the vector being extended, so it must not be used after this push.
  block.faces.push_back(LoopFace{{ic, ia, ix}, {}, top.surface});

  build_pin_in_bore(pin, block, mesh);
  // The lookups must use the changed heights: this generator now starts at z 7.9.
  pin_generator = strip_generator(mesh, Vec3(1, 0, 7.9), Vec3(1, 0, 10), 0);
  bore_generator = strip_generator(mesh, Vec3(1, 0, 2), A, 1);
  touching = vertex_at(mesh, Vec3(on_chord.x, on_chord.y, height), 0);
  bore_a = vertex_at(mesh, A, 1);
  bore_c = vertex_at(mesh, C, 1);
  // Merging comes last, when the position lookups are done. The pin has a vertex at C only because
  // its corner was set to z 8 above.
  if (shared_corner) mesh.merge_vertex_into(vertex_at(mesh, C, 0), bore_c);
}

ImprintSegment SliverRimTouch::segment() {
  ImprintSegment seg(mesh, KestMath::Matrix4x4(), Vec3(0, 0, 1));
  seg.set_side_spans(0, pin_generator);
  seg.set_side_spans(1, bore_generator);
  return seg;
}

}  // namespace KestGeometryTest
