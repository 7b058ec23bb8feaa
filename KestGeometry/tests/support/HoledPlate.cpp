/*
 * Sets up a contact mesh in which one large face carries many inner loops, made by real imprints
 * and not by hand. The constructor builds all bodies into one mesh, finds the plate's upper face
 * and imprints the boxes into it one by one; the other methods then work on that face and mesh.
 * Components follow the order of the body list: plate 0, boxes 1 to 20, then the extra bodies.
 */
#include "KestGeometry/tests/support/HoledPlate.h"

#include <set>

#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace KestGeometryTest {

using namespace KestGeometry;

DequeFace* face_facing(DequeMesh& mesh, int component, const Vec3& normal) {
  for (DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.component != component || f.first == nullptr) continue;
    // For unit normals the limit of 0.99 admits a tilt of about 8 degrees.
    if (Vec3::dot(f.normal, normal) > 0.99) return &f;
  }
  return nullptr;
}

HoledPlate::HoledPlate(const std::vector<LoopSolid>& more) {
  std::vector<ContactBody> bodies{{make_polygon_box(Vec3(0, 0, -1), Vec3(20, 20, 0)), 100}};
  for (int i = 0; i < 20; ++i) {
    // Box 19 gets x = 1 + 2 * 3 = 7 and y = 1 + 2 * 2 = 5. The step of 2 leaves a gap of 1 between
    // unit boxes, so neighbouring holes do not touch.
    const double x = 1.0 + 2.0 * (i % 8);
    const double y = 1.0 + 2.0 * (i / 8);
    bodies.push_back({make_polygon_box(Vec3(x, y, 0), Vec3(x + 1, y + 1, 1)), 0});
  }
  for (const LoopSolid& s : more) bodies.push_back({s, 0});
  build_contact_mesh(bodies, mesh);
  SeamEdgeSet seams(mesh);
  std::set<int> rejected;
  top = face_facing(mesh, 0, Vec3(0, 0, 1));
  for (int k = 1; k <= 20; ++k) {
    // The short circuit ends the imprinting at the first failure: once `imprinted` is false, the
    // later boxes leave no hole.
    imprinted = imprinted && imprint_face_pair(*top, *face_facing(mesh, k, Vec3(0, 0, -1)), false,
                                               mesh, seams, rejected, nullptr)
                                 .ok;
  }
  frame.u = Vec3(0, 1, 0);
  frame.v = Vec3(-1, 0, 0);
  frame.w = Vec3(0, 0, 1);
}

PlanarBox HoledPlate::outer_box() const {
  ImprintLoop outer(top->first);
  outer.project(frame);
  return outer.box();
}

DequeVertex* HoledPlate::outer_corner(double x, double y) const {
  DequeVertex* found = nullptr;
  walk_loop(top->first, 100, [&](DequeHalfedge& h) {
    // Compared without a tolerance, so callers must pass the exact coordinates.
    if (h.origin->position.x == x && h.origin->position.y == y) found = h.origin;
  });
  return found;
}

void HoledPlate::lift(double z) {
  // Only positions change; the surfaces, the face normals and `frame` stay as built.
  for (DequeVertex& v : mesh.m_vertices) v.position.z += z;
}

DequeHalfedge* HoledPlate::add_hole(const std::vector<KestMath::Vec2d>& corners, double z) {
  DequeHalfedge* h = add_planar_loop(mesh, corners, z);
  // The face's list of inner loops and the face pointers along the loop have to agree, so both are
  // set.
  top->inner_loops.push_back(h);
  mesh.assign_loop_to_face(h, top);
  return h;
}

}  // namespace KestGeometryTest
