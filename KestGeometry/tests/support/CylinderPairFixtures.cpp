/*
 * Makes a bored block and a pin around the same axis, builds both into one mesh and can pair their
 * coincident faces. The surface ids found while building select the faces to compare when linking.
 * Linking goes by corner positions alone, so a pin face gets a partner only where the bore has a
 * face with the same corners; quads split on one side must be split alike on the other.
 */
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

#include <array>
#include <cmath>
#include <set>

#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace KestGeometryTest {

using KestGeometry::DequeMesh;

LoopSolid make_bored_block(int facets, double radius, double z0, double z1) {
  const double kTwoPi = 6.283185307179586;
  std::vector<KestMath::Vec2d> hole;
  for (int i = 0; i < facets; ++i) {
    const double a = kTwoPi * i / facets;
    hole.emplace_back(2.0 + radius * std::cos(a), 2.0 + radius * std::sin(a));
  }
  LoopSolid block = make_holed_plate(hole);
  block.name = "bored block";
  // The plate spans [0, 4] x [0, 4] x [0, 1]: widen it, centre the bore and set its heights.
  for (Vec3& p : block.points) {
    // Outline corners lie 2 from the centre and move out to 3: x = 4 becomes (4 - 2) * 1.5 = 3.
    // Bore vertices keep their distance, which holds only for a radius up to 1.5.
    const bool corner = std::fabs(p.x - 2.0) > 1.5 + 1e-9 || std::fabs(p.y - 2.0) > 1.5 + 1e-9;
    const double scale = corner ? 1.5 : 1.0;
    p = Vec3((p.x - 2.0) * scale, (p.y - 2.0) * scale, p.z < 0.5 ? z0 : z1);
  }
  // Every plane passes through its face's first corner again.
  for (const LoopFace& face : block.faces) {
    block.surfaces[static_cast<std::size_t>(face.surface)].origin =
        block.points[static_cast<std::size_t>(face.loop[0])];
  }
  const int bore = static_cast<int>(block.surfaces.size());
  block.surfaces.push_back(cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), radius, false));
  for (std::size_t f = 6; f < block.faces.size(); ++f) block.faces[f].surface = bore;
  return block;
}

LoopSolid make_pin(int facets, double radius, double z0, double z1) {
  LoopSolid pin = to_loop_solid(make_ring_cylinder(radius, flat_rings({z0, z1}, facets), facets));
  pin.name = "pin";
  return pin;
}

void split_quads(LoopSolid& solid, int surface) {
  const std::size_t count = solid.faces.size();
  for (std::size_t i = 0; i < count; ++i) {
    LoopFace& face = solid.faces[i];
    if (face.surface != surface || face.loop.size() != 4 || !face.holes.empty()) continue;
    // The copy is needed because the loop is overwritten next, and the reference must not be used
    // after push_back, which may move the faces. Quad 0, 1, 9, 8 becomes 0, 1, 9 and 0, 9, 8.
    const std::vector<int> q = face.loop;
    face.loop = {q[0], q[1], q[2]};
    solid.faces.push_back(LoopFace{{q[0], q[2], q[3]}, {}, surface});
  }
}

PinInBore build_pin_in_bore(const LoopSolid& pin, const LoopSolid& block, DequeMesh& mesh) {
  build_contact_mesh({{pin}, {block}}, mesh);
  PinInBore result;
  result.pin_mantle = kRingMantle;
  // Block surfaces are numbered after the pin's, and make_bored_block appends the bore last.
  result.bore = static_cast<int>(pin.surfaces.size() + block.surfaces.size()) - 1;
  return result;
}

namespace {

// Corner positions of the face's outer loop, rounded to 1e-9.
std::set<std::array<long long, 3>> corners(const KestGeometry::DequeFace& face) {
  // A set ignores where a loop starts and which way it runs, so faces that look at each other
  // compare equal.
  std::set<std::array<long long, 3>> result;
  const KestGeometry::DequeHalfedge* h = face.first;
  // The step limit ends the walk on a loop that does not lead back to its first half-edge.
  for (int i = 0; i < 1000 && h != nullptr; ++i) {
    const Vec3& p = h->origin->position;
    result.insert({std::llround(p.x * 1e9), std::llround(p.y * 1e9), std::llround(p.z * 1e9)});
    h = h->next;
    if (h == face.first) break;
  }
  return result;
}

}  // namespace

int link_pin_to_bore(DequeMesh& mesh, const PinInBore& ids) {
  int linked = 0;
  for (KestGeometry::DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.surface != ids.pin_mantle) continue;
    const auto mine = corners(f);
    for (KestGeometry::DequeFace& g : mesh.m_faces) {
      if (mesh.is_face_deleted(&g) || g.surface != ids.bore || corners(g) != mine) continue;
      // Both ids are set before the loops are linked; the pair counts only if linking reports
      // success, and the search ends at this match either way.
      f.partner = g.id;
      g.partner = f.id;
      if (f.first->link_loop_to_partner(g)) ++linked;
      break;
    }
  }
  return linked;
}

}  // namespace KestGeometryTest
